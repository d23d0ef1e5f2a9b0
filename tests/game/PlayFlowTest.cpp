#include "support/AppAccess.h"
#include "app/AppTestSupport.h"
#include "game/Board.h"
#include "game/EndScreen.h"
#include "game/GameApp.h"
#include "game/GameDialog.h"
#include "game/OptionsDialog.h"
#include "game/PauseVeil.h"
#include "game/TitleScreen.h"
#include "platform/FileSystem.h"
#include "resources/Common.h"
#include "platform/WindowMessages.h"
#include "widgets/ButtonWidget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

using namespace Kivo;
using namespace KivoTest;
using namespace Quolt;

namespace {

// The game without its data, with its settings in a folder of the test's own.
class FlowGame : public KivoTest::Exposed<Quolt::GameApp> {
public:
    FlowGame()
    {
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mRegistryKey = "QuoltTest\\Flow";
    }
    bool ChooseWorkingDirectory(const std::string&) override { return true; }
    std::string TodayText() override { return "2026-12-15"; }
    void Start()
    {
        KivoAppBase::Initialize();
        mHighScores.Load(*this);
        ShowTitleScreen();
        mLoadingHandled = true;
    }
};

class PlayFlow : public ::testing::Test {
public:
    void SetUp() override
    {
        mDir = std::string(::testing::TempDir()) + "quolt_flow_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        DeleteDirectoryTree(mDir);
        MakeDirectory(mDir);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        mOldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", mDir.c_str(), 1);
        app = std::make_unique<FlowGame>();
        app->Start();
        wm = app->mWidgetManager;
    }
    void TearDown() override
    {
        app.reset();
        setenv("XDG_CONFIG_HOME", mOldConfig.c_str(), 1);
        DeleteDirectoryTree(mDir);
    }

    void StartGame(uint32_t seed = 7)
    {
        SeedRandom(seed);
        wm->KeyDown(VK_SPACE);
        ASSERT_NE(app->mBoard, nullptr);
        app->DeletePendingWidgets();
        board = app->mBoard;
    }
    // Updates as the main loop runs them.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            ++app->mUpdateCount;
            wm->UpdateFrame();
        }
        app->DeletePendingWidgets();
    }
    void Key(int key)
    {
        wm->KeyDown(key);
        wm->KeyUp(key);
        app->DeletePendingWidgets();
    }
    void Click(int x, int y, int code = 1)
    {
        wm->MouseMove(x, y);
        wm->MouseDown(x, y, code);
        wm->MouseUp(x, y, code);
        app->DeletePendingWidgets();
    }
    void ClickWidget(Widget* w) { Click(w->mX + w->mWidth / 2, w->mY + w->mHeight / 2); }
    // Everything that moves on the board, as text.
    std::string Snapshot() const
    {
        std::string s = std::to_string(board->mScore) + " " + std::to_string(gMoves) + " " +
                        std::to_string(board->mUpdateCount);
        for (const Ball& b : board->mBalls)
            s += " " + std::to_string(b.col) + "," + std::to_string(b.row) + "," + std::to_string(b.offsetX) + "," +
                 std::to_string(b.offsetY);
        for (int c : board->mCells)
            s += static_cast<char>('0' + c);
        return s;
    }
    // The first arrow cell's centre on screen.
    Point ArrowCell() const
    {
        for (int i = 0; i < Board::kColumns * Board::kRows; ++i)
            if (board->mCells[i] >= Board::CELL_UP && board->mCells[i] <= Board::CELL_LEFT)
                return Point(12 + 32 * (i % 18) + 16, 12 + 32 * (i / 18) + 16);
        return Point(-1, -1);
    }
    int SettingsValue(const std::string& name)
    {
        int v = -1;
        EXPECT_TRUE(app->RegistryReadInteger(name, &v)) << name;
        return v;
    }

    std::string mDir;
    std::string mOldConfig;
    std::unique_ptr<FlowGame> app;
    WidgetManager* wm = nullptr;
    Board* board = nullptr;
};

// P pauses: the veil shows, nothing on the board moves or decays and clicks
// turn nothing; P again, or the veil's Resume button, resumes.
TEST_F(PlayFlow, PauseStopsTheBoardUntilResumed)
{
    for (bool byButton : {false, true}) {
        const int key = 'P';
        StartGame();
        Step(7);
        Key(key);
        EXPECT_TRUE(board->mPaused);
        ASSERT_NE(app->mPauseVeil, nullptr);
        EXPECT_TRUE(wm->IsBelow(board, app->mPauseVeil));
        std::string before = Snapshot();
        Step(260); // five score decay steps would fall in here
        Point cell = ArrowCell();
        Click(cell.mX, cell.mY);
        board->MouseWheel(120);
        EXPECT_EQ(Snapshot(), before) << key;
        EXPECT_EQ(wm->mFocusWidget, board); // the board keeps the keys

        if (byButton)
            ClickWidget(app->mPauseVeil->mButtons[0]);
        else
            Key(key);
        EXPECT_FALSE(board->mPaused);
        EXPECT_EQ(app->mPauseVeil, nullptr);
        Step();
        EXPECT_NE(Snapshot(), before) << key;

        // Leave this game for the next key.
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
        ASSERT_NE(app->mEndScreen, nullptr);
    }
}

// Seed 784's first level has balls that go round in circles until the
// arrows at (11, 12) and (12, 17) turn; after those two left clicks, made
// whenever, every ball leaves. (The end-to-end test plays the same level.)
// The summary then holds the level's numbers and a click goes on to level 2.
TEST_F(PlayFlow, ChosenSeedAndTwoClicksFinishTheLevel)
{
    auto centre = [](int index) { return 12 + 32 * index + 16; };
    for (int delay : {0, 45, 170, 400}) {
        StartGame(784);
        Step(delay);
        Click(centre(11), centre(12));
        Step(delay / 3 + 10);
        Click(centre(12), centre(17));
        int updates = 0;
        while (board->mState != Board::STATE_LEVEL_COMPLETE && updates < 5000) {
            Step();
            ++updates;
        }
        ASSERT_EQ(board->mState, Board::STATE_LEVEL_COMPLETE) << delay;
        EXPECT_EQ(board->mLevelBalls, 10);
        EXPECT_EQ(board->mLevelMoves, 2);
        EXPECT_EQ(board->mLevelEarned, 1000); // ten balls
        EXPECT_EQ(board->mLevelEarned - board->SummaryClockTook(), board->mScore); // the first level: no points before
        EXPECT_GT(board->mScore, 0);

        Step(60); // the total still drains under the summary; what was earned stays
        EXPECT_EQ(board->mLevelEarned, 1000);
        EXPECT_EQ(board->mLevelEarned - board->SummaryClockTook(), board->mScore);
        Click(300, 300);
        EXPECT_EQ(board->mState, Board::STATE_PLAYING);
        EXPECT_EQ(board->mLevel, 2);
        EXPECT_EQ(board->mLevelBalls, 20);
        EXPECT_EQ(board->mLevelStartScore, board->mScore);
        EXPECT_EQ(board->mLevelEarned, 0);
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
    }
}

// A click (or key) landing as the last ball leaves does not skip the summary:
// for the first 50 updates of it, clicks and Return do nothing.
TEST_F(PlayFlow, SummaryIgnoresClicksForItsFirstHalfSecond)
{
    StartGame();
    board->mBalls.clear();
    Step();
    ASSERT_EQ(board->mState, Board::STATE_LEVEL_COMPLETE);
    Point cell(12 + 16, 12 + 16);
    Click(cell.mX, cell.mY);
    Key(VK_RETURN);
    EXPECT_EQ(board->mState, Board::STATE_LEVEL_COMPLETE);
    Step(49);
    Click(cell.mX, cell.mY);
    EXPECT_EQ(board->mState, Board::STATE_LEVEL_COMPLETE);
    EXPECT_EQ(board->mLevel, 1);
    Step();
    Click(cell.mX, cell.mY);
    EXPECT_EQ(board->mState, Board::STATE_PLAYING);
    EXPECT_EQ(board->mLevel, 2);
    EXPECT_EQ(gMoves, 0); // the click started the level, it turned nothing

    // By key as well, on the next summary.
    board->mBalls.clear();
    Step(51);
    Key(VK_RETURN);
    EXPECT_EQ(board->mLevel, 3);
}

// Escape on a level's summary ends the game at once (the level is done):
// no question drawn over the summary.
TEST_F(PlayFlow, EscapeOnTheSummaryLeavesAtOnce)
{
    StartGame();
    board->mScore = 900;
    board->mBalls.clear();
    Step();
    ASSERT_EQ(board->mState, Board::STATE_LEVEL_COMPLETE);
    Key(VK_ESCAPE);
    EXPECT_EQ(app->mLeaveDialog, nullptr);
    EXPECT_EQ(app->mBoard, nullptr);
    ASSERT_NE(app->mEndScreen, nullptr);
    EXPECT_EQ(app->mEndScreen->mScore, 900);
    ASSERT_EQ(app->mHighScores.mEntries.size(), 1u);
}

// Losing the window's focus in the middle of a game pauses it: the veil
// shows and nothing moves until the player resumes, also after the focus
// comes back.
TEST_F(PlayFlow, LosingTheFocusPausesTheGame)
{
    StartGame();
    Step(5);
    auto activate = [&](bool active) {
        WindowMessage m;
        m.window = app->mWindow;
        m.message = WM_ACTIVATEAPP;
        m.wParam = active ? 1 : 0;
        app->HandleWindowMessage(m);
        app->ProcessInputQueue();
    };
    activate(false);
    EXPECT_TRUE(board->mPaused);
    EXPECT_NE(app->mPauseVeil, nullptr);
    std::string before = Snapshot();
    Step(120);
    activate(true);
    Step(120);
    EXPECT_EQ(Snapshot(), before);
    Key('P');
    Step();
    EXPECT_NE(Snapshot(), before);

    // Behind a dialog the board already stands still: the dialog stays alone.
    Key(VK_ESCAPE);
    ASSERT_NE(app->mLeaveDialog, nullptr);
    activate(false);
    EXPECT_FALSE(board->mPaused);
    EXPECT_EQ(app->mPauseVeil, nullptr);
}

// Tab on the pause veil walks from the board through its buttons, Options
// among them, and back; Return presses the one with the focus.
TEST_F(PlayFlow, TabReachesTheVeilsButtons)
{
    StartGame();
    Key('P');
    ASSERT_NE(app->mPauseVeil, nullptr);
    bool reached = false;
    for (int i = 0; i < 8 && !reached; ++i) {
        Key(VK_TAB);
        reached = wm->mFocusWidget == app->mPauseVeil->mOptions;
    }
    ASSERT_TRUE(reached);
    Key(VK_RETURN);
    ASSERT_NE(app->mOptionsDialog, nullptr);
    Key(VK_ESCAPE);
    EXPECT_EQ(app->mOptionsDialog, nullptr);
    EXPECT_TRUE(board->mPaused);
    Key('P'); // P on a veil button still resumes
    EXPECT_FALSE(board->mPaused);
}

// The level the click test plays, by keyboard alone: the arrow keys take the
// cursor to the two arrows, Z turns them as a left click does, Return goes on.
TEST_F(PlayFlow, LevelPlayedByKeyboardAlone)
{
    StartGame(784);
    // The cursor starts at column 8, row 8.
    for (int key : {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN})
        Key(key);
    int before = board->mCells[11 + 18 * 12];
    Key('Z');
    EXPECT_EQ(board->mCells[11 + 18 * 12], (before + 2) % 4 + 1); // counter-clockwise
    Key('X');
    EXPECT_EQ(board->mCells[11 + 18 * 12], before); // and back, clockwise
    Key('Z');
    for (int key : {VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN})
        Key(key);
    Key(VK_SPACE); // Space as Z, on column 12, row 17
    EXPECT_EQ(gMoves, 4);
    int updates = 0;
    while (board->mState != Board::STATE_LEVEL_COMPLETE && updates++ < 5000)
        Step();
    ASSERT_EQ(board->mState, Board::STATE_LEVEL_COMPLETE);
    Step(50); // the summary's half second
    Key(VK_RETURN);
    EXPECT_EQ(board->mLevel, 2);
}

// Leaving shows the end screen: the levels, the total, the place in the
// table; "Play again" (Return) starts a new game, Escape goes to the title.
TEST_F(PlayFlow, LeavingShowsTheEndScreen)
{
    StartGame();
    board->mScore = 1500;
    board->mLevel = 3;
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_NE(app->mEndScreen, nullptr);
    EXPECT_EQ(app->mTitleScreen, nullptr);
    EXPECT_FALSE(app->mEndScreen->mWon);
    EXPECT_EQ(app->mEndScreen->mLevel, 3);
    EXPECT_EQ(app->mEndScreen->mScore, 1500);
    EXPECT_EQ(app->mEndScreen->mRank, 0);
    EXPECT_EQ(wm->mFocusWidget, app->mEndScreen->mPlayAgain);
    Key(VK_RETURN);
    ASSERT_NE(app->mBoard, nullptr);
    EXPECT_EQ(app->mEndScreen, nullptr);
    board = app->mBoard;
    EXPECT_EQ(board->mLevel, 1);
    EXPECT_EQ(board->mScore, 0);
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_NE(app->mEndScreen, nullptr);
    EXPECT_EQ(app->mEndScreen->mRank, -1); // no points, not in the table
    Key(VK_ESCAPE);
    EXPECT_EQ(app->mEndScreen, nullptr);
    ASSERT_NE(app->mTitleScreen, nullptr);
    EXPECT_EQ(wm->mFocusWidget, app->mTitleScreen);
}

// A level that can no longer be placed (more balls than arrow cells) is the
// game's end: every level has been cleared, and the end screen says so.
TEST_F(PlayFlow, ClearingEveryLevelWinsTheGame)
{
    StartGame();
    board->mLevel = 40;
    board->mScore = 5000;
    board->mBalls.clear();
    Step(Board::kSummaryGuard + 1);
    Click(300, 300);
    EXPECT_EQ(app->mBoard, nullptr);
    ASSERT_NE(app->mEndScreen, nullptr);
    EXPECT_TRUE(app->mEndScreen->mWon);
    EXPECT_EQ(app->mEndScreen->mLevel, 40);
    ASSERT_EQ(app->mHighScores.mEntries.size(), 1u);
    EXPECT_EQ(app->mHighScores.mEntries[0].level, 40);
}

// The title and the veil offer New game, How to play (the rules and every
// key) and About (the version and the libraries' notices).
TEST_F(PlayFlow, NewGameHelpAndAbout)
{
    auto button = [&](const std::string& label) -> Widget* {
        for (Widget* w : app->mTitleButtons)
            if (static_cast<ButtonWidget*>(w)->mLabel == label)
                return w;
        if (app->mPauseVeil)
            for (ButtonWidget* w : app->mPauseVeil->mButtons)
                if (w->mLabel == label)
                    return w;
        return nullptr;
    };
    for (bool onVeil : {false, true}) {
        if (onVeil) {
            StartGame();
            Key('P');
        }
        ASSERT_NE(button("How to play"), nullptr);
        ClickWidget(button("How to play"));
        ASSERT_NE(app->mInfoDialog, nullptr);
        std::string help = app->mInfoDialog->Text();
        for (const char* needle : {"How to play", "left click", "right click", "wheel", "arrow keys", "Z or Space",
                                   "X or Shift+Space", "P pauses", "Escape", "Tab", "Alt+Enter"})
            EXPECT_NE(help.find(needle), std::string::npos) << needle;
        Key(VK_ESCAPE);
        EXPECT_EQ(app->mInfoDialog, nullptr);

        ClickWidget(button("About"));
        ASSERT_NE(app->mInfoDialog, nullptr);
        std::string about = app->mInfoDialog->Text();
        for (const char* needle : {"Quolt Game 1.0", "SDL2", "libpng", "zlib", "libjpeg-turbo", "FreeType", "Tremor",
                                   "libopenmpt", "mpg123"})
            EXPECT_NE(about.find(needle), std::string::npos) << needle;
        Key(VK_RETURN); // Close has the focus
        EXPECT_EQ(app->mInfoDialog, nullptr);
    }
    // New game on the veil: the game ends into the table, a fresh one starts.
    board->mScore = 800;
    ClickWidget(button("New game"));
    ASSERT_NE(app->mBoard, nullptr);
    EXPECT_NE(app->mBoard, board);
    EXPECT_EQ(app->mBoard->mScore, 0);
    EXPECT_EQ(app->mPauseVeil, nullptr);
    EXPECT_EQ(app->mHighScores.mEntries.size(), 1u);
    EXPECT_EQ(wm->mFocusWidget, app->mBoard);
}

// Escape asks "Leave this game?"; Escape again or Yes leaves, No, Return or
// Space stay. While it asks, the board stands still and takes no clicks.
TEST_F(PlayFlow, EscapeAsksBeforeLeaving)
{
    struct Case {
        const char* what;
        std::function<void(PlayFlow&)> answer;
        bool leaves;
    };
    const Case cases[] = {
        {"Escape again", [](PlayFlow& t) { t.Key(VK_ESCAPE); }, true},
        {"Yes", [](PlayFlow& t) { t.ClickWidget(t.app->mLeaveDialog->mControls[0]); }, true},
        {"No", [](PlayFlow& t) { t.ClickWidget(t.app->mLeaveDialog->mControls[1]); }, false},
        {"Return", [](PlayFlow& t) { t.Key(VK_RETURN); }, false},
        {"Space", [](PlayFlow& t) { t.Key(VK_SPACE); }, false},
    };
    for (const Case& c : cases) {
        if (!app->mBoard)
            StartGame();
        board = app->mBoard;
        Step(3);
        Key(VK_ESCAPE);
        ASSERT_NE(app->mLeaveDialog, nullptr) << c.what;
        EXPECT_EQ(app->mLeaveDialog->mTitle, "Leave this game?");
        EXPECT_EQ(static_cast<ButtonWidget*>(app->mLeaveDialog->mControls[0])->mLabel, "Yes");
        EXPECT_EQ(static_cast<ButtonWidget*>(app->mLeaveDialog->mControls[1])->mLabel, "No");
        std::string before = Snapshot();
        Step(120);
        Point cell = ArrowCell();
        Click(cell.mX, cell.mY);
        EXPECT_EQ(Snapshot(), before) << c.what;

        c.answer(*this);
        EXPECT_EQ(app->mLeaveDialog, nullptr) << c.what;
        if (c.leaves) {
            EXPECT_EQ(app->mBoard, nullptr) << c.what;
            ASSERT_NE(app->mEndScreen, nullptr) << c.what;
            EXPECT_EQ(wm->mFocusWidget, app->mEndScreen->mPlayAgain) << c.what;
        } else {
            EXPECT_EQ(app->mBoard, board) << c.what;
            EXPECT_FALSE(board->mHeld) << c.what;
            EXPECT_EQ(wm->mFocusWidget, board) << c.what;
            Step();
            EXPECT_NE(Snapshot(), before) << c.what;
        }
    }
}

// A game that is left puts its score and level into the table, highlighted
// on the title screen and kept in the settings file for the next run; a game
// left without points does not.
TEST_F(PlayFlow, LeftGameEntersTheHighScoreTable)
{
    StartGame();
    board->mScore = 0;
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    EXPECT_TRUE(app->mHighScores.mEntries.empty());
    EXPECT_EQ(app->mNewScoreRank, -1);

    for (int score : {700, 1230, 400}) {
        StartGame();
        EXPECT_EQ(app->mNewScoreRank, -1); // the highlight goes with the new game
        board->mScore = score;
        board->mLevel = score / 300;
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
    }
    ASSERT_EQ(app->mHighScores.mEntries.size(), 3u);
    EXPECT_EQ(app->mNewScoreRank, 2); // 400, below 1230 and 700
    EXPECT_EQ(app->mHighScores.mEntries[0].score, 1230);
    EXPECT_EQ(app->mHighScores.mEntries[0].level, 4);

    app.reset();
    FlowGame next;
    next.Start();
    ASSERT_EQ(next.mHighScores.mEntries.size(), 3u);
    EXPECT_EQ(next.mHighScores.mEntries[0].score, 1230);
    EXPECT_EQ(next.mHighScores.mEntries[1].score, 700);
    EXPECT_EQ(next.mHighScores.mEntries[2].score, 400);
    EXPECT_EQ(next.mHighScores.mEntries[2].date, "2026-12-15");
    EXPECT_EQ(next.mNewScoreRank, -1);
}

// Closing the window or a kill (SIGTERM) in the middle of a game ends it as
// leaving does: the run ends and the game's score is in the table, kept for
// the next run. A run that ends on the title screen enters nothing.
TEST_F(PlayFlow, ClosingDuringAGameEntersItsScore)
{
    struct Case {
        const char* what;
        bool inGame;
        std::function<void(FlowGame&)> close;
    };
    const Case cases[] = {
        {"window closed", true,
         [](FlowGame& a) {
             WindowMessage close;
             close.window = a.mWindow;
             close.message = WM_CLOSE;
             a.HandleWindowMessage(close);
         }},
        {"SIGTERM", true, [](FlowGame&) { std::raise(SIGTERM); }},
        {"SIGTERM on the title screen", false, [](FlowGame&) { std::raise(SIGTERM); }},
    };
    int score = 500;
    size_t entries = 0;
    for (const Case& c : cases) {
        if (!app) {
            app = std::make_unique<FlowGame>();
            app->Start();
            wm = app->mWidgetManager;
        }
        if (c.inGame) {
            StartGame();
            Step(5);
            score += 100;
            board->mScore = score;
            board->mLevel = 3;
            // The leave question is up: the game is still on.
            Key(VK_ESCAPE);
            ASSERT_NE(app->mLeaveDialog, nullptr) << c.what;
            ++entries;
        }
        app->mAutoStartLoading = false;
        c.close(*app);
        app->Run();
        EXPECT_TRUE(app->mShutdown) << c.what;
        ASSERT_EQ(app->mHighScores.mEntries.size(), entries) << c.what;
        if (c.inGame) {
            EXPECT_EQ(app->mHighScores.mEntries[0].score, score) << c.what;
            EXPECT_EQ(app->mHighScores.mEntries[0].level, 3) << c.what;
        }
        app.reset();

        FlowGame next;
        next.Start();
        ASSERT_EQ(next.mHighScores.mEntries.size(), entries) << c.what;
        if (c.inGame) {
            EXPECT_EQ(next.mHighScores.mEntries[0].score, score) << c.what;
        }
    }
}

// The options, opened from the title screen, change the application at once
// and write the settings; the next run starts with them.
TEST_F(PlayFlow, OptionsApplyAndWriteTheSettings)
{
    ASSERT_NE(app->mTitleOptions, nullptr);
    ClickWidget(app->mTitleOptions);
    OptionsDialog* options = app->mOptionsDialog;
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(wm->mModalBase, options);
    EXPECT_DOUBLE_EQ(options->mMusic->mValue, 0.85); // filled in from the settings

    // The music slider pressed at its middle, then dragged to a quarter.
    SliderWidget* music = options->mMusic;
    int y = music->mY + music->mHeight / 2;
    wm->MouseMove(music->mX + music->mWidth / 2, y);
    wm->MouseDown(music->mX + music->mWidth / 2, y, 1);
    EXPECT_DOUBLE_EQ(app->mMusicVolume, 0.5);
    EXPECT_EQ(SettingsValue("MusicVolume"), 50);
    wm->MouseMove(music->mX + music->mThumbWidth / 2 + (music->mWidth - music->mThumbWidth) / 4, y + 40);
    wm->MouseUp(music->mX + music->mThumbWidth / 2 + (music->mWidth - music->mThumbWidth) / 4, y + 40, 1);
    EXPECT_DOUBLE_EQ(app->mMusicVolume, 0.25);
    EXPECT_EQ(SettingsValue("MusicVolume"), 25);

    // Tab to the effects slider, Home sets it to silence.
    Key(VK_TAB);
    EXPECT_EQ(wm->mFocusWidget, options->mSfx);
    Key(0x24);
    EXPECT_DOUBLE_EQ(app->mSfxVolume, 0.0);
    EXPECT_EQ(SettingsValue("SfxVolume"), 0);

    ClickWidget(options->mMute);
    EXPECT_TRUE(app->IsMuted());
    EXPECT_EQ(SettingsValue("Muted"), 1);
    ClickWidget(options->mCustomCursors);
    EXPECT_TRUE(app->mCustomCursors);
    EXPECT_EQ(SettingsValue("CustomCursors"), 1);
    Key(VK_TAB); // from the cursors box to Done
    EXPECT_EQ(wm->mFocusWidget, options->mDone);
    Key(VK_RETURN);
    EXPECT_EQ(app->mOptionsDialog, nullptr);
    EXPECT_EQ(wm->mModalBase, nullptr);
    EXPECT_EQ(wm->mFocusWidget, app->mTitleScreen);

    // Unmuting goes back to the settings too.
    ClickWidget(app->mTitleOptions);
    ClickWidget(app->mOptionsDialog->mMute);
    EXPECT_FALSE(app->IsMuted());
    EXPECT_EQ(SettingsValue("Muted"), 0);
    Key(VK_ESCAPE);
    EXPECT_EQ(app->mOptionsDialog, nullptr);
    EXPECT_NE(app->mTitleScreen, nullptr); // Escape closed the dialog only

    app.reset();
    TestApp next;
    next.mRegistryKey = "QuoltTest\\Flow";
    next.LoadSettings();
    EXPECT_DOUBLE_EQ(next.mMusicVolume, 0.25);
    EXPECT_DOUBLE_EQ(next.mSfxVolume, 0.0);
    EXPECT_TRUE(next.mCustomCursors);
    EXPECT_FALSE(next.IsMuted());
}

TEST_F(PlayFlow, FullScreenOptionSwitchesAndIsWritten)
{
    ClickWidget(app->mTitleOptions);
    ClickWidget(app->mOptionsDialog->mFullScreen);
    EXPECT_FALSE(app->mWantWindowed);
    EXPECT_EQ(SettingsValue("ScreenMode"), 1);
    ClickWidget(app->mOptionsDialog->mFullScreen);
    EXPECT_TRUE(app->mWantWindowed);
    EXPECT_EQ(SettingsValue("ScreenMode"), 0);
}

// Options from the pause veil: the board stays paused behind the dialog and
// has the keys again when it closes.
TEST_F(PlayFlow, OptionsFromThePauseVeil)
{
    StartGame();
    Key('P');
    ASSERT_NE(app->mPauseVeil, nullptr);
    ClickWidget(app->mPauseVeil->mOptions);
    ASSERT_NE(app->mOptionsDialog, nullptr);
    std::string before = Snapshot();
    Key(VK_ESCAPE); // closes the options, does not ask to leave
    EXPECT_EQ(app->mOptionsDialog, nullptr);
    EXPECT_EQ(app->mLeaveDialog, nullptr);
    EXPECT_EQ(wm->mFocusWidget, board);
    EXPECT_TRUE(board->mPaused);
    Step(100);
    EXPECT_EQ(Snapshot(), before);
    Key('P');
    EXPECT_EQ(app->mPauseVeil, nullptr);
}

// The arrow under the mouse is marked and shows the hand; goals, empty cells,
// the panel and a paused board do not.
TEST_F(PlayFlow, HoveredArrowShowsTheHand)
{
    StartGame();
    int arrow = -1, other = -1;
    for (int i = 0; i < Board::kColumns * Board::kRows; ++i) {
        bool isArrow = board->mCells[i] >= Board::CELL_UP && board->mCells[i] <= Board::CELL_LEFT;
        if (isArrow && arrow < 0)
            arrow = i;
        if (!isArrow && other < 0)
            other = i;
    }
    ASSERT_GE(arrow, 0);
    ASSERT_GE(other, 0);
    auto centre = [](int cell) { return Point(12 + 32 * (cell % 18) + 16, 12 + 32 * (cell / 18) + 16); };
    struct Case {
        Point at;
        int cell;
        int cursor;
    };
    const Case cases[] = {
        {centre(arrow), arrow, 1}, {centre(other), -1, 0}, {centre(arrow), arrow, 1}, {Point(700, 300), -1, 0}};
    for (const Case& c : cases) {
        wm->MouseMove(c.at.mX, c.at.mY);
        EXPECT_EQ(board->mHoverCell, c.cell);
        EXPECT_EQ(app->mCursorKind, c.cursor);
    }
    wm->MouseMove(centre(arrow).mX, centre(arrow).mY);
    Key('P');
    EXPECT_EQ(board->mHoverCell, -1);
    EXPECT_EQ(app->mCursorKind, 0);
    Key('P');
    wm->MouseMove(centre(arrow).mX + 1, centre(arrow).mY);
    EXPECT_EQ(app->mCursorKind, 1);
    Key(VK_ESCAPE); // the dialog covers the board: the hand goes
    EXPECT_EQ(app->mCursorKind, 0);
}

} // namespace
