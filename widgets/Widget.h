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
// widget's top-left corner.
class KIVO_API Widget {
public:
    uint32_t mLastUpdateNumber = 0; // manager's update number at the last Update
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
    bool mDirty = true;
    // While set, only mDirtyRects (widget coordinates) need drawing, not the
    // whole widget; cleared whenever the whole widget is marked or drawn.
    bool mDirtyPartial = false;
    std::vector<Rect> mDirtyRects;
    bool mVisible = true;
    bool mMouseVisible = true;
    bool mClip = true;
    bool mOverlay = false;
    bool mDisabled = false;
    bool mHasFocus = false;
    bool mIsDown = false;
    bool mIsOver = false;
    bool mPartialCover = false; // never counts as covering what lies below
    bool mSeeThrough = false;   // what lies below shows through
    WidgetManager* mManager = nullptr; // not owned
    std::vector<Color> mColors;
    Insets mHitInsets;
    bool mWantsHandCursor = false;
    int mUpdateCount = 0;
    Widget* mPrevTabStop = nullptr; // not owned
    Widget* mNextTabStop = nullptr; // not owned

    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~Widget() = default;
    virtual void OnAdded(WidgetManager* manager);
    virtual void OnRemoved(WidgetManager* manager);
    virtual void OnBroughtToFront() {}
    virtual void SetVisible(bool visible);
    virtual void SetColorsRGBA(const int* values, int count);
    virtual void SetColorsRGB(const int* values, int count);
    virtual void SetColor(int index, const Color& color);
    virtual Color& GetColor(int index);
    virtual void SetOverlay(bool overlay);
    virtual void SetDisabled(bool disabled);
    virtual void UseHandCursor(bool hand);
    virtual void ResizeTo(const Rect& rect);
    virtual void Resize(int x, int y, int width, int height);
    virtual void Move(int x, int y);
    virtual bool WantsFocus() { return false; }
    virtual void Draw(Graphics* g) {}
    virtual void Update();
    virtual void UpdateByFraction(float fraction) {}
    virtual void GotFocus();
    virtual void LostFocus();
    virtual void KeyChar(char ch) {}
    virtual void KeyDown(int key);
    virtual void KeyUp(int key) {}
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void MouseMove(int x, int y) {}
    virtual void MouseButtonDown(int x, int y, int button, int clicks) {}
    virtual void MouseDown(int x, int y, int clickCode);
    virtual void MouseButtonUp(int x, int y, int button, int clicks) {}
    virtual void MouseUp(int x, int y, int clickCode);
    virtual void MouseReleased(int x, int y);
    virtual void MouseDrag(int x, int y) {}
    virtual void MouseWheel(int delta) {}
    virtual bool IsPointInside(int x, int y) { return true; }
    virtual Rect DrawCenteredTextShadowed(Graphics* g, int y, const std::string& text, const Color& color,
                                          const Color& shadowColor, const Point& shadowOffset);
    virtual Rect DrawCenteredText(Graphics* g, int y, const std::string& text);
    virtual int DrawTextAligned(Graphics* g, const std::string& text, int x, int y, int width,
                                int justification, bool draw, int start, int length);
    virtual int DrawWrappedText(Graphics* g, const Rect& rect, const std::string& text, int lineSpacing,
                                int justification);
    virtual int MeasureWrappedText(Graphics* g, int width, const std::string& text, int lineSpacing);
    virtual int CountDigits(int number);
    virtual void DrawDigitStrip(Graphics* g, int number, int x, int y, Image* strip, int spacing);
    virtual bool Contains(int x, int y);
    virtual Rect GetInsetRect();
    virtual Rect GetRect();
    virtual bool Intersects(Widget* other);
    virtual void MarkDirtyWithCovered();
    virtual void MarkDirty();
    // Marks only a part (widget coordinates) for redrawing: what changed in a
    // large widget, so the draw step need not redraw and present all of it.
    void MarkDirty(const Rect& rect);
};

} // namespace Kivo
