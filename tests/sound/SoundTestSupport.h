#pragma once
// Test data made on the spot: WAV, AU, MP3 and tracker module bytes, a fresh
// folder per test, and the Ogg tones encoded at build time by tools/oggenc_test.

#include "platform/Mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef KIVO_SOUND_TEST_DATA
#error "KIVO_SOUND_TEST_DATA (the folder of the encoded test tones) is set by tools/oggenc_test"
#endif

namespace SoundTest {

inline void PutLE16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

inline std::vector<uint8_t> FmtChunk(int channels, int rate, int bits, int tag = 1)
{
    std::vector<uint8_t> c;
    PutTag(c, "fmt ");
    PutLE32(c, 16);
    PutLE16(c, static_cast<uint32_t>(tag));
    PutLE16(c, static_cast<uint32_t>(channels));
    PutLE32(c, static_cast<uint32_t>(rate));
    PutLE32(c, static_cast<uint32_t>(rate * channels * bits / 8));
    PutLE16(c, static_cast<uint32_t>(channels * bits / 8));
    PutLE16(c, static_cast<uint32_t>(bits));
    return c;
}

inline std::vector<uint8_t> DataChunk(const std::vector<uint8_t>& pcm, uint32_t declaredSize = 0xFFFFFFFF)
{
    std::vector<uint8_t> c;
    PutTag(c, "data");
    PutLE32(c, declaredSize == 0xFFFFFFFF ? static_cast<uint32_t>(pcm.size()) : declaredSize);
    c.insert(c.end(), pcm.begin(), pcm.end());
    return c;
}

// RIFF WAVE around the given chunks, in their order.
inline std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> body;
    PutTag(body, "WAVE");
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutLE32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples)
        PutLE16(out, static_cast<uint16_t>(s));
    return out;
}

// A plain 16-bit WAV holding `frames` frames of one value per channel.
inline std::vector<uint8_t> ConstantWav(int channels, int rate, int frames, int16_t left, int16_t right = 0)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(left);
        if (channels == 2)
            samples.push_back(right);
    }
    return Riff({FmtChunk(channels, rate, 16), DataChunk(Samples16(samples))});
}

inline std::vector<uint8_t> AuFile(uint32_t encoding, uint32_t rate, uint32_t channels, const std::vector<uint8_t>& data,
                                   uint32_t declaredSize = 0xFFFFFFFF)
{
    std::vector<uint8_t> out = {'.', 's', 'n', 'd'};
    PutBE32(out, 28); // header plus a 4-byte annotation
    PutBE32(out, declaredSize == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : declaredSize);
    PutBE32(out, encoding);
    PutBE32(out, rate);
    PutBE32(out, channels);
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// MPEG-1 layer III frames, 128 kbit/s at 44100 Hz, whose side information is
// all zero: every frame decodes to 1152 samples of silence.
inline std::vector<uint8_t> SilentMp3(int frames, bool stereo)
{
    std::vector<uint8_t> out;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = stereo ? 0x00 : 0xC0;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// A 4-channel ProTracker module: one square-wave sample played for two rows,
// then a pattern break ends the song (about a quarter of a second).
inline std::vector<uint8_t> TinyModule()
{
    std::vector<uint8_t> out(20, 0);
    const char title[] = "kivo test";
    std::copy(title, title + sizeof(title) - 1, out.begin());
    for (int s = 0; s < 31; ++s) {
        std::vector<uint8_t> header(30, 0);
        if (s == 0) {
            header[22] = 0;
            header[23] = 32; // length in words
            header[25] = 64; // volume
            header[28] = 0;
            header[29] = 32; // repeat length in words: the whole sample loops
        } else {
            header[29] = 1;
        }
        out.insert(out.end(), header.begin(), header.end());
    }
    out.push_back(1);   // song length
    out.push_back(127); // restart
    out.insert(out.end(), 128, 0);
    out.push_back('M');
    out.push_back('.');
    out.push_back('K');
    out.push_back('.');
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    uint8_t* row0 = &pattern[0];
    row0[0] = 0x00;
    row0[1] = 0xD6; // period 214
    row0[2] = 0x10; // sample 1, no effect
    uint8_t* row1 = &pattern[16];
    row1[2] = 0x0D; // pattern break
    out.insert(out.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 64; ++i)
        out.push_back(static_cast<uint8_t>(i < 32 ? 64 : -64));
    return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TestData(const std::string& name)
{
    return std::string(KIVO_SOUND_TEST_DATA) + "/" + name;
}

// A fresh folder below the working directory, named after the running test.
inline std::string FreshFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("sound_") + info->test_suite_name() + "_" + info->name();
    std::filesystem::remove_all(name);
    std::filesystem::create_directories(name);
    return name;
}

// The device tests want SDL's dummy audio driver; ctest is meant to set it,
// and a test run by hand gets it here.
inline void UseDummyAudioDriver()
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

inline std::vector<int16_t> Render(int frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0x1234);
    EXPECT_TRUE(Kivo::Mixer::Shared().Render(out.data(), frames));
    return out;
}

// Every sound test runs on the shared mixer opened as an offline device and
// leaves it closed.
class OfflineMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Kivo::Mixer::Shared().IsOpen());
        Kivo::Mixer::SetOfflineOutput(true);
        mFolder = FreshFolder();
    }
    void TearDown() override
    {
        Kivo::Mixer::SetOfflineOutput(false);
        EXPECT_FALSE(Kivo::Mixer::Shared().IsOpen()) << "a test left the mixer open";
    }

    std::string mFolder;
    int mWindow = 0; // any non-null window asks for a device
};

} // namespace SoundTest
