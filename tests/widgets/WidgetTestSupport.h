#pragma once
#include "fonts/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "widgets/Widget.h"

#include <functional>

#include <string>
#include <vector>

namespace KivoTest {

// A font with fixed metrics that records what it is asked to draw: every
// character is 6 pixels wide, ascent 8, height 10.
class FakeFont : public Kivo::Font {
public:
    struct Call {
        std::string text;
        int x;
        int y;
        Kivo::Color color;
        Kivo::Image* dest; // the image the context draws into
    };

    FakeFont()
    {
        ascent = 8;
        height = 10;
    }
    int StringWidth(const std::string& text) override { return 6 * static_cast<int>(text.size()); }
    void DrawString(Kivo::Graphics* g, int x, int y, const std::string& text, const Kivo::Color& color,
                    const Kivo::Rect& clip) override
    {
        mCalls.push_back({text, x, y, color, g->GetDestImage()});
    }
    Kivo::Font* Duplicate() override { return new FakeFont(*this); }

    std::vector<Call> mCalls;
};

// A destination image that records the blits it receives instead of drawing.
class RecordingImage : public Kivo::Image {
public:
    struct Blit {
        Kivo::Image* image;
        float x;
        float y;
        double angle; // 0 for unrotated blits
        bool rotated;
    };

    RecordingImage(int width, int height)
    {
        mWidth = width;
        mHeight = height;
    }
    void Blt(Kivo::Image* image, int x, int y, const Kivo::Rect& srcRect, const Kivo::Color& color,
             int drawMode) override
    {
        mBlits.push_back({image, static_cast<float>(x), static_cast<float>(y), 0.0, false});
    }
    void BltRotated(Kivo::Image* image, float x, float y, const Kivo::Rect& srcRect, const Kivo::Rect& clipRect,
                    const Kivo::Color& color, int drawMode, double angle, int centerX, int centerY) override
    {
        mBlits.push_back({image, x, y, angle, true});
    }

    std::vector<Blit> mBlits;
};

// An image that only has a size: enough to be drawn into a RecordingImage.
class SizedImage : public Kivo::Image {
public:
    SizedImage(int width, int height)
    {
        mWidth = width;
        mHeight = height;
    }
};

// A widget that logs its hooks as "name:event args" into a shared list, fills
// its rectangle with mFill when drawn, and runs mOnUpdate inside Update.
class Probe : public Kivo::Widget {
public:
    Probe(std::vector<std::string>* log, std::string name, int x = 0, int y = 0, int w = 0, int h = 0)
        : mLog(log), mName(std::move(name))
    {
        mX = x;
        mY = y;
        mWidth = w;
        mHeight = h;
    }

    void Update() override
    {
        Widget::Update();
        if (mOnUpdate)
            mOnUpdate();
    }
    void Draw(Kivo::Graphics* g) override
    {
        ++mDraws;
        g->SetColor(mFill);
        g->FillRect(0, 0, mWidth + mOverdraw, mHeight + mOverdraw);
    }
    bool WantsFocus() override { return mWantsFocus; }
    void GotFocus() override { Widget::GotFocus(); Log("gotfocus"); }
    void LostFocus() override { Widget::LostFocus(); Log("lostfocus"); }
    void KeyChar(char ch) override { Log("char " + std::to_string(static_cast<int>(ch))); }
    void KeyDown(int key) override { Widget::KeyDown(key); Log("keydown " + std::to_string(key)); }
    void KeyUp(int key) override { Log("keyup " + std::to_string(key)); }
    void MouseEnter() override { Widget::MouseEnter(); Log("enter"); }
    void MouseLeave() override { Widget::MouseLeave(); Log("leave"); }
    void MouseMove(int x, int y) override { Log("move " + Pos(x, y)); }
    void MouseButtonDown(int x, int y, int button, int clicks) override
    {
        Log("down " + Pos(x, y) + " b" + std::to_string(button) + " c" + std::to_string(clicks));
    }
    void MouseButtonUp(int x, int y, int button, int clicks) override
    {
        Log("up " + Pos(x, y) + " b" + std::to_string(button) + " c" + std::to_string(clicks));
    }
    void MouseDrag(int x, int y) override { Log("drag " + Pos(x, y)); }
    void MouseWheel(int delta) override { Log("wheel " + std::to_string(delta)); }
    bool IsPointInside(int x, int y) override { return !mHollow; }

    void Log(const std::string& event)
    {
        if (mLog)
            mLog->push_back(mName + ":" + event);
    }
    static std::string Pos(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    std::vector<std::string>* mLog;
    std::string mName;
    std::function<void()> mOnUpdate;
    Kivo::Color mFill = Kivo::Color(255, 255, 255);
    int mOverdraw = 0;      // fill this much beyond the rectangle (to see clipping)
    int mDraws = 0;
    bool mWantsFocus = false;
    bool mHollow = false;   // IsPointInside answers false
};

} // namespace KivoTest
