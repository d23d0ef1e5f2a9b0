/*
 * The base widget. It keeps the rectangle, the state flags that the input hooks set and subclasses
 * read, the tab links and a growable colour table. Repaint requests go through MarkDirty and
 * MarkDirtyWithCovered; they reach the WidgetManager once OnAdded has stored it, and before that
 * they only set the local flags. The mouse button hooks turn a click code into a button and a
 * click count, then call MouseButtonDown or MouseButtonUp. The text helpers switch colour codes on
 * for one call and then restore the caller's setting.
 */
#include "widgets/Widget.h"

#include "app/KivoAppBase.h"
#include "fonts/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "widgets/WidgetManager.h"

#include <cstdlib>

namespace Kivo {

namespace {

// These are the Windows virtual-key codes for Tab and Shift; the Shift code indexes the manager's
// mKeyDown table.
const int kKeyTab = 9;
const int kKeyShift = 16;

// Translates a click code into the (button, clicks) pair of the button hooks:
// button 0 left, 1 right, 2 middle.
void SplitClickCode(int clickCode, int& button, int& clicks)
{
    // 3 means the middle button; a negative code is the right button with its magnitude as the
    // count (-2 is a right double click); anything else is the left button.
    if (clickCode == 3) {
        button = 2;
        clicks = 1;
    } else if (clickCode < 0) {
        button = 1;
        clicks = -clickCode;
    } else {
        button = 0;
        clicks = clickCode;
    }
}

} // namespace

void Widget::OnAdded(WidgetManager* manager)
{
    // Until this runs, repaints only set the local flags, and Tab does not move the focus.
    mManager = manager;
}

void Widget::OnRemoved(WidgetManager* manager)
{
    mManager = nullptr;
}

void Widget::SetVisible(bool visible)
{
    if (mVisible == visible)
        return;
    mVisible = visible;
    if (mVisible) {
        // A hidden widget is never drawn, so it may still carry the flag from
        // when it was hidden; drop it so the spread over the widgets above runs.
        mDirty = false;
        MarkDirty();
    } else {
        // Hiding marks the covered area, so whatever lies under the widget is drawn again where it
        // stood.
        MarkDirtyWithCovered();
    }
    if (mManager)
        mManager->RecheckMouseOver();
}

void Widget::SetColorsRGBA(const int* values, int count)
{
    mColors.clear();
    for (int i = 0; i < count; ++i)
        mColors.emplace_back(values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]);
    MarkDirty();
}

void Widget::SetColorsRGB(const int* values, int count)
{
    mColors.clear();
    for (int i = 0; i < count; ++i)
        mColors.emplace_back(values[i * 3], values[i * 3 + 1], values[i * 3 + 2], 255);
    MarkDirty();
}

void Widget::SetColor(int index, const Color& color)
{
    if (index < 0)
        return;
    if (static_cast<size_t>(index) >= mColors.size())
        mColors.resize(index + 1, Color(0, 0, 0, 255));
    mColors[index] = color;
    MarkDirty();
}

Color& Widget::GetColor(int index)
{
    // A negative index reads a scratch black rather than memory outside the table.
    static Color outside;
    if (index < 0) {
        outside = Color(0, 0, 0, 255);
        return outside;
    }
    if (static_cast<size_t>(index) >= mColors.size())
        mColors.resize(index + 1, Color(0, 0, 0, 255));
    return mColors[index];
}

void Widget::SetOverlay(bool overlay)
{
    if (mOverlay == overlay)
        return;
    if (overlay) {
        // Turning the overlay on marks while the flag is still off, and turning it off clears the
        // flag before marking, so in both directions the marking treats the widget as not an
        // overlay.
        MarkDirtyWithCovered();
        mOverlay = true;
    } else {
        mOverlay = false;
        MarkDirty();
    }
}

void Widget::SetDisabled(bool disabled)
{
    if (mDisabled == disabled)
        return;
    mDisabled = disabled;
    if (disabled && mManager)
        mManager->DisableWidget(this);
    MarkDirty();
    // On re-enabling, the manager is handed the last mouse position again when the widget is under
    // the pointer, so the hover state returns without waiting for the mouse to move.
    if (!disabled && mManager && Contains(mManager->mLastMouseX, mManager->mLastMouseY))
        mManager->MousePosition(mManager->mLastMouseX, mManager->mLastMouseY);
}

void Widget::UseHandCursor(bool hand)
{
    // Without a manager, the global app sets the cursor; with neither, nothing happens.
    KivoAppBase* app = mManager ? mManager->mApp : gKivoApp;
    if (!app)
        return;
    app->mCursorKind = hand ? 1 : 0;
    app->ApplyCursor();
}

void Widget::ResizeTo(const Rect& rect)
{
    Resize(rect.mX, rect.mY, rect.mWidth, rect.mHeight);
}

void Widget::Resize(int x, int y, int width, int height)
{
    if (x == mX && y == mY && width == mWidth && height == mHeight)
        return;
    // The old rectangle is marked along with what lies below it before the fields change, so its
    // pixels are drawn again from underneath.
    MarkDirtyWithCovered();
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
    // The flag is already set by the old rectangle; clear it so the widgets
    // above the new rectangle are marked too.
    mDirty = false;
    MarkDirty();
    if (mManager)
        mManager->RecheckMouseOver();
}

void Widget::Move(int x, int y)
{
    Resize(x, y, mWidth, mHeight);
}

void Widget::Update()
{
    ++mUpdateCount;
}

void Widget::GotFocus()
{
    mHasFocus = true;
}

void Widget::LostFocus()
{
    mHasFocus = false;
}

void Widget::KeyDown(int key)
{
    // The base class handles only Tab; a widget with no manager ignores it.
    if (key != kKeyTab || !mManager)
        return;
    // With Shift held, Tab goes to the previous stop; a null link leaves the focus where it is.
    Widget* target = mManager->mKeyDown[kKeyShift] ? mPrevTabStop : mNextTabStop;
    if (target)
        mManager->SetFocus(target);
}

void Widget::MouseEnter()
{
    mIsOver = true;
    if (mWantsHandCursor)
        UseHandCursor(true);
}

void Widget::MouseLeave()
{
    mIsOver = false;
    if (mWantsHandCursor)
        UseHandCursor(false);
}

void Widget::MouseDown(int x, int y, int clickCode)
{
    mIsDown = true;
    int button = 0;
    int clicks = 0;
    SplitClickCode(clickCode, button, clicks);
    MouseButtonDown(x, y, button, clicks);
}

void Widget::MouseUp(int x, int y, int clickCode)
{
    // mIsDown is cleared before the MouseButtonUp hook runs.
    MouseReleased(x, y);
    int button = 0;
    int clicks = 0;
    SplitClickCode(clickCode, button, clicks);
    MouseButtonUp(x, y, button, clicks);
}

void Widget::MouseReleased(int x, int y)
{
    mIsDown = false;
}

Rect Widget::DrawCenteredTextShadowed(Graphics* g, int y, const std::string& text, const Color& color,
                                      const Color& shadowColor, const Point& shadowOffset)
{
    Font* font = g->GetFont();
    int width = font ? font->StringWidth(text) : 0;
    int ascent = font ? font->GetAscent() : 0;
    int height = font ? font->GetHeight() : 0;
    int x = (mWidth - width) / 2;
    g->SetColor(shadowColor);
    g->DrawString(text, x + shadowOffset.mX, y + shadowOffset.mY);
    g->SetColor(color);
    g->DrawString(text, x, y);
    // The returned rectangle covers both the text and its shadow: with x 10, y 40, width 50,
    // height 16, ascent 12 and an offset of (2, 3), it is (10, 28, 52, 19).
    return Rect(x + std::min(shadowOffset.mX, 0), y + std::min(shadowOffset.mY, 0) - ascent,
                width + std::abs(shadowOffset.mX), height + std::abs(shadowOffset.mY));
}

Rect Widget::DrawCenteredText(Graphics* g, int y, const std::string& text)
{
    Font* font = g->GetFont();
    int width = font ? font->StringWidth(text) : 0;
    int ascent = font ? font->GetAscent() : 0;
    int height = font ? font->GetHeight() : 0;
    int x = (mWidth - width) / 2;
    g->DrawString(text, x, y);
    // The top of the text is the baseline y minus the ascent.
    return Rect(x, y - ascent, width, height);
}

int Widget::DrawTextAligned(Graphics* g, const std::string& text, int x, int y, int width,
                            int justification, bool draw, int start, int length)
{
    bool codes = g->GetColorCodesEnabled();
    g->SetColorCodesEnabled(true);
    int result = g->DrawTextLine(text, x, y, width, justification, draw, start, length);
    g->SetColorCodesEnabled(codes);
    return result;
}

int Widget::DrawWrappedText(Graphics* g, const Rect& rect, const std::string& text, int lineSpacing,
                            int justification)
{
    bool codes = g->GetColorCodesEnabled();
    g->SetColorCodesEnabled(true);
    int result = g->DrawTextWrapped(rect, text, lineSpacing, justification);
    g->SetColorCodesEnabled(codes);
    return result;
}

int Widget::MeasureWrappedText(Graphics* g, int width, const std::string& text, int lineSpacing)
{
    // Lay the text out on a context that draws nowhere; colour codes count as
    // they do in DrawWrappedText, so the measure matches the drawing.
    Graphics measure(nullptr);
    measure.SetFont(g->GetFont());
    measure.SetColorCodesEnabled(true);
    // The context draws nowhere, and the layout gets the given width with a height of 0; the
    // result is whatever DrawTextWrapped returns for that layout.
    return measure.DrawTextWrapped(Rect(0, 0, width, 0), text, lineSpacing, -1);
}

int Widget::CountDigits(int number)
{
    int digits = 1;
    // power is a long long, so multiplying by 10 cannot overflow near the int limit: 999 passes 10
    // and 100, then stops at 1000, giving 3 digits; 0 and every negative number give 1.
    for (long long power = 10; power <= number; power *= 10)
        ++digits;
    return digits;
}

void Widget::DrawDigitStrip(Graphics* g, int number, int x, int y, Image* strip, int spacing)
{
    if (!strip)
        return;
    // The strip holds the ten digit cels 0 to 9 side by side: a strip 200 wide has cels 20 wide.
    int celWidth = strip->GetWidth() / 10;
    // Digits from the most significant; a negative number shows its magnitude.
    long long value = number < 0 ? -static_cast<long long>(number) : number;
    std::string digits = std::to_string(value);
    int pos = 0;
    for (char ch : digits) {
        int digit = ch - '0';
        // Each digit clips a copy of the context, so the caller's clip is left untouched.
        Graphics cel(*g);
        cel.ClipRect(x + pos, y, celWidth, strip->GetHeight());
        // The strip is shifted left by digit cels so that the digit's cel lands in the clip: digit
        // 3 with cels 20 wide is drawn at x + pos - 60.
        cel.DrawImage(strip, x + pos - celWidth * digit, y);
        pos += celWidth + spacing;
    }
}

bool Widget::Contains(int x, int y)
{
    // The right and bottom edges are excluded, and the test uses the widget's own position, so x
    // and y are in the same coordinates as mX and mY.
    return x >= mX && x < mX + mWidth && y >= mY && y < mY + mHeight;
}

Rect Widget::GetInsetRect()
{
    // Each inset moves its edge inward; left 2 and right 3 on a width of 50 give a width of 45.
    return Rect(mX + mHitInsets.mLeft, mY + mHitInsets.mTop, mWidth - mHitInsets.mRight - mHitInsets.mLeft,
                mHeight - mHitInsets.mBottom - mHitInsets.mTop);
}

Rect Widget::GetRect()
{
    return Rect(mX, mY, mWidth, mHeight);
}

bool Widget::Intersects(Widget* other)
{
    Rect a = other->GetRect();
    Rect b = GetRect();
    // An empty rectangle covers no pixel, so it overlaps nothing.
    if (a.mWidth <= 0 || a.mHeight <= 0 || b.mWidth <= 0 || b.mHeight <= 0)
        return false;
    // The inequalities are strict, so rectangles that only touch do not intersect: one at x 0 that
    // is 10 wide and one at x 10 share no pixel.
    return b.mX < a.mX + a.mWidth && b.mY < a.mY + a.mHeight && a.mX < b.mX + b.mWidth &&
           a.mY < b.mY + b.mHeight;
}

void Widget::MarkDirtyWithCovered()
{
    if (mManager)
        mManager->MarkDirtyWithCovered(this);
    else {
        mDirty = true;
        mDirtyPartial = false;
    }
}

void Widget::MarkDirty()
{
    if (mManager) {
        mManager->MarkDirty(this);
    } else {
        mDirty = true;
        mDirtyPartial = false;
    }
}

void Widget::MarkDirty(const Rect& rect)
{
    if (mManager)
        mManager->MarkDirty(this, rect);
    else
        MarkDirty(); // drawn whole once it is on screen
}

} // namespace Kivo
