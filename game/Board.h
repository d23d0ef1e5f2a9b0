#pragma once
#include "game/LoopWatch.h"
#include "widgets/Widget.h"

#include <algorithm>
#include <functional>
#include <list>
#include <vector>

namespace Kivo {
class Font;
class Image;
} // namespace Kivo

namespace Quolt {

class GameApp;

// Images, font and sound ids the board draws and plays with. They are bound
// by id once the game's resource groups have loaded; until then the images
// and the font are null (drawing skips them) and the sound ids are -1 (no
// sound is played).
extern Kivo::Image* imageBoard;
extern Kivo::Image* imageBall;
extern Kivo::Image* imageCellD;
extern Kivo::Image* imageCellH;
extern Kivo::Image* imageCellN;
extern Kivo::Font* font1;
// The large lettering of the title, headings and the summary; null until
// bound (the small font stands in).
extern Kivo::Font* fontDisplay;
extern int soundChange;
extern int soundLevel;
extern int soundOut;
extern int soundButton; // buttons and menu moves

// Arrow turns in the current level, shown on screen.
extern int gMoves;

// One rolling ball: the cell it belongs to and its position relative to that
// cell's centre.
struct Ball {
    int col = 0;
    int row = 0;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float velX = 0.0f;
    float velY = 0.0f;
};

// The game itself: an 18 x 18 grid of arrow cells on which balls roll; the
// player turns arrows to steer the balls into goals or off the board.
class Board : public Kivo::Widget {
public:
    enum {
        CELL_EMPTY = 0,
        CELL_UP = 1,
        CELL_RIGHT = 2,
        CELL_DOWN = 3,
        CELL_LEFT = 4,
        CELL_GOAL = 5,
    };
    enum {
        STATE_PLAYING = 10,
        STATE_LEVEL_COMPLETE = 11,
    };
    static const int kColumns = 18;
    static const int kRows = 18;
    static const int kCellSize = 32;
    static const int kGridOrigin = 12;

    GameApp* mApp; // not owned
    float mMouseX = 0.0f;
    float mMouseY = 0.0f;
    int mState = STATE_PLAYING;
    int mLevel = 1;
    int mScore = 0;
    int mCells[kColumns * kRows] = {};
    std::list<Ball> mBalls; // in creation order
    std::list<Ball>::iterator mBallCursor;

    // Run after Escape has taken the board off screen: the game shows its
    // title screen here.
    std::function<void()> mShowTitleScreen;

    // ---- around the rules: pause, leaving, the level summary, feedback ----
    bool mPaused = false;          // P or Space: the board stands still
    bool mHeld = false;            // a dialog is open over the board: it stands still too
    int mLevelStartScore = 0;      // mScore when the level began
    int mLevelBalls = 0;           // balls the level began with
    int mLevelEarned = 0;          // balls x 100 that this level brought so far
    int mLevelMoves = 0;           // turns the level took
    bool mLevelSummaryTaken = false;
    int mSummaryAge = 0;           // updates the level's summary has been shown
    int mHoverCell = -1;           // the arrow cell under the mouse, -1 for none
    int mCursorCell = 8 + 18 * 8;  // the keyboard's cell
    bool mCursorShown = false;     // shown once a key moves it
    bool mHandShown = false;
    LoopWatch mLoopWatch;
    // Hear the pause; set, Escape asks this instead of leaving at once.
    std::function<void(bool paused)> mOnPauseChanged;
    std::function<void()> mAskLeave;
    // Escape on a level's summary: the level is done, the game ends at once.
    std::function<void()> mLeaveNow;
    // The next level could not be placed: every level has been cleared.
    std::function<void()> mOnGameWon;

    // Clicks and keys on a level's summary go on only after this many
    // updates, so a click meant for the last ball does not skip it.
    static const int kSummaryGuard = 50;

    explicit Board(GameApp* app);

    void OnAdded(Kivo::WidgetManager* manager) override;
    void Draw(Kivo::Graphics* g) override;
    void Update() override;
    void KeyDown(int key) override;
    void MouseMove(int x, int y) override;
    void MouseDown(int x, int y, int clickCode) override;
    void MouseUp(int x, int y, int clickCode) override;
    void MouseWheel(int delta) override;
    void MouseLeave() override;

    // False when the level asks for more balls than it has arrow cells: the
    // balls then fill every arrow cell, and the game has been won.
    bool NewLevel();
    // From a level's summary on to the next level (once the guard is over).
    void ContinueAfterSummary();
    // What the summary says: the points earned, what the clock took since the
    // level began, and the running total.
    int SummaryClockTook() const { return std::max(0, mLevelStartScore + mLevelEarned - mScore); }

    void SetPaused(bool paused);
    bool IsStill() const { return mPaused || mHeld; }
    // Takes the board off screen and shows the title screen.
    void Leave();

    // Ball speed in pixels per update at the current level.
    float BallSpeed() const;
    // Index of the cell strictly inside which (x, y) lies, or -1 (outside the
    // grid or on a grid line).
    static int CellAt(int x, int y);

    void TurnArrow(int cell, bool clockwise);
    void MoveCursor(int dx, int dy);

private:
    // Partial redraw: where a ball's image lies, a cell, and the text lines.
    void MarkBallDirty(const Ball& ball);
    void MarkCellDirty(int cell);
    void MarkTextDirty();
    void PlayBoardSound(int id);
    void UpdateHover();
    void DrawPlayExtras(Kivo::Graphics* g);
    void DrawLevelSummary(Kivo::Graphics* g);
    // After an update: the rings and the hint that change, and the summary's
    // total, which drains with the score.
    void MarkExtrasDirty(int scoreBefore);
    void MarkHintsDirty();
    std::vector<Kivo::Rect> mDrawnRings; // where the last draw put rings
    int mDrawnCircling = 0;
};

} // namespace Quolt
