#pragma once
#include "sound/SoundInstance.h"

#include <cstdint>

namespace Kivo {

class DSoundManager;

// A playable copy of a loaded sound: a mixer voice sharing the sound's
// samples, with its own volume, pan, pitch and play state. Without a source
// buffer (no device) it is silent and only stores its settings.
class DSoundInstance : public SoundInstance {
public:
    DSoundInstance(DSoundManager* manager, int sourceBuffer);
    ~DSoundInstance() override;
    DSoundInstance(const DSoundInstance&) = delete;
    DSoundInstance& operator=(const DSoundInstance&) = delete;

    void Discard() override;
    void SetBaseVolume(double volume) override;
    void SetBasePan(int pan) override;
    void ShiftPitch(double semitones) override;
    void SetVolume(double volume) override;
    void SetPan(int pan) override;
    bool Play(bool looping, bool discardWhenDone) override;
    void Stop() override;
    bool IsPlaying() override;
    bool IsDiscarded() override;
    double GetVolume() override { return volume; }

    // A linear volume as attenuation in hundredths of a decibel: a curve that
    // falls off gently, with everything under -2000 made silent.
    static int VolumeToAttenuation(double volume);
    // Applies overall x volume x base volume to the voice.
    void RefreshVolume();

    DSoundManager* manager;
    int sourceBuffer; // the loaded sound's buffer, not owned; -1 for none
    int buffer = -1;  // own voice, released with the instance; -1 without a device
    bool discardWhenDone = false;
    bool hasPlayed = false;
    bool discarded = false;
    int basePan = 0;
    double baseVolume = 1.0;
    int pan = 0;
    double volume = 1.0;
    uint32_t baseFrequency = 44100;
};

} // namespace Kivo
