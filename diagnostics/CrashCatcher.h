#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace Kivo {

class KivoAppBase;
struct CrashContext;

// The process's crash catcher: a fault anywhere (a signal of the crash kind
// or an uncaught exception) writes "crash.txt" with the call stack, the
// registers, the system and the application, finishes a demo being recorded,
// and starts the reporter (this program again, with "-crashreporter"), which
// adds function names and source lines, shows the report and can send it.
// The faulting process does only what is safe after a fault, in memory set
// aside beforehand.
class CrashCatcher {
public:
    // Installs the catcher for the life of the object; the previous handlers
    // come back when it is destroyed.
    CrashCatcher();
    ~CrashCatcher();
    CrashCatcher(const CrashCatcher&) = delete;
    CrashCatcher& operator=(const CrashCatcher&) = delete;

    // Whether a catcher is installed in this process.
    static bool Installed();
    // Takes what the report needs from the application while it is sound:
    // its folders, names, the report host, the demo file. Called again
    // whenever these change; a null app forgets it.
    static void AttachApplication(KivoAppBase* app);
    // The program started as the reporter; empty for none (the report is
    // still written).
    static void SetReporterProgram(const std::string& path);
    // Where the report goes (default: "crash.txt" in the user's data folder).
    static void SetReportPath(const std::string& path);

    // The Windows exception code a fault maps to, and the name the report
    // gives it (null when the code is not in the table).
    static uint32_t ExceptionCode(const CrashContext& context);
    static const char* ExceptionName(uint32_t code);

    // The crash sequence (public for tests that fault on purpose in a child
    // process); the code is the exception code.
    static void HandleCrash(CrashContext& context, uint32_t code);

    // Uncaught C++ exceptions: the code a Windows C++ runtime raises.
    static const uint32_t kCppExceptionCode = 0xE06D7363;
    // abort(): the code of a fatal application exit.
    static const uint32_t kAbortCode = 0x40000015;
};

} // namespace Kivo
