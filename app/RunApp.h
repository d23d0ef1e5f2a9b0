#pragma once
#include "app/KivoApi.h"
#include "app/KivoAppBase.h"

namespace Kivo {

// The whole life of a game in one call: remembers the command line, creates
// the application object, then Initialize, Run and delete. Returns the
// process's exit code: 0, or 1 when a fatal error ended the run (most fatal
// paths end the process inside Initialize with 1, a bad command line with 2).
// A crash anywhere in the run is caught: crash.txt (and the demo being
// recorded) go to the user's data folder, and the program is started again
// with "-crashreporter" to show the report, so main must pass argv unchanged.
// The GPU is probed the same way: the program started with "-gpuprobe".
//
//     int main(int argc, char** argv) { return Kivo::RunApp<MyGame>(argc, argv); }
KIVO_API int RunAppObject(int argc, char** argv, KivoAppBase* (*create)());

// RunAppObject for the game's application class App (derived from
// KivoAppBase, default-constructible): the usual one-line main.
template <class App>
int RunApp(int argc, char** argv)
{
    return RunAppObject(argc, argv, []() -> KivoAppBase* { return new App(); });
}

} // namespace Kivo
