// What the board shows and does around the rules: pause, the hovered arrow,
// the hint at balls that go round in circles, the level number and the
// summary of a completed level.
#include "game/Board.h"

#include "fonts/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "resources/Common.h"

#include <cmath>

namespace Quolt {

using Kivo::Color;
using Kivo::FormatString;

void Board::SetPaused(bool paused)
{
    if (mPaused == paused)
        return;
    mPaused = paused;
    UpdateHover();
    MarkDirty();
    if (mOnPauseChanged)
        mOnPauseChanged(paused);
}

void Board::UpdateHover()
{
    int cell = -1;
    if (mIsOver && mState == STATE_PLAYING && !IsStill()) {
        cell = CellAt(static_cast<int>(mMouseX), static_cast<int>(mMouseY));
        if (cell >= 0 && (mCells[cell] < CELL_UP || mCells[cell] > CELL_LEFT))
            cell = -1; // only an arrow can be turned
    }
    if (cell != mHoverCell) {
        if (mHoverCell >= 0)
            MarkCellDirty(mHoverCell);
        mHoverCell = cell;
        if (cell >= 0)
            MarkCellDirty(cell);
    }
    bool hand = cell >= 0;
    if (hand != mHandShown) {
        mHandShown = hand;
        UseHandCursor(hand);
    }
}

namespace {

// The ring round a circling ball: three pixels round its picture.
Kivo::Rect RingRect(const Ball& ball)
{
    int width = imageBall ? imageBall->GetWidth() : 16;
    int height = imageBall ? imageBall->GetHeight() : 16;
    return Kivo::Rect(ball.col * 32 + static_cast<int>(ball.offsetX) + 20 - 3,
                      ball.row * 32 + static_cast<int>(ball.offsetY) + 20 - 3, width + 6, height + 6);
}

const Kivo::Rect kHintText(592, 480, 208, 64); // the hint's three lines, baselines 500 to 532
const Kivo::Rect kSummaryPanel(130, 190, 340, 220);

} // namespace

void Board::MarkHintsDirty()
{
    // A turn may end a ball's loop at once, before the next update looks.
    for (const Kivo::Rect& ring : mDrawnRings)
        MarkDirty(ring);
    if (mDrawnCircling > 0)
        MarkDirty(kHintText);
}

void Board::MarkExtrasDirty(int scoreBefore)
{
    if (mState == STATE_LEVEL_COMPLETE) {
        if (mScore != scoreBefore)
            MarkDirty(kSummaryPanel);
        return;
    }
    // Where rings were, where they are now (they breathe on every update),
    // and the hint when the number of circling balls changes.
    for (const Kivo::Rect& ring : mDrawnRings)
        MarkDirty(ring);
    int circling = 0;
    for (const Ball& ball : mBalls) {
        if (mLoopWatch.ShowsHint(&ball, mUpdateCount)) {
            MarkDirty(RingRect(ball));
            ++circling;
        }
    }
    if (circling != mDrawnCircling)
        MarkDirty(kHintText);
}

void Board::DrawPlayExtras(Kivo::Graphics* g)
{
    if (!font1)
        return;
    g->SetColor(Color::White);
    g->DrawTextLine(FormatString("Level: %i", mLevel), 600, 80, 0, -1, true, 0, -1);

    if (mCursorShown) {
        // The keyboard's cell: a frame of its own colour, inside the cell.
        int x = kGridOrigin + kCellSize * (mCursorCell % kColumns);
        int y = kGridOrigin + kCellSize * (mCursorCell / kColumns);
        g->SetColor(Color(120, 220, 255));
        g->FillRect(x + 1, y + 1, kCellSize - 2, 3);
        g->FillRect(x + 1, y + kCellSize - 4, kCellSize - 2, 3);
        g->FillRect(x + 1, y + 4, 3, kCellSize - 8);
        g->FillRect(x + kCellSize - 4, y + 4, 3, kCellSize - 8);
    }

    if (mHoverCell >= 0) {
        int x = kGridOrigin + kCellSize * (mHoverCell % kColumns);
        int y = kGridOrigin + kCellSize * (mHoverCell / kColumns);
        g->SetColor(Color(255, 255, 255, 70));
        g->FillRect(x, y, kCellSize, kCellSize);
        g->SetColor(Color(255, 255, 255, 190));
        g->FillRect(x, y, kCellSize, 2);
        g->FillRect(x, y + kCellSize - 2, kCellSize, 2);
        g->FillRect(x, y + 2, 2, kCellSize - 4);
        g->FillRect(x + kCellSize - 2, y + 2, 2, kCellSize - 4);
    }

    // A soft, slowly breathing ring round each ball that has been circling
    // for a while, and a line in the panel saying what to do about it.
    int circling = 0;
    int alpha = 70 + static_cast<int>(50 * (1 + std::sin(mUpdateCount * 0.05)));
    mDrawnRings.clear();
    for (const Ball& ball : mBalls) {
        if (!mLoopWatch.ShowsHint(&ball, mUpdateCount))
            continue;
        ++circling;
        Kivo::Rect ring = RingRect(ball);
        mDrawnRings.push_back(ring);
        int x = ring.mX, y = ring.mY, w = ring.mWidth, h = ring.mHeight;
        g->SetColor(Color(255, 220, 110, alpha));
        g->FillRect(x, y, w, 2);
        g->FillRect(x, y + h - 2, w, 2);
        g->FillRect(x, y + 2, 2, h - 4);
        g->FillRect(x + w - 2, y + 2, 2, h - 4);
    }
    mDrawnCircling = circling;
    if (circling > 0) {
        g->SetColor(Color(225, 205, 150));
        g->DrawTextLine(circling == 1 ? "A ball is going round" : FormatString("%i balls are going round", circling),
                        600, 500, 0, -1, true, 0, -1);
        g->DrawTextLine("in circles: turn an arrow", 600, 516, 0, -1, true, 0, -1);
        g->DrawTextLine("on its way.", 600, 532, 0, -1, true, 0, -1);
    }
}

void Board::DrawLevelSummary(Kivo::Graphics* g)
{
    if (!font1)
        return;
    // A panel in the middle of the grid (12..588 both ways).
    const int left = kSummaryPanel.mX, top = kSummaryPanel.mY, width = kSummaryPanel.mWidth,
              height = kSummaryPanel.mHeight;
    g->SetColor(Color(10, 14, 30, 200));
    g->FillRect(left, top, width, height);
    g->SetColor(Color(250, 200, 80));
    g->FillRect(left, top, width, 2);
    g->FillRect(left, top + height - 2, width, 2);

    g->SetFont(font1);
    auto line = [&](const std::string& text, int y, const Color& color) {
        g->SetColor(color);
        g->DrawTextLine(text, kGridOrigin, y, kColumns * kCellSize, 0, true, 0, -1);
    };
    g->SetFont(fontDisplay ? fontDisplay : font1);
    line(FormatString("Level %i Completed", mLevel), 226, Color(250, 200, 80));
    g->SetFont(font1);
    // What the balls earned, what the clock has taken since the level began
    // (it goes on taking while this shows), and what is left: the total.
    line(FormatString("Earned: %i (%i balls x 100)", mLevelEarned, mLevelEarned / 100), 262, Color::White);
    line(FormatString("The clock took: %i", SummaryClockTook()), 282, Color::White);
    line(FormatString("Total: %i", mScore), 302, Color::White);
    line(FormatString("Moves: %i", mLevelMoves), 322, Color(200, 200, 210));
    line("The clock keeps taking until you go on.", 350, Color(200, 200, 210));
    if (mSummaryAge >= kSummaryGuard)
        line("Click or press Return to continue", 386, Color(180, 200, 255));
}

} // namespace Quolt
