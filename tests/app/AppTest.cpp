/*
 * Google Test cases for the application base, run through TestApp and small subclasses that record
 * or extend what it does. They cover the random number generator against std::mt19937,
 * command-line splitting, numbered demos and --help output, run statistics, settings kept in a
 * registry-style file under XDG_CONFIG_HOME, mute counting, dialog bookkeeping, crash report text,
 * the string table and browser launching. Several tests change process-wide state (process
 * arguments, PATH, XDG_CONFIG_HOME) and then put it back or set it afresh per test.
 */
#include "app/AppTestSupport.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "platform/UserPaths.h"
#include "resources/Common.h"
#include "widgets/Dialog.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kivo;
using namespace KivoTest;

namespace {

// ---- random numbers ----

// The reference: the standard library's MT19937 given the state that the
// older linear-congruential seeding produces.
std::mt19937 ReferenceGenerator(uint32_t seed)
{
    std::ostringstream state;
    // Seed 0 is taken as 4357; each of the 624 state words is the previous one times 69069,
    // wrapping in 32 bits.
    uint32_t word = seed ? seed : 4357;
    for (int i = 0; i < 624; ++i) {
        state << word << ' ';
        word *= 69069u;
    }
    state << 624; // position: regenerate before the first output
    // Streaming the words and a position into a default generator installs exactly that state in
    // place of the standard seeding.
    std::mt19937 gen;
    std::istringstream in(state.str());
    in >> gen;
    return gen;
}

TEST(Random, MatchesReferenceMersenneTwister)
{
    for (uint32_t seed : {1u, 4357u, 123456789u}) {
        std::mt19937 ref = ReferenceGenerator(seed);
        // Random is compared with the reference output masked to its low 31 bits, so it must match
        // bit for bit below the sign bit.
        SeedRandom(seed);
        for (int i = 0; i < 2000; ++i) // crosses a regeneration of the state
            ASSERT_EQ(Random(), ref() & 0x7FFFFFFFu) << "seed " << seed << " output " << i;
    }
}

TEST(Random, SeedZeroIsSeed4357AndResultsAreNonNegative)
{
    SeedRandom(0);
    std::vector<uint32_t> zero;
    // 700 outputs run past the first 624, so the comparison also covers a regeneration of the
    // state.
    for (int i = 0; i < 700; ++i)
        zero.push_back(Random());
    SeedRandom(4357);
    for (int i = 0; i < 700; ++i) {
        uint32_t v = Random();
        EXPECT_EQ(v, zero[i]);
        // Read as signed, each value must be non-negative, so the top bit is always clear.
        EXPECT_GE(static_cast<int32_t>(v), 0);
    }
}

// ---- command line ----

class OptionRecorder : public TestApp {
public:
    // Records each name and value pair in order instead of acting on it, so tests can compare what
    // the splitter produced.
    void HandleCommandLineOption(const std::string& name, const std::string& value) override
    {
        mOptions.push_back({name, value});
    }
    std::vector<std::pair<std::string, std::string>> mOptions;
};

TEST(CommandLine, SplitsNamesValuesAndQuotes)
{
    // Quotes group words and are removed, only the first '=' splits name from value, a run of
    // spaces is one separator, a quoted token keeps its space in the name, and a lone '=' yields
    // an empty name and value.
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"-play", {{"-play", ""}}},
        {"-play -demofile=a.dmo", {{"-play", ""}, {"-demofile", "a.dmo"}}},
        {"-demofile=\"my demo.dmo\"", {{"-demofile", "my demo.dmo"}}},
        {"-demofile=\"a=b\"", {{"-demofile", "a=b"}}},
        {"-demofile=run=1.dmo", {{"-demofile", "run=1.dmo"}}},
        {"-a  -b", {{"-a", ""}, {"-b", ""}}},
        {"\"-x y\" -z", {{"-x y", ""}, {"-z", ""}}},
        {"-a =", {{"-a", ""}, {"", ""}}},
    };
    for (const auto& c : cases) {
        OptionRecorder app;
        app.SplitCommandLine(c.text);
        EXPECT_EQ(app.mOptions, c.expected) << c.text;
    }
}

TEST(CommandLine, ProcessCommandLineSkipsTheProgramName)
{
    const char* argv[] = {"/opt/my games/quolt", "-record", "-demofile=x y.dmo"};
    SetProcessArguments(3, argv);
    // An argument with a space is quoted when the command line is rebuilt, and ReadCommandLine
    // leaves argv[0] out of the options.
    EXPECT_EQ(GetProcessCommandLine(), "\"/opt/my games/quolt\" -record \"-demofile=x y.dmo\"");
    OptionRecorder app;
    app.ReadCommandLine();
    EXPECT_TRUE(app.mCommandLineParsed);
    std::vector<std::pair<std::string, std::string>> expected = {{"-record", ""}, {"-demofile", "x y.dmo"}};
    EXPECT_EQ(app.mOptions, expected);
    // Clearing the arguments keeps them from reaching later tests.
    SetProcessArguments(0, nullptr);
}

// Each argument reaches the option handler exactly as the shell passed it:
// the name up to the first '=', the value all the rest.
TEST(CommandLine, ArgumentsKeepEveryCharacterOfTheirValue)
{
    const char* argv[] = {"quolt", "-demofile=run=1.dmo", "-demofile=say \"hi\".dmo", "-demofile=a b=c.dmo",
                          "-record", "", "-reporthost=", "-x=\"q\""};
    SetProcessArguments(8, argv);
    OptionRecorder app;
    app.ReadCommandLine();
    SetProcessArguments(0, nullptr);
    // The empty argument yields no option, so seven arguments give six pairs; quotes inside a
    // value stay as they were passed.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"-demofile", "run=1.dmo"}, {"-demofile", "say \"hi\".dmo"}, {"-demofile", "a b=c.dmo"},
        {"-record", ""},            {"-reporthost", ""},               {"-x", "\"q\""}};
    EXPECT_EQ(app.mOptions, expected);
}

TEST(CommandLine, DemoFileNamedWithEqualsSignIsThatFile)
{
    const char* argv[] = {"quolt", "-record", "-demofile=/tmp/run=1.dmo"};
    SetProcessArguments(3, argv);
    TestApp app;
    app.ReadCommandLine();
    SetProcessArguments(0, nullptr);
    // The '=' inside the path stays in the file name, since only the first one splits.
    EXPECT_EQ(app.mDemoFileName, "/tmp/run=1.dmo");
    EXPECT_TRUE(app.mRecording);
}

TEST(CommandLine, ModesAndDemoFileNames)
{
    TestApp app;
    app.SplitCommandLine("-demofile=\"saved run.dmo\" -record");
    // A relative name is taken against the directory the user started in.
    EXPECT_EQ(app.mDemoFileName, LaunchDirectory() + "/saved run.dmo");
    EXPECT_TRUE(app.mRecording);
    EXPECT_FALSE(app.mPlaying);
    // -play turns recording off but keeps the demo file name from the earlier call.
    app.SplitCommandLine("-play");
    EXPECT_TRUE(app.mPlaying);
    EXPECT_FALSE(app.mRecording);
    EXPECT_EQ(app.mDemoFileName, LaunchDirectory() + "/saved run.dmo");
    app.SplitCommandLine("-demofile=/var/tmp/run.dmo");
    // An absolute name is kept as given.
    EXPECT_EQ(app.mDemoFileName, "/var/tmp/run.dmo");
    app.SplitCommandLine("-screensaver");
    EXPECT_TRUE(app.mScreenSaverMode);
}

TEST(CommandLine, NumberedDemos)
{
    std::string dir = "numbered_demos";
    DeleteDirectoryTree(dir);
    ASSERT_TRUE(MakeDirectory(dir));
    for (int n : {1, 2, 3})
        std::ofstream(dir + "/run" + std::to_string(n) + ".dmo") << "x";
    std::ofstream(dir + "/runx.dmo") << "x"; // not a number: ignored

    TestApp app;
    // Demo names are this prefix, a number and .dmo.
    app.mDemoPrefix = dir + "/run";
    app.SplitCommandLine("-playnum=2");
    EXPECT_EQ(app.mDemoFileName, dir + "/run2.dmo");
    EXPECT_TRUE(app.mPlaying);

    app.SplitCommandLine("-recnum=3");
    // Recording with -recnum=3 deletes run1 of the three present and names the new demo with the
    // number after the highest.
    EXPECT_FALSE(FileExists(dir + "/run1.dmo"));
    EXPECT_TRUE(FileExists(dir + "/run3.dmo"));
    EXPECT_EQ(app.mDemoFileName, dir + "/run4.dmo");
    EXPECT_TRUE(app.mRecording);
    EXPECT_FALSE(app.mPlaying);

    app.SplitCommandLine("-playnum=0"); // k - 1 is at least 0: the newest
    EXPECT_EQ(app.mDemoFileName, dir + "/run3.dmo");
    DeleteDirectoryTree(dir);
}

TEST(CommandLineDeathTest, UnknownOptionEndsWithExitCodeTwo)
{
    // The child must exit with code 2 and print the bad option and a pointer to --help on standard
    // error.
    EXPECT_EXIT(
        {
            TestApp app;
            app.SplitCommandLine("-bogus");
        },
        ::testing::ExitedWithCode(2), "FATAL ERROR: Invalid Command Line Param: -bogus\nTry '.*--help' for the options");
}

// A game's own option, listed in --help beside the framework's.
class OptionGame : public TestApp {
public:
    OptionGame()
    {
        mProductName = "Option Game";
        mProductVersion = "2.5";
        // Registers a game option with its value name and help, so it appears in CommandLineUsage
        // and reaches HandleCommandLineOption.
        AddCommandLineOption("-level", "N", "start at level N");
    }
    void HandleCommandLineOption(const std::string& name, const std::string& value) override
    {
        // Anything but -level goes to the base handler, so the framework's options keep working.
        if (name == "-level")
            mLevel = std::stoi(value);
        else
            TestApp::HandleCommandLineOption(name, value);
    }
    int mLevel = 0;
};

TEST(CommandLine, UsageListsEveryOptionWithOneLineOfHelp)
{
    OptionGame app;
    std::string usage = app.CommandLineUsage();
    for (const char* option : {"-record ", "-play ", "-demofile=FILE ", "-recnum=N ", "-playnum=K ", "-fastplay ", "-checksum=N ", "-verify ",
                               "-screensaver ", "-crash ", "-reporthost=HOST ", "-stats ", "-h, --help ",
                               "--version ", "-level=N "}) {
        // Each option must begin a line after a two-space indent, written with its value name.
        size_t at = usage.find("\n  " + std::string(option));
        ASSERT_NE(at, std::string::npos) << option << " missing from:\n" << usage;
        size_t end = usage.find('\n', at + 1);
        // Something to say after the name, on the same line.
        EXPECT_GT(usage.find_first_not_of(' ', at + 3 + std::strlen(option)), at) << option;
        // The line must be more than 12 characters longer than the option name, so its help text
        // follows on the same line.
        EXPECT_GT(end - at, std::strlen(option) + 12) << option;
    }
    // The game's options come under their own heading named after the product.
    EXPECT_NE(usage.find("Options of Option Game:\n  -level=N"), std::string::npos) << usage;
    app.SplitCommandLine("-level=4");
    EXPECT_EQ(app.mLevel, 4);
}

// What an option prints on standard output before it ends the process
// (with code 0: checked here).
std::string OutputOfOption(const char* option)
{
    // The child process writes into this file, which the parent reads back after waiting for it.
    std::string file = std::string(::testing::TempDir()) + "kivo_option_output.txt";
    std::remove(file.c_str());
    pid_t pid = fork();
    if (pid == 0) {
        // Exit codes 99 and 98 tell a failed redirect and an option that returned instead of
        // ending the process apart from the expected 0.
        if (!std::freopen(file.c_str(), "w", stdout))
            _exit(99);
        OptionGame app;
        app.SplitCommandLine(option);
        _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << option;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(file.c_str());
    return text.str();
}

TEST(CommandLine, HelpGoesToStandardOutputAndVersionNamesTheProduct)
{
    std::string help = OutputOfOption("--help");
    // rfind from position 0 checks that the help text starts with the usage line.
    EXPECT_EQ(help.rfind("Usage: ", 0), 0u) << help;
    EXPECT_NE(help.find("  -level=N"), std::string::npos) << help;
    EXPECT_NE(help.find("  -record"), std::string::npos) << help;
    EXPECT_EQ(OutputOfOption("-h"), help);
    // --version prints the product name and version and nothing else.
    EXPECT_EQ(OutputOfOption("--version"), "Option Game 2.5\n");
}

// ---- statistics at the end of a run ----

TEST(RunStatistics, AverageFrameRateIsFramesPerSecondOfTheRun)
{
    TestApp app;
    app.mDrawCount = 1000;
    app.mDrawTime = 150; // drawing took 0.15 s of a 10 s run: 100 frames a second, not 6666
    app.mBltTime = 0;
    app.mSleepCount = 7;
    app.mUpdateCount = 1000;
    // The elapsed time is in milliseconds: 10000 is 10 seconds, and 1000 frames over 10 seconds
    // make 100.
    std::string text = app.RunStatisticsText(10000);
    EXPECT_NE(text.find("Avg FPS       = 100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Seconds       = 10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Sleep Count   = 7\n"), std::string::npos) << text;
    // Seven lines in all, each ending in a newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    // With no elapsed time there is no frame-rate line at all.
    EXPECT_EQ(app.RunStatisticsText(0).find("Avg FPS"), std::string::npos);
}

// Ends its run after a few updates.
class ShortRunApp : public TestApp {
public:
    using TestApp::TestApp;
    void RunOneUpdate() override
    {
        TestApp::RunOneUpdate();
        // Shutdown after the fifth update ends Run, so the test does not loop forever.
        if (++mUpdates == 5)
            Shutdown();
    }
    int mUpdates = 0;
};

TEST(RunStatistics, PrintedOnlyWithTheStatsOptionOrDeveloperKeys)
{
    // Statistics appear with -stats alone or with developer keys alone, and not without either.
    struct Case {
        const char* options;
        bool debugKeys;
        bool printed;
    } cases[] = {{"", false, false}, {"-stats", false, true}, {"", true, true}};
    for (const Case& c : cases) {
        FakeClock clock;
        ShortRunApp app(&clock);
        app.mAutoStartLoading = false;
        app.SplitCommandLine(c.options);
        app.Initialize();
        app.mDebugKeys = c.debugKeys;
        ::testing::internal::CaptureStderr();
        app.Run();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Update Count  = ") != std::string::npos, c.printed) << c.options << c.debugKeys << err;
        EXPECT_EQ(err.find("Avg FPS") != std::string::npos, c.printed) << c.options << c.debugKeys << err;
    }
}

// ---- settings ----

struct SettingsFixture : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        // A folder per test name keeps tests from seeing each other's settings; XDG_CONFIG_HOME
        // points the store at it.
        dir = std::string(::testing::TempDir()) + "kivo_settings_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        DeleteDirectoryTree(dir);
        MakeDirectory(dir);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override { DeleteDirectoryTree(dir); }
    // The key Test\Product maps to nested folders below the config folder.
    std::string File() const { return dir + "/Test/Product/registry.reg"; }
};

TEST_F(SettingsFixture, FirstStartUsesDefaultsAndMarksTheRunInProgress)
{
    TestApp app;
    app.mRegistryKey = "Test\\Product";
    app.LoadSettings();
    EXPECT_DOUBLE_EQ(app.mMusicVolume, 0.85);
    EXPECT_DOUBLE_EQ(app.mSfxVolume, 0.85);
    EXPECT_TRUE(app.mWantWindowed);
    EXPECT_EQ(app.mPreferredX, -1);
    // With no InProgress mark from an earlier run the last run counts as clean, and loading sets
    // InProgress to 1.
    EXPECT_TRUE(app.mLastRunClean);
    int v = 0;
    EXPECT_TRUE(app.RegistryReadInteger("InProgress", &v));
    EXPECT_EQ(v, 1);

    // A run that never saved is seen at the next start.
    TestApp next;
    next.mRegistryKey = "Test\\Product";
    next.LoadSettings();
    EXPECT_FALSE(next.mLastRunClean);
}

TEST_F(SettingsFixture, SaveAndLoadRoundTrip)
{
    {
        TestApp app;
        app.mRegistryKey = "Test\\Product";
        app.mMusicVolume = 0.5;
        app.mSfxVolume = 0.85;
        app.mMuteCount = 2;
        app.mAutoMuteCount = 1; // one user mute, one automatic
        app.mWantWindowed = false;
        app.mPreferredX = 12;
        app.mPreferredY = -40;
        app.mWaitForVSync = true;
        app.SaveSettings();
    }
    std::ifstream in(File());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Volumes are stored as whole percents in hex: 0.85 is 85, 0x55, and 0.5 is 50, 0x32. Saving
    // clears InProgress to 0.
    EXPECT_NE(text.find("\"SfxVolume\"=dword:00000055"), std::string::npos) << text;
    EXPECT_NE(text.find("\"MusicVolume\"=dword:00000032"), std::string::npos);
    EXPECT_NE(text.find("\"InProgress\"=dword:00000000"), std::string::npos);

    TestApp app;
    app.mRegistryKey = "Test\\Product";
    app.LoadSettings();
    EXPECT_DOUBLE_EQ(app.mMusicVolume, 0.5);
    EXPECT_DOUBLE_EQ(app.mSfxVolume, 0.85);
    // Only user mutes are saved: 2 mutes less 1 automatic gives 1.
    EXPECT_EQ(app.mMuteCount, 1);
    EXPECT_FALSE(app.mWantWindowed);
    EXPECT_EQ(app.mPreferredX, 12);
    EXPECT_EQ(app.mPreferredY, -40);
    EXPECT_TRUE(app.mWaitForVSync);
    // The InProgress 0 written by the save marks the last run clean.
    EXPECT_TRUE(app.mLastRunClean);
}

TEST_F(SettingsFixture, WrongTypeAndMalformedLinesReadAsMissing)
{
    MakeDirectory(dir + "/Test");
    MakeDirectory(dir + "/Test/Product");
    std::ofstream(File()) << "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Product]\n"
                             "\"MusicVolume\"=\"40\"\n"
                             "\"SfxVolume\"=dword:zz\n"
                             "garbage line that means nothing\n"
                             "\"PreferredX\"=dword:00000007\n";
    TestApp app;
    app.mRegistryKey = "Test\\Product";
    app.LoadSettings();
    // A string value and a malformed dword both read as missing, so the volumes keep their 0.85
    // defaults while the valid PreferredX still loads.
    EXPECT_DOUBLE_EQ(app.mMusicVolume, 0.85);
    EXPECT_DOUBLE_EQ(app.mSfxVolume, 0.85);
    EXPECT_EQ(app.mPreferredX, 7);

    // Writing keeps the lines it does not understand.
    app.SaveSettings();
    std::ifstream in(File());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("garbage line that means nothing"), std::string::npos);
    // The string MusicVolume is replaced by a dword one, not added beside it.
    EXPECT_NE(text.find("\"MusicVolume\"=dword:00000055"), std::string::npos);
    EXPECT_EQ(text.find("\"MusicVolume\"=\"40\""), std::string::npos);
}

TEST_F(SettingsFixture, EmptyKeyTouchesNothing)
{
    TestApp app;
    app.mRegistryKey = "";
    EXPECT_FALSE(app.RegistryWriteInteger("MusicVolume", 5));
    int v;
    EXPECT_FALSE(app.RegistryReadInteger("MusicVolume", &v));
    app.LoadSettings();
    app.SaveSettings();
    std::vector<DirEntry> entries;
    ListDirectory(dir, entries);
    // With an empty key nothing is read or written, and nothing appears in the config folder.
    EXPECT_TRUE(entries.empty());
}

TEST_F(SettingsFixture, SubKeysStringsAndErase)
{
    TestApp app;
    app.mRegistryKey = "Test\\Product";
    EXPECT_TRUE(app.RegistryWriteString("Test3D\\RuntimeError", "bad \"driver\"\\x"));
    EXPECT_TRUE(app.RegistryWriteBoolean("Is3D", true));
    uint8_t buf[64];
    uint32_t type = 0, len = sizeof(buf);
    // len carries the buffer size in and the value's length out.
    ASSERT_TRUE(app.RegistryRead("Test3D\\RuntimeError", type, buf, len));
    EXPECT_EQ(type, static_cast<uint32_t>(REG_SZ));
    // Quotes and backslashes in the string come back unchanged after passing through the file.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "bad \"driver\"\\x");
    // The value lives in its own sub-key, not beside the product's values.
    len = sizeof(buf);
    EXPECT_FALSE(app.RegistryRead("RuntimeError", type, buf, len));
    // A buffer too small for the value is a failed read.
    len = 3;
    EXPECT_FALSE(app.RegistryRead("Test3D\\RuntimeError", type, buf, len));

    bool flag = false;
    EXPECT_TRUE(app.RegistryReadBoolean("Is3D", &flag));
    EXPECT_TRUE(flag);
    app.RegistryEraseValue("Is3D");
    EXPECT_FALSE(app.RegistryReadBoolean("Is3D", &flag));
    int v;
    EXPECT_FALSE(app.RegistryReadInteger("Test3D\\RuntimeError", &v)); // a string is not a number
}

TEST(SettingsStoreFile, KeyPathsStayInsideTheConfigFolder)
{
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(SettingsStore::FileForKey("Quolt\\Game"), "/cfg/Quolt/Game/registry.reg");
    // A key with ".." parts, or an empty key, maps to no file, so no settings file lands outside
    // the config folder.
    EXPECT_EQ(SettingsStore::FileForKey("..\\..\\etc"), "");
    EXPECT_EQ(SettingsStore::FileForKey(""), "");
}

// ---- volumes and muting ----

TEST(Volumes, MuteNestsAndOnlyUserMutesAreCounted)
{
    TestApp app;
    app.Initialize();
    // One mute of each kind: the application stays muted until both are undone.
    app.Mute(false);
    app.Mute(true);
    EXPECT_TRUE(app.IsMuted());
    app.Unmute(true);
    EXPECT_TRUE(app.IsMuted());
    app.Unmute(false);
    EXPECT_FALSE(app.IsMuted());
    app.Unmute(false); // never below zero
    EXPECT_EQ(app.mMuteCount, 0);
    app.SetMusicVolume(0.3);
    EXPECT_DOUBLE_EQ(app.GetMusicVolume(), 0.3);
}

// ---- dialogs ----

class TestDialog : public Dialog {
public:
    explicit TestDialog(bool modal, int* deleted) : mDeleted(deleted) { mIsModal = modal; }
    ~TestDialog() override { ++*mDeleted; }
    int* mDeleted;
};

TEST(Dialogs, ModalBaseFollowsTheLastModalDialog)
{
    // Declared before the application, whose destructor deletes the dialogs
    // still open and so counts into it.
    int deleted = 0;
    TestApp app;
    app.Initialize();
    auto* a = new TestDialog(true, &deleted);
    auto* b = new TestDialog(false, &deleted);
    auto* c = new TestDialog(true, &deleted);
    app.AddDialog(1, a);
    app.AddDialog(2, b);
    app.AddDialog(3, c);
    EXPECT_EQ(app.GetDialogCount(), 3);
    // The modal base is the last modal dialog added; b is not modal, so c follows a.
    EXPECT_EQ(app.mWidgetManager->mModalBase, c);

    EXPECT_TRUE(app.RemoveDialog(3));
    EXPECT_EQ(c->mResult, 0); // closed without an answer
    // Removing c returns the base to a, passing over the non-modal b.
    EXPECT_EQ(app.mWidgetManager->mModalBase, a);
    EXPECT_EQ(app.GetDialog(3), nullptr);
    EXPECT_FALSE(app.RemoveDialog(3));
    EXPECT_EQ(deleted, 0); // deleted at the next safe point, not at once
    app.DeletePendingWidgets();
    EXPECT_EQ(deleted, 1);

    // Replacing an id removes the old dialog first.
    auto* d = new TestDialog(false, &deleted);
    // Adding under id 2 puts d in place of b, which then waits for deletion as c did.
    app.AddDialog(2, d);
    EXPECT_EQ(app.GetDialog(2), d);
    app.DeletePendingWidgets();
    EXPECT_EQ(deleted, 2);
    // Waiting for a dialog that is gone returns at once.
    app.RunMessageLoop(7);
}

// ---- crash report text ----

TEST(CrashText, DescribesTheRun)
{
    TestApp app;
    app.mProductName = "Quolt Game";
    app.mProductVersion = "1.0";
    // The thread id is printed in upper-case hex without a prefix; every line ends in CRLF.
    app.mMainThreadId = 0x1A2B;
    app.mUpdateCount = 4321;
    std::string text = app.DescribeForCrashReport();
    // An unset load time prints as 00:00:00, and the test app is not fullscreen.
    EXPECT_EQ(text, "Product: Quolt Game\r\nVersion: 1.0\r\nTime Loaded: 00:00:00\r\nFullscreen: No\r\n"
                    "Primary ThreadId: 1A2B\r\nUpdate Count: 4321\r\n");
}

TEST(StringTable, BuiltInsAndReplacement)
{
    // Built-in strings need no setup; a missing id returns the given default, and SetString
    // replaces a built-in.
    TestApp app;
    EXPECT_EQ(app.GetString("DIALOG_BUTTON_CANCEL", ""), "CANCEL");
    EXPECT_EQ(app.GetString("NEW_VERSION_BODY", "").substr(0, 48),
              "There is an update available for this product.  ");
    EXPECT_EQ(app.GetString("MISSING", "dflt"), "dflt");
    app.SetString("DIALOG_BUTTON_OK", "Fine");
    EXPECT_EQ(app.GetString("DIALOG_BUTTON_OK", ""), "Fine");
}

} // namespace

// ---- browser launch ----

TEST(Browser, AddressReachesTheOpenerAsOneArgumentWithoutAShell)
{
    // A stand-in opener on PATH that writes its arguments, one per line.
    std::string dir = std::string(::testing::TempDir()) + "kivo_fake_opener";
    DeleteDirectoryTree(dir);
    MakeDirectory(dir);
    std::string out = dir + "/args.txt";
    {
        std::ofstream script(dir + "/xdg-open");
        // The script appends each argument on its own line, so a first line equal to the address
        // shows it arrived as one argument.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out << "'; done\n";
    }
    chmod((dir + "/xdg-open").c_str(), 0755);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    // Putting the folder first on PATH makes this script the xdg-open that is found.
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    TestApp app;
    // The address holds '&', ';' and a $( ) command; a shell would split it and run touch, leaving
    // the pwned file.
    std::string url = "http://example.invalid/?a=1&b=$(touch " + dir + "/pwned);x";
    EXPECT_TRUE(app.LaunchBrowser(url, false));
    EXPECT_TRUE(app.mBrowserLaunched);
    EXPECT_TRUE(app.LaunchBrowser(url, false)); // pending for the same address: nothing new

    // The opener runs detached: wait for its output to appear.
    std::string text;
    // Up to 500 tries 10 ms apart, about five seconds, until the first line appears.
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::ifstream in(out);
        std::getline(in, text);
        if (text.empty())
            usleep(10000);
    }
    EXPECT_EQ(text, url);
    EXPECT_FALSE(FileExists(dir + "/pwned"));

    app.OnBrowserReturned(url);
    EXPECT_FALSE(app.mBrowserLaunched);

    // Without any opener the launch fails and is not left pending.
    setenv("PATH", dir.c_str(), 1);
    // With PATH cut down to the now empty folder, no xdg-open can be found.
    RemoveFile(dir + "/xdg-open");
    EXPECT_FALSE(app.LaunchBrowser("http://example.invalid/", true));
    EXPECT_FALSE(app.mBrowserLaunched);
    // PATH is put back so later tests find their programs.
    setenv("PATH", oldPath.c_str(), 1);
    DeleteDirectoryTree(dir);
}
