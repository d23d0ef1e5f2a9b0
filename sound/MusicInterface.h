#pragma once
#include "app/KivoApi.h"
#include <string>

namespace Kivo {

// The music player. This plain form plays nothing; the library back ends
// derive from it.
class KIVO_API MusicInterface {
public:
    virtual ~MusicInterface() = default;
    virtual bool LoadSong(int id, const std::string& fileName) { return false; }
    virtual void PlaySong(int id, int offset, bool noLoop) {}
    virtual void StopSong(int id) {}
    virtual void PauseSong(int id) {}
    virtual void ResumeSong(int id) {}
    virtual void StopAllSongs() {}
    virtual void UnloadSong(int id) {}
    virtual void UnloadAllSongs() {}
    virtual void PauseAllSongs() {}
    virtual void ResumeAllSongs() {}
    virtual void FadeInSong(int id, int offset, double speed, bool noLoop) {}
    virtual void FadeOutSong(int id, bool stopWhenSilent, double speed) {}
    virtual void FadeOutAllSongs(bool stopWhenSilent, double speed) {}
    virtual void SetSongVolume(int id, double volume) {}
    virtual void SetSongVolumeCap(int id, double cap) {}
    virtual bool IsSongPlaying(int id) { return false; }
    virtual void SetMusicVolume(double volume) {}
    virtual void SetSongAmplify(int id, double amount) {}
    virtual void UpdateFades() {}
    // True while a fade still moves a volume on every update.
    virtual bool IsFading() { return false; }
};

} // namespace Kivo
