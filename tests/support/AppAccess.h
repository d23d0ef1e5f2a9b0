#pragma once
#include "app/KivoAppBase.h"

namespace KivoTest {

// The application's loop, demo and window internals are protected: a game
// never sees them. Tests do, through this layer over the application class
// they run (KivoAppBase itself, or the game's): Exposed<Quolt::GameApp>.
template <class App>
class Exposed : public App {
public:
    using App::App;

    using Kivo::KivoAppBase::CommandLineUsage;
    using Kivo::KivoAppBase::CopyImage;
    using Kivo::KivoAppBase::CopyToClipboard;
    using Kivo::KivoAppBase::DeletePendingWidgets;
    using Kivo::KivoAppBase::DescribeForCrashReport;
    using Kivo::KivoAppBase::Diagnostics;
    using Kivo::KivoAppBase::DisplayLock;
    using Kivo::KivoAppBase::DrawDirtyWidgets;
    using Kivo::KivoAppBase::DrawOverlay;
    using Kivo::KivoAppBase::ExitCode;
    using Kivo::KivoAppBase::GetDialogCount;
    using Kivo::KivoAppBase::GetSettingsStore;
    using Kivo::KivoAppBase::GetDemoTimeText;
    using Kivo::KivoAppBase::HandleTimer;
    using Kivo::KivoAppBase::HandleWindowMessage;
    using Kivo::KivoAppBase::JumpToDemoTime;
    using Kivo::KivoAppBase::OnBrowserReturned;
    using Kivo::KivoAppBase::OpenDemo;
    using Kivo::KivoAppBase::PendingDemoRecordUpdate;
    using Kivo::KivoAppBase::PlaybackHttpResult;
    using Kivo::KivoAppBase::PrepareOverlay;
    using Kivo::KivoAppBase::ReplayStateChecksum;
    using Kivo::KivoAppBase::PresentScreen;
    using Kivo::KivoAppBase::ProcessDeferredInput;
    using Kivo::KivoAppBase::ProcessDemo;
    using Kivo::KivoAppBase::ProcessInputQueue;
    using Kivo::KivoAppBase::ReadBufferFromFile;
    using Kivo::KivoAppBase::ReadCommandLine;
    using Kivo::KivoAppBase::RecordHttpResult;
    using Kivo::KivoAppBase::RunMessageLoop;
    using Kivo::KivoAppBase::RunOneUpdate;
    using Kivo::KivoAppBase::RunStatisticsText;
    using Kivo::KivoAppBase::ScreenSaverFilter;
    using Kivo::KivoAppBase::Set3DMode;
    using Kivo::KivoAppBase::SetClock;
    using Kivo::KivoAppBase::SetVideoOnly;
    using Kivo::KivoAppBase::ShowMemoryUsage;
    using Kivo::KivoAppBase::SplitCommandLine;
    using Kivo::KivoAppBase::StartLoadingThread;
    using Kivo::KivoAppBase::StepMainLoop;
    using Kivo::KivoAppBase::SyncBool;
    using Kivo::KivoAppBase::SyncBuffer;
    using Kivo::KivoAppBase::SyncDisplayRecord;
    using Kivo::KivoAppBase::SyncString;
    using Kivo::KivoAppBase::TakeScreenshot;
    using Kivo::KivoAppBase::TryUpdate;
    using Kivo::KivoAppBase::WriteDemo;
    using Kivo::KivoAppBase::WriteDemoAfterCrash;
    using Kivo::KivoAppBase::WriteRecordHeader;

    using Kivo::KivoAppBase::mActive;
    using Kivo::KivoAppBase::mAutoMuteCount;
    using Kivo::KivoAppBase::mAutoStartLoading;
    using Kivo::KivoAppBase::mBltTime;
    using Kivo::KivoAppBase::mBrowserLaunched;
    using Kivo::KivoAppBase::mClosedByUser;
    using Kivo::KivoAppBase::mCommandLineParsed;
    using Kivo::KivoAppBase::mCursorChanged;
    using Kivo::KivoAppBase::mCustomCursors;
    using Kivo::KivoAppBase::mCursorKind;
    using Kivo::KivoAppBase::mCursorThreadRunning;
    using Kivo::KivoAppBase::mDebugKeys;
    using Kivo::KivoAppBase::mDemoBox;
    using Kivo::KivoAppBase::mDemoBuffer;
    using Kivo::KivoAppBase::mDemoChecksumInterval;
    using Kivo::KivoAppBase::mDemoChecksums;
    using Kivo::KivoAppBase::mDemoFileName;
    using Kivo::KivoAppBase::mDemoLength;
    using Kivo::KivoAppBase::mDemoLoadingDone;
    using Kivo::KivoAppBase::mDemoMarkers;
    using Kivo::KivoAppBase::mDemoMouseX;
    using Kivo::KivoAppBase::mDemoMouseY;
    using Kivo::KivoAppBase::mDemoPrefix;
    using Kivo::KivoAppBase::mDesktopScreenSaverAllowed;
    using Kivo::KivoAppBase::mDisplay;
    using Kivo::KivoAppBase::mDrawCount;
    using Kivo::KivoAppBase::mDrawTime;
    using Kivo::KivoAppBase::mEffectiveActive;
    using Kivo::KivoAppBase::mFullScreenFailed;
    using Kivo::KivoAppBase::mImages;
    using Kivo::KivoAppBase::mInSystemDialog;
    using Kivo::KivoAppBase::mInitialised;
    using Kivo::KivoAppBase::mInputQueue;
    using Kivo::KivoAppBase::mJumpTarget;
    using Kivo::KivoAppBase::mLastAccumulateTime;
    using Kivo::KivoAppBase::mLastDrawSkipped;
    using Kivo::KivoAppBase::mLastRecordUpdate;
    using Kivo::KivoAppBase::mLastRunClean;
    using Kivo::KivoAppBase::mLastScreenshotPath;
    using Kivo::KivoAppBase::mLoadingCount;
    using Kivo::KivoAppBase::mLoadingDone;
    using Kivo::KivoAppBase::mLoadingStarted;
    using Kivo::KivoAppBase::mLoadingTotal;
    using Kivo::KivoAppBase::mLoadingYield;
    using Kivo::KivoAppBase::mLoopRunning;
    using Kivo::KivoAppBase::mMainThreadId;
    using Kivo::KivoAppBase::mMinimized;
    using Kivo::KivoAppBase::mMouseInWindow;
    using Kivo::KivoAppBase::mMusicVolume;
    using Kivo::KivoAppBase::mMuteCount;
    using Kivo::KivoAppBase::mNeedDraw;
    using Kivo::KivoAppBase::mOverlayMode;
    using Kivo::KivoAppBase::mPaused;
    using Kivo::KivoAppBase::mPendingDeletes;
    using Kivo::KivoAppBase::mPreferredX;
    using Kivo::KivoAppBase::mPreferredY;
    using Kivo::KivoAppBase::mQuitAtNextStep;
    using Kivo::KivoAppBase::mRandomSeed;
    using Kivo::KivoAppBase::mRecordIndex;
    using Kivo::KivoAppBase::mRecording;
    using Kivo::KivoAppBase::mRefreshRate;
    using Kivo::KivoAppBase::mReportHost;
    using Kivo::KivoAppBase::mReportHostGiven;
    using Kivo::KivoAppBase::mRunToEnd;
    using Kivo::KivoAppBase::mSavedMusicVolume;
    using Kivo::KivoAppBase::mSavedSfxVolume;
    using Kivo::KivoAppBase::mScreenSaverMode;
    using Kivo::KivoAppBase::mSettingsStore;
    using Kivo::KivoAppBase::mSfxVolume;
    using Kivo::KivoAppBase::mShowOverlay;
    using Kivo::KivoAppBase::mShutdown;
    using Kivo::KivoAppBase::mSingleInstance;
    using Kivo::KivoAppBase::mSleepCount;
    using Kivo::KivoAppBase::mSpeed;
    using Kivo::KivoAppBase::mStepOnce;
    using Kivo::KivoAppBase::mTest3D;
    using Kivo::KivoAppBase::mTimeAccumulator;
    using Kivo::KivoAppBase::mUpdateCount;
    using Kivo::KivoAppBase::mVerifiedChecksums;
    using Kivo::KivoAppBase::mVerifyReplay;
    using Kivo::KivoAppBase::mWaitForVSync;
    using Kivo::KivoAppBase::mWindow;
};

} // namespace KivoTest
