#pragma once
#include "widgets/Widget.h"

#include <functional>
#include <list>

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
extern int soundChange;
extern int soundLevel;
extern int soundOut;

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

    explicit Board(GameApp* app);

    void OnAdded(Kivo::WidgetManager* manager) override;
    void Draw(Kivo::Graphics* g) override;
    void Update() override;
    void KeyDown(int key) override;
    void MouseMove(int x, int y) override;
    void MouseDown(int x, int y, int clickCode) override;
    void MouseUp(int x, int y, int clickCode) override;
    void MouseWheel(int delta) override;

    void NewLevel();

    // Ball speed in pixels per update at the current level.
    float BallSpeed() const;
    // Index of the cell strictly inside which (x, y) lies, or -1 (outside the
    // grid or on a grid line).
    static int CellAt(int x, int y);

private:
    void TurnArrow(int cell, bool clockwise);
    // Partial redraw: where a ball's image lies, a cell, and the text lines.
    void MarkBallDirty(const Ball& ball);
    void MarkCellDirty(int cell);
    void MarkTextDirty();
    void PlayBoardSound(int id);
};

} // namespace Quolt
