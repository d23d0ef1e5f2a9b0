/*
 * Implements the jump-to-time dialog's edit field. Layout places the field and the Ok and Cancel
 * buttons. DrawClient paints the text either highlighted, while all of it is selected, or followed
 * by a one-pixel caret. The mouse and key handlers edit mText and drop the selection.
 */
#include "app/DemoJumpBox.h"

#include "fonts/Font.h"
#include "graphics/Graphics.h"

namespace Kivo {

DemoJumpBox::DemoJumpBox(const std::string& text)
    : DemoBox("Jump To Time", 200, 50), mText(text.substr(0, DEMOJUMP_MAX_TEXT))
{
}

void DemoJumpBox::Layout()
{
    mEditRect = UnitRect(7, 7, 186, 12);
    mButtons.clear();
    AddButton(DEMOBOX_OK, "Ok", UnitRect(89, 28, 50, 14));
    AddButton(DEMOBOX_CANCEL, "Cancel", UnitRect(143, 28, 50, 14));
}

void DemoJumpBox::DrawClient(Graphics* g)
{
    g->SetColor(Color(255, 255, 255));
    g->FillRect(mEditRect);
    DrawFrame(g, mEditRect, true);
    int textX = mEditRect.mX + 3;
    int textY = mEditRect.mY + 2;
    int textWidth = mFont ? mFont->StringWidth(mText) : 0;
    // Selected text gets a highlight as wide as the string. Otherwise a 1-pixel caret is drawn
    // just after the text, because editing only ever happens at the end.
    if (mAllSelected && !mText.empty()) {
        g->SetColor(Color(10, 36, 106));
        g->FillRect(textX, textY, textWidth, mEditRect.mHeight - 4);
        DrawText(g, mText, textX, textY, Color(255, 255, 255));
    } else {
        DrawText(g, mText, textX, textY, Color(0, 0, 0));
        g->SetColor(Color(0, 0, 0));
        g->FillRect(textX + textWidth, textY, 1, mEditRect.mHeight - 4);
    }
}

void DemoJumpBox::ClientMouseDown(int x, int y, int clickCode)
{
    // A click in the field only drops the selection and leaves the text as it is.
    if (mEditRect.Contains(x, y) && mAllSelected) {
        mAllSelected = false;
        MarkDirty();
    }
}

void DemoJumpBox::BoxKeyChar(char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    // Return and Escape (27) are passed on to DemoBox unchanged.
    if (c == '\r' || c == 27) {
        DemoBox::BoxKeyChar(ch);
        return;
    }
    if (c == '\b') {
        // Backspace over a selection clears everything; otherwise it removes the last character,
        // and does nothing on empty text.
        if (mAllSelected)
            mText.clear();
        else if (!mText.empty())
            mText.pop_back();
    } else if (c >= 32 && c != 127) {
        if (mAllSelected)
            mText.clear();
        // Once the limit is reached, further characters are dropped silently.
        if (mText.size() < DEMOJUMP_MAX_TEXT)
            mText += ch;
    } else {
        // Other control characters change nothing, not even the selection.
        return;
    }
    mAllSelected = false;
    MarkDirty();
}

} // namespace Kivo
