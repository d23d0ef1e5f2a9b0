#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// A playable copy of a loaded sound with its own volume, pan, pitch and state.
class KIVO_API SoundInstance {
public:
    // Only the sound manager deletes instances; callers Discard them.
    virtual ~SoundInstance() = default;
    // Gives the instance back to the manager, which deletes it later; do not
    // use the pointer afterwards.
    virtual void Discard() = 0;
    // The volume this one starts from, 0.0 to 1.0 (the id's base volume).
    virtual void SetBaseVolume(double volume) = 0;
    // The pan this one starts from, -10000 (left) to 10000 (right).
    virtual void SetBasePan(int pan) = 0;
    // Plays higher (positive) or lower by this many semitones.
    virtual void ShiftPitch(double semitones) = 0;
    // Volume, 0.0 to 1.0, multiplied by the base volume and the effects volume.
    virtual void SetVolume(double volume) = 0;
    // Pan, -10000 (left) to 10000 (right), added to the base pan.
    virtual void SetPan(int pan) = 0;
    // Starts it from the beginning; with discardWhenDone the manager takes
    // it back when it ends. False when it cannot play.
    virtual bool Play(bool looping, bool discardWhenDone) = 0;
    virtual void Stop() = 0;          // stops it; Play starts it again
    virtual bool IsPlaying() = 0;     // playing now (not stopped or ended)
    virtual bool IsDiscarded() = 0;   // discarded, or ended after Play with discardWhenDone
    virtual double GetVolume() = 0;   // as SetVolume set it
};

} // namespace Kivo
