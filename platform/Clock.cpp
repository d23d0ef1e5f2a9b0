/*
 * Supplies the shared real Clock, which forwards to free functions, and a millisecond tick count
 * from the steady clock.
 */
#include "platform/Clock.h"

#include "platform/NativeWindow.h"

#include <chrono>

namespace Kivo {

namespace {
class RealClock : public Clock {
public:
    uint32_t Ticks() override { return TickCount(); }
    void Sleep(uint32_t ms) override { SleepMs(ms); }
    void WaitForInput(uint32_t ms) override { WaitForWindowInput(ms); }
};
} // namespace

Clock& SystemClock()
{
    static RealClock clock;
    return clock;
}

uint32_t TickCount()
{
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace Kivo
