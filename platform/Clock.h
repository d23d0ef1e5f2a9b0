#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// Millisecond time source of the main loop. The application takes one so that
// tests can step the loop on a clock they control.
class KIVO_API Clock {
public:
    virtual ~Clock() = default; // deleted by whoever made it; the application never owns it
    virtual uint32_t Ticks() = 0;          // milliseconds, wraps like a tick count
    virtual void Sleep(uint32_t ms) = 0;   // blocks the calling thread for ms milliseconds
    // Sleeps at most ms, returning early when window input arrives, so the
    // loop answers input at once and sleeps whole frames otherwise.
    virtual void WaitForInput(uint32_t ms) { Sleep(ms); }
};

// The real clock: a monotonic millisecond counter and a thread sleep.
KIVO_API Clock& SystemClock();

// A plain sleep of the calling thread, for worker threads that poll flags.
KIVO_API void SleepMs(uint32_t ms);

// Monotonic milliseconds independent of any Clock object.
KIVO_API uint32_t TickCount();

} // namespace Kivo
