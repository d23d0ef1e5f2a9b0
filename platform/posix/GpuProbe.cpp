/*
 * Runs a GPU test in a child process and gathers its standard output as the answer, either
 * directly or on a detached thread. By default the child is this same program started with
 * kGpuProbeOption; SetGpuProbeCommand can name another program and argument. StartGpuProbe runs at
 * most one probe at a time into a shared PendingProbe. GpuProbeFinished polls that probe, and
 * TakeGpuProbe removes it, blocking until the thread has stored the result; after that a new probe
 * can start.
 */
#include "platform/GpuProbe.h"

#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Kivo {

namespace {
std::string gProbeProgram;
std::string gProbeArgument;

// A probe running on its thread; the thread keeps it alive while it runs.
struct PendingProbe {
    std::mutex mLock;
    std::condition_variable mDone;
    // The other fields hold the result only once this is true; all of them are read and written
    // under mLock.
    bool mFinished = false;
    bool mAnswered = false;
    std::string mAnswer;
    std::string mReason;
};
std::mutex gPendingLock;
std::shared_ptr<PendingProbe> gPending;
} // namespace

void StartGpuProbe(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(gPendingLock);
    // A probe still pending, whether running or finished but not yet taken, makes this call do
    // nothing; the earlier timeout stands.
    if (gPending)
        return;
    auto probe = std::make_shared<PendingProbe>();
    gPending = probe;
    // The detached thread publishes its result under mLock and wakes any TakeGpuProbe waiting on
    // mDone.
    std::thread([probe, timeoutMs] {
        std::string answer, reason;
        const bool answered = RunGpuProbe(timeoutMs, answer, reason);
        std::lock_guard<std::mutex> l(probe->mLock);
        probe->mAnswered = answered;
        probe->mAnswer = std::move(answer);
        probe->mReason = std::move(reason);
        probe->mFinished = true;
        probe->mDone.notify_all();
    }).detach();
}

bool GpuProbeStarted()
{
    std::lock_guard<std::mutex> lock(gPendingLock);
    return gPending != nullptr;
}

bool GpuProbeFinished()
{
    std::shared_ptr<PendingProbe> probe;
    {
        std::lock_guard<std::mutex> lock(gPendingLock);
        probe = gPending;
    }
    if (!probe)
        return false;
    std::lock_guard<std::mutex> l(probe->mLock);
    return probe->mFinished;
}

bool TakeGpuProbe(bool& answered, std::string& answer, std::string& reason)
{
    std::shared_ptr<PendingProbe> probe;
    {
        std::lock_guard<std::mutex> lock(gPendingLock);
        // Swapping empties gPending at once, so StartGpuProbe can begin a new probe while this
        // call still waits.
        probe.swap(gPending);
    }
    if (!probe)
        return false;
    std::unique_lock<std::mutex> l(probe->mLock);
    // Waits at most about the probe's timeout, plus the time to reap the child.
    probe->mDone.wait(l, [&] { return probe->mFinished; });
    answered = probe->mAnswered;
    answer = probe->mAnswer;
    reason = probe->mReason;
    return true;
}

void SetGpuProbeCommand(const std::string& program, const std::string& argument)
{
    gProbeProgram = program;
    gProbeArgument = argument;
}

bool RunGpuProbe(int timeoutMs, std::string& answer, std::string& reason)
{
    answer.clear();
    // An empty gProbeProgram selects this program with kGpuProbeOption, and gProbeArgument is then
    // ignored.
    const std::string program = gProbeProgram.empty() ? GetProgramPath() : gProbeProgram;
    const std::string argument = gProbeProgram.empty() ? kGpuProbeOption : gProbeArgument;
    int fds[2];
    // O_CLOEXEC keeps both ends out of any exec'd program; the child's stdout gets its own copy of
    // the write end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        reason = std::string("GPU probe: no pipe: ") + std::strerror(errno);
        return false;
    }
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls.
    std::vector<char> programCopy(program.begin(), program.end());
    programCopy.push_back(0);
    std::vector<char> argumentCopy(argument.begin(), argument.end());
    argumentCopy.push_back(0);
    char* argv[] = {programCopy.data(), argumentCopy.data(), nullptr};
    const pid_t pid = fork();
    if (pid < 0) {
        reason = std::string("GPU probe: cannot start: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // A game that ends first takes its probe along (the thread that
        // started it waits for it, so it does not end before).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        dup2(fds[1], 1); // dup2 clears close-on-exec on the copy
        // Nothing else of the game goes along (its instance lock, its notify
        // socket, the X connection).
        if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
            for (int fd = 3; fd < 4096; ++fd)
                close(fd);
        execv(argv[0], argv);
        // 127 signals a failed exec; _exit skips the exit handlers and stream flushes copied from
        // the parent.
        _exit(127);
    }
    // The parent's write end must go, or the read below would never see end of file.
    close(fds[1]);

    // One deadline covers the whole read: each poll waits only for what is left, e.g. 1200 ms
    // after 800 ms of a 2000 ms timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll error other than EINTR ends the loop without a timeout; the exit status then
        // decides.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child closed its end: it has ended (or is ending)
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Only a timed-out child is killed; otherwise it has closed stdout and is reaped below.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    // Retried while interrupted, so the child is always reaped and no zombie remains.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        reason = "GPU probe: no answer within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    if (WIFSIGNALED(status)) {
        reason = "GPU probe: ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
                 ")";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        reason = "GPU probe: " + program + " ended with code " + std::to_string(WEXITSTATUS(status));
        return false;
    }
    // A clean exit counts as answered even with empty output; judging the text is left to the
    // caller.
    return true;
}

} // namespace Kivo
