/*
 * Gathers platform window messages, adds a close message and a periodic timer message of its own,
 * and filters them in HandleWindowMessage. Messages it keeps go into mInputQueue.
 * ProcessInputQueue drains that queue later: it clamps mouse positions, records the messages for
 * demos and sends them to the widget manager, except while a demo plays. Timer messages drive
 * HandleTimer, which polls mouse enter and exit and tracks a launched browser. UpdateFocusState
 * combines activation with minimization, and ApplyCursor chooses between the system cursor and a
 * software cursor image.
 */
#include "app/KivoAppBase.h"

#include "platform/Clock.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "resources/Common.h"
#include "widgets/WidgetManager.h"

#include <algorithm>

namespace Kivo {

namespace {

bool IsMouseMessage(uint32_t m)
{
    // Everything from mouse move through the middle-button double click counts as a mouse message;
    // the wheel lies outside this range and is handled on its own.
    return m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK;
}

// Only these messages reach the input queue. HandleWindowMessage deals with paint and system
// commands directly and drops every other message.
bool IsQueuedMessage(uint32_t m)
{
    switch (m) {
    case WM_ACTIVATEAPP: case WM_MOVE: case WM_SIZE: case WM_CLOSE: case WM_KEYDOWN: case WM_KEYUP:
    case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_TIMER: case WM_MOUSEWHEEL:
        return true;
    default:
        return IsMouseMessage(m);
    }
}

} // namespace

void KivoAppBase::DispatchPlatformMessages()
{
    std::vector<WindowMessage> messages;
    NativeWindow::PumpMessages(messages);

    // A close request from outside (Ctrl+C, a kill) is the window's close.
    if (TakeCloseRequest()) {
        WindowMessage close;
        close.window = mWindow;
        close.message = WM_CLOSE;
        messages.push_back(close);
    }

    // The window timer: a tick every update interval while the loop runs.
    uint32_t now = mClock->Ticks();
    // The difference is unsigned, so the interval check still holds when the tick counter wraps
    // around.
    if (mLoopRunning && now - mLastTimerMessage >= static_cast<uint32_t>(mUpdateInterval)) {
        mLastTimerMessage = now;
        WindowMessage timer;
        timer.window = mWindow;
        timer.message = WM_TIMER;
        timer.wParam = 100;
        messages.push_back(timer);
    }

    // Once a message sets mShutdown, the rest of this batch is dropped.
    for (const auto& m : messages) {
        HandleWindowMessage(m);
        if (mShutdown)
            break;
    }

    if (mInstanceMutex && mInstanceMutex->TakeNotify())
        OnInstanceNotify();
}

void KivoAppBase::OnInstanceNotify()
{
    // Another start of the program asked us to come to the front.
    if (auto* w = static_cast<NativeWindow*>(mWindow))
        w->Raise();
}

void KivoAppBase::HandleWindowMessage(const WindowMessage& m)
{
    // The screen-saver filter can consume a message completely; its result value is not used here.
    if (mScreenSaverMode) {
        intptr_t result = 0;
        if (ScreenSaverFilter(m.message, m.wParam, m.lParam, m.window, result))
            return;
    }
    switch (m.message) {
    case WM_PAINT:
        if (mInitialised && !mHidden && mLoopRunning)
            PresentScreen(nullptr);
        return;
    case WM_SYSCOMMAND:
        // Whether the desktop may blank the screen is settled with the
        // desktop itself (UpdateDesktopScreenSaver); the filter needs the time.
        if ((m.wParam & 0xFFF0) == SC_MONITORPOWER) {
            mMonitorPowerSeen = true;
            mLastMonitorPowerTick = mClock->Ticks();
        }
        return;
    default:
        break;
    }
    if (!IsQueuedMessage(m.message))
        return;

    // Activation is recorded before the system-dialog check, so mActive stays current even while
    // input is ignored. During demo playback the live activation is ignored.
    if (m.message == WM_ACTIVATEAPP && !mPlaying && m.window == mWindow)
        mActive = m.wParam != 0;
    // While a system dialog is open, input is neither queued nor acted on.
    if (mInSystemDialog)
        return;
    // During playback, live keys only steer the demo and the debug keys. They are still queued,
    // but ProcessInputQueue skips widget dispatch while mPlaying is set.
    if (mPlaying) {
        if (m.message == WM_CHAR)
            DemoPlaybackKey(static_cast<char>(m.wParam));
        else if (m.message == WM_KEYDOWN)
            OnDebugKey(static_cast<int>(m.wParam));
    }
    // Nothing is queued after a close request.
    if (mInputQueue.empty() || mInputQueue.back().message != WM_CLOSE)
        mInputQueue.push_back(m);

    // Alt+Enter switches between windowed and full screen only when neither mode is known to be
    // unavailable. For Alt+F4, the key message is queued first and the close follows it.
    if (m.message == WM_SYSKEYDOWN) {
        if (m.wParam == VK_RETURN) {
            if (!mWindowedUnavailable && !mFullScreenFailed)
                SwitchScreenMode(!mWantWindowed);
        } else if (m.wParam == VK_F4) {
            // The system's own answer to Alt+F4 is a close request.
            WindowMessage close = m;
            close.message = WM_CLOSE;
            close.wParam = 0;
            HandleWindowMessage(close);
        }
    }
}

void KivoAppBase::ProcessDeferredInput()
{
    ProcessInputQueue();
}

void KivoAppBase::ProcessInputQueue()
{
    while (!mInputQueue.empty()) {
        WindowMessage m = mInputQueue.front();
        mInputQueue.pop_front();

        // A demo keeps absolute positions as 12 unsigned bits, so the live run
        // sees the pointer where a replay will: inside 0-4095 (full screen on a
        // wide desktop puts it at negative x in the letterbox bar).
        if (IsMouseMessage(m.message))
            m.lParam = MakePointParam(std::clamp(ParamX(m.lParam), 0, 4095), std::clamp(ParamY(m.lParam), 0, 4095));

        // Recording happens after clamping, so the demo stores exactly the values the widgets
        // receive.
        if (mRecording && !mShutdown)
            RecordInputMessage(m);
        // Any message other than the timer resets mQuietUpdates to 0.
        if (m.message != WM_TIMER)
            mQuietUpdates = 0;

        if (!mPlaying && mWidgetManager) {
            bool isMain = m.window == mWindow;
            switch (m.message) {
            case WM_MOVE:
                // The preferred position is saved only for a windowed main window that is not
                // minimized, so a minimized window's position is never stored.
                if (isMain && mIsWindowed && mWindow) {
                    auto* w = static_cast<NativeWindow*>(mWindow);
                    if (!w->IsMinimized())
                        w->GetOuterPosition(mPreferredX, mPreferredY);
                }
                break;
            case WM_SIZE:
                if (isMain && !mShutdown) {
                    bool minimized = m.wParam == SIZE_MINIMIZED;
                    // Only a change in minimized state mutes or unmutes and redraws everything,
                    // but the focus state is re-evaluated on every size message.
                    if (minimized != mMinimized) {
                        mMinimized = minimized;
                        if (!minimized) {
                            if (mMuteWhileInactive)
                                Unmute(true);
                            mWidgetManager->MarkAllDirty();
                        } else if (mMuteWhileInactive) {
                            Mute(true);
                        }
                    }
                    UpdateFocusState();
                }
                break;
            case WM_ACTIVATEAPP:
                if (isMain && !mHidden && !mShutdown) {
                    UpdateFocusState();
                    // Returning to full screen redraws everything. Losing activation after a
                    // browser launch is reported through OnBrowserReturned.
                    if (mActive && !mIsWindowed)
                        mWidgetManager->MarkAllDirty();
                    if (mBrowserLaunched && !mActive)
                        OnBrowserReturned(mBrowserUrl);
                }
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: {
                mLastInputTime = mLastTimerTick;
                int key = static_cast<int>(m.wParam);
                // Ctrl+Alt+D toggles the debug keys, and the D still goes on. When debug keys are
                // on and OnDebugKey returns true, the widget manager never sees the key.
                if (key == 'D' && mWidgetManager->mKeyDown[VK_CONTROL] && mWidgetManager->mKeyDown[VK_MENU])
                    ToggleDebugKeys();
                if (mDebugKeys && OnDebugKey(key))
                    break;
                mWidgetManager->KeyDown(key);
                break;
            }
            case WM_KEYUP:
            case WM_SYSKEYUP:
                mLastInputTime = mLastTimerTick;
                mWidgetManager->KeyUp(static_cast<int>(m.wParam));
                break;
            case WM_CHAR:
                mLastInputTime = mLastTimerTick;
                mWidgetManager->KeyChar(static_cast<char>(m.wParam));
                break;
            case WM_TIMER:
                HandleTimer();
                break;
            case WM_MOUSEWHEEL: {
                // The signed wheel amount sits in the high 16 bits of wParam. Dividing by
                // WHEEL_DELTA (120) gives notches: -240 becomes -2, and a partial 60 becomes 0
                // because integer division truncates.
                int delta = static_cast<int16_t>((static_cast<uint32_t>(m.wParam) >> 16) & 0xFFFF);
                mWidgetManager->MouseWheel(delta / static_cast<int>(WHEEL_DELTA));
                break;
            }
            default:
                if (IsMouseMessage(m.message) && !mHidden) {
                    mLastInputTime = mLastTimerTick;
                    int x = ParamX(m.lParam), y = ParamY(m.lParam);
                    mWidgetManager->MouseMove(x, y);
                    // The first mouse message after the pointer left counts as entering again;
                    // HandleTimer is what detects the pointer leaving.
                    if (!mMouseInWindow) {
                        mMouseInWindow = true;
                        if (mRecording)
                            RecordMouseEnter(true);
                        ApplyCursor();
                    }
                    auto* w = static_cast<NativeWindow*>(mWindow);
                    // Button codes are left 1, left double 2, right -1, right double -2, and 3 for
                    // both middle press and middle double click. A press captures the mouse, and
                    // capture is released only once no buttons remain down.
                    int code = 0;
                    bool up = false;
                    switch (m.message) {
                    case WM_LBUTTONDOWN: code = 1; break;
                    case WM_LBUTTONDBLCLK: code = 2; break;
                    case WM_RBUTTONDOWN: code = -1; break;
                    case WM_RBUTTONDBLCLK: code = -2; break;
                    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: code = 3; break;
                    case WM_LBUTTONUP: code = 1; up = true; break;
                    case WM_RBUTTONUP: code = -1; up = true; break;
                    case WM_MBUTTONUP: code = 3; up = true; break;
                    default: break;
                    }
                    if (code != 0 && !up) {
                        if (w)
                            w->CaptureMouse(true);
                        mWidgetManager->MouseDown(x, y, code);
                    } else if (code != 0) {
                        mWidgetManager->MouseUp(x, y, code);
                        if (mWidgetManager->mDownButtons == 0 && w)
                            w->CaptureMouse(false);
                    }
                }
                break;
            }
        }

        // A close message shuts down even during demo playback, and mClosedByUser records that the
        // close came from the user.
        if (m.message == WM_CLOSE) {
            mClosedByUser = true;
            Shutdown();
        }
    }
}

void KivoAppBase::HandleTimer()
{
    if (mHidden || !mLoopRunning)
        return;
    UpdateDesktopScreenSaver();
    uint32_t t = mClock->Ticks();
    // Ticks more than 500 ms apart mark a gap. The browser checks wait until 5 s have passed since
    // the latest gap. For example, with a launch at tick 0 and no gaps, the app being inactive at
    // 9000 means the browser returned, and the app still being active at 13000 means the launch
    // failed.
    if (t - mLastTimerTick > 500)
        mLastTimerGapTime = t;
    mLastTimerTick = t;

    if (mBrowserLaunched && t - mLastTimerGapTime > 5000) {
        if (t - mBrowserLaunchTime > 8000 && !mActive)
            OnBrowserReturned(mBrowserUrl);
        else if (t - mBrowserLaunchTime > 12000 && mActive)
            OnBrowserLaunchFailed(mBrowserUrl);
    }

    auto* w = static_cast<NativeWindow*>(mWindow);
    if (!w)
        return;
    int x, y;
    bool inside;
    // Enter and exit are polled once per tick. MouseExit is sent only on leaving, and entering is
    // recorded without a widget call.
    w->GetMouse(x, y, inside);
    if (inside != mMouseInWindow) {
        if (mRecording)
            RecordMouseEnter(inside);
        if (!inside && mWidgetManager)
            mWidgetManager->MouseExit(x, y);
        mMouseInWindow = inside;
        ApplyCursor();
    }
}

void KivoAppBase::UpdateFocusState()
{
    // The app counts as active only when it is both activated and not minimized. The callbacks
    // fire only when this combined state changes.
    bool effective = mActive && !mMinimized;
    if (effective == mEffectiveActive)
        return;
    mEffectiveActive = effective;
    if (effective) {
        if (mMuteWhileInactive)
            Unmute(true);
        if (mWidgetManager)
            mWidgetManager->GotFocus();
        OnGotFocus();
    } else {
        if (mMuteWhileInactive)
            Mute(true);
        if (mWidgetManager)
            mWidgetManager->LostFocus();
        // Losing focus also releases mouse capture and any buttons the widget manager still holds
        // down, so no drag survives the switch.
        OnLostFocus();
        if (auto* w = static_cast<NativeWindow*>(mWindow))
            w->CaptureMouse(false);
        if (mWidgetManager)
            mWidgetManager->ReleaseMouseDown();
    }
}

bool KivoAppBase::ApplyCursor()
{
    if (!mWidgetManager)
        return false;
    auto* w = static_cast<NativeWindow*>(mWindow);
    bool result;
    // Hidden or outside the window: arrow cursor, no software image, return true. A software image
    // for kinds 0-5, used while a demo plays or with custom cursors: draw the image, return false.
    // Otherwise: the system cursor of that kind. The result is stored in mOSCursorVisible.
    if (mHidden || !mMouseInWindow) {
        if (w)
            w->SetCursorKind(CURSOR_ARROW);
        if (SetDisplayCursorImage(nullptr))
            mCursorChanged = true;
        result = true;
    } else if (mCursorKind >= 0 && mCursorKind < 6 && mCursorImages[mCursorKind] && (mPlaying || mCustomCursors)) {
        if (SetDisplayCursorImage(mCursorImages[mCursorKind]))
            mCursorChanged = true;
        if (w) {
            int x, y;
            bool inside;
            w->GetMouse(x, y, inside);
            // While a demo plays the software cursor shows the recorded mouse;
            // the real one says that input is not taken.
            w->SetCursorKind(mPlaying ? (inside ? CURSOR_NO : CURSOR_ARROW) : CURSOR_NONE);
        }
        result = false;
    } else {
        if (w)
            w->SetCursorKind(mCursorKind >= 0 && mCursorKind <= 5 ? mCursorKind : CURSOR_ARROW);
        if (SetDisplayCursorImage(nullptr))
            mCursorChanged = true;
        result = true;
    }
    mOSCursorVisible = result;
    return result;
}

bool KivoAppBase::IsKeyDown(int key) const
{
    // With no widget manager, every key reads as up.
    return mWidgetManager != nullptr && mWidgetManager->IsKeyDown(key);
}

} // namespace Kivo
