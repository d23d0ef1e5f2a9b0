/*
 * Runs the ball-and-arrow game on an 18 x 18 grid: NewLevel fills the cells at random and puts
 * balls on arrow cells, and Update moves each ball once per call, turning it at a cell's centre by
 * that cell's arrow and removing it, with points, at a goal or off the grid. OnAdded starts at
 * level 1; when no balls are left the board shows a summary, and ContinueAfterSummary raises the
 * level and calls NewLevel. Drawing is partial: each change marks only the ball, cell or text
 * rectangles it touched, so Draw and the Mark helpers must agree on positions.
 */
#include "game/Board.h"

#include "app/KivoAppBase.h"
#include "game/GameApp.h"
#include "fonts/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "resources/Common.h"
#include "widgets/WidgetManager.h"

#include <algorithm>

namespace Quolt {

using Kivo::Random;

Kivo::Image* imageBoard = nullptr;
Kivo::Image* imageBall = nullptr;
Kivo::Image* imageCellD = nullptr;
Kivo::Image* imageCellH = nullptr;
Kivo::Image* imageCellN = nullptr;
Kivo::Font* font1 = nullptr;
Kivo::Font* fontDisplay = nullptr;
int soundChange = -1;
int soundLevel = -1;
int soundOut = -1;
int soundButton = -1;

// Reset by NewLevel and raised by each TurnArrow; Update copies it into mLevelMoves for the
// summary.
int gMoves = 0;

namespace {

const int kKeyEscape = 27;
const int kKeyReturn = 13;
const int kKeySpace = 32;
const int kKeyShift = 16;
// Virtual-key codes of the arrow keys, 0x25 to 0x28 running left, up, right, down.
const int kKeyLeft = 0x25;
const int kKeyUp = 0x26;
const int kKeyRight = 0x27;
const int kKeyDown = 0x28;
const int kKeyTab = 9;
const int kKeyP = 'P';
const int kKeyX = 'X';
const int kKeyZ = 'Z';
// Every 50th update takes 10 points, in play and on the summary alike.
const int kScoreDecayPeriod = 50; // updates
const int kScoreDecay = 10;
const int kBallScore = 100;

bool IsArrow(int kind)
{
    // Arrows are kinds 1 to 4, so empty (0) and goal (5) cells are not arrows.
    return kind >= Board::CELL_UP && kind <= Board::CELL_LEFT;
}

// Grid position along one axis strictly inside a cell, or -1.
int GridIndex(int pos, int count)
{
    // Example: pos 45 gives rel 33, not a multiple of 32, so index 1; pos 44 (rel 32) lies on a
    // grid line and pos 600 (index 18) lies past the last column, so both give -1.
    int rel = pos - Board::kGridOrigin;
    if (rel <= 0 || rel % Board::kCellSize == 0)
        return -1;
    int index = rel / Board::kCellSize;
    return index < count ? index : -1;
}

// True when the ball sits on its cell's centre or crosses it in this step.
bool CrossesCentre(float offset, float vel)
{
    // Example: offset -0.3 with vel 0.5 ends at 0.2, so the centre is crossed; an offset of
    // exactly 0 is not covered here and is checked by the caller.
    return (offset < 0 && 0 < offset + vel) || (offset > 0 && 0 > offset + vel);
}

} // namespace

Board::Board(GameApp* app) : mApp(app)
{
    // The end iterator marks that no ball step is in progress.
    mBallCursor = mBalls.end();
}

float Board::BallSpeed() const
{
    // Level 1 gives 0.6 pixels per update, each level adds 0.1, and from level 5 on it stays at
    // 1.0.
    return static_cast<float>(std::min(mLevel, 5) * 0.1 + 0.5);
}

int Board::CellAt(int x, int y)
{
    int col = GridIndex(x, kColumns);
    int row = GridIndex(y, kRows);
    if (col < 0 || row < 0)
        return -1;
    return col + kColumns * row;
}

void Board::PlayBoardSound(int id)
{
    if (id >= 0 && mApp)
        mApp->PlaySound(id);
}

void Board::OnAdded(Kivo::WidgetManager* manager)
{
    Widget::OnAdded(manager);
    mLevel = 1;
    mScore = 0;
    // A fresh game: balls of an earlier game on this board do not carry over.
    mBalls.clear();
    NewLevel();
    mState = STATE_PLAYING;
}

bool Board::NewLevel()
{
    const int cellCount = kColumns * kRows;
    // Each cell draws a number below range: 0 makes a goal, 1 or 2 an empty cell, the rest one of
    // the four arrows. At level 1 the range is 12, so a goal has a 1 in 12 chance; higher levels
    // make goals and empty cells rarer.
    const uint32_t range = static_cast<uint32_t>(mLevel * 2 + 10);
    int arrows = 0;
    for (int i = 0; i < cellCount; ++i) {
        uint32_t a = Random() % range;
        if (a == 0)
            mCells[i] = CELL_GOAL;
        else if (a <= 2)
            mCells[i] = CELL_EMPTY;
        else
            mCells[i] = static_cast<int>(Random() % 4) + 1;
        if (IsArrow(mCells[i]))
            ++arrows;
    }

    // One ball per arrow cell at most: more could never be placed.
    int wanted = std::min(mLevel * 10, arrows);
    // Keeps two balls off one cell; the retry loop below ends because wanted never exceeds the
    // arrow count, though it may draw many times when few free arrow cells remain.
    bool taken[cellCount] = {};
    int placed = 0;
    while (placed < wanted) {
        int col = static_cast<int>(Random() % kColumns);
        int row = static_cast<int>(Random() % kRows);
        int index = col + kColumns * row;
        if (taken[index] || !IsArrow(mCells[index]))
            continue;
        Ball ball;
        ball.col = col;
        ball.row = row;
        mBalls.push_back(ball);
        taken[index] = true;
        ++placed;
    }
    gMoves = 0;

    // SummaryClockTook compares these figures with the score when the level is complete.
    mLevelStartScore = mScore;
    mLevelBalls = static_cast<int>(mBalls.size());
    mLevelEarned = 0;
    mLevelSummaryTaken = false;
    mSummaryAge = 0;
    mLoopWatch.Clear();
    // True only when the full level * 10 balls were placed.
    return wanted == mLevel * 10;
}

namespace {

// Where a ball's image is drawn, relative to the board.
Kivo::Point BallPosition(const Ball& ball)
{
    // The same formula as the ball drawing in Draw; change both together or partial redraws miss
    // the ball.
    return Kivo::Point(ball.col * 32 + static_cast<int>(ball.offsetX) + 20,
                       ball.row * 32 + static_cast<int>(ball.offsetY) + 20);
}

} // namespace

void Board::MarkBallDirty(const Ball& ball)
{
    // Without a ball picture nothing was drawn, so there is nothing to redraw.
    if (!imageBall)
        return;
    Kivo::Point p = BallPosition(ball);
    MarkDirty(Kivo::Rect(p.mX, p.mY, imageBall->GetWidth(), imageBall->GetHeight()));
}

void Board::MarkCellDirty(int cell)
{
    // A turned image may reach a pixel beyond its cell.
    const int x = kGridOrigin + kCellSize * (cell % kColumns);
    const int y = kGridOrigin + kCellSize * (cell / kColumns);
    // Two pixels of margin on each side, the same margin Draw uses to pick the cells it draws.
    MarkDirty(Kivo::Rect(x - 2, y - 2, kCellSize + 4, kCellSize + 4));
}

void Board::MarkTextDirty()
{
    // The three lines at x 600, baselines 32 to 64, with room for any face.
    const int height = font1 ? std::max(font1->GetHeight(), 1) : kCellSize;
    // From x 592 to the right edge; with a 16-pixel font the area is 96 pixels high.
    MarkDirty(Kivo::Rect(592, 0, mWidth - 592, 64 + 2 * height));
}

void Board::Update()
{
    // Paused or behind a dialog: no ball moves and the score does not decay.
    if (IsStill())
        return;
    // Snapshots used at the end to decide whether the text lines must be redrawn.
    const int scoreBefore = mScore;
    const size_t ballsBefore = mBalls.size();
    if (mBalls.empty()) {
        // The sound and the full redraw happen only on the change into the summary, not on every
        // later update.
        if (mState != STATE_LEVEL_COMPLETE) {
            PlayBoardSound(soundLevel);
            mState = STATE_LEVEL_COMPLETE;
            MarkDirty();
        }
    } else {
        const float speed = BallSpeed();
        // Every ball steps exactly once; a removal continues with the next one.
        mBallCursor = mBalls.begin();
        while (mBallCursor != mBalls.end()) {
            Ball& ball = *mBallCursor;
            // Where it was drawn must be redrawn whether it moves on or leaves.
            const Kivo::Point before = BallPosition(ball);
            MarkBallDirty(ball);
            // A ball counts as at its centre when its offsets are exactly 0 (as when it is placed)
            // or when this step would cross 0; it is then snapped to the centre so it turns
            // exactly there. Example: offsetX -0.4 with velX 0.6 crosses and is snapped to 0.
            bool atCentre = (ball.offsetX == 0 && ball.offsetY == 0) || CrossesCentre(ball.offsetX, ball.velX) ||
                            CrossesCentre(ball.offsetY, ball.velY);
            if (atCentre) {
                ball.offsetX = 0;
                ball.offsetY = 0;
                switch (mCells[ball.col + kColumns * ball.row]) {
                case CELL_UP:
                    ball.velX = 0;
                    ball.velY = -speed;
                    break;
                case CELL_RIGHT:
                    ball.velX = speed;
                    ball.velY = 0;
                    break;
                case CELL_DOWN:
                    ball.velX = 0;
                    ball.velY = speed;
                    break;
                case CELL_LEFT:
                    ball.velX = -speed;
                    ball.velY = 0;
                    break;
                case CELL_GOAL:
                    // erase returns the next ball, so continue skips both the move and the
                    // increment below.
                    mBallCursor = mBalls.erase(mBallCursor);
                    mScore += kBallScore;
                    mLevelEarned += kBallScore;
                    PlayBoardSound(soundOut);
                    continue;
                default: // empty: keep rolling the same way
                    break;
                }
            }

            ball.offsetX += ball.velX;
            ball.offsetY += ball.velY;
            // Past half a cell the ball moves to the neighbour cell and its offset is rebased,
            // keeping offsets within -16 to 16; example: 16.3 becomes column + 1 at -15.7.
            if (ball.offsetX < -16) {
                ball.col -= 1;
                ball.offsetX += 32;
            } else if (ball.offsetX > 16) {
                ball.col += 1;
                ball.offsetX -= 32;
            }
            if (ball.offsetY < -16) {
                ball.row -= 1;
                ball.offsetY += 32;
            } else if (ball.offsetY > 16) {
                ball.row += 1;
                ball.offsetY -= 32;
            }

            // Leaving the grid scores like a goal.
            if (ball.col < 0 || ball.col >= kColumns || ball.row < 0 || ball.row >= kRows) {
                mBallCursor = mBalls.erase(mBallCursor);
                mScore += kBallScore;
                mLevelEarned += kBallScore;
                PlayBoardSound(soundOut);
                continue;
            }
            // Positions are truncated to whole pixels, so a sub-pixel step that leaves the picture
            // in place marks nothing new.
            if (BallPosition(ball) != before)
                MarkBallDirty(ball);
            ++mBallCursor;
        }
        mBallCursor = mBalls.end();
    }

    // Keyed to the app's update count, so the decay goes on during the summary; the score never
    // goes below 0.
    if (mApp && mApp->mUpdateCount % kScoreDecayPeriod == 0)
        mScore -= kScoreDecay;
    if (mScore < 0)
        mScore = 0;

    if (mState == STATE_LEVEL_COMPLETE) {
        // The first complete update stores the level's moves; later ones count up to
        // kSummaryGuard, and reaching it redraws once so the continue prompt appears.
        if (!mLevelSummaryTaken) {
            mLevelSummaryTaken = true;
            mLevelMoves = gMoves;
        } else if (mSummaryAge < kSummaryGuard) {
            ++mSummaryAge;
            if (mSummaryAge == kSummaryGuard)
                MarkDirty(); // the prompt appears
        }
    }
    mLoopWatch.Observe(mBalls, mLevel, mUpdateCount);
    UpdateHover();

    Widget::Update();
    // Only what changed is drawn again; the level-complete text stays still.
    if (mState == STATE_PLAYING && (mScore != scoreBefore || mBalls.size() != ballsBefore))
        MarkTextDirty();
    MarkExtrasDirty(scoreBefore);
}

void Board::TurnArrow(int cell, bool clockwise)
{
    // A -1 from CellAt or a non-arrow cell does nothing and counts no move.
    if (cell < 0 || !IsArrow(mCells[cell]))
        return;
    int kind = mCells[cell];
    // Clockwise 1 -> 2 -> 3 -> 4 -> 1; counter-clockwise the other way.
    mCells[cell] = clockwise ? kind % 4 + 1 : (kind + 2) % 4 + 1;
    PlayBoardSound(soundChange);
    ++gMoves;
    mLoopWatch.ArrowTurned(cell);
    // The loop watch is told first, so the rings that may vanish are marked before the next
    // update.
    MarkHintsDirty();
    MarkCellDirty(cell);
    MarkTextDirty();
}

void Board::MoveCursor(int dx, int dy)
{
    // Clamped so the cursor stops at the grid's edges instead of wrapping.
    int col = std::clamp(mCursorCell % kColumns + dx, 0, kColumns - 1);
    int row = std::clamp(mCursorCell / kColumns + dy, 0, kRows - 1);
    // Both the old and the new cell are marked, as both frames change.
    MarkCellDirty(mCursorCell);
    mCursorCell = col + kColumns * row;
    mCursorShown = true;
    MarkCellDirty(mCursorCell);
}

void Board::ContinueAfterSummary()
{
    if (mState != STATE_LEVEL_COMPLETE || mSummaryAge < kSummaryGuard)
        return;
    mLevel += 1;
    // The level is raised first so NewLevel asks for the new level's ball count; the list is empty
    // here, since the summary state only starts with no balls.
    bool placed = NewLevel();
    mState = STATE_PLAYING;
    MarkDirty();
    // The unplaceable level has already been set up when the won callback runs.
    if (!placed && mOnGameWon)
        mOnGameWon();
}

void Board::KeyDown(int key)
{
    // Handled before the IsStill check so P can also end a pause.
    if (key == kKeyP) {
        SetPaused(!mPaused);
        return;
    }
    if (key == kKeyTab) {
        Widget::KeyDown(key); // over to the veil's buttons
        return;
    }
    // Escape works even while still: on a summary it ends the game through mLeaveNow, otherwise it
    // asks through mAskLeave when set, or leaves at once.
    if (key == kKeyEscape) {
        if (mState == STATE_LEVEL_COMPLETE && mLeaveNow)
            mLeaveNow();
        else if (mAskLeave)
            mAskLeave();
        else
            Leave();
        return;
    }
    if (IsStill())
        return;
    if (mState == STATE_LEVEL_COMPLETE) {
        if (key == kKeyReturn || key == kKeySpace)
            ContinueAfterSummary();
        return;
    }
    // Without a manager Shift reads as up.
    const bool shift = mManager && mManager->mKeyDown[kKeyShift];
    switch (key) {
    case kKeyLeft:
        MoveCursor(-1, 0);
        break;
    case kKeyRight:
        MoveCursor(1, 0);
        break;
    case kKeyUp:
        MoveCursor(0, -1);
        break;
    case kKeyDown:
        MoveCursor(0, 1);
        break;
    case kKeyZ:
    case kKeyX:
    case kKeySpace:
        // Z (Space) as the left button, X (Shift+Space) as the right one.
        if (!mCursorShown)
            MoveCursor(0, 0);
        else
            TurnArrow(mCursorCell, key == kKeyX || (key == kKeySpace && shift));
        break;
    default:
        break;
    }
}

void Board::Leave()
{
    // The hand cursor is turned off before the board leaves the screen.
    if (mHandShown) {
        mHandShown = false;
        UseHandCursor(false);
    }
    Kivo::WidgetManager* manager = mManager;
    // Removed from the manager, then deleted through the app, and only then is the title screen
    // shown.
    if (manager)
        manager->RemoveWidget(this);
    if (mApp)
        mApp->DeleteWidgetLater(this);
    if (mShowTitleScreen)
        mShowTitleScreen();
}

void Board::MouseMove(int x, int y)
{
    mMouseX = static_cast<float>(x);
    mMouseY = static_cast<float>(y);
    UpdateHover();
}

void Board::MouseLeave()
{
    Widget::MouseLeave();
    UpdateHover();
}

void Board::MouseDown(int x, int y, int clickCode)
{
    if (IsStill())
        return;
    if (mState == STATE_PLAYING) {
        // A negative click code turns clockwise, any other counter-clockwise; grid lines and
        // clicks outside the grid give -1, which TurnArrow ignores.
        TurnArrow(CellAt(x, y), clickCode < 0);
    } else if (mState == STATE_LEVEL_COMPLETE) {
        ContinueAfterSummary();
    }
}

void Board::MouseUp(int x, int y, int clickCode) {}

void Board::MouseWheel(int delta)
{
    if (mState != STATE_PLAYING || IsStill())
        return;
    // The wheel acts on the cell under the last position MouseMove stored; a positive delta turns
    // clockwise.
    TurnArrow(CellAt(static_cast<int>(mMouseX), static_cast<int>(mMouseY)), delta > 0);
}

void Board::Draw(Kivo::Graphics* g)
{
    g->DrawImage(imageBoard, 0, 0);

    if (mState == STATE_PLAYING) {
        // A partial redraw clips to a small area: cells wholly outside it
        // (with a pixel's margin for the turned images) would draw nothing.
        const Kivo::Rect clip = g->GetClipRect();
        // The clip rectangle is shifted back by the translation into board coordinates and widened
        // by 2 pixels each way, matching MarkCellDirty.
        const int left = clip.mX - static_cast<int>(g->GetTransX()) - 2;
        const int top = clip.mY - static_cast<int>(g->GetTransY()) - 2;
        const int right = left + clip.mWidth + 4;
        const int bottom = top + clip.mHeight + 4;
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < kColumns; ++col) {
                int x = kGridOrigin + kCellSize * col;
                int y = kGridOrigin + kCellSize * row;
                if (x >= right || y >= bottom || x + kCellSize <= left || y + kCellSize <= top)
                    continue;
                switch (mCells[col + kColumns * row]) {
                case CELL_EMPTY:
                    g->DrawImage(imageCellN, x, y);
                    break;
                case CELL_UP:
                    // The right arrow is the unturned picture; up, left and down turn it by a
                    // half, one and one and a half times pi.
                    g->DrawImageRotated(imageCellD, x, y, 1.5707963267948966, nullptr);
                    break;
                case CELL_RIGHT:
                    g->DrawImage(imageCellD, x, y);
                    break;
                case CELL_DOWN:
                    g->DrawImageRotated(imageCellD, x, y, 4.71238898038469, nullptr);
                    break;
                case CELL_LEFT:
                    g->DrawImageRotated(imageCellD, x, y, 3.141592653589793, nullptr);
                    break;
                case CELL_GOAL:
                    g->DrawImage(imageCellH, x, y);
                    break;
                }
            }
        }
        for (const Ball& ball : mBalls)
            g->DrawImage(imageBall, ball.col * 32 + static_cast<int>(ball.offsetX) + 20,
                         ball.row * 32 + static_cast<int>(ball.offsetY) + 20);
        g->SetFont(font1);
        g->SetColor(Kivo::Color::White);
        // Baselines 32, 48 and 64 at x 600 are the area MarkTextDirty marks.
        g->DrawTextLine(Kivo::FormatString("Score: %i", mScore), 600, 32, 0, -1, true, 0, -1);
        g->DrawTextLine(Kivo::FormatString("Moves: %i", gMoves), 600, 48, 0, -1, true, 0, -1);
        g->DrawTextLine(Kivo::FormatString("Balls left: %i", static_cast<int>(mBalls.size())), 600, 64, 0, -1,
                        true, 0, -1);
        DrawPlayExtras(g);
    } else if (mState == STATE_LEVEL_COMPLETE) {
        DrawLevelSummary(g);
    }
}

} // namespace Quolt
