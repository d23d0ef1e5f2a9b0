#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

#include <string>

namespace Kivo {

class Font;

// Hears a checkbox change; `checked` is the new state.
class KIVO_API CheckboxListener {
public:
    virtual ~CheckboxListener() = default; // the checkbox does not own its listener
    // The box with this id was ticked (checked true) or cleared by the user.
    virtual void CheckboxChecked(int id, bool checked) = 0;
};

// A box that can be ticked, with a label to its right. A left click released
// over it, or Space while it has the keyboard focus, flips the state and tells
// the listener. Keys it does not use go on to mKeyParent; Tab moves to
// mNextTabStop. Neither the listener, the font nor the key parent is owned.
class KIVO_API CheckboxWidget : public Widget {
public:
    // A box reporting id to listener (not owned); give it a place with Resize and a label.
    CheckboxWidget(int id, CheckboxListener* listener);

    int mId;                      // what CheckboxChecked reports
    CheckboxListener* mListener;  // hears the changes; not owned, may be null
    Widget* mKeyParent = nullptr; // gets the keys the box does not use; not owned
    std::string mLabel;           // the text right of the box, UTF-8
    Font* mFont = nullptr;        // the label's font; not owned, null draws no label
    bool mChecked = false;        // ticked; change it with SetChecked
    Color mBoxColor{24, 28, 48};     // the box
    Color mTickColor{250, 200, 80};  // the tick
    Color mTextColor{255, 255, 255}; // label
    Color mFocusColor{250, 200, 80}; // frame while it has the focus

    // Sets the state without telling the listener (for filling in a form).
    void SetChecked(bool checked);

    // Takes the focus unless disabled.
    bool WantsFocus() override { return !mDisabled; }
    void Draw(Graphics* g) override;      // the box, the tick when checked, the label, the focus frame
    void GotFocus() override;             // shows the focus frame
    void LostFocus() override;            // hides the focus frame
    void KeyDown(int key) override;       // Space flips it; Tab moves on; other keys go to mKeyParent
    void MouseEnter() override;           // lights it up
    void MouseLeave() override;           // unlights it
    void MouseDown(int x, int y, int clickCode) override; // holds it down on a left click
    void MouseUp(int x, int y, int clickCode) override;   // flips it when released over it

private:
    void Repaint();
    void Toggle();
};

} // namespace Kivo
