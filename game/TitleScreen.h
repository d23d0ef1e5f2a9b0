#pragma once
#include "app/KivoAppBase.h"
#include "widgets/Widget.h"

namespace Quolt {

class GameApp;
class HighScores;

// The table of best games in a panel at `top`, the entry `highlight` marked.
void DrawHighScoreTable(Kivo::Graphics* g, const HighScores& table, int highlight, int top);

// The first screen: the title picture and, once the game's resources are in,
// "Click to start". Until then a progress bar shows how far the loading got and
// only Escape is taken.
class TitleScreen : public Kivo::Widget, public Kivo::ButtonListener {
public:
    explicit TitleScreen(GameApp* app);

    void OnAdded(Kivo::WidgetManager* manager) override;
    void Draw(Kivo::Graphics* g) override;
    void Update() override;
    void KeyDown(int key) override;
    void MouseDown(int x, int y, int clickCode) override;

    // True once the loaded game can start.
    bool CanStart() const;

    GameApp* mApp; // not owned

private:
    void Start();
    double mShownProgress = -1.0;
};

} // namespace Quolt
