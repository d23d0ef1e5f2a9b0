#pragma once
#include "app/KivoApi.h"
#include "platform/Clock.h"
#include "platform/WindowMessages.h"
#include "resources/Buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Kivo {

class BoxHandOver;
class WidgetManager;
class Widget;
class DDInterface;
class DDImage;
class MemoryImage;
class Image;
class SoundManager;
class MusicInterface;
class ResourceManager;
class SettingsStore;
class SingleInstance;
class Graphics;
struct DevDiagnostics;
class Rect;

// Receives button ids from button widgets. Nothing in the framework calls it;
// its seven slots come first in the application's table.
class KIVO_API ButtonListener {
public:
    virtual void ButtonPress(int id) {}
    virtual void ButtonPress(int id, int clickCount) {}
    virtual void ButtonDepress(int id) {}
    virtual void ButtonDownTick(int id) {}
    virtual void ButtonMouseEnter(int id) {}
    virtual void ButtonMouseLeave(int id) {}
    virtual void ButtonMouseMove(int id, int x, int y) {}
};

// The application object: one per process, reachable through gKivoApp. A game
// derives from it, sets the fields below (title, size, product name, registry
// key) in its constructor, overrides Initialize (calling the base first) to
// add its widgets, and runs it with RunApp. Everything runs on the main thread
// except LoadInBackground, which runs on the loading thread. The object owns
// the window, display, widget manager, sound manager, music player and
// resource manager; the game owns its widgets.
class KIVO_API KivoAppBase : public ButtonListener {
public:
    KivoAppBase();
    KivoAppBase(const KivoAppBase&) = delete;
    KivoAppBase& operator=(const KivoAppBase&) = delete;

    // ---- virtual operations, in slot order ----
    virtual bool StepMainLoop(bool allowSleep);
    virtual void RunOneUpdate();
    virtual bool TryUpdate();
    virtual void RunFractionalUpdate(float fraction);
    virtual void CreateMainWindow();
    virtual bool ApplyCursor();
    virtual void DropImageNativeData();
    virtual void DropImageExtraData();
    virtual void OnLoadingComplete() {}
    virtual ~KivoAppBase();
    virtual MusicInterface* CreateMusicPlayer(void* window);
    virtual void Initialize();
    virtual void OnMainLoopEnd() {}
    virtual void LoadInBackground() {}
    virtual void SaveSettings();
    virtual void LoadSettings();
    virtual Widget* CreateDialogWidget(int id, bool modal, const std::string& header,
                                       const std::string& lines, const std::string& footer,
                                       int buttonMode) { return nullptr; }
    virtual void RunMessageLoop(int waitDialogId);
    virtual void EnterSystemDialog();
    virtual void LeaveSystemDialog();
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
    virtual void ShowFatalError(const std::string& text);
    virtual void AppendScreenSaverLog(const std::string& text);
    virtual void DeleteWidgetLater(Widget* widget);
    virtual void OnBrowserLaunchFailed(const std::string& url);
    virtual void OnBrowserReturned(const std::string& url);
    virtual bool LaunchBrowser(const std::string& url, bool quitAfterward);
    virtual std::string ReadProductVersion(const std::string& path);
    virtual void PrepareForCrashReport();
    virtual std::string DescribeForCrashReport();
    virtual void AddCrashReportFields(std::map<std::string, std::string>& fields) {}
    virtual void Shutdown();
    virtual void ReadCommandLine();
    virtual void SplitCommandLine(const std::string& text);
    // Called once for every argument of the command line, in order: the name
    // is the text up to the first '=', the value everything after it
    // (unchanged, '=' and quotes included; empty without '='). A game adds
    // its own options by overriding this, handling its names and passing
    // every other one on to the base; AddCommandLineOption lists them in
    // --help. Unknown names end the program with exit code 2. See
    // docs/command-line.md.
    virtual void HandleCommandLineOption(const std::string& name, const std::string& value);
    virtual void Run();
    virtual void BeforeWindowsCreated() {}
    virtual void BeforeDisplayInit() {}
    virtual bool ChooseWorkingDirectory(const std::string& dir) { return false; }
    virtual void PlaySound(int id, int pan);
    virtual void PlaySound(int id);
    virtual double GetMasterVolume();
    virtual double GetMusicVolume() { return mMusicVolume; }
    virtual double GetSfxVolume() { return mSfxVolume; }
    virtual bool IsMuted() { return mMuteCount > 0; }
    virtual void SetMasterVolume(double volume);
    virtual void SetMusicVolume(double volume);
    virtual void SetSfxVolume(double volume);
    virtual void Mute(bool automatic);
    virtual void Unmute(bool automatic);
    virtual double GetLoadingProgress();
    virtual DDImage* LoadSurfaceImage(const std::string& file);
    virtual void SwitchScreenMode(bool windowed, bool is3D);
    virtual void SwitchScreenMode(bool windowed);
    virtual void SetVideoOnly(bool videoOnly);
    virtual Widget* ShowDialog(int id, bool modal, const std::string& header,
                               const std::string& lines, const std::string& footer, int buttonMode);
    virtual Widget* GetDialog(int id);
    virtual void AddDialog(int id, Widget* widget);
    virtual void RemoveDialog(Widget* widget);
    virtual bool RemoveDialog(int id);
    virtual int GetDialogCount() { return static_cast<int>(mDialogs.size()); }
    virtual void OnModalOpen() {}
    virtual void OnModalClose() {}
    virtual void OnGotFocus() {}
    virtual void OnLostFocus() {}
    virtual bool IsSystemCharHandled(char ch) { return ch == 'r' || ch == 'R'; }
    virtual bool OnDebugKey(int key);
    virtual void OnFreshTestVerdict() {}
    virtual std::string CrashAttachmentPath() { return ""; }
    virtual bool UnusedHook(int, int) { return false; }
    virtual bool DrawDirtyWidgets();
    // Ends a -fastplay run: reports the replay speed and shuts down.
    void FinishFastPlay();
    virtual void PresentScreen(const Rect* rect);
    virtual void OnInitHook() {}
    // The game's own key handlers: keys reach them while no widget has the
    // focus (a widget given the focus with SetFocus takes them instead).
    // Codes as in <kivo/app/Keys.h> (Key::Left, ...); ch is the typed
    // character. Main thread, between two updates; demos replay them at the
    // same place.
    virtual void KeyDown(int key) {}
    virtual void KeyUp(int key) {}
    virtual void KeyChar(char ch) {}
    // The game's part of the state a replay must reproduce (board, score...),
    // put into `state` with its Put operations. Called after every update of
    // which a demo keeps a checksum; the framework adds the update count, the
    // random generator and the widgets itself. Must not change anything.
    virtual void AddReplayState(Buffer& state) {}

    // ---- non-virtual operations ----
    // Lists a game's own option in --help: its name ("-seed"), the form of
    // its value ("N"; empty for an option without one) and one line of help.
    // Call it in the constructor; the option itself is handled in the
    // game's HandleCommandLineOption.
    void AddCommandLineOption(const std::string& name, const std::string& valueHint, const std::string& help);
    // The text --help prints: every option of the framework and the game.
    std::string CommandLineUsage() const;
    // What the process ends with after Run: 0, or EXIT_CODE_FATAL once a
    // fatal error was shown.
    int ExitCode() const { return mExitCode; }
    // The eight lines of statistics of a run that lasted "elapsed" ms.
    std::string RunStatisticsText(uint32_t elapsed) const;
    // Whether a key (Key::Left, 'A', ...) is held now, as the input seen so
    // far tells it; every key reads as up while the window is inactive.
    bool IsKeyDown(int key) const;
    std::string GetString(const std::string& id, const std::string& defaultText) const;
    void SetString(const std::string& id, const std::string& text);
    void AccumulateTime();
    void StartLoadingThread();
    void DeletePendingWidgets();

    // Settings (registry stand-in).
    bool RegistryWrite(const std::string& name, uint32_t type, const uint8_t* data, uint32_t length);
    bool RegistryRead(const std::string& name, uint32_t& type, uint8_t* buffer, uint32_t& length);
    void RegistryEraseValue(const std::string& name);
    bool RegistryWriteString(const std::string& name, const std::string& text);
    bool RegistryWriteInteger(const std::string& name, int value);
    bool RegistryWriteBoolean(const std::string& name, bool value);
    bool RegistryReadInteger(const std::string& name, int* value);
    bool RegistryReadBoolean(const std::string& name, bool* value);
    // The store that holds this product's values; created on first use.
    SettingsStore* GetSettingsStore();

    // New display-surface images: a copy of (part of) an image; the caller
    // owns the result.
    DDImage* CopyImage(Image* image, const Rect& source);
    DDImage* CopyImage(Image* image);
    void Set3DMode(bool is3D, bool reinitialise);
    void RefreshDisplayInfo();

    // The set of live memory images (guarded by the display lock).
    void AddMemoryImage(MemoryImage* image);
    void RemoveMemoryImage(MemoryImage* image);
    std::recursive_mutex& DisplayLock() { return mDisplayLock; }

    // Time source of the loop; tests hand in their own before Initialize.
    void SetClock(Clock* clock)
    {
        mClock = clock;
        mLastDrawTime = mNextDrawTime = clock->Ticks();
    }
    Clock& GetClock() { return *mClock; }

    // Messages from the platform (signals, the single-instance notify, window
    // events) are dispatched here; returns false once there is nothing left.
    virtual void DispatchPlatformMessages();
    // The window procedure: answers some messages at once and queues input.
    void HandleWindowMessage(const WindowMessage& message);
    void ProcessInputQueue();
    void UpdateFocusState();
    void HandleTimer();
    void ProcessDemo();
    void ProcessDeferredInput();
    virtual void OnInstanceNotify();

    // Demo files.
    int FindDemoNumbers(const std::string& prefix, int keep, bool deleteOldest);
    bool OpenDemo(std::string& error);
    void WriteDemo();
    void ReadDemoDisplayRecord();
    // Update number of the demo record waiting to be processed, -1 for none.
    int PendingDemoRecordUpdate();
    // Demo records: writing a header (with fillers), reading the next one, and
    // the operations whose results a demo carries (records 15, 17, 18).
    void WriteRecordHeader(bool isShort, int command);
    bool ReadRecordHeader();
    bool ReadBufferFromFile(const std::string& fileName, Buffer& buffer, bool dontRecord);
    void SyncBuffer(Buffer& buffer);
    void SyncString(std::string& text);
    void SyncBool(bool& flag);
    void RecordHttpResult(int transferId, int resultCode, const std::string& content);
    bool PlaybackHttpResult(int transferId, int& resultCode, std::string& content);
    void WriteDemoAfterCrash();
    // Checksum of the update count, the random generator, the widgets and
    // AddReplayState; kept by a recording, compared by a verifying replay.
    uint32_t ReplayStateChecksum();
    void CheckReplayState();
    // Playback aids: the jump and marker boxes, and the remaining time text.
    void ShowDemoJumpBox();
    void ShowDemoMarkerBox();
    void JumpToDemoTime(const std::string& text);
    std::string GetDemoTimeText();

    // Developer diagnostics: the reports behind the developer keys, the
    // screen-saver mode's input filter and the clipboard.
    void TakeScreenshot();
    void DumpImages();
    void ShowMemoryUsage();
    // Sees every window message first in screen-saver mode; true when it
    // answered the message (with result), so nothing else handles it.
    bool ScreenSaverFilter(uint32_t message, uintptr_t wParam, intptr_t lParam, void* window, intptr_t& result);
    void CopyToClipboard(const std::string& text);
    // Where the last screenshot went (empty before the first one).
    std::string mLastScreenshotPath;

    // ---- identity and text ----
    std::string mDialogCaptionPrefix;
    std::string mProductName = "Product";
    std::string mTitle = "KivoApp";
    std::string mRegistryKey;
    std::string mProductVersion;
    std::map<std::string, std::string> mStrings;

    // ---- geometry and display ----
    int mWidth = 640;
    int mHeight = 480;
    int mPreferredX = -1;
    int mPreferredY = -1;
    bool mWantWindowed = true;
    bool mIsWindowed = false;
    bool mWindowedUnavailable = false;
    bool mFullScreenFailed = false;
    int mRefreshRate = 100;
    bool mVSyncUpdates = false;
    bool mVSyncBroken = false;
    bool mWaitForVSync = false;
    bool mSoftVSync = true;
    bool mAuto3D = false;
    bool mTest3D = false;
    bool m3DChanged = false;
    int mTesterMinLimit = 6;
    int mTesterMaxLimit = 14;

    // ---- sound ----
    double mMusicVolume = 0.85;
    double mSfxVolume = 0.85;
    double mSavedMusicVolume = 0.0;
    double mSavedSfxVolume = 0.0;
    bool mNoSound = false;
    bool mUseFmod = false;
    int mMuteCount = 0;
    int mAutoMuteCount = 0;
    bool mMuteWhileInactive = true;
    bool mMutedForJump = false;

    // ---- start-up options and process identity ----
    bool mCommandLineParsed = false;
    bool mScreenSaverMode = false;
    bool mSingleInstance = true;
    SingleInstance* mInstanceMutex = nullptr;
    unsigned mNotifyMessage = 0;
    uint64_t mMainThreadId = 0;
    uint32_t mRandomSeed = 0;
    uint32_t mConstructTime = 0;
    bool mLastRunClean = true;
    bool mAllowSystemScreenSaver = true;
    // Crash reports: the report server ("-reporthost" or the "ReportHost"
    // setting; empty hides "Send Report") and a fault asked for by "-crash".
    std::string mReportHost;
    bool mReportHostGiven = false;
    bool mCrashRequested = false;
    // "-stats": the loop's statistics go to standard error at the end of the
    // run (they do too while the developer keys are on).
    bool mPrintStats = false;

    // ---- owned objects ----
    WidgetManager* mWidgetManager = nullptr;
    DDInterface* mDisplay = nullptr;
    SoundManager* mSoundManager = nullptr;
    MusicInterface* mMusicPlayer = nullptr;
    ResourceManager* mResourceManager = nullptr;
    void* mWindow = nullptr;
    void* mInvisibleWindow = nullptr;
    void* mHandCursor = nullptr;
    void* mDragCursor = nullptr;

    // ---- run state ----
    bool mInitialised = false;
    bool mLoopRunning = false;
    std::atomic<bool> mShutdown{false};
    bool mHidden = false;
    bool mInSystemDialog = false;
    bool mSettingsRead = false;
    bool mActive = true;
    bool mMinimized = false;
    bool mEffectiveActive = true;
    bool mMouseInWindow = false;
    std::atomic<bool> mQuitAtNextStep{false}; // set by the loading thread when its load fails
    bool mClosedByUser = false;
    uint32_t mLastInputTime = 0;
    uint32_t mLastTimerTick = 0;

    // ---- update clock ----
    int mUpdateInterval = 10;
    double mSpeed = 1.0;
    double mTimeAccumulator = 0.0;
    uint32_t mLastAccumulateTime = 0;
    double mUpdateFraction = 0.0;
    int mUpdatesSinceDraw = 0;
    bool mNeedDraw = true;
    bool mLastDrawSkipped = false;
    bool mDrawing = false;
    uint32_t mLastDrawTime = 0;
    uint32_t mNextDrawTime = 0;
    bool mPaused = false;
    bool mRunToEnd = false;
    // -fastplay: the demo runs to its end as fast as it can, then the program
    // reports the replay speed and quits.
    bool mFastPlay = false;
    uint32_t mFastPlayStart = 0; // real time of the first fast-forward step
    bool mFastPlayStarted = false;
    bool mStepOnce = false;
    int mJumpTarget = 0;
    int mVSyncCheckUpdates = 0;
    int mVSyncCheckCount = 0;
    uint32_t mVSyncCheckTime = 0;

    // ---- statistics ----
    int mUpdateCount = 0;
    int mDrawCount = 0;
    int mSleepCount = 0;
    int mDrawTime = 0;
    int mBltTime = 0;
    int mDirtyUpdateCount = 0;
    // Updates in a row that changed nothing on screen, with no input between.
    int mQuietUpdates = 0;

    // ---- loading ----
    bool mAutoStartLoading = true;
    std::atomic<bool> mLoadingStarted{false};
    std::atomic<bool> mLoadingDone{false};
    bool mLoadingHandled = false;
    bool mLoadingYield = false;
    std::atomic<int> mLoadingTotal{0};
    std::atomic<int> mLoadingCount{0};

    // ---- threads ----
    std::atomic<bool> mCursorThreadRunning{false};
    bool mCursorChanged = false;
    // Set by the draw step around its PresentScreen: only what the widget
    // manager drew needs presenting.
    bool mPresentDrawnAreas = false;

    // ---- demo (recording and playback) ----
    bool mRecording = false;
    bool mPlaying = false;
    std::string mDemoPrefix = "kivoapp";
    std::string mDemoFileName = "kivoapp.dmo";
    Buffer mDemoBuffer;
    int mDemoLength = 0;
    std::atomic<int> mDemoMouseX{0}; // also read by the cursor thread
    std::atomic<int> mDemoMouseY{0};
    int mLastRecordUpdate = 0;
    bool mNeedRecordHeader = true;
    bool mDemoLoadingDone = false;      // playback reached the loading-complete record
    bool mRecordIsShort = false;        // the record header just read
    int mRecordCommand = 0;
    int mRecordIndex = -1;              // records written or read, minus one
    int mRecordBitPosition = 0;         // stream position where the current record starts
    std::vector<std::pair<std::string, int>> mDemoMarkers; // name, update number
    Widget* mDemoBox = nullptr;         // the jump or marker box while it is open
    // State checksums: a recording keeps one every mDemoChecksumInterval
    // updates ("-checksum"; 0 none); "-verify" makes a replay compare them and
    // end with exit code 1 at the first that differs.
    int mDemoChecksumInterval = 0;
    std::vector<uint32_t> mDemoChecksums;
    bool mVerifyReplay = false;
    int mVerifiedChecksums = 0;

    // ---- input ----
    std::deque<WindowMessage> mInputQueue;
    bool mVideoOnly = false;
    uint32_t mLastTimerMessage = 0;

    // ---- cursor and developer overlay ----
    int mCursorKind = 0;
    bool mCustomCursors = false;
    bool mOSCursorVisible = true;
    Image* mCursorImages[6] = {};
    bool mShowOverlay = false;
    int mOverlayMode = 0; // 0 frame rate, 1 mouse position
    bool mDebugKeys = false;
    // Tick of the last monitor-power system command (screen-saver filter).
    uint32_t mLastMonitorPowerTick = 0;
    bool mMonitorPowerSeen = false;

    // ---- other ----
    std::list<Widget*> mPendingDeletes;
    std::set<MemoryImage*> mImages;
    std::map<int, Widget*> mDialogs;
    std::list<Widget*> mDialogOrder;
    bool mBrowserLaunched = false;
    bool mQuitAfterBrowser = false;
    std::string mBrowserUrl;
    uint32_t mBrowserLaunchTime = 0;
    uint32_t mLastTimerGapTime = 0;

protected:
    // Demo mirroring of settings reads and writes.
    void RecordRegistryWrite(bool ok);
    void RecordRegistryRead(bool ok, uint32_t type, const uint8_t* data, uint32_t length);
    bool PlaybackRegistryWrite();
    bool PlaybackRegistryRead(uint32_t& type, uint8_t* buffer, uint32_t& length);
    void RecordLoadingComplete();
    void RecordInputMessage(const WindowMessage& message);
    void RecordMouseEnter(bool entered);
    void DemoPlaybackKey(char ch);
    // A fast or verifying replay's last word: the speed, how many checksums
    // matched; exit code 1 when a verifying replay ended before the demo's end.
    void ReportReplayEnd();

    // Window and display steps.
    void ShowMainWindow();
    void HideMainWindow();
    void RestoreDesktopMode();
    void ClearWidgetKeyStates();
    void AskHardwareAccelerationQuestions();
    void SyncDisplayRecord();
    // Gives the display its software cursor image; true when it changed.
    bool SetDisplayCursorImage(Image* image);

    void MoveSoftwareCursor();
    void PrepareOverlay();
    void DrawOverlay();
    void DrawOverlay(Graphics& g);
    // Where DrawOverlay draws on the screen image (empty when it draws nothing).
    Rect OverlayArea();
    // Ctrl+Alt+D: the confirmation sound, then the switch.
    void ToggleDebugKeys();
    void PlayConfirmationSound();
    // R with Alt: re-reads the live-tweakable constants; true when any changed.
    bool ReloadLiveConstants();
    void TogglePerfTiming();
    void ResetUpdateClock();
    // Lets the desktop's screen saver run when this program allows it.
    void UpdateDesktopScreenSaver();
    void ReleaseDiagnostics();
    DevDiagnostics* Diagnostics();

    void DeleteWidget(Widget* widget);
    void DeleteDialogs();
    int DialogResult(int id);
    void WaitForLoadingThread();
    [[noreturn]] void RaiseCrash();

    void CursorThreadProc();
    void LoadingThreadProc();
    void HandleLoadingComplete(bool record);
    void UpdateBurst(double updatesPerFrame);
    void RunIdleCheck(uint32_t now);
    bool IsVSyncLocked() const;
    int RefreshPeriodMs() const;
    bool LoopIsQuiet() const;
    void RunDeferredHardwareTest();
    bool WaitWhileQuiet();

    Clock* mClock;
    std::recursive_mutex mDisplayLock;
    std::unique_ptr<SettingsStore> mSettingsStore;
    std::thread mLoadingThread;
    std::thread mCursorThread;
    // The cursor thread sleeps here while the system draws the cursor; a
    // software cursor image or the shutdown wakes it.
    std::mutex mCursorWakeLock;
    std::condition_variable mCursorWake;
    bool mSoftwareCursorShown = false; // guarded by mCursorWakeLock
    // Boxes of other threads, shown by the main thread while its loop runs.
    std::unique_ptr<BoxHandOver> mBoxHandOver;
    uint32_t mRunStartTime = 0;
    int mCursorThreadX = 0; // where the cursor thread last moved the cursor
    int mCursorThreadY = 0;
    DevDiagnostics* mDiagnostics = nullptr; // made on first use
    int mDesktopScreenSaverAllowed = -1;    // as last told to the desktop; -1 never
    struct CommandLineOptionHelp {
        std::string name, valueHint, help;
    };
    std::vector<CommandLineOptionHelp> mGameOptions; // AddCommandLineOption
    std::atomic<int> mExitCode{0}; // the loading thread may set it
    // A bad option: the box, then the end with EXIT_CODE_BAD_COMMAND_LINE.
    [[noreturn]] void RefuseCommandLineOption(const std::string& name);
};

// The one application object of the process (null before construction ends
// and after destruction begins).
extern KIVO_API KivoAppBase* gKivoApp;

// The process-wide random generator (MT19937 with the older seeding).
KIVO_API void SeedRandom(uint32_t seed);
KIVO_API uint32_t Random();
// Puts a digest of the generator's whole state into `state` (for replay
// checksums).
KIVO_API void PutRandomState(Buffer& state);

// Exit codes: a fatal error (missing or damaged data, a display that cannot
// start, a demo that cannot be played) and a command line the program does
// not understand. Success, --help, --version and a second start end with 0.
enum { EXIT_CODE_FATAL = 1, EXIT_CODE_BAD_COMMAND_LINE = 2 };

// The one exit routine of every fatal path: no destructors run.
[[noreturn]] KIVO_API void ExitProcessWithCode(int code);

} // namespace Kivo
