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
struct CrashReportData;
struct AppInternals;

// Receives the events of button widgets, by the button's id. The application
// is one, so a game overrides these on its application object; the seven
// slots come first in the application's table. Main thread.
class KIVO_API ButtonListener {
public:
    // Hook: button id was clicked (released over the button).
    virtual void ButtonPress(int id) {}
    // Hook: button id was clicked; clickCount 2 for a double click.
    virtual void ButtonPress(int id, int clickCount) {}
    // Hook: button id was pressed down.
    virtual void ButtonDepress(int id) {}
    // Hook: once per update while button id is held down.
    virtual void ButtonDownTick(int id) {}
    // Hook: the mouse moved onto button id.
    virtual void ButtonMouseEnter(int id) {}
    // Hook: the mouse left button id.
    virtual void ButtonMouseLeave(int id) {}
    // Hook: the mouse moved over button id, to (x, y) in the button.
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
    // Framework code that runs the loop, the window, demos, images and crash
    // reports reaches the internals below; a game sees only the public part.
    friend class DemoBox;
    friend class MessageBoxDialog;
    friend class CrashCatcher;
    friend class HTTPTransfer;
    friend class DDInterface;
    friend class D3DInterface;
    friend class DDImage;
    friend class MemoryImage;
    friend class ResourceManager;
    friend class Widget;
    friend class WidgetManager;
    friend struct AppInternals; // the helpers inside the framework's own sources
    friend bool WriteDemoAfterFault(KivoAppBase& app, const char* path);
    friend void ShowCrashWindows(const CrashReportData& data);
    friend void InstallOwnMessageBox();

    // One application per process.
    KivoAppBase(const KivoAppBase&) = delete;
    KivoAppBase& operator=(const KivoAppBase&) = delete;

public:
    // Sets every field to its default and reads the product version; the
    // game sets its own fields (title, size, ...) in its own constructor.
    // Makes this object gKivoApp.
    KivoAppBase();

    /* ---- virtual operations, in slot order (the access changes, the order must not) ---- */
protected:
    virtual bool StepMainLoop(bool allowSleep);
    virtual void RunOneUpdate();
    virtual bool TryUpdate();
    virtual void RunFractionalUpdate(float fraction);
    virtual void CreateMainWindow();
    virtual bool ApplyCursor();
    virtual void DropImageNativeData();
    virtual void DropImageExtraData();

public:
    // Hook: called once on the main thread when the loading thread has ended
    // (after LoadInBackground returned); the place to show the first screen.
    virtual void OnLoadingComplete() {}
    // Deletes what the application owns (sound, music, display, window, the
    // widget manager); the game's widgets must be removed before.
    virtual ~KivoAppBase();

protected:
    virtual MusicInterface* CreateMusicPlayer(void* window);

public:
    // Creates the window, display, widget manager, sound and music, reads the
    // settings and starts the loading thread. A game overrides it, calls the
    // base first, then adds its widgets. Fatal failures end the process.
    virtual void Initialize();
    // Hook: called by Run once the main loop has ended, before Shutdown's
    // cleanup; the window still exists.
    virtual void OnMainLoopEnd() {}
    // Hook: runs on the loading thread (not the main thread) after Initialize;
    // load resource groups here. GetLoadingProgress reports mLoadingCount
    // against mLoadingTotal meanwhile.
    virtual void LoadInBackground() {}
    // Writes the framework's settings (window mode, volumes, ...) to the
    // store under mRegistryKey; a game adds its own after calling the base.
    virtual void SaveSettings();
    // Reads what SaveSettings wrote; called by Initialize. Missing values keep
    // their defaults.
    virtual void LoadSettings();
    // Makes the widget ShowDialog shows for a dialog id; the default makes
    // none (null). The application owns the result until RemoveDialog.
    virtual Widget* CreateDialogWidget(int id, bool modal, const std::string& header,
                                       const std::string& lines, const std::string& footer,
                                       int buttonMode) { return nullptr; }

protected:
    virtual void RunMessageLoop(int waitDialogId);
    virtual void EnterSystemDialog();
    virtual void LeaveSystemDialog();

public:
    // A modal system message box; blocks the main thread until answered.
    // flags as the MB_* values of <kivo/platform/WindowMessages.h>; returns
    // the ID* value of the button pressed. Replayed from a demo when playing.
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
    // Shows text in a box (and on stderr), then ends the process with
    // EXIT_CODE_FATAL. Does not return.
    virtual void ShowFatalError(const std::string& text);

protected:
    virtual void AppendScreenSaverLog(const std::string& text);

public:
    // Deletes a widget at the next safe point of the loop (after the current
    // update or event); it must already be out of the widget manager. The
    // application takes ownership.
    virtual void DeleteWidgetLater(Widget* widget);

protected:
    virtual void OnBrowserLaunchFailed(const std::string& url);
    virtual void OnBrowserReturned(const std::string& url);

public:
    // Opens url in the desktop's browser; with quitAfterward the program
    // shuts down once the browser has started. False when none could start.
    virtual bool LaunchBrowser(const std::string& url, bool quitAfterward);

protected:
    virtual std::string ReadProductVersion(const std::string& path);
    virtual void PrepareForCrashReport();
    virtual std::string DescribeForCrashReport();

public:
    // Hook: adds the game's own name/value fields to a crash report's form.
    // Runs in the crash reporter, so keep it simple.
    virtual void AddCrashReportFields(std::map<std::string, std::string>& fields) {}
    // Asks the loop to end after the current step: saves the settings and
    // sets mShutdown. Safe to call more than once.
    virtual void Shutdown();

protected:
    virtual void ReadCommandLine();
    virtual void SplitCommandLine(const std::string& text);

public:
    // Called once for every argument of the command line, in order: the name
    // is the text up to the first '=', the value everything after it
    // (unchanged, '=' and quotes included; empty without '='). A game adds
    // its own options by overriding this, handling its names and passing
    // every other one on to the base; AddCommandLineOption lists them in
    // `--help`. Unknown names end the program with exit code 2. See
    // docs/command-line.md.
    virtual void HandleCommandLineOption(const std::string& name, const std::string& value);
    // The main loop: updates at a fixed rate (mUpdateInterval ms), draws what
    // changed, until Shutdown. RunApp calls it after Initialize.
    virtual void Run();

protected:
    virtual void BeforeWindowsCreated() {}
    virtual void BeforeDisplayInit() {}

public:
    // Hook: Initialize asks it to move into the program's data folder dir
    // (the program's own folder); return true once the game has chosen and
    // entered a folder itself, false (the default) to let the framework
    // change to dir. See docs/files.md.
    virtual bool ChooseWorkingDirectory(const std::string& dir) { return false; }
    // Plays sound id (0-255, as loaded by the resource manager or
    // mSoundManager->LoadSoundFile) once; pan -10000 (left) to 10000 (right).
    // An unloaded id plays nothing.
    virtual void PlaySound(int id, int pan);
    // Plays sound id (0-255) once, centred.
    virtual void PlaySound(int id);
    // The output device's volume, 0.0 to 1.0.
    virtual double GetMasterVolume();
    // The music volume, 0.0 to 1.0 (default 0.85).
    virtual double GetMusicVolume() { return mMusicVolume; }
    // The sound-effect volume, 0.0 to 1.0 (default 0.85).
    virtual double GetSfxVolume() { return mSfxVolume; }
    // True while at least one Mute has not been undone.
    virtual bool IsMuted() { return mMuteCount > 0; }
    // Sets the output device's volume, 0.0 to 1.0.
    virtual void SetMasterVolume(double volume);
    // Sets the music volume, 0.0 to 1.0 (applied at once unless muted).
    virtual void SetMusicVolume(double volume);
    // Sets the sound-effect volume, 0.0 to 1.0, for sounds started later.
    virtual void SetSfxVolume(double volume);
    // Silences music and sounds; nests with Unmute. automatic marks the
    // framework's own muting (while the window is inactive).
    virtual void Mute(bool automatic);
    // Undoes one Mute of the same kind; the volumes return with the last one.
    virtual void Unmute(bool automatic);
    // How far LoadInBackground has come, 0.0 to 1.0 (mLoadingCount of
    // mLoadingTotal; 1.0 once loading is done).
    virtual double GetLoadingProgress();
    // Loads an image file (PNG, JPEG, GIF, ...; the extension may be left
    // out) into a new display image. The caller owns it (delete or
    // std::unique_ptr); null, with the reason on stderr, when it cannot be read.
    virtual DDImage* LoadSurfaceImage(const std::string& file);
    // Switches between window and full screen, and to or from the 3D path.
    virtual void SwitchScreenMode(bool windowed, bool is3D);
    // Switches between window and full screen, keeping the current path.
    virtual void SwitchScreenMode(bool windowed);

protected:
    virtual void SetVideoOnly(bool videoOnly);

public:
    // Replaces dialog id with a new one from CreateDialogWidget and shows it
    // (modal: it takes all input until removed). header, lines and footer are
    // its texts; buttonMode as Dialog's BUTTONS_*. The application owns it.
    virtual Widget* ShowDialog(int id, bool modal, const std::string& header,
                               const std::string& lines, const std::string& footer, int buttonMode);
    // The dialog shown under id, or null.
    virtual Widget* GetDialog(int id);
    // Shows a dialog widget the game made under id, replacing an older one;
    // the application takes ownership and deletes it at RemoveDialog.
    virtual void AddDialog(int id, Widget* widget);
    // Removes (and later deletes) the dialog widget.
    virtual void RemoveDialog(Widget* widget);
    // Removes (and later deletes) dialog id; false when there is none.
    virtual bool RemoveDialog(int id);

protected:
    // Number of dialogs shown.
    virtual int GetDialogCount() { return static_cast<int>(mDialogs.size()); }

public:
    // Hook: a modal dialog opened (the first of them).
    virtual void OnModalOpen() {}
    // Hook: the last modal dialog closed.
    virtual void OnModalClose() {}
    // Hook: the window became active.
    virtual void OnGotFocus() {}
    // Hook: the window became inactive (the game may pause here).
    virtual void OnLostFocus() {}

protected:
    virtual bool IsSystemCharHandled(char ch) { return ch == 'r' || ch == 'R'; }
    virtual bool OnDebugKey(int key);
    virtual void OnFreshTestVerdict() {}

    // Hook: a file the crash report attaches instead of the demo; empty (the
    // default) attaches the demo being recorded.
    virtual std::string CrashAttachmentPath() { return ""; }
    virtual bool UnusedHook(int, int) { return false; }
    virtual bool DrawDirtyWidgets();
    // Ends a -fastplay run: reports the replay speed and shuts down.
    void FinishFastPlay();
    virtual void PresentScreen(const Rect* rect);
    virtual void OnInitHook() {}

public:
    // The game's own key handlers: keys reach them while no widget has the
    // focus (a widget given the focus with SetFocus takes them instead).
    // Codes as in <kivo/app/Keys.h> (Key::Left, ...). Main thread, between
    // two updates; demos replay them at the same place.
    virtual void KeyDown(int key) {}
    // A key was released; as KeyDown.
    virtual void KeyUp(int key) {}
    // A character was typed (ch, after shift and layout); as KeyDown.
    virtual void KeyChar(char ch) {}
    // The game's part of the state a replay must reproduce (board, score...),
    // put into `state` with its Put operations. Called after every update of
    // which a demo keeps a checksum; the framework adds the update count, the
    // random generator and the widgets itself. Must not change anything.
    virtual void AddReplayState(Buffer& state) {}

    /* ---- non-virtual operations ---- */
    // Lists a game's own option in `--help`: its name ("-seed"), the form of
    // its value ("N"; empty for an option without one) and one line of help.
    // Call it in the constructor; the option itself is handled in the
    // game's HandleCommandLineOption.
    void AddCommandLineOption(const std::string& name, const std::string& valueHint, const std::string& help);
    // Whether a key (Key::Left, 'A', ...) is held now, as the input seen so
    // far tells it; every key reads as up while the window is inactive.
    bool IsKeyDown(int key) const;
    // The text under id (SetString, or a built-in such as
    // "DIALOG_BUTTON_OK"), or defaultText when there is none.
    std::string GetString(const std::string& id, const std::string& defaultText) const;
    // Adds or replaces the text under id.
    void SetString(const std::string& id, const std::string& text);

    /* Settings: values kept per product under mRegistryKey (in the user's
       config folder), read and written at once. Each returns false (and says
       why on stderr) when the value is missing or cannot be stored; with an
       empty mRegistryKey nothing is stored. Demos replay the results. */
    // Writes raw bytes under name with a REG_* type.
    bool RegistryWrite(const std::string& name, uint32_t type, const uint8_t* data, uint32_t length);
    // Reads name: type and up to length bytes into buffer; length becomes
    // the value's size.
    bool RegistryRead(const std::string& name, uint32_t& type, uint8_t* buffer, uint32_t& length);
    // Removes name from the settings.
    void RegistryEraseValue(const std::string& name);
    // Stores text under name.
    bool RegistryWriteString(const std::string& name, const std::string& text);
    // Stores a 32-bit integer under name.
    bool RegistryWriteInteger(const std::string& name, int value);
    // Stores a flag under name (as an integer 0 or 1).
    bool RegistryWriteBoolean(const std::string& name, bool value);
    // Reads an integer into *value; false (value untouched) when missing.
    bool RegistryReadInteger(const std::string& name, int* value);
    // Reads a flag into *value; false (value untouched) when missing.
    bool RegistryReadBoolean(const std::string& name, bool* value);

    /* ---- identity: set these in the game's constructor ---- */
    // The product's name; names the single-instance lock and notify message.
    std::string mProductName = "Product";
    // The window's title.
    std::string mTitle = "KivoApp";
    // Where the settings live ("Company\\Game"); empty keeps no settings.
    std::string mRegistryKey;
    // The product's version, shown by `--version` and in crash reports.
    std::string mProductVersion;

    /* ---- geometry ---- */
    // Size of the window's drawing area and of the screen image, in pixels.
    int mWidth = 640;
    int mHeight = 480; // height of the drawing area and of the screen image, in pixels
    // Start in a window (true) or full screen; the settings override it.
    bool mWantWindowed = true;
    // Whether the window is a window now (false while full screen or before
    // it exists).
    bool mIsWindowed = false;
    // Use the 3D path where the hardware test finds it works.
    bool mAuto3D = false;
    // No audio device: sounds and music are silent (for tests and servers).
    bool mNoSound = false;
    // True once loading has ended and OnLoadingComplete ran (main thread):
    // from then on the resources of LoadInBackground can be used.
    bool mLoadingHandled = false;
    // True while a demo is being replayed (-play): the run repeats a recorded
    // one, so the game should not store scores or settings of its own.
    bool mPlaying = false;

    /* ---- owned objects (null before Initialize, except mResourceManager) ---- */
    // The widget tree: AddWidget/RemoveWidget the game's widgets here; the
    // game keeps ownership of its widgets.
    WidgetManager* mWidgetManager = nullptr;
    // Sound effects by id (LoadSoundFile, GetSoundInstance).
    SoundManager* mSoundManager = nullptr;
    // Music (LoadMusic, PlayMusic, ...).
    MusicInterface* mMusicPlayer = nullptr;
    // Images, fonts and sounds named in the resource manifest.
    ResourceManager* mResourceManager = nullptr;

protected:
    // The text `--help` prints: every option of the framework and the game.
    std::string CommandLineUsage() const;
    // What the process ends with after Run: 0, or EXIT_CODE_FATAL once a
    // fatal error was shown.
    int ExitCode() const { return mExitCode; }
    // The store that holds this product's values; created on first use,
    // owned by the application. Main thread.
    SettingsStore* GetSettingsStore();

    // A new display image holding a copy of source (in image's
    // coordinates); the caller owns it.
    DDImage* CopyImage(Image* image, const Rect& source);
    // A new display image holding a copy of all of image; the caller owns it.
    DDImage* CopyImage(Image* image);
    // Put before " Hardware Acceleration Confirmation" in that box's caption.
    std::string mDialogCaptionPrefix;
    // Show the framework's own cursor images (set before Initialize or
    // followed by ApplyCursor).
    bool mCustomCursors = false;

    std::map<std::string, std::string> mStrings;

    // ---- geometry and display ----
    int mPreferredX = -1;
    int mPreferredY = -1;
    bool mWindowedUnavailable = false;
    bool mFullScreenFailed = false;
    int mRefreshRate = 100;
    bool mVSyncUpdates = false;
    bool mVSyncBroken = false;
    bool mWaitForVSync = false;
    bool mSoftVSync = true;
    bool mTest3D = false;
    bool m3DChanged = false;
    int mTesterMinLimit = 6;
    int mTesterMaxLimit = 14;

    // ---- sound ----
    double mMusicVolume = 0.85;
    double mSfxVolume = 0.85;
    double mSavedMusicVolume = 0.0;
    double mSavedSfxVolume = 0.0;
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
    DDInterface* mDisplay = nullptr;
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
    // Where the last screenshot went (empty before the first one).
    std::string mLastScreenshotPath;

    // The eight lines of statistics of a run that lasted "elapsed" ms.
    std::string RunStatisticsText(uint32_t elapsed) const;
    void AccumulateTime();
    void StartLoadingThread();
    void DeletePendingWidgets();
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
// The next number of that generator, 0 to 0x7FFFFFFF. Main thread: a demo
// replays the same sequence only when the game draws in the same order.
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
