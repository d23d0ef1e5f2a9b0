#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// A playable copy of a loaded sound with its own volume, pan, pitch and state.
class KIVO_API SoundInstance {
public:
    virtual ~SoundInstance() = default;
    virtual void Discard() = 0;
    virtual void SetBaseVolume(double volume) = 0;
    virtual void SetBasePan(int pan) = 0;
    virtual void ShiftPitch(double semitones) = 0;
    virtual void SetVolume(double volume) = 0;
    virtual void SetPan(int pan) = 0;
    virtual bool Play(bool looping, bool discardWhenDone) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsDiscarded() = 0;
    virtual double GetVolume() = 0;
};

} // namespace Kivo
