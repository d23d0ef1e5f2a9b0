/*
 * Tests where the program looks for its data and where demo recordings go. DataFolderCandidates
 * turns the program's path into an ordered list of folders, and FindDataFolder returns the first
 * one holding a probe file while reporting every folder it checked. The demo tests point
 * XDG_DATA_HOME at a per-test folder and set the process arguments before Initialize. They then
 * check the demo file name the app derives and what it prints to stderr when that file cannot be
 * written.
 */
#include "app/AppTestSupport.h"
#include "app/DataFolder.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/UserPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Kivo;
using namespace KivoTest;
namespace fs = std::filesystem;

namespace {

TEST(DataFolder, BesideTheProgramThenTheInstalledShareFolder)
{
    // A program inside a folder named bin gets a second candidate: the sibling share folder plus
    // the program's name. A bare program name falls back to the current directory.
    struct Case { const char* program; std::vector<std::string> folders; };
    const Case cases[] = {
        {"/usr/bin/quolt", {"/usr/bin", "/usr/share/quolt"}},
        {"/home/me/kivo/build/bin/quolt", {"/home/me/kivo/build/bin", "/home/me/kivo/build/share/quolt"}},
        {"/opt/quolt/quolt", {"/opt/quolt"}}, // not in a bin folder: beside it only
        {"/bin/game", {"/bin", "/share/game"}},
        {"quolt", {"."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFolderCandidates(c.program), c.folders) << c.program;
}

TEST(DataFolder, TheFirstFolderHoldingTheProbeFileWins)
{
    std::string root = fs::absolute("datafolder_test").string();
    fs::remove_all(root);
    fs::create_directories(root + "/bin");
    std::string program = root + "/bin/game";
    std::vector<std::string> lookedIn;
    // With no probe file anywhere the result is empty, and lookedIn still lists both candidates in
    // order.
    EXPECT_EQ(FindDataFolder(program, "properties/resources.xml", lookedIn), "");
    EXPECT_EQ(lookedIn, (std::vector<std::string>{root + "/bin", root + "/share/game"}));

    fs::create_directories(root + "/share/game/properties");
    std::ofstream(root + "/share/game/properties/resources.xml") << "<ResourceManifest/>";
    EXPECT_EQ(FindDataFolder(program, "properties/resources.xml", lookedIn), root + "/share/game");

    fs::create_directories(root + "/bin/properties");
    std::ofstream(root + "/bin/properties/resources.xml") << "<ResourceManifest/>";
    // Once both folders hold the file, the bin folder wins because it comes first in the list, not
    // because it was filled last.
    EXPECT_EQ(FindDataFolder(program, "properties/resources.xml", lookedIn), root + "/bin");
    fs::remove_all(root);
}

// Demo files: the ones the program names go to the user's data folder, a
// name from the command line is taken against the launch directory, and a
// demo that cannot be written is said so.
class DemoFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whether the variable was set is kept apart from its value, so TearDown can unset it
        // instead of setting it to an empty string.
        const char* old = std::getenv("XDG_DATA_HOME");
        mHadData = old != nullptr;
        mOldData = old ? old : "";
        // One folder per test: ctest runs the tests of this fixture side by side.
        mDataHome = fs::absolute(std::string("demofiles_data_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name())
                        .string();
        fs::remove_all(mDataHome);
        setenv("XDG_DATA_HOME", mDataHome.c_str(), 1);
    }
    void TearDown() override
    {
        // Clears the arguments handed in by UseCommandLine, so the next test starts without them.
        SetProcessArguments(0, nullptr);
        if (mHadData)
            setenv("XDG_DATA_HOME", mOldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        fs::remove_all(mDataHome);
    }
    void UseCommandLine(std::vector<const char*> args)
    {
        // A program path goes in front as argument zero, as a process would receive it.
        args.insert(args.begin(), "/usr/games/testgame");
        SetProcessArguments(static_cast<int>(args.size()), args.data());
    }

    std::string mDataHome;
    std::string mOldData;
    bool mHadData = false;
};

TEST_F(DemoFilesTest, TheDefaultDemoIsWrittenToTheUserDataFolder)
{
    // The key's backslash becomes a folder separator under the data home: KivoTest\Demos gives
    // KivoTest/Demos.
    std::string expected = mDataHome + "/KivoTest/Demos/kivoapp.dmo";
    {
        FakeClock clock;
        TestApp app(&clock);
        app.mRegistryKey = "KivoTest\\Demos";
        // Cleared so that Initialize reads the process arguments set just below.
        app.mCommandLineParsed = false;
        UseCommandLine({"-record"});
        app.Initialize();
        EXPECT_TRUE(app.mRecording);
        EXPECT_EQ(app.mDemoFileName, expected);
        // One update gives the recorder something to write. The file is checked only after the app
        // is destroyed at the end of the block.
        app.RunOneUpdate();
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(expected, bytes));
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_FALSE(FileExists("kivoapp.dmo")) << "nothing beside the program";
}

TEST_F(DemoFilesTest, NumberedDemosAreCountedInTheUserDataFolder)
{
    std::string dir = mDataHome + "/KivoTest/Demos";
    fs::create_directories(dir);
    // With kivoapp1 and kivoapp2 present the next number is 3, and -recnum=2 keeps only two files,
    // so kivoapp1 is removed.
    for (int n : {1, 2})
        std::ofstream(dir + "/kivoapp" + std::to_string(n) + ".dmo") << "x";
    FakeClock clock;
    TestApp app(&clock);
    app.mRegistryKey = "KivoTest\\Demos";
    app.mCommandLineParsed = false;
    UseCommandLine({"-recnum=2"});
    app.Initialize();
    EXPECT_EQ(app.mDemoFileName, dir + "/kivoapp3.dmo");
    EXPECT_FALSE(FileExists(dir + "/kivoapp1.dmo")) << "the oldest goes when two are kept";
    // Recording is switched off before the app goes out of scope; only the chosen name is under
    // test here.
    app.mRecording = false;
}

TEST_F(DemoFilesTest, ARelativeDemoFileIsTakenAgainstTheLaunchDirectory)
{
    FakeClock clock;
    TestApp app(&clock);
    app.mRegistryKey = "KivoTest\\Demos";
    app.mCommandLineParsed = false;
    UseCommandLine({"-record", "-demofile=runs/run.dmo"});
    app.Initialize();
    // runs/run.dmo is joined to LaunchDirectory(), not to the data folder.
    EXPECT_EQ(app.mDemoFileName, LaunchDirectory() + "/runs/run.dmo");
    app.mRecording = false;
}

TEST_F(DemoFilesTest, ADemoThatCannotBeWrittenIsReportedAtStartAndAtTheEnd)
{
    const std::string path = "/nonexistent-kivo-folder/run.dmo";
    std::string atStart, atEnd;
    {
        FakeClock clock;
        TestApp app(&clock);
        app.mCommandLineParsed = false;
        UseCommandLine({"-record", "-demofile=/nonexistent-kivo-folder/run.dmo"});
        // Stderr is captured twice. The first capture spans Initialize, for the warning at start.
        // The second spans the end of the block, where the app's destruction prints the second
        // message.
        testing::internal::CaptureStderr();
        app.Initialize();
        atStart = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
    }
    atEnd = testing::internal::GetCapturedStderr();
    EXPECT_NE(atStart.find("Demo file cannot be written: " + path + "\n"), std::string::npos) << atStart;
    EXPECT_NE(atEnd.find("Demo file could not be written: " + path + ": "), std::string::npos) << atEnd;
}

} // namespace
