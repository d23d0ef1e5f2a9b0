#include "platform/Screen.h"

namespace Kivo {

bool QueryScreenSaver(int& timeoutSeconds)
{
    timeoutSeconds = 0;
    return false;
}

bool ScreenSaverRunning()
{
    return false;
}

bool QueryLastInputTick(uint32_t& tick)
{
    return false;
}

} // namespace Kivo
