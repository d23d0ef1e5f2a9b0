/*
 * Emulates the BASS entry points on the shared Mixer. Each loaded file becomes a mixer voice plus
 * a BassChannel record, kept under a nonzero handle in the single BassState. Entry points that
 * touch that state take its lock and look the handle up with FindChannel; an unknown handle or the
 * wrong kind of channel gives 0. A voice's scale is recomputed whenever its channel volume or its
 * kind's global volume changes. The output-stopped flag and each channel's userPaused flag
 * together decide whether a voice stays paused.
 */
#include "sound/BassLibrary.h"

#include "platform/Mixer.h"
#include "sound/AudioDecoder.h"
#include "sound/Mp3Decoder.h"
#include "sound/ModuleDecoder.h"
#include "sound/OggDecoder.h"
#include "sound/WavDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace Kivo {

namespace {

// All bits set, the DWORD form of -1: as a MusicPlayEx position it keeps the current one, and the
// config functions return it for an unknown option.
constexpr DWORD kNoPosition = 0xFFFFFFFFu;

// One loaded file. music marks modules; voice stays -1 until the mixer voice is created; channels
// turns stream byte positions into frames. userPaused records a pause from BASS_ChannelPause, as
// opposed to one caused by BASS_Stop.
struct BassChannel {
    bool music = false;
    DWORD type = 0;
    int voice = -1;
    int channels = 2;
    DWORD flags = 0;
    int volume = 100;
    int pan = 0;
    bool userPaused = false;
};

// sampleVolume and bufferLength are only stored and reported, because ApplyGain reads just the
// music and stream volumes. nextHandle starts at 1, so 0 stays free to mean failure.
struct BassState {
    std::recursive_mutex lock;
    bool initialised = false;
    bool outputStopped = false;
    std::map<DWORD, BassChannel> channels;
    DWORD nextHandle = 1;
    DWORD musicVolume = 100;
    DWORD sampleVolume = 100;
    DWORD streamVolume = 100;
    DWORD bufferLength = 500;
};

// A function-local static, built on first use.
BassState& State()
{
    static BassState state;
    return state;
}

std::atomic<bool> gOldStyle{false};

Mixer& Output()
{
    return Mixer::Shared();
}

BassChannel* FindChannel(DWORD handle)
{
    BassState& s = State();
    auto it = s.channels.find(handle);
    return it == s.channels.end() ? nullptr : &it->second;
}

void ApplyGain(const BassChannel& c)
{
    BassState& s = State();
    // For example, volume 80 on a stream whose global stream volume is 50 gives a voice scale of
    // 0.8 * 0.5 = 0.4.
    double global = (c.music ? s.musicVolume : s.streamVolume) / 100.0;
    Output().SetVoiceScale(c.voice, c.volume / 100.0 * global);
}

void ApplyAllGains()
{
    for (auto& entry : State().channels)
        ApplyGain(entry.second);
}

// A linear balance of -100..100 as a mixer pan in hundredths of a decibel.
int MixerPan(int pan)
{
    if (pan == 0)
        return 0;
    // The attenuation is -20 dB times log10 of the remaining level, in hundredths. Pan 50 leaves
    // 0.5, which gives about 602, and pan -50 gives -602. A full pan leaves nothing and is capped
    // at 10000.
    double remaining = 1.0 - std::abs(pan) / 100.0;
    int attenuation = remaining <= 0.0 ? 10000 : std::min(10000, static_cast<int>(-2000.0 * std::log10(remaining)));
    return pan > 0 ? attenuation : -attenuation;
}

void StartVoice(BassChannel& c)
{
    // A newly started voice counts as not paused by the user. While BASS_Stop is in force the
    // voice is paused at once, so that BASS_Start can release it later.
    c.userPaused = false;
    Output().PlayVoice(c.voice, (c.flags & BASS_SAMPLE_LOOP) != 0);
    if (State().outputStopped)
        Output().SetVoicePaused(c.voice, true);
}

BOOL SetMusicPosition(BassChannel& c, DWORD position)
{
    // The order is the low word and the row the high word, so 0x00030005 means order 5, row 3.
    int order = static_cast<int>(position & 0xFFFF);
    int row = static_cast<int>(position >> 16);
    bool ok = false;
    // The seek goes through the mixer's stream control, which hands back the decoder; ok carries
    // SetOrder's result out of the lambda.
    Output().ControlStream(
        c.voice, [&](MixerStreamSource& source) { ok = static_cast<ModuleDecoder&>(source).SetOrder(order, row); },
        true);
    return ok;
}

DWORD AddChannel(const BassChannel& channel)
{
    BassState& s = State();
    // Handles count up and skip 0 when they wrap, because 0 is what the load functions return on
    // failure.
    DWORD handle = s.nextHandle++;
    if (s.nextHandle == 0)
        s.nextHandle = 1;
    s.channels[handle] = channel;
    // The gain is applied to the stored copy, so the new voice starts at its volume times the
    // current global volume.
    ApplyGain(s.channels[handle]);
    return handle;
}

void ReleaseEverything()
{
    BassState& s = State();
    // Every voice is released before the map is cleared, and the output is closed only if
    // BASS_Init opened it. Both flags are reset so that a later BASS_Init can succeed.
    for (auto& entry : s.channels)
        Output().ReleaseVoice(entry.second.voice);
    s.channels.clear();
    if (s.initialised)
        Output().Close();
    s.initialised = false;
    s.outputStopped = false;
}

} // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Only one initialisation at a time, and only devices -1 and 1, are accepted; freq, flags, win
    // and clsid are not used.
    if (s.initialised || (device != -1 && device != 1))
        return 0;
    if (!Output().Open())
        return 0;
    s.initialised = true;
    s.outputStopped = false;
    return 1;
}

BOOL BASS_InitOldStyle(int device, DWORD freq, DWORD flags, void* win)
{
    // The old style's shorter argument list, forwarded with a null clsid.
    return BASS_Init(device, freq, flags, win, nullptr);
}

BOOL BASS_Free()
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.initialised)
        return 0;
    // All channels are freed, so every handle handed out earlier becomes unknown.
    ReleaseEverything();
    return 1;
}

BOOL BASS_Stop()
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.initialised)
        return 0;
    // Every voice is paused without touching userPaused, so that BASS_Start can tell which voices
    // to resume.
    s.outputStopped = true;
    for (auto& entry : s.channels)
        Output().SetVoicePaused(entry.second.voice, true);
    return 1;
}

BOOL BASS_Start()
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.initialised)
        return 0;
    s.outputStopped = false;
    // Voices that the user paused stay paused.
    for (auto& entry : s.channels)
        if (!entry.second.userPaused)
            Output().SetVoicePaused(entry.second.voice, false);
    return 1;
}

BOOL BASS_SetGlobalVolumes(int musicVolume, int sampleVolume, int streamVolume)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // -1 leaves a volume as it is; other values are clamped, so 150 becomes 100 and -5 becomes 0.
    if (musicVolume != -1)
        s.musicVolume = static_cast<DWORD>(std::clamp(musicVolume, 0, 100));
    if (sampleVolume != -1)
        s.sampleVolume = static_cast<DWORD>(std::clamp(sampleVolume, 0, 100));
    if (streamVolume != -1)
        s.streamVolume = static_cast<DWORD>(std::clamp(streamVolume, 0, 100));
    // Gains are reapplied to every channel, even when only the sample volume changed.
    ApplyAllGains();
    return 1;
}

BOOL BASS_GetGlobalVolumes(DWORD* musicVolume, DWORD* sampleVolume, DWORD* streamVolume)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (musicVolume)
        *musicVolume = s.musicVolume;
    if (sampleVolume)
        *sampleVolume = s.sampleVolume;
    if (streamVolume)
        *streamVolume = s.streamVolume;
    return 1;
}

BOOL BASS_SetVolume(DWORD volume)
{
    // Takes no lock and changes only the mixer's master volume; for example, 50 gives half of
    // FULL_MASTER_VOLUME.
    if (volume > 100)
        return 0;
    Output().SetMasterVolume(volume * Mixer::FULL_MASTER_VOLUME / 100);
    return 1;
}

DWORD BASS_SetConfig(DWORD option, DWORD value)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The volume options are clamped to 100. The buffer option keeps the value as given and
    // returns before any gains are reapplied.
    DWORD level = std::min<DWORD>(value, 100);
    switch (option) {
    case BASS_CONFIG_BUFFER: s.bufferLength = value; return value;
    case BASS_CONFIG_GVOL_SAMPLE: s.sampleVolume = level; break;
    case BASS_CONFIG_GVOL_STREAM: s.streamVolume = level; break;
    case BASS_CONFIG_GVOL_MUSIC: s.musicVolume = level; break;
    default: return kNoPosition;
    }
    ApplyAllGains();
    return level;
}

DWORD BASS_GetConfig(DWORD option)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    switch (option) {
    case BASS_CONFIG_BUFFER: return s.bufferLength;
    case BASS_CONFIG_GVOL_SAMPLE: return s.sampleVolume;
    case BASS_CONFIG_GVOL_STREAM: return s.streamVolume;
    case BASS_CONFIG_GVOL_MUSIC: return s.musicVolume;
    default: return kNoPosition;
    }
}

BOOL BASS_MusicSetAmplify(HMUSIC handle, DWORD amplify)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c || !c->music)
        return 0;
    // Amplify 50 maps to gain 1.0 and 100 to 2.0; anything above 100 counts as 100. The gain is
    // set on the decoder, not on the voice's scale.
    double gain = std::min<DWORD>(amplify, 100) / 50.0;
    Output().ControlStream(
        c->voice, [gain](MixerStreamSource& source) { static_cast<ModuleDecoder&>(source).SetGain(gain); }, false);
    return 1;
}

BOOL BASS_ChannelStop(DWORD handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c)
        return 0;
    // Clearing userPaused means that a later BASS_ChannelResume on this handle returns 0.
    Output().StopVoice(c->voice);
    c->userPaused = false;
    return 1;
}

BOOL BASS_ChannelPause(DWORD handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    // Only a voice that the mixer reports as playing can be paused; pausing a stopped voice
    // returns 0.
    if (!c || !Output().IsVoicePlaying(c->voice))
        return 0;
    c->userPaused = true;
    Output().SetVoicePaused(c->voice, true);
    return 1;
}

BOOL BASS_ChannelResume(DWORD handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    // Only a channel paused through BASS_ChannelPause can be resumed. While BASS_Stop holds, the
    // flag is cleared but the voice stays paused until BASS_Start.
    if (!c || !c->userPaused)
        return 0;
    c->userPaused = false;
    if (!State().outputStopped)
        Output().SetVoicePaused(c->voice, false);
    return 1;
}

BOOL BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c)
        return 0;
    // freq 0 picks a default: ModuleDecoder::RATE for musics and the voice's current frequency for
    // streams. A negative freq leaves the frequency alone.
    if (freq == 0)
        freq = c->music ? ModuleDecoder::RATE : static_cast<int>(Output().GetVoiceFrequency(c->voice));
    if (freq > 0)
        Output().SetVoiceFrequency(c->voice, static_cast<uint32_t>(freq));
    if (volume != -1) {
        c->volume = std::clamp(volume, 0, 100);
        ApplyGain(*c);
    }
    // -101 leaves the pan alone; other values are clamped to -100..100 and then converted with
    // MixerPan.
    if (pan != -101) {
        c->pan = std::clamp(pan, -100, 100);
        Output().SetVoicePan(c->voice, MixerPan(c->pan));
    }
    return 1;
}

BOOL BASS_ChannelGetAttributes(DWORD handle, DWORD* freq, DWORD* volume, int* pan)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c)
        return 0;
    if (freq)
        *freq = Output().GetVoiceFrequency(c->voice);
    if (volume)
        *volume = static_cast<DWORD>(c->volume);
    if (pan)
        *pan = c->pan;
    return 1;
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    // A stopped voice reports stopped even if userPaused is still set, and BASS_ACTIVE_STALLED is
    // never returned.
    if (!c || !Output().IsVoicePlaying(c->voice))
        return BASS_ACTIVE_STOPPED;
    return c->userPaused ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c)
        return 0;
    if (c->music)
        return SetMusicPosition(*c, static_cast<DWORD>(position));
    // Bytes become frames of 16-bit samples: position 4000 on a stereo stream is frame 4000 / (2 *
    // 2) = 1000.
    uint64_t frame = position / (static_cast<uint64_t>(c->channels) * 2);
    bool ok = false;
    Output().ControlStream(
        c->voice, [&](MixerStreamSource& source) { ok = static_cast<AudioDecoder&>(source).SeekFrame(frame); },
        true);
    return ok;
}

DWORD BASS_ChannelGetType(DWORD handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    return c ? c->type : 0;
}

HMUSIC BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD flags, DWORD freq)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Only whole files are read.
    if (!s.initialised || memory || !file || offset != 0 || length != 0)
        return 0;
    std::unique_ptr<ModuleDecoder> module = ModuleDecoder::Open(static_cast<const char*>(file));
    if (!module)
        return 0;
    BassChannel c;
    c.music = true;
    // Every module is typed BASS_CTYPE_MUSIC_MOD, whatever its format.
    c.type = BASS_CTYPE_MUSIC_MOD;
    c.flags = flags;
    // freq is not used: every module plays in stereo at ModuleDecoder::RATE.
    c.voice = Output().CreateStreamVoice(2, ModuleDecoder::RATE, std::move(module));
    if (c.voice < 0)
        return 0;
    return AddChannel(c);
}

HMUSIC BASS_MusicLoadOldStyle(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD flags)
{
    return BASS_MusicLoad(memory, file, offset, length, flags, 0);
}

BOOL BASS_MusicPlay(HMUSIC handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c || !c->music)
        return 0;
    StartVoice(*c);
    return 1;
}

BOOL BASS_MusicPlayEx(HMUSIC handle, DWORD position, int flags, BOOL reset)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c || !c->music)
        return 0;
    if (flags != -1)
        c->flags = static_cast<DWORD>(flags);
    if (position != kNoPosition && !SetMusicPosition(*c, position))
        return 0;
    StartVoice(*c);
    return 1;
}

BOOL BASS_MusicFree(HMUSIC handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c || !c->music)
        return 0;
    Output().ReleaseVoice(c->voice);
    State().channels.erase(handle);
    return 1;
}

HSTREAM BASS_StreamCreateFile(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD flags)
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.initialised || memory || !file || offset != 0 || length != 0)
        return 0;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(static_cast<const char*>(file));
    if (!decoder)
        return 0;
    BassChannel c;
    // Any decoder that is neither Ogg nor MP3 is reported as WAV.
    c.type = dynamic_cast<OggDecoder*>(decoder.get())   ? BASS_CTYPE_STREAM_OGG
             : dynamic_cast<Mp3Decoder*>(decoder.get()) ? BASS_CTYPE_STREAM_MP3
                                                         : BASS_CTYPE_STREAM_WAV;
    c.flags = flags;
    c.channels = decoder->Channels();
    // The channel count and rate are read before the decoder is moved into the mixer.
    int rate = decoder->Rate();
    c.voice = Output().CreateStreamVoice(c.channels, rate, std::move(decoder));
    if (c.voice < 0)
        return 0;
    return AddChannel(c);
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    // Takes stream handles only; a music handle returns 0 here and is freed through
    // BASS_MusicFree.
    if (!c || c->music)
        return 0;
    Output().ReleaseVoice(c->voice);
    State().channels.erase(handle);
    return 1;
}

BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    BassChannel* c = FindChannel(handle);
    if (!c || c->music)
        return 0;
    // flush rewinds the decoder before playing; otherwise playback continues where it stopped. The
    // flags passed in replace the loading flags.
    if (flush)
        Output().ControlStream(
            c->voice, [](MixerStreamSource& source) { static_cast<AudioDecoder&>(source).Rewind(); }, true);
    c->flags = flags;
    StartVoice(*c);
    return 1;
}

std::vector<MusicLibrary::Export> BassLibraryExports()
{
    // The flag is read once, so the whole table has one style. The old style gets the shorter
    // BASS_Init and BASS_MusicLoad under the same names and no BASS_SetConfig, which is the export
    // BASS_INSTANCE checks to choose its signatures.
    bool old = gOldStyle.load();
    std::vector<MusicLibrary::Export> exports = {
        {"BASS_Init", old ? reinterpret_cast<void*>(&BASS_InitOldStyle) : reinterpret_cast<void*>(&BASS_Init)},
        {"BASS_Free", reinterpret_cast<void*>(&BASS_Free)},
        {"BASS_Stop", reinterpret_cast<void*>(&BASS_Stop)},
        {"BASS_Start", reinterpret_cast<void*>(&BASS_Start)},
        {"BASS_SetGlobalVolumes", reinterpret_cast<void*>(&BASS_SetGlobalVolumes)},
        {"BASS_GetGlobalVolumes", reinterpret_cast<void*>(&BASS_GetGlobalVolumes)},
        {"BASS_SetVolume", reinterpret_cast<void*>(&BASS_SetVolume)},
        {"BASS_GetConfig", reinterpret_cast<void*>(&BASS_GetConfig)},
        {"BASS_MusicSetAmplify", reinterpret_cast<void*>(&BASS_MusicSetAmplify)},
        {"BASS_ChannelStop", reinterpret_cast<void*>(&BASS_ChannelStop)},
        {"BASS_ChannelPause", reinterpret_cast<void*>(&BASS_ChannelPause)},
        {"BASS_ChannelResume", reinterpret_cast<void*>(&BASS_ChannelResume)},
        {"BASS_ChannelSetAttributes", reinterpret_cast<void*>(&BASS_ChannelSetAttributes)},
        {"BASS_ChannelGetAttributes", reinterpret_cast<void*>(&BASS_ChannelGetAttributes)},
        {"BASS_ChannelIsActive", reinterpret_cast<void*>(&BASS_ChannelIsActive)},
        {"BASS_ChannelSetPosition", reinterpret_cast<void*>(&BASS_ChannelSetPosition)},
        {"BASS_ChannelGetType", reinterpret_cast<void*>(&BASS_ChannelGetType)},
        {"BASS_MusicLoad",
         old ? reinterpret_cast<void*>(&BASS_MusicLoadOldStyle) : reinterpret_cast<void*>(&BASS_MusicLoad)},
        {"BASS_MusicPlay", reinterpret_cast<void*>(&BASS_MusicPlay)},
        {"BASS_MusicPlayEx", reinterpret_cast<void*>(&BASS_MusicPlayEx)},
        {"BASS_MusicFree", reinterpret_cast<void*>(&BASS_MusicFree)},
        {"BASS_StreamCreateFile", reinterpret_cast<void*>(&BASS_StreamCreateFile)},
        {"BASS_StreamFree", reinterpret_cast<void*>(&BASS_StreamFree)},
        {"BASS_StreamPlay", reinterpret_cast<void*>(&BASS_StreamPlay)},
    };
    if (!old)
        exports.push_back({"BASS_SetConfig", reinterpret_cast<void*>(&BASS_SetConfig)});
    return exports;
}

void BassLibraryUnload()
{
    BassState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    ReleaseEverything();
    // Besides releasing all channels, it restores the default volumes and buffer length for the
    // next load.
    s.musicVolume = s.sampleVolume = s.streamVolume = 100;
    s.bufferLength = 500;
}

void SetBassLibraryOldStyle(bool oldStyle)
{
    gOldStyle.store(oldStyle);
}

} // namespace Kivo
