#include "app/DevDiagnostics.h"
#include "app/KivoAppBase.h"

#include "platform/FileSystem.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"
#include "platform/Screen.h"
#include "platform/UserPaths.h"

#include <cstdio>
#include <ctime>

namespace Kivo {

namespace {

// A monitor switching on or off produces activation changes and stray mouse
// moves; for this long after one only keys and buttons end the screen saver.
const uint32_t kMonitorPowerGrace = 1000;

bool IsActivation(uint32_t message)
{
    return message == WM_ACTIVATE || message == WM_ACTIVATEAPP || message == WM_NCACTIVATE;
}

bool IsDeactivation(uint32_t message, uintptr_t wParam)
{
    if (message == WM_ACTIVATE)
        return (wParam & 0xFFFF) == WA_INACTIVE;
    return wParam == 0;
}

} // namespace

bool KivoAppBase::ScreenSaverFilter(uint32_t message, uintptr_t wParam, intptr_t lParam, void* window,
                                    intptr_t& result)
{
    DevDiagnostics* d = Diagnostics();
    if (d->mClosing)
        return false;

    bool endCheck = false;
    switch (message) {
    case WM_CREATE:
        if (!d->mPositionKnown) {
            d->mPositionKnown = true;
            // Where the pointer is now, in the window's coordinates, as the
            // moves will report it.
            auto* w = static_cast<NativeWindow*>(window);
            int x, y;
            if (w && GetDesktopCursorPosition(x, y)) {
                int left, top;
                w->GetClientOrigin(left, top);
                d->mCursorX = x - left;
                d->mCursorY = y - top;
            } else if (w) {
                bool inside;
                w->GetMouse(d->mCursorX, d->mCursorY, inside);
            }
        }
        // The desktop's screen-saver password check has no counterpart here:
        // the desktop locks its own session.
        return false;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
        if (!IsDeactivation(message, wParam))
            return false;
        endCheck = true;
        break;
    case WM_CLOSE:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        endCheck = true;
        break;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
        case SC_SCREENSAVE:
        case SC_NEXTWINDOW:
        case SC_PREVWINDOW:
            result = 0;
            return true;
        default:
            return false;
        }
    case WM_MOUSEMOVE: {
        int x = ParamX(lParam), y = ParamY(lParam);
        if (!d->mPositionKnown || x != d->mCursorX || y != d->mCursorY) {
            d->mPositionKnown = true;
            d->mCursorX = x;
            d->mCursorY = y;
            ++d->mMoveCount;
        }
        if (d->mMoveCount > 3) {
            endCheck = true;
            break;
        }
        result = 0;
        return true;
    }
    default:
        return false;
    }

    if (!endCheck || window != mWindow)
        return false;
    if (mMonitorPowerSeen && mClock->Ticks() - mLastMonitorPowerTick < kMonitorPowerGrace &&
        (IsActivation(message) || message == WM_CLOSE || message == WM_MOUSEMOVE))
        return false;

    d->mClosing = true;
    WindowMessage close;
    close.window = window;
    close.message = WM_CLOSE;
    if (mInputQueue.empty() || mInputQueue.back().message != WM_CLOSE)
        mInputQueue.push_back(close);
    return false;
}

void KivoAppBase::AppendScreenSaverLog(const std::string& text)
{
    static bool first = true;
    std::string path = UserDataPath("ScrError.txt");
    if (path.empty())
        return;
    FILE* f = OpenFile(path, first ? "w" : "a");
    first = false;
    if (!f)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[16];
    std::strftime(clock, sizeof(clock), "%H:%M:%S", &local);
    std::fprintf(f, "%s %s %u\n", text.c_str(), clock, TickCount());
    std::fclose(f);
}

void KivoAppBase::UpdateDesktopScreenSaver()
{
    // The desktop may blank the screen once the game has loaded and runs in a
    // window; in full screen, while loading and as a screen saver itself, the
    // program keeps it off.
    int allow = mLoadingHandled && mIsWindowed && !mScreenSaverMode ? 1 : 0;
    if (allow == mDesktopScreenSaverAllowed)
        return;
    mDesktopScreenSaverAllowed = allow;
    AllowDesktopScreenSaver(allow != 0);
}

} // namespace Kivo
