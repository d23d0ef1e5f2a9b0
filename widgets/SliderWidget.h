#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

namespace Kivo {

// Hears a slider move; `value` is the new position, 0 to 1.
class KIVO_API SliderListener {
public:
    virtual ~SliderListener() = default; // the slider does not own its listener
    // The slider with this id moved to value (0 to 1).
    virtual void SliderValueChanged(int id, double value) = 0;
};

// A horizontal slider for a value from 0 to 1. The left button sets the value
// where it goes down and drags it while held (also outside the slider, which
// keeps the mouse captured); with the keyboard focus the arrow keys and the
// wheel move it by mStep, Home and End to its ends. The listener hears every
// change, never a repeat of the same value. Keys it does not use go on to
// mKeyParent; Tab moves to mNextTabStop. Nothing here is owned.
class KIVO_API SliderWidget : public Widget {
public:
    // A slider reporting id to listener (not owned); give it a place with Resize.
    SliderWidget(int id, SliderListener* listener);

    int mId;                      // what SliderValueChanged reports
    SliderListener* mListener;    // hears the changes; not owned, may be null
    Widget* mKeyParent = nullptr; // gets the keys the slider does not use; not owned
    double mValue = 0.0;          // 0 to 1; change it with SetValue
    double mStep = 0.05;          // what an arrow key or a wheel notch moves
    int mThumbWidth = 12;         // the thumb's width in pixels
    Color mTrackColor{70, 76, 110};   // the track
    Color mFillColor{120, 150, 230};  // the track left of the thumb
    Color mThumbColor{235, 235, 245}; // the thumb
    Color mFocusColor{250, 200, 80};  // frame while it has the focus

    // Sets the value (clamped to 0..1) without telling the listener.
    void SetValue(double value);
    // The value a press at x (relative to the slider) stands for.
    double ValueAt(int x) const;

    // Takes the focus unless disabled.
    bool WantsFocus() override { return !mDisabled; }
    void Draw(Graphics* g) override;      // the track, its filled part, the thumb, the focus frame
    void GotFocus() override;             // shows the focus frame
    void LostFocus() override;            // hides the focus frame
    void KeyDown(int key) override;       // arrows step, Home and End jump; Tab moves on; others go to mKeyParent
    void MouseEnter() override;           // lights it up
    void MouseLeave() override;           // unlights it
    void MouseDown(int x, int y, int clickCode) override; // a left press sets the value there
    void MouseDrag(int x, int y) override;                // follows the mouse while the left button is held
    void MouseUp(int x, int y, int clickCode) override;   // ends the drag
    void MouseWheel(int delta) override;                  // steps by mStep per notch

private:
    void Change(double value);
    void MarkKnobMoved();
    bool mDragging = false;
};

} // namespace Kivo
