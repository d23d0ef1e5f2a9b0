#pragma once
#include "app/KivoAppBase.h"
#include "widgets/Widget.h"

#include <functional>
#include <string>
#include <vector>

namespace Kivo {
class ButtonWidget;
class CheckboxWidget;
class SliderWidget;
class SliderListener;
class CheckboxListener;
} // namespace Kivo

namespace Quolt {

class GameApp;

// A small modal dialog of the framework's controls, centred in the window:
// a panel with a title and labels, and buttons, sliders and checkboxes above
// it. While open, nothing below it takes the mouse or the keyboard; Escape
// runs mOnEscape, Tab walks the controls. The dialog owns its controls and
// deletes them with itself; Close hands it to the application's deferred
// deletion, so a control may close its dialog from inside its own handler.
class GameDialog : public Kivo::Widget, public Kivo::ButtonListener {
public:
    GameDialog(GameApp* app, const std::string& title, int width, int height);
    ~GameDialog() override;

    // Controls at positions relative to the dialog, in Tab order.
    Kivo::ButtonWidget* AddButton(int id, const std::string& label, int x, int y, int width, int height);
    Kivo::SliderWidget* AddSlider(int id, Kivo::SliderListener* listener, int x, int y, int width, int height);
    Kivo::CheckboxWidget* AddCheckbox(int id, Kivo::CheckboxListener* listener, const std::string& label, int x,
                                      int y, int width, int height);
    // A line of text drawn on the panel (left-aligned at x; -1 centres it).
    void AddLabel(const std::string& text, int x, int y);

    // Shows the dialog and its controls, modal, with the focus on `focus`
    // (the first control when null).
    void Open(Kivo::Widget* focus = nullptr);
    // Takes it off screen, gives back the modal base and the focus it found,
    // and runs mOnClosed.
    void Close();
    bool IsOpen() const { return mOpen; }
    // The title and every label, one a line: what the dialog says.
    std::string Text() const;

    void Draw(Kivo::Graphics* g) override;
    void KeyDown(int key) override;
    void ButtonPress(int id) override;

    GameApp* mApp; // not owned
    std::string mTitle;
    std::function<void()> mOnEscape;
    std::function<void(int id)> mOnButton;
    std::function<void()> mOnClosed;
    std::vector<Kivo::Widget*> mControls; // owned

private:
    struct Label {
        std::string text;
        int x;
        int y;
    };
    std::vector<Label> mLabels;
    bool mOpen = false;
    Kivo::Widget* mPrevModalBase = nullptr;
    Kivo::Widget* mPrevFocus = nullptr;
};

} // namespace Quolt
