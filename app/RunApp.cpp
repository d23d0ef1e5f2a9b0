#include "app/RunApp.h"

#include "platform/Process.h"

namespace Kivo {

int RunAppObject(int argc, char** argv, KivoAppBase* (*create)())
{
    SetProcessArguments(argc, argv);
    KivoAppBase* app = create();
    app->Initialize();
    app->Run();
    delete app;
    return 0;
}

} // namespace Kivo
