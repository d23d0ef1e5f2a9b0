/*
 * Runs the game: RunApp drives GameApp with the command line.
 */
#include "app/RunApp.h"
#include "game/GameApp.h"

int main(int argc, char** argv)
{
    return Kivo::RunApp<Quolt::GameApp>(argc, argv);
}
