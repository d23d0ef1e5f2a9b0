/*
 * Implements the slider. Every change made by the user, from a press, a drag, a key or the wheel,
 * goes through Change: it clamps to 0..1, rounds to thousandths, drops a repeat of the current
 * value and then tells the listener. SetValue clamps but neither rounds nor tells. Both mark the
 * covered area for repainting, because the slider leaves the space round its track and knob
 * unpainted. mDragging, set by a left press and cleared on release, decides whether MouseDrag
 * moves the value.
 */
#include "widgets/SliderWidget.h"

#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"
#include "widgets/ControlDrawing.h"

#include <algorithm>
#include <cmath>

namespace Kivo {

namespace {

// These are the Windows virtual-key codes for End and Home.
const int kKeyEnd = 0x23;
const int kKeyHome = 0x24;

} // namespace

SliderWidget::SliderWidget(int id, SliderListener* listener) : mId(id), mListener(listener)
{
    mWantsHandCursor = true;
}

void SliderWidget::SetValue(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    // Unlike Change, SetValue keeps the value unrounded.
    if (value == mValue)
        return;
    mValue = value;
    MarkKnobMoved();
}

double SliderWidget::ValueAt(int x) const
{
    // Travel is how far the thumb's left edge can move: with a width of 112 and a thumb of 12 it
    // is 100, and a press at x 56 gives (56 - 6) / 100 = 0.5.
    int travel = mWidth - mThumbWidth;
    // A slider no wider than its thumb has no travel, and every press reads as 0.
    if (travel <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(x - mThumbWidth / 2) / travel, 0.0, 1.0);
}

void SliderWidget::Change(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    // Key steps would otherwise pile up rounding: 0.05 * 20 is not quite 1.
    value = std::round(value * 1000.0) / 1000.0;
    if (value == mValue)
        return;
    mValue = value;
    MarkKnobMoved();
    if (mListener)
        mListener->SliderValueChanged(mId, mValue);
}

void SliderWidget::MarkKnobMoved()
{
    // The slider paints only its track and knob, not the space round them:
    // where the knob stood must be repainted from what lies below.
    MarkDirtyWithCovered();
}

void SliderWidget::Draw(Graphics* g)
{
    int trackHeight = 6;
    int trackY = (mHeight - trackHeight) / 2;
    // The thumb's left edge: a value of 0.5 with 100 pixels of travel puts it at 50.
    int thumbX = static_cast<int>(std::lround(mValue * (mWidth - mThumbWidth)));
    g->SetColor(mTrackColor);
    g->FillRect(mThumbWidth / 2, trackY, mWidth - mThumbWidth, trackHeight);
    g->SetColor(mFillColor);
    // The filled part starts where the track does and is thumbX wide, so it ends at the thumb's
    // centre.
    g->FillRect(mThumbWidth / 2, trackY, thumbX, trackHeight);
    g->SetColor(mDisabled ? Color(120, 120, 120) : mThumbColor);
    g->FillRect(thumbX, 0, mThumbWidth, mHeight);
    if (mHasFocus || mIsOver)
        DrawFrame(g, Rect(thumbX, 0, mThumbWidth, mHeight), mHasFocus ? mFocusColor : Color(120, 150, 230),
                  2);
}

void SliderWidget::GotFocus()
{
    Widget::GotFocus();
    MarkDirty();
}

void SliderWidget::LostFocus()
{
    Widget::LostFocus();
    MarkDirty();
}

void SliderWidget::KeyDown(int key)
{
    // A disabled slider passes every key except Tab to the key parent, so the arrows cannot move
    // it but Tab can still leave it.
    if (mDisabled && key != VK_TAB) {
        if (mKeyParent)
            mKeyParent->KeyDown(key);
        return;
    }
    switch (key) {
    case VK_LEFT:
    case VK_DOWN:
        Change(mValue - mStep);
        break;
    case VK_RIGHT:
    case VK_UP:
        Change(mValue + mStep);
        break;
    case kKeyHome:
        Change(0.0);
        break;
    case kKeyEnd:
        Change(1.0);
        break;
    case VK_TAB:
        Widget::KeyDown(key);
        break;
    default:
        if (mKeyParent)
            mKeyParent->KeyDown(key);
        break;
    }
}

void SliderWidget::MouseEnter()
{
    Widget::MouseEnter();
    MarkDirty();
}

void SliderWidget::MouseLeave()
{
    Widget::MouseLeave();
    MarkDirty();
}

void SliderWidget::MouseDown(int x, int y, int clickCode)
{
    if (clickCode != 1 && clickCode != 2)
        return;
    Widget::MouseDown(x, y, clickCode);
    // The drag flag is set only by a left press on the slider, so MouseDrag moves the value only
    // while that press lasts.
    mDragging = true;
    Change(ValueAt(x));
}

void SliderWidget::MouseDrag(int x, int y)
{
    if (mDragging)
        Change(ValueAt(x));
}

void SliderWidget::MouseUp(int x, int y, int clickCode)
{
    if (clickCode != 1 && clickCode != 2)
        return;
    Widget::MouseUp(x, y, clickCode);
    mDragging = false;
}

void SliderWidget::MouseWheel(int delta)
{
    if (mDisabled || delta == 0)
        return;
    // Each wheel event moves one mStep whatever the size of delta; only its sign counts.
    Change(mValue + (delta > 0 ? mStep : -mStep));
}

} // namespace Kivo
