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
// When the browser last had control (ms of emscripten_get_now). Work proxied
// to the page's thread by the worker threads (files, sound) waits for it:
// a loop that runs without presenting (a fast replay waiting on loading)
// still hands control back now and then.
std::atomic<double> gHostHadControlAt{0};
constexpr double kLongestWithoutHost = 50.0;
} // namespace

void HostHadControl()
{
    gFrameWaiting = false;
    gHostHadControlAt = emscripten_get_now();
}

void FramePresented()
{
    gFrameWaiting = true;
}

void HandControlToHost()
{
    if (!emscripten_is_main_browser_thread())
        return;
    if (gFrameWaiting.exchange(false) || emscripten_get_now() - gHostHadControlAt >= kLongestWithoutHost) {
        emscripten_sleep(0);
        gHostHadControlAt = emscripten_get_now();
    }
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
