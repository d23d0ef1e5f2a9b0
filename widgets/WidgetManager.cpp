/*
 * Keeps a flat list of widgets in drawing order, bottom first and top last, and routes mouse and
 * keyboard input to them. It also tracks which widgets or parts of them need redrawing, and draws
 * the screen from that. Input state is shared by all handlers: mOverWidget is the widget under the
 * pointer, mDownWidget holds the mouse capture with its buttons in mDownButtons, mFocusWidget gets
 * keys, and mModalBase hides everything below it from the mouse. Widgets may be removed or
 * reordered from inside their own hooks. mIterationCursor and the clear-before-hook order in
 * DisableWidget, DropOverWidget and the mouse handlers keep the list walks and these pointers
 * consistent when that happens.
 */
#include "widgets/WidgetManager.h"

#include "app/KivoAppBase.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"

#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "widgets/CursorWidget.h"
#include "widgets/Widget.h"

#include <algorithm>

namespace Kivo {

namespace {

// Key codes that index mKeyDown, used to let Control+Tab pass the widgets by.
const int kKeyTab = 9;
const int kKeyControl = 17;

} // namespace

// The cursor widget is created and owned here and deleted in the destructor, whether or not it is
// in the list.
WidgetManager::WidgetManager(KivoAppBase* app) : mApp(app)
{
    mCursorWidget = new CursorWidget();
    // end() means no update walk is running, so Unlink and BringToFront never match a real node
    // outside UpdateFrame.
    mIterationCursor = mWidgets.end();
}

// Only the cursor widget and the overlay back image are deleted; the listed widgets are dropped
// from the list but not deleted here.
WidgetManager::~WidgetManager()
{
    delete mCursorWidget;
    mCursorWidget = nullptr;
    delete mOverlayBackImage;
    mOverlayBackImage = nullptr;
    mWidgets.clear();
}

// Maps a click code to one button bit: 3 gives middle, any negative code (-1 or -2) gives right,
// and anything else (1 or 2) gives left.
int WidgetManager::ButtonBit(int clickCode)
{
    if (clickCode == 3)
        return BUTTON_MIDDLE;
    if (clickCode < 0)
        return BUTTON_RIGHT;
    return BUTTON_LEFT;
}

// A linear search through the list.
bool WidgetManager::HasWidget(Widget* widget)
{
    return std::find(mWidgets.begin(), mWidgets.end(), widget) != mWidgets.end();
}

// ---------------------------------------------------------------------------
// List management.

void WidgetManager::Unlink(std::list<Widget*>::iterator node)
{
    // Erasing the node the update walk stands on would invalidate the cursor, so it moves to the
    // next node first. The flag tells UpdateFrame not to advance again, or the next widget would
    // be skipped.
    if (node == mIterationCursor) {
        mIterationCursor = std::next(node);
        mIterationModified = true;
    }
    mWidgets.erase(node);
}

// Null is ignored. A widget already in the list is neither moved nor sent OnAdded again; only the
// cursor is kept on top and the mouse re-tested. New widgets go to the end of the list, so they
// draw on top and are hit-tested first.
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
    // The cursor widget must stay the topmost entry, so each new widget is followed by moving it
    // back above.
    if (mShowCursorWidget && widget != mCursorWidget)
        BringToFront(mCursorWidget);
    RecheckMouseOver();
}

void WidgetManager::RemoveWidget(Widget* widget)
{
    // The order matters: MarkDirtyWithCovered needs the widget still in the list to find what it
    // covered, and OnRemoved runs last, after every manager reference to the widget is gone.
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
    // Moves the widget to the end of the list, the top of the drawing order.
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;
    // Splicing the walk's current node to the end would make the next step land on end() and skip
    // the rest. Advancing first keeps the walk going; when the walk reaches the moved widget
    // again, mLastUpdateNumber stops a second Update.
    if (it == mIterationCursor) {
        mIterationCursor = std::next(it);
        mIterationModified = true;
    }
    // Splicing keeps the node (and every other position) valid.
    mWidgets.splice(mWidgets.end(), mWidgets, it);
    // The inner call has widget == mCursorWidget, which ends the recursion.
    if (mShowCursorWidget && widget != mCursorWidget)
        BringToFront(mCursorWidget);
    widget->OnBroughtToFront();
}

void WidgetManager::DisableWidget(Widget* widget)
{
    // Every reference is dropped before the widget hears of it, so a hook
    // that re-enters the manager finds a consistent state.
    if (widget == mOverWidget) {
        // Each pointer is cleared before its hook runs.
        mOverWidget = nullptr;
        widget->MouseLeave();
    }
    if (widget == mDownWidget) {
        int bits = mDownButtons;
        mDownWidget = nullptr;
        mDownButtons = 0;
        // Sends a MouseUp for every captured button, so the widget does not stay pressed.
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
    // IsBelow is false for the base itself and for a null base, so clearing the base releases
    // nothing. Otherwise widgets before the base in the list lose the mouse-over, the capture and
    // the focus.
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
    // The old widget hears LostFocus before the new one is set. A widget not in the list, or null,
    // leaves no widget with the focus. GotFocus is held back while the window lacks focus; the
    // manager's GotFocus delivers it later.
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
    // The back image is screen-sized, so it is discarded; DrawScreen makes a new one at the next
    // overlay draw.
    delete mOverlayBackImage;
    mOverlayBackImage = nullptr;
}

// ---------------------------------------------------------------------------
// Updates.

bool WidgetManager::UpdateFrame()
{
    // A fresh number per pass lets each widget record that it was updated, so a widget moved later
    // in the list during the pass is not updated twice.
    ++mUpdateNumber;
    // Any MarkDirty during the walk sets this; the return value tells the caller whether something
    // changed.
    mDirtyDuringUpdate = false;
    // The cursor lives in a field so that removing or moving the current
    // widget (or any other) inside its Update keeps the walk valid.
    mIterationCursor = mWidgets.begin();
    while (mIterationCursor != mWidgets.end()) {
        Widget* widget = *mIterationCursor;
        // Reset per widget: Unlink or BringToFront of the current node during Update sets it after
        // moving the cursor themselves.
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
    // This walk calls UpdateByFraction without checking or setting mLastUpdateNumber.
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
    // Marks every widget whole; any leftover mDirtyRects are ignored while mDirtyPartial is false
    // and are cleared when the widget is drawn.
    for (Widget* widget : mWidgets) {
        widget->mDirty = true;
        widget->mDirtyPartial = false;
    }
}

// ---------------------------------------------------------------------------
// Dirtiness.

void WidgetManager::MarkDirty(Widget* widget)
{
    // Returning when the widget is already whole-dirty also ends the recursion below, since each
    // widget above spreads its mark only once. An overlay widget needs no spread because the
    // overlay pass redraws all overlay widgets. A see-through widget also needs what lies below
    // redrawn.
    mDirtyDuringUpdate = true;
    if (widget->mDirty && !widget->mDirtyPartial)
        return;
    // A widget marked in parts so far is now marked whole; the spread below
    // then covers its whole rectangle.
    widget->mDirty = true;
    widget->mDirtyPartial = false;
    widget->mDirtyRects.clear();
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
    // Unlike MarkDirty this marks unconditionally, then walks down from the widget and finally up
    // through the list.
    mDirtyDuringUpdate = true;
    widget->mDirty = true;
    widget->mDirtyPartial = false;
    widget->mDirtyRects.clear();
    if (widget->mOverlay)
        return;
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;

    if (it != mWidgets.begin()) {
        // The covered area is clipped to the screen, so a full-screen background can hide a widget
        // that hangs off an edge.
        Rect area = widget->GetRect().Intersection(Rect(0, 0, mWidth, mHeight));
        auto below = it;
        do {
            --below;
            Widget* s = *below;
            if (!s->mVisible)
                continue;
            // Contains excludes the right and bottom edges, hence the -1. For an area (100, 50,
            // 40, 20) it tests the pixels (100, 50) and (139, 69). Widgets flagged partial-cover
            // or see-through never stop the walk.
            if (!s->mPartialCover && !s->mSeeThrough &&
                s->Contains(area.mX, area.mY) &&
                s->Contains(area.mX + area.mWidth - 1, area.mY + area.mHeight - 1)) {
                // An opaque widget under the whole area: nothing further down shows.
                s->MarkDirty();
                // Everything further down lies under s, so the walk stops.
                break;
            }
            if (s->Intersects(widget))
                MarkDirty(s);
        } while (below != mWidgets.begin());
    }

    // Starts at the widget itself; that call returns at once because the widget is already
    // whole-dirty.
    for (auto up = it; up != mWidgets.end(); ++up) {
        Widget* above = *up;
        if (above->mVisible && above->Intersects(widget))
            MarkDirty(above);
    }
}

namespace {

// Largest number of separate dirty rectangles kept per list; beyond it the
// bookkeeping costs more than drawing a little more.
const size_t kMaxDirtyRects = 32;
// Two rectangles are drawn as their bounding box when it adds at most this
// many pixels: one pass over the widgets instead of two.
const long kJoinSlack = 32 * 32;

long Area(const Rect& r)
{
    // Multiplied in long rather than int.
    return static_cast<long>(r.mWidth) * r.mHeight;
}

Rect Bounds(const Rect& a, const Rect& b)
{
    // The smallest rectangle holding both: (0, 0, 10, 10) and (20, 5, 10, 10) give (0, 0, 30, 15).
    int left = std::min(a.mX, b.mX);
    int top = std::min(a.mY, b.mY);
    int right = std::max(a.mX + a.mWidth, b.mX + b.mWidth);
    int bottom = std::max(a.mY + a.mHeight, b.mY + b.mHeight);
    return Rect(left, top, right - left, bottom - top);
}

bool Overlap(const Rect& a, const Rect& b)
{
    // Edges are half-open, so (0, 0, 10, 10) and (10, 0, 5, 5) only touch and do not overlap.
    return a.mX < b.mX + b.mWidth && b.mX < a.mX + a.mWidth && a.mY < b.mY + b.mHeight && b.mY < a.mY + a.mHeight;
}

bool Empty(const Rect& r)
{
    // Zero or negative width or height.
    return r.mWidth <= 0 || r.mHeight <= 0;
}

bool Inside(const Rect& outer, const Rect& inner)
{
    // Edges may coincide, so a rectangle lies inside itself.
    return inner.mX >= outer.mX && inner.mY >= outer.mY && inner.mX + inner.mWidth <= outer.mX + outer.mWidth &&
           inner.mY + inner.mHeight <= outer.mY + outer.mHeight;
}

} // namespace

void WidgetManager::AddDirtyRect(std::vector<Rect>& rects, const Rect& rect)
{
    // With e = (0, 0, 10, 10) and r = (20, 0, 10, 10), the box (0, 0, 30, 10) has area 300, no
    // more than 100 + 100 + 1024, so they join. r = (500, 0, 10, 10) gives a box of 5100 and stays
    // separate. Each join removes one entry, so the restarts end.
    if (Empty(rect))
        return;
    Rect r = rect;
    // Joining can make the box overlap others it did not before: start over
    // until it overlaps none, so the list stays disjoint.
    for (size_t i = 0; i < rects.size();) {
        const Rect& e = rects[i];
        Rect box = Bounds(e, r);
        if (Overlap(e, r) || Area(box) <= Area(e) + Area(r) + kJoinSlack) {
            r = box;
            rects.erase(rects.begin() + static_cast<long>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    rects.push_back(r);
    // Past the limit the whole list collapses into one bounding box.
    if (rects.size() > kMaxDirtyRects) {
        Rect box = rects[0];
        for (const Rect& e : rects)
            box = Bounds(box, e);
        rects.assign(1, box);
    }
}

void WidgetManager::MarkDirty(Widget* widget, const Rect& rect)
{
    // Parts are kept only for a widget that stays inside its rectangle and
    // hides what lies below it; anything else is marked whole.
    if (!widget->mClip || widget->mOverlay || widget->mSeeThrough) {
        MarkDirty(widget);
        return;
    }
    // rect is in widget coordinates and is cut to the widget's own size. A part wholly outside
    // marks nothing.
    const Rect area = rect.Intersection(Rect(0, 0, widget->mWidth, widget->mHeight));
    if (Empty(area))
        return;
    mDirtyDuringUpdate = true;
    if (widget->mDirty) {
        // A whole-dirty widget has nothing to add, and its whole mark has already spread to the
        // widgets above.
        if (!widget->mDirtyPartial)
            return;
        AddDirtyRect(widget->mDirtyRects, area);
    } else {
        widget->mDirty = true;
        widget->mDirtyPartial = true;
        widget->mDirtyRects.assign(1, area);
    }
    auto it = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (it == mWidgets.end())
        return;
    // What overlaps the part from above must be drawn again over it.
    const Rect onScreen(area.mX + widget->mX, area.mY + widget->mY, area.mWidth, area.mHeight);
    for (++it; it != mWidgets.end(); ++it) {
        Widget* above = *it;
        if (!above->mVisible)
            continue;
        const Rect cut = onScreen.Intersection(above->GetRect());
        if (!Empty(cut))
            MarkDirty(above, Rect(cut.mX - above->mX, cut.mY - above->mY, cut.mWidth, cut.mHeight));
    }
}

void WidgetManager::MarkScreenAreaDirty(const Rect& area)
{
    // area is in screen coordinates. A part reached again through the spread overlaps itself, so
    // AddDirtyRect merges it rather than listing it twice.
    for (Widget* widget : mWidgets) {
        if (!widget->mVisible)
            continue;
        const Rect cut = area.Intersection(widget->GetRect());
        if (!Empty(cut))
            MarkDirty(widget, Rect(cut.mX - widget->mX, cut.mY - widget->mY, cut.mWidth, cut.mHeight));
    }
}

bool WidgetManager::AnyDirty() const
{
    // Hidden widgets are not counted even when dirty.
    for (const Widget* widget : mWidgets)
        if (widget->mDirty && widget->mVisible)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Hit-testing and the mouse.

Widget* WidgetManager::GetWidgetAt(int x, int y)
{
    // Searches from the top down through the inset rectangles. A disabled widget under the point
    // ends the search with no result. An IsPointInside refusal lets the search go on below. The
    // modal base is tested, and then nothing below it is.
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
    // True only when a comes before b in the list; false when a equals b or either one is missing.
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
    // Cleared before the hook, so a re-entering hook sees no over widget.
    mOverWidget = nullptr;
    if (old)
        old->MouseLeave();
}

void WidgetManager::MoveCursorWidget(int x, int y)
{
    Point hotSpot = mCursorWidget->GetHotSpot();
    // Puts the hot spot under the pointer: hot spot (4, 2) and mouse (100, 50) place the widget at
    // (96, 48).
    mCursorWidget->Move(x - hotSpot.mX, y - hotSpot.mY);
}

void WidgetManager::MousePosition(int x, int y)
{
    int oldX = mLastMouseX;
    int oldY = mLastMouseY;
    mLastMouseX = x;
    mLastMouseY = y;
    bool moved = x != oldX || y != oldY;

    // The old widget leaves before the new one enters. MouseMove follows MouseEnter so the new
    // widget learns the position at once; an unchanged widget hears MouseMove only when the
    // pointer really moved.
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
    // Called after list changes. Without a capture the pointer is simply re-tested while it is in
    // the window. With a capture only leaving is handled here; MouseDrag re-enters.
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
    // With buttons captured, movement is a drag.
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
    // mButtonState holds every pressed button, mDownButtons those sent to the captured widget. A
    // press on empty space still sets its bit, so later moves go through MouseDrag until release.
    mButtonState |= bit;
    MousePosition(x, y);

    // A second button goes to the widget that already has the capture.
    Widget* widget = mDownWidget ? mDownWidget : GetWidgetAt(x, y);
    mDownButtons |= bit;
    mDownWidget = widget;
    if (widget) {
        // The focus moves before the widget hears the press.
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
        // The capture ends with its last button and is cleared before the hook, so the hook can
        // start a new one. MousePosition then re-tests the pointer with no capture.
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
    // During a drag only the captured widget can be the over widget: it leaves when the pointer is
    // off it and enters again when the pointer comes back.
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
    // Each release uses the last known mouse position and single-click codes, in the order left,
    // right, middle.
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
    // Capture state is cleared before the hooks, as in DisableWidget.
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
    // The wheel goes to the focus widget, not the widget under the pointer.
    if (mFocusWidget)
        mFocusWidget->MouseWheel(delta);
}

// ---------------------------------------------------------------------------
// Keyboard and focus. Keys go to the focus widget; while no widget has the
// focus they go to the application's own handlers, so a game without any
// focusable widget still gets its keys.

bool WidgetManager::IsKeyDown(int key) const
{
    // Codes outside 0 to 254 are never recorded and read as up.
    return key >= 0 && key < 255 && mKeyDown[key];
}

bool WidgetManager::KeyDown(int key)
{
    mLastInputUpdate = mUpdateNumber;
    // Out-of-range codes are still passed on, just not recorded.
    if (key >= 0 && key < 255)
        mKeyDown[key] = true;
    if (mFocusWidget)
        mFocusWidget->KeyDown(key);
    else if (mApp)
        mApp->KeyDown(key);
    return true;
}

bool WidgetManager::KeyUp(int key)
{
    mLastInputUpdate = mUpdateNumber;
    // The key state is cleared before the Control+Tab check, so a swallowed Tab does not stay
    // down.
    if (key >= 0 && key < 255)
        mKeyDown[key] = false;
    // Control+Tab belongs to the system (window switching), not to the widgets.
    if (key == kKeyTab && mKeyDown[kKeyControl])
        return true;
    if (mFocusWidget)
        mFocusWidget->KeyUp(key);
    else if (mApp)
        mApp->KeyUp(key);
    return true;
}

bool WidgetManager::KeyChar(char ch)
{
    mLastInputUpdate = mUpdateNumber;
    // Same rule for the typed Tab character.
    if (ch == '\t' && mKeyDown[kKeyControl])
        return true;
    if (mFocusWidget)
        mFocusWidget->KeyChar(ch);
    else if (mApp)
        mApp->KeyChar(ch);
    return true;
}

void WidgetManager::GotFocus()
{
    mLastInputUpdate = mUpdateNumber;
    // Repeated calls are ignored; the focus widget regains GotFocus it lost when the window lost
    // focus.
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
    // Keys go up in ascending code order, so Tab (9) is checked while Control (17) is still
    // recorded down, and that Tab is swallowed as in KeyUp.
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
        else if (mApp)
            mApp->KeyUp(key);
    }
    // mFocusWidget is kept, so the next window focus restores it.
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
    // Only surface-backed screens lock; the result tells the caller whether to unlock.
    return false;
}

void WidgetManager::UnlockScreenImage()
{
    if (auto* surface = dynamic_cast<DDImage*>(mScreenImage))
        surface->UnlockSurface();
}

// The image is sized to the manager and owned by mOverlayBackImage until Resize or the destructor
// deletes it.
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
    // A copy, so clipping and translation never carry over to the next widget.
    Graphics g(base);
    if (widget->mClip)
        g.ClipRect(widget->mX, widget->mY, widget->mWidth, widget->mHeight);
    g.Translate(widget->mX, widget->mY);
    widget->Draw(&g);
    g.Translate(-widget->mX, -widget->mY);
    // Drawing the whole widget clears any partial mark.
    widget->mDirty = false;
    widget->mDirtyPartial = false;
    widget->mDirtyRects.clear();
}

bool WidgetManager::DrawDirtyAreas()
{
    // Dirty parts and whole widgets become screen areas, merged into a disjoint list.
    const Rect screenRect(0, 0, mWidth, mHeight);
    std::vector<Rect> areas;
    for (Widget* widget : mWidgets) {
        if (!widget->mVisible || !widget->mDirty)
            continue;
        if (widget->mDirtyPartial) {
            for (const Rect& r : widget->mDirtyRects)
                AddDirtyRect(areas,
                             Rect(r.mX + widget->mX, r.mY + widget->mY, r.mWidth, r.mHeight).Intersection(screenRect));
        } else {
            AddDirtyRect(areas, widget->GetRect().Intersection(screenRect));
        }
    }

    Graphics screen(mScreenImage);
    bool locked = LockScreenImage();
    int drawn = 0;
    // Each area is drawn from the topmost visible opaque widget that holds it, upward, clipped to
    // the area; with no such widget it starts at the bottom.
    for (const Rect& area : areas) {
        // Nothing below the topmost widget that hides the whole area shows there.
        auto start = mWidgets.begin();
        for (auto it = mWidgets.end(); it != mWidgets.begin();) {
            --it;
            Widget* w = *it;
            if (w->mVisible && !w->mPartialCover && !w->mSeeThrough && Inside(w->GetRect(), area)) {
                start = it;
                break;
            }
        }
        Graphics clipped(screen);
        clipped.ClipRect(area.mX, area.mY, area.mWidth, area.mHeight);
        for (auto it = start; it != mWidgets.end(); ++it) {
            Widget* w = *it;
            if (w->mVisible && Overlap(w->GetRect(), area)) {
                DrawWidget(clipped, w);
                ++drawn;
            }
        }
    }
    // Dirty widgets hidden under a cover are as good as drawn.
    for (Widget* widget : mWidgets) {
        // Hidden widgets keep their marks.
        if (widget->mVisible) {
            widget->mDirty = false;
            widget->mDirtyPartial = false;
            widget->mDirtyRects.clear();
        }
    }
    if (locked)
        UnlockScreenImage();
    // The areas drawn are left in mDrawnRects.
    mDrawnRects = std::move(areas);
    return drawn != 0;
}

bool WidgetManager::DrawScreen()
{
    int dirtyCount = 0;
    bool overlay = false;
    bool overlayDirty = false;
    bool partial = false;
    bool unclipped = false;
    // Counting dirty widgets, visible partial marks, visible unclipped widgets and overlay widgets
    // chooses the drawing path below.
    for (Widget* widget : mWidgets) {
        if (widget->mDirty)
            ++dirtyCount;
        if (widget->mDirty && widget->mDirtyPartial && widget->mVisible)
            partial = true;
        if (widget->mVisible && !widget->mClip)
            unclipped = true;
        if (widget->mOverlay) {
            overlay = true;
            if (widget->mDirty)
                overlayDirty = true;
        }
    }
    mDrawnRects.clear();
    // Nothing to draw (the usual idle step): no need to lock the screen.
    if (dirtyCount == 0 && overlay == mHadOverlay)
        return false;
    // Parts of widgets are drawn area by area; the overlay cache and widgets
    // that draw outside their rectangles need the whole-widget pass below.
    // The 3D path draws the whole frame each time anyway.
    const bool threeD = mApp && mApp->mDisplay && mApp->mDisplay->mIs3D;
    // Parts are drawn area by area only without an overlay now or last time, without unclipped
    // visible widgets, with a screen image and off the 3D path.
    if (partial && !overlay && !mHadOverlay && !unclipped && mScreenImage && !threeD)
        return DrawDirtyAreas();

    Graphics screen(mScreenImage);
    bool locked = LockScreenImage();
    int drawn = 0;

    if (dirtyCount != 0 || overlay != mHadOverlay) {
        // When the overlay appears or disappears, every widget is redrawn.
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
            // Widgets from the first overlay widget on are left to the overlay pass.
            if (widget->mOverlay)
                break;
            if (widget->mVisible && (widget->mDirty || drawAll)) {
                DrawWidget(base, widget);
                ++drawn;
                // Without an overlay, drawn areas are recorded; an unclipped widget may draw
                // anywhere, so it records the whole screen.
                if (!overlay)
                    AddDirtyRect(mDrawnRects, widget->mClip ? widget->GetRect().Intersection(Rect(0, 0, mWidth, mHeight))
                                                           : Rect(0, 0, mWidth, mHeight));
            }
        }
    }

    // The back image is copied to the screen, then every visible widget from the first visible
    // overlay widget upward is drawn over it.
    if (overlay && (dirtyCount != 0 || drawn != 0 || overlayDirty || !mHadOverlay)) {
        screen.DrawImage(mOverlayBackImage, 0, 0);
        AddDirtyRect(mDrawnRects, Rect(0, 0, mWidth, mHeight));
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
    // Remembered so the next call can tell when the overlay appears or disappears.
    mHadOverlay = overlay;
    return drawn != 0;
}

} // namespace Kivo
