#include "support/AppAccess.h"
#include "game/Board.h"
#include "game/EndScreen.h"
#include "game/GameApp.h"
#include "game/TitleScreen.h"
#include "platform/WindowMessages.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Kivo;
using namespace Quolt;

namespace {

// The game without its data: the framework starts as usual and the title
// screen is shown, but no resources are read.
class BareGame : public KivoTest::Exposed<Quolt::GameApp> {
public:
    BareGame()
    {
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mRegistryKey = "";
    }
    bool ChooseWorkingDirectory(const std::string&) override { return true; }
    void Start()
    {
        KivoAppBase::Initialize();
        ShowTitleScreen();
    }
};

TEST(GameApp, Identity)
{
    KivoTest::Exposed<Quolt::GameApp> app;
    EXPECT_EQ(app.mTitle, "Quolt Game v1.0");
    EXPECT_EQ(app.mProductName, "Quolt Game");
    EXPECT_EQ(app.mRegistryKey, "Quolt\\Game");
    EXPECT_EQ(app.mWidth, 800);
    EXPECT_EQ(app.mHeight, 600);
    EXPECT_TRUE(app.mAuto3D);
}

TEST(TitleScreen, WaitsForTheLoadingThenStartsAFreshBoard)
{
    BareGame app;
    app.Start();
    ASSERT_NE(app.mTitleScreen, nullptr);
    TitleScreen* title = app.mTitleScreen;

    // Before the loading has been handled, clicks and Return do nothing.
    title->MouseDown(10, 10, 1);
    title->KeyDown(VK_RETURN);
    EXPECT_EQ(app.mTitleScreen, title);
    EXPECT_EQ(app.mBoard, nullptr);

    app.mLoadingHandled = true;
    title->MouseDown(10, 10, 1);
    EXPECT_EQ(app.mTitleScreen, nullptr);
    ASSERT_NE(app.mBoard, nullptr);
    app.DeletePendingWidgets(); // the title screen goes at the next safe point
    Board* board = app.mBoard;
    EXPECT_EQ(board->mLevel, 1);
    EXPECT_EQ(board->mScore, 0);
    EXPECT_EQ(app.mWidgetManager->mFocusWidget, board);

    // Escape on the board asks first; Escape again ends the game on the end
    // screen, Escape there comes back to a title screen, and Space there
    // starts anew.
    board->mScore = 500;
    app.mWidgetManager->KeyDown(VK_ESCAPE);
    ASSERT_NE(app.mLeaveDialog, nullptr);
    EXPECT_EQ(app.mBoard, board);
    app.mWidgetManager->KeyDown(VK_ESCAPE);
    app.DeletePendingWidgets();
    ASSERT_NE(app.mEndScreen, nullptr);
    app.mWidgetManager->KeyDown(VK_ESCAPE);
    app.DeletePendingWidgets();
    ASSERT_NE(app.mTitleScreen, nullptr);
    EXPECT_EQ(app.mBoard, nullptr);
    app.mTitleScreen->KeyDown(VK_SPACE);
    ASSERT_NE(app.mBoard, nullptr);
    EXPECT_EQ(app.mBoard->mScore, 0);
    EXPECT_EQ(app.mBoard->mLevel, 1);
}

TEST(TitleScreen, EscapeEndsTheProgram)
{
    BareGame app;
    app.Start();
    app.mTitleScreen->KeyDown(VK_ESCAPE);
    EXPECT_TRUE(app.mShutdown);
}

TEST(TitleScreen, RedrawsAsTheLoadingProgresses)
{
    BareGame app;
    app.Start();
    TitleScreen* title = app.mTitleScreen;
    app.mLoadingStarted = true;
    app.mLoadingTotal = 4;
    title->Update();
    title->mDirty = false;
    title->Update();
    EXPECT_FALSE(title->mDirty); // nothing changed
    app.mLoadingCount = 1;
    title->Update();
    EXPECT_TRUE(title->mDirty);
    app.mLoadingStarted = false;
}

} // namespace

namespace {

// What a replay checks of the game: each part of the board changes the
// state checksum; the title screen has none of its own.
TEST(GameApp, BoardIsInTheReplayState)
{
    BareGame app;
    app.Start();
    uint32_t onTitle = app.ReplayStateChecksum();
    app.mLoadingHandled = true;
    app.mTitleScreen->MouseDown(10, 10, 1);
    app.DeletePendingWidgets();
    ASSERT_NE(app.mBoard, nullptr);
    Board& b = *app.mBoard;
    ASSERT_FALSE(b.mBalls.empty());
    EXPECT_NE(app.ReplayStateChecksum(), onTitle);
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a cell", [&] { b.mCells[40] = b.mCells[40] == Board::CELL_UP ? Board::CELL_DOWN : Board::CELL_UP; }},
        {"a ball's cell", [&] { ++b.mBalls.front().col; }},
        {"a ball's offset", [&] { b.mBalls.back().offsetY += 0.25f; }},
        {"a ball's speed", [&] { b.mBalls.front().velX = -b.mBalls.front().velX + 1.0f; }},
        {"a ball gone", [&] { b.mBalls.pop_back(); }},
        {"the score", [&] { b.mScore += 10; }},
        {"the level", [&] { ++b.mLevel; }},
        {"the moves", [&] { ++gMoves; }},
        {"the board's state", [&] { b.mState = Board::STATE_LEVEL_COMPLETE; }},
        {"the pause", [&] { b.mPaused = !b.mPaused; }},
    };
    for (const auto& c : cases) {
        uint32_t before = app.ReplayStateChecksum();
        c.change();
        EXPECT_NE(app.ReplayStateChecksum(), before) << c.what;
    }
    // Where the mouse hovers is drawing, not the game.
    uint32_t before = app.ReplayStateChecksum();
    b.mHandShown = !b.mHandShown;
    EXPECT_EQ(app.ReplayStateChecksum(), before);
}

} // namespace
