#include "platform/Process.h"
#include "platform/UserPaths.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Kivo {

namespace {
std::string gCommandLine;
std::vector<std::string> gArguments;
std::string gArgv0;
volatile sig_atomic_t gCloseRequested = 0;
// Lock-free atomics: read in the signal handler, changed on any thread.
std::atomic<bool> gCloseEverRequested{false};
std::atomic<int> gModalWaits{0};
std::atomic<void (*)()> gLastStepInModalWait{nullptr};
std::atomic<int> gCloseExitCode{0};

[[noreturn]] void EndInModalWait()
{
    if (auto step = gLastStepInModalWait.load())
        step();
    _exit(gCloseExitCode.load());
}

void OnCloseSignal(int)
{
    gCloseRequested = 1;
    gCloseEverRequested = true;
    if (gModalWaits.load() > 0)
        EndInModalWait();
}
} // namespace

ModalWaitScope::ModalWaitScope()
{
    ++gModalWaits;
    // A box that opens once a close was asked for (during the orderly end,
    // or on the loading thread the end waits for) would wait for nobody.
    if (gCloseEverRequested.load())
        EndInModalWait();
}

ModalWaitScope::~ModalWaitScope()
{
    --gModalWaits;
}

void SetCloseExitCode(int code)
{
    gCloseExitCode = code;
}

void SetLastStepInModalWait(void (*step)())
{
    gLastStepInModalWait = step;
}

void ExitProcessNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void SetProcessArguments(int argc, const char* const* argv)
{
    RememberLaunchDirectory();
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line += ' ';
        std::string arg = argv[i] ? argv[i] : "";
        if (arg.find(' ') != std::string::npos)
            line += '"' + arg + '"';
        else
            line += arg;
    }
    gCommandLine = line;
    gArguments.clear();
    for (int i = 1; i < argc; ++i)
        gArguments.push_back(argv[i] ? argv[i] : "");
    gArgv0 = argc > 0 && argv[0] ? argv[0] : "";
}

std::string GetProcessCommandLine()
{
    return gCommandLine;
}

std::vector<std::string> GetProcessArguments()
{
    return gArguments;
}

std::string GetProgramPath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
        buf[n] = 0;
        return buf;
    }
    return gArgv0;
}

bool ChangeWorkingDirectory(const std::string& dir)
{
    return !dir.empty() && chdir(dir.c_str()) == 0;
}

void DebugOutput(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

uint64_t CurrentThreadId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

void SetCurrentThreadAboveNormal(bool aboveNormal)
{
    // Linux threads have their own nice value; lowering it needs privileges,
    // so a refusal is simply ignored.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), aboveNormal ? -2 : 0);
}

void InstallCloseRequestSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool TakeCloseRequest()
{
    if (!gCloseRequested)
        return false;
    gCloseRequested = 0;
    return true;
}

void RaiseCloseRequest()
{
    gCloseRequested = 1;
    gCloseEverRequested = true;
}

bool OpenUrlWithDesktop(const std::string& url)
{
    // A pipe with close-on-exec tells the parent whether exec succeeded.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // Detach: the grandchild runs the opener so that no zombie is left.
        pid_t inner = fork();
        if (inner != 0) {
            char ok = inner > 0 ? 1 : 0;
            if (!ok)
                (void)!write(fds[1], "x", 1);
            _exit(0);
        }
        setsid();
        const char* args[] = {"xdg-open", url.c_str(), nullptr};
        execvp("xdg-open", const_cast<char* const*>(args));
        (void)!write(fds[1], "x", 1);
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char c;
    ssize_t n;
    do {
        n = read(fds[0], &c, 1);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    return n == 0;
}

} // namespace Kivo
