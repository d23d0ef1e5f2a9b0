#include "sound/SoundTestSupport.h"

#include "platform/Clock.h"
#include "platform/Mixer.h"
#include "sound/DSoundInstance.h"
#include "sound/DSoundManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace Kivo;
using namespace SoundTest;

namespace {

class DSoundManagerTest : public OfflineMixerTest {
protected:
    // Loads a constant mono 16-bit sound under the id.
    void LoadConstant(DSoundManager& manager, int id, int rate, int frames, int16_t value)
    {
        std::string name = mFolder + "/sound" + std::to_string(id);
        WriteFile(name + ".wav", ConstantWav(1, rate, frames, value));
        ASSERT_TRUE(manager.LoadSoundFile(id, name));
    }

    static DSoundInstance* Voice(SoundInstance* instance) { return static_cast<DSoundInstance*>(instance); }
    static int Attenuation(SoundInstance* instance)
    {
        return Mixer::Shared().GetVoiceVolume(Voice(instance)->buffer);
    }
};

TEST(DSoundInstanceVolume, VolumeToAttenuation)
{
    struct Case { double volume; int attenuation; };
    const Case cases[] = {{1.0, 0},     {0.5, -605},   {0.1, -1682},  {0.05, -1956},
                          {0.0433, -1999}, {0.04, -10000}, {0.0, -10000}, {-1.0, -10000}};
    for (const Case& c : cases)
        EXPECT_EQ(DSoundInstance::VolumeToAttenuation(c.volume), c.attenuation) << "volume " << c.volume;
}

// The attenuation set on the voice comes from overall x volume x base volume,
// and follows every change of any of the three.
TEST_F(DSoundManagerTest, InstancesApplyOverallTimesVolumeTimesBaseVolume)
{
    DSoundManager manager(&mWindow, false);
    ASSERT_TRUE(manager.HasDevice());
    LoadConstant(manager, 3, 22050, 100, 1000);
    ASSERT_TRUE(manager.SetSoundBaseVolume(3, 0.5));
    SoundInstance* instance = manager.CreateInstance(3);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Attenuation(instance), -605);
    instance->SetVolume(0.08);
    EXPECT_EQ(instance->GetVolume(), 0.08);
    EXPECT_EQ(Attenuation(instance), -10000); // 0.04: below the audible floor
    instance->SetVolume(1.0);
    manager.SetOverallVolume(0.1);
    EXPECT_EQ(Attenuation(instance), -1956); // 0.1 x 1 x 0.5
    manager.SetOverallVolume(0.0);
    EXPECT_EQ(Attenuation(instance), -10000);
    manager.SetOverallVolume(1.0);
    instance->SetBaseVolume(1.0);
    EXPECT_EQ(Attenuation(instance), 0);
    // Setting a base volume for an id does not reach live instances.
    ASSERT_TRUE(manager.SetSoundBaseVolume(3, 0.0));
    EXPECT_EQ(Attenuation(instance), 0);
    EXPECT_FALSE(manager.SetSoundBaseVolume(256, 0.5));
    EXPECT_FALSE(manager.SetSoundBasePan(256, 100));
}

TEST_F(DSoundManagerTest, PanIsBasePanPlusPanUnclamped)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 22050, 100, 1000);
    ASSERT_TRUE(manager.SetSoundBasePan(0, 1000));
    SoundInstance* instance = manager.CreateInstance(0);
    ASSERT_NE(instance, nullptr);
    int voice = Voice(instance)->buffer;
    EXPECT_EQ(Mixer::Shared().GetVoicePan(voice), 1000);
    instance->SetPan(-3000);
    EXPECT_EQ(Mixer::Shared().GetVoicePan(voice), -2000);
    // The sum is handed over as it is; the device refuses it and keeps its pan.
    instance->SetPan(9500);
    EXPECT_EQ(Voice(instance)->pan, 9500);
    EXPECT_EQ(Mixer::Shared().GetVoicePan(voice), -2000);
}

TEST_F(DSoundManagerTest, ShiftPitchMovesByTwelfthRootsOfTwoWithinLimits)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 1, 22050, 100, 1000);
    LoadConstant(manager, 2, 44100, 100, 1000);
    struct Case { int id; double semitones; uint32_t frequency; };
    const Case cases[] = {{1, 12, 44100}, {2, -12, 22049}, {1, -100, 100}, {2, 30, 100000},
                          {1, 0, 22050},  {1, 0.5, 22696}};
    for (const Case& c : cases) {
        SoundInstance* instance = manager.CreateInstance(c.id);
        ASSERT_NE(instance, nullptr);
        instance->ShiftPitch(c.semitones);
        EXPECT_EQ(Mixer::Shared().GetVoiceFrequency(Voice(instance)->buffer), c.frequency)
            << c.semitones << " semitones on sound " << c.id;
        instance->Discard();
    }
}

// 32 live instances fill every slot; one that ends with auto-discard frees
// its slot for the next request at once, without waiting for the sweep.
TEST_F(DSoundManagerTest, ThirtyThirdRequestIsRefusedUntilAnAutoDiscardInstanceEnds)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 44100, 100000, 100); // long
    LoadConstant(manager, 1, 44100, 10, 100);     // short
    for (int i = 0; i < 31; ++i) {
        SoundInstance* instance = manager.CreateInstance(0);
        ASSERT_NE(instance, nullptr) << i;
        ASSERT_TRUE(instance->Play(false, true));
    }
    SoundInstance* shortOne = manager.CreateInstance(1);
    ASSERT_NE(shortOne, nullptr);
    ASSERT_TRUE(shortOne->Play(false, true));
    EXPECT_EQ(manager.CreateInstance(0), nullptr);

    Render(20);
    EXPECT_FALSE(shortOne->IsPlaying());
    manager.lastSweepTick = TickCount(); // no sweep: the slot scan must find it
    SoundInstance* next = manager.CreateInstance(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(manager.CreateInstance(1), nullptr);
}

TEST_F(DSoundManagerTest, CreateInstanceRefusesBadAndEmptyIds)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 22050, 10, 100);
    EXPECT_EQ(manager.CreateInstance(256), nullptr);
    EXPECT_EQ(manager.CreateInstance(1000), nullptr);
    EXPECT_EQ(manager.CreateInstance(-1), nullptr);
    EXPECT_EQ(manager.CreateInstance(7), nullptr); // holds nothing
    EXPECT_NE(manager.CreateInstance(0), nullptr);
}

// StopAllInstances keeps each instance's auto-discard flag: such an instance
// is recycled, any other stays alive and can be played again.
TEST_F(DSoundManagerTest, StopAllInstancesOnBothKindsOfInstance)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 44100, 1000, 100);
    SoundInstance* automatic = manager.CreateInstance(0);
    SoundInstance* kept = manager.CreateInstance(0);
    ASSERT_TRUE(automatic->Play(true, true));
    ASSERT_TRUE(kept->Play(true, false));
    Render(10);
    ASSERT_TRUE(automatic->IsPlaying());
    ASSERT_TRUE(kept->IsPlaying());

    manager.StopAllInstances();
    EXPECT_FALSE(automatic->IsPlaying());
    EXPECT_FALSE(kept->IsPlaying());
    EXPECT_TRUE(Voice(automatic)->discardWhenDone);
    EXPECT_TRUE(automatic->IsDiscarded());
    EXPECT_FALSE(kept->IsDiscarded());
    EXPECT_TRUE(kept->Play(false, false));
    EXPECT_TRUE(kept->IsPlaying());

    // The recycled one's slot is the first free one.
    manager.lastSweepTick = TickCount();
    EXPECT_EQ(manager.FindFreeSlot(), 0);
}

TEST_F(DSoundManagerTest, PlayStopAndDiscard)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 44100, 100, 1000);
    SoundInstance* instance = manager.CreateInstance(0);
    EXPECT_FALSE(instance->IsPlaying());
    EXPECT_TRUE(instance->Play(false, false));
    Render(150);
    EXPECT_FALSE(instance->IsPlaying());
    EXPECT_FALSE(instance->IsDiscarded()); // ended, but not played with auto-discard
    EXPECT_TRUE(instance->Play(true, false));
    instance->Stop();
    EXPECT_FALSE(instance->IsPlaying());
    instance->Discard();
    EXPECT_TRUE(instance->IsDiscarded());
}

// Unloading a sound leaves live instances playing their copy of the samples.
TEST_F(DSoundManagerTest, UnloadingKeepsLiveInstancesPlaying)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 44100, 100, 1000);
    SoundInstance* instance = manager.CreateInstance(0);
    manager.UnloadSound(0);
    EXPECT_EQ(manager.CreateInstance(0), nullptr);
    ASSERT_TRUE(instance->Play(false, false));
    EXPECT_EQ(Render(1)[0], 1000);
    manager.UnloadAllSounds();
    manager.ReleaseAllInstances();
    EXPECT_EQ(manager.instances[0], nullptr);
}

// A played sound reaches the mixed output with the gain its volume and pan
// give each channel.
TEST_F(DSoundManagerTest, PlayedSoundReachesTheOutputWithVolumeAndPan)
{
    DSoundManager manager(&mWindow, false);
    LoadConstant(manager, 0, 22050, 1000, 16000);
    manager.SetSoundBasePan(0, -500);
    SoundInstance* instance = manager.CreateInstance(0);
    instance->SetVolume(0.5); // -605
    instance->SetPan(1500);   // 1000 in all: the left channel 10 dB down
    ASSERT_TRUE(instance->Play(false, true));
    std::vector<int16_t> out = Render(64);
    double level = std::pow(10.0, -605 / 2000.0);
    for (int frame : {0, 31, 63}) {
        EXPECT_NEAR(out[frame * 2], 16000 * level * std::pow(10.0, -1000 / 2000.0), 1.0);
        EXPECT_NEAR(out[frame * 2 + 1], 16000 * level, 1.0);
    }
    // The wave-out volume scales everything on top.
    double saved = manager.GetWaveOutVolume();
    manager.SetWaveOutVolume(0.5);
    EXPECT_NEAR(manager.GetWaveOutVolume(), 32767 / 65535.0, 1e-12);
    out = Render(1);
    EXPECT_NEAR(out[1], 16000 * level * 32767 / 65535.0, 1.0);
    manager.SetWaveOutVolume(saved);
}

TEST(DSoundManagerNoDevice, WorksWithSilentInstances)
{
    DSoundManager manager(nullptr, false);
    EXPECT_FALSE(manager.HasDevice());
    EXPECT_FALSE(Mixer::Shared().IsOpen());
    EXPECT_TRUE(manager.LoadSoundFile(0, "no/such/sound"));
    EXPECT_TRUE(manager.LoadSoundFile(255, "no/such/sound"));
    EXPECT_FALSE(manager.LoadSoundFile(256, "no/such/sound"));
    EXPECT_EQ(manager.CreateInstance(256), nullptr);
    // Any id holds a silent instance; played with auto-discard they recycle,
    // so requests never run out.
    for (int i = 0; i < 100; ++i) {
        SoundInstance* instance = manager.CreateInstance(i % 256);
        ASSERT_NE(instance, nullptr) << i;
        instance->SetVolume(0.3);
        instance->SetPan(200);
        instance->ShiftPitch(3);
        EXPECT_FALSE(instance->Play(false, true));
        EXPECT_FALSE(instance->IsPlaying());
    }
}

// Running out of voices is the one duplication failure the mixer can have:
// the "Hey" box names it and the process ends with code 1 (a fatal error).
TEST_F(DSoundManagerTest, FailedDuplicationShowsHeyAndExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DSoundManager manager(&mWindow, false);
            LoadConstant(manager, 0, 22050, 10, 1);
            while (Mixer::Shared().CreateVoice(manager.soundBuffers[0]) >= 0) {
            }
            manager.CreateInstance(0);
        },
        ::testing::ExitedWithCode(1), "Hey: DSERR_OUTOFMEMORY");
}

// On SDL's dummy audio driver: a real device opens and plays a sound through.
TEST(DSoundManagerDevice, PlaysOnTheAudioDevice)
{
    ASSERT_FALSE(Mixer::OfflineOutput());
    UseDummyAudioDriver();
    std::string folder = FreshFolder();
    WriteFile(folder + "/beep.wav", ConstantWav(1, 22050, 2205, 3000));
    int window = 0;
    DSoundManager manager(&window, false);
    ASSERT_TRUE(manager.HasDevice());
    ASSERT_FALSE(Mixer::Shared().IsOffline());
    ASSERT_TRUE(manager.LoadSoundFile(0, folder + "/beep"));
    SoundInstance* instance = manager.CreateInstance(0);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->Play(false, true));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (instance->IsPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(instance->IsPlaying());
    EXPECT_TRUE(instance->IsDiscarded());
}

} // namespace

namespace {

// When no device can be opened, asking for one is not an error: the manager
// runs without one and the music player loads nothing.
TEST(DSoundManagerDevice, MissingDeviceMeansSilentInstances)
{
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        int window = 0;
        DSoundManager manager(&window, false);
        EXPECT_FALSE(manager.HasDevice());
        EXPECT_FALSE(Mixer::Shared().IsOpen());
        EXPECT_TRUE(manager.LoadSoundFile(0, "no/such/sound"));
        SoundInstance* instance = manager.CreateInstance(0);
        ASSERT_NE(instance, nullptr);
        EXPECT_FALSE(instance->Play(false, true));
        EXPECT_TRUE(instance->IsDiscarded());
    }
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

} // namespace
