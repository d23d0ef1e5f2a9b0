#pragma once
#include "sound/SoundManager.h"

namespace Kivo {

// The sound manager on the mixer. (First form: silent, no device; the sound
// system replaces it.)
class DSoundManager : public SoundManager {
public:
    DSoundManager(void* window, bool useFmod) : mUseFmod(useFmod) {}
    bool HasDevice() override { return false; }
    bool LoadSoundFile(int, const std::string&) override { return false; }
    void UnloadSound(int) override {}
    void SetOverallVolume(double volume) override { mOverallVolume = volume; }
    bool SetSoundBaseVolume(int, double) override { return false; }
    bool SetSoundBasePan(int, int) override { return false; }
    SoundInstance* CreateInstance(int) override { return nullptr; }
    void UnloadAllSounds() override {}
    void ReleaseAllInstances() override {}
    double GetWaveOutVolume() override { return mWaveOut; }
    void SetWaveOutVolume(double volume) override { mWaveOut = volume; }
    void ReservedOperation() override {}
    void SetOwnerWindow(void*, bool) override {}
    void StopAllInstances() override {}

    bool mUseFmod;
    double mOverallVolume = 1.0;
    double mWaveOut = 1.0;
};

} // namespace Kivo
