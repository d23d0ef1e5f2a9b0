#include "platform/Mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <thread>
#include <vector>

using namespace Kivo;

namespace {

std::vector<uint8_t> Mono16(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

MixerFormat Format(int channels, int rate, int bits)
{
    MixerFormat f;
    f.channels = channels;
    f.samplesPerSecond = rate;
    f.bitsPerSample = bits;
    return f;
}

std::vector<int16_t> Render(Mixer& mixer, int frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 12345);
    EXPECT_TRUE(mixer.Render(out.data(), frames));
    return out;
}

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mixer.OpenOffline()); }
    void TearDown() override { mixer.Close(); }

    // A voice over a constant mono 16-bit buffer at the output rate.
    int ConstantVoice(int16_t value, int frames)
    {
        int buffer = mixer.CreateBuffer(Format(1, 44100, 16),
                                        Mono16(std::vector<int16_t>(frames, value)));
        EXPECT_GE(buffer, 0);
        int voice = mixer.CreateVoice(buffer);
        EXPECT_GE(voice, 0);
        return voice;
    }

    Mixer mixer;
};

// Attenuation and DirectSound pan reach the two output channels as
// 10^(hundredths/2000); -10000 (either way) is silence.
TEST_F(MixerTest, AttenuationAndPanSetEachChannelsGain)
{
    struct Case { int attenuation; int pan; };
    const Case cases[] = {{0, 0}, {-605, 0}, {0, 1000}, {0, -1000}, {-1956, 2500},
                          {-10000, 0}, {0, 10000}, {-300, -10000}};
    for (const Case& c : cases) {
        int voice = ConstantVoice(16384, 4000);
        ASSERT_TRUE(mixer.SetVoiceVolume(voice, c.attenuation));
        ASSERT_TRUE(mixer.SetVoicePan(voice, c.pan));
        ASSERT_TRUE(mixer.PlayVoice(voice, false));
        std::vector<int16_t> out = Render(mixer, 100);
        double level = c.attenuation <= -10000 ? 0.0 : std::pow(10.0, c.attenuation / 2000.0);
        double left = c.pan >= 10000 ? 0.0 : level * (c.pan > 0 ? std::pow(10.0, -c.pan / 2000.0) : 1.0);
        double right = c.pan <= -10000 ? 0.0 : level * (c.pan < 0 ? std::pow(10.0, c.pan / 2000.0) : 1.0);
        SCOPED_TRACE(testing::Message() << "attenuation " << c.attenuation << " pan " << c.pan);
        EXPECT_NEAR(out[100], 16384 * left, 1.0);
        EXPECT_NEAR(out[101], 16384 * right, 1.0);
        mixer.ReleaseVoice(voice);
    }
}

TEST_F(MixerTest, OutOfRangeSettingsAreRefusedAndKeepTheOldValue)
{
    int voice = ConstantVoice(10000, 1000);
    EXPECT_TRUE(mixer.SetVoiceVolume(voice, -2000));
    EXPECT_FALSE(mixer.SetVoiceVolume(voice, 1));
    EXPECT_FALSE(mixer.SetVoiceVolume(voice, -10001));
    EXPECT_FALSE(mixer.SetVoicePan(voice, 10001));
    EXPECT_FALSE(mixer.SetVoicePan(voice, -10001));
    EXPECT_FALSE(mixer.SetVoiceFrequency(voice, 99));
    EXPECT_FALSE(mixer.SetVoiceFrequency(voice, 100001));
    EXPECT_EQ(mixer.GetVoiceFrequency(voice), 44100u);
    mixer.PlayVoice(voice, false);
    std::vector<int16_t> out = Render(mixer, 10);
    EXPECT_NEAR(out[0], 1000, 1); // -2000 is a tenth
    EXPECT_NEAR(out[1], 1000, 1);
}

TEST_F(MixerTest, RejectsBuffersItCannotPlay)
{
    EXPECT_LT(mixer.CreateBuffer(Format(3, 44100, 16), std::vector<uint8_t>(64)), 0);
    EXPECT_LT(mixer.CreateBuffer(Format(1, 44100, 24), std::vector<uint8_t>(64)), 0);
    EXPECT_LT(mixer.CreateBuffer(Format(1, 50, 16), std::vector<uint8_t>(64)), 0);
    EXPECT_LT(mixer.CreateBuffer(Format(2, 44100, 16), std::vector<uint8_t>(3)), 0);
    EXPECT_LT(mixer.CreateVoice(7), 0);
}

TEST_F(MixerTest, EightBitStereoKeepsItsChannelsApart)
{
    // Unsigned 8-bit: 192 is +0.5, 64 is -0.5.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; ++i) {
        bytes.push_back(192);
        bytes.push_back(64);
    }
    int voice = mixer.CreateVoice(mixer.CreateBuffer(Format(2, 44100, 8), bytes));
    ASSERT_GE(voice, 0);
    mixer.PlayVoice(voice, false);
    std::vector<int16_t> out = Render(mixer, 4);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], -16384);
}

// A 22050 Hz buffer lasts twice as many output frames as it has; at 44100 Hz
// it lasts exactly its own length, and playing state follows it.
TEST_F(MixerTest, FrequencyResamplesAndPlayingEndsWithTheData)
{
    std::vector<int16_t> ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back(static_cast<int16_t>(i * 100));
    int voice = mixer.CreateVoice(mixer.CreateBuffer(Format(1, 22050, 16), Mono16(ramp)));
    ASSERT_GE(voice, 0);
    EXPECT_EQ(mixer.GetVoiceFrequency(voice), 22050u);
    EXPECT_FALSE(mixer.IsVoicePlaying(voice));
    mixer.PlayVoice(voice, false);
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    std::vector<int16_t> out = Render(mixer, 199);
    EXPECT_EQ(out[2 * 1], 50); // half way between 0 and 100
    EXPECT_EQ(out[2 * 10], 500);
    EXPECT_EQ(out[2 * 198], 9900);
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    out = Render(mixer, 2);
    EXPECT_EQ(out[0], 9900); // the last frame held, not blended with silence
    EXPECT_EQ(out[2], 0);
    EXPECT_FALSE(mixer.IsVoicePlaying(voice));

    ASSERT_TRUE(mixer.SetVoiceFrequency(voice, 44100));
    mixer.PlayVoice(voice, false);
    out = Render(mixer, 99);
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    EXPECT_EQ(out[2 * 98], 9800);
    out = Render(mixer, 2);
    EXPECT_EQ(out[0], 9900);
    EXPECT_EQ(out[2], 0);
    EXPECT_FALSE(mixer.IsVoicePlaying(voice));
}

TEST_F(MixerTest, LoopingStopRewindAndPause)
{
    std::vector<int16_t> ramp;
    for (int i = 0; i < 10; ++i)
        ramp.push_back(static_cast<int16_t>(i * 1000));
    int voice = mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(ramp)));
    mixer.PlayVoice(voice, true);
    std::vector<int16_t> out = Render(mixer, 25);
    EXPECT_EQ(out[2 * 9], 9000);
    EXPECT_EQ(out[2 * 10], 0);
    EXPECT_EQ(out[2 * 24], 4000);
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));

    mixer.SetVoicePaused(voice, true);
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    EXPECT_TRUE(mixer.IsVoicePaused(voice));
    EXPECT_EQ(Render(mixer, 3)[0], 0);
    mixer.SetVoicePaused(voice, false);
    EXPECT_EQ(Render(mixer, 1)[0], 5000); // carried on where it was

    mixer.StopVoice(voice);
    EXPECT_FALSE(mixer.IsVoicePlaying(voice));
    EXPECT_EQ(Render(mixer, 1)[0], 0);
    mixer.PlayVoice(voice, false);
    EXPECT_EQ(Render(mixer, 1)[0], 0); // rewound: the first frame again
    EXPECT_EQ(Render(mixer, 1)[0], 1000);

    // An explicit loop stretch, as an intro followed by a looped part.
    mixer.StopVoice(voice);
    mixer.SetVoiceLoopPoints(voice, 6, 10);
    mixer.PlayVoice(voice, true);
    out = Render(mixer, 16);
    EXPECT_EQ(out[2 * 9], 9000);
    EXPECT_EQ(out[2 * 10], 6000);
    EXPECT_EQ(out[2 * 14], 6000);
}

TEST_F(MixerTest, VoicesShareABufferThatOutlivesItsRelease)
{
    int buffer = mixer.CreateBuffer(Format(1, 44100, 16), Mono16(std::vector<int16_t>(50, 1000)));
    int a = mixer.CreateVoice(buffer);
    int b = mixer.CreateVoice(buffer);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    mixer.SetVoicePan(b, 10000); // right only
    mixer.ReleaseBuffer(buffer);
    EXPECT_LT(mixer.CreateVoice(buffer), 0);
    mixer.PlayVoice(a, false);
    mixer.PlayVoice(b, false);
    std::vector<int16_t> out = Render(mixer, 2);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 2000);
}

TEST_F(MixerTest, MasterVolumeScalesEverythingAndLimitsBelowFullScale)
{
    int a = ConstantVoice(30000, 100);
    int b = ConstantVoice(30000, 100);
    mixer.PlayVoice(a, false);
    mixer.PlayVoice(b, false);
    uint32_t saved = mixer.GetMasterVolume();
    mixer.SetMasterVolume(Mixer::FULL_MASTER_VOLUME / 4);
    EXPECT_NEAR(Render(mixer, 1)[0], 15000, 1);
    mixer.SetMasterVolume(saved);
    // 60000 does not fit: the limiter brings it to about -1 dB (29205).
    EXPECT_NEAR(Render(mixer, 1)[0], 29205, 2);
}

// A mono 16-bit sine at the output rate.
std::vector<int16_t> Sine(double hz, double amplitude, int frames)
{
    std::vector<int16_t> samples(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0)));
    return samples;
}

// One voice alone comes out exactly as its samples are, full scale included,
// also right after the limiter has been busy with a loud sum.
TEST_F(MixerTest, SingleVoicesPassBitForBit)
{
    std::vector<int16_t> square(4000);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? -32768 : 32767;
    const std::vector<std::vector<int16_t>> cases = {
        square, Sine(440, 32767, 4000), Sine(97, 20000, 4000), Sine(3000, 1200, 4000)};
    for (bool afterLoudSum : {false, true}) {
        for (size_t c = 0; c < cases.size(); ++c) {
            if (afterLoudSum) {
                for (int v = 0; v < 5; ++v)
                    mixer.PlayVoice(mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16),
                                                                         Mono16(Sine(200 + 50 * v, 30000, 3000)))),
                                    false);
                Render(mixer, 3000);
                Render(mixer, 44100); // a second of silence lets it recover
            }
            const std::vector<int16_t>& in = cases[c];
            int voice = mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(in)));
            mixer.PlayVoice(voice, false);
            std::vector<int16_t> out = Render(mixer, static_cast<int>(in.size()));
            int differing = 0;
            for (size_t i = 0; i < in.size(); ++i) {
                differing += (out[i * 2] != in[i]) + (out[i * 2 + 1] != in[i]);
            }
            EXPECT_EQ(differing, 0) << "case " << c << (afterLoudSum ? " after a loud sum" : "");
        }
    }
}

// A voice turned down to silence (music muted, say) does not make a lone
// full-scale voice a sum.
TEST_F(MixerTest, SilencedVoiceBesideALoneOneChangesNothing)
{
    std::vector<int16_t> square(3000);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 40) % 2 ? -32768 : 32767;
    int silent = mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(Sine(300, 30000, 3000))));
    mixer.SetVoiceVolume(silent, Mixer::SILENT);
    mixer.PlayVoice(silent, false);
    mixer.PlayVoice(mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(square))), false);
    std::vector<int16_t> out = Render(mixer, 3000);
    int differing = 0;
    for (size_t i = 0; i < square.size(); ++i)
        differing += (out[i * 2] != square[i]) + (out[i * 2 + 1] != square[i]);
    EXPECT_EQ(differing, 0);
}

// Several voices whose sum stays below -1 dB are summed exactly: the
// limiter does not breathe at normal levels.
TEST_F(MixerTest, QuietSumsAreExact)
{
    std::vector<std::vector<int16_t>> voices;
    for (int v = 0; v < 5; ++v)
        voices.push_back(Sine(220 * (v + 1), 5000, 8000)); // at most 25000 together, below -1 dB
    for (const auto& samples : voices)
        mixer.PlayVoice(mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(samples))), false);
    std::vector<int16_t> out = Render(mixer, 8000);
    int differing = 0;
    for (int i = 0; i < 8000; ++i) {
        int sum = 0;
        for (const auto& samples : voices)
            sum += samples[i];
        differing += out[i * 2] != sum;
    }
    EXPECT_EQ(differing, 0);
}

// Five loud voices together: nothing wraps round, nothing sits at full
// scale, and the result is still loud.
TEST_F(MixerTest, FiveLoudVoicesStayBelowFullScale)
{
    const int frames = 44100;
    std::vector<std::vector<int16_t>> voices;
    std::vector<int> starts;
    for (int v = 0; v < 5; ++v) {
        voices.push_back(Sine(110 + 73 * v, 31000, frames));
        starts.push_back(v * 300); // one after another, the way balls leave
    }
    std::vector<int16_t> out;
    int rendered = 0;
    for (int v = 0; v < 5; ++v) {
        std::vector<int16_t> part = Render(mixer, starts[v] - rendered);
        out.insert(out.end(), part.begin(), part.end());
        rendered = starts[v];
        mixer.PlayVoice(mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(voices[v]))), false);
    }
    std::vector<int16_t> rest = Render(mixer, frames + starts.back() - rendered);
    out.insert(out.end(), rest.begin(), rest.end());

    int atFullScale = 0, wrapped = 0, peak = 0;
    for (int i = 0; i < static_cast<int>(out.size() / 2); ++i) {
        long sum = 0;
        for (int v = 0; v < 5; ++v)
            if (i >= starts[v] && i - starts[v] < frames)
                sum += voices[v][i - starts[v]];
        int s = out[i * 2];
        atFullScale += s >= 32767 || s <= -32767;
        // The sign of the output follows the sign of the sum.
        if ((sum > 2000 && s < 0) || (sum < -2000 && s > 0))
            ++wrapped;
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_EQ(atFullScale, 0);
    EXPECT_EQ(wrapped, 0);
    EXPECT_GT(peak, 28000);
}

// Counts 0, 1, 2, ... up to `length` frames, optionally from the start again.
class CountingSource : public MixerStreamSource {
public:
    explicit CountingSource(int length) : mLength(length) {}
    int Read(int16_t* out, int frames) override
    {
        int n = 0;
        while (n < frames) {
            if (mNext >= mLength) {
                if (!mLooping)
                    break;
                mNext = 0;
            }
            out[n * 2] = static_cast<int16_t>(mNext);
            out[n * 2 + 1] = static_cast<int16_t>(-mNext);
            ++mNext;
            ++n;
        }
        return n;
    }
    void SetLooping(bool looping) override { mLooping = looping; }
    void Seek(int frame) { mNext = frame; }

private:
    int mLength;
    int mNext = 0;
    bool mLooping = false;
};

TEST_F(MixerTest, StreamsArePulledFromTheirSourceAndEndWithIt)
{
    // Longer than the stream's queue, so it is topped up on the way.
    int voice = mixer.CreateStreamVoice(2, 44100, std::make_unique<CountingSource>(30000));
    ASSERT_GE(voice, 0);
    mixer.PlayVoice(voice, false);
    std::vector<int16_t> out = Render(mixer, 20000);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2 * 19999], 19999);
    EXPECT_EQ(out[2 * 19999 + 1], -19999);
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    out = Render(mixer, 10001);
    EXPECT_EQ(out[2 * 9999], 29999);
    EXPECT_EQ(out[2 * 10000], 0);
    EXPECT_FALSE(mixer.IsVoicePlaying(voice));

    // Seek and restart: what was queued is dropped.
    mixer.ControlStream(voice, [](MixerStreamSource& s) { static_cast<CountingSource&>(s).Seek(100); }, true);
    mixer.PlayVoice(voice, true);
    out = Render(mixer, 30000);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[2 * 29899], 29999);
    EXPECT_EQ(out[2 * 29900], 0); // looped by the source
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    mixer.SetVoiceScale(voice, 0.5);
    mixer.ControlStream(voice, [](MixerStreamSource& s) { static_cast<CountingSource&>(s).Seek(2000); }, true);
    EXPECT_EQ(Render(mixer, 1)[0], 1000);
    mixer.ReleaseVoice(voice);
}

// A voice slot used again must not inherit the end of an earlier play.
TEST_F(MixerTest, ReusedVoiceSlotStartsAfresh)
{
    int first = ConstantVoice(1000, 10);
    mixer.PlayVoice(first, false);
    Render(mixer, 20);
    ASSERT_FALSE(mixer.IsVoicePlaying(first));
    mixer.ReleaseVoice(first);
    int second = ConstantVoice(2000, 10);
    ASSERT_EQ(second, first);
    mixer.PlayVoice(second, false);
    EXPECT_TRUE(mixer.IsVoicePlaying(second));
    EXPECT_EQ(Render(mixer, 1)[0], 2000);
}

TEST_F(MixerTest, ClosingForgetsEverything)
{
    int voice = ConstantVoice(1000, 10);
    mixer.Close();
    EXPECT_FALSE(mixer.IsOpen());
    EXPECT_FALSE(mixer.PlayVoice(voice, false));
    ASSERT_TRUE(mixer.OpenOffline());
    EXPECT_FALSE(mixer.PlayVoice(voice, false));
}

// The real device path, on SDL's dummy driver: the audio thread plays voices
// to their end and streams through the feeding thread.
TEST(MixerDevice, PlaysThroughTheAudioDeviceUntilTheEnd)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0); // meant to come from ctest; also run by hand
    Mixer mixer;
    ASSERT_FALSE(Mixer::OfflineOutput());
    ASSERT_TRUE(mixer.Open());
    EXPECT_FALSE(mixer.IsOffline());
    int16_t dummy[2];
    EXPECT_FALSE(mixer.Render(dummy, 1));

    int voice = mixer.CreateVoice(mixer.CreateBuffer(Format(1, 44100, 16), Mono16(std::vector<int16_t>(2205, 100))));
    int stream = mixer.CreateStreamVoice(2, 22050, std::make_unique<CountingSource>(4410));
    ASSERT_GE(voice, 0);
    ASSERT_GE(stream, 0);
    ASSERT_TRUE(mixer.PlayVoice(voice, false));
    ASSERT_TRUE(mixer.PlayVoice(stream, false));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((mixer.IsVoicePlaying(voice) || mixer.IsVoicePlaying(stream)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(mixer.IsVoicePlaying(voice));
    EXPECT_FALSE(mixer.IsVoicePlaying(stream));

    // Many changes in a row pass through the queue without loss.
    mixer.SetVoiceLoopPoints(voice, 0, 2205);
    for (int i = 0; i < 10000; ++i)
        mixer.SetVoiceVolume(voice, -(i % 100));
    ASSERT_TRUE(mixer.PlayVoice(voice, true));
    EXPECT_TRUE(mixer.IsVoicePlaying(voice));
    mixer.ReleaseVoice(voice);
    mixer.ReleaseVoice(stream);
    mixer.Close();
    EXPECT_FALSE(mixer.IsOpen());
}

} // namespace
