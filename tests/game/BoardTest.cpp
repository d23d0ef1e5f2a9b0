#include "support/AppAccess.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/MemoryImage.h"
#include "widgets/WidgetManager.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

using namespace Kivo;
using namespace KivoTest;
using namespace Quolt;

namespace {

const int SOUND_CHANGE = 1;
const int SOUND_LEVEL = 2;
const int SOUND_OUT = 3;

class RecordingApp : public KivoTest::Exposed<Quolt::GameApp> {
public:
    void PlaySound(int id) override { mSounds.push_back(id); }
    std::vector<int> mSounds;
};

// Screen position of the centre of a cell.
int CellCentre(int index)
{
    return 12 + 32 * index + 16;
}

class BoardTest : public ::testing::Test {
protected:
    BoardTest() : wm(&app), board(&app)
    {
        wm.Resize(800, 600);
        soundChange = SOUND_CHANGE;
        soundLevel = SOUND_LEVEL;
        soundOut = SOUND_OUT;
        app.mUpdateCount = 1; // away from a score decay step
    }
    ~BoardTest() override
    {
        soundChange = soundLevel = soundOut = -1;
        imageBoard = imageBall = imageCellD = imageCellH = imageCellN = nullptr;
        font1 = nullptr;
    }

    void Start(uint32_t seed)
    {
        SeedRandom(seed);
        board.Resize(0, 0, 800, 600);
        wm.AddWidget(&board);
        wm.SetFocus(&board);
        app.mSounds.clear();
    }
    // An empty grid without balls, to build a situation on.
    void ClearBoard()
    {
        std::fill(std::begin(board.mCells), std::end(board.mCells), static_cast<int>(Board::CELL_EMPTY));
        board.mBalls.clear();
    }
    int& Cell(int col, int row) { return board.mCells[col + 18 * row]; }
    Ball& AddBall(int col, int row)
    {
        Ball ball;
        ball.col = col;
        ball.row = row;
        board.mBalls.push_back(ball);
        return board.mBalls.back();
    }
    // One application update as the main loop runs it.
    void Step(bool advanceClock = false)
    {
        if (advanceClock)
            ++app.mUpdateCount;
        wm.UpdateFrame();
    }
    void Click(int col, int row, int code)
    {
        wm.MouseDown(CellCentre(col), CellCentre(row), code);
        wm.MouseUp(CellCentre(col), CellCentre(row), code);
    }

    RecordingApp app;
    WidgetManager wm;
    Board board;
};

TEST_F(BoardTest, FirstLevelHasTenBallsOnDistinctArrowCells)
{
    gMoves = 7;
    Start(12345);
    EXPECT_EQ(board.mState, Board::STATE_PLAYING);
    EXPECT_EQ(board.mLevel, 1);
    EXPECT_EQ(board.mScore, 0);
    EXPECT_EQ(gMoves, 0);
    ASSERT_EQ(board.mBalls.size(), 10u);
    std::set<int> cells;
    for (const Ball& ball : board.mBalls) {
        int kind = Cell(ball.col, ball.row);
        EXPECT_TRUE(kind >= Board::CELL_UP && kind <= Board::CELL_LEFT) << kind;
        EXPECT_EQ(ball.offsetX, 0.0f);
        EXPECT_EQ(ball.velX, 0.0f);
        cells.insert(ball.col + 18 * ball.row);
    }
    EXPECT_EQ(cells.size(), 10u);
}

TEST_F(BoardTest, SameSeedGivesTheSameLayout)
{
    Start(4242);
    RecordingApp otherApp;
    WidgetManager otherManager(&otherApp);
    Board other(&otherApp);
    SeedRandom(4242);
    otherManager.AddWidget(&other);

    EXPECT_TRUE(std::equal(std::begin(board.mCells), std::end(board.mCells), std::begin(other.mCells)));
    ASSERT_EQ(board.mBalls.size(), other.mBalls.size());
    for (auto a = board.mBalls.begin(), b = other.mBalls.begin(); a != board.mBalls.end(); ++a, ++b) {
        EXPECT_EQ(a->col, b->col);
        EXPECT_EQ(a->row, b->row);
    }

    Board third(&otherApp);
    SeedRandom(4243);
    otherManager.AddWidget(&third);
    EXPECT_FALSE(std::equal(std::begin(board.mCells), std::end(board.mCells), std::begin(third.mCells)));
}

TEST_F(BoardTest, CrowdedHighLevelPlacesOneBallPerArrowCell)
{
    Start(99);
    board.mBalls.clear();
    board.mLevel = 60; // 600 balls wanted, far more than there are arrow cells
    board.NewLevel();
    int arrows = static_cast<int>(std::count_if(std::begin(board.mCells), std::end(board.mCells),
                                                [](int kind) { return kind >= 1 && kind <= 4; }));
    EXPECT_LT(arrows, 600);
    EXPECT_EQ(static_cast<int>(board.mBalls.size()), arrows);
    std::set<int> cells;
    for (const Ball& ball : board.mBalls)
        cells.insert(ball.col + 18 * ball.row);
    EXPECT_EQ(static_cast<int>(cells.size()), arrows);
}

TEST_F(BoardTest, BallSpeedGrowsWithTheLevelUpToOne)
{
    Start(1);
    const std::pair<int, float> cases[] = {{1, 0.6f}, {2, 0.7f}, {4, 0.9f}, {5, 1.0f}, {9, 1.0f}};
    for (auto [level, speed] : cases) {
        ClearBoard();
        board.mLevel = level;
        Cell(5, 5) = Board::CELL_RIGHT;
        AddBall(5, 5);
        Step();
        EXPECT_FLOAT_EQ(board.mBalls.front().velX, speed) << "level " << level;
    }
}

TEST_F(BoardTest, BallOnAnArrowMovesTheArrowsWayOnTheFirstUpdate)
{
    Start(1);
    const struct {
        int kind;
        float vx, vy;
    } cases[] = {
        {Board::CELL_UP, 0, -0.6f},
        {Board::CELL_RIGHT, 0.6f, 0},
        {Board::CELL_DOWN, 0, 0.6f},
        {Board::CELL_LEFT, -0.6f, 0},
    };
    for (const auto& c : cases) {
        ClearBoard();
        Cell(8, 8) = c.kind;
        AddBall(8, 8);
        Step();
        const Ball& ball = board.mBalls.front();
        EXPECT_FLOAT_EQ(ball.velX, c.vx) << c.kind;
        EXPECT_FLOAT_EQ(ball.velY, c.vy) << c.kind;
        EXPECT_FLOAT_EQ(ball.offsetX, c.vx);
        EXPECT_FLOAT_EQ(ball.offsetY, c.vy);
        EXPECT_EQ(ball.col, 8);
        EXPECT_EQ(ball.row, 8);
    }
}

TEST_F(BoardTest, EmptyCellKeepsTheDirectionAndSnapsToTheCentre)
{
    Start(1);
    ClearBoard();
    Ball& ball = AddBall(5, 5);
    ball.offsetX = -0.3f; // crosses the centre in this step
    ball.offsetY = 0.4f;  // off the centre line
    ball.velX = 0.6f;
    Step();
    EXPECT_FLOAT_EQ(board.mBalls.front().offsetX, 0.6f);
    EXPECT_EQ(board.mBalls.front().offsetY, 0.0f);
    EXPECT_FLOAT_EQ(board.mBalls.front().velX, 0.6f);
    EXPECT_EQ(board.mBalls.front().velY, 0.0f);
}

TEST_F(BoardTest, BallRollsOverEmptyCellsAndScoresWhenItLeavesTheBoard)
{
    Start(1);
    ClearBoard();
    Cell(14, 3) = Board::CELL_RIGHT;
    AddBall(14, 3);
    int lastCol = 14;
    int updates = 0;
    while (!board.mBalls.empty() && updates < 1000) {
        Step();
        ++updates;
        if (board.mBalls.empty())
            break;
        const Ball& ball = board.mBalls.front();
        EXPECT_GE(ball.col, lastCol); // never turns back
        EXPECT_EQ(ball.row, 3);
        EXPECT_EQ(ball.offsetY, 0.0f);
        EXPECT_FLOAT_EQ(ball.velX, 0.6f);
        lastCol = ball.col;
    }
    EXPECT_TRUE(board.mBalls.empty());
    EXPECT_EQ(lastCol, 17);
    EXPECT_EQ(board.mScore, 100);
    EXPECT_EQ(app.mSounds, (std::vector<int>{SOUND_OUT}));
}

TEST_F(BoardTest, GoalCellTakesTheBallAtItsCentre)
{
    Start(1);
    ClearBoard();
    Cell(5, 5) = Board::CELL_DOWN;
    Cell(5, 6) = Board::CELL_GOAL;
    AddBall(5, 5);
    int updates = 0;
    while (!board.mBalls.empty() && updates < 1000) {
        const Ball before = board.mBalls.front();
        Step();
        ++updates;
        if (board.mBalls.empty()) {
            EXPECT_EQ(before.row, 6); // it got as far as the goal cell
            EXPECT_LT(before.offsetY, 0.0f);
        }
    }
    EXPECT_TRUE(board.mBalls.empty());
    EXPECT_EQ(board.mScore, 100);
    EXPECT_EQ(app.mSounds, (std::vector<int>{SOUND_OUT}));
}

TEST_F(BoardTest, EveryBallStepsOnceWhenOthersAreRemoved)
{
    Start(1);
    ClearBoard();
    Cell(1, 1) = Board::CELL_GOAL;
    Cell(2, 2) = Board::CELL_RIGHT;
    Cell(3, 3) = Board::CELL_GOAL;
    Cell(4, 4) = Board::CELL_DOWN;
    AddBall(1, 1); // the first ball goes at once
    AddBall(2, 2);
    AddBall(3, 3); // and one in the middle
    AddBall(4, 4);
    Step();
    ASSERT_EQ(board.mBalls.size(), 2u);
    EXPECT_FLOAT_EQ(board.mBalls.front().offsetX, 0.6f);
    EXPECT_FLOAT_EQ(board.mBalls.back().offsetY, 0.6f);
    EXPECT_EQ(board.mScore, 200);
    EXPECT_EQ(app.mSounds, (std::vector<int>{SOUND_OUT, SOUND_OUT}));
}

TEST_F(BoardTest, ScoreDecaysEveryFiftyUpdatesNeverBelowZero)
{
    Start(1);
    board.mScore = 20;
    app.mUpdateCount = 48;
    Step(true); // 49
    EXPECT_EQ(board.mScore, 20);
    Step(true); // 50
    EXPECT_EQ(board.mScore, 10);

    // Also while the completed level shows.
    board.mBalls.clear();
    board.mScore = 25;
    app.mSounds.clear();
    for (int i = 0; i < 200; ++i) {
        board.mDirty = false;
        int before = board.mScore;
        Step(true);
        // Redrawn for the level summary, for its prompt once clicks are
        // taken, then only when its total drains.
        EXPECT_EQ(board.mDirty, i == 0 || i == Board::kSummaryGuard || board.mScore != before) << i;
        EXPECT_EQ(board.mState, Board::STATE_LEVEL_COMPLETE);
        int count = app.mUpdateCount;
        int expected = count < 100 ? 25 : count < 150 ? 15 : count < 200 ? 5 : 0;
        ASSERT_EQ(board.mScore, expected) << "update " << count;
    }
    EXPECT_EQ(app.mSounds, (std::vector<int>{SOUND_LEVEL})); // once, on entering the state
}

TEST_F(BoardTest, ClicksTurnArrowsTheRightWay)
{
    Start(1);
    const struct {
        int from, code, to;
    } cases[] = {
        {Board::CELL_UP, 1, Board::CELL_LEFT},     // left: counter-clockwise
        {Board::CELL_UP, -1, Board::CELL_RIGHT},   // right: clockwise
        {Board::CELL_RIGHT, 1, Board::CELL_UP},
        {Board::CELL_LEFT, -1, Board::CELL_UP},
        {Board::CELL_DOWN, 2, Board::CELL_RIGHT},  // left double click
        {Board::CELL_DOWN, -2, Board::CELL_LEFT},  // right double click
        {Board::CELL_LEFT, 3, Board::CELL_DOWN},   // middle
    };
    int moves = 0;
    for (const auto& c : cases) {
        Cell(6, 9) = c.from;
        Click(6, 9, c.code);
        EXPECT_EQ(Cell(6, 9), c.to) << c.from << " code " << c.code;
        EXPECT_EQ(gMoves, ++moves);
    }
    EXPECT_EQ(app.mSounds, std::vector<int>(moves, SOUND_CHANGE));
}

TEST_F(BoardTest, ClicksOffArrowsChangeNothing)
{
    Start(1);
    Cell(0, 0) = Board::CELL_EMPTY;
    Cell(1, 0) = Board::CELL_GOAL;
    Cell(2, 0) = Board::CELL_UP;
    Cell(3, 0) = Board::CELL_UP;
    int before[18 * 18];
    std::copy(std::begin(board.mCells), std::end(board.mCells), before);

    Click(0, 0, 1);
    Click(1, 0, -1);
    const std::pair<int, int> misses[] = {
        {12 + 32 * 3, CellCentre(0)}, // the grid line between cells 2 and 3
        {CellCentre(2), 12},          // the top edge of the grid
        {5, CellCentre(0)},           // left of the grid
        {700, 100},                   // the text column
    };
    for (auto [x, y] : misses)
        wm.MouseDown(x, y, 1);

    EXPECT_TRUE(std::equal(std::begin(board.mCells), std::end(board.mCells), before));
    EXPECT_EQ(gMoves, 0);
    EXPECT_TRUE(app.mSounds.empty());
}

TEST_F(BoardTest, WheelTurnsTheArrowUnderTheMouse)
{
    Start(1);
    Cell(3, 4) = Board::CELL_UP;
    wm.MouseMove(12 + 32 * 3 + 2, 12 + 32 * 4 + 30);
    wm.MouseWheel(1);
    EXPECT_EQ(Cell(3, 4), Board::CELL_RIGHT);
    wm.MouseWheel(-1);
    wm.MouseWheel(0);
    EXPECT_EQ(Cell(3, 4), Board::CELL_LEFT);
    EXPECT_EQ(gMoves, 3);

    board.mState = Board::STATE_LEVEL_COMPLETE;
    wm.MouseWheel(1);
    EXPECT_EQ(Cell(3, 4), Board::CELL_LEFT);
}

TEST_F(BoardTest, ClickOnACompletedLevelStartsTheNextWithMoreBalls)
{
    Start(7);
    board.mBalls.clear();
    board.mScore = 340;
    Step();
    EXPECT_EQ(board.mState, Board::STATE_LEVEL_COMPLETE);
    gMoves = 5;
    for (int i = 0; i < Board::kSummaryGuard; ++i)
        Step();
    board.mScore = 340;

    wm.MouseDown(700, 500, -1); // anywhere, any button
    EXPECT_EQ(board.mState, Board::STATE_PLAYING);
    EXPECT_EQ(board.mLevel, 2);
    EXPECT_EQ(board.mBalls.size(), 20u);
    EXPECT_EQ(board.mScore, 340);
    EXPECT_EQ(gMoves, 0);
}

TEST_F(BoardTest, EscapeTakesTheBoardAwayAndShowsTheTitleScreen)
{
    auto* own = new Board(&app);
    int shown = 0;
    own->mShowTitleScreen = [&] { ++shown; };
    wm.AddWidget(own);
    wm.SetFocus(own);

    wm.KeyDown(13);
    EXPECT_TRUE(wm.HasWidget(own));
    wm.KeyDown(27);
    EXPECT_FALSE(wm.HasWidget(own));
    EXPECT_EQ(wm.mFocusWidget, nullptr);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(app.mPendingDeletes.size(), 1u);
    EXPECT_EQ(app.mPendingDeletes.front(), own);
    app.DeletePendingWidgets();
}

// A ball on a ring of four arrows goes round for ever; after ten seconds
// in the ring it is marked. It entered the ring when it first crossed into the
// next cell, about 27 updates after the start (16 pixels at 0.6).
TEST_F(BoardTest, BallCirclingForTenSecondsIsMarked)
{
    Start(1);
    ClearBoard();
    Cell(1, 1) = Board::CELL_RIGHT;
    Cell(2, 1) = Board::CELL_DOWN;
    Cell(2, 2) = Board::CELL_LEFT;
    Cell(1, 2) = Board::CELL_UP;
    Cell(10, 10) = Board::CELL_UP; // away from the ring
    AddBall(1, 1);
    const Ball* ball = &board.mBalls.front();
    for (int update = 1; update <= 1060; ++update) {
        Step();
        bool marked = board.mLoopWatch.ShowsHint(ball, board.mUpdateCount);
        if (update < 1025) {
            ASSERT_FALSE(marked) << update;
        } else if (update > 1028) {
            ASSERT_TRUE(marked) << update;
        }
    }
    // An arrow away from the ring leaves its loop and its hint alone.
    Click(10, 10, 1);
    Step();
    EXPECT_TRUE(board.mLoopWatch.ShowsHint(ball, board.mUpdateCount));
    // One of the ring's own arrows may open it: its count starts again.
    Click(2, 2, -1); // left turns to up: still a ring, the long way round
    Step();
    EXPECT_EQ(board.mLoopWatch.TimeInLoop(ball, board.mUpdateCount), -1);
    for (int update = 0; update < 400; ++update)
        Step();
    EXPECT_GE(board.mLoopWatch.TimeInLoop(ball, board.mUpdateCount), 0);
    EXPECT_FALSE(board.mLoopWatch.ShowsHint(ball, board.mUpdateCount));
}

// Two balls on two rings: turning an arrow of one ring takes only that
// ball's hint; the other keeps going round and keeps its ring.
TEST_F(BoardTest, TurnHidesOnlyTheHintOfTheBallItConcerns)
{
    Start(1);
    ClearBoard();
    for (int base : {1, 10}) {
        Cell(base, 1) = Board::CELL_RIGHT;
        Cell(base + 1, 1) = Board::CELL_DOWN;
        Cell(base + 1, 2) = Board::CELL_LEFT;
        Cell(base, 2) = Board::CELL_UP;
    }
    AddBall(1, 1);
    AddBall(10, 1);
    const Ball* left = &board.mBalls.front();
    const Ball* right = &board.mBalls.back();
    for (int update = 0; update < 1100; ++update)
        Step();
    ASSERT_TRUE(board.mLoopWatch.ShowsHint(left, board.mUpdateCount));
    ASSERT_TRUE(board.mLoopWatch.ShowsHint(right, board.mUpdateCount));
    Click(11, 2, 1); // the right ring's lower right arrow
    Step();
    EXPECT_TRUE(board.mLoopWatch.ShowsHint(left, board.mUpdateCount));
    EXPECT_FALSE(board.mLoopWatch.ShowsHint(right, board.mUpdateCount));
}

// Long ways that do not come back are not loops, nor is a ball that stands
// on a ring's corner without having gone round yet.
TEST_F(BoardTest, BallOnALongWayIsNeverMarked)
{
    Start(1);
    ClearBoard();
    // Right along row 0, down column 17, left along row 17: off the board.
    Cell(0, 0) = Board::CELL_RIGHT;
    Cell(17, 0) = Board::CELL_DOWN;
    Cell(17, 17) = Board::CELL_LEFT;
    AddBall(0, 0);
    const Ball* ball = &board.mBalls.front();
    while (!board.mBalls.empty()) {
        ASSERT_EQ(board.mLoopWatch.TimeInLoop(ball, board.mUpdateCount), -1) << board.mUpdateCount;
        Step();
    }
    EXPECT_GT(board.mUpdateCount, 2500); // it did travel the whole way
}

class BoardDrawTest : public BoardTest {
protected:
    BoardDrawTest()
        : dest(800, 600), boardImage(800, 600), ballImage(16, 16), cellD(32, 32), cellH(32, 32), cellN(32, 32)
    {
        imageBoard = &boardImage;
        imageBall = &ballImage;
        imageCellD = &cellD;
        imageCellH = &cellH;
        imageCellN = &cellN;
        font1 = &font;
    }

    RecordingImage dest;
    SizedImage boardImage, ballImage, cellD, cellH, cellN;
    FakeFont font;
};

TEST_F(BoardDrawTest, PlayingDrawsCellsBallsAndTheCounters)
{
    Start(1);
    ClearBoard();
    const int kinds[] = {Board::CELL_UP, Board::CELL_RIGHT, Board::CELL_DOWN, Board::CELL_LEFT, Board::CELL_GOAL};
    for (int i = 0; i < 5; ++i)
        Cell(i, 0) = kinds[i];
    Ball& ball = AddBall(2, 3);
    ball.offsetX = -1.7f; // truncated towards zero
    ball.offsetY = 2.9f;
    board.mScore = 120;
    gMoves = 3;

    Graphics g(&dest);
    board.Draw(&g);

    ASSERT_EQ(dest.mBlits.size(), 1u + 324u + 1u);
    struct Expected {
        Image* image;
        float x, y;
        bool rotated;
        double angle;
    };
    const Expected expected[] = {
        {&boardImage, 0, 0, false, 0},
        {&cellD, 12, 12, true, 1.5707963267948966},
        {&cellD, 44, 12, false, 0},
        {&cellD, 76, 12, true, 4.71238898038469},
        {&cellD, 108, 12, true, 3.141592653589793},
        {&cellH, 140, 12, false, 0},
        {&cellN, 172, 12, false, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& blit = dest.mBlits[i];
        EXPECT_EQ(blit.image, expected[i].image) << i;
        EXPECT_EQ(blit.x, expected[i].x) << i;
        EXPECT_EQ(blit.y, expected[i].y) << i;
        EXPECT_EQ(blit.rotated, expected[i].rotated) << i;
        EXPECT_EQ(blit.angle, expected[i].angle) << i;
    }
    EXPECT_EQ(dest.mBlits[324].image, &cellN); // the last cell, bottom right
    EXPECT_EQ(dest.mBlits[324].x, 12 + 32 * 17);
    EXPECT_EQ(dest.mBlits[324].y, 12 + 32 * 17);
    EXPECT_EQ(dest.mBlits[325].image, &ballImage);
    EXPECT_EQ(dest.mBlits[325].x, 2 * 32 - 1 + 20);
    EXPECT_EQ(dest.mBlits[325].y, 3 * 32 + 2 + 20);

    ASSERT_EQ(font.mCalls.size(), 4u);
    const std::tuple<std::string, int, int> lines[] = {
        {"Score: 120", 600, 32}, {"Moves: 3", 600, 48}, {"Balls left: 1", 600, 64}, {"Level: 1", 600, 80}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(font.mCalls[i].text, std::get<0>(lines[i]));
        EXPECT_EQ(font.mCalls[i].x, std::get<1>(lines[i]));
        EXPECT_EQ(font.mCalls[i].y, std::get<2>(lines[i]));
        EXPECT_EQ(font.mCalls[i].color, Color::White);
    }
}

TEST_F(BoardTest, EveryArrowCoversItsWholeCellWithTheTurnedImage)
{
    // Real images on a memory screen: a clear board picture, so the screen's
    // own colour shows wherever a cell leaves a pixel out, and an arrow image
    // whose every pixel is its own.
    MemoryImage screen, clearBoard, ball, arrow, goal, empty;
    std::vector<uint32_t> background(800 * 600, 0xFFFF00FF);
    screen.SetBits(background.data(), 800, 600);
    std::vector<uint32_t> none(800 * 600, 0);
    clearBoard.SetBits(none.data(), 800, 600);
    ball.SetBits(none.data(), 16, 16);
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels[y * 32 + x] = 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | 0x40;
    arrow.SetBits(pixels.data(), 32, 32);
    goal.SetBits(none.data(), 32, 32);
    empty.SetBits(none.data(), 32, 32);
    imageBoard = &clearBoard;
    imageBall = &ball;
    imageCellD = &arrow;
    imageCellH = &goal;
    imageCellN = &empty;
    FakeFont font;
    font1 = &font;

    Start(1);
    ClearBoard();
    // Up, right, down, left in the first row; right is drawn unturned.
    const int kinds[] = {Board::CELL_UP, Board::CELL_RIGHT, Board::CELL_DOWN, Board::CELL_LEFT};
    for (int i = 0; i < 4; ++i)
        Cell(i, 0) = kinds[i];
    Graphics g(&screen);
    board.Draw(&g);

    // Where arrow pixel (sx, sy) goes in the cell for each direction: the
    // image points right and is turned by a quarter turn per step.
    auto turned = [](int kind, int sx, int sy, int& dx, int& dy) {
        switch (kind) {
        case Board::CELL_UP: dx = sy; dy = 31 - sx; break;         // pi / 2
        case Board::CELL_DOWN: dx = 31 - sy; dy = sx; break;       // 3 pi / 2
        case Board::CELL_LEFT: dx = 31 - sx; dy = 31 - sy; break;  // pi
        default: dx = sx; dy = sy; break;
        }
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int left = 12 + 32 * i, top = 12;
        for (int sy = 0; sy < 32; ++sy)
            for (int sx = 0; sx < 32; ++sx) {
                int dx, dy;
                turned(kinds[i], sx, sy, dx, dy);
                const uint32_t got = screen.GetBits()[(top + dy) * 800 + left + dx];
                ASSERT_NE(got, 0xFFFF00FFu) << "cell pixel " << dx << "," << dy << " left out";
                const uint32_t p = pixels[sy * 32 + sx];
                // Unturned arrows are copied; turned ones sample each pixel
                // exactly once, at weight 254 of 255.
                uint32_t want = p;
                if (kinds[i] != Board::CELL_RIGHT)
                    want = 0xFF000000u | ((254 * ((p >> 16) & 0xFF)) >> 8) << 16 |
                           ((254 * ((p >> 8) & 0xFF)) >> 8) << 8 | ((254 * (p & 0xFF)) >> 8);
                ASSERT_EQ(got, want) << dx << "," << dy;
            }
    }
    font1 = nullptr;
}

// The summary of a completed level: no cells and no balls; what the balls
// earned, what the clock took since the level began and the total (never a
// negative number), the moves, a word that the clock goes on, and, after the
// guard, the prompt; each line centred on the grid (12..588).
TEST_F(BoardDrawTest, CompletedLevelShowsItsSummaryCentredOnTheBoard)
{
    Start(1);
    board.mLevel = 4;
    board.mLevelStartScore = 5000;
    board.mLevelBalls = 30;
    // A long level ends with its 30 balls all leaving at once: they earn
    // 3000 points; the clock took 3190 of the 8000 there would have been.
    board.mScore = 1810;
    board.mBalls.clear();
    for (int i = 0; i < 30; ++i) {
        bool left = i < 18;
        Ball& ball = AddBall(left ? 0 : 17, left ? i : i - 18);
        ball.offsetX = left ? -16.0f : 16.0f;
        ball.velX = left ? -1.0f : 1.0f;
        board.mCells[ball.col + 18 * ball.row] = Board::CELL_EMPTY;
    }
    gMoves = 7;
    Step();
    ASSERT_TRUE(board.mBalls.empty());
    ASSERT_EQ(board.mScore, 4810);
    Step();
    ASSERT_EQ(board.mState, Board::STATE_LEVEL_COMPLETE);
    gMoves = 9; // later changes do not reach the summary
    auto draw = [&] {
        dest.mBlits.clear();
        font.mCalls.clear();
        Graphics g(&dest);
        board.Draw(&g);
    };
    draw();
    ASSERT_GE(font.mCalls.size(), 2u);
    EXPECT_EQ(font.mCalls[1].text, "Earned: 3000 (30 balls x 100)");
    for (int i = 0; i < 50; ++i) // the half second before clicks are taken
        Step();
    draw();
    ASSERT_EQ(dest.mBlits.size(), 1u);
    EXPECT_EQ(dest.mBlits[0].image, &boardImage);
    const char* expected[] = {"Level 4 Completed",
                              "Earned: 3000 (30 balls x 100)",
                              "The clock took: 3190",
                              "Total: 4810",
                              "Moves: 7",
                              "The clock keeps taking until you go on.",
                              "Click or press Return to continue"};
    ASSERT_EQ(font.mCalls.size(), std::size(expected));
    int lastY = 0;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& call = font.mCalls[i];
        EXPECT_EQ(call.text, expected[i]);
        int width = 6 * static_cast<int>(call.text.size());
        EXPECT_EQ(call.x, 12 + (576 - width) / 2) << call.text;
        EXPECT_GT(call.y, lastY) << call.text;
        EXPECT_GT(call.y, 200);
        EXPECT_LT(call.y, 400);
        lastY = call.y;
    }
}

TEST_F(BoardDrawTest, CirclingBallGetsARingAndAHint)
{
    Start(1);
    ClearBoard();
    Cell(1, 1) = Board::CELL_RIGHT;
    Cell(2, 1) = Board::CELL_DOWN;
    Cell(2, 2) = Board::CELL_LEFT;
    Cell(1, 2) = Board::CELL_UP;
    AddBall(1, 1);
    auto hinted = [&] {
        font.mCalls.clear();
        Graphics g(&dest);
        board.Draw(&g);
        for (const auto& call : font.mCalls)
            if (call.text == "A ball is going round")
                return true;
        return false;
    };
    for (int i = 0; i < 900; ++i)
        Step();
    EXPECT_FALSE(hinted());
    for (int i = 0; i < 200; ++i)
        Step();
    EXPECT_TRUE(hinted());
}

// The ring reaches three pixels beyond the ball's picture: an update marks
// where it was drawn and where it is now, not only the ball's picture.
TEST_F(BoardDrawTest, CirclingBallsRingIsRedrawnWhereItWas)
{
    Start(1);
    ClearBoard();
    Cell(1, 1) = Board::CELL_RIGHT;
    Cell(2, 1) = Board::CELL_DOWN;
    Cell(2, 2) = Board::CELL_LEFT;
    Cell(1, 2) = Board::CELL_UP;
    AddBall(1, 1);
    for (int i = 0; i < 1100; ++i)
        Step();
    const Ball& ball = board.mBalls.front();
    ASSERT_TRUE(board.mLoopWatch.ShowsHint(&ball, board.mUpdateCount));
    Graphics g(&dest);
    board.Draw(&g);
    Rect ring(ball.col * 32 + static_cast<int>(ball.offsetX) + 17, ball.row * 32 + static_cast<int>(ball.offsetY) + 17,
              16 + 6, 16 + 6);
    board.mDirty = false;
    board.mDirtyPartial = false;
    board.mDirtyRects.clear();
    Step();
    ASSERT_TRUE(board.mDirty);
    auto covered = [&](int x, int y) {
        if (!board.mDirtyPartial)
            return true; // the whole board
        for (const Rect& r : board.mDirtyRects)
            if (x >= r.mX && y >= r.mY && x < r.mX + r.mWidth && y < r.mY + r.mHeight)
                return true;
        return false;
    };
    for (auto [x, y] : {std::pair{ring.mX, ring.mY}, std::pair{ring.mX + ring.mWidth - 1, ring.mY},
                        std::pair{ring.mX, ring.mY + ring.mHeight - 1},
                        std::pair{ring.mX + ring.mWidth - 1, ring.mY + ring.mHeight - 1}})
        EXPECT_TRUE(covered(x, y)) << x << "," << y;
}

TEST_F(BoardTest, DrawsNothingBeforeItsImagesAndFontAreBound)
{
    Start(1);
    RecordingImage dest(800, 600);
    Graphics g(&dest);
    board.Draw(&g);
    EXPECT_TRUE(dest.mBlits.empty());
}

} // namespace
