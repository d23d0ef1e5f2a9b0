#pragma once
#include "app/KivoAppBase.h"

namespace Kivo {
class Image;
}

namespace Quolt {

class Board;
class TitleScreen;

// The title picture, bound from the "TitleScreen" group.
extern Kivo::Image* imageTitle;

// The game's application object: names the product, loads the resource
// groups, plays the music and switches between the title screen and the board.
class GameApp : public Kivo::KivoAppBase {
public:
    GameApp();
    ~GameApp() override;

    void Initialize() override;
    void LoadInBackground() override;
    void OnLoadingComplete() override;
    // Moves into the game's data folder; a missing one is fatal.
    bool ChooseWorkingDirectory(const std::string& dir) override;

    void ShowTitleScreen();
    void StartGame();

    // Binds the process-wide references of a group from the resource manager;
    // false when a name is missing.
    bool BindInit();
    bool BindTitleScreen();
    bool BindGame();

    Board* mBoard = nullptr;
    TitleScreen* mTitleScreen = nullptr;
};

} // namespace Quolt
