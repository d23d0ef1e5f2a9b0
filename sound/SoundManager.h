#pragma once
#include "app/KivoApi.h"
#include <string>

namespace Kivo {

class SoundInstance;

// Holds the loaded sound effects (ids 0-255) and hands out playable instances.
class KIVO_API SoundManager {
public:
    // Frees every sound and instance. The application owns the manager.
    virtual ~SoundManager() = default;
    // False when running without an audio device: everything works, silently.
    virtual bool HasDevice() = 0;
    // Loads id 0-255 from "name" (tried as name.wav, .mp3 with FMOD, .ogg,
    // .au, in that order) or from "name.ogg" and the like, given whole. True
    // when it loaded, and also without an audio device (nothing to load into).
    virtual bool LoadSoundFile(int soundId, const std::string& fileName) = 0;
    // Frees sound id; live instances of it keep playing.
    virtual void UnloadSound(int soundId) = 0;
    // The volume of every sound effect, 0.0 to 1.0 (the effects volume).
    virtual void SetOverallVolume(double volume) = 0;
    // The volume new instances of id start with, 0.0 to 1.0; false above id 255.
    virtual bool SetSoundBaseVolume(int soundId, double volume) = 0;
    // The pan new instances of id start with, -10000 to 10000; false above id 255.
    virtual bool SetSoundBasePan(int soundId, int pan) = 0;
    // A new playable instance of id, owned by the manager (Discard it, or
    // Play with discardWhenDone); null when all 32 are in use or id is not
    // loaded. Main thread.
    virtual SoundInstance* CreateInstance(int soundId) = 0;
    // UnloadSound for every id.
    virtual void UnloadAllSounds() = 0;
    // Deletes every instance; pointers to them become invalid.
    virtual void ReleaseAllInstances() = 0;
    // The output device's volume, 0.0 to 1.0.
    virtual double GetWaveOutVolume() = 0;
    // Sets the output device's volume, 0.0 to 1.0.
    virtual void SetWaveOutVolume(double volume) = 0;
    // Does nothing; keeps its place among the operations.
    virtual void ReservedOperation() = 0;
    // The window the audio device belongs to, after the application made a
    // new one; flag is ignored.
    virtual void SetOwnerWindow(void* window, bool flag) = 0;
    // Stops every instance (they stay until discarded).
    virtual void StopAllInstances() = 0;
};

} // namespace Kivo
