#pragma once
#include <string>

namespace Kivo {

// Win32 message box flags and results, kept so that callers pass and test the
// same values a Windows build would.
enum {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_TYPEMASK = 0xF,
    MB_ICONMASK = 0xF0,
};
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Whether a desktop is there to show a box on (a display and a video driver
// other than SDL's dummy one).
bool DesktopAvailable();

// Shows a modal message box and returns the button pressed. Without a desktop
// the caption and text go to standard error and the default button is the
// answer, so a message is never lost and never waits for nobody.
int ShowPlatformMessageBox(const std::string& text, const std::string& caption, unsigned flags);

} // namespace Kivo
