/*
 * Tests where converted sounds are cached when the cache mode is the user folder or off, and how
 * the application picks the mode at start. The fixture points XDG_CACHE_HOME at a fresh folder
 * next to the test folder and sets the user path key, so CachedWavPath resolves below that folder.
 * TearDown restores the variable, or unsets it if it was absent, puts the mode back to
 * beside-the-source and deletes the folder. The mode is global, so it has to be reset for the
 * tests that follow.
 */
#include "sound/SoundTestSupport.h"

#include "app/AppTestSupport.h"
#include "platform/UserPaths.h"
#include "sound/DSoundManager.h"
#include "sound/SoundFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace Kivo;
using namespace SoundTest;
namespace fs = std::filesystem;

namespace {

// The sound cache below the user's cache folder: where the application puts
// it, and what happens when that folder cannot be made.
class SoundCacheFolderTest : public OfflineMixerTest {
protected:
    void SetUp() override
    {
        OfflineMixerTest::SetUp();
        // The value is copied into a string at once, because the setenv call below may invalidate
        // the pointer getenv returned.
        const char* old = std::getenv("XDG_CACHE_HOME");
        mOldCache = old ? old : "";
        // Keeping the flag apart from the value lets an empty variable be told apart from an
        // absent one.
        mHadCache = old != nullptr;
        mCacheHome = fs::absolute(mFolder + "_cache").string();
        fs::remove_all(mCacheHome);
        setenv("XDG_CACHE_HOME", mCacheHome.c_str(), 1);
        // The backslash in the key becomes a folder level, so caches land under KivoTest/Sounds,
        // as the paths below expect.
        SetUserPathKey("KivoTest\\Sounds");
    }
    void TearDown() override
    {
        SetSoundCacheMode(SOUNDCACHE_BESIDE_SOURCE);
        if (mHadCache)
            setenv("XDG_CACHE_HOME", mOldCache.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        fs::remove_all(mCacheHome);
        OfflineMixerTest::TearDown();
    }

    std::string mCacheHome;
    std::string mOldCache;
    bool mHadCache = false;
};

TEST_F(SoundCacheFolderTest, ConversionsGoBelowTheUserCacheFolderAndAreReadBack)
{
    SetSoundCacheMode(SOUNDCACHE_USER_FOLDER);
    DSoundManager manager(&mWindow, false);
    std::string name = mFolder + "/beep";
    fs::copy_file(TestData("tone_mono_22050.ogg"), name + ".ogg");
    ASSERT_TRUE(manager.LoadSoundFile(0, name));

    // The source's path is appended below the key folder, which repeats its folder structure
    // inside the cache.
    std::string cache = mCacheHome + "/KivoTest/Sounds/" + mFolder + "/cached_beep.wav";
    EXPECT_EQ(CachedWavPath(name), cache);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(mFolder + "/cached_beep.wav")) << "nothing is written beside the source";

    // The next load takes the cached samples: mark them and look.
    std::vector<uint8_t> bytes = ReadFile(cache);
    // The samples are the last 11025*2 bytes, so the first sample is found from the end whatever
    // the header length, and it is set to 0x1234 little-endian.
    size_t dataAt = bytes.size() - 11025 * 2;
    bytes[dataAt] = 0x34;
    bytes[dataAt + 1] = 0x12;
    WriteFile(cache, bytes);
    ASSERT_TRUE(manager.LoadSoundFile(0, name));
    MixerFormat format;
    std::shared_ptr<const std::vector<uint8_t>> pcm;
    ASSERT_TRUE(Mixer::Shared().GetBuffer(manager.soundBuffers[0], format, pcm));
    EXPECT_EQ((*pcm)[0] | ((*pcm)[1] << 8), 0x1234);
}

TEST_F(SoundCacheFolderTest, NamesCannotLeadOutOfTheCacheFolder)
{
    SetSoundCacheMode(SOUNDCACHE_USER_FOLDER);
    const std::string base = mCacheHome + "/KivoTest/Sounds/";
    struct Case { const char* name; std::string cache; };
    const Case cases[] = {
        {"sounds/beep", base + "sounds/cached_beep.wav"},
        {"sounds\\beep", base + "sounds/cached_beep.wav"},
        {"../../beep", base + "cached_beep.wav"},
        {"/abs/dir/beep", base + "abs/dir/cached_beep.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CachedWavPath(c.name), c.cache) << c.name;
}

TEST_F(SoundCacheFolderTest, WithTheCacheOffEverySoundIsDecodedAndNothingIsWritten)
{
    SetSoundCacheMode(SOUNDCACHE_OFF);
    DSoundManager manager(&mWindow, false);
    std::string name = mFolder + "/beep";
    fs::copy_file(TestData("tone_mono_22050.ogg"), name + ".ogg");
    // With the cache off there is no cache path; both loads decode, and the cache home is never
    // created.
    EXPECT_EQ(CachedWavPath(name), "");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(manager.LoadSoundFile(1, name));
    EXPECT_FALSE(fs::exists(mFolder + "/cached_beep.wav"));
    EXPECT_FALSE(fs::exists(mCacheHome));
}

// The application chooses the mode at start: the user folder when it can be
// made; otherwise no cache and one line on standard error, and the start goes on.
TEST_F(SoundCacheFolderTest, TheApplicationMovesTheCacheOrTurnsItOff)
{
    {
        KivoTest::TestApp app;
        app.mRegistryKey = "KivoTest\\Sounds";
        // Capturing has to start before Initialize so that any warning it prints is caught.
        testing::internal::CaptureStderr();
        app.Initialize();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Sound cache"), std::string::npos) << err;
        EXPECT_EQ(GetSoundCacheMode(), SOUNDCACHE_USER_FOLDER);
        EXPECT_TRUE(fs::is_directory(mCacheHome + "/KivoTest/Sounds"));
    }
    // Destroying the app puts the mode back to beside-the-source.
    EXPECT_EQ(GetSoundCacheMode(), SOUNDCACHE_BESIDE_SOURCE);

    // A file where the cache folder should be.
    WriteFile(mFolder + "/blocker", {1});
    std::string blocked = fs::absolute(mFolder + "/blocker").string();
    // Once XDG_CACHE_HOME names a file, the folder below it cannot be made. Initialize still
    // finishes, the cache is turned off, and the one-line message names the folder.
    setenv("XDG_CACHE_HOME", blocked.c_str(), 1);
    {
        KivoTest::TestApp app;
        app.mRegistryKey = "KivoTest\\Sounds";
        testing::internal::CaptureStderr();
        app.Initialize();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(app.mInitialised);
        EXPECT_EQ(GetSoundCacheMode(), SOUNDCACHE_OFF);
        EXPECT_EQ(err, "Sound cache folder " + blocked + "/KivoTest/Sounds cannot be created; sounds are decoded at every start.\n");
    }
}

} // namespace
