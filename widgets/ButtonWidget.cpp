/*
 * Implements the push button. Draw picks the face colour from the hover, press, focus and disabled
 * flags that the base Widget hooks keep; each override calls the base first and then MarkDirty, so
 * the new state gets drawn. A left click becomes Press only when MouseUp finds that the press
 * began on the button and ended inside it, while Space and Return call Press directly. Press hands
 * mId to the listener and is always the last step, after the button's own state is settled.
 */
#include "widgets/ButtonWidget.h"

#include "app/KivoAppBase.h"
#include "platform/WindowMessages.h"
#include "fonts/Font.h"
#include "graphics/Graphics.h"
#include "widgets/ControlDrawing.h"
#include "widgets/WidgetManager.h"

namespace Kivo {

ButtonWidget::ButtonWidget(int id, ButtonListener* listener) : mId(id), mListener(listener)
{
    mWantsHandCursor = true;
}

void ButtonWidget::Draw(Graphics* g)
{
    Color face = mFaceColor;
    // The down colour shows only while the pointer stays over the button; a press dragged off it
    // shows the rest colour, unless the button has the focus.
    if (mIsDown && mIsOver)
        face = mDownColor;
    else if (mIsOver || mHasFocus)
        face = mOverColor;
    if (mDisabled)
        face = Color(face.red / 2, face.green / 2, face.blue / 2, face.alpha);
    g->SetColor(face);
    g->FillRect(0, 0, mWidth, mHeight);
    DrawFrame(g, Rect(0, 0, mWidth, mHeight), mHasFocus ? mFocusColor : Color(255, 255, 255, 90),
              mHasFocus ? 2 : 1);
    if (mFont) {
        g->SetFont(mFont);
        g->SetColor(mDisabled ? Color(160, 160, 160) : mTextColor);
        // While it is held down under the pointer, the label moves one pixel right and one down,
        // so it looks pressed in.
        int press = mIsDown && mIsOver ? 1 : 0;
        // Centred across the width: a label 40 pixels wide on a button 100 wide starts at x 30, or
        // 31 while pressed.
        g->DrawString(mLabel, (mWidth - mFont->StringWidth(mLabel)) / 2 + press,
                      TextBaseline(mFont, mHeight) + press);
    }
}

void ButtonWidget::GotFocus()
{
    Widget::GotFocus();
    MarkDirty();
}

void ButtonWidget::LostFocus()
{
    Widget::LostFocus();
    MarkDirty();
}

void ButtonWidget::KeyDown(int key)
{
    // On a disabled button Space and Return do nothing, and they are not passed on to the key
    // parent.
    if (key == VK_SPACE || key == VK_RETURN) {
        if (!mDisabled)
            Press();
    } else if (key == VK_TAB) {
        Widget::KeyDown(key);
    } else if (mKeyParent) {
        mKeyParent->KeyDown(key);
    }
}

void ButtonWidget::MouseEnter()
{
    Widget::MouseEnter();
    MarkDirty();
}

void ButtonWidget::MouseLeave()
{
    Widget::MouseLeave();
    MarkDirty();
}

void ButtonWidget::MouseDown(int x, int y, int clickCode)
{
    // Codes 1 and 2 are a single and a double left click, as SplitClickCode in Widget.cpp reads
    // them; right and middle clicks change nothing.
    if (clickCode != 1 && clickCode != 2)
        return; // only the left button presses
    Widget::MouseDown(x, y, clickCode);
    MarkDirty();
}

void ButtonWidget::MouseUp(int x, int y, int clickCode)
{
    if (clickCode != 1 && clickCode != 2)
        return;
    // A release sent while the widget is being taken away is no click.
    bool onScreen = mManager && mManager->HasWidget(this);
    // This is worked out before Widget::MouseUp clears mIsDown; x and y are relative to the
    // button, so the bounds test means the release happened over it.
    bool pressed = onScreen && mIsDown && x >= 0 && y >= 0 && x < mWidth && y < mHeight && !mDisabled;
    Widget::MouseUp(x, y, clickCode);
    MarkDirty();
    // Press runs after the base call and the repaint, so the button's state is settled before the
    // listener hears it.
    if (pressed)
        Press();
}

void ButtonWidget::Press()
{
    if (mListener)
        mListener->ButtonPress(mId);
}

} // namespace Kivo
