#pragma once
#include "app/KivoApi.h"
#include "sound/SoundManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

class Mixer;
struct MixerFormat;

// The application's sound manager (mSoundManager; the name comes from
// DirectSound). Main thread, or the loading thread while it loads.
//
// The sound manager on our mixer: every loaded sound is one static sample
// buffer of the mixer, every instance a voice over that buffer's samples.
// Without an audio device it still works and hands out silent instances.
class KIVO_API DSoundManager : public SoundManager {
public:
    static constexpr int MAX_SOUNDS = 256;           // sound ids 0-255
    static constexpr int MAX_INSTANCES = 32;         // instances alive at once
    static constexpr uint32_t SWEEP_INTERVAL = 1000; // ms between sweeps of finished instances
    static constexpr int NO_BUFFER = -1;             // soundBuffers entry of an empty id

    // A null window means no audio device. With useFmod (and a device) the
    // FMOD library is set up too: it decodes mp3 files and serves the FMOD
    // music player.
    DSoundManager(void* window, bool useFmod);
    ~DSoundManager() override; // frees every instance and sound, then the device
    DSoundManager(const DSoundManager&) = delete;            // owns the device
    DSoundManager& operator=(const DSoundManager&) = delete; // owns the device

    bool HasDevice() override { return directSound != nullptr; }
    bool LoadSoundFile(int soundId, const std::string& fileName) override;
    void UnloadSound(int soundId) override;
    void SetOverallVolume(double volume) override;
    bool SetSoundBaseVolume(int soundId, double volume) override;
    bool SetSoundBasePan(int soundId, int pan) override;
    SoundInstance* CreateInstance(int soundId) override;
    void UnloadAllSounds() override;
    void ReleaseAllInstances() override;
    double GetWaveOutVolume() override;
    void SetWaveOutVolume(double volume) override;
    void ReservedOperation() override {}
    void SetOwnerWindow(void* window, bool flag) override;
    void StopAllInstances() override;

    // The readers of the sound file formats: true when the id's buffer was
    // filled. Each records the PCM byte count in soundDataBytes.
    bool LoadWavSound(int soundId, const std::string& fileName);
    bool LoadMp3Sound(int soundId, const std::string& fileName); // as LoadWavSound, for MP3
    bool LoadOggSound(int soundId, const std::string& fileName); // as LoadWavSound, for Ogg Vorbis
    bool LoadAuSound(int soundId, const std::string& fileName);  // as LoadWavSound, for Sun .au
    // Writes the id's samples as a cached WAV naming the source it came from.
    void WriteWavCache(int soundId, const std::string& cacheName, const std::string& sourceName);

    // A free instance slot (sweeping finished instances on the way), or -1.
    int FindFreeSlot();

    int soundBuffers[MAX_SOUNDS];       // mixer buffer per id, NO_BUFFER when empty
    uint32_t soundDataBytes[MAX_SOUNDS]; // PCM bytes of each loaded sound
    double baseVolumes[MAX_SOUNDS];          // SetSoundBaseVolume per id (1.0 at first)
    int basePans[MAX_SOUNDS];                // SetSoundBasePan per id (0 at first)
    SoundInstance* instances[MAX_INSTANCES]; // live instances (owned), null in free slots
    double overallVolume = 1.0;              // SetOverallVolume
    uint32_t lastSweepTick = 0;              // tick of the last sweep of finished instances
    Mixer* directSound = nullptr; // the device; null when there is none
    bool useFmod;                 // the FMOD library was asked for

private:
    bool CreateSoundBuffer(int soundId, const MixerFormat& format, std::vector<uint8_t> bytes);
    // The file a name with its extension names, when no other form matched.
    // The cache, then the source files in order; silent.
    bool LoadSoundFromSources(int soundId, const std::string& name, const std::string& cacheName);
    bool LoadNamedSoundFile(int soundId, const std::string& name, const std::string& cacheName);
};

} // namespace Kivo
