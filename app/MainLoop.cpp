#include "app/KivoAppBase.h"

#include "graphics/DDInterface.h"
#include "platform/HostEvents.h"
#include "platform/Process.h"
#include "platform/Screen.h"
#include "resources/Common.h"
#include "sound/MusicInterface.h"
#include "sound/SoundManager.h"
#include "widgets/WidgetManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace Kivo {

// Set while the display has been lost and must be restored before drawing.
bool gDisplayLost = false;

namespace {
// Idle pause for the system screen saver, and the clocks of its checks.
bool gIdlePause = false;
uint32_t gLastIdleCheck = 0;
uint32_t gLastScreenSaverPoll = 0;
bool gScreenSaverPolled = false;
int gIdleLimit = 1000;
bool gScreenSaverActive = false;
// Tick count of the first demo fast-forward step of the process.
bool gJumpStartSet = false;
uint32_t gJumpStart = 0;
} // namespace

bool gIdlePauseActive()
{
    return gIdlePause;
}

bool KivoAppBase::IsVSyncLocked() const
{
    return !mPlaying && mVSyncUpdates && !mLastDrawSkipped && !mVSyncBroken &&
           (!mIsWindowed || (mWaitForVSync && !mSoftVSync));
}

int KivoAppBase::RefreshPeriodMs() const
{
    return mRefreshRate > 0 ? 1000 / mRefreshRate : 10;
}

void KivoAppBase::AccumulateTime()
{
    uint32_t t = mClock->Ticks();
    if (mLastAccumulateTime == 0) {
        mLastAccumulateTime = t;
        return;
    }
    mTimeAccumulator = std::min(mTimeAccumulator + static_cast<double>(t - mLastAccumulateTime), 1000.0);
    mLastAccumulateTime = t;
}

void KivoAppBase::UpdateBurst(double updatesPerFrame)
{
    if (!TryUpdate())
        return;
    mUpdateFraction += updatesPerFrame - 1.0;
    DeletePendingWidgets();
    while (mUpdateFraction >= 1.0) {
        ProcessDemo();
        if (!TryUpdate())
            break;
        DeletePendingWidgets();
        mUpdateFraction -= 1.0;
    }
    RunFractionalUpdate(static_cast<float>(updatesPerFrame));
    DeletePendingWidgets();
}

bool KivoAppBase::StepMainLoop(bool allowSleep)
{
    if (mQuitAtNextStep)
        Shutdown();
    // A hardware test left until after the first frame waits for the probe.
    if (mDrawCount > 0 && mDisplay && mDisplay->mHardwareTestPending)
        RunDeferredHardwareTest();

    bool vsyncLocked = IsVSyncLocked();

    double updatesPerFrame;
    double frameTime;
    if (mVSyncUpdates) {
        updatesPerFrame = 1000.0 / (mRefreshRate * mUpdateInterval);
        frameTime = (1000.0 / mRefreshRate) / mSpeed;
    } else {
        updatesPerFrame = 1.0;
        frameTime = mUpdateInterval / mSpeed;
    }

    // Demo fast-forward: run updates without drawing, a frame a second.
    if (mPlaying && (mUpdateCount < mJumpTarget || mRunToEnd)) {
        if (!mMutedForJump && !mStepOnce) {
            mMutedForJump = true;
            Mute(true);
        }
        if (!gJumpStartSet) {
            gJumpStartSet = true;
            gJumpStart = mClock->Ticks();
        }
        if (mFastPlay && !mFastPlayStarted) {
            mFastPlayStarted = true;
            mFastPlayStart = TickCount();
        }
        while (mUpdateCount < mJumpTarget || mRunToEnd) {
            // The end: the last update has run and its records too (the
            // input of a crash comes in the last update of its demo).
            if (mFastPlay && mUpdateCount >= mDemoLength && PendingDemoRecordUpdate() != mUpdateCount) {
                FinishFastPlay();
                return true;
            }
            mTimeAccumulator = 0;
            mLastAccumulateTime = mClock->Ticks();
            int before = mUpdateCount;
            UpdateBurst(updatesPerFrame);
            if (mUpdateCount == before)
                return true;
            if (mClock->Ticks() - gJumpStart >= 1000 || mStepOnce) {
                mStepOnce = false;
                gJumpStart = mClock->Ticks();
                DrawDirtyWidgets();
                return true;
            }
        }
    }
    if (mMutedForJump) {
        mMutedForJump = false;
        if (mSoundManager)
            mSoundManager->StopAllInstances();
        Unmute(true);
    }

    if (mPaused || mSpeed <= 0) {
        DeletePendingWidgets();
        return true;
    }

    uint32_t now = mClock->Ticks();
    if (!vsyncLocked)
        AccumulateTime();
    ++mUpdatesSinceDraw;

    bool doUpdate;
    if (mUpdatesSinceDraw >= static_cast<int>(std::ceil(mSpeed * 10.0)) && mLoadingHandled)
        doUpdate = false;
    else if (vsyncLocked)
        doUpdate = !mNeedDraw || static_cast<int>(frameTime * 0.75) <= mTimeAccumulator;
    else
        doUpdate = mTimeAccumulator >= frameTime;

    uint32_t slept = 0;
    if (doUpdate) {
        if (!mPlaying && mSpeed == 1.0) {
            ++mVSyncCheckUpdates;
            if (mVSyncCheckUpdates >= (mUpdateInterval + 999) / mUpdateInterval) {
                if (now - mVSyncCheckTime > 750) {
                    mVSyncCheckCount = 0;
                } else if (++mVSyncCheckCount >= 3) {
                    mVSyncBroken = true;
                }
                mVSyncCheckTime = now;
                mVSyncCheckUpdates = 0;
            }
        }
        UpdateBurst(updatesPerFrame);
        mTimeAccumulator -= frameTime;
        if (vsyncLocked) {
            mTimeAccumulator -= static_cast<double>(0.2f);
            if (mTimeAccumulator <= 0)
                mTimeAccumulator = 0;
        }
        mNeedDraw = true;
    } else {
        mUpdatesSinceDraw = 0;
        if (mNeedDraw) {
            DrawDirtyWidgets();
        } else {
            int sleep = static_cast<int>(frameTime - mTimeAccumulator);
            if (sleep > 0) {
                if (!allowSleep)
                    return false;
                ++mSleepCount;
                const uint32_t before = mClock->Ticks();
                mClock->WaitForInput(static_cast<uint32_t>(sleep));
                slept = mClock->Ticks() - before; // input may end the wait early
            }
        }
    }

    if (mLoadingYield) {
        int extra = static_cast<int>((mClock->Ticks() - slept - now) * 2) - static_cast<int>(slept);
        extra = std::min(extra, 250);
        if (extra >= 0) {
            if (!allowSleep)
                return false;
            mClock->Sleep(static_cast<uint32_t>(extra));
        }
    }

    DeletePendingWidgets();
    return true;
}

namespace {
// Quiet updates before the loop may wait longer than a frame, and the longest
// such wait: the most a change that starts in an update can show late.
constexpr int kQuietUpdatesBeforeWait = 10;
constexpr uint32_t kQuietWaitMs = 100;
} // namespace

bool KivoAppBase::LoopIsQuiet() const
{
    // A replay, a fade, the loading screen, a software cursor or the overlay
    // need every frame on time; a vsync-locked loop does not catch up.
    return mQuietUpdates >= kQuietUpdatesBeforeWait && !mPlaying && !mPaused && mSpeed > 0 && mLoadingHandled &&
           !mLoadingYield && !mNeedDraw && !mShowOverlay && !mSoftwareCursorShown && mInputQueue.empty() &&
           !IsVSyncLocked() && !(mWidgetManager && mWidgetManager->AnyDirty()) &&
           !(mMusicPlayer && mMusicPlayer->IsFading());
}

bool KivoAppBase::WaitWhileQuiet()
{
    if (!LoopIsQuiet())
        return false;
    // The step runs as usual; only where it would sleep for the rest of a
    // frame does the loop wait longer, until input or the quiet wait's end.
    if (StepMainLoop(false) || mShutdown)
        return true;
    ++mSleepCount;
    mClock->WaitForInput(kQuietWaitMs);
    // The updates that fell due while waiting run now, before any input that
    // ended the wait: the same order a loop stepping every frame gives. (The
    // bound only guards against a step that never asks to sleep.)
    for (int i = 0; i < 1000 && !mShutdown && StepMainLoop(false); ++i) {
    }
    return true;
}

void KivoAppBase::FinishFastPlay()
{
    // Shutdown reports the speed (ReportReplayEnd), also when the demo's own
    // last records end the run first.
    Shutdown();
}

bool KivoAppBase::TryUpdate()
{
    if (gIdlePause)
        return false;
    if (mPlaying) {
        if (mLoadingDone && !mLoadingHandled && mDemoLoadingDone)
            HandleLoadingComplete(false);
        if (mLoadingHandled != mDemoLoadingDone || mUpdateCount == PendingDemoRecordUpdate())
            return false;
    } else if (mLoadingDone && !mLoadingHandled) {
        HandleLoadingComplete(mRecording);
    }
    RunOneUpdate();
    CheckReplayState();
    return true;
}

void KivoAppBase::HandleLoadingComplete(bool record)
{
    mLoadingHandled = true;
    SetCurrentThreadAboveNormal(false);
    mLoadingYield = false;
    if (record)
        RecordLoadingComplete();
    OnLoadingComplete();
}

void KivoAppBase::RunOneUpdate()
{
    ++mUpdateCount;
    ++mQuietUpdates;
    if (!mMinimized && mWidgetManager) {
        if (mWidgetManager->UpdateFrame()) {
            ++mDirtyUpdateCount;
            mQuietUpdates = 0;
        }
    }
    if (mMusicPlayer)
        mMusicPlayer->UpdateFades();
}

void KivoAppBase::RunFractionalUpdate(float fraction)
{
    if (mVSyncUpdates && !mMinimized && mWidgetManager)
        mWidgetManager->UpdateFrameFraction(fraction);
}

void KivoAppBase::RunIdleCheck(uint32_t now)
{
    if (!mIsWindowed || mScreenSaverMode) {
        gIdlePause = false;
        return;
    }
    if (!gScreenSaverPolled || now - gLastScreenSaverPoll >= 10000) {
        gScreenSaverPolled = true;
        gLastScreenSaverPoll = now;
        int timeout = 0;
        gScreenSaverActive = QueryScreenSaver(timeout);
        gIdleLimit = timeout >= 3 ? (timeout - 2) * 1000 : 1000;
        if (!gScreenSaverActive)
            gIdlePause = false;
    }
    if (!gScreenSaverActive)
        return;
    uint32_t lastInput = mLastInputTime;
    uint32_t systemLast = 0;
    if (QueryLastInputTick(systemLast))
        lastInput = systemLast;
    if (static_cast<int32_t>(lastInput - now) > 0)
        lastInput = now;
    uint32_t idle = now - lastInput;
    if (gIdlePause) {
        if (!ScreenSaverRunning() && idle < static_cast<uint32_t>(gIdleLimit)) {
            gIdlePause = false;
            if (mWidgetManager)
                mWidgetManager->MarkAllDirty();
        }
    } else if (idle > static_cast<uint32_t>(gIdleLimit)) {
        gIdlePause = true;
    }
}

bool KivoAppBase::DrawDirtyWidgets()
{
    if (gDisplayLost) {
        PresentScreen(nullptr);
        mNeedDraw = false;
        mLastDrawSkipped = true;
        return false;
    }
    if (mShowOverlay) {
        PrepareOverlay();
        // The overlay is drawn over the frame: a frame that redraws only
        // parts redraws what lies under the overlay too, so it never smears.
        if (mWidgetManager && mWidgetManager->AnyDirty())
            mWidgetManager->MarkScreenAreaDirty(OverlayArea());
    }

    uint32_t now = mClock->Ticks();
    if (now - gLastIdleCheck > 1000) {
        gLastIdleCheck = now;
        RunIdleCheck(now);
    }
    if (gIdlePause) {
        mLastDrawSkipped = true;
        mNeedDraw = false;
        return false;
    }

    mDrawing = true;
    bool drew = mWidgetManager && mWidgetManager->DrawScreen();
    mDrawing = false;

    if ((!drew && now - mLastDrawTime < 1000 && !mCursorChanged) ||
        static_cast<int32_t>(now - mNextDrawTime) < 0) {
        mLastDrawSkipped = true;
        mNeedDraw = false;
        return false;
    }

    mLastDrawSkipped = false;
    if (drew)
        mQuietUpdates = 0;
    {
        // The cursor thread reads the count under this lock.
        std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
        ++mDrawCount;
    }
    uint32_t afterDraw = mClock->Ticks();
    mDrawTime += static_cast<int>(afterDraw - now);
    if (mShowOverlay)
        DrawOverlay();

    if (mWaitForVSync && mIsWindowed && mSoftVSync) {
        uint32_t period = static_cast<uint32_t>(RefreshPeriodMs());
        uint32_t since = mClock->Ticks() - mLastDrawTime;
        if (since < period)
            mClock->Sleep(period - since);
    }

    uint32_t beforePresent = mClock->Ticks();
    mLastDrawTime = beforePresent;
    // The overlay of the diagnostics may draw anywhere: then all is shown.
    mPresentDrawnAreas = !mShowOverlay;
    PresentScreen(nullptr);
    mPresentDrawnAreas = false;
    if (mLoadingHandled) {
        static bool noted = false;
        if (!noted) {
            noted = true;
            HostNote("title-shown");
        }
    }
    if (mDrawCount == 1 && std::getenv("KIVO_REPORT_FIRST_FRAME"))
        DebugOutput(FormatString("First frame: %u ms, processor %ld ms\r\n", TickCount() - mConstructTime,
                                 static_cast<long>(std::clock() * 1000.0 / CLOCKS_PER_SEC)));
    AccumulateTime();
    uint32_t afterPresent = mClock->Ticks();
    mBltTime = static_cast<int>(afterPresent - beforePresent);

    {
        // The cursor thread reads the time under this lock.
        std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
        if (mLoadingStarted && !mLoadingDone) {
            uint32_t duration = afterPresent - now;
            mNextDrawTime += std::max<uint32_t>(duration, 15) + 35;
            if (static_cast<int32_t>(mNextDrawTime - afterPresent) <= 0)
                mNextDrawTime = afterPresent;
        } else {
            mNextDrawTime = afterPresent;
        }
    }

    mNeedDraw = false;
    mCursorChanged = false;
    // The hardware test left until the first frame was shown.
    if (mDisplay && mDisplay->mHardwareTestPending)
        RunDeferredHardwareTest();
    return true;
}

double KivoAppBase::GetLoadingProgress()
{
    if (mLoadingHandled)
        return 1.0;
    if (!mLoadingStarted || mLoadingTotal == 0)
        return 0.0;
    return std::min(static_cast<double>(mLoadingCount) / mLoadingTotal, 1.0);
}

void KivoAppBase::StartLoadingThread()
{
    if (mLoadingStarted)
        return;
    mLoadingYield = true;
    SetCurrentThreadAboveNormal(true);
    mLoadingStarted = true;
    mLoadingThread = std::thread(&KivoAppBase::LoadingThreadProc, this);
}

void KivoAppBase::LoadingThreadProc()
{
    LoadInBackground();
    DebugOutput(FormatString("Resource Loading Time: %d\r\n",
                             static_cast<int>((TickCount() - mConstructTime) / 1000)));
    mLoadingDone = true;
}

void KivoAppBase::CursorThreadProc()
{
    SetCurrentThreadAboveNormal(true);
    while (!mShutdown) {
        MoveSoftwareCursor();
        std::unique_lock<std::mutex> lock(mCursorWakeLock);
        if (mSoftwareCursorShown) {
            lock.unlock();
            SleepMs(10);
        } else {
            // The system moves its own cursor: nothing to do until a software
            // one is set (the timeout only guards against a missed shutdown).
            mCursorWake.wait_for(lock, std::chrono::milliseconds(500),
                                 [this] { return mSoftwareCursorShown || mShutdown; });
        }
    }
    mCursorThreadRunning = false;
}

} // namespace Kivo
