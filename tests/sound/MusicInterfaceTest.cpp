/*
 * Tests the three music players behind one interface: the plain MusicInterface, whose calls do
 * nothing, the bass.dll player and the fmod.dll player. Each is driven through LoadSong, PlaySong,
 * the fade calls and UpdateFades, and checked through its mSongMap entries and the libraries' own
 * query calls. Fades move one step per UpdateFades call, so the tests count calls rather than wait
 * for time to pass. Most tests run on the offline mixer of OfflineMixerTest and pull exact sample
 * values out with Render; one plays in real time on SDL's dummy driver. The FMOD fixture builds a
 * DSoundManager with the FMOD option before the player and destroys the player first.
 */
#include "sound/SoundTestSupport.h"

#include "platform/Mixer.h"
#include "sound/BassLibrary.h"
#include "sound/BassMusicInterface.h"
#include "sound/DSoundManager.h"
#include "sound/FModLibrary.h"
#include "sound/FModMusicInterface.h"
#include "sound/MusicLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Kivo;
using namespace SoundTest;
namespace fs = std::filesystem;

namespace {

TEST(PlainMusicInterface, DoesNothing)
{
    MusicInterface player;
    // The base class loads nothing, so the load fails; fading and updating a song that was never
    // loaded must not start it.
    EXPECT_FALSE(player.LoadSong(0, "music/main.ogg"));
    player.FadeInSong(0, 0, 0.005, false);
    player.UpdateFades();
    EXPECT_FALSE(player.IsSongPlaying(0));
}

// ---------------------------------------------------------------------------
// bass.dll

class BassMusicTest : public OfflineMixerTest {
protected:
    void TearDown() override
    {
        // Clears the old-style switch that one test turns on, so it does not carry into later
        // tests, and then runs the base class's own teardown.
        SetBassLibraryOldStyle(false);
        OfflineMixerTest::TearDown();
    }

    // A song that plays for a long time, loaded under the id.
    void LoadLongSong(BassMusicInterface& player, int id)
    {
        std::string file = mFolder + "/song" + std::to_string(id) + ".wav";
        // Arguments as WriteSample below also uses them: channels, rate, frame count, then one
        // level per channel. Here that is one second of stereo at 44100 Hz.
        WriteFile(file, ConstantWav(2, 44100, 44100, 1000, 1000));
        // An ASSERT inside a helper returns only from the helper; the calling test records the
        // failure and carries on.
        ASSERT_TRUE(player.LoadSong(id, file));
    }

    static DWORD ChannelVolume(BassMusicInterface& player, int id)
    {
        // If the query fails and leaves the value alone, the 0xFFFF start matches no volume that
        // any test expects.
        DWORD volume = 0xFFFF;
        const auto& entry = player.mSongMap.at(id);
        // The module handle is used when it is nonzero, otherwise the stream handle. The attribute
        // reads back on a 0 to 100 scale, so 0.5 shows as 50.
        BASS_ChannelGetAttributes(entry.moduleHandle ? entry.moduleHandle : entry.streamHandle, nullptr, &volume,
                                  nullptr);
        return volume;
    }
};

TEST_F(BassMusicTest, ExtensionDecidesBetweenStreamAndModule)
{
    BassMusicInterface player(nullptr);
    // The upper-case extension must still be recognised, so the file opens as an Ogg stream.
    fs::copy_file(TestData("tone_stereo_44100.ogg"), mFolder + "/Theme.OGG");
    WriteFile(mFolder + "/theme.xm", TinyModule());
    // A file with no extension is opened as a module, as the check on id 2 shows.
    WriteFile(mFolder + "/theme", TinyModule());
    WriteFile(mFolder + "/module.ogg", TinyModule());
    ASSERT_TRUE(player.LoadSong(0, mFolder + "/Theme.OGG"));
    ASSERT_TRUE(player.LoadSong(1, mFolder + "/theme.xm"));
    ASSERT_TRUE(player.LoadSong(2, mFolder + "/theme"));
    EXPECT_NE(player.mSongMap[0].streamHandle, 0u);
    EXPECT_EQ(BASS_ChannelGetType(player.mSongMap[0].streamHandle), static_cast<DWORD>(BASS_CTYPE_STREAM_OGG));
    EXPECT_NE(player.mSongMap[1].moduleHandle, 0u);
    EXPECT_NE(player.mSongMap[2].moduleHandle, 0u);
    // A module named like a stream is opened as a stream, which it is not.
    EXPECT_FALSE(player.LoadSong(3, mFolder + "/module.ogg"));
    // A missing file fails too, and neither failed load leaves an entry under id 3.
    EXPECT_FALSE(player.LoadSong(3, mFolder + "/missing.wav"));
    EXPECT_EQ(player.mSongMap.count(3), 0u);
    // A second load under a taken id keeps the first song.
    DWORD first = player.mSongMap[1].moduleHandle;
    // The repeated load reports success even though the old handle stays.
    ASSERT_TRUE(player.LoadSong(1, mFolder + "/theme"));
    EXPECT_EQ(player.mSongMap[1].moduleHandle, first);
}

TEST_F(BassMusicTest, BrokenSongFilesFailToLoad)
{
    BassMusicInterface player(nullptr);
    std::vector<uint8_t> ogg = ReadFile(TestData("tone_stereo_44100.ogg"));
    std::vector<uint8_t> wav = ConstantWav(1, 22050, 100, 5);
    // The first 60 bytes of a real Ogg file, a WAV without its last 20 bytes, bytes in no known
    // format, and a module either cut at 600 bytes or made of noise. Each one is refused under id
    // 0, and the map stays empty.
    WriteFile(mFolder + "/cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 60));
    WriteFile(mFolder + "/cut.wav", std::vector<uint8_t>(wav.begin(), wav.end() - 20));
    WriteFile(mFolder + "/noise.mp3", std::vector<uint8_t>(3000, 0x33));
    std::vector<uint8_t> module = TinyModule();
    WriteFile(mFolder + "/cut.mod", std::vector<uint8_t>(module.begin(), module.begin() + 600));
    WriteFile(mFolder + "/noise.mod", std::vector<uint8_t>(3000, 0x33));
    for (const char* file : {"cut.ogg", "cut.wav", "noise.mp3", "cut.mod", "noise.mod"})
        EXPECT_FALSE(player.LoadSong(0, mFolder + "/" + file)) << file;
    EXPECT_TRUE(player.mSongMap.empty());
}

// Fade-in at 0.25 from 0: reaching the cap exactly does not end the fade, the
// next step does; a lower cap ends it on the step that passes the cap.
TEST_F(BassMusicTest, FadeInStepsToTheCap)
{
    BassMusicInterface player(nullptr);
    LoadLongSong(player, 0);
    LoadLongSong(player, 1);
    player.SetSongVolumeCap(1, 0.6);
    player.FadeInSong(0, 0, 0.25, false);
    player.FadeInSong(1, -1, 0.25, false);
    EXPECT_TRUE(player.IsSongPlaying(0));
    // A fade-in starts from silence: the channel is at 0 before the first update.
    EXPECT_EQ(ChannelVolume(player, 0), 0u);
    // Song 0 adds 0.25 per update: 0.25, 0.5, 0.75, 1.0, and the fifth update leaves 1.0. Song 1's
    // third step would reach 0.75, which passes its 0.6 cap, so it is held at 0.6.
    const double expected0[] = {0.25, 0.5, 0.75, 1.0, 1.0};
    const double expected1[] = {0.25, 0.5, 0.6, 0.6, 0.6};
    for (int step = 0; step < 5; ++step) {
        player.UpdateFades();
        // The exact comparison of doubles holds because multiples of 0.25 add up without rounding.
        EXPECT_EQ(player.mSongMap[0].volume, expected0[step]) << step;
        EXPECT_EQ(player.mSongMap[1].volume, expected1[step]) << step;
    }
    // On the channel, 1.0 shows as 100 and the 0.6 cap shows as 60.
    EXPECT_EQ(ChannelVolume(player, 0), 100u);
    EXPECT_EQ(ChannelVolume(player, 1), 60u);
    EXPECT_EQ(player.mSongMap[1].fadeStep, 0.0);
    // The fifth step ended the first fade; the fourth had not.
    EXPECT_EQ(player.mSongMap[0].fadeStep, 0.0);
}

// A fade-out that lands exactly on 0 fades once more before it stops the song;
// a fade-out asked of a silent song never starts, so its stop never comes.
TEST_F(BassMusicTest, FadeOutStopsOneStepAfterReachingZero)
{
    BassMusicInterface player(nullptr);
    LoadLongSong(player, 0);
    LoadLongSong(player, 1);
    player.PlaySong(0, 0, false);
    player.PlaySong(1, 0, false);
    // A step of 0.5 from full volume gives 1.0, then 0.5, then 0.0, and a third update is needed
    // to stop the song.
    player.FadeOutSong(0, true, 0.5);
    player.UpdateFades();
    EXPECT_EQ(player.mSongMap[0].volume, 0.5);
    player.UpdateFades();
    EXPECT_EQ(player.mSongMap[0].volume, 0.0);
    EXPECT_TRUE(player.IsSongPlaying(0));
    player.UpdateFades();
    EXPECT_EQ(player.mSongMap[0].volume, 0.0);
    EXPECT_FALSE(player.IsSongPlaying(0));

    player.SetSongVolume(1, 0.0);
    player.FadeOutSong(1, true, 0.5);
    // The step staying at 0 is how the test sees that the fade was never set up.
    EXPECT_EQ(player.mSongMap[1].fadeStep, 0.0);
    for (int i = 0; i < 3; ++i)
        player.UpdateFades();
    EXPECT_TRUE(player.IsSongPlaying(1));
}

TEST_F(BassMusicTest, VolumeCapLowersButNeverRaises)
{
    BassMusicInterface player(nullptr);
    LoadLongSong(player, 0);
    player.PlaySong(0, 0, false);
    player.SetSongVolume(0, 0.8);
    // The cap lowers 0.8 to 0.5 at once (channel 50). The higher 0.9 cap leaves 0.5 in place, and
    // the next PlaySong starts the song at the cap, 0.9.
    player.SetSongVolumeCap(0, 0.5);
    EXPECT_EQ(player.mSongMap[0].volume, 0.5);
    EXPECT_EQ(ChannelVolume(player, 0), 50u);
    player.SetSongVolumeCap(0, 0.9);
    EXPECT_EQ(player.mSongMap[0].volume, 0.5);
    player.PlaySong(0, 0, false);
    EXPECT_EQ(player.mSongMap[0].volume, 0.9);
}

TEST_F(BassMusicTest, SetMusicVolumeSetsTheGlobalVolumesOfEitherStyle)
{
    {
        BassMusicInterface player(nullptr);
        player.SetMusicVolume(0.5);
        // The default style stores the level in both the music and stream global volumes as 0 to
        // 100, so 0.5 gives 50. The buffer setting is expected to read 2000 after construction.
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_MUSIC), 50u);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 50u);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 2000u);
    }
    // The old-style library is read through BASS_GetGlobalVolumes, and 0.5 is expected to read
    // back as 20 in all three values.
    SetBassLibraryOldStyle(true);
    BassMusicInterface player(nullptr);
    player.SetMusicVolume(0.5);
    DWORD music = 0, sample = 0, stream = 0;
    BASS_GetGlobalVolumes(&music, &sample, &stream);
    EXPECT_EQ(music, 20u);
    EXPECT_EQ(sample, 20u);
    EXPECT_EQ(stream, 20u);
}

// A streamed song reaches the output at song volume x music volume, and a
// song longer than the stream's queue plays through to its end.
TEST_F(BassMusicTest, StreamedSongsPlayThroughTheMixer)
{
    BassMusicInterface player(nullptr);
    // Constant stereo levels of 8000 and -8000, 1000 frames long. With music volume 0.5 the first
    // frame renders as 4000 and -4000; song volume 0.5 on top brings the left channel to 2000.
    WriteFile(mFolder + "/level.wav", ConstantWav(2, 44100, 1000, 8000, -8000));
    ASSERT_TRUE(player.LoadSong(0, mFolder + "/level.wav"));
    player.SetMusicVolume(0.5);
    // A third argument of true plays the song once; false, used further down, loops it.
    player.PlaySong(0, 0, true);
    // Render returns interleaved stereo, with the left channel at even indexes.
    std::vector<int16_t> out = Render(10);
    EXPECT_EQ(out[0], 4000);
    EXPECT_EQ(out[1], -4000);
    player.SetSongVolume(0, 0.5);
    out = Render(10);
    EXPECT_EQ(out[0], 2000);
    // 1000 more frames carry the 1000-frame song past its end; since it plays once, it then
    // reports not playing.
    Render(1000);
    EXPECT_FALSE(player.IsSongPlaying(0));

    // Three seconds of an encoded tone, not looped: it plays and then stops.
    fs::copy_file(TestData("tone_stereo_44100.ogg"), mFolder + "/tone.ogg");
    ASSERT_TRUE(player.LoadSong(1, mFolder + "/tone.ogg"));
    player.SetMusicVolume(1.0);
    player.PlaySong(1, 0, true);
    int peak = 0;
    int mirrored = 0;
    for (int block = 0; block < 25; ++block) { // 2.5 of its 3 seconds
        out = Render(4410);
        for (size_t i = 0; i < out.size(); i += 2) {
            peak = std::max(peak, std::abs(static_cast<int>(out[i])));
            // A frame counts as mirrored when left plus right is within 2 of zero, which leaves
            // room for rounding. More than 90% of the 110250 rendered frames must be mirrored.
            if (std::abs(out[i] + out[i + 1]) <= 2)
                ++mirrored;
        }
    }
    EXPECT_TRUE(player.IsSongPlaying(1));
    EXPECT_GT(peak, 12000);
    EXPECT_GT(mirrored, 25 * 4410 * 9 / 10); // the right channel is the negated left
    // One more second carries playback past the end of the 3-second tone.
    Render(44100);
    EXPECT_FALSE(player.IsSongPlaying(1));

    // Looped, it keeps going past its length.
    player.PlaySong(1, 0, false);
    for (int i = 0; i < 4; ++i)
        Render(44100);
    EXPECT_TRUE(player.IsSongPlaying(1));
    // A paused song counts as not playing, while the stream itself reports the paused state;
    // ResumeSong makes it play again.
    player.PauseSong(1);
    EXPECT_FALSE(player.IsSongPlaying(1));
    EXPECT_EQ(BASS_ChannelIsActive(player.mSongMap[1].streamHandle), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    player.ResumeSong(1);
    EXPECT_TRUE(player.IsSongPlaying(1));
    player.UnloadAllSongs();
    EXPECT_TRUE(player.mSongMap.empty());
}

TEST_F(BassMusicTest, ModulesPlayAndEnd)
{
    BassMusicInterface player(nullptr);
    WriteFile(mFolder + "/tiny.mod", TinyModule());
    ASSERT_TRUE(player.LoadSong(0, mFolder + "/tiny.mod"));
    player.PlaySong(0, 0, true);
    std::vector<int16_t> out = Render(4410);
    int peak = 0;
    for (int16_t s : out)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    // A peak above 500 in the first tenth of a second shows that the module makes sound.
    EXPECT_GT(peak, 500);
    EXPECT_TRUE(player.IsSongPlaying(0));
    player.SetSongAmplify(0, 0.0);
    for (int i = 0; i < 3; ++i)
        Render(44100);
    // With its amplification set to 0, the module still ends within the three rendered seconds.
    EXPECT_FALSE(player.IsSongPlaying(0)); // a quarter-second song, not looped
    player.UnloadSong(0);
    EXPECT_EQ(player.mSongMap.count(0), 0u);
}

// On SDL's dummy audio driver the feeding thread decodes the song while the
// audio thread plays it, to the end.
TEST(BassMusicDevice, StreamsAnOggSongOnTheAudioDevice)
{
    // Real time: the loop steps the fades every 10 ms until the song ends or 20 s pass, so a song
    // that never ends fails the test instead of hanging it.
    UseDummyAudioDriver();
    std::string folder = FreshFolder();
    fs::copy_file(TestData("tone_mono_22050.ogg"), folder + "/main.ogg");
    BassMusicInterface player(nullptr);
    ASSERT_TRUE(Mixer::Shared().IsOpen());
    ASSERT_FALSE(Mixer::Shared().IsOffline());
    ASSERT_TRUE(player.LoadSong(0, folder + "/main.ogg"));
    player.FadeInSong(0, 0, 0.005, true);
    EXPECT_TRUE(player.IsSongPlaying(0));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.IsSongPlaying(0) && std::chrono::steady_clock::now() < deadline) {
        player.UpdateFades();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(player.IsSongPlaying(0));
    // The volume is above 0 at the end, which shows the fade steps ran while the song played.
    EXPECT_GT(player.mSongMap[0].volume, 0.0);
}

// The libraries are loaded on the first reference: a missing library or entry
// point shows its "Error" box and ends the process with code 1.
TEST(MusicLibraryDeath, MissingLibrariesAndEntriesAreFatal)
{
    // The threadsafe style re-executes the test binary to reach each death statement instead of
    // forking the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Mixer::SetOfflineOutput(true);
    // Its destructor runs however the test ends and clears every switch set below, along with the
    // offline output, for the tests that follow.
    struct Reset {
        ~Reset()
        {
            MusicLibrary::SetMissing("bass.dll", false);
            MusicLibrary::SetMissing("fmod.dll", false);
            MusicLibrary::SetEntryMissing("bass.dll", "BASS_StreamPlay", false);
            MusicLibrary::SetEntryMissing("bass.dll", "BASS_SetVolume", false);
            MusicLibrary::SetEntryMissing("bass.dll", "BASS_SetGlobalVolumes", false);
            MusicLibrary::SetEntryMissing("fmod.dll", "_FSOUND_Init@12", false);
            Mixer::SetOfflineOutput(false);
        }
    } reset;

    MusicLibrary::SetMissing("bass.dll", true);
    // The dots are escaped because the expected message is a regular expression.
    EXPECT_EXIT(BassMusicInterface player(nullptr), ::testing::ExitedWithCode(1), "Error: Can't find bass\\.dll\\.");
    MusicLibrary::SetMissing("bass.dll", false);

    MusicLibrary::SetEntryMissing("bass.dll", "BASS_StreamPlay", true);
    EXPECT_EXIT(BassMusicInterface player(nullptr), ::testing::ExitedWithCode(1),
                "Error: BASS_StreamPlay function not found in bass\\.dll");
    MusicLibrary::SetEntryMissing("bass.dll", "BASS_StreamPlay", false);

    // Either of the two volume entries may be missing, not both.
    MusicLibrary::SetEntryMissing("bass.dll", "BASS_SetVolume", true);
    {
        // With only BASS_SetVolume missing, construction succeeds in this process.
        BassMusicInterface player(nullptr);
    }
    MusicLibrary::SetEntryMissing("bass.dll", "BASS_SetGlobalVolumes", true);
    EXPECT_EXIT(BassMusicInterface player(nullptr), ::testing::ExitedWithCode(1),
                "Error: Neither BASS_SetGlobalVolumes or BASS_SetVolume found in bass\\.dll");

    MusicLibrary::SetMissing("fmod.dll", true);
    EXPECT_EXIT(FModMusicInterface player(nullptr), ::testing::ExitedWithCode(1), "Error: Can't find fmod\\.dll\\.");
    MusicLibrary::SetMissing("fmod.dll", false);
    // The FMOD entry is looked up under its decorated name, which the message quotes.
    MusicLibrary::SetEntryMissing("fmod.dll", "_FSOUND_Init@12", true);
    EXPECT_EXIT(FModMusicInterface player(nullptr), ::testing::ExitedWithCode(1),
                "Error: \"_FSOUND_Init@12\" function not found in fmod\\.dll");
}

// ---------------------------------------------------------------------------
// fmod.dll: the sound manager with the FMOD option sets the library up.

class FModMusicTest : public OfflineMixerTest {
protected:
    void SetUp() override
    {
        OfflineMixerTest::SetUp();
        // The true argument selects the FMOD option.
        mSounds = std::make_unique<DSoundManager>(&mWindow, true);
        mPlayer = std::make_unique<FModMusicInterface>(nullptr);
    }
    void TearDown() override
    {
        mPlayer.reset(); // the player goes first, as in the application
        mSounds.reset();
        OfflineMixerTest::TearDown();
    }

    // A plain WAV under the cache name, so that the sample cache finds it.
    void WriteSample(const std::string& name, int frames, int16_t value)
    {
        WriteFile(mFolder + "/cached_" + name + ".wav", ConstantWav(1, 44100, frames, value));
    }

    std::unique_ptr<DSoundManager> mSounds;
    std::unique_ptr<FModMusicInterface> mPlayer;
};

TEST_F(FModMusicTest, FadesIncludingTheOneThatLandsOnZero)
{
    WriteFile(mFolder + "/tiny.mod", TinyModule());
    ASSERT_TRUE(mPlayer->LoadSong(0, mFolder + "/tiny.mod"));
    // 100000 frames at level 100, loaded with looping on.
    WriteSample("a", 100000, 100);
    ASSERT_TRUE(mPlayer->LoadSampleSong(1, mFolder + "/a", true));
    // These references into the map stay valid while no entry is erased, so they show each song's
    // later state.
    auto& module = mPlayer->mSongMap[0];
    auto& sample = mPlayer->mSongMap[1];

    mPlayer->FadeInSong(0, -1, 0.25, false);
    mPlayer->FadeInSong(1, -1, 0.25, false);
    EXPECT_TRUE(mPlayer->IsSongPlaying(0));
    EXPECT_TRUE(mPlayer->IsSongPlaying(1));
    // The module and the sample song step alike: four additions of 0.25 reach 1.0, and the fifth
    // update ends the fade.
    const double expected[] = {0.25, 0.5, 0.75, 1.0, 1.0};
    for (double v : expected) {
        mPlayer->UpdateFades();
        EXPECT_EQ(module.volume, v);
        EXPECT_EQ(sample.volume, v);
    }
    EXPECT_EQ(module.fadeStep, 0.0);
    // Full volume shows as 100 on the module's master volume and on channel 1, the channel of the
    // sample song's id.
    EXPECT_EQ(FMUSIC_GetMasterVolume(module.moduleHandle), 100);
    EXPECT_EQ(FSOUND_GetVolume(1), 100);

    // A step of 0.5 takes two updates to go from 1.0 to 0.0 with both songs still playing; the
    // third update stops both.
    mPlayer->FadeOutAllSongs(true, 0.5);
    mPlayer->UpdateFades();
    mPlayer->UpdateFades();
    EXPECT_EQ(module.volume, 0.0);
    EXPECT_TRUE(mPlayer->IsSongPlaying(0));
    EXPECT_TRUE(mPlayer->IsSongPlaying(1));
    mPlayer->UpdateFades();
    EXPECT_FALSE(mPlayer->IsSongPlaying(0));
    EXPECT_FALSE(mPlayer->IsSongPlaying(1));

    // Unlike bass.dll, a fade-out of a silent song starts, and stops it at once.
    mPlayer->PlaySong(1, 0, false);
    mPlayer->SetSongVolume(1, 0.0);
    mPlayer->FadeOutSong(1, true, 0.5);
    // A fade-out stores its step as a negative value.
    EXPECT_EQ(sample.fadeStep, -0.5);
    mPlayer->UpdateFades();
    EXPECT_FALSE(mPlayer->IsSongPlaying(1));
}

TEST_F(FModMusicTest, SetMusicVolumeScalesModuleAndSampleVolumes)
{
    WriteFile(mFolder + "/tiny.mod", TinyModule());
    ASSERT_TRUE(mPlayer->LoadSong(0, mFolder + "/tiny.mod"));
    WriteSample("a", 1000, 100);
    ASSERT_TRUE(mPlayer->LoadSampleSong(2, mFolder + "/a", false));
    mPlayer->PlaySong(0, 0, false);
    mPlayer->PlaySong(2, 0, false);
    // Music volume 0.5 gives 50 on the module and on channel 2. Song volume 0.5 multiplies with it
    // to give 25.
    mPlayer->SetMusicVolume(0.5);
    EXPECT_EQ(FMUSIC_GetMasterVolume(mPlayer->mSongMap[0].moduleHandle), 50);
    EXPECT_EQ(FSOUND_GetVolume(2), 50);
    mPlayer->SetSongVolume(0, 0.5);
    EXPECT_EQ(FMUSIC_GetMasterVolume(mPlayer->mSongMap[0].moduleHandle), 25);
}

TEST_F(FModMusicTest, SampleSongsPlayOnTheChannelOfTheirIdAndKeepTheFirstLoad)
{
    WriteSample("a", 1000, 1000);
    WriteSample("b", 1000, 3000);
    ASSERT_TRUE(mPlayer->LoadSampleSong(3, mFolder + "/a", false));
    FSOUND_SAMPLE* first = mPlayer->mSongMap[3].sampleHandle;
    // The second load under id 3 reports success but keeps the first sample and its no-loop flag.
    ASSERT_TRUE(mPlayer->LoadSampleSong(3, mFolder + "/b", true));
    EXPECT_EQ(mPlayer->mSongMap[3].sampleHandle, first);
    EXPECT_FALSE(mPlayer->mSongMap[3].loopSample);
    EXPECT_FALSE(mPlayer->LoadSampleSong(4, mFolder + "/missing", false));

    mPlayer->PlaySong(3, 0, false);
    EXPECT_TRUE(FSOUND_IsPlaying(3));
    EXPECT_FALSE(FSOUND_IsPlaying(4));
    // Level 1000 at channel volume 100 of 255 renders near 392.
    EXPECT_NEAR(Render(1)[0], 1000 * 100 / 255.0, 1.0);
}

// The intro plays once, then the second part repeats.
TEST_F(FModMusicTest, IntroThenLoopedPart)
{
    WriteSample("intro", 100, 2550);
    WriteSample("loop", 50, 5100);
    // The 100-frame intro and the 50-frame loop are joined into one sample of 150 frames.
    ASSERT_TRUE(mPlayer->LoadSampleSongWithIntro(5, mFolder + "/intro", mFolder + "/loop", true));
    FSOUND_SAMPLE* joined = mPlayer->mSongMap[5].sampleHandle;
    EXPECT_EQ(FSOUND_Sample_GetLength(joined), 150u);
    mPlayer->PlaySong(5, 0, false);
    std::vector<int16_t> out = Render(400);
    // Channel volume 100 of 255.
    EXPECT_EQ(out[0], 1000);
    // Levels 2550 and 5100 scaled by 100/255 give 1000 for the first 100 frames and 2000 after
    // them. Frames 150 to 399 still read 2000, which shows the loop part repeating.
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 100], 2000);
    EXPECT_EQ(out[2 * 149], 2000);
    EXPECT_EQ(out[2 * 150], 2000);
    EXPECT_EQ(out[2 * 399], 2000);
    EXPECT_TRUE(mPlayer->IsSongPlaying(5));

    // Parts that do not match are refused.
    WriteFile(mFolder + "/cached_other.wav", ConstantWav(1, 22050, 10, 1));
    EXPECT_FALSE(mPlayer->LoadSampleSongWithIntro(6, mFolder + "/intro", mFolder + "/other", true));
    EXPECT_FALSE(mPlayer->LoadSampleSongWithIntro(6, mFolder + "/intro", mFolder + "/missing", true));
    EXPECT_EQ(mPlayer->mSongMap.count(6), 0u);
}

// Without its cache a sample song is decoded from Ogg and the cache written;
// afterwards the cache alone is enough.
TEST_F(FModMusicTest, SampleCacheIsWrittenFromOggAndUsed)
{
    fs::copy_file(TestData("tone_mono_22050.ogg"), mFolder + "/tone.ogg");
    // Only tone.ogg exists, so this load decodes it and writes cached_tone.wav.
    ASSERT_TRUE(mPlayer->LoadSampleSong(0, mFolder + "/tone", false));
    std::vector<uint8_t> cache = ReadFile(mFolder + "/cached_tone.wav");
    // 44 header bytes plus 11025 mono 16-bit frames, half a second at 22050 Hz. The "data" tag at
    // offset 36 shows that no chunk sits between fmt and data.
    ASSERT_EQ(cache.size(), 44u + 11025 * 2);
    EXPECT_EQ(std::string(cache.begin(), cache.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(cache.begin() + 36, cache.begin() + 40), "data");
    // With the Ogg file gone, the next load can come only from the cache.
    fs::remove(mFolder + "/tone.ogg");
    ASSERT_TRUE(mPlayer->LoadSampleSong(1, mFolder + "/tone", false));
    EXPECT_EQ(FSOUND_Sample_GetLength(mPlayer->mSongMap[1].sampleHandle), 11025u);

    // The sound manager's caches share the names; their dependency chunk may
    // have an odd length, with no pad byte after it.
    std::string name = mFolder + "/odd";
    // An odd name length makes the dependency chunk, name length plus 10, odd in size.
    ASSERT_EQ((name + ".au").size() % 2, 1u);
    WriteFile(name + ".au", AuFile(1, 8000, 1, {0x80, 0x00, 0xFF}));
    // The sound manager's load writes the cache that the player then reads.
    ASSERT_TRUE(mSounds->LoadSoundFile(0, name));
    ASSERT_TRUE(mPlayer->LoadSampleSong(2, name, false));
    EXPECT_EQ(FSOUND_Sample_GetLength(mPlayer->mSongMap[2].sampleHandle), 3u);
    mPlayer->PlaySong(2, 0, false);
    // The first byte expands to 31616, as in the mu-law test, and at channel volume 100 of 255
    // that renders near 12398.
    EXPECT_NEAR(Render(1)[0], 31616 * 100 / 255.0, 1.0);
}

} // namespace
