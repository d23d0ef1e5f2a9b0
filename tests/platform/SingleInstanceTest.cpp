#include "platform/SingleInstance.h"

#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kivo;

namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRoot = fs::temp_directory_path() / ("kivo_instance_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        for (const char* dir : {"settings", "runA", "runB"}) {
            fs::create_directories(mRoot / dir);
            fs::permissions(mRoot / dir, fs::perms::owner_all);
        }
        mName = "KivoTestMutex" + std::to_string(getpid());
        mSettings = (mRoot / "settings").string();
    }
    void TearDown() override { fs::remove_all(mRoot); }

    fs::path mRoot;
    std::string mName, mSettings;
};

// Waits for one byte on a pipe: the other process has got where it said.
bool Await(int fd)
{
    char c;
    ssize_t n;
    do {
        n = read(fd, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

void Signal(int fd)
{
    char c = 1;
    if (write(fd, &c, 1) != 1)
        _exit(100);
}

} // namespace

TEST_F(SingleInstanceTest, SecondHolderIsRefusedAndNotifiesTheFirst)
{
    SingleInstance first;
    ASSERT_TRUE(first.Acquire(mName, mSettings));
    EXPECT_FALSE(first.TakeNotify());

    SingleInstance second;
    EXPECT_FALSE(second.Acquire(mName, mSettings));
    EXPECT_EQ(second.HolderPid(), getpid());
    EXPECT_TRUE(second.NotifyHolder());
    EXPECT_TRUE(first.TakeNotify());
    EXPECT_FALSE(first.TakeNotify()); // once per notify

    first.Release();
    EXPECT_FALSE(second.NotifyHolder()); // nobody listens any more
    EXPECT_TRUE(second.Acquire(mName, mSettings));
    // The lock is a file in the folder it protects.
    EXPECT_TRUE(fs::exists(mRoot / "settings" / (mName + ".lock")));
}

// Two log-ins with one home and different runtime folders: the second start
// is refused, learns who runs, and its notify reaches the first.
TEST_F(SingleInstanceTest, TwoSessionsWithOneSettingsFolderDoNotBothRun)
{
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const std::string runA = (mRoot / "runA").string(), runB = (mRoot / "runB").string();
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        setenv("XDG_RUNTIME_DIR", runA.c_str(), 1);
        SingleInstance instance;
        if (!instance.Acquire(mName, mSettings))
            _exit(2);
        Signal(ready[1]);
        Await(done[0]);
        _exit(instance.TakeNotify() ? 0 : 3);
    }
    ASSERT_TRUE(Await(ready[0]));
    auto second = KivoTest::RunInChild([&] {
        setenv("XDG_RUNTIME_DIR", runB.c_str(), 1);
        SingleInstance instance;
        if (instance.Acquire(mName, mSettings))
            return 1; // both would run
        if (instance.HolderPid() != first)
            return 2;
        return instance.NotifyHolder() ? 0 : 3;
    });
    Signal(done[1]);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.code, 0) << "1: both ran, 2: wrong holder, 3: the notify failed";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first never got the notify";
}

// A holder forks a child that does not exec (as SDL does for its X11
// message box) and ends: the child neither keeps the lock nor outlives it.
TEST_F(SingleInstanceTest, AForkedChildNeitherKeepsTheLockNorOutlivesTheHolder)
{
    auto run = KivoTest::RunInChild([&] {
        alarm(120); // a child that is never ended would hang this check
        // Orphans come to this process, which can then see how they end.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        int pids[2];
        if (pipe(pids) != 0)
            return 10;
        pid_t holder = fork();
        if (holder == 0) {
            SingleInstance::EndForkedChildrenWithProgram();
            SingleInstance instance;
            if (!instance.Acquire(mName, mSettings))
                _exit(2);
            pid_t box = fork();
            if (box == 0) {
                for (;;)
                    pause(); // the box waits for a click that never comes
            }
            if (write(pids[1], &box, sizeof(box)) != sizeof(box))
                _exit(3);
            _exit(0); // as after SIGTERM: no Release
        }
        close(pids[1]);
        pid_t box = 0;
        if (read(pids[0], &box, sizeof(box)) != sizeof(box)) {
            int status = 0;
            waitpid(holder, &status, 0);
            std::fprintf(stderr, "holder ended with %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            return 11;
        }
        int status = 0;
        waitpid(holder, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 12;
        // The holder is gone; the next start gets the lock whatever the
        // child does.
        SingleInstance next;
        bool acquired = next.Acquire(mName, mSettings);
        if (!acquired)
            kill(box, SIGKILL);
        while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
        }
        if (!acquired)
            return 1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 2;
    });
    ASSERT_TRUE(run.exited) << "the forked child outlived its parent";
    EXPECT_EQ(run.code, 0) << "1: the lock stayed with the forked child, 2: the child did not end with its parent\n"
                           << run.err;
}
