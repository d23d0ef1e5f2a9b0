#include "platform/HostEvents.h"

#include <emscripten.h>

namespace Kivo {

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
