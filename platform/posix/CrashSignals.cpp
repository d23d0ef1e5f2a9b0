/*
 * Installs one handler for five fatal signals and runs it on an alternate stack. The first
 * faulting thread copies the registers into a CrashContext, passes it to the registered
 * CrashHandler, then ends the process with the signal's default action. Threads that fault
 * meanwhile wait. The rest are helpers for building a report: stack unwinding, memory reads
 * through process_vm_readv, and file, directory and kernel queries made with plain system calls. A
 * reporter program can also be spawned with a pipe on its stdin and waited for.
 */
#include "platform/CrashSignals.h"

#include "platform/Mixer.h"

#ifndef KIVO_WITHOUT_LIBUNWIND
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

#include <SDL.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace Kivo {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Must equal the length of kSignals; gPrevious is indexed in parallel with it.
const int kSignalCount = 5;
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;
CrashHandler gHandler = nullptr;
// Zero means no report is being made; otherwise it holds the kernel thread id of the first thread
// that faulted.
std::atomic<uint64_t> gHandlingThread{0};
// Big enough for the report builder's own frames and the unwinder.
alignas(16) char gAltStack[256 * 1024];
ucontext_t gCapturedContext;

// On x86-64, copies the general registers from the saved machine context. REG_CSGSFS packs cs in
// bits 0-15, gs in 16-31 and fs in 32-47. On other targets only native is set.
void FillFromUcontext(CrashContext& c, ucontext_t* uc)
{
    c.native = uc;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    c.rax = static_cast<uint64_t>(g[REG_RAX]);
    c.rbx = static_cast<uint64_t>(g[REG_RBX]);
    c.rcx = static_cast<uint64_t>(g[REG_RCX]);
    c.rdx = static_cast<uint64_t>(g[REG_RDX]);
    c.rsi = static_cast<uint64_t>(g[REG_RSI]);
    c.rdi = static_cast<uint64_t>(g[REG_RDI]);
    c.rip = static_cast<uint64_t>(g[REG_RIP]);
    c.rsp = static_cast<uint64_t>(g[REG_RSP]);
    c.rbp = static_cast<uint64_t>(g[REG_RBP]);
    c.flags = static_cast<uint64_t>(g[REG_EFL]);
    uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    c.cs = static_cast<uint16_t>(csgsfs);
    c.gs = static_cast<uint16_t>(csgsfs >> 16);
    c.fs = static_cast<uint16_t>(csgsfs >> 32);
    // The others are not saved in the context; in user mode they are the
    // same in the handler as at the fault.
    uint16_t v;
    asm volatile("mov %%ss, %0" : "=r"(v));
    c.ss = v;
    asm volatile("mov %%ds, %0" : "=r"(v));
    c.ds = v;
    asm volatile("mov %%es, %0" : "=r"(v));
    c.es = v;
#endif
}

void OnCrashSignal(int signal, siginfo_t* info, void* ucontext)
{
    uint64_t self = CrashThreadId();
    uint64_t expected = 0;
    // The exchange succeeds for exactly one thread. Every later fault sees that thread's id in
    // expected.
    if (!gHandlingThread.compare_exchange_strong(expected, self)) {
        // A fault while the report is being made: on this thread it ends
        // the process at once; another thread waits for the end.
        if (expected == self)
            EndCrashedProcess(signal);
        while (true)
            pause();
    }
    CrashContext context;
    context.signal = signal;
    // info may be null, in which case the code and fault address read as 0.
    context.signalCode = info ? info->si_code : 0;
    context.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    FillFromUcontext(context, static_cast<ucontext_t*>(ucontext));
    // With no handler registered, the process ends with no report.
    if (gHandler)
        gHandler(context);
    EndCrashedProcess(signal);
}

} // namespace

int CrashSignalKind(int signal)
{
    switch (signal) {
    case SIGSEGV: return CRASHSIGNAL_SEGV;
    case SIGBUS: return CRASHSIGNAL_BUS;
    case SIGILL: return CRASHSIGNAL_ILL;
    case SIGFPE: return CRASHSIGNAL_FPE;
    case SIGABRT: return CRASHSIGNAL_ABRT;
    default: return CRASHSIGNAL_OTHER;
    }
}

// si_code values mean different things for each signal, so each is matched only together with its
// signal.
int CrashCodeKind(const CrashContext& c)
{
    if (c.signal == SIGFPE) {
        switch (c.signalCode) {
        case FPE_INTDIV: return CRASHCODE_INT_DIVIDE;
        case FPE_INTOVF: return CRASHCODE_INT_OVERFLOW;
        case FPE_FLTDIV: return CRASHCODE_FLT_DIVIDE;
        case FPE_FLTOVF: return CRASHCODE_FLT_OVERFLOW;
        case FPE_FLTUND: return CRASHCODE_FLT_UNDERFLOW;
        case FPE_FLTRES: return CRASHCODE_FLT_INEXACT;
        case FPE_FLTINV: return CRASHCODE_FLT_INVALID;
        case FPE_FLTSUB: return CRASHCODE_FLT_SUBSCRIPT;
        default: return CRASHCODE_OTHER;
        }
    }
    if (c.signal == SIGILL && (c.signalCode == ILL_PRVOPC || c.signalCode == ILL_PRVREG))
        return CRASHCODE_ILL_PRIVILEGED;
    if (c.signal == SIGBUS && c.signalCode == BUS_ADRALN)
        return CRASHCODE_BUS_ALIGNMENT;
    return CRASHCODE_OTHER;
}

bool InstallCrashSignals(CrashHandler handler)
{
    // A second call returns true and keeps the first handler.
    if (gInstalled)
        return true;
    gHandler = handler;
    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof(gAltStack);
    // sigaltstack applies to the calling thread. It lets the handler run even when the fault came
    // from exhausting the normal stack.
    if (sigaltstack(&stack, nullptr) != 0)
        return false;
    struct sigaction action{};
    action.sa_sigaction = OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The five crash signals stay blocked while the handler runs.
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &gPrevious[i]);
    gInstalled = true;
    return true;
}

void RestoreCrashSignals()
{
    if (!gInstalled)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
}

void CaptureCrashContext(CrashContext& context, int signal)
{
    // For a report made without a signal: registers are taken at this point.
    getcontext(&gCapturedContext);
    context.signal = signal;
    FillFromUcontext(context, &gCapturedContext);
    // A null native tells UnwindCrashStack to start from its own frame instead of a signal frame.
    context.native = nullptr; // not a signal frame: the unwinder starts here
}

void EndCrashedProcess(int signal)
{
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The default action is restored and the signal, which is blocked inside the handler, is
    // unblocked. Sending it to this thread then ends the process the way the fault would have. If
    // that does not end it, _exit returns 128 plus the signal, e.g. 139 for SIGSEGV (11).
    sigaction(signal, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    syscall(SYS_tgkill, getpid(), static_cast<pid_t>(CrashThreadId()), signal);
    _exit(128 + signal);
}

int UnwindCrashStack(const CrashContext& context, uint64_t* pcs, uint64_t* frames, int maxFrames)
{
#ifdef KIVO_WITHOUT_LIBUNWIND
    // Built without libunwind: the caller walks the frame chain instead.
    return -1;
#else
    unw_context_t local;
    unw_cursor_t cursor;
    int started;
    // From a signal context the unwinder treats the first frame as the faulting instruction, not
    // as a call return.
    if (context.native) {
        started = unw_init_local2(&cursor, static_cast<unw_context_t*>(context.native), UNW_INIT_SIGNAL_FRAME);
    } else {
        unw_getcontext(&local);
        started = unw_init_local(&cursor, &local);
    }
    if (started != 0)
        return -1;
    int count = 0;
    // Stores the instruction and stack pointer of each frame. It stops at a zero instruction
    // pointer, at maxFrames, or when no caller can be found, and returns the count. A failed start
    // returns -1.
    do {
        unw_word_t ip = 0, sp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        if (ip == 0)
            break;
        pcs[count] = ip;
        frames[count] = sp;
        ++count;
    } while (count < maxFrames && unw_step(&cursor) > 0);
    return count;
#endif
}

bool SafeReadMemory(uint64_t address, void* out, size_t length)
{
    iovec local{out, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    // Reading the process's own memory through process_vm_readv reports an unmapped address as an
    // error instead of raising SIGSEGV. True only when every byte was copied.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

int CrashCreateFile(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool CrashWriteAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // Loops over partial writes and EINTR; a zero-byte write counts as failure.
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void CrashCloseFile(int fd)
{
    if (fd >= 0)
        close(fd);
}

void CrashMakeParentDirs(const char* path)
{
    // The path is copied into a fixed buffer (at most 4095 bytes) so no memory is allocated. Each
    // prefix before a '/' is created with mode 0700, ignoring errors. The last component is not
    // created.
    char dir[4096];
    size_t n = strnlen(path, sizeof(dir) - 1);
    memcpy(dir, path, n);
    dir[n] = 0;
    for (size_t i = 1; i < n; ++i) {
        if (dir[i] != '/')
            continue;
        dir[i] = 0;
        mkdir(dir, 0700);
        dir[i] = '/';
    }
}

// Reads until capacity is full, end of file or an error, and returns the byte count. The count
// includes bytes read before an error. It is -1 only when open fails, and the buffer is not
// NUL-terminated.
long CrashReadFile(const char* path, char* buf, size_t capacity)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t total = 0;
    while (total < capacity) {
        ssize_t n = read(fd, buf + total, capacity - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<long>(total);
}

bool CrashReadFileAt(const char* path, uint64_t offset, void* out, size_t length)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    close(fd);
    return n == static_cast<ssize_t>(length);
}

bool CrashCurrentDirectory(char* buf, size_t capacity)
{
    // The raw getcwd system call returns the length written on success.
    return syscall(SYS_getcwd, buf, capacity) > 0;
}

uint64_t CrashThreadId()
{
    // The kernel thread id, the same kind of id tgkill in EndCrashedProcess takes.
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

void CrashKernelDescription(char* buf, size_t capacity)
{
    struct utsname name;
    if (capacity == 0)
        return;
    buf[0] = 0;
    if (uname(&name) != 0)
        return;
    // Joins the uname fields as "sysname release version machine", cut to capacity-1 bytes and
    // always NUL-terminated.
    const char* parts[] = {name.sysname, " ", name.release, " ", name.version, " ", name.machine};
    size_t at = 0;
    for (const char* part : parts)
        for (const char* p = part; *p && at + 1 < capacity; ++p)
            buf[at++] = *p;
    buf[at] = 0;
}

const char* CrashVideoDriverName()
{
    // Both answer from a static name once the subsystem is up; no locks.
    const char* name = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

const char* CrashAudioDriverName()
{
    const char* name = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

void CrashSilenceAudio()
{
    Mixer::Shared().SetMasterVolume(0);
}

// Returns the child's pid and stores the pipe's write end in pipeFd. The child reads from the
// other end as stdin. Returns -1 when the pipe or fork fails; the child exits with 127 when execv
// fails.
int CrashSpawnWithPipe(const char* program, char* const argv[], int& pipeFd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The raw system call: the library's fork runs handlers that may take
    // locks the faulting thread holds.
    long pid = syscall(SYS_fork);
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives fork and exec, and inside the handler it blocks the crash
        // signals. Clearing it gives the reporter a normal mask.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(fds[0], 0); // dup2 clears close-on-exec on the copy
        // Nothing else of the faulting process goes along: its instance
        // lock and notify socket must end with it, not with the reporter.
        if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
            for (int fd = 3; fd < 4096; ++fd)
                close(fd);
        execv(program, argv);
        _exit(127);
    }
    close(fds[0]);
    // A reporter that ends early must not kill us with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    pipeFd = fds[1];
    return static_cast<int>(pid);
}

int CrashWaitChild(int pid)
{
    int status = 0;
    // Retries when a signal interrupts the wait. Returns the raw wait status, or -1 on any other
    // error.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace Kivo
