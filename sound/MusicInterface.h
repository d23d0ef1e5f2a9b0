#pragma once
#include "app/KivoApi.h"
#include <string>

namespace Kivo {

// The music player. This plain form plays nothing; the library back ends
// derive from it.
class KIVO_API MusicInterface {
public:
    // Stops and frees every song. The application owns the player and
    // deletes it at shutdown.
    virtual ~MusicInterface() = default;
    // Loads a song (OGG, MP3, WAV, or a tracker module) under id, any int the
    // game chooses. False, with the file and the reason on stderr, when it
    // cannot be read. Main thread or the loading thread.
    virtual bool LoadSong(int id, const std::string& fileName) { return false; }
    // Starts song id at full volume (its cap) from offset (the start
    // position; -1 for none), looping unless noLoop. Unknown ids do nothing.
    virtual void PlaySong(int id, int offset, bool noLoop) {}
    // Stops song id; its volume becomes 0.
    virtual void StopSong(int id) {}
    // Pauses song id where it is.
    virtual void PauseSong(int id) {}
    // Continues a paused song id.
    virtual void ResumeSong(int id) {}
    // StopSong for every song.
    virtual void StopAllSongs() {}
    // Stops and frees song id.
    virtual void UnloadSong(int id) {}
    // Stops and frees every song.
    virtual void UnloadAllSongs() {}
    // PauseSong for every song.
    virtual void PauseAllSongs() {}
    // ResumeSong for every song.
    virtual void ResumeAllSongs() {}
    // Starts song id as PlaySong does, but its volume rises by speed on
    // every UpdateFades (0.01: silent to full in 100 updates).
    virtual void FadeInSong(int id, int offset, double speed, bool noLoop) {}
    // Lowers song id's volume by speed per UpdateFades; with stopWhenSilent
    // it stops at 0.
    virtual void FadeOutSong(int id, bool stopWhenSilent, double speed) {}
    // FadeOutSong for every song.
    virtual void FadeOutAllSongs(bool stopWhenSilent, double speed) {}
    // Sets song id's volume, 0.0 to 1.0 (not above its cap).
    virtual void SetSongVolume(int id, double volume) {}
    // The highest volume song id reaches (0.0 to 1.0, default 1.0); lowers
    // the volume now when it is above.
    virtual void SetSongVolumeCap(int id, double cap) {}
    // True while song id is playing (not paused, stopped or ended).
    virtual bool IsSongPlaying(int id) { return false; }
    // The volume of all music, 0.0 to 1.0; KivoAppBase::SetMusicVolume calls it.
    virtual void SetMusicVolume(double volume) {}
    // Amplification of tracker module id (1.0 as written); streams ignore it.
    virtual void SetSongAmplify(int id, double amount) {}
    // Moves every fade one step; the application calls it once per update.
    virtual void UpdateFades() {}
    // True while a fade still moves a volume on every update.
    virtual bool IsFading() { return false; }
};

} // namespace Kivo
