/*
 * Keeps process-wide state: the arguments recorded once at start, and a close request raised by
 * SIGINT, SIGTERM or RaiseCloseRequest that the message loop consumes with TakeCloseRequest. While
 * at least one ModalWaitScope is alive, a close signal ends the process right in the handler,
 * after the optional last step, with the stored exit code. gCloseEverRequested is never cleared,
 * so a scope opened after any close request ends the process at once.
 */
#include "platform/Process.h"
#include "platform/UserPaths.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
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

// Can run inside the signal handler, so it uses _exit: no destructors, atexit handlers or stdio
// flushing.
[[noreturn]] void EndInModalWait()
{
    if (auto step = gLastStepInModalWait.load())
        step();
    _exit(gCloseExitCode.load());
}

void OnCloseSignal(int)
{
    gCloseRequested = 1;
    // Unlike gCloseRequested, this flag stays set after TakeCloseRequest, for ModalWaitScope to
    // see.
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
        // A null entry counts as an empty argument. Example: prog, "a b", c gives the line prog "a
        // b" c.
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
    // readlink does not add a terminator, so one byte is kept free for it; on failure or an empty
    // result argv[0] is returned instead.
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

void InstallCloseRequestSignals()
{
    static bool installed = false;
    // Later calls do nothing, so the handlers are set up once.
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
    // Clearing here reports each raised request once.
    gCloseRequested = 0;
    return true;
}

void RaiseCloseRequest()
{
    gCloseRequested = 1;
    gCloseEverRequested = true;
}

} // namespace Kivo
