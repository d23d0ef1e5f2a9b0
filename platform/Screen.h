#pragma once
#include <cstdint>

namespace Kivo {

// The desktop's screen saver, as far as the platform tells: whether one is
// enabled (and its timeout in seconds), whether it runs now, and the tick of
// the last user input anywhere on the desktop. Linux desktops do not expose
// these to us, so the answers are "none"; the idle logic stays in place.
bool QueryScreenSaver(int& timeoutSeconds);
bool ScreenSaverRunning();
bool QueryLastInputTick(uint32_t& tick);

} // namespace Kivo
