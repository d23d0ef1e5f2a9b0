#pragma once
#include "app/KivoApi.h"
#include "graphics/Color.h"
#include "graphics/DrawMode.h"
#include "graphics/Rect.h"

#include <string>

namespace Kivo {

class Font;
class Image;

// The small, copyable drawing context: a destination image, a translation, a
// clip rectangle, a colour, a draw mode and a font. It holds no pixels; every
// call is turned into device coordinates, clipped and handed to the image.
class KIVO_API Graphics {
public:
    Image* mDestImage;       // not owned; never null (a shared empty image stands in)
    float mTransX = 0.0f;
    float mTransY = 0.0f;
    Rect mClipRect;          // in destination coordinates
    Color mColor;            // (0, 0, 0, 255)
    Font* mFont = nullptr;   // not owned
    int mDrawMode = DRAWMODE_NORMAL;
    bool mTintImages = false;
    bool mColorCodes = true;

    explicit Graphics(Image* destImage = nullptr);
    Graphics(const Graphics& other) = default;
    Graphics& operator=(const Graphics& other) = default;
    virtual ~Graphics() = default;

    // A heap copy of this context; the caller deletes it.
    Graphics* Create() const;

    void SetFont(Font* font) { mFont = font; }
    Font* GetFont() const { return mFont; }
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    void SetDrawMode(int drawMode) { mDrawMode = drawMode; }
    int GetDrawMode() const { return mDrawMode; }
    void SetTintImages(bool tint) { mTintImages = tint; }
    bool GetTintImages() const { return mTintImages; }
    void SetColorCodesEnabled(bool enabled) { mColorCodes = enabled; }
    bool GetColorCodesEnabled() const { return mColorCodes; }
    Image* GetDestImage() const { return mDestImage; }
    const Rect& GetClipRect() const { return mClipRect; }
    float GetTransX() const { return mTransX; }
    float GetTransY() const { return mTransY; }

    void Translate(int dx, int dy);
    // Intersects the clip with the rectangle (translated); the clip only shrinks.
    void ClipRect(int x, int y, int width, int height);

    void FillRect(int x, int y, int width, int height);
    void FillRect(const Rect& rect) { FillRect(rect.mX, rect.mY, rect.mWidth, rect.mHeight); }
    void DrawImage(Image* image, int x, int y);
    void DrawImage(Image* image, int x, int y, const Rect& srcRect);
    void DrawImageRotated(Image* image, float x, float y, double angle, int centerX, int centerY,
                          const Rect* srcRect);
    void DrawImageRotated(Image* image, float x, float y, double angle, const Rect* srcRect);
    void DrawImageRotated(Image* image, int x, int y, double angle, const Rect* srcRect);

    void DrawString(const std::string& text, int x, int y);
    // Draws (or only measures) text[offset, offset + length); length < 0 means
    // to the end. Justification -1 left, 0 centred, 1 right within width.
    // Returns the width in pixels.
    int DrawTextLine(const std::string& text, int x, int y, int width, int justification,
                     bool draw = true, int offset = 0, int length = -1);
    // Word-wrapped text in the area; lineSpacing -1 takes the font's. Returns
    // the height used and stores the widest line through widest when given.
    int DrawTextWrapped(const Rect& area, const std::string& text, int lineSpacing = -1,
                        int justification = -1, int* widest = nullptr);

    // The colour handed to image operations: mColor when tinting, else white.
    const Color& GetImageColor() const { return mTintImages ? mColor : Color::White; }

private:
    int DeviceX(int x) const { return static_cast<int>(static_cast<float>(x) + mTransX); }
    int DeviceY(int y) const { return static_cast<int>(static_cast<float>(y) + mTransY); }
};

} // namespace Kivo
