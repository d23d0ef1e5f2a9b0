#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

#include <string>

namespace Kivo {

class ButtonListener;
class Font;

// A push button with a text label. A left click released over it, or Space
// or Return while it has the keyboard focus, reports its id to the listener.
// Keys it does not use (Escape, arrows, ...) go on to mKeyParent, so the
// dialog holding the button still hears them; Tab moves to mNextTabStop.
// Neither the listener, the font nor the key parent is owned. The listener
// may remove the button from its manager inside ButtonPress.
class KIVO_API ButtonWidget : public Widget {
public:
    // A button reporting id to listener (not owned); give it a place with Resize and a label.
    ButtonWidget(int id, ButtonListener* listener);

    int mId;                      // what ButtonPress reports
    ButtonListener* mListener;    // hears the presses; not owned, may be null
    Widget* mKeyParent = nullptr; // gets the keys the button does not use; not owned
    std::string mLabel;           // the text, UTF-8, centred on the face
    Font* mFont = nullptr;        // the label's font; not owned, null draws no label
    Color mFaceColor{52, 62, 96};    // face at rest
    Color mOverColor{78, 92, 140};   // face under the mouse
    Color mDownColor{34, 40, 64};    // face while pressed
    Color mTextColor{255, 255, 255}; // label
    Color mFocusColor{250, 200, 80}; // frame while it has the focus

    // Takes the focus unless disabled.
    bool WantsFocus() override { return !mDisabled; }
    void Draw(Graphics* g) override;      // the face in its state, the label, the focus frame
    void GotFocus() override;             // shows the focus frame
    void LostFocus() override;            // hides the focus frame
    void KeyDown(int key) override;       // Space or Return presses; Tab moves on; other keys go to mKeyParent
    void MouseEnter() override;           // lights it up
    void MouseLeave() override;           // unlights it
    void MouseDown(int x, int y, int clickCode) override; // holds it down on a left click
    void MouseUp(int x, int y, int clickCode) override;   // presses when released over it

    // Reports the press as a click would.
    void Press();
};

} // namespace Kivo
