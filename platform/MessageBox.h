#pragma once
#include "platform/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kivo {

class NativeWindow;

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
// answer, so a message is never lost and never waits for nobody. When the
// system's box cannot be shown on a desktop, the text goes to standard error
// and the program's own box (below) is shown instead. Boxes stay above the
// owner window, full screen included.
// textOnStderr: the caller has already put the text on standard error, so it
// is not written there again.
int ShowPlatformMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                           bool textOnStderr = false);

// What a box asks: its texts and its buttons (id and label) in order.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    std::vector<std::pair<int, std::string>> buttons;
    int defaultButton = 0; // index into buttons: Return
    int escapeButton = 0;  // index into buttons: Escape and closing the box
};

// The program's own box, for when the system's cannot be shown: returns the
// id of the button pressed, or -1 when it could not be shown either.
using MessageBoxFallback = std::function<int(const MessageBoxRequest& request, NativeWindow* owner)>;
// Installs the program's own box and says which window boxes belong to (may
// return null); either may be empty.
void SetMessageBoxHooks(MessageBoxFallback fallback, std::function<NativeWindow*()> owner);

// A small window of the program's own above everything else on the desktop
// (the owner's full-screen window included), showing 32-bit ARGB pixels.
class PopupWindow {
public:
    // Centred over the owner (or the screen); null with the reason in "error".
    static std::unique_ptr<PopupWindow> Open(const std::string& title, int width, int height, NativeWindow* owner,
                                             std::string& error);
    ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    bool Show(const uint32_t* argb, int width, int height);
    // The window's next input as a window message: mouse messages in client
    // coordinates, WM_KEYDOWN with virtual keys, WM_CHAR, WM_CLOSE, WM_PAINT.
    // Waits at most timeoutMs; false when nothing came. Works from any
    // thread: the input arrives through whichever thread reads the desktop's
    // events (this one when it is the main thread), and other windows' events
    // stay queued for their owners.
    bool NextMessage(WindowMessage& message, int timeoutMs);

    struct Inbox;

private:
    PopupWindow() = default;
    void* mWindow = nullptr;
    std::unique_ptr<Inbox> mInbox;
};

} // namespace Kivo
