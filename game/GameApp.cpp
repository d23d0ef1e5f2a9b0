#include "game/GameApp.h"

#include "app/DataFolder.h"
#include "game/Board.h"
#include "game/GameDialog.h"
#include "game/OptionsDialog.h"
#include "game/PauseVeil.h"
#include "game/TitleScreen.h"
#include "graphics/MemoryImage.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"
#include "resources/Common.h"
#include "resources/ImageLib.h"
#include "resources/ResourceManager.h"
#include "sound/MusicInterface.h"
#include "widgets/ButtonWidget.h"
#include "widgets/WidgetManager.h"

#include <chrono>

namespace Quolt {

using namespace Kivo;

Image* imageTitle = nullptr;

GameApp::GameApp()
{
    mProductName = "Quolt Game";
    mProductVersion = "1.0";
    mTitle = mProductName + " v" + mProductVersion;
    mRegistryKey = "Quolt\\Game";
    mWidth = 800;
    mHeight = 600;
    mAuto3D = true;
    mDemoPrefix = "quolt";
    mDemoFileName = mDemoPrefix + ".dmo";
    AddCommandLineOption("-seed", "N", "start the first board from seed N (0 or more), the same on every run");
}

bool GameApp::ChooseWorkingDirectory(const std::string& dir)
{
    // The data sits beside the program in the build tree and in
    // <prefix>/share/quolt when installed.
    std::vector<std::string> lookedIn;
    std::string data = FindProgramDataFolder("properties/resources.xml", lookedIn);
    if (data.empty() || !ChangeWorkingDirectory(data)) {
        std::string text = "The game's data folder was not found. Looked in:";
        for (const std::string& folder : lookedIn)
            text += "\n" + folder;
        ShowFatalError(text);
        ExitProcessWithCode(EXIT_CODE_FATAL);
    }
    if (std::unique_ptr<ImageLib::Image> icon = ImageLib::ReadImageOrSay("images/icon.png", false))
        SetWindowIcon(icon->width, icon->height, icon->pixels);
    return true;
}

GameApp::~GameApp()
{
    // Dialogs and the veil first: they sit above the board and the title.
    for (Widget* w : {static_cast<Widget*>(mOptionsDialog), static_cast<Widget*>(mLeaveDialog),
                      static_cast<Widget*>(mPauseVeil), static_cast<Widget*>(mTitleOptions)}) {
        if (!w)
            continue;
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(w);
        delete w;
    }
    mOptionsDialog = nullptr;
    mLeaveDialog = nullptr;
    mPauseVeil = nullptr;
    mTitleOptions = nullptr;
    if (mBoard) {
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(mBoard);
        delete mBoard;
        mBoard = nullptr;
    }
    if (mTitleScreen) {
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(mTitleScreen);
        delete mTitleScreen;
        mTitleScreen = nullptr;
    }
    // The loading thread may still be loading "Game": let it end first.
    WaitForLoadingThread();
    DeletePendingWidgets();
    if (mResourceManager) {
        mResourceManager->UnloadGroup("Init");
        mResourceManager->UnloadGroup("TitleScreen");
        mResourceManager->UnloadGroup("Game");
    }
    imageTitle = imageBoard = imageBall = imageCellD = imageCellH = imageCellN = nullptr;
    font1 = nullptr;
    soundChange = soundLevel = soundOut = -1;
}

bool GameApp::BindInit()
{
    try {
        font1 = mResourceManager->FontById("font1");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

bool GameApp::BindTitleScreen()
{
    try {
        imageTitle = mResourceManager->ImageById("imageTitle");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

bool GameApp::BindGame()
{
    try {
        imageBall = mResourceManager->ImageById("imageBall");
        imageBoard = mResourceManager->ImageById("imageBoard");
        imageCellD = mResourceManager->ImageById("imageCellD");
        imageCellH = mResourceManager->ImageById("imageCellH");
        imageCellN = mResourceManager->ImageById("imageCellN");
        soundChange = mResourceManager->SoundById("soundChange");
        soundLevel = mResourceManager->SoundById("soundLevel");
        soundOut = mResourceManager->SoundById("soundOut");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

void GameApp::Initialize()
{
    KivoAppBase::Initialize();
    if (mShutdown)
        return;
    if (mSeedOption >= 0 && !mPlaying) {
        // A recorded demo keeps this seed, so it replays the same board.
        mRandomSeed = static_cast<uint32_t>(mSeedOption);
        SeedRandom(mRandomSeed);
    }

    if (!mResourceManager->ReadManifest("properties\\resources.xml")) {
        ShowFatalError(mResourceManager->ErrorMessage());
        ExitProcessWithCode(EXIT_CODE_FATAL);
    }

    mHighScores.Load(*this);

    bool ok = mResourceManager->LoadWholeGroup("Init") && BindInit();
    if (ok)
        ok = mResourceManager->LoadWholeGroup("TitleScreen") && BindTitleScreen();
    if (!ok) {
        mQuitAtNextStep = true;
        ShowFatalError(mResourceManager->ErrorMessage());
        ExitProcessWithCode(EXIT_CODE_FATAL);
    }

    ShowTitleScreen();

    if (mMusicPlayer) {
        mMusicPlayer->LoadSong(0, "music/main.ogg");
        mMusicPlayer->FadeInSong(0, 0, 0.005, false);
    }

    mLoadingTotal = mResourceManager->CountGroup("Game");
}

void GameApp::LoadInBackground()
{
    mResourceManager->StartGroup("Game");
    while (mResourceManager->LoadNext()) {
        ++mLoadingCount;
        if (mShutdown)
            return;
        // The title screen watches the count itself; widgets are only touched
        // on the main thread.
    }
    if (!mResourceManager->HasError() && BindGame())
        return;
    ShowFatalError(mResourceManager->ErrorMessage());
    // The main loop shuts down at its next step; shutting down from this
    // thread would race the main thread's own work.
    mQuitAtNextStep = true;
}

void GameApp::OnLoadingComplete()
{
    if (!mQuitAtNextStep && mTitleScreen)
        mTitleScreen->MarkDirty();
}

void GameApp::ShowTitleScreen()
{
    mBoard = nullptr;
    mTitleScreen = new TitleScreen(this);
    mTitleScreen->Resize(0, 0, mWidth, mHeight);
    mTitleScreen->MarkDirty();
    mWidgetManager->AddWidget(mTitleScreen);
    mWidgetManager->SetFocus(mTitleScreen);

    RemoveTitleOptions();
    mTitleOptions = new ButtonWidget(BUTTON_TITLE_OPTIONS, this);
    mTitleOptions->mLabel = "Options";
    mTitleOptions->mFont = font1;
    mTitleOptions->mKeyParent = mTitleScreen; // Escape on the button still ends the program
    mTitleOptions->Resize(mWidth - 130, mHeight - 44, 110, 28);
    mWidgetManager->AddWidget(mTitleOptions);
    mTitleScreen->mNextTabStop = mTitleScreen->mPrevTabStop = mTitleOptions;
    mTitleOptions->mNextTabStop = mTitleOptions->mPrevTabStop = mTitleScreen;
}

void GameApp::RemoveTitleOptions()
{
    if (!mTitleOptions)
        return;
    mWidgetManager->RemoveWidget(mTitleOptions);
    DeleteWidgetLater(mTitleOptions);
    mTitleOptions = nullptr;
}

void GameApp::StartGame()
{
    mTitleScreen = nullptr;
    RemoveTitleOptions();
    mNewScoreRank = -1;
    mBoard = new Board(this);
    mBoard->mShowTitleScreen = [this] { ShowTitleScreen(); };
    mBoard->mAskLeave = [this] { AskLeave(); };
    mBoard->mOnPauseChanged = [this](bool paused) { OnPauseChanged(paused); };
    mBoard->Resize(0, 0, mWidth, mHeight);
    mWidgetManager->AddWidget(mBoard);
    mWidgetManager->SetFocus(mBoard);
}

void GameApp::HandleCommandLineOption(const std::string& name, const std::string& value)
{
    if (name != "-seed") {
        KivoAppBase::HandleCommandLineOption(name, value);
        return;
    }
    int seed = -1;
    if (!ParseInt(value, &seed) || seed < 0)
        RefuseCommandLineOption(name);
    mSeedOption = seed;
}

void GameApp::ButtonPress(int id)
{
    if (id == BUTTON_TITLE_OPTIONS || id == PauseVeil::BUTTON_OPTIONS)
        ShowOptions();
}

void GameApp::ShowOptions()
{
    if (mOptionsDialog || mLeaveDialog)
        return;
    mOptionsDialog = new OptionsDialog(this);
    mOptionsDialog->mOnClosed = [this] {
        mOptionsDialog = nullptr;
        // Back to the board (still paused) or the title screen.
        if (mBoard)
            mWidgetManager->SetFocus(mBoard);
        else if (mTitleScreen)
            mWidgetManager->SetFocus(mTitleScreen);
    };
    mOptionsDialog->Open();
}

void GameApp::OnPauseChanged(bool paused)
{
    if (paused && !mPauseVeil) {
        mPauseVeil = new PauseVeil(this);
        mWidgetManager->AddWidget(mPauseVeil);
    } else if (!paused && mPauseVeil) {
        mWidgetManager->RemoveWidget(mPauseVeil);
        DeleteWidgetLater(mPauseVeil);
        mPauseVeil = nullptr;
        if (mBoard)
            mWidgetManager->SetFocus(mBoard);
    }
}

void GameApp::AskLeave()
{
    if (!mBoard || mLeaveDialog)
        return;
    mBoard->mHeld = true;
    auto* dialog = new GameDialog(this, "Leave this game?", 320, 130);
    dialog->AddButton(1, "Yes", 40, 70, 110, 30);
    Widget* no = dialog->AddButton(2, "No", 170, 70, 110, 30);
    dialog->mOnEscape = [this] { LeaveGame(); };
    dialog->mOnButton = [this, dialog](int id) {
        if (id == 1)
            LeaveGame();
        else
            dialog->Close();
    };
    dialog->mOnClosed = [this] {
        mLeaveDialog = nullptr;
        if (mBoard) {
            mBoard->mHeld = false;
            mWidgetManager->SetFocus(mBoard);
        }
    };
    mLeaveDialog = dialog;
    // "No" has the focus: Return or Space right after Escape keeps the game.
    dialog->Open(no);
}

void GameApp::LeaveGame()
{
    if (mLeaveDialog)
        mLeaveDialog->Close();
    if (mPauseVeil)
        OnPauseChanged(false);
    Board* board = mBoard;
    if (!board)
        return;
    EnterScore(*board);
    board->Leave();
}

void GameApp::EnterScore(const Board& board)
{
    HighScoreEntry entry;
    entry.score = board.mScore;
    entry.level = board.mLevel;
    entry.date = TodayText();
    mNewScoreRank = mHighScores.Insert(entry);
    if (mNewScoreRank >= 0)
        mHighScores.Save(*this);
}

void GameApp::OnMainLoopEnd()
{
    // Closing the window (or a kill) in the middle of a game ends that game
    // as leaving it does: its score goes into the table.
    if (mBoard)
        EnterScore(*mBoard);
}

std::string GameApp::TodayText()
{
    std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return FormatString("%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                        static_cast<unsigned>(day.day()));
}

} // namespace Quolt
