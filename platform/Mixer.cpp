/*
 * Mixes any number of voices into interleaved 16-bit stereo. A voice plays either a whole sample
 * buffer held in memory or a stream that is read piece by piece. Calling threads change voices
 * under mControl, record what they know in VoiceControl, and pass each change as a Command through
 * a lock-free queue. The audio thread drains that queue at the start of each device call into
 * VoiceRender, which is the only state it mixes from. A feeder thread refills each stream's ring
 * from its source. Data a released voice used is kept in mRetired until the audio thread has
 * applied the DETACH. In offline mode there is no device and no feeder: Render runs the same steps
 * under mControl, and Submit applies changes at once.
 */
#include "platform/Mixer.h"

#include "platform/AudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Kivo {

namespace {

// Read by Open only when it is the first Open to take effect; later Opens keep whatever mode the
// mixer already has.
std::atomic<bool> gOfflineOutput{false};

// Sizes mMixBuffer (two floats per frame). Render steps a quarter of this at a time, so streams
// are flushed and refilled between its steps.
constexpr int kMixChunk = 1024;         // frames mixed per pass
constexpr uint32_t kStreamFrames = 16384; // queued frames per stream (~0.37 s at 44.1 kHz)
// When this many commands are still unread, Push refuses and Submit sleeps until the audio thread
// drains some.
constexpr int kQueueSize = 4096;        // pending changes for the audio thread

// The input is in hundredths of a decibel, so hundredths/2000 is decibels/20. Worked values: 0
// gives 1.0 and -600 gives 10^-0.3, about 0.501. Anything at or below SILENT gives an exact 0.
float DecibelGain(int hundredths)
{
    if (hundredths <= Mixer::SILENT)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

} // namespace

// ---------------------------------------------------------------------------
// Shared pieces. Everything a voice reads on the audio thread lives in these
// and is only freed once the audio thread has let go of it.

struct Mixer::SampleData {
    MixerFormat format;
    // Keeps the byte vector alive for as long as any voice or retired entry holds this SampleData;
    // data points into it.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    const uint8_t* data = nullptr;
    // Counts whole frames only; trailing bytes that do not fill a frame are never read.
    uint32_t frames = 0;

    // One frame as floats in -1..1; a mono frame gives the same value twice.
    void Frame(uint32_t index, float& left, float& right) const
    {
        // 8-bit samples are unsigned and centred on 128: 0 maps to -1.0, 128 to 0, 255 to about
        // 0.992.
        if (format.bitsPerSample == 8) {
            const uint8_t* p = data + static_cast<size_t>(index) * format.channels;
            left = (static_cast<int>(p[0]) - 128) / 128.0f;
            right = format.channels == 2 ? (static_cast<int>(p[1]) - 128) / 128.0f : left;
        } else {
            const uint8_t* p = data + static_cast<size_t>(index) * format.channels * 2;
            // Assembled byte by byte as little-endian, whatever the host order. For example, the
            // bytes 0x00 0x80 give -32768, which is -1.0.
            int16_t l = static_cast<int16_t>(p[0] | (p[1] << 8));
            left = l / 32768.0f;
            if (format.channels == 2) {
                int16_t r = static_cast<int16_t>(p[2] | (p[3] << 8));
                right = r / 32768.0f;
            } else {
                right = left;
            }
        }
    }
};

// A single-writer, single-reader ring of frames between the feeding thread
// and the audio thread, with a flush handshake: the writer bumps
// flushRequest, the audio thread drops what is queued and answers with
// flushAck, and only then is new data written.
struct Mixer::Stream {
    int channels = 2;
    int rate = 44100;
    std::unique_ptr<MixerStreamSource> source;
    std::mutex lock; // the source and the writing side
    std::vector<int16_t> ring;
    // Both positions are free-running counters. write - read is the number of queued frames and
    // stays correct across uint32 wrap-around; the ring slot is the position modulo kStreamFrames.
    std::atomic<uint32_t> readPos{0};
    std::atomic<uint32_t> writePos{0};
    // Each flush bumps the request; the audio thread copies it into the ack once it has dropped
    // the queued frames.
    std::atomic<uint32_t> flushRequest{0};
    std::atomic<uint32_t> flushAck{0};
    // Set when the source returns nothing more; only a flush through ControlStream clears it.
    std::atomic<bool> ended{false};

    // Writing side; the caller holds `lock`.
    void Fill()
    {
        // While a flush is pending, the audio thread is about to jump readPos to writePos, so
        // writing now would put fresh frames where they get discarded. The acquire pairs with the
        // ack's release in HandleFlushes.
        if (flushAck.load(std::memory_order_acquire) != flushRequest.load(std::memory_order_relaxed))
            return;
        if (ended.load(std::memory_order_relaxed))
            return;
        for (;;) {
            uint32_t write = writePos.load(std::memory_order_relaxed);
            uint32_t read = readPos.load(std::memory_order_acquire);
            // For example, write=20000 and read=4000 means 16000 frames are queued, leaving 384
            // free.
            uint32_t space = kStreamFrames - (write - read);
            if (space == 0)
                return;
            uint32_t at = write % kStreamFrames;
            // A read stops at the physical end of the ring so the source writes into contiguous
            // memory. For example, at=16000 with 1000 free reads 384 frames, and the next pass
            // continues at slot 0.
            uint32_t run = std::min(space, kStreamFrames - at);
            int got = source->Read(&ring[static_cast<size_t>(at) * channels], static_cast<int>(run));
            if (got <= 0) {
                ended.store(true, std::memory_order_release);
                return;
            }
            // A source returning more than it was asked for still advances only by run. The
            // release store publishes the samples before the new write position.
            writePos.store(write + static_cast<uint32_t>(std::min<int>(got, static_cast<int>(run))),
                           std::memory_order_release);
        }
    }

    // Reading side (audio thread).
    bool Pop(float frame[2])
    {
        // Only the audio thread moves readPos, so a relaxed load is enough. The acquire on
        // writePos makes the frames written before it visible.
        uint32_t read = readPos.load(std::memory_order_relaxed);
        if (read == writePos.load(std::memory_order_acquire))
            return false;
        const int16_t* p = &ring[static_cast<size_t>(read % kStreamFrames) * channels];
        frame[0] = p[0] / 32768.0f;
        frame[1] = channels == 2 ? p[1] / 32768.0f : frame[0];
        // The release lets Fill reuse this slot only after the frame has been copied out.
        readPos.store(read + 1, std::memory_order_release);
        return true;
    }
};

// One tagged record serves for every change. a holds the frequency (ATTACH, FREQUENCY), the play
// serial (PLAY), the frame (POSITION) or the loop start (LOOP_POINTS); b holds the loop end; flag
// holds looping or paused.
struct Mixer::Command {
    enum Kind : uint8_t {
        ATTACH, DETACH, GAINS, FREQUENCY, PLAY, STOP, POSITION, PAUSE, LOOPING, LOOP_POINTS,
    };
    Kind kind = ATTACH;
    int voice = 0;
    const SampleData* sample = nullptr;
    Stream* stream = nullptr;
    float left = 1.0f;
    float right = 1.0f;
    uint32_t a = 0;
    uint32_t b = 0;
    bool flag = false;
};

// Single producer (calling threads, serialised by mControl) and single consumer (the audio
// thread). Free-running indices: the queue is full when tail - head reaches kQueueSize.
struct Mixer::CommandQueue {
    Command items[kQueueSize];
    std::atomic<uint32_t> head{0}; // next to read
    std::atomic<uint32_t> tail{0}; // next to write

    bool Push(const Command& command)
    {
        uint32_t t = tail.load(std::memory_order_relaxed);
        if (t - head.load(std::memory_order_acquire) >= kQueueSize)
            return false;
        items[t % kQueueSize] = command;
        tail.store(t + 1, std::memory_order_release);
        return true;
    }

    bool Pop(Command& command)
    {
        uint32_t h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire))
            return false;
        command = items[h % kQueueSize];
        head.store(h + 1, std::memory_order_release);
        return true;
    }
};

// What the calling threads know of a voice.
struct Mixer::VoiceControl {
    // All fields are guarded by mControl. The shared pointers keep the data alive that the audio
    // thread reaches through raw pointers.
    bool used = false;
    std::shared_ptr<SampleData> sample;
    std::shared_ptr<Stream> stream;
    int attenuation = 0;
    int pan = 0;
    double scale = 1.0;
    uint32_t frequency = 0;
    bool playing = false;
    bool paused = false;
    // Incremented by each PlayVoice. The audio thread stores the serial of a play it finished in
    // mEndedSerial, so comparing the two tells whether the latest play has ended.
    uint32_t serial = 0;
};

// What the audio thread knows of a voice.
struct Mixer::VoiceRender {
    // Raw pointers: their lifetime is held by VoiceControl or, after release, by mRetired until
    // the DETACH has been applied.
    const SampleData* sample = nullptr;
    Stream* stream = nullptr;
    bool playing = false;
    bool paused = false;
    bool looping = false;
    uint32_t serial = 0;
    float left = 1.0f;
    float right = 1.0f;
    // Source frames advanced per output frame: the source rate divided by OUTPUT_RATE. A source at
    // half the output rate gives 0.5, so each frame is used across two output frames.
    double step = 1.0;
    double position = 0.0;
    uint32_t loopStart = 0;
    // Stays 0 for streams. MixStatic replaces a range that is out of bounds or empty with the
    // whole buffer.
    uint32_t loopEnd = 0;
    // Streams: the two frames being interpolated between.
    float current[2] = {0, 0};
    float next[2] = {0, 0};
    bool haveCurrent = false;
    bool haveNext = false;
    double fraction = 0.0;

    void ResetStreamState()
    {
        haveCurrent = haveNext = false;
        fraction = 0.0;
    }
};

struct Mixer::Retired {
    // The value of mSubmitted when the voice was released, which includes its DETACH. Once
    // mConsumed reaches it, the audio thread no longer points at the data.
    uint64_t sequence = 0;
    std::shared_ptr<SampleData> sample;
    std::shared_ptr<Stream> stream;
};

// ---------------------------------------------------------------------------
// Opening and closing.

Mixer::Mixer()
    : mBuffers(MAX_BUFFERS),
      mVoices(new VoiceControl[MAX_VOICES]),
      mRender(new VoiceRender[MAX_VOICES]),
      mEndedSerial(new std::atomic<uint32_t>[MAX_VOICES]),
      mQueue(new CommandQueue),
      mMixBuffer(kMixChunk * 2)
{
    // Every slot starts with an ended serial of 0, which matches a never-played control; the
    // playing flag is false then anyway.
    for (int i = 0; i < MAX_VOICES; ++i)
        mEndedSerial[i].store(0);
}

Mixer::~Mixer()
{
    // The mixer lives as the function-local static below, so teardown happens here whatever opens
    // are still counted.
    std::lock_guard<std::mutex> guard(mControl);
    if (mOpenCount > 0) {
        mOpenCount = 0;
        ResetAll();
    }
}

Mixer& Mixer::Shared()
{
    static Mixer mixer;
    return mixer;
}

void Mixer::SetOfflineOutput(bool offline)
{
    gOfflineOutput.store(offline);
}

bool Mixer::OfflineOutput()
{
    return gOfflineOutput.load();
}

bool Mixer::Open()
{
    return OpenDevice(gOfflineOutput.load());
}

bool Mixer::OpenOffline()
{
    return OpenDevice(true);
}

// Opens are counted. Only the first one chooses the mode and starts the device, so later calls
// asking for another mode still get the mixer as it is.
bool Mixer::OpenDevice(bool offline)
{
    std::lock_guard<std::mutex> guard(mControl);
    if (mOpenCount > 0) {
        ++mOpenCount;
        return true;
    }
    mOffline = offline;
    if (!offline) {
        mDevice = std::make_unique<AudioDevice>();
        // On a failed open nothing is kept and the count stays 0, so the next Open tries again.
        if (!mDevice->Open(&Mixer::DeviceCallback, this)) {
            mDevice.reset();
            return false;
        }
        mFeederStop.store(false);
        // The feeder thread exists only with a device; offline, Render fills streams itself.
        mFeeder = std::thread(&Mixer::FeedLoop, this);
    }
    mOpenCount = 1;
    return true;
}

void Mixer::Close()
{
    std::lock_guard<std::mutex> guard(mControl);
    // Close on a closed mixer is ignored. Only the last matching Close tears everything down.
    if (mOpenCount == 0 || --mOpenCount > 0)
        return;
    ResetAll();
}

void Mixer::ResetAll()
{
    // The device first: once it is closed, nothing reads the voices any more.
    if (mDevice) {
        mDevice->Close();
        mDevice.reset();
    }
    if (mFeeder.joinable()) {
        {
            // The flag is set under mFeedLock, which the feeder holds between its own check and
            // its wait, so the stop cannot fall between them and leave it asleep for 200 ms.
            std::lock_guard<std::mutex> lock(mFeedLock);
            mFeederStop.store(true);
        }
        mFeedWake.notify_all();
        mFeeder.join();
    }
    {
        std::lock_guard<std::mutex> streams(mStreamsLock);
        mStreams.clear();
    }
    for (int i = 0; i < MAX_VOICES; ++i) {
        mVoices[i] = VoiceControl();
        mRender[i] = VoiceRender();
        mEndedSerial[i].store(0);
    }
    for (auto& buffer : mBuffers)
        buffer.reset();
    // Commands nobody mixed are dropped. Consumed is then set equal to submitted, so sequences
    // recorded after a reopen compare correctly.
    Command dropped;
    while (mQueue->Pop(dropped)) {
    }
    mRetired.clear();
    mConsumed.store(mSubmitted);
    mOffline = false;
}

bool Mixer::IsOpen()
{
    std::lock_guard<std::mutex> guard(mControl);
    return mOpenCount > 0;
}

bool Mixer::IsOffline()
{
    std::lock_guard<std::mutex> guard(mControl);
    return mOpenCount > 0 && mOffline;
}

void Mixer::SetMasterVolume(uint32_t value)
{
    // Clamped to full scale; the gain is linear, so half of FULL_MASTER_VOLUME halves every output
    // sample.
    value = std::min(value, FULL_MASTER_VOLUME);
    mMasterVolume.store(value);
    mMasterGain.store(static_cast<float>(value) / FULL_MASTER_VOLUME);
}

// ---------------------------------------------------------------------------
// Passing changes to the audio thread.

void Mixer::Submit(const Command& command)
{
    // mOffline is read under mControl, which callers hold; offline Render holds it too, so Apply
    // never runs beside a mix.
    if (mOffline) {
        // Nothing runs concurrently: Render holds the same lock.
        Apply(command);
        return;
    }
    // Counted before pushing and matched one for one by mConsumed in DrainCommands. Retire relies
    // on these two counts lining up.
    ++mSubmitted;
    while (!mQueue->Push(command)) {
        // The audio thread drains the queue on its next pass; only the
        // calling thread waits, never the audio thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Mixer::Retire(std::shared_ptr<SampleData> sample, std::shared_ptr<Stream> stream)
{
    // Offline, Apply has already cleared the render slot, and without a device nothing else reads
    // it, so the last references can go now.
    if (mOffline || !mDevice)
        return; // dropped here, nothing else holds them
    Retired item;
    item.sequence = mSubmitted;
    item.sample = std::move(sample);
    item.stream = std::move(stream);
    mRetired.push_back(std::move(item));
}

void Mixer::PurgeRetired()
{
    // Acquire pairs with the release in DrainCommands, so every command counted has been applied
    // before its data is freed.
    uint64_t consumed = mConsumed.load(std::memory_order_acquire);
    auto keep = std::remove_if(mRetired.begin(), mRetired.end(),
                               [consumed](const Retired& r) { return r.sequence <= consumed; });
    mRetired.erase(keep, mRetired.end());
}

Mixer::VoiceControl* Mixer::LiveVoice(int voice)
{
    // The caller must hold mControl. Returns null for a closed mixer, an index out of range or an
    // unused slot.
    if (mOpenCount == 0 || voice < 0 || voice >= MAX_VOICES || !mVoices[voice].used)
        return nullptr;
    return &mVoices[voice];
}

void Mixer::ResetControl(VoiceControl& control)
{
    // The play serial carries on across reuse: the audio thread may have
    // reported the end of an earlier play of this slot under its serial.
    uint32_t serial = control.serial;
    control = VoiceControl();
    control.serial = serial;
}

// Gain is the attenuation gain times scale. A positive pan attenuates the left side and a negative
// one the right. For example, pan=+1000 gives left = level × 10^-0.5 (about 0.316) and right =
// level.
void Mixer::SendGains(int voice, VoiceControl& control)
{
    float level = DecibelGain(control.attenuation) * static_cast<float>(control.scale);
    Command c;
    c.kind = Command::GAINS;
    c.voice = voice;
    c.left = level * (control.pan > 0 ? DecibelGain(-control.pan) : 1.0f);
    c.right = level * (control.pan < 0 ? DecibelGain(control.pan) : 1.0f);
    Submit(c);
}

// ---------------------------------------------------------------------------
// Buffers and voices.

int Mixer::CreateBuffer(const MixerFormat& format, std::vector<uint8_t> bytes)
{
    return CreateBuffer(format, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

int Mixer::CreateBuffer(const MixerFormat& format, std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    if ((format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.samplesPerSecond < static_cast<int>(MIN_FREQUENCY) ||
        format.samplesPerSecond > static_cast<int>(MAX_FREQUENCY) || !bytes)
        return MIXER_INVALID;
    // Frames are whole BlockAlign-sized blocks. An input shorter than one block is rejected below.
    uint32_t frames = static_cast<uint32_t>(bytes->size() / format.BlockAlign());
    if (frames == 0)
        return MIXER_INVALID;
    std::lock_guard<std::mutex> guard(mControl);
    if (mOpenCount == 0)
        return MIXER_NO_DEVICE;
    PurgeRetired();
    for (int i = 0; i < MAX_BUFFERS; ++i) {
        if (!mBuffers[i]) {
            auto sample = std::make_shared<SampleData>();
            sample->format = format;
            // Taken before bytes is moved: only the shared pointer moves, so the vector and this
            // pointer into it stay valid.
            sample->data = bytes->data();
            sample->frames = frames;
            sample->bytes = std::move(bytes);
            mBuffers[i] = std::move(sample);
            return i;
        }
    }
    return MIXER_OUT_OF_BUFFERS;
}

void Mixer::ReleaseBuffer(int buffer)
{
    std::lock_guard<std::mutex> guard(mControl);
    if (buffer < 0 || buffer >= MAX_BUFFERS || !mBuffers[buffer])
        return;
    // Voices on it hold their own reference, so it lives while they do.
    mBuffers[buffer].reset();
}

bool Mixer::GetBuffer(int buffer, MixerFormat& format, std::shared_ptr<const std::vector<uint8_t>>& bytes)
{
    std::lock_guard<std::mutex> guard(mControl);
    if (buffer < 0 || buffer >= MAX_BUFFERS || !mBuffers[buffer])
        return false;
    format = mBuffers[buffer]->format;
    bytes = mBuffers[buffer]->bytes;
    return true;
}

int Mixer::CreateVoice(int buffer)
{
    std::lock_guard<std::mutex> guard(mControl);
    if (mOpenCount == 0)
        return MIXER_NO_DEVICE;
    if (buffer < 0 || buffer >= MAX_BUFFERS || !mBuffers[buffer])
        return MIXER_INVALID;
    PurgeRetired();
    for (int i = 0; i < MAX_VOICES; ++i) {
        if (mVoices[i].used)
            continue;
        VoiceControl& control = mVoices[i];
        ResetControl(control);
        control.used = true;
        control.sample = mBuffers[buffer];
        // Starts at the buffer's own rate, so ATTACH sets step to rate/OUTPUT_RATE and the sound
        // plays at its natural pitch.
        control.frequency = static_cast<uint32_t>(control.sample->format.samplesPerSecond);
        Command c;
        c.kind = Command::ATTACH;
        c.voice = i;
        c.sample = control.sample.get();
        c.a = control.frequency;
        Submit(c);
        // Must follow ATTACH: ATTACH resets the render slot to default gains of 1, which would
        // undo gains sent earlier.
        SendGains(i, control);
        return i;
    }
    return MIXER_OUT_OF_VOICES;
}

int Mixer::CreateStreamVoice(int channels, int samplesPerSecond, std::unique_ptr<MixerStreamSource> source)
{
    if ((channels != 1 && channels != 2) || samplesPerSecond < static_cast<int>(MIN_FREQUENCY) ||
        samplesPerSecond > static_cast<int>(MAX_FREQUENCY) || !source)
        return MIXER_INVALID;
    std::lock_guard<std::mutex> guard(mControl);
    if (mOpenCount == 0)
        return MIXER_NO_DEVICE;
    PurgeRetired();
    for (int i = 0; i < MAX_VOICES; ++i) {
        if (mVoices[i].used)
            continue;
        auto stream = std::make_shared<Stream>();
        stream->channels = channels;
        stream->rate = samplesPerSecond;
        // The source moves in only when a slot is free; on MIXER_OUT_OF_VOICES it is destroyed
        // when this call returns.
        stream->source = std::move(source);
        stream->ring.assign(static_cast<size_t>(kStreamFrames) * channels, 0);
        VoiceControl& control = mVoices[i];
        ResetControl(control);
        control.used = true;
        control.stream = stream;
        control.frequency = static_cast<uint32_t>(samplesPerSecond);
        {
            std::lock_guard<std::mutex> streams(mStreamsLock);
            // Listing it lets FillStreams reach it, from the feeder or from offline Render.
            mStreams.push_back(stream);
        }
        mFeedWake.notify_one(); // the new ring is empty
        Command c;
        c.kind = Command::ATTACH;
        c.voice = i;
        c.stream = stream.get();
        c.a = control.frequency;
        Submit(c);
        SendGains(i, control);
        return i;
    }
    return MIXER_OUT_OF_VOICES;
}

void Mixer::ReleaseVoice(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control)
        return;
    Command c;
    c.kind = Command::DETACH;
    c.voice = voice;
    // Submitted before Retire so the recorded sequence covers this DETACH. The data is freed only
    // after the audio thread stops pointing at it.
    Submit(c);
    if (control->stream) {
        // Removed under mStreamsLock, so a FillStreams already running finishes with this stream
        // before it leaves the list.
        std::lock_guard<std::mutex> streams(mStreamsLock);
        mStreams.erase(std::remove(mStreams.begin(), mStreams.end(), control->stream), mStreams.end());
    }
    Retire(std::move(control->sample), std::move(control->stream));
    // The serial survives the reset, so a later play of the reused slot never matches an end
    // reported for an earlier play.
    ResetControl(*control);
    PurgeRetired();
}

bool Mixer::SetVoiceVolume(int voice, int attenuation)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    // Attenuation runs from SILENT up to 0, where 0 is full level; values outside that range are
    // refused and leave the voice unchanged.
    if (!control || attenuation > 0 || attenuation < SILENT)
        return false;
    control->attenuation = attenuation;
    SendGains(voice, *control);
    return true;
}

bool Mixer::SetVoicePan(int voice, int pan)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    // Accepted range is SILENT to -SILENT; 0 is centred.
    if (!control || pan > -SILENT || pan < SILENT)
        return false;
    control->pan = pan;
    SendGains(voice, *control);
    return true;
}

int Mixer::GetVoiceVolume(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    return control ? control->attenuation : SILENT;
}

int Mixer::GetVoicePan(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    return control ? control->pan : 0;
}

void Mixer::SetVoiceScale(int voice, double scale)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control)
        return;
    // Negative scales become 0; there is no upper bound, so scales above 1 can push the mix into
    // clipping at the output.
    control->scale = std::max(0.0, scale);
    SendGains(voice, *control);
}

bool Mixer::SetVoiceFrequency(int voice, uint32_t frequency)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control || frequency < MIN_FREQUENCY || frequency > MAX_FREQUENCY)
        return false;
    control->frequency = frequency;
    Command c;
    c.kind = Command::FREQUENCY;
    c.voice = voice;
    c.a = frequency;
    Submit(c);
    return true;
}

uint32_t Mixer::GetVoiceFrequency(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    return control ? control->frequency : 0;
}

void Mixer::SetVoiceLoopPoints(int voice, uint32_t start, uint32_t end)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control || !control->sample)
        return;
    // Only sample voices have loop points. For example, end=1e9 on a 5000-frame buffer becomes
    // 5000, and start=100 with end=50 is ignored.
    end = std::min(end, control->sample->frames);
    if (start >= end)
        return;
    Command c;
    c.kind = Command::LOOP_POINTS;
    c.voice = voice;
    c.a = start;
    c.b = end;
    Submit(c);
}

bool Mixer::PlayVoice(int voice, bool looping)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control)
        return false;
    if (control->stream) {
        std::lock_guard<std::mutex> source(control->stream->lock);
        // Stream looping lives in the source; MixStream does not read the render-side looping
        // flag.
        control->stream->source->SetLooping(looping);
    }
    control->playing = true;
    control->paused = false;
    // The position is not reset: a finished or stopped voice is already at 0, and otherwise play
    // resumes where the voice stands.
    control->serial += 1;
    Command c;
    c.kind = Command::PLAY;
    c.voice = voice;
    c.a = control->serial;
    c.flag = looping;
    Submit(c);
    return true;
}

void Mixer::SetVoiceLooping(int voice, bool looping)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control)
        return;
    if (control->stream) {
        std::lock_guard<std::mutex> source(control->stream->lock);
        control->stream->source->SetLooping(looping);
        return;
    }
    Command c;
    c.kind = Command::LOOPING;
    c.voice = voice;
    c.flag = looping;
    Submit(c);
}

void Mixer::StopVoice(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control)
        return;
    control->playing = false;
    control->paused = false;
    Command c;
    c.kind = Command::STOP;
    c.voice = voice;
    Submit(c);
}

void Mixer::SetVoicePosition(int voice, uint32_t frame)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control || !control->sample)
        return;
    Command c;
    c.kind = Command::POSITION;
    c.voice = voice;
    // Not range-checked here. A frame at or past loopEnd makes the next mix either finish the
    // voice or wrap the position into the loop.
    c.a = frame;
    Submit(c);
}

void Mixer::SetVoicePaused(int voice, bool paused)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control)
        return;
    control->paused = paused;
    Command c;
    c.kind = Command::PAUSE;
    c.voice = voice;
    c.flag = paused;
    Submit(c);
}

bool Mixer::IsVoicePlaying(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control || !control->playing)
        return false;
    // For example, a play with serial 3 that ends stores 3 and reads false. Calling PlayVoice
    // again gives serial 4, which reads true at once, even before the audio thread applies the
    // PLAY.
    return mEndedSerial[voice].load(std::memory_order_acquire) != control->serial;
}

bool Mixer::IsVoicePaused(int voice)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    return control && control->playing && control->paused &&
           mEndedSerial[voice].load(std::memory_order_acquire) != control->serial;
}

bool Mixer::ControlStream(int voice, const std::function<void(MixerStreamSource&)>& change, bool flush)
{
    std::lock_guard<std::mutex> guard(mControl);
    VoiceControl* control = LiveVoice(voice);
    if (!control || !control->stream)
        return false;
    Stream& stream = *control->stream;
    // The stream lock keeps Fill from reading the source while change modifies it.
    std::lock_guard<std::mutex> source(stream.lock);
    if (change)
        change(*stream.source);
    if (flush) {
        // The flush clears ended and raises the request. Fill then writes nothing until
        // HandleFlushes acknowledges, so frames queued before the change are dropped instead of
        // played.
        stream.ended.store(false, std::memory_order_relaxed);
        stream.flushRequest.fetch_add(1, std::memory_order_release);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The audio side.

void Mixer::DeviceCallback(void* self, int16_t* out, int frames)
{
    static_cast<Mixer*>(self)->Mix(out, frames);
}

bool Mixer::Render(int16_t* out, int frames)
{
    std::lock_guard<std::mutex> guard(mControl);
    if (mOpenCount == 0 || !mOffline)
        return false;
    while (frames > 0) {
        // For example, 1000 frames are done as 256, 256, 256 and 232 when kMixChunk is 1024. Each
        // step flushes and refills the streams, since there is no feeder.
        int n = std::min(frames, kMixChunk / 4);
        HandleFlushes();
        FillStreams();
        Mix(out, n);
        // Output is interleaved stereo: two samples per frame.
        out += n * 2;
        frames -= n;
    }
    return true;
}

void Mixer::DrainCommands()
{
    Command c;
    uint32_t count = 0;
    while (mQueue->Pop(c)) {
        Apply(c);
        ++count;
    }
    // Added once after all applies, with release, so PurgeRetired never frees data that a command
    // still in hand could reach.
    if (count > 0)
        mConsumed.fetch_add(count, std::memory_order_release);
}

void Mixer::Apply(const Command& c)
{
    // c.voice always comes from LiveVoice or a slot loop, so it is in range.
    VoiceRender& r = mRender[c.voice];
    switch (c.kind) {
    case Command::ATTACH:
        // ATTACH starts from a clean slot: stopped, gains 1, position 0, serial 0.
        r = VoiceRender();
        r.sample = c.sample;
        r.stream = c.stream;
        r.step = static_cast<double>(c.a) / OUTPUT_RATE;
        r.loopEnd = c.sample ? c.sample->frames : 0;
        break;
    case Command::DETACH:
        r = VoiceRender();
        break;
    case Command::GAINS:
        r.left = c.left;
        r.right = c.right;
        break;
    case Command::FREQUENCY:
        r.step = static_cast<double>(c.a) / OUTPUT_RATE;
        break;
    case Command::PLAY:
        r.playing = true;
        r.paused = false;
        r.looping = c.flag;
        r.serial = c.a;
        break;
    case Command::STOP:
        r.playing = false;
        r.paused = false;
        r.position = 0.0;
        break;
    case Command::POSITION:
        r.position = c.a;
        break;
    case Command::PAUSE:
        r.paused = c.flag;
        break;
    case Command::LOOPING:
        r.looping = c.flag;
        break;
    case Command::LOOP_POINTS:
        r.loopStart = c.a;
        r.loopEnd = c.b;
        break;
    }
}

void Mixer::HandleFlushes()
{
    for (int i = 0; i < MAX_VOICES; ++i) {
        VoiceRender& r = mRender[i];
        if (!r.stream)
            continue;
        uint32_t request = r.stream->flushRequest.load(std::memory_order_acquire);
        if (request != r.stream->flushAck.load(std::memory_order_relaxed)) {
            // Only the reader's position moves. Fill is holding off while the request is
            // unacknowledged, so writePos does not change under it.
            r.stream->readPos.store(r.stream->writePos.load(std::memory_order_acquire),
                                    std::memory_order_release);
            // Interpolation state is cleared so frames from before the flush are not blended into
            // new ones.
            r.ResetStreamState();
            r.stream->flushAck.store(request, std::memory_order_release);
        }
    }
}

void Mixer::FillStreams()
{
    // Holding mStreamsLock keeps ReleaseVoice and CreateStreamVoice from changing the list during
    // the pass.
    std::lock_guard<std::mutex> streams(mStreamsLock);
    for (auto& stream : mStreams) {
        std::lock_guard<std::mutex> source(stream->lock);
        stream->Fill();
    }
}

void Mixer::FeedLoop()
{
    while (!mFeederStop.load()) {
        FillStreams();
        // The rings hold about 0.37 s; the audio thread calls for more when
        // one is half empty and again on every device call (23 ms) until it
        // is filled, so a call missed while filling costs nothing. The
        // timeout is only a backstop.
        std::unique_lock<std::mutex> lock(mFeedLock);
        // Checked again under mFeedLock, which ResetAll also takes to set the flag, so a stop
        // cannot be missed between the check and the wait.
        if (!mFeederStop.load())
            mFeedWake.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void Mixer::FinishVoice(int voice, VoiceRender& r)
{
    r.playing = false;
    r.position = 0.0;
    // Release pairs with the acquire in IsVoicePlaying; the stored serial marks this play only,
    // not later ones.
    mEndedSerial[voice].store(r.serial, std::memory_order_release);
}

void Mixer::Mix(int16_t* out, int frames)
{
    if (!mOffline) {
        DrainCommands();
        HandleFlushes();
        // Wakes the feeder when any unfinished stream is below half full. One hungry stream is
        // enough, so the scan stops there.
        bool hungry = false;
        for (int v = 0; v < MAX_VOICES && !hungry; ++v) {
            const Stream* s = mRender[v].stream;
            if (s && !s->ended.load(std::memory_order_acquire))
                hungry = s->writePos.load(std::memory_order_acquire) - s->readPos.load(std::memory_order_relaxed) <
                         kStreamFrames / 2;
        }
        if (hungry)
            mFeedWake.notify_one();
    }
    // Read once per call, so a volume change takes effect from the next device call.
    float master = mMasterGain.load(std::memory_order_relaxed);
    while (frames > 0) {
        int n = std::min(frames, kMixChunk);
        float* mix = mMixBuffer.data();
        std::fill(mix, mix + n * 2, 0.0f);
        for (int v = 0; v < MAX_VOICES; ++v) {
            VoiceRender& r = mRender[v];
            if (!r.playing || r.paused)
                continue;
            if (r.sample)
                MixStatic(v, r, mix, n);
            else if (r.stream)
                MixStream(v, r, mix, n);
        }
        for (int i = 0; i < n * 2; ++i) {
            // Voices add up and can go past full scale, so the result is clamped. For example, 1.2
            // with master 1.0 gives 39321.6, which becomes 32767.
            float s = std::nearbyint(mix[i] * master * 32768.0f);
            out[i] = static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
        }
        out += n * 2;
        frames -= n;
    }
}

void Mixer::MixStatic(int voice, VoiceRender& r, float* mix, int frames)
{
    const SampleData& s = *r.sample;
    // Loop points from LOOP_POINTS can outlast the checks made in SetVoiceLoopPoints; any invalid
    // pair falls back to the whole buffer.
    if (r.loopEnd > s.frames || r.loopStart >= r.loopEnd) {
        r.loopStart = 0;
        r.loopEnd = s.frames;
    }
    for (int i = 0; i < frames; ++i) {
        if (r.position >= r.loopEnd) {
            if (r.looping) {
                double span = r.loopEnd - r.loopStart;
                // For example, loopStart=100, loopEnd=200 and position 205.5 give 100 +
                // fmod(105.5, 100) = 105.5. fmod also handles a step larger than the loop span.
                r.position = r.loopStart + std::fmod(r.position - r.loopStart, span);
            } else {
                FinishVoice(voice, r);
                return;
            }
        }
        uint32_t index = static_cast<uint32_t>(r.position);
        float fraction = static_cast<float>(r.position - index);
        uint32_t following = index + 1;
        // Not looping, the last frame pairs with itself rather than reading past loopEnd. Looping,
        // it blends toward the loop start.
        if (following >= r.loopEnd)
            following = r.looping ? r.loopStart : index;
        float l0, r0, l1, r1;
        s.Frame(index, l0, r0);
        s.Frame(following, l1, r1);
        mix[i * 2] += (l0 + (l1 - l0) * fraction) * r.left;
        mix[i * 2 + 1] += (r0 + (r1 - r0) * fraction) * r.right;
        r.position += r.step;
    }
    // Finishing here, instead of on the next call, reports the end as soon as the last frame is
    // mixed.
    if (r.position >= r.loopEnd && !r.looping)
        FinishVoice(voice, r);
}

void Mixer::MixStream(int voice, VoiceRender& r, float* mix, int frames)
{
    Stream& s = *r.stream;
    // Takes the next frame; at the end of the data the voice finishes, on an
    // underrun it waits for the feeding thread (silence meanwhile).
    auto take = [&](float frame[2]) -> int {
        if (s.Pop(frame))
            return 1;
        // Finishing is allowed only when no flush is pending; the second Pop catches frames stored
        // just before ended was set.
        if (s.ended.load(std::memory_order_acquire) &&
            s.flushAck.load(std::memory_order_relaxed) == s.flushRequest.load(std::memory_order_relaxed))
            return s.Pop(frame) ? 1 : -1;
        return 0;
    };
    for (int i = 0; i < frames; ++i) {
        if (!r.haveCurrent) {
            int got = take(r.current);
            if (got < 0) {
                FinishVoice(voice, r);
                r.ResetStreamState();
                return;
            }
            // On an underrun the rest of this chunk stays silent, since the mix buffer was zeroed,
            // and the voice keeps its state for the next call.
            if (got == 0)
                return;
            r.haveCurrent = true;
            r.fraction = 0.0;
        }
        if (!r.haveNext) {
            int got = take(r.next);
            if (got > 0) {
                r.haveNext = true;
            } else if (got == 0) {
                return;
            } else {
                // At the end of the data the final frame is held flat. haveNext stays false, so
                // the voice finishes when the fraction next passes 1.
                r.next[0] = r.current[0];
                r.next[1] = r.current[1];
            }
        }
        float f = static_cast<float>(r.fraction);
        mix[i * 2] += (r.current[0] + (r.next[0] - r.current[0]) * f) * r.left;
        mix[i * 2 + 1] += (r.current[1] + (r.next[1] - r.current[1]) * f) * r.right;
        r.fraction += r.step;
        // Each pass moves one source frame. With step 2.5, a fraction of 2.5 advances once,
        // fetches another frame, and advances again to reach 0.5.
        while (r.fraction >= 1.0) {
            r.fraction -= 1.0;
            if (!r.haveNext) {
                // The last frame has been played out.
                FinishVoice(voice, r);
                r.ResetStreamState();
                return;
            }
            r.current[0] = r.next[0];
            r.current[1] = r.next[1];
            r.haveNext = false;
            // A frame is fetched here only when another advance is due; otherwise the check at the
            // top of the next output frame fetches it.
            if (r.fraction >= 1.0) {
                int got = take(r.next);
                if (got > 0)
                    r.haveNext = true;
                else if (got == 0) {
                    // On an underrun partway through an advance, the voice resumes from current
                    // when data arrives instead of skipping ahead.
                    r.fraction = 0.0;
                    return;
                }
            }
        }
    }
}

} // namespace Kivo
