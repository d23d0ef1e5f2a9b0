/*
 * Checks how the user data and cache folders are worked out: from XDG_DATA_HOME and XDG_CACHE_HOME
 * when they hold absolute paths, else from HOME, else from the user database. The key set by
 * SetUserPathKey is appended after its '\' separators and '..' parts are handled. Each test
 * changes the process environment, so the fixture saves the three variables before the test body
 * runs and puts them back afterwards. The test with no home at all runs in a child, so its fault
 * injection and its one-time warning stay out of this process.
 */
#include "platform/UserPaths.h"

#include "support/ChildRun.h"
#include "support/FaultInjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

using namespace Kivo;
namespace fs = std::filesystem;

class UserPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id, so two test runs at once do not share a folder.
        mRoot = fs::temp_directory_path() / ("kivo_userpaths_" + std::to_string(::getpid()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        Save("XDG_DATA_HOME");
        Save("XDG_CACHE_HOME");
        Save("HOME");
    }
    void TearDown() override
    {
        // Each variable goes back to exactly its earlier state: it is unset if it was missing
        // before, rather than set to an empty string.
        for (auto& [name, value] : mSaved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The key is state that outlives the test, so it is put back to the value the other tests
        // start from.
        SetUserPathKey("Kivo");
        fs::remove_all(mRoot);
    }
    void Save(const char* name)
    {
        const char* v = std::getenv(name);
        // The bool records whether the variable was present, because a null result from getenv
        // cannot be stored in the string.
        mSaved[name] = {v != nullptr, v ? v : ""};
    }
    fs::path mRoot;
    std::map<std::string, std::pair<bool, std::string>> mSaved;
};

TEST_F(UserPathsTest, XdgFoldersWithKeyPathAndCreatedParents)
{
    setenv("XDG_DATA_HOME", (mRoot / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (mRoot / "cache").c_str(), 1);
    // Each backslash in the key becomes a folder separator, giving two nested folders under each
    // root.
    SetUserPathKey("Quolt\\Game");
    EXPECT_EQ(UserDataDir(), (mRoot / "data/Quolt/Game").string());
    EXPECT_EQ(UserCacheDir(), (mRoot / "cache/Quolt/Game").string());

    // The name is split on '\' as well, and its parent folders are created but the file itself is
    // not.
    std::string shot = UserDataPath("_screenshots\\image0.png");
    EXPECT_EQ(shot, (mRoot / "data/Quolt/Game/_screenshots/image0.png").string());
    EXPECT_TRUE(fs::is_directory(mRoot / "data/Quolt/Game/_screenshots"));
    EXPECT_FALSE(fs::exists(shot)); // only the folders are made

    // ".." never leaves the folder, in the key or in the name.
    SetUserPathKey("..\\..\\etc");
    // Each '..' is dropped rather than followed, so only "etc" is left and the path stays under
    // the data root.
    EXPECT_EQ(UserDataDir(), (mRoot / "data/etc").string());
    EXPECT_EQ(UserCachePath("../x.wav"), (mRoot / "cache/etc/x.wav").string());
}

TEST_F(UserPathsTest, HomeDefaultsAndFailures)
{
    unsetenv("XDG_DATA_HOME");
    // A relative XDG_CACHE_HOME is ignored, and the HOME default is used instead, as the expected
    // ".cache" path shows.
    setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    setenv("HOME", mRoot.c_str(), 1);
    SetUserPathKey("Acme");
    EXPECT_EQ(UserDataDir(), (mRoot / ".local/share/Acme").string());
    EXPECT_EQ(UserCacheDir(), (mRoot / ".cache/Acme").string());

    // A folder that cannot be made gives an empty path, not a wrong one.
    fs::create_directories(mRoot / "ro");
    // With read and execute permission only, the key folder cannot be created inside, so the path
    // must come back empty.
    fs::permissions(mRoot / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    setenv("XDG_DATA_HOME", (mRoot / "ro").c_str(), 1);
    if (::geteuid() != 0) // root writes anywhere
        EXPECT_EQ(UserDataPath("demo.dmo"), "");
    // Write permission is restored so that TearDown can remove the tree.
    fs::permissions(mRoot / "ro", fs::perms::owner_all);

}

TEST_F(UserPathsTest, WithoutHomeTheUserDatabaseNamesTheFolder)
{
    // A session started without HOME (a service, some log-in paths) still
    // keeps its files in the user's home from the user database.
    const passwd* pw = getpwuid(getuid());
    // Without such an entry there is no expected folder to compare against, so the test stops
    // here.
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/') << "this test needs a user database entry";
    const std::string home = pw->pw_dir;
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    SetUserPathKey("Acme");
    // An unset, an empty and a relative HOME are each treated as no HOME, and each falls back to
    // the database entry.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative"}) {
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(HomeFolder(), home) << (value ? value : "(unset)");
        EXPECT_EQ(UserDataDir(), home + "/.local/share/Acme");
        EXPECT_EQ(UserCacheDir(), home + "/.cache/Acme");
    }
}

TEST_F(UserPathsTest, WithNoHomeAtAllNothingIsKeptAndThatIsSaidOnce)
{
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    SetUserPathKey("Acme");
    // This runs in a child so that the hidden user database and the warning do not reach this
    // process or the tests that follow.
    auto run = KivoTest::RunInChild([] {
        FaultInjection::HideUserDatabase(true);
        bool empty = HomeFolder().empty() && UserDataDir().empty() && UserCacheDir().empty() &&
                     UserDataPath("x.dmo").empty() && UserCachePath("y.wav").empty();
        return empty ? 0 : 1;
    });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.code, 0) << "a path was given without any home";
    // Five lookups each find no home, yet the warning is printed once, and stderr holds only that
    // one line.
    EXPECT_EQ(KivoTest::CountLinesWith(run.err, "No home folder"), 1) << run.err;
    EXPECT_NE(run.err.find("not kept"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST_F(UserPathsTest, ArgumentsAreRelativeToLaunchDirectory)
{
    std::string launch = LaunchDirectory();
    ASSERT_FALSE(launch.empty());
    EXPECT_EQ(ResolveUserArgumentPath("/abs/run.dmo"), "/abs/run.dmo");
    EXPECT_EQ(ResolveUserArgumentPath("run.dmo"), launch + "/run.dmo");
    // Changing folder later does not move the launch directory.
    fs::path before = fs::current_path();
    // The working directory moves here, but the launch directory was read earlier, so resolved
    // arguments do not change.
    fs::current_path(mRoot);
    EXPECT_EQ(ResolveUserArgumentPath("run.dmo"), launch + "/run.dmo");
    fs::current_path(before);
}

} // namespace
