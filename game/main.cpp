#include "app/RunApp.h"
#include "game/GameApp.h"

// The crash catcher and the reporter it starts come with RunApp.
int main(int argc, char** argv)
{
    return Kivo::RunApp<Quolt::GameApp>(argc, argv);
}
