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
// screen image. Widgets are not owned. Main thread only; the application
// owns the one manager (its mWidgetManager).
class KIVO_API WidgetManager {
    // Update walk state and the overlay cache; only the manager itself uses them.
    int mLastInputUpdate = 0;      // mUpdateNumber at the last input of any kind
    bool mIterationModified = false; // the list changed under the running update walk
    std::list<Widget*>::iterator mIterationCursor; // mWidgets.end() when no walk runs
    // The screen without the overlay widgets; owned, made on first use.
    MemoryImage* mOverlayBackImage = nullptr;
    bool mHadOverlay = false; // the previous draw had overlay widgets

public:
    // Bits of mDownButtons and mButtonState.
    enum {
        BUTTON_LEFT = 1,   // left button
        BUTTON_RIGHT = 2,  // right button
        BUTTON_MIDDLE = 4, // middle button
    };

    int mUpdateNumber = 0; // counts UpdateFrame and UpdateFrameFraction calls
    KivoAppBase* mApp; // the application that made it; not owned
    // The display's screen image; not owned. The display (a surface-backed
    // image deriving from MemoryImage) hands it in after every (re)initialisation.
    MemoryImage* mScreenImage = nullptr;
    int mWidth = 0;  // screen width in pixels (Resize)
    int mHeight = 0; // screen height in pixels
    CursorWidget* mCursorWidget; // the software cursor; owned
    bool mShowCursorWidget = false; // keep mCursorWidget on top, following the mouse
    std::list<Widget*> mWidgets; // bottom to top; not owned
    bool mHasFocus = true;       // the application window has the keyboard focus
    Widget* mFocusWidget = nullptr; // gets the keys and the wheel; null for none (keys then go to the application)
    Widget* mDownWidget = nullptr;  // has the mouse capture: a button went down on it and is still held
    Widget* mOverWidget = nullptr;  // under the mouse
    Widget* mModalBase = nullptr;   // widgets below it take no mouse input; see SetModalBase
    bool mMouseIn = false;          // the mouse is inside the window
    int mLastMouseX = 0;            // last mouse position, screen pixels
    int mLastMouseY = 0;            // last mouse position, screen pixels
    int mDownButtons = 0;           // BUTTON_ bits held on mDownWidget; 0 ends the capture
    int mButtonState = 0;           // BUTTON_ bits physically held
    bool mKeyDown[255] = {};        // held state by key code; prefer IsKeyDown
    bool mDirtyDuringUpdate = false; // some widget was marked dirty since the update pass began
    // Screen areas the last DrawScreen drew into (disjoint); presenting
    // needs to send only these.
    std::vector<Rect> mDrawnRects;

    // Made by the application, which owns it; a game uses the application's.
    explicit WidgetManager(KivoAppBase* app);
    WidgetManager(const WidgetManager&) = delete; // not copyable: the application has exactly one
    WidgetManager& operator=(const WidgetManager&) = delete; // not assignable
    // Deletes the cursor widget and the overlay cache, not the widgets in the list.
    virtual ~WidgetManager();

    /* ---- list management ---- */
    // Puts a widget on top (it is not owned: remove it before deleting it) and calls its OnAdded.
    void AddWidget(Widget* widget);
    // Takes a widget out, redrawing what it covered; drops every reference to it and calls OnRemoved.
    void RemoveWidget(Widget* widget);
    // Moves a widget to the top of the list (drawn last, hit first).
    void BringToFront(Widget* widget);
    // Drops the mouse-over, capture, focus and modal-base references to a widget.
    void DisableWidget(Widget* widget);
    // Makes widgets below this one deaf to the mouse (a modal dialog); null ends it.
    void SetModalBase(Widget* widget);
    // Gives the keyboard focus to a widget in the list; null takes it away (keys then go to the application).
    void SetFocus(Widget* widget);
    // Sets the screen size in pixels.
    void Resize(int width, int height);

    /* ---- per-update calls from the application ---- */
    // Calls Update on every widget once; returns whether anything was marked dirty.
    bool UpdateFrame();
    // Calls UpdateByFraction on every widget; returns whether anything was marked dirty.
    bool UpdateFrameFraction(float fraction);
    // Redraws the dirty widgets into the screen image; returns whether it drew any.
    bool DrawScreen();
    // Marks every widget dirty (a full redraw).
    void MarkAllDirty();

    /* ---- dirtiness ---- */
    // Widget::MarkDirty: marks it and the visible widgets above that overlap it.
    void MarkDirty(Widget* widget);
    // Widget::MarkDirtyWithCovered: also marks what lies below it.
    void MarkDirtyWithCovered(Widget* widget);
    // Marks a part of a widget (widget coordinates); see Widget::MarkDirty(Rect).
    void MarkDirty(Widget* widget, const Rect& rect);
    // Marks an area of the screen on every visible widget under it.
    void MarkScreenAreaDirty(const Rect& area);
    // Whether any widget waits to be redrawn.
    bool AnyDirty() const;

    // Adds a rectangle to a list of disjoint ones, joining it with those it
    // overlaps or nearly fills a box with; a long list becomes one box.
    static void AddDirtyRect(std::vector<Rect>& rects, const Rect& rect);

    /* ---- input, fed by the application (or a demo); screen coordinates ---- */
    // The mouse moved (a drag while buttons are held on a widget).
    void MouseMove(int x, int y);
    // A button went down, as a click code (see Widget::MouseDown).
    void MouseDown(int x, int y, int clickCode);
    // A button was released, as a click code.
    void MouseUp(int x, int y, int clickCode);
    // The mouse moved with buttons held on the capturing widget.
    void MouseDrag(int x, int y);
    // The mouse left the window.
    void MouseExit(int x, int y);
    // The wheel turned; goes to the focus widget.
    void MouseWheel(int delta);
    // Keys go to the focus widget, or to the application's KeyDown, KeyUp
    // and KeyChar while no widget has the focus.
    bool KeyDown(int key);
    // A key went up; see KeyDown. Always true.
    bool KeyUp(int key);
    // A typed character; see KeyDown. Always true.
    bool KeyChar(char ch);
    // The window got the keyboard focus back.
    void GotFocus();
    // The window lost the keyboard focus: held keys are released to the focus widget.
    void LostFocus();
    // Releases the buttons held on the capturing widget (the window lost the mouse).
    void ReleaseMouseDown();
    // Updates the mouse-over widget for a mouse at (x, y), with MouseEnter, MouseLeave and MouseMove.
    void MousePosition(int x, int y);
    // Re-tests what lies under the mouse after widgets moved, appeared or vanished.
    void RecheckMouseOver();

    /* ---- queries ---- */
    // The topmost widget taking the mouse at screen (x, y), or null.
    Widget* GetWidgetAt(int x, int y);
    // Whether a lies below b in the list.
    bool IsBelow(Widget* a, Widget* b);
    // Whether the widget is in the list.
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
