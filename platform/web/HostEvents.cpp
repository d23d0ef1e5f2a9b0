#include "platform/HostEvents.h"
#include "platform/web/HostControl.h"

#include <atomic>
#include <emscripten.h>
#include <emscripten/threading.h>

namespace Kivo {

namespace {
// A frame was presented and the browser has not had control since: it has
// not shown it yet.
std::atomic<bool> gFrameWaiting{false};
} // namespace

void HostHadControl()
{
    gFrameWaiting = false;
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

// The page learns of the moment through Module.kivoEvents (name -> ms since
// the page started) and a console line "kivo-<event>"; "title-shown" also
// sets Module.kivoReady.
void HostNote(const char* event)
{
    MAIN_THREAD_EM_ASM(
        {
            var name = UTF8ToString($0);
            Module['kivoEvents'] = Module['kivoEvents'] || {};
            if (name in Module['kivoEvents'])
                return;
            Module['kivoEvents'][name] = performance.now();
            if (name === 'title-shown')
                Module['kivoReady'] = true;
            console.log('kivo-' + name);
        },
        event);
}

} // namespace Kivo
