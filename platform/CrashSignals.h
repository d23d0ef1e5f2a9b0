#pragma once
#include <cstddef>
#include <cstdint>

namespace Kivo {

// What the crash catcher needs from the platform. Everything here may be
// called from a fault handler: no allocation, no locks, only system calls
// that are safe after a fault.

// The processor state at a fault (x86-64; other machines leave the
// registers 0).
struct CrashContext {
    int signal = 0;
    int signalCode = 0;       // si_code
    uint64_t faultAddress = 0; // the data address of a memory fault
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0;
    uint64_t rip = 0, rsp = 0, rbp = 0;
    uint64_t flags = 0;
    uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
    void* native = nullptr; // the signal's ucontext, for the unwinder
};

// si_code values the catcher tells apart.
enum {
    CRASHCODE_OTHER,
    CRASHCODE_INT_DIVIDE,
    CRASHCODE_INT_OVERFLOW,
    CRASHCODE_FLT_DIVIDE,
    CRASHCODE_FLT_OVERFLOW,
    CRASHCODE_FLT_UNDERFLOW,
    CRASHCODE_FLT_INEXACT,
    CRASHCODE_FLT_INVALID,
    CRASHCODE_FLT_SUBSCRIPT,
    CRASHCODE_ILL_PRIVILEGED,
    CRASHCODE_BUS_ALIGNMENT,
};
// The si_code of a context sorted into the kinds above.
int CrashCodeKind(const CrashContext& context);
enum { CRASHSIGNAL_SEGV = 1, CRASHSIGNAL_BUS, CRASHSIGNAL_ILL, CRASHSIGNAL_FPE, CRASHSIGNAL_ABRT, CRASHSIGNAL_OTHER };
int CrashSignalKind(int signal);

using CrashHandler = void (*)(CrashContext& context);

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack (so a stack overflow is caught too), keeping the previous
// handlers. The crash signals stay blocked while the handler runs, so a
// fault inside it ends the process at once instead of looping.
bool InstallCrashSignals(CrashHandler handler);
// Puts the previous handlers back.
void RestoreCrashSignals();
// The state of the calling thread, for a fault that is not a signal (an
// uncaught exception).
void CaptureCrashContext(CrashContext& context, int signal);
// Ends the process by the signal's default action (so the parent sees the
// signal as the cause), with the handler removed first.
[[noreturn]] void EndCrashedProcess(int signal);

// The frames of the faulting thread through the unwinder: program counters
// and stack-frame addresses (the canonical frame address of each frame).
// Returns the count, or -1 when the unwinder cannot start.
int UnwindCrashStack(const CrashContext& context, uint64_t* pcs, uint64_t* frames, int maxFrames);

// Reads memory of this process without faulting; false where it is not
// readable.
bool SafeReadMemory(uint64_t address, void* out, size_t length);

// Files, written with plain system calls.
int CrashCreateFile(const char* path); // -1 on failure; replaces the file
bool CrashWriteAll(int fd, const void* data, size_t length);
void CrashCloseFile(int fd);
// Creates the folders leading to a file (mkdir -p of its directory).
void CrashMakeParentDirs(const char* path);
// Reads a whole small file (such as /proc/self/maps) into buf; the length
// read, or -1.
long CrashReadFile(const char* path, char* buf, size_t capacity);
bool CrashReadFileAt(const char* path, uint64_t offset, void* out, size_t length);
bool CrashCurrentDirectory(char* buf, size_t capacity);

uint64_t CrashThreadId();
// "Linux 6.1.0-18-amd64 #1 SMP ... x86_64": the kernel in place of the
// Windows version line.
void CrashKernelDescription(char* buf, size_t capacity);
// The window system's and the sound system's driver names ("" when none).
const char* CrashVideoDriverName();
const char* CrashAudioDriverName();

// Silences the sound output at once (the mixer's master gain, an atomic
// store; no lock is taken).
void CrashSilenceAudio();

// Starts a program (never through a shell) with the given argument list and
// a pipe on its standard input; the process id, or -1. The write end of the
// pipe comes back through pipeFd.
int CrashSpawnWithPipe(const char* program, char* const argv[], int& pipeFd);
// Waits for a child to end; its exit status, or -1.
int CrashWaitChild(int pid);

} // namespace Kivo
