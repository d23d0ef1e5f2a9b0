#include "game/GameApp.h"
#include "platform/Process.h"

int main(int argc, char** argv)
{
    Kivo::SetProcessArguments(argc, argv);
    auto* app = new Quolt::GameApp();
    app->Initialize();
    app->Run();
    delete app;
    return 0;
}
