#include "sound/SoundTestSupport.h"

#include "platform/Mixer.h"
#include "sound/BassMusicInterface.h"
#include "sound/DSoundManager.h"
#include "sound/SoundInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

using namespace Kivo;
using namespace SoundTest;
namespace fs = std::filesystem;

namespace {

class BusyMix : public OfflineMixerTest {};

// A minute of the game at its busiest, rendered offline with its own sounds
// and music at the default volumes: arrows clicking two or three times a
// second, every two seconds or so a handful of balls leaving together, a
// level ending now and then, the music throughout. No sample may sit at full
// scale. The render is kept as busy_minute.wav in the test's folder (the
// numbers in docs/performance.md come from it).
TEST_F(BusyMix, ABusyMinuteOfTheGameStaysBelowFullScale)
{
    // The game's data, as the build lays it out beside the program.
    for (const char* name : {"sounds/change.ogg", "sounds/level.ogg", "sounds/out.ogg", "music/main.ogg"}) {
        std::string from = std::string("../bin/") + name;
        ASSERT_TRUE(fs::exists(from)) << from << " (built with the game's data)";
        fs::copy_file(from, mFolder + "/" + fs::path(name).filename().string());
    }
    enum { CHANGE, LEVEL, OUT };
    DSoundManager sounds(&mWindow, false);
    ASSERT_TRUE(sounds.LoadSoundFile(CHANGE, mFolder + "/change"));
    ASSERT_TRUE(sounds.LoadSoundFile(LEVEL, mFolder + "/level"));
    ASSERT_TRUE(sounds.LoadSoundFile(OUT, mFolder + "/out"));
    sounds.SetOverallVolume(0.85);
    BassMusicInterface music(nullptr);
    ASSERT_TRUE(music.LoadSong(0, mFolder + "/main.ogg"));
    music.SetMusicVolume(0.85);
    music.PlaySong(0, 0, false);

    auto play = [&](int id) {
        if (SoundInstance* s = sounds.CreateInstance(id))
            s->Play(false, true);
    };
    std::mt19937 events(2026);
    const int blocks = 6000; // 10 ms each
    const int frames = 441;
    std::vector<int16_t> all;
    all.reserve(static_cast<size_t>(blocks) * frames * 2);
    int nextBurst = 150;
    int pendingOuts = 0;
    for (int block = 0; block < blocks; ++block) {
        if (events() % 40 == 0)
            play(CHANGE);
        if (block == nextBurst) {
            pendingOuts = 2 + static_cast<int>(events() % 5); // 2 to 6 balls
            nextBurst += 150 + static_cast<int>(events() % 100);
        }
        // The balls of a burst leave within a few updates of each other.
        while (pendingOuts > 0) {
            play(OUT);
            --pendingOuts;
            if (events() % 2)
                break;
        }
        if (block % 1500 == 1499)
            play(LEVEL);
        std::vector<int16_t> out = Render(frames);
        all.insert(all.end(), out.begin(), out.end());
    }

    int peak = 0;
    long atFullScale = 0;
    double energy = 0;
    for (int16_t s : all) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        atFullScale += s >= 32767 || s <= -32767;
        energy += static_cast<double>(s) * s;
    }
    double rms = std::sqrt(energy / static_cast<double>(all.size()));
    std::printf("busy minute: peak %d (%.2f dBFS), RMS %.2f dBFS, %ld samples at full scale\n", peak,
                20 * std::log10(peak / 32768.0), 20 * std::log10(rms / 32768.0), atFullScale);
    EXPECT_EQ(atFullScale, 0);
    EXPECT_LT(peak, 32767);
    EXPECT_GT(peak, 16000); // it is loud: the test would show clipping

    // A plain 16-bit stereo WAV of the render.
    std::vector<uint8_t> bytes(all.size() * 2);
    for (size_t i = 0; i < all.size(); ++i) {
        bytes[i * 2] = static_cast<uint8_t>(all[i] & 0xFF);
        bytes[i * 2 + 1] = static_cast<uint8_t>((all[i] >> 8) & 0xFF);
    }
    WriteFile(mFolder + "/busy_minute.wav", Riff({FmtChunk(2, 44100, 16), DataChunk(bytes)}));
    music.StopAllSongs();
}

} // namespace
