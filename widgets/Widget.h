#pragma once
#include "app/KivoApi.h"
#include "graphics/Color.h"
#include "graphics/Insets.h"
#include "graphics/Point.h"
#include "graphics/Rect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

class Graphics;
class Image;
class WidgetManager;

// Base of everything on screen: a rectangle in screen coordinates with flags
// for drawing and input, a small colour table and the event hooks that the
// widget manager calls. Widgets are not nested; positions are screen
// positions, and mouse coordinates handed to the hooks are relative to the
// widget's top-left corner. Main thread only.
class KIVO_API Widget {
    // The manager's update number at this widget's last Update, so that one
    // pass never updates it twice.
    friend class WidgetManager;
    uint32_t mLastUpdateNumber = 0;

public:
    int mX = 0;      // left edge in screen pixels; change it with Resize or Move
    int mY = 0;      // top edge in screen pixels
    int mWidth = 0;  // width in pixels
    int mHeight = 0; // height in pixels
    bool mDirty = true; // must be redrawn at the next draw; set it with MarkDirty
    // While set, only mDirtyRects (widget coordinates) need drawing, not the
    // whole widget; cleared whenever the whole widget is marked or drawn.
    bool mDirtyPartial = false;
    std::vector<Rect> mDirtyRects; // the parts to redraw while mDirtyPartial is set (widget coordinates)
    bool mVisible = true;      // drawn and hit-tested; change it with SetVisible
    bool mMouseVisible = true; // can be found under the mouse (clear it for decorations)
    bool mClip = true;         // drawing is clipped to the widget's rectangle
    bool mOverlay = false;     // drawn above all other widgets; change it with SetOverlay
    bool mDisabled = false;    // takes no mouse input and hides what lies below from the mouse; see SetDisabled
    bool mHasFocus = false;    // holds the keyboard focus (the manager sets it)
    bool mIsDown = false;      // a mouse button went down on it and is not released yet
    bool mIsOver = false;      // the mouse is over it
    bool mPartialCover = false; // never counts as covering what lies below
    bool mSeeThrough = false;   // what lies below shows through
    WidgetManager* mManager = nullptr; // the manager holding it, null outside one; not owned
    std::vector<Color> mColors; // colour table from index 0, for the game's own use; see SetColor
    Insets mHitInsets;          // margins taken off the rectangle for hit-testing, in pixels
    bool mWantsHandCursor = false; // show the hand cursor while the mouse is over it
    int mUpdateCount = 0;          // Update calls received so far
    Widget* mPrevTabStop = nullptr; // gets the focus on Shift+Tab; not owned (see LinkTabStops)
    Widget* mNextTabStop = nullptr; // gets the focus on Tab; not owned

    // An empty widget at (0, 0) of size 0 x 0; give it a place with Resize.
    Widget() = default;
    Widget(const Widget&) = delete; // not copyable: a widget is one thing on screen
    Widget& operator=(const Widget&) = delete; // not assignable

    /* ---- virtual operations, in slot order (keep it) ---- */
    // Remove the widget from its manager before deleting it (or use the
    // application's deferred deletion while the manager's update runs).
    virtual ~Widget() = default;
    // Called by the manager's AddWidget; stores the manager. Override to set up, calling the base.
    virtual void OnAdded(WidgetManager* manager);
    // Called by the manager's RemoveWidget; clears mManager. Override to clean up, calling the base.
    virtual void OnRemoved(WidgetManager* manager);
    // Called after the manager's BringToFront moved it to the top.
    virtual void OnBroughtToFront() {}
    // Shows or hides it; hiding redraws what it covered, and the mouse is re-tested.
    virtual void SetVisible(bool visible);
    // Replaces the colour table with count colours read from values as (red, green, blue, alpha) quadruples.
    virtual void SetColorsRGBA(const int* values, int count);
    // Replaces the colour table with count opaque colours read from values as (red, green, blue) triples.
    virtual void SetColorsRGB(const int* values, int count);
    // Stores a colour at index, growing the table with opaque black; marks the widget dirty.
    virtual void SetColor(int index, const Color& color);
    // The colour at index, growing the table with opaque black when index lies beyond it.
    virtual Color& GetColor(int index);
    // Moves it into (or out of) the overlay drawn above all other widgets.
    virtual void SetOverlay(bool overlay);
    // Disables (or enables) mouse input; disabling drops the manager's focus, capture and mouse-over on it.
    virtual void SetDisabled(bool disabled);
    // Switches the application's cursor to the hand (true) or the arrow (false).
    virtual void UseHandCursor(bool hand);
    // Resize with the rectangle's position and size.
    virtual void ResizeTo(const Rect& rect);
    // Places it at (x, y) with the given size, in screen pixels; redraws the old and new areas. Unchanged values do nothing.
    virtual void Resize(int x, int y, int width, int height);
    // Resize to (x, y) keeping the size.
    virtual void Move(int x, int y);
    // Return true to take the keyboard focus when clicked (default false).
    virtual bool WantsFocus() { return false; }
    // Draws the widget; g is already translated to its top-left corner (and clipped to it when mClip). Override it.
    virtual void Draw(Graphics* g) {}
    // Game logic, once per update step of the main loop; the default counts mUpdateCount. Override it, calling the base.
    virtual void Update();
    // Between updates when smooth motion is on: fraction (0 to 1) of the way to the next update.
    virtual void UpdateByFraction(float fraction) {}
    // It has the keyboard focus now (sets mHasFocus).
    virtual void GotFocus();
    // It lost the keyboard focus (clears mHasFocus).
    virtual void LostFocus();
    // A typed character while it has the focus: its Latin-1 code (below 256) as a byte; Return, Backspace, Tab
    // and Escape come as 13, 8, 9, 27.
    virtual void KeyChar(char ch) {}
    // A key went down while it has the focus (a Key code); the default moves the focus on Tab and Shift+Tab.
    virtual void KeyDown(int key);
    // A key went up while it has the focus (a Key code).
    virtual void KeyUp(int key) {}
    // The mouse came over it; sets mIsOver and shows the hand cursor when mWantsHandCursor.
    virtual void MouseEnter();
    // The mouse left it; clears mIsOver and restores the arrow when mWantsHandCursor.
    virtual void MouseLeave();
    // The mouse moved over it, to (x, y) relative to its top-left corner.
    virtual void MouseMove(int x, int y) {}
    // A button went down on it: button 0 left, 1 right, 2 middle; clicks 2 for a double click. Relative (x, y).
    virtual void MouseButtonDown(int x, int y, int button, int clicks) {}
    // A button went down on it, as a click code (1 left, 2 left double, -1 right, -2 right double, 3 middle);
    // sets mIsDown and calls MouseButtonDown. Override either level.
    virtual void MouseDown(int x, int y, int clickCode);
    // A button was released after going down on it; same buttons and clicks as MouseButtonDown.
    virtual void MouseButtonUp(int x, int y, int button, int clicks) {}
    // A button was released after going down on it, as a click code; calls MouseReleased, then MouseButtonUp.
    virtual void MouseUp(int x, int y, int clickCode);
    // A button held on it was released (clears mIsDown); relative (x, y).
    virtual void MouseReleased(int x, int y);
    // The mouse moved with a button held on it (also outside it), to (x, y) relative to its corner.
    virtual void MouseDrag(int x, int y) {}
    // The wheel turned while it has the focus; positive is away from the user.
    virtual void MouseWheel(int delta) {}
    // Whether relative (x, y) belongs to it, for non-rectangular widgets (default true).
    virtual bool IsPointInside(int x, int y) { return true; }
    // Text centred across the widget, baseline at y, drawn in shadowColor at shadowOffset and then in color
    // with g's font. Returns the area touched (widget coordinates).
    virtual Rect DrawCenteredTextShadowed(Graphics* g, int y, const std::string& text, const Color& color,
                                          const Color& shadowColor, const Point& shadowOffset);
    // Text centred across the widget, baseline at y, in g's font and colour. Returns the area touched.
    virtual Rect DrawCenteredText(Graphics* g, int y, const std::string& text);
    // Graphics::DrawTextLine with the colour codes switched on for the call. Returns the width in pixels.
    virtual int DrawTextAligned(Graphics* g, const std::string& text, int x, int y, int width,
                                int justification, bool draw, int start, int length);
    // Graphics::DrawTextWrapped with the colour codes switched on for the call. Returns the height used.
    virtual int DrawWrappedText(Graphics* g, const Rect& rect, const std::string& text, int lineSpacing,
                                int justification);
    // The height that word-wrapped text takes in width pixels with g's font, without drawing.
    virtual int MeasureWrappedText(Graphics* g, int width, const std::string& text, int lineSpacing);
    // The decimal digits of number (1 for 0 to 9).
    virtual int CountDigits(int number);
    // Draws number at (x, y) from strip, an image of the ten digits 0-9 side by side, spacing pixels apart.
    virtual void DrawDigitStrip(Graphics* g, int number, int x, int y, Image* strip, int spacing);
    // Whether screen point (x, y) lies in its rectangle (right and bottom edges excluded).
    virtual bool Contains(int x, int y);
    // The rectangle less mHitInsets, in screen pixels: where the mouse finds it.
    virtual Rect GetInsetRect();
    // The rectangle (mX, mY, mWidth, mHeight) in screen pixels.
    virtual Rect GetRect();
    // Whether the two rectangles overlap (touching edges do not).
    virtual bool Intersects(Widget* other);
    // Marks it for redrawing together with what it covers (use when it moves, shrinks or becomes see-through).
    virtual void MarkDirtyWithCovered();
    // Marks it for redrawing at the next draw, with the widgets above that overlap it.
    virtual void MarkDirty();
    // Marks only a part (widget coordinates) for redrawing: what changed in a
    // large widget, so the draw step need not redraw and present all of it.
    void MarkDirty(const Rect& rect);
};

} // namespace Kivo
