#pragma once
#include "widgets/Widget.h"

#include <vector>

namespace Kivo {
class ButtonWidget;
}

namespace Quolt {

class GameApp;

// Laid over the board while the game is paused: the board shows dimmed
// through it with "Paused" and a column of buttons (Resume, New game,
// Options, How to play, About). The board keeps the keyboard, so P still
// resumes; Tab walks from the board through the buttons and back. The veil
// owns its buttons.
class PauseVeil : public Kivo::Widget {
public:
    enum {
        BUTTON_OPTIONS = 201,
        BUTTON_NEW_GAME = 205,
        BUTTON_HELP = 206,
        BUTTON_ABOUT = 207,
        BUTTON_RESUME = 208,
    };

    explicit PauseVeil(GameApp* app);
    ~PauseVeil() override;

    void Draw(Kivo::Graphics* g) override;
    void OnAdded(Kivo::WidgetManager* manager) override;
    void OnRemoved(Kivo::WidgetManager* manager) override;

    GameApp* mApp; // not owned
    Kivo::ButtonWidget* mOptions;
    std::vector<Kivo::ButtonWidget*> mButtons; // top to bottom, in Tab order
};

} // namespace Quolt
