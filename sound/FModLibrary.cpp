/*
 * Provides FMOD-named sound entry points on top of the shared Mixer and keeps every handle in one
 * FModState behind a recursive lock. Samples are decoded or allocated into byte vectors that
 * become mixer buffers on their first play; each play then creates a voice on one of the channel
 * slots made by FSOUND_Init. Streams and songs each own one mixer stream voice fed by a decoder,
 * and channels or song calls only borrow and control that voice. Each handle is looked up in the
 * state's lists before it is used, and FSOUND_Close or FModLibraryUnload releases all of them at
 * once.
 */
#include "sound/FModLibrary.h"

#include "platform/Mixer.h"
#include "sound/AudioDecoder.h"
#include "sound/ModuleDecoder.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

namespace Kivo {

// A sample handle; it stays valid only while it is listed in FModState::samples.
struct FSOUND_SAMPLE {
    int index = -1;
    MixerFormat format;
    // Shared with the mixer buffer made from it, which is why FSOUND_Sample_Lock copies the bytes
    // before handing out a pointer once a buffer exists.
    std::shared_ptr<std::vector<uint8_t>> data;
    // Length in sample frames (one value per channel): data size divided by BytesPerSample.
    uint32_t frames = 0;
    unsigned mode = 0;
    int frequency = 44100;
    int volume = 255;
    int pan = 128;
    int priority = 255;
    int loopStart = -1; // -1: the whole sample
    int loopEnd = -1;   // included
    int buffer = -1;    // the mixer's copy of `data`, made when first played
};

// A stream handle that owns its mixer voice until FSOUND_Stream_Close; channels that play it only
// borrow the voice.
struct FSOUND_STREAM {
    int voice = -1;
    bool looping = false;
};

struct FMUSIC_MODULE {
    int voice = -1;
    bool tracker = true; // else a streamed sound file
    int loopMode = FSOUND_LOOP_NORMAL;
    // Scaled against 256, so 256 plays at full level and 128 at half.
    int masterVolume = 256;
};

namespace {

struct FModChannel {
    int voice = -1;
    // Decides what ClearChannel does: an owned voice is released, a borrowed stream voice is only
    // stopped.
    bool ownsVoice = false; // a sample's voice; a stream keeps its own
    // Applied when a stream is played on this channel; FSOUND_PlaySound overwrites it with the
    // sample's default volume.
    int volume = 255;
};

struct FModState {
    // Recursive because entry points call each other while holding it, e.g. AddSample calls
    // FSOUND_Sample_Free under the lock taken by the loader.
    std::recursive_mutex lock;
    bool initialised = false;
    int bufferSize = 200;
    void* window = nullptr;
    std::vector<FModChannel> channels;
    std::list<std::unique_ptr<FSOUND_SAMPLE>> samples;
    std::list<std::unique_ptr<FSOUND_STREAM>> streams;
    std::list<std::unique_ptr<FMUSIC_MODULE>> modules;
};

// Built on first use and kept for the life of the process, so unloading only empties it.
FModState& State()
{
    static FModState state;
    return state;
}

Mixer& Output()
{
    return Mixer::Shared();
}

// A mode without FSOUND_8BITS counts as 16-bit and one without FSOUND_MONO as stereo: 8BITS|MONO
// gives 1 byte, a mode of 0 gives 4.
int BytesPerSample(unsigned mode)
{
    return ((mode & FSOUND_8BITS) ? 1 : 2) * ((mode & FSOUND_MONO) ? 1 : 2);
}

// FSOUND_LOOP_OFF alone, or no loop bit at all, means play once.
bool Loops(unsigned mode)
{
    return (mode & (FSOUND_LOOP_NORMAL | FSOUND_LOOP_BIDI)) != 0;
}

// Compares addresses only, so a stale or foreign handle is rejected without being dereferenced.
template <class T>
bool Owned(const std::list<std::unique_ptr<T>>& list, const T* item)
{
    if (!item)
        return false;
    for (const auto& p : list)
        if (p.get() == item)
            return true;
    return false;
}

// Null before FSOUND_Init or for a number outside the slots it made, including FSOUND_FREE.
FModChannel* Channel(int channel)
{
    FModState& s = State();
    if (!s.initialised || channel < 0 || channel >= static_cast<int>(s.channels.size()))
        return nullptr;
    return &s.channels[static_cast<size_t>(channel)];
}

void ClearChannel(FModChannel& c)
{
    if (c.ownsVoice)
        Output().ReleaseVoice(c.voice);
    else if (c.voice >= 0)
        Output().StopVoice(c.voice);
    // Reset for both kinds, so the slot reads as free to PickChannel afterwards.
    c.voice = -1;
    c.ownsVoice = false;
}

int PickChannel(int channel)
{
    FModState& s = State();
    if (!s.initialised)
        return -1;
    // An explicit channel is used even when it is busy; the caller then replaces what plays there.
    if (channel != FSOUND_FREE)
        return Channel(channel) ? channel : -1;
    // FSOUND_FREE takes the lowest slot that has no voice or whose voice has finished; with all
    // slots busy the play fails with -1.
    for (size_t i = 0; i < s.channels.size(); ++i)
        if (s.channels[i].voice < 0 || !Output().IsVoicePlaying(s.channels[i].voice))
            return static_cast<int>(i);
    return -1;
}

void DropSampleBuffer(FSOUND_SAMPLE& sample)
{
    // Voices already playing keep the old samples.
    Output().ReleaseBuffer(sample.buffer);
    // The next FSOUND_PlaySound builds a new buffer from the sample's current data.
    sample.buffer = -1;
}

// Order matters: channel voices go before the buffers they play, and the mixer is closed last and
// only if FSOUND_Init opened it. Borrowed stream voices on channels are not released here, because
// the stream and module lists release them.
void ReleaseEverything()
{
    FModState& s = State();
    for (FModChannel& c : s.channels)
        if (c.ownsVoice)
            Output().ReleaseVoice(c.voice);
    s.channels.clear();
    for (auto& sample : s.samples)
        Output().ReleaseBuffer(sample->buffer);
    s.samples.clear();
    for (auto& stream : s.streams)
        Output().ReleaseVoice(stream->voice);
    s.streams.clear();
    for (auto& module : s.modules)
        Output().ReleaseVoice(module->voice);
    s.modules.clear();
    if (s.initialised)
        Output().Close();
    s.initialised = false;
}

// A slot index of 0 or more replaces the sample already in that slot; FSOUND_FREE (-1) only
// appends, so several unslotted samples can coexist.
FSOUND_SAMPLE* AddSample(std::unique_ptr<FSOUND_SAMPLE> sample, int index)
{
    FModState& s = State();
    if (index >= 0) {
        for (auto it = s.samples.begin(); it != s.samples.end(); ++it) {
            if ((*it)->index == index) {
                FSOUND_Sample_Free(it->get());
                // Stop at once: FSOUND_Sample_Free has just removed the element the iterator
                // points to.
                break;
            }
        }
    }
    sample->index = index;
    s.samples.push_back(std::move(sample));
    return s.samples.back().get();
}

} // namespace

int FSOUND_SetBufferSize(int milliseconds)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    // The size can only change before FSOUND_Init; values below 1 ms are refused.
    if (milliseconds < 1 || State().initialised)
        return 0;
    State().bufferSize = milliseconds;
    return 1;
}

int FSOUND_SetHWND(void* window)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    State().window = window;
    return 1;
}

int FSOUND_Init(int mixRate, int maxChannels, unsigned flags)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // A second FSOUND_Init without FSOUND_Close fails and leaves the existing channels in place.
    if (s.initialised || maxChannels < 1 || !Output().Open())
        return 0;
    s.initialised = true;
    // At most half of Mixer::MAX_VOICES slots are made, whatever maxChannels asks for.
    s.channels.assign(static_cast<size_t>(std::min(maxChannels, Mixer::MAX_VOICES / 2)), FModChannel());
    return 1;
}

void FSOUND_Close()
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    ReleaseEverything();
}

FSOUND_SAMPLE* FSOUND_Sample_Load(int index, const char* name, unsigned mode, int memoryLength)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Memory-image loading (memoryLength other than 0) is refused, and the mode argument plays no
    // part: the result is always 16-bit at the file's own layout.
    if (!s.initialised || !name || memoryLength != 0)
        return nullptr;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(name);
    if (!decoder)
        return nullptr;
    auto sample = std::make_unique<FSOUND_SAMPLE>();
    sample->format.channels = decoder->Channels();
    sample->format.samplesPerSecond = decoder->Rate();
    sample->format.bitsPerSample = 16;
    sample->data = std::make_shared<std::vector<uint8_t>>();
    // Room for 4096 frames of up to two 16-bit channels; Read is asked for frames, not bytes.
    std::vector<int16_t> block(4096 * 2);
    for (;;) {
        int got = decoder->Read(block.data(), 4096);
        if (got <= 0)
            break;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
        // Frames read times channels times 2 bytes: 4096 stereo frames append 16384 bytes.
        sample->data->insert(sample->data->end(), bytes, bytes + static_cast<size_t>(got) * decoder->Channels() * 2);
    }
    // Data the decoder could not read is a broken file, not a shorter sound.
    if (decoder->Failed() || sample->data->empty())
        return nullptr;
    // The byte count is converted back to frames: 16384 bytes of stereo 16-bit give 4096 frames.
    sample->frames = static_cast<uint32_t>(sample->data->size() / (decoder->Channels() * 2));
    sample->mode = FSOUND_16BITS | (decoder->Channels() == 1 ? FSOUND_MONO : FSOUND_STEREO);
    sample->frequency = decoder->Rate();
    return AddSample(std::move(sample), index);
}

FSOUND_SAMPLE* FSOUND_Sample_Alloc(int index, int length, unsigned mode, int frequency, int volume, int pan,
                                   int priority)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Example: 1000 stereo 16-bit samples need 1000 * 4 = 4000 bytes.
    size_t bytes = static_cast<size_t>(length) * BytesPerSample(mode);
    // The size is computed before length is checked, but any length of 0 or less is refused here,
    // as is a size above 0x7FFFFFFF bytes.
    if (!s.initialised || length <= 0 || bytes > 0x7FFFFFFF)
        return nullptr;
    auto sample = std::make_unique<FSOUND_SAMPLE>();
    sample->format.channels = (mode & FSOUND_MONO) ? 1 : 2;
    sample->format.bitsPerSample = (mode & FSOUND_8BITS) ? 8 : 16;
    sample->format.samplesPerSecond = frequency;
    // Silence: 8-bit samples are unsigned.
    sample->data = std::make_shared<std::vector<uint8_t>>(bytes, (mode & FSOUND_8BITS) ? 0x80 : 0);
    sample->frames = static_cast<uint32_t>(length);
    sample->mode = mode;
    sample->frequency = frequency;
    // Volume and pan are clamped to 0..255; frequency and priority are kept as given.
    sample->volume = std::clamp(volume, 0, 255);
    sample->pan = std::clamp(pan, 0, 255);
    sample->priority = priority;
    return AddSample(std::move(sample), index);
}

void FSOUND_Sample_Free(FSOUND_SAMPLE* sample)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Owned(s.samples, sample))
        return;
    // The mixer buffer is released before the handle is erased, so no buffer stays behind for a
    // deleted sample.
    DropSampleBuffer(*sample);
    s.samples.remove_if([sample](const std::unique_ptr<FSOUND_SAMPLE>& p) { return p.get() == sample; });
}

int FSOUND_Sample_Lock(FSOUND_SAMPLE* sample, int offset, int length, void** part1, void** part2,
                       unsigned* length1, unsigned* length2)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Offset and length are in bytes; part1 and length1 are required, part2 and length2 are
    // optional.
    if (!Owned(s.samples, sample) || offset < 0 || length <= 0 ||
        static_cast<size_t>(offset) >= sample->data->size() || !part1 || !length1)
        return 0;
    // Copy-on-write: a new vector replaces the shared one and the old buffer is dropped, so the
    // next play uploads the edited bytes.
    if (sample->buffer >= 0) {
        // The mixer shares these bytes: write into a copy of them.
        sample->data = std::make_shared<std::vector<uint8_t>>(*sample->data);
        DropSampleBuffer(*sample);
    }
    *part1 = sample->data->data() + offset;
    *length1 = static_cast<unsigned>(std::min<size_t>(static_cast<size_t>(length), sample->data->size() - offset));
    if (part2)
        *part2 = nullptr;
    if (length2)
        *length2 = 0;
    return 1;
}

int FSOUND_Sample_Unlock(FSOUND_SAMPLE* sample, void* part1, void* part2, unsigned length1, unsigned length2)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    // Writes went straight into the sample's data through the pointer from Lock, so unlocking only
    // checks the handle.
    return Owned(State().samples, sample) ? 1 : 0;
}

int FSOUND_Sample_SetLoopPoints(FSOUND_SAMPLE* sample, int loopStart, int loopEnd)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().samples, sample) || loopStart < 0 || loopEnd < loopStart ||
        static_cast<uint32_t>(loopEnd) >= sample->frames)
        return 0;
    sample->loopStart = loopStart;
    sample->loopEnd = loopEnd;
    return 1;
}

unsigned FSOUND_Sample_GetLength(FSOUND_SAMPLE* sample)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    // Returns 0 for an unknown handle as well as for an empty sample.
    return Owned(State().samples, sample) ? sample->frames : 0;
}

int FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int* frequency, int* volume, int* pan, int* priority)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().samples, sample))
        return 0;
    if (frequency)
        *frequency = sample->frequency;
    if (volume)
        *volume = sample->volume;
    if (pan)
        *pan = sample->pan;
    if (priority)
        *priority = sample->priority;
    return 1;
}

unsigned FSOUND_Sample_GetMode(FSOUND_SAMPLE* sample)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    return Owned(State().samples, sample) ? sample->mode : 0;
}

int FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    int number = PickChannel(channel);
    if (number < 0 || !Owned(s.samples, sample))
        return -1;
    FModChannel& c = s.channels[static_cast<size_t>(number)];
    // Cleared before the buffer and voice are made, so on any later failure the channel is left
    // empty rather than still playing.
    ClearChannel(c);
    if (sample->buffer < 0) {
        // Built once and reused by every later play until Lock or Free drops it.
        sample->buffer = Output().CreateBuffer(sample->format, sample->data);
        if (sample->buffer < 0) {
            sample->buffer = -1;
            return -1;
        }
    }
    int voice = Output().CreateVoice(sample->buffer);
    if (voice < 0)
        return -1;
    c.voice = voice;
    c.ownsVoice = true;
    c.volume = sample->volume;
    Output().SetVoiceFrequency(voice, static_cast<uint32_t>(sample->frequency));
    if (sample->loopEnd >= 0)
        Output().SetVoiceLoopPoints(voice, static_cast<uint32_t>(sample->loopStart),
                                    static_cast<uint32_t>(sample->loopEnd) + 1);
    // A volume of 255 gives a scale of 1.0, and 128 gives about 0.5.
    Output().SetVoiceScale(voice, c.volume / 255.0);
    Output().PlayVoice(voice, Loops(sample->mode));
    return number;
}

int FSOUND_StopSound(int channel)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    FModChannel* c = Channel(channel);
    if (!c)
        return 0;
    ClearChannel(*c);
    return 1;
}

int FSOUND_SetVolume(int channel, int volume)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    FModChannel* c = Channel(channel);
    if (!c)
        return 0;
    c->volume = std::clamp(volume, 0, 255);
    // The level stays on the channel even when no voice is there, so a stream played on it later
    // uses it.
    Output().SetVoiceScale(c->voice, c->volume / 255.0);
    return 1;
}

// Returns 0 both for silence and for an unknown channel.
int FSOUND_GetVolume(int channel)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    FModChannel* c = Channel(channel);
    return c ? c->volume : 0;
}

int FSOUND_SetPaused(int channel, int paused)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    FModChannel* c = Channel(channel);
    // SetPaused and SetLoopMode need a voice on the channel; an empty or invalid channel returns
    // 0.
    if (!c || c->voice < 0)
        return 0;
    Output().SetVoicePaused(c->voice, paused != 0);
    return 1;
}

int FSOUND_SetLoopMode(int channel, unsigned loopMode)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    FModChannel* c = Channel(channel);
    if (!c || c->voice < 0)
        return 0;
    Output().SetVoiceLooping(c->voice, Loops(loopMode));
    return 1;
}

int FSOUND_IsPlaying(int channel)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    FModChannel* c = Channel(channel);
    return c && c->voice >= 0 && Output().IsVoicePlaying(c->voice) ? 1 : 0;
}

FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* name, unsigned mode, int memoryLength)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.initialised || !name || memoryLength != 0)
        return nullptr;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(name);
    if (!decoder)
        return nullptr;
    // Read before the decoder is moved into the mixer, after which the pointer is empty.
    int channels = decoder->Channels();
    int rate = decoder->Rate();
    auto stream = std::make_unique<FSOUND_STREAM>();
    stream->looping = Loops(mode);
    // The mixer takes the decoder over; if it cannot make a voice, the stream is not listed and
    // null is returned.
    stream->voice = Output().CreateStreamVoice(channels, rate, std::move(decoder));
    if (stream->voice < 0)
        return nullptr;
    s.streams.push_back(std::move(stream));
    return s.streams.back().get();
}

int FSOUND_Stream_Close(FSOUND_STREAM* stream)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Owned(s.streams, stream))
        return 0;
    // Detaches channels borrowing this voice, so a later ClearChannel will not stop a voice number
    // that has been released.
    for (FModChannel& c : s.channels) {
        if (!c.ownsVoice && c.voice == stream->voice) {
            c.voice = -1;
        }
    }
    Output().ReleaseVoice(stream->voice);
    s.streams.remove_if([stream](const std::unique_ptr<FSOUND_STREAM>& p) { return p.get() == stream; });
    return 1;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    int number = PickChannel(channel);
    if (number < 0 || !Owned(s.streams, stream))
        return -1;
    FModChannel& c = s.channels[static_cast<size_t>(number)];
    ClearChannel(c);
    // The channel borrows the stream's voice; the stream keeps ownership of it.
    c.voice = stream->voice;
    c.ownsVoice = false;
    // Every play starts from the beginning; the cast holds because FSOUND_Stream_OpenFile fed this
    // voice from an AudioDecoder.
    Output().ControlStream(
        stream->voice, [](MixerStreamSource& source) { static_cast<AudioDecoder&>(source).Rewind(); }, true);
    // Uses the channel's stored volume, 255 unless FSOUND_SetVolume changed it.
    Output().SetVoiceScale(stream->voice, c.volume / 255.0);
    Output().PlayVoice(stream->voice, stream->looping);
    return number;
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char* name)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.initialised || !name)
        return nullptr;
    auto module = std::make_unique<FMUSIC_MODULE>();
    // The tracker decoder is tried first, and its output is always stereo at ModuleDecoder::RATE;
    // only a file it cannot open is tried as a plain audio file.
    if (std::unique_ptr<ModuleDecoder> tracker = ModuleDecoder::Open(name)) {
        module->voice = Output().CreateStreamVoice(2, ModuleDecoder::RATE, std::move(tracker));
    } else if (std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(name)) {
        module->tracker = false;
        int channels = decoder->Channels();
        int rate = decoder->Rate();
        module->voice = Output().CreateStreamVoice(channels, rate, std::move(decoder));
    }
    // Neither decoder opened the file, or the mixer made no voice; either way the song is not
    // listed.
    if (module->voice < 0)
        return nullptr;
    s.modules.push_back(std::move(module));
    return s.modules.back().get();
}

int FMUSIC_PlaySong(FMUSIC_MODULE* module)
{
    FModState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Owned(s.modules, module))
        return 0;
    // Copied into the lambda by value, so the callback does not depend on the module handle.
    bool tracker = module->tracker;
    Output().ControlStream(
        module->voice,
        [tracker](MixerStreamSource& source) {
            // Restarting a song means order 0 for a tracker module and a rewind for a streamed
            // file.
            if (tracker)
                static_cast<ModuleDecoder&>(source).SetOrder(0);
            else
                static_cast<AudioDecoder&>(source).Rewind();
        },
        true);
    Output().SetVoiceScale(module->voice, module->masterVolume / 256.0);
    // The module's loop mode starts as FSOUND_LOOP_NORMAL, so a song repeats unless
    // FMUSIC_SetLooping changed it.
    Output().PlayVoice(module->voice, Loops(static_cast<unsigned>(module->loopMode)));
    return 1;
}

int FMUSIC_StopSong(FMUSIC_MODULE* module)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().modules, module))
        return 0;
    Output().StopVoice(module->voice);
    return 1;
}

int FMUSIC_SetLooping(FMUSIC_MODULE* module, int loopMode)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().modules, module))
        return 0;
    // Stored for the next FMUSIC_PlaySong and applied to the voice now.
    module->loopMode = loopMode;
    Output().SetVoiceLooping(module->voice, Loops(static_cast<unsigned>(loopMode)));
    return 1;
}

int FMUSIC_SetOrder(FMUSIC_MODULE* module, int order)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().modules, module) || order < 0)
        return 0;
    bool ok = false;
    bool tracker = module->tracker;
    // A streamed file has no orders: only order 0, a rewind, is accepted.
    if (!tracker && order != 0)
        return 0;
    Output().ControlStream(
        module->voice,
        [&](MixerStreamSource& source) {
            // ok stays false unless this callback runs and the decoder reports success.
            ok = tracker ? static_cast<ModuleDecoder&>(source).SetOrder(order)
                         : static_cast<AudioDecoder&>(source).Rewind();
        },
        true);
    return ok ? 1 : 0;
}

int FMUSIC_SetPaused(FMUSIC_MODULE* module, int paused)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().modules, module))
        return 0;
    Output().SetVoicePaused(module->voice, paused != 0);
    return 1;
}

int FMUSIC_SetMasterVolume(FMUSIC_MODULE* module, int volume)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!Owned(State().modules, module))
        return 0;
    // Clamped to 0..256: 300 becomes 256, which is full level.
    module->masterVolume = std::clamp(volume, 0, 256);
    Output().SetVoiceScale(module->voice, module->masterVolume / 256.0);
    return 1;
}

int FMUSIC_GetMasterVolume(FMUSIC_MODULE* module)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    // -1 marks an unknown handle, since 0 is a valid volume.
    return Owned(State().modules, module) ? module->masterVolume : -1;
}

int FMUSIC_IsPlaying(FMUSIC_MODULE* module)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    return Owned(State().modules, module) && Output().IsVoicePlaying(module->voice) ? 1 : 0;
}

std::vector<MusicLibrary::Export> FModLibraryExports()
{
    // Each decorated name is paired with the function it names, in the same spellings
    // FMOD_INSTANCE resolves; this table also lists FSOUND_GetVolume and FMUSIC_GetMasterVolume,
    // which FMOD_INSTANCE does not resolve.
    return {
        {"_FSOUND_SetBufferSize@4", reinterpret_cast<void*>(&FSOUND_SetBufferSize)},
        {"_FSOUND_SetHWND@4", reinterpret_cast<void*>(&FSOUND_SetHWND)},
        {"_FSOUND_Init@12", reinterpret_cast<void*>(&FSOUND_Init)},
        {"_FSOUND_Close@0", reinterpret_cast<void*>(&FSOUND_Close)},
        {"_FSOUND_Sample_Load@16", reinterpret_cast<void*>(&FSOUND_Sample_Load)},
        {"_FSOUND_Sample_Alloc@28", reinterpret_cast<void*>(&FSOUND_Sample_Alloc)},
        {"_FSOUND_Sample_Free@4", reinterpret_cast<void*>(&FSOUND_Sample_Free)},
        {"_FSOUND_Sample_Lock@28", reinterpret_cast<void*>(&FSOUND_Sample_Lock)},
        {"_FSOUND_Sample_Unlock@20", reinterpret_cast<void*>(&FSOUND_Sample_Unlock)},
        {"_FSOUND_Sample_SetLoopPoints@12", reinterpret_cast<void*>(&FSOUND_Sample_SetLoopPoints)},
        {"_FSOUND_Sample_GetLength@4", reinterpret_cast<void*>(&FSOUND_Sample_GetLength)},
        {"_FSOUND_Sample_GetDefaults@20", reinterpret_cast<void*>(&FSOUND_Sample_GetDefaults)},
        {"_FSOUND_Sample_GetMode@4", reinterpret_cast<void*>(&FSOUND_Sample_GetMode)},
        {"_FSOUND_PlaySound@8", reinterpret_cast<void*>(&FSOUND_PlaySound)},
        {"_FSOUND_StopSound@4", reinterpret_cast<void*>(&FSOUND_StopSound)},
        {"_FSOUND_SetVolume@8", reinterpret_cast<void*>(&FSOUND_SetVolume)},
        {"_FSOUND_GetVolume@4", reinterpret_cast<void*>(&FSOUND_GetVolume)},
        {"_FSOUND_SetPaused@8", reinterpret_cast<void*>(&FSOUND_SetPaused)},
        {"_FSOUND_SetLoopMode@8", reinterpret_cast<void*>(&FSOUND_SetLoopMode)},
        {"_FSOUND_IsPlaying@4", reinterpret_cast<void*>(&FSOUND_IsPlaying)},
        {"_FSOUND_Stream_OpenFile@12", reinterpret_cast<void*>(&FSOUND_Stream_OpenFile)},
        {"_FSOUND_Stream_Close@4", reinterpret_cast<void*>(&FSOUND_Stream_Close)},
        {"_FSOUND_Stream_Play@8", reinterpret_cast<void*>(&FSOUND_Stream_Play)},
        {"_FMUSIC_LoadSong@4", reinterpret_cast<void*>(&FMUSIC_LoadSong)},
        {"_FMUSIC_PlaySong@4", reinterpret_cast<void*>(&FMUSIC_PlaySong)},
        {"_FMUSIC_StopSong@4", reinterpret_cast<void*>(&FMUSIC_StopSong)},
        {"_FMUSIC_SetLooping@8", reinterpret_cast<void*>(&FMUSIC_SetLooping)},
        {"_FMUSIC_SetOrder@8", reinterpret_cast<void*>(&FMUSIC_SetOrder)},
        {"_FMUSIC_SetPaused@8", reinterpret_cast<void*>(&FMUSIC_SetPaused)},
        {"_FMUSIC_SetMasterVolume@8", reinterpret_cast<void*>(&FMUSIC_SetMasterVolume)},
        {"_FMUSIC_GetMasterVolume@4", reinterpret_cast<void*>(&FMUSIC_GetMasterVolume)},
        {"_FMUSIC_IsPlaying@4", reinterpret_cast<void*>(&FMUSIC_IsPlaying)},
    };
}

void FModLibraryUnload()
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    ReleaseEverything();
    // Buffer size and window go back to their defaults, so the next load starts like a first one.
    State().bufferSize = 200;
    State().window = nullptr;
}

} // namespace Kivo
