#include "platform/Clock.h"
#include "platform/web/HostControl.h"

#include <chrono>
#include <emscripten.h>
#include <emscripten/threading.h>
#include <thread>

namespace Kivo {

void SleepMs(uint32_t ms)
{
    // The page's own thread must not block: it sleeps by handing control to
    // the browser and resuming later (the program is built with Asyncify).
    // Worker threads block as on the desktop.
    if (emscripten_is_main_browser_thread()) {
        HostHadControl();
        emscripten_sleep(ms);
        HostHadControl();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Kivo
