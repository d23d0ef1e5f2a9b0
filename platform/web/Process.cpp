/*
 * Browser versions of the process helpers: the thread id comes from pthread_self, priority
 * requests do nothing, and opening an address is announced once and refused.
 */
#include "platform/Process.h"
#include "platform/web/SayOnce.h"

#include <emscripten.h>
#include <pthread.h>

namespace Kivo {

uint64_t CurrentThreadId()
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pthread_self()));
}

void SetCurrentThreadAboveNormal(bool)
{
    // Web workers have no priorities.
}

bool OpenUrlWithDesktop(const std::string& url)
{
    SayMissingInBrowser("Opening a web address with the desktop", "not opened: " + url);
    return false;
}

} // namespace Kivo
