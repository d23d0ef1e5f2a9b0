#pragma once
#include "sound/BassLibrary.h"
#include "sound/MusicInterface.h"

#include <map>

namespace Kivo {

struct BASS_INSTANCE;

// The music player on bass.dll: WAV, Ogg and MP3 files play as streams, any
// other file as a tracker module. Each song has a volume, a cap and a fade
// advanced by UpdateFades.
class BassMusicInterface : public MusicInterface {
public:
    struct SongEntry {
        HMUSIC moduleHandle = 0; // exactly one of the two handles is set
        HSTREAM streamHandle = 0;
        double volume = 0.0;
        double fadeStep = 0.0;
        double volumeCap = 1.0;
        bool stopWhenSilent = false;
    };

    // The window receives the library's messages; ours sends none, so it may be null.
    explicit BassMusicInterface(void* window);
    ~BassMusicInterface() override;
    BassMusicInterface(const BassMusicInterface&) = delete;
    BassMusicInterface& operator=(const BassMusicInterface&) = delete;

    bool LoadSong(int id, const std::string& fileName) override;
    void PlaySong(int id, int offset, bool noLoop) override;
    void StopSong(int id) override;
    void PauseSong(int id) override;
    void ResumeSong(int id) override;
    void StopAllSongs() override;
    void UnloadSong(int id) override;
    void UnloadAllSongs() override;
    void PauseAllSongs() override;
    void ResumeAllSongs() override;
    void FadeInSong(int id, int offset, double speed, bool noLoop) override;
    void FadeOutSong(int id, bool stopWhenSilent, double speed) override;
    void FadeOutAllSongs(bool stopWhenSilent, double speed) override;
    void SetSongVolume(int id, double volume) override;
    void SetSongVolumeCap(int id, double cap) override;
    bool IsSongPlaying(int id) override;
    void SetMusicVolume(double volume) override;
    void SetSongAmplify(int id, double amount) override;
    void UpdateFades() override;
    bool IsFading() override;

    std::map<int, SongEntry> mSongMap;
    int globalVolumeScale = 40;

private:
    SongEntry* Find(int id);
    static DWORD Handle(const SongEntry& entry);
    void ApplyVolume(const SongEntry& entry);
    // Starts a song from `offset` (-1: where it is) after it was stopped.
    void Start(const SongEntry& entry, int offset, bool noLoop, bool fadingIn);

    BASS_INSTANCE* mBass;
};

} // namespace Kivo
