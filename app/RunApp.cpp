#include "app/RunApp.h"

#include "diagnostics/CrashCatcher.h"
#include "diagnostics/CrashReporter.h"
#include "platform/Process.h"

#include <cstring>

namespace Kivo {

int RunAppObject(int argc, char** argv, KivoAppBase* (*create)())
{
    // The reporter: this program started again by the crash catcher after a
    // fault, to show the report in a process whose heap can be trusted.
    if (argc == 2 && std::strcmp(argv[1], "-crashreporter") == 0)
        return RunCrashReporter();

    SetProcessArguments(argc, argv);
    CrashCatcher catcher;
    KivoAppBase* app = create();
    app->Initialize();
    app->Run();
    // A fatal error on the loading thread ends the run through the loop.
    int code = app->ExitCode();
    delete app;
    return code;
}

} // namespace Kivo
