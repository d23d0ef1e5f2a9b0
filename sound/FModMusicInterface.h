#pragma once
#include "sound/FModLibrary.h"
#include "sound/MusicInterface.h"

#include <map>

namespace Kivo {

struct FMOD_INSTANCE;

// The music player on fmod.dll: songs loaded as modules, or sample songs
// (whole sounds from the sample cache) played on the channel numbered like
// the song's id. The sound manager initialises the library (with the FMOD
// option); this player only uses it.
class FModMusicInterface : public MusicInterface {
public:
    struct SongEntry {
        FSOUND_SAMPLE* sampleHandle = nullptr; // exactly one of the two handles is set
        FMUSIC_MODULE* moduleHandle = nullptr;
        double volume = 0.0;
        double fadeStep = 0.0;
        double volumeCap = 1.0;
        bool stopWhenSilent = false;
        bool loopSample = false;
    };

    // The window is not used.
    explicit FModMusicInterface(void* window);
    ~FModMusicInterface() override;
    FModMusicInterface(const FModMusicInterface&) = delete;
    FModMusicInterface& operator=(const FModMusicInterface&) = delete;

    bool LoadSong(int id, const std::string& fileName) override;
    void PlaySong(int id, int offset, bool noLoop) override;
    void StopSong(int id) override;
    void PauseSong(int id) override;
    void ResumeSong(int id) override;
    void StopAllSongs() override;
    void UnloadSong(int id) override {}
    void UnloadAllSongs() override {}
    void PauseAllSongs() override {}
    void ResumeAllSongs() override {}
    void FadeInSong(int id, int offset, double speed, bool noLoop) override;
    void FadeOutSong(int id, bool stopWhenSilent, double speed) override;
    void FadeOutAllSongs(bool stopWhenSilent, double speed) override;
    void SetSongVolume(int id, double volume) override;
    void SetSongVolumeCap(int id, double cap) override {}
    bool IsSongPlaying(int id) override;
    void SetMusicVolume(double volume) override;
    void SetSongAmplify(int id, double amount) override {}
    void UpdateFades() override;
    bool IsFading() override;

    // An intro sample followed by a looped part, joined into one sample whose
    // loop covers the second part. Names are without extension.
    virtual bool LoadSampleSongWithIntro(int id, const std::string& introFile, const std::string& loopFile,
                                         bool loop);
    virtual bool LoadSampleSong(int id, const std::string& fileName, bool loop);

    // The sample cache: "cached_" + name + ".wav" when there, else the Ogg
    // file, which is then written as that cache. Null when neither loads.
    FSOUND_SAMPLE* LoadCachedSample(const std::string& name);

    std::map<int, SongEntry> mSongMap;
    double musicVolume = 1.0;
    int moduleVolumeScale = 100;
    int sampleVolumeScale = 100;

private:
    SongEntry* Find(int id);
    void ApplyVolume(int id, const SongEntry& entry);
    void Stop(int id, SongEntry& entry);

    FMOD_INSTANCE* mFMod;
};

} // namespace Kivo
