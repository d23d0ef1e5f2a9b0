#pragma once
#include "platform/WindowMessages.h"
#include "widgets/Dialog.h"

#include <string>
#include <vector>

namespace Kivo {

class Font;
class KivoAppBase;

// A small modal box of the demo player (jump to time, marker list): a caption
// bar over a client area measured in dialog units of its font, with push
// buttons. While it is open the game stands still; the real mouse and keys
// go to the box alone, so the game's widgets never see them and the replay
// stays exact.
class DemoBox : public Dialog {
public:
    // Button ids, as the result of the box.
    enum { DEMOBOX_OK = 1, DEMOBOX_CANCEL = 2 };

    DemoBox(const std::string& caption, int clientWidthUnits, int clientHeightUnits);
    ~DemoBox() override;

    // Shows the box over the middle of the screen and runs until a button
    // ends it (or the program shuts down, which cancels it). Returns the id.
    int RunModal(KivoAppBase* app);
    // Hands one queued window message to the box (what RunModal does with
    // the input while it waits).
    void TakeInput(const WindowMessage& message);

    void Draw(Graphics* g) override;
    void MouseMove(int x, int y) override;
    void MouseDown(int x, int y, int clickCode) override;
    void MouseUp(int x, int y, int clickCode) override;

    struct Button {
        int mId;
        std::string mLabel;
        Rect mRect; // in box coordinates
    };

    std::string mCaption;
    Font* mFont = nullptr; // owned; null when no system font is available
    int mBaseUnitX = 6;    // dialog-unit base of the font (average character width)
    int mBaseUnitY = 13;   // (character height)
    int mCaptionHeight = 0;
    Rect mClient;          // client area in box coordinates
    std::vector<Button> mButtons;
    int mPressedButton = -1; // index of the button the mouse went down on

protected:
    // Dialog units to pixels, relative to the client area's corner.
    Rect UnitRect(int x, int y, int width, int height) const;
    void AddButton(int id, const std::string& label, const Rect& rect);
    void DrawText(Graphics* g, const std::string& text, int x, int y, const Color& color);
    void DrawFrame(Graphics* g, const Rect& rect, bool sunken);
    // Places the controls once the font (and so the dialog unit) is known.
    virtual void Layout() {}
    virtual void DrawClient(Graphics* g) {}
    // A mouse press in the client area, in box coordinates.
    virtual void ClientMouseDown(int x, int y, int clickCode) {}
    // A key pressed while the box has the keyboard: Return is Ok, Escape Cancel.
    virtual void BoxKeyDown(int key);
    virtual void BoxKeyChar(char ch);
    void End(int result);
};

// The font of the demo player's boxes ("Tahoma" at 8 points); null when the
// platform offers no system font, and the boxes then show no lettering.
Font* CreateDemoBoxFont(KivoAppBase* app);

} // namespace Kivo
