#include "widgets/WidgetManager.h"

#include "app/KivoAppBase.h"
#include "graphics/DDImage.h"

#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "widgets/CursorWidget.h"
#include "widgets/Widget.h"

#include <algorithm>

namespace Kivo {

namespace {

const int kKeyTab = 9;
const int kKeyControl = 17;

} // namespace

WidgetManager::WidgetManager(KivoAppBase* app) : mApp(app)
{
    mCursorWidget = new CursorWidget();
    mIterationCursor = mWidgets.end();
}

WidgetManager::~WidgetManager()
{
    delete mCursorWidget;
    mCursorWidget = nullptr;
    delete mOverlayBackImage;
    mOverlayBackImage = nullptr;
    mWidgets.clear();
}

int WidgetManager::ButtonBit(int clickCode)
{
    if (clickCode == 3)
        return BUTTON_MIDDLE;
    if (clickCode < 0)
        return BUTTON_RIGHT;
    return BUTTON_LEFT;
}

bool WidgetManager::HasWidget(Widget* widget)
{
    return std::find(mWidgets.begin(), mWidgets.end(), widget) != mWidgets.end();
}

// ---------------------------------------------------------------------------
// List management.

void WidgetManager::Unlink(std::list<Widget*>::iterator node)
{
    if (node == mIterationCursor) {
        mIterationCursor = std::next(node);
        mIterationModified = true;
    }
    mWidgets.erase(node);
}

void WidgetManager::AddWidget(Widget* widget)
{
    if (!widget)
        return;
    if (HasWidget(widget)) {
        if (mShowCursorWidget)
            BringToFront(mCursorWidget);
        RecheckMouseOver();
        return;
    }
    mWidgets.push_back(widget);
    widget->OnAdded(this);
    MarkDirty(widget);
    if (mShowCursorWidget && widget != mCursorWidget)
        BringToFront(mCursorWidget);
    RecheckMouseOver();
}

void WidgetManager::RemoveWidget(Widget* widget)
{
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;
    MarkDirtyWithCovered(widget);
    Unlink(it);
    DisableWidget(widget);
    widget->OnRemoved(this);
}

void WidgetManager::BringToFront(Widget* widget)
{
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;
    if (it == mIterationCursor) {
        mIterationCursor = std::next(it);
        mIterationModified = true;
    }
    // Splicing keeps the node (and every other position) valid.
    mWidgets.splice(mWidgets.end(), mWidgets, it);
    if (mShowCursorWidget && widget != mCursorWidget)
        BringToFront(mCursorWidget);
    widget->OnBroughtToFront();
}

void WidgetManager::DisableWidget(Widget* widget)
{
    // Every reference is dropped before the widget hears of it, so a hook
    // that re-enters the manager finds a consistent state.
    if (widget == mOverWidget) {
        mOverWidget = nullptr;
        widget->MouseLeave();
    }
    if (widget == mDownWidget) {
        int bits = mDownButtons;
        mDownWidget = nullptr;
        mDownButtons = 0;
        ReleaseButtons(widget, bits);
    }
    if (widget == mFocusWidget) {
        mFocusWidget = nullptr;
        widget->LostFocus();
    }
    if (widget == mModalBase)
        mModalBase = nullptr;
}

void WidgetManager::SetModalBase(Widget* widget)
{
    mModalBase = widget;
    if (mOverWidget && IsBelow(mOverWidget, widget))
        DropOverWidget();
    if (mDownWidget && IsBelow(mDownWidget, widget)) {
        Widget* down = mDownWidget;
        int bits = mDownButtons;
        mDownWidget = nullptr;
        mDownButtons = 0;
        ReleaseButtons(down, bits);
    }
    if (mFocusWidget && IsBelow(mFocusWidget, widget)) {
        Widget* focus = mFocusWidget;
        mFocusWidget = nullptr;
        focus->LostFocus();
    }
}

void WidgetManager::SetFocus(Widget* widget)
{
    if (widget == mFocusWidget)
        return;
    Widget* old = mFocusWidget;
    mFocusWidget = nullptr;
    if (old)
        old->LostFocus();
    if (widget && HasWidget(widget)) {
        mFocusWidget = widget;
        if (mHasFocus)
            widget->GotFocus();
    }
}

void WidgetManager::Resize(int width, int height)
{
    if (width == mWidth && height == mHeight)
        return;
    mWidth = width;
    mHeight = height;
    delete mOverlayBackImage;
    mOverlayBackImage = nullptr;
}

// ---------------------------------------------------------------------------
// Updates.

bool WidgetManager::UpdateFrame()
{
    ++mUpdateNumber;
    mDirtyDuringUpdate = false;
    // The cursor lives in a field so that removing or moving the current
    // widget (or any other) inside its Update keeps the walk valid.
    mIterationCursor = mWidgets.begin();
    while (mIterationCursor != mWidgets.end()) {
        Widget* widget = *mIterationCursor;
        mIterationModified = false;
        if (widget->mLastUpdateNumber != static_cast<uint32_t>(mUpdateNumber)) {
            widget->mLastUpdateNumber = static_cast<uint32_t>(mUpdateNumber);
            widget->Update();
        }
        if (!mIterationModified)
            ++mIterationCursor;
    }
    mIterationModified = false;
    return mDirtyDuringUpdate;
}

bool WidgetManager::UpdateFrameFraction(float fraction)
{
    ++mUpdateNumber;
    mDirtyDuringUpdate = false;
    mIterationCursor = mWidgets.begin();
    while (mIterationCursor != mWidgets.end()) {
        Widget* widget = *mIterationCursor;
        mIterationModified = false;
        widget->UpdateByFraction(fraction);
        if (!mIterationModified)
            ++mIterationCursor;
    }
    mIterationModified = false;
    return mDirtyDuringUpdate;
}

void WidgetManager::MarkAllDirty()
{
    for (Widget* widget : mWidgets)
        widget->mDirty = true;
}

// ---------------------------------------------------------------------------
// Dirtiness.

void WidgetManager::MarkDirty(Widget* widget)
{
    mDirtyDuringUpdate = true;
    if (widget->mDirty)
        return;
    widget->mDirty = true;
    if (widget->mOverlay)
        return;
    if (widget->mSeeThrough) {
        MarkDirtyWithCovered(widget);
        return;
    }
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;
    // Whatever overlaps it from above must be drawn again over it.
    for (++it; it != mWidgets.end(); ++it) {
        Widget* above = *it;
        if (above->mVisible && above->Intersects(widget))
            MarkDirty(above);
    }
}

void WidgetManager::MarkDirtyWithCovered(Widget* widget)
{
    mDirtyDuringUpdate = true;
    widget->mDirty = true;
    if (widget->mOverlay)
        return;
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;

    if (it != mWidgets.begin()) {
        Rect area = widget->GetRect().Intersection(Rect(0, 0, mWidth, mHeight));
        auto below = it;
        do {
            --below;
            Widget* s = *below;
            if (!s->mVisible)
                continue;
            if (!s->mPartialCover && !s->mSeeThrough &&
                s->Contains(area.mX, area.mY) &&
                s->Contains(area.mX + area.mWidth - 1, area.mY + area.mHeight - 1)) {
                // An opaque widget under the whole area: nothing further down shows.
                s->MarkDirty();
                break;
            }
            if (s->Intersects(widget))
                MarkDirty(s);
        } while (below != mWidgets.begin());
    }

    for (auto up = it; up != mWidgets.end(); ++up) {
        Widget* above = *up;
        if (above->mVisible && above->Intersects(widget))
            MarkDirty(above);
    }
}

// ---------------------------------------------------------------------------
// Hit-testing and the mouse.

Widget* WidgetManager::GetWidgetAt(int x, int y)
{
    for (auto it = mWidgets.rbegin(); it != mWidgets.rend(); ++it) {
        Widget* widget = *it;
        if (widget->mVisible && widget->mMouseVisible && widget->GetInsetRect().Contains(x, y)) {
            if (widget->mDisabled)
                return nullptr; // blocks everything below it
            if (widget->IsPointInside(x - widget->mX, y - widget->mY))
                return widget;
        }
        if (widget == mModalBase)
            break;
    }
    return nullptr;
}

bool WidgetManager::IsBelow(Widget* a, Widget* b)
{
    bool metA = false;
    for (Widget* widget : mWidgets) {
        if (widget == b)
            return metA;
        if (widget == a)
            metA = true;
    }
    return false;
}

void WidgetManager::DropOverWidget()
{
    Widget* old = mOverWidget;
    mOverWidget = nullptr;
    if (old)
        old->MouseLeave();
}

void WidgetManager::MoveCursorWidget(int x, int y)
{
    Point hotSpot = mCursorWidget->GetHotSpot();
    mCursorWidget->Move(x - hotSpot.mX, y - hotSpot.mY);
}

void WidgetManager::MousePosition(int x, int y)
{
    int oldX = mLastMouseX;
    int oldY = mLastMouseY;
    mLastMouseX = x;
    mLastMouseY = y;
    bool moved = x != oldX || y != oldY;

    Widget* widget = GetWidgetAt(x, y);
    if (widget != mOverWidget) {
        DropOverWidget();
        // The leave hook may have taken the new widget out of the list.
        if (widget && !HasWidget(widget))
            widget = nullptr;
        mOverWidget = widget;
        if (widget) {
            widget->MouseEnter();
            widget->MouseMove(x - widget->mX, y - widget->mY);
        }
    } else if (widget && moved) {
        widget->MouseMove(x - widget->mX, y - widget->mY);
    }
    if (mShowCursorWidget && moved)
        MoveCursorWidget(x, y);
}

void WidgetManager::RecheckMouseOver()
{
    if (!mDownWidget) {
        if (mMouseIn)
            MousePosition(mLastMouseX, mLastMouseY);
    } else if (mOverWidget && GetWidgetAt(mLastMouseX, mLastMouseY) != mDownWidget) {
        DropOverWidget();
    }
}

void WidgetManager::MouseMove(int x, int y)
{
    mLastInputUpdate = mUpdateNumber;
    if (mDownButtons != 0) {
        MouseDrag(x, y);
        return;
    }
    mMouseIn = true;
    MousePosition(x, y);
}

void WidgetManager::MouseDown(int x, int y, int clickCode)
{
    mLastInputUpdate = mUpdateNumber;
    int bit = ButtonBit(clickCode);
    mButtonState |= bit;
    MousePosition(x, y);

    // A second button goes to the widget that already has the capture.
    Widget* widget = mDownWidget ? mDownWidget : GetWidgetAt(x, y);
    mDownButtons |= bit;
    mDownWidget = widget;
    if (widget) {
        if (widget->WantsFocus())
            SetFocus(widget);
        widget->MouseDown(x - widget->mX, y - widget->mY, clickCode);
    }
}

void WidgetManager::MouseUp(int x, int y, int clickCode)
{
    mLastInputUpdate = mUpdateNumber;
    int bit = ButtonBit(clickCode);
    mButtonState &= ~bit;
    if (mDownWidget && (mDownButtons & bit)) {
        Widget* widget = mDownWidget;
        mDownButtons &= ~bit;
        if (mDownButtons == 0)
            mDownWidget = nullptr;
        widget->MouseUp(x - widget->mX, y - widget->mY, clickCode);
    } else {
        mDownButtons &= ~bit;
    }
    MousePosition(x, y);
}

void WidgetManager::MouseDrag(int x, int y)
{
    mLastInputUpdate = mUpdateNumber;
    bool moved = x != mLastMouseX || y != mLastMouseY;
    mMouseIn = true;
    mLastMouseX = x;
    mLastMouseY = y;
    if (mOverWidget && mOverWidget != mDownWidget)
        DropOverWidget();
    if (Widget* down = mDownWidget) {
        down->MouseDrag(x - down->mX, y - down->mY);
        // The drag hook may have ended the capture.
        if (mDownWidget) {
            if (GetWidgetAt(x, y) != mDownWidget) {
                DropOverWidget();
            } else if (!mOverWidget) {
                mOverWidget = mDownWidget;
                mOverWidget->MouseEnter();
            }
        }
    }
    if (mShowCursorWidget && moved)
        MoveCursorWidget(x, y);
}

void WidgetManager::ReleaseButtons(Widget* widget, int bits)
{
    if (!widget)
        return;
    int x = mLastMouseX - widget->mX;
    int y = mLastMouseY - widget->mY;
    if (bits & BUTTON_LEFT)
        widget->MouseUp(x, y, 1);
    if (bits & BUTTON_RIGHT)
        widget->MouseUp(x, y, -1);
    if (bits & BUTTON_MIDDLE)
        widget->MouseUp(x, y, 3);
}

void WidgetManager::ReleaseMouseDown()
{
    mLastInputUpdate = mUpdateNumber;
    if (mDownWidget && mDownButtons != 0) {
        Widget* widget = mDownWidget;
        int bits = mDownButtons;
        mDownButtons = 0;
        mDownWidget = nullptr;
        ReleaseButtons(widget, bits);
    }
}

void WidgetManager::MouseExit(int x, int y)
{
    mLastInputUpdate = mUpdateNumber;
    mMouseIn = false;
    DropOverWidget();
}

void WidgetManager::MouseWheel(int delta)
{
    mLastInputUpdate = mUpdateNumber;
    if (mFocusWidget)
        mFocusWidget->MouseWheel(delta);
}

// ---------------------------------------------------------------------------
// Keyboard and focus.

bool WidgetManager::KeyDown(int key)
{
    mLastInputUpdate = mUpdateNumber;
    if (key >= 0 && key < 255)
        mKeyDown[key] = true;
    if (mFocusWidget)
        mFocusWidget->KeyDown(key);
    return true;
}

bool WidgetManager::KeyUp(int key)
{
    mLastInputUpdate = mUpdateNumber;
    if (key >= 0 && key < 255)
        mKeyDown[key] = false;
    // Control+Tab belongs to the system (window switching), not to the widgets.
    if (key == kKeyTab && mKeyDown[kKeyControl])
        return true;
    if (mFocusWidget)
        mFocusWidget->KeyUp(key);
    return true;
}

bool WidgetManager::KeyChar(char ch)
{
    mLastInputUpdate = mUpdateNumber;
    if (ch == '\t' && mKeyDown[kKeyControl])
        return true;
    if (mFocusWidget)
        mFocusWidget->KeyChar(ch);
    return true;
}

void WidgetManager::GotFocus()
{
    mLastInputUpdate = mUpdateNumber;
    if (mHasFocus)
        return;
    mHasFocus = true;
    if (mFocusWidget)
        mFocusWidget->GotFocus();
}

void WidgetManager::LostFocus()
{
    mLastInputUpdate = mUpdateNumber;
    if (!mHasFocus)
        return;
    mButtonState = 0;
    // Keys released while the window is away never reach us; release them now.
    for (int key = 0; key < 255; ++key) {
        if (!mKeyDown[key])
            continue;
        mLastInputUpdate = mUpdateNumber;
        mKeyDown[key] = false;
        if (key == kKeyTab && mKeyDown[kKeyControl])
            continue;
        if (mFocusWidget)
            mFocusWidget->KeyUp(key);
    }
    mHasFocus = false;
    if (mFocusWidget)
        mFocusWidget->LostFocus();
}

// ---------------------------------------------------------------------------
// Drawing.

bool WidgetManager::LockScreenImage()
{
    // A surface-backed screen is locked once for the whole draw pass.
    if (auto* surface = dynamic_cast<DDImage*>(mScreenImage))
        return surface->LockSurface();
    return false;
}

void WidgetManager::UnlockScreenImage()
{
    if (auto* surface = dynamic_cast<DDImage*>(mScreenImage))
        surface->UnlockSurface();
}

MemoryImage* WidgetManager::CreateOverlayBackImage()
{
    MemoryImage* image;
    if (mApp && mApp->mDisplay)
        image = new DDImage(mApp->mDisplay);
    else
        image = new MemoryImage();
    image->Create(mWidth, mHeight);
    image->ForceAlphaFlags(false, false);
    return image;
}

void WidgetManager::DrawWidget(const Graphics& base, Widget* widget)
{
    Graphics g(base);
    if (widget->mClip)
        g.ClipRect(widget->mX, widget->mY, widget->mWidth, widget->mHeight);
    g.Translate(widget->mX, widget->mY);
    widget->Draw(&g);
    g.Translate(-widget->mX, -widget->mY);
    widget->mDirty = false;
}

bool WidgetManager::DrawScreen()
{
    int dirtyCount = 0;
    bool overlay = false;
    bool overlayDirty = false;
    for (Widget* widget : mWidgets) {
        if (widget->mDirty)
            ++dirtyCount;
        if (widget->mOverlay) {
            overlay = true;
            if (widget->mDirty)
                overlayDirty = true;
        }
    }

    Graphics screen(mScreenImage);
    bool locked = LockScreenImage();
    int drawn = 0;

    if (dirtyCount != 0 || overlay != mHadOverlay) {
        bool drawAll = overlay != mHadOverlay;
        Graphics base = screen;
        if (overlay) {
            if (!mOverlayBackImage) {
                mOverlayBackImage = CreateOverlayBackImage();
                // A new back image holds nothing yet: every widget goes into it.
                drawAll = true;
            }
            base = Graphics(mOverlayBackImage);
        }
        for (Widget* widget : mWidgets) {
            if (widget->mOverlay)
                break;
            if (widget->mVisible && (widget->mDirty || drawAll)) {
                DrawWidget(base, widget);
                ++drawn;
            }
        }
    }

    if (overlay && (dirtyCount != 0 || drawn != 0 || overlayDirty || !mHadOverlay)) {
        screen.DrawImage(mOverlayBackImage, 0, 0);
        bool inOverlay = false;
        for (Widget* widget : mWidgets) {
            if (!inOverlay && widget->mVisible && widget->mOverlay)
                inOverlay = true;
            if (inOverlay && widget->mVisible) {
                DrawWidget(screen, widget);
                ++drawn;
            }
        }
    }

    if (locked)
        UnlockScreenImage();
    mHadOverlay = overlay;
    return drawn != 0;
}

} // namespace Kivo
