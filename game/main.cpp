#include "diagnostics/CrashCatcher.h"
#include "diagnostics/CrashReporter.h"
#include "game/GameApp.h"
#include "platform/Process.h"

#include <cstring>

int main(int argc, char** argv)
{
    // The reporter: this program started again by the crash catcher.
    if (argc == 2 && std::strcmp(argv[1], "-crashreporter") == 0)
        return Kivo::RunCrashReporter();

    Kivo::SetProcessArguments(argc, argv);
    Kivo::CrashCatcher catcher;
    auto* app = new Quolt::GameApp();
    app->Initialize();
    app->Run();
    delete app;
    return 0;
}
