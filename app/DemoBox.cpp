/*
 * Runs a hand-drawn modal box over the game. RunModal measures the font, turns the dialog-unit
 * client size into pixels, centres the box and calls Layout. It then pumps the app's window
 * messages itself until End records a result. Input reaches the handlers only through TakeInput.
 * Buttons added by AddButton are hit-tested and drawn here, while subclasses supply Layout,
 * DrawClient and ClientMouseDown.
 */
#include "app/DemoBox.h"

#include "app/KivoAppBase.h"
#include "fonts/Font.h"
#include "fonts/SysFont.h"
#include "graphics/Graphics.h"
#include "widgets/WidgetManager.h"

#include <algorithm>
#include <deque>

namespace Kivo {

namespace {
const Color kFace(212, 208, 200);
const Color kLight(255, 255, 255);
const Color kShadow(128, 128, 128);
const Color kDark(64, 64, 64);
const Color kCaption(10, 36, 106);
const Color kText(0, 0, 0);
} // namespace

Font* CreateDemoBoxFont(KivoAppBase* app)
{
    SysFont* font = new SysFont(app, "Tahoma", 8, SysFont::ANSI_CHARSET, false, false, false);
    // Without any installed face the boxes keep their default layout units.
    if (!font->fontHandle) {
        delete font;
        return nullptr;
    }
    return font;
}

DemoBox::DemoBox(const std::string& caption, int clientWidthUnits, int clientHeightUnits) : mCaption(caption)
{
    mIsModal = true;
    // The game's widgets keep their own idea of the mouse: the box is never
    // found by the widget manager's hit-testing; RunModal feeds it directly.
    mMouseVisible = false;
    // Still in dialog units; RunModal replaces it with pixels before Layout, so UnitRect gives
    // nothing useful until then.
    mClient = Rect(0, 0, clientWidthUnits, clientHeightUnits); // units until RunModal measures the font
}

DemoBox::~DemoBox()
{
    delete mFont;
}

Rect DemoBox::UnitRect(int x, int y, int width, int height) const
{
    // Four horizontal units make one mBaseUnitX and eight vertical units one mBaseUnitY, rounded
    // down; with the defaults 6 and 13, UnitRect(8, 8, 40, 14) gives an offset of 12, 13 and a
    // size of 60 by 22 pixels.
    return Rect(mClient.mX + x * mBaseUnitX / 4, mClient.mY + y * mBaseUnitY / 8, width * mBaseUnitX / 4,
                height * mBaseUnitY / 8);
}

void DemoBox::AddButton(int id, const std::string& label, const Rect& rect)
{
    mButtons.push_back({id, label, rect});
}

void DemoBox::End(int result)
{
    mResult = result;
}

int DemoBox::RunModal(KivoAppBase* app)
{
    if (!mFont)
        mFont = CreateDemoBoxFont(app);
    if (mFont) {
        std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        // Twice the average letter width over the 52 letters, plus one and halved, rounds that
        // average to the nearest pixel: a total width of 338 gives 13, then 7.
        mBaseUnitX = std::max((mFont->StringWidth(letters) / 26 + 1) / 2, 1);
        mBaseUnitY = std::max(mFont->GetHeight(), 1);
    }
    // The client size was given in dialog units.
    int clientWidth = mClient.mWidth * mBaseUnitX / 4;
    int clientHeight = mClient.mHeight * mBaseUnitY / 8;
    mCaptionHeight = (mFont ? mFont->GetHeight() : 13) + 6;
    // Inside the 1-pixel frame, below the caption bar; it must be set before Layout because
    // UnitRect measures from this corner.
    mClient = Rect(1, 1 + mCaptionHeight, clientWidth, clientHeight);
    int width = clientWidth + 2;
    int height = clientHeight + mCaptionHeight + 2;
    Resize((app->mWidth - width) / 2, (app->mHeight - height) / 2, width, height);
    Layout();

    app->mDemoBox = this;
    WidgetManager* manager = app->mWidgetManager;
    if (manager)
        manager->AddWidget(this);
    // Each pass drains the whole input queue, so none of these messages reaches the game; once a
    // result is set, the messages still queued are dropped, except WM_CLOSE.
    while (mResult == -1 && !app->mShutdown) {
        app->DispatchPlatformMessages();
        // Closing the window cancels the box and then ends the program as usual.
        std::deque<WindowMessage> kept;
        while (!app->mInputQueue.empty()) {
            WindowMessage m = app->mInputQueue.front();
            app->mInputQueue.pop_front();
            if (m.message == WM_CLOSE) {
                kept.push_back(m);
                End(DEMOBOX_CANCEL);
            } else if (mResult == -1) {
                TakeInput(m);
            }
        }
        // Only WM_CLOSE goes back to the app, so its normal close handling runs after the box is
        // gone.
        app->mInputQueue.swap(kept);
        if (mResult != -1)
            break;
        app->DrawDirtyWidgets();
        app->GetClock().Sleep(10);
    }
    if (mResult == -1)
        mResult = DEMOBOX_CANCEL;
    if (manager)
        manager->RemoveWidget(this);
    app->mDemoBox = nullptr;
    // No catch-up for the time the box was up.
    app->mTimeAccumulator = 0;
    app->mLastAccumulateTime = app->GetClock().Ticks();
    return mResult;
}

void DemoBox::TakeInput(const WindowMessage& m)
{
    // Subtracting the box's origin gives the box coordinates that the buttons and mClient use.
    int x = ParamX(m.lParam) - mX;
    int y = ParamY(m.lParam) - mY;
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        BoxKeyDown(static_cast<int>(m.wParam));
        break;
    case WM_CHAR:
        BoxKeyChar(static_cast<char>(m.wParam));
        break;
    case WM_MOUSEMOVE:
        MouseMove(x, y);
        break;
    case WM_LBUTTONDOWN:
        MouseDown(x, y, 1);
        break;
    case WM_LBUTTONDBLCLK:
        MouseDown(x, y, 2);
        break;
    case WM_LBUTTONUP:
        MouseUp(x, y, 1);
        break;
    case WM_MOUSEWHEEL:
        // The wheel delta is the signed high word of wParam, turned into whole notches: -240 gives
        // -2, and a delta smaller than WHEEL_DELTA gives 0.
        MouseWheel(static_cast<int16_t>((static_cast<uint32_t>(m.wParam) >> 16) & 0xFFFF) /
                   static_cast<int>(WHEEL_DELTA));
        break;
    default:
        break;
    }
}

void DemoBox::MouseMove(int x, int y) {}

void DemoBox::MouseDown(int x, int y, int clickCode)
{
    // The first button containing the point takes the press; the client area only sees presses
    // that miss every button.
    for (size_t i = 0; i < mButtons.size(); ++i) {
        if (mButtons[i].mRect.Contains(x, y)) {
            mPressedButton = static_cast<int>(i);
            MarkDirty();
            return;
        }
    }
    if (mClient.Contains(x, y))
        ClientMouseDown(x, y, clickCode);
}

void DemoBox::MouseUp(int x, int y, int clickCode)
{
    if (mPressedButton < 0)
        return;
    // A release outside the pressed button clears the press without ending the box.
    const Button& button = mButtons[static_cast<size_t>(mPressedButton)];
    mPressedButton = -1;
    MarkDirty();
    if (button.mRect.Contains(x, y))
        End(button.mId);
}

void DemoBox::BoxKeyDown(int key) {}

void DemoBox::BoxKeyChar(char ch)
{
    if (ch == '\r')
        End(DEMOBOX_OK);
    else if (ch == 27)
        End(DEMOBOX_CANCEL);
}

void DemoBox::DrawText(Graphics* g, const std::string& text, int x, int y, const Color& color)
{
    if (!mFont)
        return;
    g->SetFont(mFont);
    g->SetColor(color);
    g->DrawString(text, x, y + mFont->GetAscent());
}

void DemoBox::DrawFrame(Graphics* g, const Rect& r, bool sunken)
{
    // A raised frame is light on top and left and dark on bottom and right; a sunken one uses
    // shadow and light instead, as the pressed button shows.
    g->SetColor(sunken ? kShadow : kLight);
    g->FillRect(r.mX, r.mY, r.mWidth, 1);
    g->FillRect(r.mX, r.mY, 1, r.mHeight);
    g->SetColor(sunken ? kLight : kDark);
    g->FillRect(r.mX, r.mY + r.mHeight - 1, r.mWidth, 1);
    g->FillRect(r.mX + r.mWidth - 1, r.mY, 1, r.mHeight);
}

void DemoBox::Draw(Graphics* g)
{
    g->SetColor(kFace);
    g->FillRect(0, 0, mWidth, mHeight);
    DrawFrame(g, Rect(0, 0, mWidth, mHeight), false);
    g->SetColor(kCaption);
    g->FillRect(1, 1, mWidth - 2, mCaptionHeight);
    DrawText(g, mCaption, 5, 4, kLight);

    for (size_t i = 0; i < mButtons.size(); ++i) {
        const Button& b = mButtons[i];
        DrawFrame(g, b.mRect, static_cast<int>(i) == mPressedButton);
        if (mFont) {
            int textWidth = mFont->StringWidth(b.mLabel);
            // Labels are centred in their button: a 60-pixel-wide button with 30 pixels of text
            // starts it 15 pixels in.
            DrawText(g, b.mLabel, b.mRect.mX + (b.mRect.mWidth - textWidth) / 2,
                     b.mRect.mY + (b.mRect.mHeight - mFont->GetHeight()) / 2, kText);
        }
    }
    Graphics client(*g);
    client.ClipRect(mClient.mX, mClient.mY, mClient.mWidth, mClient.mHeight);
    DrawClient(&client);
}

} // namespace Kivo
