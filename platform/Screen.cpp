#include "platform/Screen.h"

#include "platform/Clock.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef KIVO_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace Kivo {

#ifdef KIVO_HAVE_XSS
namespace {

// A connection of our own to the X server the window is on, for the screen
// saver's settings and the desktop's idle time. Only while SDL drives X11:
// under other drivers (the tests' dummy one) the desktop is not ours to ask.
Display* SaverDisplay()
{
    static Display* display = nullptr;
    static bool tried = false;
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver || std::strcmp(driver, "x11") != 0)
        return nullptr;
    if (!tried) {
        tried = true;
        display = XOpenDisplay(nullptr);
        int event = 0, error = 0;
        if (display && !XScreenSaverQueryExtension(display, &event, &error)) {
            XCloseDisplay(display);
            display = nullptr;
        }
    }
    return display;
}

XErrorHandler gPreviousErrorHandler = nullptr;

// SDL wakes its waiting event loop by sending a message to the window through
// a second connection. When the loop has meanwhile replaced the window (Alt+
// Enter), the server may see the message after the window is gone and answer
// BadWindow, which Xlib's default handler turns into exit(1). The message had
// nothing to deliver any more.
int ForgiveMessagesToGoneWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
}

bool QuerySaverInfo(int& state, unsigned long& idleMs)
{
    Display* display = SaverDisplay();
    if (!display)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    bool ok = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0;
    state = info->state;
    idleMs = info->idle;
    XFree(info);
    return ok;
}

} // namespace
#endif

void GuardWindowSystemErrors()
{
#ifdef KIVO_HAVE_XSS
    static bool installed = false;
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    if (installed || !driver || std::strcmp(driver, "x11") != 0)
        return;
    installed = true;
    gPreviousErrorHandler = XSetErrorHandler(ForgiveMessagesToGoneWindows);
#endif
}

bool QueryScreenSaver(int& timeoutSeconds)
{
    timeoutSeconds = 0;
#ifdef KIVO_HAVE_XSS
    if (Display* display = SaverDisplay()) {
        int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
        XGetScreenSaver(display, &timeout, &interval, &preferBlanking, &allowExposures);
        timeoutSeconds = timeout > 0 ? timeout : 0;
        return timeout > 0;
    }
#endif
    return false;
}

bool ScreenSaverRunning()
{
#ifdef KIVO_HAVE_XSS
    int state = 0;
    unsigned long idle = 0;
    if (QuerySaverInfo(state, idle))
        return state == ScreenSaverOn;
#endif
    return false;
}

bool QueryLastInputTick(uint32_t& tick)
{
#ifdef KIVO_HAVE_XSS
    int state = 0;
    unsigned long idle = 0;
    if (QuerySaverInfo(state, idle)) {
        tick = TickCount() - static_cast<uint32_t>(idle);
        return true;
    }
#endif
    return false;
}

bool GetDesktopCursorPosition(int& x, int& y)
{
    x = y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    SDL_GetGlobalMouseState(&x, &y);
    return true;
}

void AllowDesktopScreenSaver(bool allow)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    if (allow)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

namespace {

bool ReadNumber(const std::string& path, uint64_t& value)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    unsigned long long v = 0;
    bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    value = v;
    return ok;
}

} // namespace

bool QueryVideoMemory(uint64_t& totalBytes, uint64_t& usedBytes)
{
    // Drivers that report their memory (amdgpu, for one) do so in sysfs.
    for (int card = 0; card < 8; ++card) {
        std::string dir = "/sys/class/drm/card" + std::to_string(card) + "/device/";
        uint64_t total = 0, used = 0;
        if (ReadNumber(dir + "mem_info_vram_total", total) && total > 0 &&
            ReadNumber(dir + "mem_info_vram_used", used)) {
            totalBytes = total;
            usedBytes = used <= total ? used : total;
            return true;
        }
    }
    totalBytes = usedBytes = 0;
    return false;
}

} // namespace Kivo
