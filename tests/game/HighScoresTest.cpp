#include "app/AppTestSupport.h"
#include "game/HighScores.h"
#include "platform/FileSystem.h"
#include "resources/Common.h"
#include "support/ChildRun.h"
#include "support/FaultInjection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace Kivo;
using namespace KivoTest;
using namespace Quolt;

namespace {

HighScoreEntry Entry(int score, int level = 1, const std::string& date = "2026-12-15")
{
    HighScoreEntry e;
    e.score = score;
    e.level = level;
    e.date = date;
    return e;
}

std::vector<int> Scores(const HighScores& table)
{
    std::vector<int> scores;
    for (const auto& e : table.mEntries)
        scores.push_back(e.score);
    return scores;
}

TEST(HighScores, InsertKeepsTheBestTenBestFirst)
{
    HighScores table;
    struct Step {
        int score;
        int rank; // expected index, -1 when it does not make the table
    };
    const Step steps[] = {
        {500, 0}, {900, 0}, {700, 1}, {0, -1}, {-40, -1}, {100, 3}, {300, 3}, {200, 4}, {800, 1},
        {600, 3}, {400, 5}, {150, 8}, // ten now
        {120, 9},                     // pushes 100 out
        {50, -1},                     // below all ten
        {1000, 0},                    // pushes 120 out
    };
    for (const Step& s : steps)
        EXPECT_EQ(table.Insert(Entry(s.score)), s.rank) << s.score;
    EXPECT_EQ(Scores(table), (std::vector<int>{1000, 900, 800, 700, 600, 500, 400, 300, 200, 150}));
}

TEST(HighScores, AnEqualScoreGoesBelowTheEarlierGame)
{
    HighScores table;
    table.Insert(Entry(500, 2, "2026-01-01"));
    table.Insert(Entry(300, 1, "2026-01-01"));
    EXPECT_EQ(table.Insert(Entry(500, 3, "2026-02-02")), 1);
    EXPECT_EQ(table.mEntries[0].date, "2026-01-01");
    EXPECT_EQ(table.mEntries[1].level, 3);
    // A full table of equal scores takes no further equal one.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table.Insert(Entry(500)), 2 + i);
    EXPECT_EQ(table.mEntries.back().score, 500); // the 300 is out
    EXPECT_EQ(table.Insert(Entry(500)), -1);
    EXPECT_EQ(table.mEntries.size(), 10u);
}

TEST(HighScores, EntryTextRoundTripsAndRefusesWhatIsNotAnEntry)
{
    HighScoreEntry e;
    ASSERT_TRUE(HighScores::Parse(HighScores::Format(Entry(1230, 4, "2026-12-15")), e));
    EXPECT_EQ(e.score, 1230);
    EXPECT_EQ(e.level, 4);
    EXPECT_EQ(e.date, "2026-12-15");
    EXPECT_EQ(HighScores::Format(e), "1230 4 2026-12-15");
    for (const char* bad : {"", "1230", "1230 4", "x 4 2026-12-15", "1230 4 2026-12-15 extra", "0 1 2026-12-15",
                            "1230 0 2026-12-15", "1230 4 <b>", "1230 4 2026-12-15-2026-12-15",
                            "99999999999 4 2026-12-15", "1230  4 2026-12-15", "+5 4 2026-12-15", "1230 4 "})
        EXPECT_FALSE(HighScores::Parse(bad, e)) << bad;
}

// The table is kept in the settings file and read back by the next run, in
// order, with hand-spoilt values left out.
class HighScoresFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = std::string(::testing::TempDir()) + "quolt_scores_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        DeleteDirectoryTree(mDir);
        MakeDirectory(mDir);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        mOldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", mDir.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("XDG_CONFIG_HOME", mOldConfig.c_str(), 1);
        DeleteDirectoryTree(mDir);
    }
    std::string mDir;
    std::string mOldConfig;
};

TEST_F(HighScoresFile, SurvivesARestartThroughTheSettingsFile)
{
    {
        TestApp app;
        app.mRegistryKey = "QuoltTest\\Game";
        HighScores table;
        for (int score : {300, 1200, 50, 800, 300})
            table.Insert(Entry(score, score / 100 + 1, FormatString("2026-12-%02d", score % 28 + 1)));
        table.Save(app);
        // A value spoilt by hand and one of the wrong type are skipped.
        app.RegistryWriteString("HighScores\\6", "lots of points");
        app.RegistryWriteInteger("HighScores\\7", 5000);
    }
    std::ifstream file(mDir + "/QuoltTest/Game/registry.reg");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("HighScores]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"1\"=\"1200 13 2026-12-25\""), std::string::npos) << text.str();

    TestApp next;
    next.mRegistryKey = "QuoltTest\\Game";
    HighScores table;
    table.Load(next);
    EXPECT_EQ(Scores(table), (std::vector<int>{1200, 800, 300, 300, 50}));
    EXPECT_EQ(table.mEntries[0].level, 13);
    EXPECT_EQ(table.mEntries[0].date, "2026-12-25");
    EXPECT_EQ(table.mEntries[4].level, 1);
}

// The table never enters a demo: recording leaves no record of it, and a
// replayed game writes nothing into the player's table (it still shows it).
TEST_F(HighScoresFile, StaysOutOfDemos)
{
    TestApp app;
    app.mRegistryKey = "QuoltTest\\Game";
    HighScores table;
    table.Insert(Entry(900));
    app.mRecording = true;
    table.Save(app);
    table.Load(app);
    EXPECT_EQ(app.mDemoBuffer.ByteLength(), 0);
    EXPECT_EQ(Scores(table), (std::vector<int>{900}));

    app.mRecording = false;
    app.mPlaying = true;
    table.Insert(Entry(1500));
    table.Save(app);
    HighScores shown;
    shown.Load(app);
    EXPECT_EQ(Scores(shown), (std::vector<int>{900}));
    app.mPlaying = false;
}

// A full table and a game that enters it: the old table, the new one and
// what a kill or a full disk may leave.
class HighScoresSave : public HighScoresFile {
protected:
    void SetUp() override
    {
        HighScoresFile::SetUp();
        for (int score = 1000; score >= 100; score -= 100)
            mOld.Insert(Entry(score, score / 100, "2026-11-01"));
        mNew = mOld;
        EXPECT_EQ(mNew.Insert(Entry(550, 7, "2026-12-16")), 5);
        TestApp app;
        app.mRegistryKey = "QuoltTest\\Game";
        ASSERT_TRUE(mOld.Save(app));
        ASSERT_EQ(Stored(), Scores(mOld));
    }
    static std::vector<int> Stored()
    {
        TestApp app;
        app.mRegistryKey = "QuoltTest\\Game";
        HighScores table;
        table.Load(app);
        return Scores(table);
    }
    HighScores mOld, mNew;
};

TEST_F(HighScoresSave, ANewScoreInAFullTableIsOneReplaceOfTheFile)
{
    TestApp app;
    app.mRegistryKey = "QuoltTest\\Game";
    FaultInjection::CountRenamesTo("registry.reg");
    EXPECT_TRUE(mNew.Save(app));
    EXPECT_EQ(FaultInjection::RenameCount(), 1);
    EXPECT_EQ(Stored(), Scores(mNew));
}

// The saving process ends just before its n-th replace of the file, as a
// kill at that moment would; the table left is the old one or the new one.
TEST_F(HighScoresSave, AKillAtAnyReplaceLeavesAWholeTable)
{
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("killed at replace " + std::to_string(n));
        TestApp app;
        app.mRegistryKey = "QuoltTest\\Game";
        ASSERT_TRUE(mOld.Save(app));
        auto run = RunInChild([&] {
            FaultInjection::DieAtRename("registry.reg", n);
            mNew.Save(app);
            return 0;
        });
        ASSERT_TRUE(run.exited);
        std::vector<int> stored = Stored();
        EXPECT_TRUE(stored == Scores(run.code == FaultInjection::kKilledCode ? mOld : mNew))
            << ::testing::PrintToString(stored) << " after exit code " << run.code;
    }
}

// The disk fills after a given number of bytes of the new file: the table is
// the old one or the new one, and a failed save says so once.
TEST_F(HighScoresSave, AFullDiskLeavesAWholeTableAndSaysSo)
{
    for (long room : {0L, 40L, 150L, 400L, 900L, 4000L}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        TestApp app;
        app.mRegistryKey = "QuoltTest\\Game";
        ASSERT_TRUE(mOld.Save(app));
        auto run = RunInChild([&] {
            FaultInjection::LimitWrites("registry.reg.tmp", room);
            return mNew.Save(app) ? 0 : 1;
        });
        ASSERT_TRUE(run.exited);
        std::vector<int> stored = Stored();
        if (run.code == 0) {
            EXPECT_EQ(stored, Scores(mNew));
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(stored, Scores(mOld));
            EXPECT_EQ(CountLinesWith(run.err, "Settings could not be saved to " + mDir), 1) << run.err;
            EXPECT_EQ(CountLinesWith(run.err, std::strerror(ENOSPC)), 1) << run.err;
        }
        if (room == 0)
            EXPECT_EQ(run.code, 1) << "a save onto a full disk was reported as done";
        if (room == 4000)
            EXPECT_EQ(run.code, 0);
    }
}

} // namespace
