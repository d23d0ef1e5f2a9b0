#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

namespace Kivo {

// Hears a slider move; `value` is the new position, 0 to 1.
class KIVO_API SliderListener {
public:
    virtual ~SliderListener() = default;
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
    SliderWidget(int id, SliderListener* listener);

    int mId;
    SliderListener* mListener;
    Widget* mKeyParent = nullptr;
    double mValue = 0.0;
    double mStep = 0.05;
    int mThumbWidth = 12;
    Color mTrackColor{70, 76, 110};
    Color mFillColor{120, 150, 230};
    Color mThumbColor{235, 235, 245};
    Color mFocusColor{250, 200, 80};

    // Sets the value (clamped to 0..1) without telling the listener.
    void SetValue(double value);
    // The value a press at x (relative to the slider) stands for.
    double ValueAt(int x) const;

    bool WantsFocus() override { return !mDisabled; }
    void Draw(Graphics* g) override;
    void GotFocus() override;
    void LostFocus() override;
    void KeyDown(int key) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(int x, int y, int clickCode) override;
    void MouseDrag(int x, int y) override;
    void MouseUp(int x, int y, int clickCode) override;
    void MouseWheel(int delta) override;

private:
    void Change(double value);
    void MarkKnobMoved();
    bool mDragging = false;
};

} // namespace Kivo
