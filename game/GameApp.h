#pragma once
#include "app/KivoAppBase.h"

namespace Quolt {

// The game's application object.
class GameApp : public Kivo::KivoAppBase {
public:
    GameApp();
};

} // namespace Quolt
