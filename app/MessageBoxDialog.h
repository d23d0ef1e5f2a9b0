#pragma once
#include "app/DemoBox.h"
#include "platform/MessageBox.h"

#include <string>
#include <vector>

namespace Kivo {

class KivoAppBase;
class NativeWindow;

// Where the program's own message box shows: a window of its own on the
// desktop (PopupWindow), or anything that takes pixels and hands back input.
class MessageBoxSurface {
public:
    virtual ~MessageBoxSurface() = default;
    virtual bool Show(const uint32_t* argb, int width, int height) = 0;
    // Mouse messages in box coordinates, WM_KEYDOWN, WM_CHAR, WM_CLOSE,
    // WM_PAINT; false when nothing came within timeoutMs.
    virtual bool NextMessage(WindowMessage& message, int timeoutMs) = 0;
};

// The message box shown when the system's cannot be: the text, wrapped, over
// a row of buttons, drawn with the system font the way the demo player's
// boxes are. Return presses the default button; Escape and closing the box
// press the escape button.
class MessageBoxDialog : public DemoBox {
public:
    explicit MessageBoxDialog(const MessageBoxRequest& request);

    // Measures the text with the font and places everything; false when there
    // is no font to letter the box with.
    bool Prepare(KivoAppBase* app);
    // Shows the box on the surface until a button ends it; returns its id.
    int Run(MessageBoxSurface& surface);

    std::vector<std::string> mLines; // the text as drawn, one entry a line

protected:
    void DrawClient(Graphics* g) override;
    void BoxKeyDown(int key) override;
    void BoxKeyChar(char ch) override;

private:
    MessageBoxRequest mRequest;
    int mTextX = 0;
    int mTextY = 0;
};

// Shows the box in a window of its own above the owner; -1 when it cannot.
int ShowOwnMessageBox(KivoAppBase* app, const MessageBoxRequest& request, NativeWindow* owner);

// Makes the platform's message boxes fall back on ShowOwnMessageBox for the
// running application (gKivoApp) and keep above its main window.
void InstallOwnMessageBox();

} // namespace Kivo
