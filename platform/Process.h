#pragma once
#include <cstdint>
#include <string>

namespace Kivo {

// Ends the process at once with the given code. No destructors run; standard
// output and error are flushed first so that a last message is not lost.
[[noreturn]] void ExitProcessNow(int code);

// The process command line as one text: the program name and its arguments
// joined by blanks, an argument holding a blank wrapped in double quotes.
void SetProcessArguments(int argc, const char* const* argv);
std::string GetProcessCommandLine();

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

// Starts the desktop's handler for a web address (xdg-open) without a shell;
// the address is passed as a single argument. True when the program started.
bool OpenUrlWithDesktop(const std::string& url);

} // namespace Kivo
