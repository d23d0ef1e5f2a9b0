#pragma once
#include <string>

namespace Kivo {

// Puts text on the desktop's clipboard. False when no video driver is up or
// the desktop refused it (e.g. headless runs).
bool SetClipboardText(const std::string& text);
// The clipboard's text, empty when there is none or it cannot be read.
std::string GetClipboardText();

} // namespace Kivo
