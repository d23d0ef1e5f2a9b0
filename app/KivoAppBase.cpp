#include "app/KivoAppBase.h"

#include "app/BoxHandOver.h"

#include "app/MessageBoxDialog.h"
#include "app/WindowPlacement.h"

#include "platform/HostEvents.h"
#include "platform/FileSystem.h"
#include "diagnostics/CrashCatcher.h"
#include "graphics/DDInterface.h"
#include "platform/MessageBox.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "platform/UserPaths.h"
#include "resources/Common.h"
#include "resources/ResourceManager.h"
#include "sound/BassMusicInterface.h"
#include "sound/DSoundManager.h"
#include "sound/FModMusicInterface.h"
#include "sound/MusicInterface.h"
#include "sound/SoundFiles.h"
#include "sound/SoundInstance.h"
#include "widgets/WidgetManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef KIVO_PRODUCT_VERSION
#define KIVO_PRODUCT_VERSION ""
#endif

namespace Kivo {

// ---------------------------------------------------------------------------
// Random numbers: MT19937 with the older linear-congruential seeding.

namespace {
const int kMTSize = 624;
const int kMTShift = 397;
uint32_t gMTState[kMTSize];
int gMTIndex = kMTSize + 1;
std::mutex gRandomLock;

// mkdir -p; true when the folder is there afterwards.
bool MakeFolders(const std::string& dir)
{
    for (size_t pos = 1; (pos = dir.find('/', pos)) != std::string::npos; ++pos)
        MakeDirectory(dir.substr(0, pos));
    MakeDirectory(dir);
    return DirectoryExists(dir);
}

// Whether `path` can be opened for writing; a file made only to find out is
// removed again.
bool CanCreateFile(const std::string& path)
{
    bool existed = FileExists(path);
    FILE* f = OpenFile(path, "ab");
    if (!f)
        return false;
    std::fclose(f);
    if (!existed)
        RemoveFile(path);
    return true;
}

std::string ProgramBaseName()
{
    std::string program = GetProgramPath();
    size_t sep = program.find_last_of("\\/");
    return sep == std::string::npos ? program : program.substr(sep + 1);
}
} // namespace

void SeedRandom(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(gRandomLock);
    gMTState[0] = seed ? seed : 4357;
    for (int i = 1; i < kMTSize; ++i)
        gMTState[i] = gMTState[i - 1] * 69069u;
    gMTIndex = kMTSize;
}

void PutRandomState(Buffer& state)
{
    std::lock_guard<std::mutex> lock(gRandomLock);
    state.PutInt32(gMTIndex);
    if (gMTIndex > kMTSize)
        return; // never seeded
    // A digest of the 624 words rather than the words: this runs after
    // every update a demo checks.
    uint32_t digest = 2166136261u;
    for (uint32_t word : gMTState)
        digest = (digest ^ word) * 16777619u;
    state.PutInt32(static_cast<int32_t>(digest));
}

uint32_t Random()
{
    std::lock_guard<std::mutex> lock(gRandomLock);
    if (gMTIndex > kMTSize) {
        // Never seeded: behave as seeded with 0.
        gMTState[0] = 4357;
        for (int i = 1; i < kMTSize; ++i)
            gMTState[i] = gMTState[i - 1] * 69069u;
        gMTIndex = kMTSize;
    }
    if (gMTIndex >= kMTSize) {
        for (int i = 0; i < kMTSize; ++i) {
            uint32_t y = (gMTState[i] & 0x80000000u) | (gMTState[(i + 1) % kMTSize] & 0x7FFFFFFFu);
            gMTState[i] = gMTState[(i + kMTShift) % kMTSize] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
        }
        gMTIndex = 0;
    }
    uint32_t y = gMTState[gMTIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y & 0x7FFFFFFFu;
}

void ExitProcessWithCode(int code)
{
    ExitProcessNow(code);
}

// ---------------------------------------------------------------------------
// Construction and destruction.

KivoAppBase::KivoAppBase() : mClock(&SystemClock()), mBoxHandOver(std::make_unique<BoxHandOver>())
{
    mConstructTime = TickCount();
    mLastDrawTime = mNextDrawTime = mConstructTime;
    // The Windows build loads its system libraries here; ours are linked in,
    // so nothing can be missing.
    mProductVersion = ReadProductVersion(GetProgramPath());

    mStrings["DIALOG_BUTTON_OK"] = "OK";
    mStrings["DIALOG_BUTTON_CANCEL"] = "CANCEL";
    mStrings["UPDATE_CHECK_TITLE"] = "Update Check";
    mStrings["UPDATE_CHECK_BODY"] = "Checking if there are any updates available for this product ...";
    mStrings["UP_TO_DATE_TITLE"] = "Up to Date";
    mStrings["UP_TO_DATE_BODY"] = "There are no updates available for this product at this time.";
    mStrings["NEW_VERSION_TITLE"] = "New Version";
    mStrings["NEW_VERSION_BODY"] =
        "There is an update available for this product.  Would you like to visit the web site to download it?";

    mDemoPrefix = "kivoapp";
    mDemoFileName = mDemoPrefix + ".dmo";

    mResourceManager = new ResourceManager(this);
    gKivoApp = this;
    InstallOwnMessageBox();
}

KivoAppBase::~KivoAppBase()
{
    Shutdown();

    AskHardwareAccelerationQuestions();

    DeleteDialogs();

    // The loading thread may still be reading resources: let it finish before
    // anything it uses goes away.
    WaitForLoadingThread();

    ReleaseDiagnostics();
    delete mWidgetManager;
    mWidgetManager = nullptr;
    delete mDisplay;
    mDisplay = nullptr;
    delete mMusicPlayer;
    mMusicPlayer = nullptr;
    delete mSoundManager;
    mSoundManager = nullptr;
    delete mResourceManager;
    mResourceManager = nullptr;
    delete static_cast<NativeWindow*>(mWindow);
    mWindow = nullptr;

    WaitForLoadingThread();
    if (mCursorThread.joinable())
        mCursorThread.join();
    gKivoApp = nullptr;
    SetSoundCacheMode(SOUNDCACHE_BESIDE_SOURCE);

    if (mRecording)
        WriteDemo();

    if (mInstanceMutex) {
        mInstanceMutex->Release();
        delete mInstanceMutex;
        mInstanceMutex = nullptr;
    }
}

std::string KivoAppBase::GetString(const std::string& id, const std::string& defaultText) const
{
    auto it = mStrings.find(id);
    return it == mStrings.end() ? defaultText : it->second;
}

void KivoAppBase::SetString(const std::string& id, const std::string& text)
{
    mStrings[id] = text;
}

std::string KivoAppBase::ReadProductVersion(const std::string& path)
{
    // Our program carries its version compiled in rather than in a resource;
    // other files have none.
    if (!path.empty() && path == GetProgramPath())
        return KIVO_PRODUCT_VERSION;
    return "";
}

// ---------------------------------------------------------------------------
// Command line.

void KivoAppBase::ReadCommandLine()
{
    // Each argument as the shell passed it: nothing to unquote, and the value
    // keeps every character after the first '='.
    for (const std::string& arg : GetProcessArguments()) {
        if (arg.empty())
            continue; // an empty argument (an unset variable in a script) is no option
        size_t equals = arg.find('=');
        if (equals == std::string::npos)
            HandleCommandLineOption(arg, "");
        else
            HandleCommandLineOption(arg.substr(0, equals), arg.substr(equals + 1));
    }
    mCommandLineParsed = true;
}

void KivoAppBase::SplitCommandLine(const std::string& text)
{
    // The command line as one text: a blank outside double quotes ends an
    // option, the quotes group and are not kept. The first '=' of an option
    // parts the name from the value; any later one belongs to the value.
    std::string name, value;
    bool inQuotes = false;
    bool seenEquals = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool endsOption = false;
        if (c == '"') {
            inQuotes = !inQuotes;
            if (!inQuotes)
                endsOption = true;
        } else if (c == ' ' && !inQuotes) {
            endsOption = true;
        } else if (c == '=' && !seenEquals) {
            seenEquals = true;
        } else if (seenEquals) {
            value += c;
        } else {
            name += c;
        }
        if (endsOption || i + 1 == text.size()) {
            // Two blanks in a row, or a blank after a closing quote, leave an
            // empty option behind; it is skipped rather than refused, so a
            // quoted argument can be followed by another one.
            if (!name.empty() || !value.empty() || seenEquals)
                HandleCommandLineOption(name, value);
            name.clear();
            value.clear();
            seenEquals = false;
        }
    }
}

namespace {
struct BuiltInOption {
    const char* name;
    const char* valueHint;
    const char* help;
};
const BuiltInOption kBuiltInOptions[] = {
    {"-record", "", "record this run into the demo file"},
    {"-play", "", "play the demo file back"},
    {"-demofile", "FILE", "the demo file to record or play (relative to the current folder)"},
    {"-recnum", "N", "record into the next numbered demo file, keeping the newest N (default 5)"},
    {"-playnum", "K", "play the K-th newest numbered demo file (1, the newest, by default)"},
    {"-fastplay", "", "play the demo file as fast as possible, report the speed and quit"},
    {"-checksum", "N", "record a checksum of the game's state every N updates (default 100)"},
    {"-verify", "", "while playing, stop with exit status 1 where the state differs from the recording"},
    {"-screensaver", "", "run as a screen saver: any input ends the program"},
    {"-crash", "", "crash on purpose once started, to try the crash report"},
    {"-reporthost", "HOST", "the server crash reports are sent to"},
    {"-stats", "", "print the main loop's statistics on standard error at the end"},
};

void AddUsageLine(std::string& text, const std::string& names, const std::string& help)
{
    const size_t column = 22;
    std::string line = "  " + names;
    line += line.size() < column ? std::string(column - line.size(), ' ') : std::string("  ");
    text += line + help + "\n";
}

std::string OptionForm(const std::string& name, const std::string& valueHint)
{
    return valueHint.empty() ? name : name + "=" + valueHint;
}
} // namespace

void KivoAppBase::AddCommandLineOption(const std::string& name, const std::string& valueHint, const std::string& help)
{
    for (CommandLineOptionHelp& option : mGameOptions) {
        if (option.name == name) {
            option.valueHint = valueHint;
            option.help = help;
            return;
        }
    }
    mGameOptions.push_back({name, valueHint, help});
}

std::string KivoAppBase::CommandLineUsage() const
{
    std::string text = "Usage: " + ProgramBaseName() + " [OPTION]...\n";
    text += "Starts " + mProductName + ". A value follows the option after '=', as in -demofile=run.dmo.\n\n";
    text += "Options:\n";
    for (const BuiltInOption& option : kBuiltInOptions)
        AddUsageLine(text, OptionForm(option.name, option.valueHint), option.help);
    AddUsageLine(text, "-h, --help", "print this help and exit");
    AddUsageLine(text, "--version", "print the product and its version and exit");
    if (!mGameOptions.empty()) {
        text += "\nOptions of " + mProductName + ":\n";
        for (const CommandLineOptionHelp& option : mGameOptions)
            AddUsageLine(text, OptionForm(option.name, option.valueHint), option.help);
    }
    return text;
}

void KivoAppBase::RefuseCommandLineOption(const std::string& name)
{
    ShowFatalError("Invalid Command Line Param: " + name);
    DebugOutput("Try '" + ProgramBaseName() + " --help' for the options.\n");
    ExitProcessWithCode(EXIT_CODE_BAD_COMMAND_LINE);
}

void KivoAppBase::HandleCommandLineOption(const std::string& name, const std::string& value)
{
    if (name == "-play") {
        mPlaying = true;
        mRecording = false;
    } else if (name == "-fastplay") {
        mPlaying = true;
        mRecording = false;
        mFastPlay = true;
        mRunToEnd = true;
    } else if (name == "-recnum") {
        int n = 0;
        ParseInt(value, &n);
        if (n <= 0)
            n = 5;
        int largest = FindDemoNumbers(mDemoPrefix, n, true);
        mDemoFileName = mDemoPrefix + std::to_string(largest + 1) + ".dmo";
        mRecording = true;
        mPlaying = false;
    } else if (name == "-playnum") {
        int k = 0;
        ParseInt(value, &k);
        k -= 1;
        if (k < 0)
            k = 0;
        int largest = FindDemoNumbers(mDemoPrefix, 0, false);
        mDemoFileName = mDemoPrefix + std::to_string(largest - k) + ".dmo";
        mPlaying = true;
        mRecording = false;
    } else if (name == "-record") {
        mRecording = true;
        mPlaying = false;
    } else if (name == "-checksum") {
        // Every N updates; 100 (a second of play) when no N is given.
        int n = 0;
        ParseInt(value, &n);
        mDemoChecksumInterval = n > 0 ? n : 100;
    } else if (name == "-verify") {
        mVerifyReplay = true;
    } else if (name == "-demofile") {
        // Relative to where the user started the program, not to the folder
        // the program moves into.
        mDemoFileName = ResolveUserArgumentPath(value);
    } else if (name == "-crash") {
        // The fault comes once the application is up, so the report has
        // everything a real one would (settings, window, a demo).
        mCrashRequested = true;
    } else if (name == "-reporthost") {
        mReportHost = value;
        mReportHostGiven = true;
    } else if (name == "-screensaver") {
        mScreenSaverMode = true;
    } else if (name == "-stats") {
        mPrintStats = true;
    } else if (name == "--help" || name == "-h") {
        std::string usage = CommandLineUsage();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        ExitProcessWithCode(0);
    } else if (name == "--version") {
        std::printf("%s %s\n", mProductName.c_str(), mProductVersion.empty() ? "(no version)" : mProductVersion.c_str());
        ExitProcessWithCode(0);
    } else {
        RefuseCommandLineOption(name);
    }
}

// ---------------------------------------------------------------------------
// Initialisation and the run.

void KivoAppBase::Initialize()
{
    mMainThreadId = CurrentThreadId();
    if (mShutdown)
        return;

    InstallCloseRequestSignals();
    // A child a library forks (SDL's X11 message box) ends with the game.
    SingleInstance::EndForkedChildrenWithProgram();
    RememberLaunchDirectory();
    // A program without a registry key still gets folders of its own.
    SetUserPathKey(mRegistryKey.empty() ? "Kivo\\" + ProgramBaseName() : mRegistryKey);

    // Demo files the program names itself (the default and the numbered ones)
    // live in the user's data folder, never beside the program.
    // (The folder is made only when a recording needs it.)
    std::string dataDir = UserDataDir();
    if (!mDemoPrefix.empty() && mDemoPrefix[0] != '/') {
        bool defaultName = mDemoFileName == mDemoPrefix + ".dmo";
        mDemoPrefix = dataDir.empty() ? ResolveUserArgumentPath(mDemoPrefix) : dataDir + "/" + mDemoPrefix;
        if (defaultName)
            mDemoFileName = mDemoPrefix + ".dmo";
    }

    // Converted sounds go below the user's cache folder. Without one, sounds
    // are decoded at every start: slower, never a failure.
    std::string cacheDir = UserCacheDir();
    if (!cacheDir.empty() && MakeFolders(cacheDir)) {
        SetSoundCacheMode(SOUNDCACHE_USER_FOLDER);
    } else {
        SetSoundCacheMode(SOUNDCACHE_OFF);
        DebugOutput("Sound cache folder " + (cacheDir.empty() ? std::string("(no home folder)") : cacheDir) +
                    " cannot be created; sounds are decoded at every start.\n");
    }

    if (!mCommandLineParsed)
        ReadCommandLine();

    // A recording that could not be saved at the end is reported now, while
    // the player can still do something about it.
    if (mRecording) {
        std::string demoDir = DirectoryOf(mDemoFileName);
        if (!dataDir.empty() && demoDir.compare(0, dataDir.size(), dataDir) == 0)
            MakeFolders(demoDir);
        if (!CanCreateFile(mDemoFileName))
            DebugOutput("Demo file cannot be written: " + mDemoFileName + "\n");
    }

    if (mScreenSaverMode)
        mSingleInstance = false;
    if (mSingleInstance) {
        mNotifyMessage = 0xC000; // our own message id for the notify
        // Keyed on the product's registry key and program as well, so that two
        // games that keep the default product name do not block each other.
        std::string lockName = mRegistryKey + "\\" + ProgramBaseName() + "\\" + mProductName + "Mutex";
        auto* instance = new SingleInstance();
        // The lock sits beside the settings it protects: two log-ins with one
        // home (and so one settings file) never run at once.
        std::string settingsFile = SettingsStore::FileForKey(mRegistryKey);
        std::string lockFolder = settingsFile.empty() ? std::string() : DirectoryOf(settingsFile);
        if (!instance->Acquire(lockName, lockFolder)) {
            // Said, so that a start that seems to do nothing is explained.
            DebugOutput(instance->HolderPid() > 0
                            ? "already running as process " + std::to_string(instance->HolderPid()) + "\n"
                            : std::string("already running\n"));
            if (mNotifyMessage != 0)
                instance->NotifyHolder();
            delete instance;
            ExitProcessWithCode(0);
        }
        mInstanceMutex = instance;
    }

    std::string program = GetProgramPath();
    size_t sep = program.find_last_of("\\/");
    std::string dir = sep == std::string::npos ? std::string() : program.substr(0, sep);
    if (!ChooseWorkingDirectory(dir))
        ChangeWorkingDirectory(dir);

    mRandomSeed = mClock->Ticks();
    SeedRandom(mRandomSeed);

    if (mPlaying) {
        std::string error;
        if (!OpenDemo(error)) {
            mPlaying = false;
            ShowFatalError(error);
            ExitProcessWithCode(EXIT_CODE_FATAL);
        }
    }

    OnInitHook();

    std::srand(mClock->Ticks());

    LoadSettings();

    mWidgetManager = new WidgetManager(this);
    BeforeWindowsCreated();
    mWidgetManager->Resize(mWidth, mHeight);
    // A window as large as the screen cannot be shown windowed.
    int areaWidth, areaHeight;
    if (mWantWindowed && GetFullScreenArea(areaWidth, areaHeight) &&
        !FitsWindowed(mWidth, mHeight, areaWidth, areaHeight))
        mWantWindowed = false;

    CreateMainWindow();

    if (mPlaying)
        ReadDemoDisplayRecord();

    // The screen-saver filter learns of the window as it is made.
    if (mScreenSaverMode) {
        WindowMessage created;
        created.window = mWindow;
        created.message = WM_CREATE;
        HandleWindowMessage(created);
    }

    if (!mSoundManager)
        // Any window opens the audio device; a run without one (a tool, a
        // test) still wants sound unless it asked for none.
        mSoundManager = new DSoundManager(mNoSound ? nullptr : (mWindow ? mWindow : static_cast<void*>(this)), mUseFmod);

    SetSfxVolume(mSfxVolume);
    mMusicPlayer = CreateMusicPlayer(mInvisibleWindow);
    SetMusicVolume(mMusicVolume);

    if (mScreenSaverMode) {
        mCursorKind = 5;
        ApplyCursor();
    }

    mInitialised = true;

    if (CrashCatcher::Installed()) {
        if (!mReportHostGiven && !mRegistryKey.empty()) {
            // Read straight from the store: a setting of the crash reporter,
            // not of the game, so it is not part of a demo.
            uint32_t type = 0;
            std::vector<uint8_t> data;
            if (GetSettingsStore()->Read("SOFTWARE\\" + mRegistryKey, "ReportHost", type, data) && type == REG_SZ)
                mReportHost.assign(data.begin(), std::find(data.begin(), data.end(), 0));
        }
        CrashCatcher::AttachApplication(this);
    }
    if (mCrashRequested)
        RaiseCrash();
}

MusicInterface* KivoAppBase::CreateMusicPlayer(void* window)
{
    if (mNoSound)
        return new MusicInterface();
    if (mUseFmod)
        return new FModMusicInterface(window);
    return new BassMusicInterface(window);
}

void KivoAppBase::Run()
{
    if (mShutdown)
        return;

    if (!mCursorThreadRunning) {
        mCursorThreadRunning = true;
        SetCurrentThreadAboveNormal(true);
        mCursorThread = std::thread(&KivoAppBase::CursorThreadProc, this);
    }

    // From here the loop shows the boxes other threads ask for.
    mBoxHandOver->Open();
    if (mAutoStartLoading)
        StartLoadingThread();

    ShowMainWindow();

    uint32_t start = mClock->Ticks();
    mRunStartTime = start;
    mLoopRunning = true;
    mLastInputTime = start;
    mLastTimerTick = start;

    RunMessageLoop(-1);

    DeletePendingWidgets();
    mLoopRunning = false;
    WaitForLoadingThread();

    // The statistics are for whoever asked: a player's terminal stays quiet.
    if (mPrintStats || mDebugKeys)
        DebugOutput(RunStatisticsText(mClock->Ticks() - start));

    OnMainLoopEnd();
    {
        // All the values reach the settings file in one replace.
        SettingsStore::Batch batch(GetSettingsStore());
        SaveSettings();
    }
}

std::string KivoAppBase::RunStatisticsText(uint32_t elapsed) const
{
    std::string text;
    text += FormatString("Seconds       = %g\n", elapsed * 0.001);
    text += FormatString("Sleep Count   = %d\n", mSleepCount);
    text += FormatString("Update Count  = %d\n", mUpdateCount);
    text += FormatString("Draw Count    = %d\n", mDrawCount);
    text += FormatString("Draw Time     = %d\n", mDrawTime);
    text += FormatString("Screen Blt    = %d\n", mBltTime);
    // Frames shown per second of the run, as a player counts them.
    if (elapsed > 0)
        text += FormatString("Avg FPS       = %d\n", static_cast<int>(int64_t(mDrawCount) * 1000 / elapsed));
    return text;
}

void KivoAppBase::RunMessageLoop(int waitDialogId)
{
    if (waitDialogId != -1 && !GetDialog(waitDialogId))
        return;
    while (!mShutdown) {
        mBoxHandOver->Serve();
        DispatchPlatformMessages();
        if (mShutdown)
            break;
        ProcessDemo();
        ProcessDeferredInput();
        // Cursor moves asked for by the cursor thread are shown here, on the
        // window's own thread.
        if (mDisplay)
            mDisplay->PresentPendingCursor();
        // A dialog that is gone can give no result any more: stop waiting.
        if (waitDialogId != -1 && (!GetDialog(waitDialogId) || DialogResult(waitDialogId) != -1))
            break;
        if (mShutdown)
            break;
        if (!WaitWhileQuiet())
            StepMainLoop(true);
        // Outside every lock: a browser shows the frame and delivers input now.
        HandControlToHost();
    }
}

void KivoAppBase::WaitForLoadingThread()
{
    // A box the loading thread asks for now would wait for this thread.
    mBoxHandOver->Close();
    if (mLoadingStarted) {
        while (!mLoadingDone)
            SleepMs(20);
    }
    if (mLoadingThread.joinable())
        mLoadingThread.join();
}

void KivoAppBase::DeletePendingWidgets()
{
    while (!mPendingDeletes.empty()) {
        Widget* w = mPendingDeletes.front();
        mPendingDeletes.pop_front();
        DeleteWidget(w);
    }
}

void KivoAppBase::DeleteWidgetLater(Widget* widget)
{
    mPendingDeletes.push_back(widget);
}

// ---------------------------------------------------------------------------
// Shutdown.

void KivoAppBase::Shutdown()
{
    if (mShutdown)
        return;
    mShutdown = true;
    if (mPlaying && (mFastPlay || mVerifyReplay))
        ReportReplayEnd();
    mBoxHandOver->Close();
    {
        // Under the lock, so the cursor thread cannot miss it between its test and its wait.
        std::lock_guard<std::mutex> lock(mCursorWakeLock);
    }
    mCursorWake.notify_all();

    if (mPlaying) {
        SetMusicVolume(mSavedMusicVolume);
        SetSfxVolume(mSavedSfxVolume);
    }

    while (mCursorThreadRunning)
        SleepMs(10);
    if (mCursorThread.joinable())
        mCursorThread.join();

    if (mMusicPlayer)
        mMusicPlayer->StopAllSongs();

    RestoreDesktopMode();
    HideMainWindow();

    if (mSettingsRead) {
        SettingsStore::Batch batch(GetSettingsStore());
        SaveSettings();
    }
}

// ---------------------------------------------------------------------------
// Volumes.

void KivoAppBase::PlaySound(int id, int pan)
{
    if (!mSoundManager)
        return;
    if (SoundInstance* inst = mSoundManager->CreateInstance(id)) {
        inst->SetPan(pan);
        inst->Play(false, true);
    }
}

void KivoAppBase::PlaySound(int id)
{
    if (!mSoundManager)
        return;
    if (SoundInstance* inst = mSoundManager->CreateInstance(id))
        inst->Play(false, true);
}

double KivoAppBase::GetMasterVolume()
{
    return mSoundManager ? mSoundManager->GetWaveOutVolume() : 0.0;
}

void KivoAppBase::SetMasterVolume(double volume)
{
    mSfxVolume = volume;
    if (mSoundManager)
        mSoundManager->SetWaveOutVolume(volume);
}

void KivoAppBase::SetMusicVolume(double volume)
{
    mMusicVolume = volume;
    if (mMusicPlayer)
        mMusicPlayer->SetMusicVolume(mMuteCount > 0 ? 0.0 : volume);
}

void KivoAppBase::SetSfxVolume(double volume)
{
    mSfxVolume = volume;
    if (mSoundManager)
        mSoundManager->SetOverallVolume(mMuteCount > 0 ? 0.0 : volume);
}

void KivoAppBase::Mute(bool automatic)
{
    ++mMuteCount;
    if (automatic)
        ++mAutoMuteCount;
    SetMusicVolume(mMusicVolume);
    SetSfxVolume(mSfxVolume);
}

void KivoAppBase::Unmute(bool automatic)
{
    if (mMuteCount > 0) {
        --mMuteCount;
        if (automatic)
            --mAutoMuteCount;
    }
    SetMusicVolume(mMusicVolume);
    SetSfxVolume(mSfxVolume);
}

// ---------------------------------------------------------------------------
// Message boxes.

void KivoAppBase::EnterSystemDialog()
{
    if (!mIsWindowed && mDisplay)
        mInSystemDialog = true;
}

void KivoAppBase::LeaveSystemDialog()
{
    if (!mIsWindowed)
        mInSystemDialog = false;
    // No catch-up for the time the box was up.
    mTimeAccumulator = 0;
    mLastAccumulateTime = mClock->Ticks();
    ClearWidgetKeyStates();
}

int KivoAppBase::ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    if (mScreenSaverMode) {
        AppendScreenSaverLog(text);
        return 1;
    }
    EnterSystemDialog();
    int result = ShowPlatformMessageBox(text, caption, flags);
    LeaveSystemDialog();
    return result;
}

void KivoAppBase::ShowFatalError(const std::string& text)
{
    // Whatever happens to the box, the run has failed: its end says so. A
    // failure that comes after the run was asked to end (a load cut off by
    // SIGTERM) is still said, but the run ended as asked.
    if (!mShutdown)
        mExitCode = EXIT_CODE_FATAL;
    if (mScreenSaverMode) {
        AppendScreenSaverLog(text);
        DebugOutput("FATAL ERROR: " + text + "\n");
        return;
    }
    if (mMainThreadId != 0 && CurrentThreadId() != mMainThreadId) {
        // Windows and the display belong to the main thread: it shows the
        // box while this thread waits for the answer. When it no longer can
        // (not running yet, or shutting down), the text is not lost.
        if (!mBoxHandOver->Hand([this, &text] { ShowFatalError(text); }))
            DebugOutput("FATAL ERROR: " + text + "\n");
        return;
    }
    // Standard error has it first, once, whichever box shows it (and also
    // when none can, late in the shutdown).
    DebugOutput("FATAL ERROR: " + text + "\n");
    if (mShutdown)
        return;
    EnterSystemDialog();
    // A close request while the box is up ends the process there: as failed.
    SetCloseExitCode(EXIT_CODE_FATAL);
    ShowPlatformMessageBox(text, "FATAL ERROR", MB_OK | MB_ICONERROR, /*textOnStderr=*/true);
    SetCloseExitCode(0);
    LeaveSystemDialog();
}

// ---------------------------------------------------------------------------
// Browser launch.

bool KivoAppBase::LaunchBrowser(const std::string& url, bool quitAfterward)
{
    if (mBrowserLaunched && mBrowserUrl == url)
        return true;
    mQuitAfterBrowser = quitAfterward;
    mBrowserLaunched = true;
    mBrowserUrl = url;
    mBrowserLaunchTime = mClock->Ticks();
    if (OpenUrlWithDesktop(url))
        return true;
    OnBrowserLaunchFailed(url);
    return false;
}

void KivoAppBase::OnBrowserLaunchFailed(const std::string& url)
{
    mBrowserLaunched = false;
}

void KivoAppBase::OnBrowserReturned(const std::string& url)
{
    mBrowserLaunched = false;
    if (mQuitAfterBrowser)
        Shutdown();
}

// ---------------------------------------------------------------------------
// Crash report support.

void KivoAppBase::PrepareForCrashReport()
{
    SetMusicVolume(0);
    HideMainWindow();
    mHidden = true;
    ApplyCursor();
}

std::string KivoAppBase::DescribeForCrashReport()
{
    uint32_t secs = (TickCount() - mConstructTime) / 1000;
    std::string text = "Product: " + mProductName + "\r\n";
    text += "Version: " + mProductVersion + "\r\n";
    text += "Time Loaded: " + FormatString("%02d:%02d:%02d", secs / 3600, (secs / 60) % 60, secs % 60);
    text += std::string("\r\nFullscreen: ") + (mWantWindowed ? "No" : "Yes");
    text += FormatString("\r\nPrimary ThreadId: %llX\r\n", static_cast<unsigned long long>(mMainThreadId));
    // Where in the run it happened: a replay of the demo crashes at the same update.
    text += FormatString("Update Count: %d\r\n", mUpdateCount);
    return text;
}

namespace {
// Read through a volatile pointer so that the compiler keeps the fault.
int* volatile gNowhere = nullptr;
} // namespace

void KivoAppBase::RaiseCrash()
{
    // A real access violation, so the whole path of an unhandled fault runs.
    *gNowhere = 1;
    std::abort();
}

} // namespace Kivo
