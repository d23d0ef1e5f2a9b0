#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

// Ends the process at once with the given code. No destructors run; standard
// output and error are flushed first so that a last message is not lost.
[[noreturn]] void ExitProcessNow(int code);

// The process command line as one text: the program name and its arguments
// joined by blanks, an argument holding a blank wrapped in double quotes.
void SetProcessArguments(int argc, const char* const* argv);
std::string GetProcessCommandLine();
// The arguments after the program name, each exactly as the shell passed it.
std::vector<std::string> GetProcessArguments();

// The program's own file name (absolute when it can be found).
std::string GetProgramPath();
bool ChangeWorkingDirectory(const std::string& dir);

// A line for the developer: goes to standard error.
void DebugOutput(const std::string& text);

uint64_t CurrentThreadId();
// Raises (or puts back to normal) the calling thread's scheduling priority.
// Best effort: an unprivileged process may not raise it.
void SetCurrentThreadAboveNormal(bool aboveNormal);

// SIGINT and SIGTERM are turned into a close request that the message loop
// polls; the first call installs the handlers.
void InstallCloseRequestSignals();
bool TakeCloseRequest();
void RaiseCloseRequest(); // as if a signal had arrived (tests)

// While a modal box waits for an answer the message loop cannot take a close
// request, so one that arrives then (or came at any time before the wait
// began) ends the process at once with code 0, after the last step below.
// Scopes nest; any thread.
class ModalWaitScope {
public:
    ModalWaitScope();
    ~ModalWaitScope();
    ModalWaitScope(const ModalWaitScope&) = delete;
    ModalWaitScope& operator=(const ModalWaitScope&) = delete;
};
// The exit code of such an end: 0 for an ordinary run, a failure code once a
// fatal error is being shown.
void SetCloseExitCode(int code);
// Runs in the signal handler before such an end, so it must be
// async-signal-safe (the crash catcher's demo writer is); null for none.
void SetLastStepInModalWait(void (*step)());

// Starts the desktop's handler for a web address (xdg-open) without a shell;
// the address is passed as a single argument. True when the program started.
bool OpenUrlWithDesktop(const std::string& url);

} // namespace Kivo
