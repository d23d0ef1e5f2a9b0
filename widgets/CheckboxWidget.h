#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

#include <string>

namespace Kivo {

class Font;

// Hears a checkbox change; `checked` is the new state.
class KIVO_API CheckboxListener {
public:
    virtual ~CheckboxListener() = default;
    virtual void CheckboxChecked(int id, bool checked) = 0;
};

// A box that can be ticked, with a label to its right. A left click released
// over it, or Space while it has the keyboard focus, flips the state and tells
// the listener. Keys it does not use go on to mKeyParent; Tab moves to
// mNextTabStop. Neither the listener, the font nor the key parent is owned.
class KIVO_API CheckboxWidget : public Widget {
public:
    CheckboxWidget(int id, CheckboxListener* listener);

    int mId;
    CheckboxListener* mListener;
    Widget* mKeyParent = nullptr;
    std::string mLabel;
    Font* mFont = nullptr;
    bool mChecked = false;
    Color mBoxColor{24, 28, 48};
    Color mTickColor{250, 200, 80};
    Color mTextColor{255, 255, 255};
    Color mFocusColor{250, 200, 80};

    // Sets the state without telling the listener (for filling in a form).
    void SetChecked(bool checked);

    bool WantsFocus() override { return !mDisabled; }
    void Draw(Graphics* g) override;
    void GotFocus() override;
    void LostFocus() override;
    void KeyDown(int key) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(int x, int y, int clickCode) override;
    void MouseUp(int x, int y, int clickCode) override;

private:
    void Repaint();
    void Toggle();
};

} // namespace Kivo
