#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <emscripten.h>
#include <emscripten/threading.h>
#include <thread>

namespace Kivo {

namespace {
// A frame was presented and the browser has not had control since: it has
// not shown it yet.
std::atomic<bool> gFrameWaiting{false};
} // namespace

void SleepMs(uint32_t ms)
{
    // The page's own thread must not block: it sleeps by handing control to
    // the browser and resuming later (the program is built with Asyncify).
    // Worker threads block as on the desktop.
    if (emscripten_is_main_browser_thread()) {
        gFrameWaiting = false;
        emscripten_sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FramePresented()
{
    gFrameWaiting = true;
}

void HandControlToHost()
{
    if (gFrameWaiting.exchange(false) && emscripten_is_main_browser_thread())
        emscripten_sleep(0);
}

} // namespace Kivo
