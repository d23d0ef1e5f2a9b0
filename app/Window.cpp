/*
 * Creates the main window and its display and keeps the display working through
 * windowed/full-screen and 2D/3D switches, lost or failed presents, and a deferred hardware test.
 * Each rebuild follows the same order: BeforeDisplayInit, mDisplay->Init on the current window,
 * RefreshDisplayInfo, then pointing the widget manager's screen image at the new screen and
 * marking everything dirty. A separate cursor thread reads the window, display and image list, so
 * changes to them take mDisplayLock. The player's acceleration choice is kept under "Is3D" in
 * settings. A fresh hardware-test verdict erases it, and AskHardwareAccelerationQuestions writes
 * it back.
 */
#include "app/KivoAppBase.h"

#include "app/WindowPlacement.h"
#include "graphics/D3DTester.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "platform/MessageBox.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"
#include "resources/ImageLib.h"
#include "sound/SoundManager.h"
#include "widgets/WidgetManager.h"

#include <algorithm>

namespace Kivo {

// Set by PresentScreen when a present fails and cleared by the next successful one.
extern bool gDisplayLost;
bool gIdlePauseActive();
// Set by the 3D renderer when it ran into trouble; a failed present clears it.
bool gD3DProblem = false;

namespace {
// Tick time of the last restore attempt, which spaces out retries while inactive; it is reset to 0
// once a present succeeds.
uint32_t gLastRestoreAttempt = 0;

// mWindow is kept untyped; this restores its type.
NativeWindow* AsWindow(void* w)
{
    return static_cast<NativeWindow*>(w);
}
} // namespace

void KivoAppBase::CreateMainWindow()
{
    // A window that already exists is deleted before a new one is made, for example when the
    // screen mode changes.
    if (mWindow) {
        // The cursor thread reads the window under the display lock.
        std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
        delete AsWindow(mWindow);
        mWindow = nullptr;
        // Cleared until a screen image from the new display is set at the end.
        if (mWidgetManager)
            mWidgetManager->mScreenImage = nullptr;
    }

    // Demo playback always runs windowed, whatever the setting.
    bool windowed = mPlaying || mWantWindowed;
    std::string error;
    // VSync is asked of the window only when wanted and not done in software.
    NativeWindow* window = NativeWindow::Create(mTitle, mWidth, mHeight, windowed, mWaitForVSync && !mSoftVSync, error);
    if (!window) {
        ShowFatalError("Failed to initialize DirectDraw: " + DDInterface::ResultName(DDInterface::RESULT_DD_CREATE_FAIL) +
                       " CreateWindow: " + error);
        ExitProcessWithCode(1);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
        mWindow = window;
    }
    if (windowed) {
        ScreenArea work;
        // Without a work area, the window keeps the position Create gave it.
        if (GetWorkArea(work)) {
            int left, top, right, bottom;
            window->GetBorders(left, top, right, bottom);
            int x, y;
            // The outer size is the client size plus borders: 800x600 with borders 8,30,8,8
            // becomes 816x638 for PlaceWindow.
            PlaceWindow(work.x, work.y, work.width, work.height, mWidth + left + right, mHeight + top + bottom,
                        mPreferredX, mPreferredY, x, y);
            window->SetOuterPosition(x, y);
        }
        mIsWindowed = true;
    } else {
        mIsWindowed = false;
    }

    // The display is made once and reused when the window is recreated.
    if (!mDisplay) {
        mDisplay = new DDInterface(this);
        // Starting in 2D, the first frame comes before the hardware test.
        mDisplay->mDeferHardwareTest = true;
        int is3D = 0;
        // A stored choice replaces automatic selection with a test. A stored 1 also asks for the
        // test, and the stored value sets the starting mode.
        if (RegistryReadInteger("Is3D", &is3D)) {
            if (mAuto3D) {
                mAuto3D = false;
                mTest3D = true;
            }
            if (is3D != 0)
                mTest3D = true;
            mDisplay->mIs3D = is3D != 0;
        }
    }

    BeforeDisplayInit();
    int result = mDisplay->Init(mWindow, mIsWindowed);
    RefreshDisplayInfo();
    // A new verdict makes the stored choice void; the user may be asked again.
    if (mDisplay->mD3DTester && mDisplay->mD3DTester->mFresh)
        RegistryEraseValue("Is3D");

    // Windowed mode was refused for the desktop's colour depth, so the game goes full screen and
    // windowed is marked unavailable; if full screen has already failed, no mode is left.
    if (mWantWindowed && result == DDInterface::RESULT_INVALID_COLORDEPTH) {
        if (mFullScreenFailed) {
            ShowFatalError("Please set your desktop color depth to 16 bit.");
            ExitProcessWithCode(1);
        }
        mWindowedUnavailable = true;
        // SwitchScreenMode builds the window again through CreateMainWindow, so this call stops.
        SwitchScreenMode(false);
        return;
    }
    // Full screen could not take the display, so windowed is used instead. The nested
    // CreateMainWindow has already finished; the rest of this call then runs as for success.
    if (!mIsWindowed && (result == DDInterface::RESULT_EXCLUSIVE_FAIL || result == DDInterface::RESULT_DISPCHANGE_FAIL)) {
        mFullScreenFailed = true;
        SwitchScreenMode(true);
        result = DDInterface::RESULT_OK;
    } else if (result == DDInterface::RESULT_3D_FAIL) {
        Set3DMode(false, true);
        return;
    } else if (result != DDInterface::RESULT_OK) {
        if (mDisplay->mIs3D) {
            Set3DMode(false, true);
            return;
        }
        ShowFatalError("Failed to initialize DirectDraw: " + DDInterface::ResultName(result) + " " + mDisplay->mErrorText);
        ExitProcessWithCode(1);
    }

    // A new display means the window is showing again, so the minimised state and its mute are
    // undone.
    if (mMinimized) {
        mMinimized = false;
        if (mMuteWhileInactive)
            Unmute(true);
        UpdateFocusState();
    }
    if (mWidgetManager) {
        mWidgetManager->mScreenImage = mDisplay->GetScreenImage();
        mWidgetManager->MarkAllDirty();
    }
    mLastTimerMessage = mClock->Ticks();
}

void KivoAppBase::RunDeferredHardwareTest()
{
    // The probe child answers while the game goes on; the test runs once it has.
    if (!mDisplay || !mDisplay->mHardwareTestPending || !D3DTester::ProbeAnswerReady())
        return;
    // Stops here unless the pending test actually ran.
    if (!mDisplay->RunPendingHardwareTest())
        return;
    // What the window's creation does after a test that ran at once.
    if (mDisplay->mD3DTester && mDisplay->mD3DTester->mFresh)
        RegistryEraseValue("Is3D");
    if (!mDisplay->mIs3D)
        return;
    // The verdict switches 3D on: the display is made again in 3D, as it
    // would have been made at first (no choice of the player's is involved).
    BeforeDisplayInit();
    // As in Set3DMode, per-image data beyond the pixels is freed before the display is remade.
    DropImageExtraData();
    int result = mDisplay->Init(mWindow, mIsWindowed);
    RefreshDisplayInfo();
    // A 3D rebuild that fails falls back to 2D.
    if (result != DDInterface::RESULT_OK) {
        Set3DMode(false, true);
        return;
    }
    if (mWidgetManager) {
        mWidgetManager->mScreenImage = mDisplay->GetScreenImage();
        mWidgetManager->MarkAllDirty();
    }
}

void KivoAppBase::RefreshDisplayInfo()
{
    if (mDisplay)
        mRefreshRate = mDisplay->mRefreshRate;
    // Recording and playback keep the display details in step with the demo.
    if (mRecording || mPlaying)
        SyncDisplayRecord();
}

void KivoAppBase::ShowMainWindow()
{
    if (auto* w = AsWindow(mWindow))
        w->Show(!mBrowserLaunched);
}

void KivoAppBase::HideMainWindow()
{
    if (auto* w = AsWindow(mWindow))
        w->Hide();
}

void KivoAppBase::RestoreDesktopMode()
{
    // Full screen is a desktop-sized window: the desktop's mode never changed.
}

void KivoAppBase::Set3DMode(bool is3D, bool reinitialise)
{
    // This does nothing when already in the requested mode. Otherwise it sets m3DChanged, which
    // AskHardwareAccelerationQuestions reads; without reinitialise only the flag changes, for a
    // caller that rebuilds the display itself.
    if (!mDisplay || mDisplay->mIs3D == is3D)
        return;
    m3DChanged = true;
    mDisplay->mIs3D = is3D;
    if (!reinitialise)
        return;
    BeforeDisplayInit();
    DropImageExtraData();
    int result = mDisplay->Init(mWindow, mIsWindowed);
    RefreshDisplayInfo();
    if (result != DDInterface::RESULT_OK) {
        // A failed 3D init recurses once with is3D false; that call sees mIs3D still true and
        // rebuilds in 2D, and a failed 2D init ends the process.
        if (is3D) {
            Set3DMode(false, reinitialise);
            return;
        }
        ShowFatalError("Failed to initialize DirectDraw: " + DDInterface::ResultName(result) + " " + mDisplay->mErrorText);
        ExitProcessWithCode(1);
    }
    if (mWidgetManager) {
        mWidgetManager->mScreenImage = mDisplay->GetScreenImage();
        mWidgetManager->MarkAllDirty();
    }
}

void KivoAppBase::SwitchScreenMode(bool windowed, bool is3D)
{
    // Once windowed is known to fail, every request becomes full screen.
    if (mWindowedUnavailable)
        windowed = false;
    // The window mode is unchanged, so only the 3D state may change, with a rebuild.
    if (windowed == mWantWindowed) {
        Set3DMode(is3D, true);
        return;
    }
    // Only the flag is set here, because CreateMainWindow below runs Init with it.
    Set3DMode(is3D, false);
    mWantWindowed = windowed;
    CreateMainWindow();
    if (auto* w = AsWindow(mWindow))
        w->Show(!mBrowserLaunched);
    if (mSoundManager)
        mSoundManager->SetOwnerWindow(mWindow, mWantWindowed);
    // Each image's display-format data is dropped after the window changes.
    DropImageNativeData();
}

void KivoAppBase::SwitchScreenMode(bool windowed)
{
    // The current 3D state is kept; with no display it counts as 2D.
    SwitchScreenMode(windowed, mDisplay && mDisplay->mIs3D);
}

void KivoAppBase::PresentScreen(const Rect* rect)
{
    if (mDrawing || mShutdown || gIdlePauseActive() || !mDisplay)
        return;
    const bool was3D = mDisplay->mIs3D;
    // Nothing drawn (the once-a-second frame) leaves only the cursor to show.
    bool ok = !rect && mPresentDrawnAreas && !was3D && mWidgetManager
                  ? mDisplay->RedrawAreas(mWidgetManager->mDrawnRects)
                  : mDisplay->Redraw(rect);
    // mIs3D went from true to false during this present, so the display is remade at once rather
    // than treated as lost.
    if (!ok && was3D && !mDisplay->mIs3D && !mMinimized) {
        // The 3D path failed (its error is in "Test3D\RuntimeError"): the
        // display goes on in 2D from the next frame, without waiting.
        gD3DProblem = false;
        if (mWidgetManager)
            mWidgetManager->mScreenImage = nullptr;
        BeforeDisplayInit();
        DropImageExtraData();
        if (mDisplay->Init(mWindow, mIsWindowed) == DDInterface::RESULT_OK) {
            RefreshDisplayInfo();
            DropImageNativeData();
            if (mWidgetManager) {
                mWidgetManager->mScreenImage = mDisplay->GetScreenImage();
                mWidgetManager->MarkAllDirty();
            }
            return;
        }
        // A failed 2D init falls through to the lost-display handling below.
        RefreshDisplayInfo();
    }
    bool wasLost = gDisplayLost;
    if (ok) {
        if (wasLost) {
            gDisplayLost = false;
            gLastRestoreAttempt = 0;
        }
        return;
    }
    // Any other failure marks the display lost and clears the 3D-trouble flag.
    gD3DProblem = false;
    gDisplayLost = true;
    uint32_t now = mClock->Ticks();
    // A restore is tried on every failed frame while active. An inactive window retries only when
    // more than 1000 ticks have passed since its last attempt (2500 after 1400 qualifies), and a
    // minimised one never retries.
    if (!mMinimized && (mActive || (mIsWindowed && now - gLastRestoreAttempt > 1000))) {
        gLastRestoreAttempt = now;
        if (mWidgetManager)
            mWidgetManager->mScreenImage = nullptr;
        BeforeDisplayInit();
        int result = mDisplay->Init(mWindow, mIsWindowed);
        RefreshDisplayInfo();
        if (mWantWindowed && result == DDInterface::RESULT_INVALID_COLORDEPTH) {
            // An inactive window does not switch modes; a later active frame does.
            if (mActive) {
                SwitchScreenMode(false);
                mWindowedUnavailable = true;
            }
        } else if (result == DDInterface::RESULT_3D_FAIL) {
            Set3DMode(false, true);
        } else if (result == DDInterface::RESULT_OK) {
            DropImageNativeData();
            if (mWidgetManager) {
                mWidgetManager->mScreenImage = mDisplay->GetScreenImage();
                mWidgetManager->MarkAllDirty();
            }
        }
    }
}

void KivoAppBase::SetVideoOnly(bool videoOnly)
{
    // Repeating the current setting does nothing, so the screen image is not reset needlessly.
    if (videoOnly == mVideoOnly)
        return;
    mVideoOnly = videoOnly;
    if (!mDisplay)
        return;
    mDisplay->SetVideoOnly(videoOnly);
    if (mWidgetManager) {
        mWidgetManager->mScreenImage = mDisplay->GetScreenImage();
        mWidgetManager->MarkAllDirty();
    }
}

void KivoAppBase::MoveSoftwareCursor()
{
    // Runs on the cursor thread: the mouse position comes from the window's
    // own record of its events (or the demo), never from window calls.
    // The display lock keeps the window, the display and the draw step's
    // count and time still while they are read.
    std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
    if (!mDisplay)
        return;
    int x = 0, y = 0;
    if (mPlaying) {
        x = mDemoMouseX;
        y = mDemoMouseY;
    } else if (auto* w = AsWindow(mWindow)) {
        bool inside;
        w->GetMouse(x, y, inside);
    } else {
        return;
    }
    int refX, refY;
    // After the first draw, the new position is compared with where the display last drew the
    // cursor; before that, it is compared with this thread's own last position.
    if (mDrawCount > 0) {
        refX = mDisplay->mDrawnX;
        refY = mDisplay->mDrawnY;
    } else {
        refX = mCursorThreadX;
        refY = mCursorThreadY;
    }
    if (x == refX && y == refY)
        return;
    // When TickCount is more than one frame plus 5 past mNextDrawTime, for example 16 + 5 = 21
    // ticks, this thread moves the cursor itself. Within that lateness it only stores the position
    // for the draw step.
    if (TickCount() - mNextDrawTime > static_cast<uint32_t>(mDisplay->mMillisecondsPerFrame + 5)) {
        mDisplay->SetCursorPos(x, y);
        // Remembered as the reference for the next call before any draw.
        mCursorThreadX = x;
        mCursorThreadY = y;
    } else {
        mDisplay->mMouseX = x;
        mDisplay->mMouseY = y;
    }
}

bool KivoAppBase::SetDisplayCursorImage(Image* image)
{
    {
        std::lock_guard<std::mutex> lock(mCursorWakeLock);
        mSoftwareCursorShown = image != nullptr;
    }
    // Wakes the cursor thread so it sees whether a software cursor is now shown.
    mCursorWake.notify_all();
    // Without a display the image is not set, and this returns false.
    return mDisplay && mDisplay->SetCursorImage(image);
}

DDImage* KivoAppBase::LoadSurfaceImage(const std::string& file)
{
    std::unique_ptr<ImageLib::Image> pixels = ImageLib::ReadImageOrSay(file, true);
    // A failed read makes no image.
    if (!pixels)
        return nullptr;
    auto* image = new DDImage(mDisplay);
    // The decoded pixels are moved into the new image rather than copied.
    image->TakeBits(std::move(pixels->pixels), pixels->width, pixels->height);
    return image;
}

DDImage* KivoAppBase::CopyImage(Image* image, const Rect& source)
{
    auto* copy = new DDImage(mDisplay);
    // The copy has the source rectangle's size; drawing at minus its origin puts that rectangle at
    // 0,0, so source (10,20,32,32) is drawn at (-10,-20).
    copy->Create(source.mWidth, source.mHeight);
    Graphics g(copy);
    g.DrawImage(image, -source.mX, -source.mY);
    copy->CopyAttributes(image);
    return copy;
}

DDImage* KivoAppBase::CopyImage(Image* image)
{
    return CopyImage(image, Rect(0, 0, image->GetWidth(), image->GetHeight()));
}

void KivoAppBase::DropImageNativeData()
{
    std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
    // Locked because the cursor thread reads the same image list.
    for (MemoryImage* image : mImages)
        image->FreeDisplayFormatData();
}

void KivoAppBase::DropImageExtraData()
{
    std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
    for (MemoryImage* image : mImages)
        image->FreeAllButPixels();
}

void KivoAppBase::ClearWidgetKeyStates()
{
    if (mWidgetManager)
        std::fill(std::begin(mWidgetManager->mKeyDown), std::end(mWidgetManager->mKeyDown), false);
}

void KivoAppBase::AskHardwareAccelerationQuestions()
{
    if (!mDisplay)
        return;
    std::string caption = mDialogCaptionPrefix + " Hardware Acceleration Confirmation";
    bool askSecond = true;
    // This applies only when the mode changed this session. With no stored choice and a test
    // result that is missing or carries a failure or warning, a player now in 3D is asked; in any
    // other case the current mode is stored.
    if (m3DChanged) {
        int value = 0;
        bool readable = RegistryReadInteger("Is3D", &value);
        const D3DTester* test = mDisplay->mD3DTester;
        bool testDoubtful = !test || !test->mFailureReason.empty() || !test->mWarning.empty();
        if (!readable && testDoubtful) {
            if (mDisplay->mIs3D) {
                int answer = ShowPlatformMessageBox(
                    "Hardware Acceleration was switched on during this session.\r\n"
                    "If this resulted in slower performance, it should be switched off.\r\n"
                    "Would you like to keep Hardware Acceleration switched on?",
                    caption, MB_YESNO | MB_ICONQUESTION);
                if (answer == IDYES)
                    RegistryWriteInteger("Is3D", 1);
                else
                    mDisplay->mIs3D = false;
                askSecond = false;
            }
        } else {
            RegistryWriteInteger("Is3D", mDisplay->mIs3D ? 1 : 0);
        }
    }
    // The second question comes only if no first question was asked and the 3D-trouble flag
    // survived the session, since failed presents clear it.
    if (askSecond && gD3DProblem && !mScreenSaverMode) {
        int answer = ShowPlatformMessageBox(
            "Hardware Acceleration may not have been working correctly during this session.\r\n"
            "If you noticed graphics problems, you may want to turn off Hardware Acceleration.\r\n"
            "Would you like to keep Hardware Acceleration switched on?",
            caption, MB_YESNO | MB_ICONQUESTION);
        if (answer == IDNO)
            RegistryWriteInteger("Is3D", 0);
    }
}

} // namespace Kivo
