#include "sound/SoundTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/Mixer.h"
#include "sound/DSoundManager.h"
#include "sound/SoundFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace Kivo;
using namespace SoundTest;
namespace fs = std::filesystem;

namespace {

class SoundFileLoadingTest : public OfflineMixerTest {
protected:
    // The loaded buffer of an id.
    static bool Loaded(DSoundManager& manager, int id, MixerFormat& format, std::vector<uint8_t>& bytes)
    {
        std::shared_ptr<const std::vector<uint8_t>> shared;
        if (manager.soundBuffers[id] < 0 || !Mixer::Shared().GetBuffer(manager.soundBuffers[id], format, shared))
            return false;
        bytes = *shared;
        return true;
    }

    static uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
    {
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
    }
    static uint16_t LE16(const std::vector<uint8_t>& b, size_t at)
    {
        return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
    }
};

TEST(CachedWavName, DirectoryEndsAtTheLastSeparatorOfEitherKind)
{
    EXPECT_EQ(CachedWavName("sounds/beep"), "sounds/cached_beep.wav");
    EXPECT_EQ(CachedWavName("snd\\sub/beep"), "snd\\sub/cached_beep.wav");
    EXPECT_EQ(CachedWavName("snd/sub\\beep"), "snd/sub\\cached_beep.wav");
    EXPECT_EQ(CachedWavName("beep"), "cached_beep.wav");
    EXPECT_EQ(CachedWavName("dir/"), "dir/cached_.wav");
}

TEST(MuLaw, ExpandsBySegment)
{
    struct Case { uint8_t code; int16_t sample; };
    const Case cases[] = {{0xFF, 0},      {0x7F, 0},    {0xF0, 120}, {0x8F, 16256}, {0x80, 31616},
                          {0x00, -31616}, {0x70, -120}, {0xE0, 368}, {0xA0, 7808}};
    for (const Case& c : cases)
        EXPECT_EQ(MuLawSample(c.code), c.sample) << std::hex << int(c.code);
}

// The first load decodes the Ogg file and writes the cache with a dependency
// chunk; the next reads the cache; a new write time on the source makes the
// load decode again and rewrite the cache.
TEST_F(SoundFileLoadingTest, OggIsCachedReadBackAndRedoneWhenTheSourceChanges)
{
    DSoundManager manager(&mWindow, false);
    std::string name = mFolder + "/beep";
    fs::copy_file(TestData("tone_mono_22050.ogg"), name + ".ogg");
    ASSERT_TRUE(manager.LoadSoundFile(0, name));

    MixerFormat format;
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(Loaded(manager, 0, format, pcm));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSecond, 22050);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(pcm.size(), 11025u * 2); // half a second
    EXPECT_EQ(manager.soundDataBytes[0], pcm.size());
    int peak = 0;
    for (size_t i = 0; i < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int16_t>(LE16(pcm, i))));
    EXPECT_GT(peak, 12000); // the encoded tone peaks at half scale
    EXPECT_LT(peak, 20000);

    std::string source = name + ".ogg";
    std::vector<uint8_t> cache = ReadFile(mFolder + "/cached_beep.wav");
    size_t L = source.size();
    size_t P = (L + 10) & 1; // the dependency chunk's pad byte
    ASSERT_EQ(cache.size(), 62 + L + P + pcm.size());
    EXPECT_EQ(std::string(cache.begin(), cache.begin() + 4), "RIFF");
    EXPECT_EQ(LE32(cache, 4), cache.size() - 8);
    EXPECT_EQ(std::string(cache.begin() + 8, cache.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LE32(cache, 16), 16u);
    EXPECT_EQ(LE16(cache, 20), 1);
    EXPECT_EQ(LE16(cache, 22), 1);
    EXPECT_EQ(LE32(cache, 24), 22050u);
    EXPECT_EQ(LE32(cache, 28), 44100u);
    EXPECT_EQ(LE16(cache, 32), 2);
    EXPECT_EQ(LE16(cache, 34), 16);
    EXPECT_EQ(std::string(cache.begin() + 36, cache.begin() + 40), "dep ");
    EXPECT_EQ(LE32(cache, 40), L + 10);
    EXPECT_EQ(LE16(cache, 44), L);
    EXPECT_EQ(std::string(cache.begin() + 46, cache.begin() + 46 + L), source);
    uint64_t writeTime = 0;
    ASSERT_TRUE(FileWriteTime(source, writeTime));
    EXPECT_EQ(LE32(cache, 46 + L), static_cast<uint32_t>(writeTime));
    EXPECT_EQ(LE32(cache, 50 + L), static_cast<uint32_t>(writeTime >> 32));
    if (P) {
        EXPECT_EQ(cache[54 + L], 0);
    }
    EXPECT_EQ(std::string(cache.begin() + 54 + L + P, cache.begin() + 58 + L + P), "data");
    EXPECT_EQ(LE32(cache, 58 + L + P), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), cache.begin() + 62 + L + P));

    // Mark the cached samples: the next load must come from the cache.
    cache[62 + L + P] = 0x34;
    cache[63 + L + P] = 0x12;
    WriteFile(mFolder + "/cached_beep.wav", cache);
    ASSERT_TRUE(manager.LoadSoundFile(0, name));
    ASSERT_TRUE(Loaded(manager, 0, format, pcm));
    EXPECT_EQ(LE16(pcm, 0), 0x1234);

    // A new write time on the source: decoded again, cache rewritten.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    ASSERT_TRUE(manager.LoadSoundFile(0, name));
    ASSERT_TRUE(Loaded(manager, 0, format, pcm));
    EXPECT_NE(LE16(pcm, 0), 0x1234);
    cache = ReadFile(mFolder + "/cached_beep.wav");
    uint64_t newTime = 0;
    ASSERT_TRUE(FileWriteTime(source, newTime));
    EXPECT_EQ(newTime - writeTime, 50000000u); // 5 s in 100 ns units
    EXPECT_EQ(LE32(cache, 46 + L), static_cast<uint32_t>(newTime));
    EXPECT_NE(LE16(cache, 62 + L + P), 0x1234);

    // A missing source stales the cache too; with nothing left to decode the load fails.
    fs::remove(source);
    EXPECT_FALSE(manager.LoadSoundFile(0, name));
}

// A name given with its extension loads that file; its cache stays apart
// from the one the bare name would use.
TEST_F(SoundFileLoadingTest, NameWithItsExtensionLoadsThatFile)
{
    DSoundManager manager(&mWindow, false);
    const std::string name = mFolder + "/beep";
    fs::copy_file(TestData("tone_mono_22050.ogg"), name + ".ogg");
    WriteFile(name + ".wav", ConstantWav(2, 11025, 10, 7, -7));
    MixerFormat format;
    std::vector<uint8_t> pcm;

    ASSERT_TRUE(manager.LoadSoundFile(1, name + ".ogg"));
    ASSERT_TRUE(Loaded(manager, 1, format, pcm));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(pcm.size(), 11025u * 2);
    EXPECT_TRUE(fs::exists(mFolder + "/cached_beep.ogg.wav"));
    EXPECT_FALSE(fs::exists(mFolder + "/cached_beep.wav"));

    ASSERT_TRUE(manager.LoadSoundFile(2, name + ".WAV"));
    ASSERT_TRUE(Loaded(manager, 2, format, pcm));
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(pcm.size(), 40u);

    // The bare name still prefers the WAV; a missing file or another kind fails.
    ASSERT_TRUE(manager.LoadSoundFile(3, name));
    ASSERT_TRUE(Loaded(manager, 3, format, pcm));
    EXPECT_EQ(format.channels, 2);
    EXPECT_FALSE(manager.LoadSoundFile(4, name + ".au"));
    EXPECT_FALSE(manager.LoadSoundFile(4, name + ".png"));
    fs::copy_file(name + ".ogg", mFolder + "/pop.mp3");
    EXPECT_FALSE(manager.LoadSoundFile(4, mFolder + "/pop.mp3")); // MP3 only with FMOD, and this is no MP3
}

TEST_F(SoundFileLoadingTest, PlainWavWinsOverOggAndWritesNoCache)
{
    DSoundManager manager(&mWindow, false);
    std::string name = mFolder + "/beep";
    fs::copy_file(TestData("tone_mono_22050.ogg"), name + ".ogg");
    WriteFile(name + ".wav", ConstantWav(2, 11025, 10, 7, -7));
    ASSERT_TRUE(manager.LoadSoundFile(4, name));
    MixerFormat format;
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(Loaded(manager, 4, format, pcm));
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSecond, 11025);
    EXPECT_EQ(pcm.size(), 40u);
    EXPECT_FALSE(fs::exists(mFolder + "/cached_beep.wav"));
}

// A "data" chunk before any "fmt " chunk plays with the defaults; chunks of
// other kinds are skipped.
TEST_F(SoundFileLoadingTest, DataBeforeFmtUsesTheDefaultFormat)
{
    DSoundManager manager(&mWindow, false);
    std::vector<uint8_t> junk;
    PutTag(junk, "junk");
    PutLE32(junk, 3);
    junk.insert(junk.end(), {1, 2, 3});
    std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    WriteFile(mFolder + "/a.wav", Riff({junk, DataChunk(pcm), FmtChunk(2, 44100, 8)}));
    ASSERT_TRUE(manager.LoadWavSound(0, mFolder + "/a.wav"));
    MixerFormat format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Loaded(manager, 0, format, bytes));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSecond, 22050);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(bytes, pcm);
}

// Broken or unsuitable WAV files fail their load without leaving a sound.
TEST_F(SoundFileLoadingTest, BadWavFilesAreRefused)
{
    DSoundManager manager(&mWindow, false);
    std::vector<uint8_t> pcm(100, 0x11);
    std::vector<uint8_t> good = Riff({FmtChunk(1, 22050, 16), DataChunk(pcm)});
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[8] = 'X';
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"truncated data", truncated},
        {"not WAVE", wrongMagic},
        {"float samples", Riff({FmtChunk(1, 22050, 32, 3), DataChunk(pcm)})},
        {"no data chunk", Riff({FmtChunk(1, 22050, 16)})},
        {"huge data size", Riff({FmtChunk(1, 22050, 16), DataChunk(pcm, 0xFFFFFFF0)})},
        {"fmt cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"zero channels", Riff({FmtChunk(0, 22050, 16), DataChunk(pcm)})},
        {"24-bit", Riff({FmtChunk(1, 22050, 24), DataChunk(pcm)})},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        WriteFile(mFolder + "/bad.wav", c.bytes);
        EXPECT_FALSE(manager.LoadWavSound(0, mFolder + "/bad.wav")) << c.what;
        EXPECT_EQ(manager.soundBuffers[0], DSoundManager::NO_BUFFER) << c.what;
    }
    EXPECT_FALSE(manager.LoadWavSound(0, mFolder + "/missing.wav"));

    // A broken WAV moves the load on to the next candidate.
    WriteFile(mFolder + "/next.wav", truncated);
    WriteFile(mFolder + "/next.au", AuFile(2, 8000, 1, {0, 1, 2}));
    EXPECT_TRUE(manager.LoadSoundFile(0, mFolder + "/next"));
    MixerFormat format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Loaded(manager, 0, format, bytes));
    EXPECT_EQ(format.samplesPerSecond, 8000);
}

// A cache whose dependency name is longer than 255 bytes never validates.
TEST_F(SoundFileLoadingTest, OverlongDependencyNameNeverValidates)
{
    DSoundManager manager(&mWindow, false);
    std::string source(300, 'x');
    std::vector<uint8_t> dep;
    PutTag(dep, "dep ");
    PutLE32(dep, static_cast<uint32_t>(source.size() + 10));
    PutLE16(dep, static_cast<uint32_t>(source.size()));
    dep.insert(dep.end(), source.begin(), source.end());
    PutLE32(dep, 0); // a missing source has time 0, so a short name would match
    PutLE32(dep, 0);
    std::vector<uint8_t> pcm(8, 0);
    WriteFile(mFolder + "/long.wav", Riff({FmtChunk(1, 22050, 16), dep, DataChunk(pcm)}));
    EXPECT_FALSE(manager.LoadWavSound(0, mFolder + "/long.wav"));

    std::string shortName = "gone";
    std::vector<uint8_t> shortDep;
    PutTag(shortDep, "dep ");
    PutLE32(shortDep, static_cast<uint32_t>(shortName.size() + 10));
    PutLE16(shortDep, static_cast<uint32_t>(shortName.size()));
    shortDep.insert(shortDep.end(), shortName.begin(), shortName.end());
    PutLE32(shortDep, 0);
    PutLE32(shortDep, 0);
    WriteFile(mFolder + "/short.wav", Riff({FmtChunk(1, 22050, 16), shortDep, DataChunk(pcm)}));
    EXPECT_TRUE(manager.LoadWavSound(0, mFolder + "/short.wav"));
}

TEST_F(SoundFileLoadingTest, AuFilesExpandMuLawAndConvertLinearBytes)
{
    DSoundManager manager(&mWindow, false);
    std::string name = mFolder + "/chime";
    WriteFile(name + ".au", AuFile(1, 8000, 1, {0xFF, 0x7F, 0xF0, 0x8F, 0x80, 0x00}));
    ASSERT_TRUE(manager.LoadSoundFile(2, name));
    MixerFormat format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Loaded(manager, 2, format, bytes));
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.samplesPerSecond, 8000);
    EXPECT_EQ(manager.soundDataBytes[2], 12u);
    EXPECT_EQ(bytes, Samples16({0, 0, 120, 16256, 31616, -31616}));
    // Decoded, so cached, naming the .au source.
    std::vector<uint8_t> cache = ReadFile(mFolder + "/cached_chime.wav");
    std::string source = name + ".au";
    ASSERT_GT(cache.size(), 46 + source.size());
    EXPECT_EQ(std::string(cache.begin() + 46, cache.begin() + 46 + source.size()), source);

    // 8-bit linear: signed in the file, unsigned in the buffer.
    WriteFile(mFolder + "/linear.au", AuFile(2, 11025, 2, {0x00, 0x7F, 0x80, 0xFF}));
    ASSERT_TRUE(manager.LoadAuSound(3, mFolder + "/linear.au"));
    ASSERT_TRUE(Loaded(manager, 3, format, bytes));
    EXPECT_EQ(format.bitsPerSample, 8);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}));

    WriteFile(mFolder + "/pcm16.au", AuFile(3, 8000, 1, {0, 0, 0, 0}));
    EXPECT_FALSE(manager.LoadAuSound(4, mFolder + "/pcm16.au"));
    WriteFile(mFolder + "/short.au", AuFile(1, 8000, 1, {1, 2, 3}, 100));
    EXPECT_FALSE(manager.LoadAuSound(4, mFolder + "/short.au"));
    WriteFile(mFolder + "/nochannels.au", AuFile(1, 8000, 0, {1, 2, 3}));
    EXPECT_FALSE(manager.LoadAuSound(4, mFolder + "/nochannels.au"));
    WriteFile(mFolder + "/header.au", {'.', 's', 'n', 'd', 0, 0});
    EXPECT_FALSE(manager.LoadAuSound(4, mFolder + "/header.au"));
    EXPECT_EQ(manager.soundBuffers[4], DSoundManager::NO_BUFFER);
}

// Walks the chunks of a RIFF file the way other tools do: every chunk starts
// at an even offset, so an odd-sized one is followed by a pad byte. Returns
// the chunk names in order, or an empty list when the walk does not come out
// at the end of the file.
std::vector<std::string> RiffChunks(const std::vector<uint8_t>& file)
{
    auto le32 = [&](size_t at) {
        return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
    };
    if (file.size() < 12 || le32(4) != file.size() - 8)
        return {};
    std::vector<std::string> names;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size = le32(at + 4);
        names.emplace_back(file.begin() + at, file.begin() + at + 4);
        at += 8 + size + (size & 1);
    }
    if (at != file.size())
        return {};
    return names;
}

// Caches keep RIFF's even chunk offsets whatever the length of the source's
// name and of the samples, and load back from the cache; caches written
// without the pad bytes still load.
TEST_F(SoundFileLoadingTest, CachePadsOddChunksAndReadsOldCachesToo)
{
    struct Case {
        const char* name;
        uint32_t encoding;        // 1 mu-law (16-bit samples), 2 8-bit linear
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"a", 2, {1, 2, 3}},        // odd samples
        {"ab", 2, {1, 2, 3}},       // and the other parity of the name
        {"abc", 1, {0xF0, 0x8F}},   // even samples
        {"abcd", 1, {0xF0, 0x8F}},
    };
    DSoundManager manager(&mWindow, false);
    for (const Case& c : cases) {
        std::string name = mFolder + "/" + c.name;
        WriteFile(name + ".au", AuFile(c.encoding, 8000, 1, c.data));
        ASSERT_TRUE(manager.LoadSoundFile(0, name)) << c.name;
        std::string cacheName = mFolder + "/cached_" + c.name + ".wav";
        std::vector<uint8_t> cache = ReadFile(cacheName);
        EXPECT_EQ(RiffChunks(cache), (std::vector<std::string>{"fmt ", "dep ", "data"})) << c.name;
        EXPECT_EQ(cache.size() % 2, 0u) << c.name;

        // The data chunk's first sample marked: the next load comes from the cache.
        size_t data = cache.size() - manager.soundDataBytes[0] - (manager.soundDataBytes[0] & 1);
        ASSERT_EQ(std::string(cache.begin() + data - 8, cache.begin() + data - 4), "data") << c.name;
        cache[data] = 0x55;
        WriteFile(cacheName, cache);
        MixerFormat format;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(manager.LoadSoundFile(0, name)) << c.name;
        ASSERT_TRUE(Loaded(manager, 0, format, bytes));
        EXPECT_EQ(bytes[0], 0x55) << c.name;
        EXPECT_EQ(bytes.size(), manager.soundDataBytes[0]) << c.name;

        // The same cache as written before pads were added: no pad bytes, the
        // RIFF length without them.
        size_t depSize = LE32(cache, 40);
        std::vector<uint8_t> old = cache;
        if (manager.soundDataBytes[0] & 1)
            old.pop_back();
        if (depSize & 1)
            old.erase(old.begin() + 44 + depSize);
        uint32_t riff = static_cast<uint32_t>(old.size() - 8);
        for (int i = 0; i < 4; ++i)
            old[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
        old[data - ((depSize & 1) ? 1 : 0)] = 0x66;
        WriteFile(cacheName, old);
        ASSERT_TRUE(manager.LoadSoundFile(0, name)) << c.name;
        ASSERT_TRUE(Loaded(manager, 0, format, bytes));
        EXPECT_EQ(bytes[0], 0x66) << c.name;
        EXPECT_EQ(bytes.size(), manager.soundDataBytes[0]) << c.name;
    }
}

TEST_F(SoundFileLoadingTest, BrokenOggFilesAreRefused)
{
    DSoundManager manager(&mWindow, false);
    std::vector<uint8_t> ogg = ReadFile(TestData("tone_mono_22050.ogg"));
    ASSERT_GT(ogg.size(), 4000u);
    std::vector<uint8_t> headerOnly(ogg.begin(), ogg.begin() + 100);
    std::vector<uint8_t> garbage = {'O', 'g', 'g', 'S'};
    for (int i = 0; i < 5000; ++i)
        garbage.push_back(static_cast<uint8_t>(i * 7919 % 251));
    for (const auto& bytes : {headerOnly, garbage}) {
        WriteFile(mFolder + "/bad.ogg", bytes);
        EXPECT_FALSE(manager.LoadSoundFile(0, mFolder + "/bad"));
        EXPECT_EQ(manager.soundBuffers[0], DSoundManager::NO_BUFFER);
        EXPECT_FALSE(fs::exists(mFolder + "/cached_bad.wav"));
    }
}

// With the FMOD option an mp3 file is decoded by the FMOD library and cached;
// without it mp3 files are not looked at.
TEST_F(SoundFileLoadingTest, Mp3LoadsOnlyWithTheFmodOption)
{
    WriteFile(mFolder + "/quiet.mp3", SilentMp3(20, false));
    WriteFile(mFolder + "/noise.mp3", std::vector<uint8_t>(5000, 0x5A));
    {
        DSoundManager plain(&mWindow, false);
        EXPECT_FALSE(plain.LoadSoundFile(0, mFolder + "/quiet"));
    }
    DSoundManager manager(&mWindow, true);
    ASSERT_TRUE(manager.LoadSoundFile(0, mFolder + "/quiet"));
    MixerFormat format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Loaded(manager, 0, format, bytes));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSecond, 44100);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(bytes.size(), 20u * 1152 * 2);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
    std::vector<uint8_t> cache = ReadFile(mFolder + "/cached_quiet.wav");
    std::string source = mFolder + "/quiet.mp3";
    ASSERT_GT(cache.size(), 46 + source.size());
    EXPECT_EQ(std::string(cache.begin() + 46, cache.begin() + 46 + source.size()), source);

    EXPECT_FALSE(manager.LoadSoundFile(1, mFolder + "/noise"));
}

} // namespace
