#pragma once
#include <cstdint>

namespace Kivo {

// The desktop's screen saver, as far as the platform tells: whether one is
// enabled (and its timeout in seconds), whether it runs now, and the tick of
// the last user input anywhere on the desktop. They are known when the
// window is on an X server with the screen-saver extension; elsewhere the
// answers are "none" and the idle logic stays idle.
bool QueryScreenSaver(int& timeoutSeconds);
bool ScreenSaverRunning();
bool QueryLastInputTick(uint32_t& tick);

// The mouse pointer's position on the desktop; false when unknown.
bool GetDesktopCursorPosition(int& x, int& y);

// Lets the desktop blank the screen (screen saver, monitor power-off) while
// the program runs, or keeps it from doing so. A window system keeps it from
// doing so by default once a window is up.
void AllowDesktopScreenSaver(bool allow);

// Called once the video system is up. A message sent to a window the X
// server no longer knows (one replaced by a screen mode switch a moment
// before) is dropped instead of ending the program; every other X error is
// handled as before.
void GuardWindowSystemErrors();

// The graphics card's memory in bytes as its driver reports it (total and in
// use); false when no driver reports it.
bool QueryVideoMemory(uint64_t& totalBytes, uint64_t& usedBytes);

} // namespace Kivo
