#pragma once
#include "widgets/Widget.h"

#include <vector>

namespace Kivo {
class ButtonWidget;
}

namespace Quolt {

class GameApp;

// Shown when a game ends (left, or every level cleared): the levels
// reached, the total, the game's place in the table and the table itself,
// with "Play again" (it has the focus: Return or Space) and "Title screen"
// (Escape). The screen owns its buttons.
class EndScreen : public Kivo::Widget {
public:
    enum { BUTTON_PLAY_AGAIN = 210, BUTTON_TITLE = 211 };

    EndScreen(GameApp* app, bool won, int level, int score, int rank);
    ~EndScreen() override;

    void OnAdded(Kivo::WidgetManager* manager) override;
    void OnRemoved(Kivo::WidgetManager* manager) override;
    void Draw(Kivo::Graphics* g) override;
    void KeyDown(int key) override;
    void MouseDown(int x, int y, int clickCode) override {}

    GameApp* mApp; // not owned
    bool mWon;
    int mLevel;
    int mScore;
    int mRank; // index in the table, -1 when the game did not make it
    Kivo::ButtonWidget* mPlayAgain;
    Kivo::ButtonWidget* mTitle;
};

} // namespace Quolt
