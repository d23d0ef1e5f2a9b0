/*
 * Tests demo checksums: how the command-line options set the interval and verification, what a
 * recording writes, which parts of the state the checksum covers, how damaged checksum blocks are
 * rejected, and how a verifying replay matches or stops. StateApp adds one integer of its own to
 * the replay state and can change it from a chosen update on. RecordRun records a scripted session
 * to a file, and VerifyRun plays that file back with -verify on a FakeClock. Recording must come
 * first, because the verifying run reads what it wrote.
 */
#include "app/DemoFile.h"
#include "app/DemoTestSupport.h"
#include "platform/FileSystem.h"
#include "resources/Common.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Kivo;
using namespace KivoTest;

namespace {

// A game with one number of its own state, which can be told to go another
// way from a given update on.
struct StateApp : TestApp {
    explicit StateApp(FakeClock* clock) : TestApp(clock) {}
    // Puts the game's own number into the replay state, so changing mGameState changes
    // ReplayStateChecksum, as the "game state" case below checks.
    void AddReplayState(Buffer& state) override { state.PutInt32(mGameState); }
    void RunOneUpdate() override
    {
        // The base update runs first, so mUpdateCount already counts this update. With mDivergeAt
        // 5, updates 5 and later carry state 1.
        KivoAppBase::RunOneUpdate();
        if (mDivergeAt > 0 && mUpdateCount >= mDivergeAt)
            mGameState = 1;
    }
    int mGameState = 0;
    // 0 means never diverge, because the test above needs a positive value.
    int mDivergeAt = 0;
};

// Records `updates` updates with a checksum every `interval`, pressing a key
// at update 3; the file is written to `path` when the app goes.
void RecordRun(const std::string& path, int interval, int updates)
{
    FakeClock clock;
    StateApp app(&clock);
    app.mRecording = true;
    app.mDemoFileName = path;
    // An empty command line gives no -checksum option, so the recording keeps no checksums and
    // stays version 2.
    app.SplitCommandLine(interval > 0 ? FormatString("-checksum=%d", interval) : "");
    app.Initialize();
    // The key goes down at update 3 and comes up at the last update.
    std::vector<ScriptedMessage> script = {{3, Message(WM_KEYDOWN, 'K')}, {updates, Message(WM_KEYUP, 'K')}};
    RunScript(app, clock, script);
    EXPECT_EQ(app.mUpdateCount, updates);
}

// Plays `path` with -verify through every update of the demo, the game going
// another way from update `divergeAt` on (0: never); the number of checksums
// that matched.
int VerifyRun(const std::string& path, int divergeAt = 0)
{
    FakeClock clock;
    StateApp app(&clock);
    app.mDemoFileName = path;
    app.SplitCommandLine("-fastplay -verify");
    app.mDivergeAt = divergeAt;
    app.Initialize();
    // Steps until the app shuts down or reaches the demo's recorded length, so a replay that does
    // not quit by itself still ends.
    while (!app.mShutdown && app.mUpdateCount < app.mDemoLength)
        LoopStep(app, clock);
    // Counts only the checksums that were compared and matched.
    return app.mVerifiedChecksums;
}

} // namespace

TEST(DemoChecksums, OptionsSetTheIntervalAndVerification)
{
    struct Case {
        const char* line;
        int interval;
        bool verify;
    } cases[] = {{"", 0, false},           {"-checksum=7", 7, false}, {"-checksum", 100, false},
                 {"-checksum=0", 100, false}, {"-verify", 0, true},   {"-checksum=1 -verify", 1, true}};
    for (const auto& c : cases) {
        // A fresh app for each line, so no option carries over to the next case.
        TestApp app;
        app.SplitCommandLine(c.line);
        EXPECT_EQ(app.mDemoChecksumInterval, c.interval) << c.line;
        EXPECT_EQ(app.mVerifyReplay, c.verify) << c.line;
    }
}

TEST(DemoChecksums, RecordingKeepsOneEveryNUpdatesInAVersionThreeFile)
{
    const std::string path = TestFileName(".dmo");
    RecordRun(path, 3, 10);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    DemoFile file;
    ASSERT_EQ(file.Parse(bytes), DemoFile::DEMOFILE_OK);
    EXPECT_EQ(file.mVersion, 3);
    EXPECT_EQ(file.mChecksumInterval, 3);
    ASSERT_EQ(file.mChecksums.size(), 3u); // updates 3, 6 and 9
    EXPECT_NE(file.mChecksums[0], file.mChecksums[1]);
    EXPECT_EQ(file.mLength, 10);
    // Built again from its fields, the file is the same bytes.
    EXPECT_EQ(file.Build(), bytes);

    // Without checksums the file stays version 2, as every older player reads it.
    RecordRun(path, 0, 10);
    // Reads the same path again; the second RecordRun has overwritten it.
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    ASSERT_EQ(file.Parse(bytes), DemoFile::DEMOFILE_OK);
    EXPECT_EQ(file.mVersion, 2);
    EXPECT_TRUE(file.mChecksums.empty());
    RemoveFile(path);
}

TEST(DemoChecksums, EachPartOfTheStateChangesTheChecksum)
{
    FakeClock clock;
    StateApp app(&clock);
    app.Initialize();
    Widget a, b;
    a.Resize(10, 10, 100, 100);
    b.Resize(200, 10, 100, 100);
    app.mWidgetManager->AddWidget(&a);
    // Two widgets, so that moving, resizing, hiding and reordering each have something to act on.
    app.mWidgetManager->AddWidget(&b);
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"update count", [&] { ++app.mUpdateCount; }},
        {"random generator", [&] { Random(); }},
        {"widget moved", [&] { a.Resize(11, 10, 100, 100); }},
        {"widget resized", [&] { b.Resize(200, 10, 100, 101); }},
        {"widget hidden", [&] { b.SetVisible(false); }},
        {"widget order", [&] { app.mWidgetManager->BringToFront(&a); }},
        {"mouse moved", [&] { app.mWidgetManager->MouseMove(50, 60); }},
        {"button held", [&] { app.mWidgetManager->MouseDown(50, 60, 1); }},
        {"game state", [&] { ++app.mGameState; }},
    };
    // The changes build on one app. Each case first checks that taking the checksum twice gives
    // the same value, then that its own change alters it.
    for (const auto& c : cases) {
        uint32_t before = app.ReplayStateChecksum();
        EXPECT_EQ(app.ReplayStateChecksum(), before) << "taking it changes nothing";
        c.change();
        EXPECT_NE(app.ReplayStateChecksum(), before) << c.what;
    }
    // Drawing changes nothing a replay must reproduce.
    uint32_t before = app.ReplayStateChecksum();
    a.MarkDirty();
    app.mWidgetManager->DrawScreen();
    EXPECT_EQ(app.ReplayStateChecksum(), before);
    // a and b are locals whose addresses were given to the manager, so the button is released and
    // both are removed before they go out of scope.
    app.mWidgetManager->MouseUp(50, 60, 1);
    app.mWidgetManager->RemoveWidget(&a);
    app.mWidgetManager->RemoveWidget(&b);
}

TEST(DemoChecksums, DamagedChecksumBlocksMakeAnInvalidFile)
{
    DemoFile good;
    good.mVersion = 3;
    good.mProductVersion = "1.0";
    good.mChecksumInterval = 5;
    good.mChecksums = {1, 2, 3};
    good.mLength = 15;
    // A hand-built version 3 file with an interval of 5 and three checksums.
    good.mRecords = {0x3F, 0x00};
    std::vector<uint8_t> bytes = good.Build();
    DemoFile parsed;
    ASSERT_EQ(parsed.Parse(bytes), DemoFile::DEMOFILE_OK);
    EXPECT_EQ(parsed.mChecksums, good.mChecksums);
    EXPECT_EQ(parsed.mChecksumInterval, 5);

    // The block starts after the product version and the empty marker block.
    const size_t at = 14 + 3 + 8;
    // Writes a 32-bit value low byte first: 1000 becomes E8 03 00 00.
    auto put32 = [](std::vector<uint8_t>& b, size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"block larger than the file", at, 1000},    {"block smaller than its fields", at, 4},
        {"interval of zero", at + 4, 0},             {"interval below zero", at + 4, 0x80000000u},
        {"more checksums than the block holds", at + 8, 4}, {"fewer checksums than the block holds", at + 8, 2},
    };
    for (const auto& c : cases) {
        // Each case damages one field of an untouched copy.
        std::vector<uint8_t> damaged = bytes;
        put32(damaged, c.offset, c.value);
        std::string problem;
        EXPECT_EQ(parsed.Parse(damaged, &problem), DemoFile::DEMOFILE_BAD_CHECKSUM_BLOCK) << c.what;
        EXPECT_NE(problem.find("checksum"), std::string::npos) << c.what << ": " << problem;
        // The player says the file is damaged.
        const std::string path = TestFileName(".dmo");
        WriteBytes(path, damaged);
        TestApp app;
        app.mDemoFileName = path;
        // The product version matches the file's, so only the damaged block can make OpenDemo
        // fail.
        app.mProductVersion = "1.0";
        std::string error;
        EXPECT_FALSE(app.OpenDemo(error)) << c.what;
        EXPECT_EQ(error, "Invalid demo file.") << c.what;
        RemoveFile(path);
    }
    // Cut inside the block.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(at + 2));
    // Cut two bytes into the block's size field, the parse still reports the checksum block.
    EXPECT_EQ(parsed.Parse(cut), DemoFile::DEMOFILE_BAD_CHECKSUM_BLOCK);
}

TEST(DemoChecksums, AReplayMatchesEveryChecksumAndOpensTheChecksums)
{
    const std::string path = TestFileName(".dmo");
    // With an interval of 2 over 12 updates, checksums fall at updates 2, 4, 6, 8, 10 and 12: six
    // in all.
    RecordRun(path, 2, 12);
    {
        TestApp app;
        app.mDemoFileName = path;
        std::string error;
        ASSERT_TRUE(app.OpenDemo(error)) << error;
        EXPECT_EQ(app.mDemoChecksumInterval, 2);
        EXPECT_EQ(app.mDemoChecksums.size(), 6u);
    }
    EXPECT_EQ(VerifyRun(path), 6);
    RemoveFile(path);
}

TEST(DemoChecksumsDeathTest, TheFirstDifferenceEndsTheReplayWithItsUpdateAndBothValues)
{
    // The threadsafe style re-runs the test in the child instead of only forking, so the child
    // starts with no threads half-run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = TestFileName(".dmo");
    RecordRun(path, 2, 12);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    DemoFile file;
    ASSERT_EQ(file.Parse(bytes), DemoFile::DEMOFILE_OK);
    // With an interval of 2, index 2 holds the checksum of update 6.
    const uint32_t atSix = file.mChecksums[2];

    // The game's own state goes another way at update 5: found at update 6,
    // the first checksum after it.
    std::string expected = FormatString("Replay differs from the recording at update 6: state checksum %08X "
                                        "recorded, [0-9A-F]{8} replayed \\(",
                                        atSix);
    // The state changes from update 5 on, so update 4's checksum still matches and update 6's is
    // the first to differ. The run exits with code 1, giving the recorded value and any eight hex
    // digits for the replayed one.
    EXPECT_EXIT(VerifyRun(path, 5),
                ::testing::ExitedWithCode(1), expected);

    // A demo that cannot be played fails a verifying run too.
    EXPECT_EXIT(
        {
            TestApp app;
            app.mDemoFileName = "absent.dmo";
            app.SplitCommandLine("-fastplay -verify");
            app.Initialize();
        },
        ::testing::ExitedWithCode(1), "Demo file not found: absent.dmo");
    // The death-test children share this path, so the file is removed only after both checks.
    RemoveFile(path);
}
