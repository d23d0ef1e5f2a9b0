#include "app/RunApp.h"

#include "app/AppInternals.h"

#include "diagnostics/CrashCatcher.h"
#include "diagnostics/CrashReporter.h"
#include "graphics/D3DTester.h"
#include "platform/GpuProbe.h"
#include "platform/Process.h"

#include <cstring>

namespace Kivo {

int RunAppObject(int argc, char** argv, KivoAppBase* (*create)())
{
    // The reporter: this program started again by the crash catcher after a
    // fault, to show the report in a process whose heap can be trusted.
    if (argc == 2 && std::strcmp(argv[1], "-crashreporter") == 0)
        return RunCrashReporter();
    // The GPU probe: this program started again by the hardware test, so
    // that the GPU driver is loaded only in a short-lived child.
    if (argc == 2 && std::strcmp(argv[1], kGpuProbeOption) == 0)
        return D3DTester::RunProbeChild();
    D3DTester::sProbeOutOfProcess = true;

    SetProcessArguments(argc, argv);
    CrashCatcher catcher;
    KivoAppBase* app = create();
    app->Initialize();
    app->Run();
    // A fatal error on the loading thread ends the run through the loop.
    int code = AppInternals::ExitCode(*app);
    delete app;
    return code;
}

} // namespace Kivo
