/*
 * Gives each instance a mixer voice of its own over a loaded sound's buffer, created in the
 * constructor and released in the destructor, and sends volume, pan and pitch changes straight to
 * that voice. The level the voice gets is the manager's overall volume times the sound's base
 * volume times the instance's own volume, turned into attenuation by VolumeToAttenuation. Play,
 * Stop and IsDiscarded keep a small play state. That state lets the manager reclaim finished
 * auto-discard instances.
 */
#include "sound/DSoundInstance.h"

#include "app/KivoAppBase.h"
#include "platform/MessageBox.h"
#include "platform/Mixer.h"
#include "sound/DSoundManager.h"
#include "sound/SoundFiles.h"

#include <algorithm>
#include <cmath>

namespace Kivo {

namespace {

// Result codes a failed duplication reports, as DirectSound names them.
const char* DuplicationErrorName(uint32_t code)
{
    switch (code) {
    case 0x80070057: return "DSERR_INVALIDPARAM";
    case 0x8007000E: return "DSERR_OUTOFMEMORY";
    case 0x8878000A: return "DSERR_ALLOCATED";
    case 0x88780032: return "DSERR_INVALIDCALL";
    case 0x887800AA: return "DSERR_UNINITIALIZED";
    default: return nullptr;
    }
}

// Turns a mixer error into a result code the name table above knows; any other error gives a code
// the table has no name for, so no box is shown, but the process still exits.
uint32_t DuplicationResult(int mixerError)
{
    switch (mixerError) {
    case Mixer::MIXER_OUT_OF_VOICES: return 0x8007000E;
    case Mixer::MIXER_INVALID: return 0x80070057;
    case Mixer::MIXER_NO_DEVICE: return 0x887800AA;
    default: return 0x80004005;
    }
}

} // namespace

DSoundInstance::DSoundInstance(DSoundManager* owner, int source) : manager(owner), sourceBuffer(source)
{
    if (sourceBuffer >= 0 && manager->directSound) {
        // A negative voice is a mixer error code, which DuplicationResult turns into a result
        // code.
        int voice = manager->directSound->CreateVoice(sourceBuffer);
        if (voice < 0) {
            // Running out of voices means the mixer is broken; carrying on
            // would only hide it.
            if (const char* name = DuplicationErrorName(DuplicationResult(voice)))
                ShowSoundMessageBox(name, "Hey", MB_OK);
            ExitProcessWithCode(EXIT_CODE_FATAL);
        }
        buffer = voice;
        baseFrequency = manager->directSound->GetVoiceFrequency(buffer);
    }
    // Sets the new voice's level at once; CreateInstance then sets the base pan and base volume,
    // and each of those refreshes it again.
    RefreshVolume();
}

DSoundInstance::~DSoundInstance()
{
    if (buffer >= 0 && manager->directSound)
        manager->directSound->ReleaseVoice(buffer);
}

int DSoundInstance::VolumeToAttenuation(double v)
{
    // Example: v = 1 gives x = 10 and attenuation 0; v = 0.5 gives x = 5.5, log10 about 0.740, so
    // about -605; v = 0 gives -2333, which is under -2000 and so silent. Any v below about 0.043
    // ends up silent.
    double x = 9.0 * v + 1.0;
    // Catches v at or below -1/9 and NaN, where the logarithm has no value.
    if (!(x > 0.0))
        return Mixer::SILENT;
    double a = (std::log10(x) - 1.0) * 2333.0;
    a = std::min(a, 100000.0); // too loud to be set anyway; keeps the cast defined
    int attenuation = static_cast<int>(a);
    if (attenuation < -2000)
        attenuation = Mixer::SILENT;
    return attenuation;
}

void DSoundInstance::RefreshVolume()
{
    if (buffer < 0)
        return;
    double v = manager->overallVolume * volume * baseVolume;
    // A level above full is refused by the voice, which keeps its last one.
    manager->directSound->SetVoiceVolume(buffer, VolumeToAttenuation(v));
}

void DSoundInstance::SetBaseVolume(double v)
{
    baseVolume = v;
    RefreshVolume();
}

void DSoundInstance::SetVolume(double v)
{
    volume = v;
    RefreshVolume();
}

void DSoundInstance::SetBasePan(int p)
{
    basePan = p;
    if (buffer >= 0)
        manager->directSound->SetVoicePan(buffer, basePan + pan);
}

void DSoundInstance::SetPan(int p)
{
    pan = p;
    if (buffer >= 0)
        manager->directSound->SetVoicePan(buffer, basePan + pan);
}

void DSoundInstance::ShiftPitch(double semitones)
{
    if (buffer < 0)
        return;
    // Each semitone multiplies the voice's starting frequency by this ratio, so +12 from 44100 Hz
    // gives about 88200 Hz. Shifts never add up, because baseFrequency itself is never changed.
    double frequency = baseFrequency * std::pow(1.0594630943592953, semitones);
    frequency = std::clamp(frequency, 100.0, 100000.0);
    manager->directSound->SetVoiceFrequency(buffer, static_cast<uint32_t>(frequency));
}

bool DSoundInstance::Play(bool looping, bool autoDiscard)
{
    Stop();
    // Set even when there is no voice, so a silent auto-discard instance is reclaimed at the next
    // IsDiscarded.
    hasPlayed = true;
    discardWhenDone = autoDiscard;
    if (buffer < 0)
        return false;
    return manager->directSound->PlayVoice(buffer, looping);
}

void DSoundInstance::Stop()
{
    if (buffer < 0)
        return;
    manager->directSound->StopVoice(buffer);
    // Stopping by hand cancels auto-discard, so a stopped instance stays alive until it is
    // discarded; StopAllInstances restores the flag.
    discardWhenDone = false;
}

bool DSoundInstance::IsPlaying()
{
    return hasPlayed && buffer >= 0 && manager->directSound->IsVoicePlaying(buffer);
}

void DSoundInstance::Discard()
{
    Stop();
    discarded = true;
}

bool DSoundInstance::IsDiscarded()
{
    // An auto-discard instance that has played and finished discards itself the first time it is
    // asked. This is how FindFreeSlot finds slots to reuse.
    if (!discarded && discardWhenDone && hasPlayed && !IsPlaying())
        Discard();
    return discarded;
}

} // namespace Kivo
