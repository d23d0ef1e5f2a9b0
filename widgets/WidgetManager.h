#pragma once
#include "app/KivoApi.h"
#include "graphics/Rect.h"

#include <list>
#include <vector>

namespace Kivo {

class CursorWidget;
class Graphics;
class KivoAppBase;
class MemoryImage;
class Widget;

// Holds the widgets in one list from bottom to top, routes mouse and keyboard
// input to them, runs their updates and redraws the dirty ones into the
// screen image. Widgets are not owned.
class KIVO_API WidgetManager {
public:
    // Bits of mDownButtons and mButtonState.
    enum {
        BUTTON_LEFT = 1,
        BUTTON_RIGHT = 2,
        BUTTON_MIDDLE = 4,
    };

    int mUpdateNumber = 0;
    KivoAppBase* mApp; // not owned
    // The display's screen image; not owned. The display (a surface-backed
    // image deriving from MemoryImage) hands it in after every (re)initialisation.
    MemoryImage* mScreenImage = nullptr;
    // The screen without the overlay widgets; owned, made on first use.
    MemoryImage* mOverlayBackImage = nullptr;
    bool mHadOverlay = false;
    int mWidth = 0;
    int mHeight = 0;
    CursorWidget* mCursorWidget; // owned
    bool mShowCursorWidget = false;
    std::list<Widget*> mWidgets; // bottom to top
    bool mHasFocus = true;       // the application window has the keyboard focus
    Widget* mFocusWidget = nullptr;
    Widget* mDownWidget = nullptr;
    Widget* mOverWidget = nullptr;
    Widget* mModalBase = nullptr;
    bool mMouseIn = false;
    int mLastMouseX = 0;
    int mLastMouseY = 0;
    int mDownButtons = 0;
    int mButtonState = 0;
    int mLastInputUpdate = 0;
    bool mIterationModified = false;
    std::list<Widget*>::iterator mIterationCursor; // mWidgets.end() when no walk runs
    bool mKeyDown[255] = {};
    bool mDirtyDuringUpdate = false;
    // Screen areas the last DrawScreen drew into (disjoint); presenting
    // needs to send only these.
    std::vector<Rect> mDrawnRects;

    explicit WidgetManager(KivoAppBase* app);
    WidgetManager(const WidgetManager&) = delete;
    WidgetManager& operator=(const WidgetManager&) = delete;
    virtual ~WidgetManager();

    // ---- list management ----
    void AddWidget(Widget* widget);
    void RemoveWidget(Widget* widget);
    void BringToFront(Widget* widget);
    void DisableWidget(Widget* widget);
    void SetModalBase(Widget* widget);
    void SetFocus(Widget* widget);
    void Resize(int width, int height);

    // ---- per-update calls from the application ----
    bool UpdateFrame();
    bool UpdateFrameFraction(float fraction);
    bool DrawScreen();
    void MarkAllDirty();

    // ---- dirtiness ----
    void MarkDirty(Widget* widget);
    void MarkDirtyWithCovered(Widget* widget);
    // Marks a part of a widget (widget coordinates); see Widget::MarkDirty(Rect).
    void MarkDirty(Widget* widget, const Rect& rect);
    // Marks an area of the screen on every visible widget under it.
    void MarkScreenAreaDirty(const Rect& area);
    bool AnyDirty() const;

    // Adds a rectangle to a list of disjoint ones, joining it with those it
    // overlaps or nearly fills a box with; a long list becomes one box.
    static void AddDirtyRect(std::vector<Rect>& rects, const Rect& rect);

    // ---- input ----
    void MouseMove(int x, int y);
    void MouseDown(int x, int y, int clickCode);
    void MouseUp(int x, int y, int clickCode);
    void MouseDrag(int x, int y);
    void MouseExit(int x, int y);
    void MouseWheel(int delta);
    // Keys go to the focus widget, or to the application's KeyDown, KeyUp
    // and KeyChar while no widget has the focus.
    bool KeyDown(int key);
    bool KeyUp(int key);
    bool KeyChar(char ch);
    void GotFocus();
    void LostFocus();
    void ReleaseMouseDown();
    void MousePosition(int x, int y);
    void RecheckMouseOver();

    // ---- queries ----
    Widget* GetWidgetAt(int x, int y);
    bool IsBelow(Widget* a, Widget* b);
    bool HasWidget(Widget* widget);
    // Whether a key code (Key::Left, 'A', ...) is held; false outside 0-254.
    bool IsKeyDown(int key) const;

    // The button bit of a click code: middle (3), right (negative), else left.
    static int ButtonBit(int clickCode);

private:
    // Takes a node out of the list; a walk standing on it moves to the next one.
    void Unlink(std::list<Widget*>::iterator node);
    void ReleaseButtons(Widget* widget, int bits);
    void DropOverWidget();
    void MoveCursorWidget(int x, int y);
    void DrawWidget(const Graphics& base, Widget* widget);
    // Redraws only the dirty areas: within each, every widget from the
    // topmost one that covers it upwards, clipped to it.
    bool DrawDirtyAreas();
    // The screen image may live in a display surface that must be locked
    // while widgets draw into it; a plain memory image needs no lock.
    bool LockScreenImage();
    void UnlockScreenImage();
    MemoryImage* CreateOverlayBackImage();
};

} // namespace Kivo
