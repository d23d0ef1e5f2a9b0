#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Kivo {

class AudioDevice;

// PCM layout of a static sample buffer.
struct MixerFormat {
    int channels = 1;
    int samplesPerSecond = 22050;
    int bitsPerSample = 16;
    int BlockAlign() const { return channels * bitsPerSample / 8; }
};

// Supplies the samples of a streamed voice a piece at a time. Read and
// SetLooping run on the mixer's feeding thread (or inside an offline Render),
// never on the audio thread, so they may decode, read files and allocate.
class MixerStreamSource {
public:
    virtual ~MixerStreamSource() = default;
    // Writes up to `frames` interleaved signed 16-bit frames in the stream's
    // channel count; returns how many it wrote, 0 at the end of the data.
    virtual int Read(int16_t* out, int frames) = 0;
    virtual void SetLooping(bool looping) {}
};

// The software mixer behind sound effects and music: static sample buffers,
// voices that play them (several voices may share one buffer's samples) and
// streamed voices fed by a source, all mixed to 44100 Hz stereo 16-bit.
//
// Levels follow DirectSound: a voice's attenuation is in hundredths of a
// decibel (0 full, -10000 silent, gain 10^(a/2000)); its pan attenuates the
// left channel by pan hundredths of a decibel when positive and the right one
// when negative. A linear scale per voice serves the music players. A master
// gain (0..65535, like a wave-out volume) scales everything.
//
// Every operation may be called from any thread except the audio thread. The
// audio thread never waits for them: changes reach it through a lock-free
// queue, and memory a voice used is freed only after the audio thread has let
// go of it.
class Mixer {
public:
    static constexpr int OUTPUT_RATE = 44100;
    static constexpr int MAX_BUFFERS = 1024;
    static constexpr int MAX_VOICES = 256;
    static constexpr uint32_t MIN_FREQUENCY = 100;
    static constexpr uint32_t MAX_FREQUENCY = 100000;
    static constexpr uint32_t FULL_MASTER_VOLUME = 65535;
    static constexpr int SILENT = -10000;

    // Negative results of CreateBuffer and CreateVoice.
    enum MixerError {
        MIXER_NO_DEVICE = -1,
        MIXER_INVALID = -2,
        MIXER_OUT_OF_BUFFERS = -3,
        MIXER_OUT_OF_VOICES = -4,
    };

    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The one mixer that the sound manager and the music libraries share.
    static Mixer& Shared();
    // When set, the next Open of a closed mixer opens an offline device: one
    // that plays only as far as Render pulls it (tests).
    static void SetOfflineOutput(bool offline);
    static bool OfflineOutput();

    // Counted: every successful Open needs one Close. The first opens the
    // device, the last closes it and forgets every buffer and voice.
    bool Open();
    bool OpenOffline();
    void Close();
    bool IsOpen();
    bool IsOffline();

    // Stands in for the system's wave-out volume; kept while closed.
    void SetMasterVolume(uint32_t value);
    uint32_t GetMasterVolume() const { return mMasterVolume.load(); }

    // A static buffer over the given bytes (8-bit unsigned or 16-bit signed
    // little-endian, 1 or 2 channels, 100..100000 Hz). Returns its number or a
    // MixerError. The bytes are shared, never copied or changed.
    int CreateBuffer(const MixerFormat& format, std::shared_ptr<const std::vector<uint8_t>> bytes);
    int CreateBuffer(const MixerFormat& format, std::vector<uint8_t> bytes);
    // Voices made from the buffer keep playing its samples.
    void ReleaseBuffer(int buffer);
    bool GetBuffer(int buffer, MixerFormat& format,
                   std::shared_ptr<const std::vector<uint8_t>>& bytes);

    // A voice over a buffer's samples at the buffer's rate, full level,
    // centred, stopped at position 0. Returns its number or a MixerError.
    int CreateVoice(int buffer);
    // A voice fed by `source` with frames of the given channels and rate.
    int CreateStreamVoice(int channels, int samplesPerSecond,
                          std::unique_ptr<MixerStreamSource> source);
    void ReleaseVoice(int voice);

    // False (and no change) outside -10000..0.
    bool SetVoiceVolume(int voice, int attenuation);
    int GetVoiceVolume(int voice);
    // False (and no change) outside -10000..10000.
    bool SetVoicePan(int voice, int pan);
    int GetVoicePan(int voice);
    void SetVoiceScale(int voice, double scale);
    // False (and no change) outside 100..100000 Hz.
    bool SetVoiceFrequency(int voice, uint32_t frequency);
    uint32_t GetVoiceFrequency(int voice);
    // Static voices: the looped stretch in frames, end exclusive (defaults to
    // the whole buffer).
    void SetVoiceLoopPoints(int voice, uint32_t start, uint32_t end);

    // Starts from the current position. Static voices loop over their loop
    // points when `looping`; streamed voices hand the flag to their source.
    bool PlayVoice(int voice, bool looping);
    void SetVoiceLooping(int voice, bool looping);
    // Stops; a static voice is also rewound to position 0.
    void StopVoice(int voice);
    void SetVoicePosition(int voice, uint32_t frame);
    void SetVoicePaused(int voice, bool paused);
    // Playing: started and not yet stopped or run out (a paused voice plays).
    bool IsVoicePlaying(int voice);
    bool IsVoicePaused(int voice);

    // Runs `change` on a streamed voice's source while the feeding thread is
    // kept off it. With `flush`, samples already queued are dropped and the
    // source is read afresh (after a seek or a restart).
    bool ControlStream(int voice, const std::function<void(MixerStreamSource&)>& change, bool flush);

    // Offline device only: mixes the next `frames` stereo frames into `out`.
    bool Render(int16_t* out, int frames);

private:
    struct SampleData;
    struct Stream;
    struct Command;
    struct CommandQueue;
    struct VoiceControl;
    struct VoiceRender;
    struct Retired;

    static void DeviceCallback(void* self, int16_t* out, int frames);
    void Mix(int16_t* out, int frames);
    void DrainCommands();
    void Apply(const Command& command);
    void HandleFlushes();
    void FillStreams();
    void FeedLoop();
    void MixStatic(int voice, VoiceRender& render, float* mix, int frames);
    void MixStream(int voice, VoiceRender& render, float* mix, int frames);
    void FinishVoice(int voice, VoiceRender& render);

    bool OpenDevice(bool offline);
    void ResetAll();
    VoiceControl* LiveVoice(int voice);
    void Submit(const Command& command);
    void Retire(std::shared_ptr<SampleData> sample, std::shared_ptr<Stream> stream);
    void PurgeRetired();
    void SendGains(int voice, VoiceControl& control);
    static void ResetControl(VoiceControl& control);

    std::mutex mControl;
    int mOpenCount = 0;
    bool mOffline = false;
    std::unique_ptr<AudioDevice> mDevice;
    std::atomic<uint32_t> mMasterVolume{FULL_MASTER_VOLUME};
    std::atomic<float> mMasterGain{1.0f};

    std::vector<std::shared_ptr<SampleData>> mBuffers;
    std::unique_ptr<VoiceControl[]> mVoices;
    std::unique_ptr<VoiceRender[]> mRender;
    std::unique_ptr<std::atomic<uint32_t>[]> mEndedSerial;
    std::unique_ptr<CommandQueue> mQueue;
    uint64_t mSubmitted = 0;
    std::atomic<uint64_t> mConsumed{0};
    std::vector<Retired> mRetired;
    std::vector<float> mMixBuffer;

    std::mutex mStreamsLock;
    std::vector<std::shared_ptr<Stream>> mStreams;
    std::thread mFeeder;
    std::atomic<bool> mFeederStop{false};
    // The feeding thread sleeps until the audio thread finds a ring half
    // empty (or a new stream appears), not on a short timer.
    std::mutex mFeedLock;
    std::condition_variable mFeedWake;
};

} // namespace Kivo
