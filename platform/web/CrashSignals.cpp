#include "platform/CrashSignals.h"

#include "platform/Mixer.h"
#include "platform/web/SayOnce.h"

#include <SDL.h>
#include <atomic>
#include <cerrno>
#include <emscripten.h>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// A page has no signals: a trap in the program or an error in its script
// reaches the page's own handler (pre.js), which calls kivo_page_fault once:
// the crash handler writes the report and the demo being recorded, as after a
// signal, and the page then shows a message and offers the demo for download.
namespace Kivo {

namespace {
CrashHandler gHandler = nullptr;
std::atomic<bool> gFaultHandled{false};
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

int CrashCodeKind(const CrashContext&)
{
    return CRASHCODE_OTHER;
}

bool InstallCrashSignals(CrashHandler handler)
{
    SayMissingInBrowser("Crash catching by signals", "the page catches a fault and offers the demo to download");
    gHandler = handler;
    return true;
}

void RestoreCrashSignals()
{
    gHandler = nullptr;
}

void CaptureCrashContext(CrashContext& context, int signal)
{
    context = CrashContext();
    context.signal = signal;
}

void EndCrashedProcess(int signal)
{
    gFaultHandled = true;
    // Reaches the page's fault handler, as a trap would.
    std::fprintf(stderr, "the program ended on signal %d\n", signal);
    abort();
}

int UnwindCrashStack(const CrashContext&, uint64_t*, uint64_t*, int)
{
    return 0;
}

bool SafeReadMemory(uint64_t, void*, size_t)
{
    return false;
}

int CrashCreateFile(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

bool CrashWriteAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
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

long CrashReadFile(const char* path, char* buf, size_t capacity)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    size_t total = 0;
    while (total < capacity) {
        ssize_t n = read(fd, buf + total, capacity - total);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<long>(total);
}

bool CrashReadFileAt(const char* path, uint64_t offset, void* out, size_t length)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    close(fd);
    return n == static_cast<ssize_t>(length);
}

bool CrashCurrentDirectory(char* buf, size_t capacity)
{
    return getcwd(buf, capacity) != nullptr;
}

uint64_t CrashThreadId()
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pthread_self()));
}

void CrashKernelDescription(char* buf, size_t capacity)
{
    if (capacity == 0)
        return;
    std::strncpy(buf, "Emscripten (web browser)", capacity - 1);
    buf[capacity - 1] = 0;
}

const char* CrashVideoDriverName()
{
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

int CrashSpawnWithPipe(const char*, char* const[], int& pipeFd)
{
    SayMissingInBrowser("A crash reporter process", "no report window");
    pipeFd = -1;
    return -1;
}

int CrashWaitChild(int)
{
    return -1;
}

} // namespace Kivo

// The page's fault handler: true when the crash handler ran now (at most once,
// and not after a fault the program already handled itself).
extern "C" EMSCRIPTEN_KEEPALIVE int kivo_page_fault()
{
    using namespace Kivo;
    if (!gHandler || gFaultHandled.exchange(true))
        return 0;
    static CrashContext context;
    context = CrashContext();
    context.signal = SIGSEGV;
    gHandler(context);
    return 1;
}
