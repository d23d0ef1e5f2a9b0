/*
 * Implements the checkbox. It follows the button's event flow: base hook first, then a repaint.
 * Every repaint goes through Repaint, which also marks what lies below, because the label has no
 * background of its own. Toggle is the only path from user input: it flips mChecked, repaints and
 * tells the listener. SetChecked changes the state without telling the listener.
 */
#include "widgets/CheckboxWidget.h"

#include "fonts/Font.h"
#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"
#include "widgets/ControlDrawing.h"
#include "widgets/WidgetManager.h"

#include <algorithm>

namespace Kivo {

CheckboxWidget::CheckboxWidget(int id, CheckboxListener* listener) : mId(id), mListener(listener)
{
    mWantsHandCursor = true;
}

void CheckboxWidget::Repaint()
{
    // The label is drawn straight on what lies below (no background of its
    // own), so that must be drawn again under it first.
    MarkDirtyWithCovered();
}

void CheckboxWidget::SetChecked(bool checked)
{
    // Setting the state it already has causes no repaint.
    if (mChecked == checked)
        return;
    mChecked = checked;
    Repaint();
}

void CheckboxWidget::Draw(Graphics* g)
{
    // The box is a square of at most 20 pixels, centred in the height: with a height of 30, box is
    // 20 and top is 5.
    int box = std::min(mHeight, 20);
    int top = (mHeight - box) / 2;
    g->SetColor(mBoxColor);
    g->FillRect(0, top, box, box);
    // Without the focus the frame is white, more opaque (alpha 200) under the pointer than at rest
    // (alpha 120).
    DrawFrame(g, Rect(0, top, box, box), mHasFocus ? mFocusColor : Color(255, 255, 255, mIsOver ? 200 : 120),
              mHasFocus ? 2 : 1);
    if (mChecked) {
        g->SetColor(mTickColor);
        // The tick is inset 5 pixels on every side, so a 20-pixel box gets a 10-pixel square.
        g->FillRect(5, top + 5, box - 10, box - 10);
    }
    if (mFont) {
        g->SetFont(mFont);
        g->SetColor(mDisabled ? Color(160, 160, 160) : mTextColor);
        // The label starts 8 pixels right of the box.
        g->DrawString(mLabel, box + 8, TextBaseline(mFont, mHeight));
    }
}

void CheckboxWidget::GotFocus()
{
    Widget::GotFocus();
    Repaint();
}

void CheckboxWidget::LostFocus()
{
    Widget::LostFocus();
    Repaint();
}

void CheckboxWidget::Toggle()
{
    mChecked = !mChecked;
    Repaint();
    if (mListener)
        mListener->CheckboxChecked(mId, mChecked);
}

void CheckboxWidget::KeyDown(int key)
{
    // Only Space flips the box; Return goes to the key parent, unlike on the button.
    if (key == VK_SPACE) {
        if (!mDisabled)
            Toggle();
    } else if (key == VK_TAB) {
        Widget::KeyDown(key);
    } else if (mKeyParent) {
        mKeyParent->KeyDown(key);
    }
}

void CheckboxWidget::MouseEnter()
{
    Widget::MouseEnter();
    Repaint();
}

void CheckboxWidget::MouseLeave()
{
    Widget::MouseLeave();
    Repaint();
}

void CheckboxWidget::MouseDown(int x, int y, int clickCode)
{
    if (clickCode != 1 && clickCode != 2)
        return;
    // No repaint is needed here, because Draw does not show the pressed state.
    Widget::MouseDown(x, y, clickCode);
}

void CheckboxWidget::MouseUp(int x, int y, int clickCode)
{
    if (clickCode != 1 && clickCode != 2)
        return;
    // A release sent while the widget is being taken away is no click.
    bool onScreen = mManager && mManager->HasWidget(this);
    // Decided before Widget::MouseUp clears mIsDown; x and y are relative to the box, so the
    // bounds test means the release happened over it.
    bool clicked = onScreen && mIsDown && x >= 0 && y >= 0 && x < mWidth && y < mHeight && !mDisabled;
    Widget::MouseUp(x, y, clickCode);
    if (clicked)
        Toggle();
}

} // namespace Kivo
