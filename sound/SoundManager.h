#pragma once
#include "app/KivoApi.h"
#include <string>

namespace Kivo {

class SoundInstance;

// Holds the loaded sound effects (ids 0-255) and hands out playable instances.
class KIVO_API SoundManager {
public:
    virtual ~SoundManager() = default;
    virtual bool HasDevice() = 0;
    // Loads id 0-255 from "name" (tried as name.wav, .mp3 with FMOD, .ogg,
    // .au, in that order) or from "name.ogg" and the like, given whole. True
    // when it loaded, and also without an audio device (nothing to load into).
    virtual bool LoadSoundFile(int soundId, const std::string& fileName) = 0;
    virtual void UnloadSound(int soundId) = 0;
    virtual void SetOverallVolume(double volume) = 0;
    virtual bool SetSoundBaseVolume(int soundId, double volume) = 0;
    virtual bool SetSoundBasePan(int soundId, int pan) = 0;
    virtual SoundInstance* CreateInstance(int soundId) = 0;
    virtual void UnloadAllSounds() = 0;
    virtual void ReleaseAllInstances() = 0;
    virtual double GetWaveOutVolume() = 0;
    virtual void SetWaveOutVolume(double volume) = 0;
    virtual void ReservedOperation() = 0;
    virtual void SetOwnerWindow(void* window, bool flag) = 0;
    virtual void StopAllInstances() = 0;
};

} // namespace Kivo
