#include "game/GameApp.h"

namespace Quolt {

GameApp::GameApp()
{
    mProductName = "Quolt Game";
    mProductVersion = "1.0";
    mTitle = "Quolt Game v1.0";
    mRegistryKey = "Quolt\\Game";
    mWidth = 800;
    mHeight = 600;
    mAuto3D = true;
}

} // namespace Quolt
