/*
 * Blocks the calling thread for at least the given milliseconds.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace Kivo {

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Kivo
