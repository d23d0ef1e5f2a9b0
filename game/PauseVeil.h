#pragma once
#include "widgets/Widget.h"

namespace Kivo {
class ButtonWidget;
}

namespace Quolt {

class GameApp;

// Laid over the board while the game is paused: the board shows dimmed
// through it with "Paused" and an Options button. The board keeps the
// keyboard, so P or Space still resume. The veil owns its button.
class PauseVeil : public Kivo::Widget {
public:
    enum { BUTTON_OPTIONS = 201 };

    explicit PauseVeil(GameApp* app);
    ~PauseVeil() override;

    void Draw(Kivo::Graphics* g) override;
    void OnAdded(Kivo::WidgetManager* manager) override;
    void OnRemoved(Kivo::WidgetManager* manager) override;

    GameApp* mApp; // not owned
    Kivo::ButtonWidget* mOptions;
};

} // namespace Quolt
