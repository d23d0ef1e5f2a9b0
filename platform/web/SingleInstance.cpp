#include "platform/SingleInstance.h"
#include "platform/web/SayOnce.h"

namespace Kivo {

// A page is its own instance: two tabs of a game are two players.
SingleInstance::~SingleInstance()
{
    Release();
}

bool SingleInstance::Acquire(const std::string& name, const std::string&)
{
    SayMissingInBrowser("A single-instance lock", "every page runs on its own");
    return true;
}

bool SingleInstance::NotifyHolder() const
{
    return false;
}

bool SingleInstance::TakeNotify()
{
    return false;
}

void SingleInstance::Release()
{
}

void SingleInstance::EndForkedChildrenWithProgram()
{
    // A page has no child processes.
}

} // namespace Kivo
