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
    ButtonWidget(int id, ButtonListener* listener);

    int mId;
    ButtonListener* mListener;
    Widget* mKeyParent = nullptr;
    std::string mLabel;
    Font* mFont = nullptr;
    Color mFaceColor{52, 62, 96};
    Color mOverColor{78, 92, 140};
    Color mDownColor{34, 40, 64};
    Color mTextColor{255, 255, 255};
    Color mFocusColor{250, 200, 80};

    bool WantsFocus() override { return !mDisabled; }
    void Draw(Graphics* g) override;
    void GotFocus() override;
    void LostFocus() override;
    void KeyDown(int key) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(int x, int y, int clickCode) override;
    void MouseUp(int x, int y, int clickCode) override;

    // Reports the press as a click would.
    void Press();
};

} // namespace Kivo
