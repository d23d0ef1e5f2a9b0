/*
 * Runs the game's application object. The constructor names the product and window;
 * ChooseWorkingDirectory and Initialize find the data folder, read the resource manifest and load
 * the "Init" and "TitleScreen" groups, and LoadInBackground then loads "Game" on the loading
 * thread while the title screen shows. Play moves between three screens (the title screen with its
 * four buttons, the board, and the end screen), and each switch takes the old widgets off the
 * manager and hands them to deferred deletion. ButtonPress routes the ids of the title, pause veil
 * and end screen buttons; EndBoardGame is the path by which a game on the board ends, entering its
 * score before the next screen. ShowOptions, ShowInfo and AskLeave each check DialogOpen first, so
 * only one of their dialogs is open at a time, and each dialog's mOnClosed clears its pointer
 * again.
 */
#include "game/GameApp.h"

#include "app/DataFolder.h"
#include "game/Board.h"
#include "game/EndScreen.h"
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
#include "widgets/TabStops.h"
#include "widgets/WidgetManager.h"

#include <chrono>
#include <cstring>

namespace Quolt {

using namespace Kivo;

// Null until BindTitleScreen binds it; the destructor sets it back to null after the groups are
// unloaded.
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
    // The demo name is derived from the prefix, giving "quolt.dmo".
    mDemoFileName = mDemoPrefix + ".dmo";
    // The value is checked in HandleCommandLineOption and kept in mSeedOption for Initialize.
    AddCommandLineOption("-seed", "N", "start the first board from seed N (0 or more), the same on every run");
}

// The dir argument is not used: the folder is the one FindProgramDataFolder reports as holding
// properties/resources.xml. Failing to find or enter it lists every folder tried and ends the
// process, so the true return is reached only with the working directory set.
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
    // Without a readable icon image the window icon is simply not set; that is not fatal.
    if (std::unique_ptr<ImageLib::Image> icon = ImageLib::ReadImageOrSay("images/icon.png", false))
        SetWindowIcon(icon->width, icon->height, icon->pixels);
    return true;
}

// Each owned widget is taken off the widget manager before it is deleted, so the manager keeps no
// pointer to freed memory; the mWidgetManager checks cover a run that never got a manager.
GameApp::~GameApp()
{
    // Dialogs and the veil first: they sit above the board and the title.
    std::vector<Widget*> owned = {mOptionsDialog, mLeaveDialog, mInfoDialog, mPauseVeil, mEndScreen};
    owned.insert(owned.end(), mTitleButtons.begin(), mTitleButtons.end());
    for (Widget* w : owned) {
        if (!w)
            continue;
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(w);
        delete w;
    }
    mOptionsDialog = nullptr;
    mLeaveDialog = nullptr;
    mInfoDialog = nullptr;
    mPauseVeil = nullptr;
    mEndScreen = nullptr;
    // mTitleOptions points at one of mTitleButtons, already deleted in the loop above, so it is
    // only cleared.
    mTitleOptions = nullptr;
    mTitleButtons.clear();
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
        // Unloading happens only after the loading thread has stopped, so "Game" is not unloaded
        // while it is still being filled.
        mResourceManager->UnloadGroup("Init");
        mResourceManager->UnloadGroup("TitleScreen");
        mResourceManager->UnloadGroup("Game");
    }
    // These references point into the groups just unloaded; the sound ids go back to -1, the value
    // PlayMenuSound treats as missing.
    imageTitle = imageBoard = imageBall = imageCellD = imageCellH = imageCellN = nullptr;
    font1 = fontDisplay = nullptr;
    soundChange = soundLevel = soundOut = soundButton = -1;
}

// Each lookup throws ResourceManagerException on a missing name; one miss fails the whole bind,
// while references bound before it keep their new values.
bool GameApp::BindInit()
{
    try {
        font1 = mResourceManager->FontById("font1");
        fontDisplay = mResourceManager->FontById("fontDisplay");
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

// Called on the loading thread once "Game" has loaded without error.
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
        soundButton = mResourceManager->SoundById("soundButton");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

void GameApp::Initialize()
{
    KivoAppBase::Initialize();
    // The base may already have asked for shutdown; nothing else is set up then.
    if (mShutdown)
        return;
    // A demo being played brings its own seed, so -seed applies only when none plays; -1 means no
    // -seed was given.
    if (mSeedOption >= 0 && !mPlaying) {
        // A recorded demo keeps this seed, so it replays the same board.
        mRandomSeed = static_cast<uint32_t>(mSeedOption);
        SeedRandom(mRandomSeed);
    }

    if (!mResourceManager->ReadManifest("properties\\resources.xml")) {
        ShowFatalError(mResourceManager->ErrorMessage());
        ExitProcessWithCode(EXIT_CODE_FATAL);
    }

    // The table is read before the title screen, which highlights entries from it, is created.
    mHighScores.Load(*this);

    // "Init" is loaded and bound before "TitleScreen"; the first failure skips the rest and ends
    // the process.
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
        mMusicPlayer->LoadSong(SONG_TITLE, "music/main.ogg");
        mMusicPlayer->LoadSong(SONG_PLAY, "music/play.ogg");
        mMusicPlayer->LoadSong(SONG_END, "music/end.ogg");
        mMusicPlayer->FadeInSong(SONG_TITLE, 0, 0.005, false);
        mSong = SONG_TITLE;
    }

    // The total that mLoadingCount, raised by LoadInBackground, counts up to.
    mLoadingTotal = mResourceManager->CountGroup("Game");
}

void GameApp::LoadInBackground()
{
    mResourceManager->StartGroup("Game");
    // Each resource of "Game" loaded raises mLoadingCount; a shutdown stops the loop between two
    // resources, before anything is bound.
    while (mResourceManager->LoadNext()) {
        ++mLoadingCount;
        if (mShutdown)
            return;
        // The title screen watches the count itself; widgets are only touched
        // on the main thread.
    }
    // Binding is tried only when the whole group loaded without error; otherwise the error is
    // shown.
    if (!mResourceManager->HasError() && BindGame())
        return;
    ShowFatalError(mResourceManager->ErrorMessage());
    // The main loop shuts down at its next step; shutting down from this
    // thread would race the main thread's own work.
    mQuitAtNextStep = true;
}

void GameApp::OnLoadingComplete()
{
    // Redraws the title screen so it can show that loading has finished; nothing when the game is
    // quitting or no title screen shows.
    if (!mQuitAtNextStep && mTitleScreen)
        mTitleScreen->MarkDirty();
}

void GameApp::ShowTitleScreen()
{
    // Only the pointer is dropped: the board is neither removed nor deleted here, so mBoard simply
    // stops naming a game in progress.
    mBoard = nullptr;
    RemoveEndScreen();
    mTitleScreen = new TitleScreen(this);
    mTitleScreen->Resize(0, 0, mWidth, mHeight);
    mTitleScreen->MarkDirty();
    mWidgetManager->AddWidget(mTitleScreen);
    mWidgetManager->SetFocus(mTitleScreen);

    // Old title buttons are cleared before four new ones are made, so repeated calls do not stack
    // them.
    RemoveTitleOptions();
    const struct {
        int id;
        const char* label;
    } buttons[] = {{BUTTON_TITLE_NEW_GAME, "New game"},
                   {BUTTON_TITLE_HELP, "How to play"},
                   {BUTTON_TITLE_ABOUT, "About"},
                   {BUTTON_TITLE_OPTIONS, "Options"}};
    std::vector<Widget*> ring = {mTitleScreen};
    // The buttons are 34 apart and the last one's top sits 44 above the bottom: at a height of 600
    // the first is at 454 and the last at 556, ending at 584.
    int y = mHeight - 44 - 3 * 34;
    for (const auto& b : buttons) {
        auto* button = new ButtonWidget(b.id, this);
        button->mLabel = b.label;
        button->mFont = font1;
        button->mKeyParent = mTitleScreen; // Escape on a button still ends the program
        // 130 in from the right edge and 110 wide, leaving 20 pixels to the right of each button.
        button->Resize(mWidth - 130, y, 110, 28);
        mWidgetManager->AddWidget(button);
        mTitleButtons.push_back(button);
        ring.push_back(button);
        y += 34;
    }
    // The last button in the table above is "Options".
    mTitleOptions = mTitleButtons.back();
    // The title screen heads the Tab ring, followed by the buttons in table order.
    LinkTabStops(ring);
    PlayPiece(SONG_TITLE);
}

void GameApp::PlayPiece(int song)
{
    if (!mMusicPlayer || song == mSong)
        return;
    // mSong is -1 before any piece has played, so there is nothing to fade out.
    if (mSong >= 0)
        mMusicPlayer->FadeOutSong(mSong, true, 0.01);
    mMusicPlayer->FadeInSong(song, 0, 0.005, false);
    mSong = song;
}

// Buttons go to deferred deletion because this runs from inside a title button's own press (New
// game, through StartGame).
void GameApp::RemoveTitleOptions()
{
    for (ButtonWidget* button : mTitleButtons) {
        mWidgetManager->RemoveWidget(button);
        DeleteWidgetLater(button);
    }
    mTitleButtons.clear();
    mTitleOptions = nullptr;
}

// Deferred deletion as well: the end screen's own buttons lead here through StartGame and
// ShowTitleScreen.
void GameApp::RemoveEndScreen()
{
    if (!mEndScreen)
        return;
    mWidgetManager->RemoveWidget(mEndScreen);
    DeleteWidgetLater(mEndScreen);
    mEndScreen = nullptr;
}

void GameApp::ShowEndScreen(bool won, int level, int score)
{
    mBoard = nullptr;
    RemoveEndScreen();
    // mNewScoreRank was set by EnterScore when the game ended, so the screen gets the new entry's
    // place or -1.
    mEndScreen = new EndScreen(this, won, level, score, mNewScoreRank);
    mWidgetManager->AddWidget(mEndScreen);
    mWidgetManager->SetFocus(mEndScreen->mPlayAgain);
    PlayPiece(SONG_END);
}

void GameApp::StartGame()
{
    // Only the pointer is dropped: where a title screen still shows, ButtonPress has already
    // removed it and queued its deletion.
    mTitleScreen = nullptr;
    RemoveTitleOptions();
    RemoveEndScreen();
    // Cleared so the previous game's rank does not show until this game enters its own score.
    mNewScoreRank = -1;
    mBoard = new Board(this);
    // The board reaches the application only through these callbacks; EndBoardGame later replaces
    // mShowTitleScreen with the screen that should follow.
    mBoard->mShowTitleScreen = [this] { ShowTitleScreen(); };
    mBoard->mAskLeave = [this] { AskLeave(); };
    mBoard->mLeaveNow = [this] { LeaveGame(); };
    mBoard->mOnGameWon = [this] { WinGame(); };
    mBoard->mOnPauseChanged = [this](bool paused) { OnPauseChanged(paused); };
    mBoard->Resize(0, 0, mWidth, mHeight);
    mWidgetManager->AddWidget(mBoard);
    mWidgetManager->SetFocus(mBoard);
    PlayPiece(SONG_PLAY);
}

void GameApp::HandleCommandLineOption(const std::string& name, const std::string& value)
{
    if (name != "-seed") {
        KivoAppBase::HandleCommandLineOption(name, value);
        return;
    }
    int seed = -1;
    // The value must be a whole number of 0 or more; anything else is refused.
    if (!ParseInt(value, &seed) || seed < 0)
        RefuseCommandLineOption(name);
    mSeedOption = seed;
}

void GameApp::PlayMenuSound()
{
    if (soundButton >= 0)
        PlaySound(soundButton);
}

void GameApp::ButtonPress(int id)
{
    // The menu sound plays for every button, whatever it then does.
    PlayMenuSound();
    switch (id) {
    case BUTTON_TITLE_OPTIONS:
    case PauseVeil::BUTTON_OPTIONS:
        ShowOptions();
        break;
    case BUTTON_TITLE_HELP:
    case PauseVeil::BUTTON_HELP:
        ShowHelp();
        break;
    case BUTTON_TITLE_ABOUT:
    case PauseVeil::BUTTON_ABOUT:
        ShowAbout();
        break;
    case BUTTON_TITLE_NEW_GAME:
        // A new game from the title needs the title screen ready and no dialog open; it is removed
        // and queued for deletion before StartGame drops the pointer.
        if (mTitleScreen && mTitleScreen->CanStart() && !DialogOpen()) {
            mWidgetManager->RemoveWidget(mTitleScreen);
            DeleteWidgetLater(mTitleScreen);
            StartGame();
        }
        break;
    case PauseVeil::BUTTON_NEW_GAME:
        NewGameFromBoard();
        break;
    case PauseVeil::BUTTON_RESUME:
        if (mBoard)
            mBoard->SetPaused(false);
        break;
    // The end screen ids act only while an end screen exists.
    case EndScreen::BUTTON_PLAY_AGAIN:
        if (mEndScreen)
            StartGame();
        break;
    case EndScreen::BUTTON_TITLE:
        if (mEndScreen)
            ShowTitleScreen();
        break;
    }
}

void GameApp::ShowInfo(const std::string& title, int width, const std::vector<std::string>& lines)
{
    if (DialogOpen())
        return;
    const int lineHeight = 18;
    // 60 above the first line, 18 per line and 56 below: the 14 lines of "How to play" give 60 +
    // 252 + 56 = 368.
    const int height = 60 + lineHeight * static_cast<int>(lines.size()) + 56;
    auto* dialog = new GameDialog(this, title, width, height);
    // Labels start at 64, below the title GameDialog draws at 34.
    int y = 64;
    for (const std::string& line : lines) {
        dialog->AddLabel(line, 24, y);
        y += lineHeight;
    }
    // Centred, 46 above the bottom, so 16 pixels stay under its 30-pixel height.
    dialog->AddButton(1, "Close", (width - 110) / 2, height - 46, 110, 30);
    dialog->mOnEscape = [dialog] { dialog->Close(); };
    dialog->mOnButton = [dialog](int) { dialog->Close(); };
    // mInfoDialog is cleared so DialogOpen lets the next dialog open; the focus goes to the board
    // if one is up, else to the title screen.
    dialog->mOnClosed = [this] {
        mInfoDialog = nullptr;
        if (mBoard)
            mWidgetManager->SetFocus(mBoard);
        else if (mTitleScreen)
            mWidgetManager->SetFocus(mTitleScreen);
    };
    mInfoDialog = dialog;
    dialog->Open();
}

void GameApp::ShowHelp()
{
    ShowInfo("How to play", 620,
             {"Balls roll over the board. An arrow cell turns a ball its way;",
              "a goal cell or the edge of the board takes it: 100 points.",
              "Clear every ball to finish the level; the next has ten more.",
              "The clock takes 20 points a second, so be quick. A level that",
              "no longer fits on the board means every level is cleared.",
              "",
              "Mouse: left click turns an arrow to the left, right click to the",
              "right; the wheel turns the arrow under the mouse.",
              "Keyboard: arrow keys move the cell cursor; Z or Space turns its",
              "arrow to the left, X or Shift+Space to the right.",
              "Return or Space (or a click) goes on after a level's summary.",
              "P pauses; Tab then walks the buttons, Return or Space presses.",
              "Escape asks to leave the game (at once on a level's summary).",
              "Alt+Enter switches full screen; the window can be resized."});
}

void GameApp::ShowAbout()
{
    ShowInfo("About", 620,
             {mProductName + " " + mProductVersion + ", built on the Kivo framework.",
              "Pictures, lettering, sounds and music are made by our own tools.",
              "",
              "The game ships with these libraries, under their licences:",
              "SDL2: Copyright (C) 1997-2024 Sam Lantinga (zlib licence)",
              "libpng: Copyright (c) 1995-2024 the PNG Reference Library authors",
              "zlib: Copyright (C) 1995-2024 Jean-loup Gailly and Mark Adler",
              "libjpeg-turbo: this software is based in part on the work of the",
              "   Independent JPEG Group; Copyright (C) the libjpeg-turbo Project",
              "FreeType: Portions of this software are copyright (C) The FreeType",
              "   Project (www.freetype.org). All rights reserved.",
              "Tremor: Copyright (c) 2002-2020 Xiph.org Foundation (BSD licence)",
              "libopenmpt: Copyright (c) 2004-2024 OpenMPT Project Developers (BSD)",
              "mpg123: Copyright (c) 1995-2024 the mpg123 project (LGPL 2.1)",
              "The full licence texts are installed with each library."});
}

void GameApp::OnLostFocus()
{
    // A game does not run on while the player is elsewhere; a dialog over
    // the board already holds it still.
    if (mBoard && mBoard->mManager && !mBoard->mPaused && !DialogOpen())
        mBoard->SetPaused(true);
}

void GameApp::EndBoardGame(std::function<void()> next)
{
    // Closing the question runs its mOnClosed, which clears mLeaveDialog and releases the board's
    // hold.
    if (mLeaveDialog)
        mLeaveDialog->Close();
    // Takes the veil down first, so it is not left over the next screen.
    if (mPauseVeil)
        OnPauseChanged(false);
    Board* board = mBoard;
    if (!board)
        return;
    // The score is entered while the board still holds it.
    EnterScore(*board);
    // next replaces mShowTitleScreen before Leave, so the screen chosen by the caller follows the
    // board instead of the title screen.
    board->mShowTitleScreen = std::move(next);
    board->Leave();
}

void GameApp::NewGameFromBoard()
{
    EndBoardGame([this] { StartGame(); });
}

void GameApp::WinGame()
{
    Board* board = mBoard;
    if (!board)
        return;
    // Lowered on the board itself, so EnterScore records the same level the end screen shows: a
    // board at level 8 that cannot place the next level reports 7.
    board->mLevel -= 1; // the last level that was placed, and cleared
    int level = board->mLevel;
    int score = board->mScore;
    EndBoardGame([this, level, score] { ShowEndScreen(true, level, score); });
}

void GameApp::ShowOptions()
{
    if (DialogOpen())
        return;
    mOptionsDialog = new OptionsDialog(this);
    // Cleared on close so DialogOpen lets another dialog open.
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
    // The veil is made only when none exists and removed only when one does, so repeated calls
    // with the same value do nothing.
    if (paused && !mPauseVeil) {
        mPauseVeil = new PauseVeil(this);
        mWidgetManager->AddWidget(mPauseVeil);
    } else if (!paused && mPauseVeil) {
        mWidgetManager->RemoveWidget(mPauseVeil);
        // Deferred, since this runs from a press on the veil's own buttons (New game, through
        // EndBoardGame).
        DeleteWidgetLater(mPauseVeil);
        mPauseVeil = nullptr;
        if (mBoard)
            mWidgetManager->SetFocus(mBoard);
    }
}

void GameApp::AskLeave()
{
    if (!mBoard || DialogOpen())
        return;
    // mHeld keeps the board still while the question shows; mOnClosed releases it.
    mBoard->mHeld = true;
    auto* dialog = new GameDialog(this, "Leave this game?", 320, 130);
    dialog->AddButton(1, "Yes", 40, 70, 110, 30);
    Widget* no = dialog->AddButton(2, "No", 170, 70, 110, 30);
    // Escape on the question leaves at once, as Yes does.
    dialog->mOnEscape = [this] { LeaveGame(); };
    dialog->mOnButton = [this, dialog](int id) {
        // LeaveGame closes this dialog through EndBoardGame, so mOnClosed still runs.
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
    Board* board = mBoard;
    if (!board)
        return;
    // The level being played, not lowered as WinGame does.
    int level = board->mLevel;
    int score = board->mScore;
    EndBoardGame([this, level, score] { ShowEndScreen(false, level, score); });
}

void GameApp::EnterScore(const Board& board)
{
    HighScoreEntry entry;
    entry.score = board.mScore;
    entry.level = board.mLevel;
    entry.date = TodayText();
    // Insert gives the entry's place or -1; the table is saved only when the entry got in.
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
    // The day is taken in UTC: system_clock time floored to whole days, with no time zone applied.
    std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return FormatString("%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                        static_cast<unsigned>(day.day()));
}

} // namespace Quolt

namespace Quolt {

// Writes a fixed order (screen byte, level, score, gMoves, state, stillness, cells, ball count,
// balls), so two runs' states are equal only when each value is.
void GameApp::AddReplayState(Kivo::Buffer& state)
{
    // A single 0 byte stands for any screen without a board.
    state.PutByte(mBoard != nullptr);
    if (!mBoard)
        return;
    const Board& b = *mBoard;
    state.PutInt32(b.mLevel);
    state.PutInt32(b.mScore);
    state.PutInt32(gMoves);
    state.PutInt32(b.mState);
    state.PutByte(b.IsStill());
    // Each cell keeps only its low 8 bits.
    for (int cell : b.mCells)
        state.PutByte(static_cast<uint8_t>(cell));
    // The count comes before the balls, so a different number of balls changes the state even
    // where the bytes that follow agree.
    state.PutInt32(static_cast<int32_t>(b.mBalls.size()));
    // The exact float bits: a replay runs the same code on the same inputs.
    auto putFloat = [&state](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        state.PutInt32(static_cast<int32_t>(bits));
    };
    for (const Ball& ball : b.mBalls) {
        state.PutInt32(ball.col);
        state.PutInt32(ball.row);
        putFloat(ball.offsetX);
        putFloat(ball.offsetY);
        putFloat(ball.velX);
        putFloat(ball.velY);
    }
}

} // namespace Quolt
