#pragma once
#include "app/KivoApi.h"
#include "graphics/Color.h"
#include "graphics/DrawMode.h"
#include "graphics/Point.h"
#include "graphics/Rect.h"

#include <string>
#include <vector>

namespace Kivo {

class Font;
class Image;
struct CoverageSpan;

// The small, copyable drawing context: a destination image, a translation, a
// clip rectangle, a colour, a draw mode and a font. It holds no pixels; every
// call is turned into device coordinates, clipped and handed to the image.
class KIVO_API Graphics {
public:
    Image* mDestImage;       // not owned; never null (a shared empty image stands in)
    float mTransX = 0.0f;    // added to every x, in pixels (Translate)
    float mTransY = 0.0f;    // added to every y, in pixels
    Rect mClipRect;          // in destination coordinates
    Color mColor;            // (0, 0, 0, 255)
    Font* mFont = nullptr;   // not owned
    int mDrawMode = DRAWMODE_NORMAL; // a DrawMode value
    bool mTintImages = false; // images are multiplied by mColor (SetTintImages)
    bool mColorCodes = true;  // text honours inline colour codes (SetColorCodesEnabled)
    bool mAntiAlias = false; // shapes get soft edges, scaled images are resampled

    // A context drawing into destImage (not owned; null draws nowhere), clipped
    // to its size, untranslated, black, normal mode, no font.
    explicit Graphics(Image* destImage = nullptr);
    // Copies are cheap and independent: clip or translate a copy for one widget or part.
    Graphics(const Graphics& other) = default;
    Graphics& operator=(const Graphics& other) = default; // takes all of other's state
    virtual ~Graphics() = default; // the destination image is not owned

    // A heap copy of this context; the caller deletes it.
    Graphics* Create() const;

    // The font for the text calls; not owned, must outlive its use. Null draws no text.
    void SetFont(Font* font) { mFont = font; }
    // The font for the text calls (may be null).
    Font* GetFont() const { return mFont; }
    // The colour of shapes, text and (with tinting) images; alpha blends.
    void SetColor(const Color& color) { mColor = color; }
    // The current colour.
    const Color& GetColor() const { return mColor; }
    // DRAWMODE_NORMAL (alpha blending) or DRAWMODE_ADDITIVE (saturating addition).
    void SetDrawMode(int drawMode) { mDrawMode = drawMode; }
    // The current DrawMode value.
    int GetDrawMode() const { return mDrawMode; }
    // While on, images are multiplied by the current colour (its alpha fades them).
    void SetTintImages(bool tint) { mTintImages = tint; }
    // Whether images are tinted.
    bool GetTintImages() const { return mTintImages; }
    // Whether text honours inline colour codes (on by default).
    void SetColorCodesEnabled(bool enabled) { mColorCodes = enabled; }
    // Whether colour codes are honoured.
    bool GetColorCodesEnabled() const { return mColorCodes; }
    // The image drawn into; not owned.
    Image* GetDestImage() const { return mDestImage; }
    // The clip in destination pixels.
    const Rect& GetClipRect() const { return mClipRect; }
    // The translation added to x, in pixels.
    float GetTransX() const { return mTransX; }
    // The translation added to y, in pixels.
    float GetTransY() const { return mTransY; }

    // Moves the origin by (dx, dy) pixels for the calls that follow.
    void Translate(int dx, int dy);
    // Intersects the clip with the rectangle (translated); the clip only shrinks.
    void ClipRect(int x, int y, int width, int height);

    // Fills width x height pixels from (x, y) in the current colour and draw mode.
    void FillRect(int x, int y, int width, int height);
    // FillRect with the rectangle's position and size.
    void FillRect(const Rect& rect) { FillRect(rect.mX, rect.mY, rect.mWidth, rect.mHeight); }
    // Draws the whole image with its top-left corner at (x, y). The image is not owned; null draws nothing.
    void DrawImage(Image* image, int x, int y);
    // Draws the part srcRect of the image (for one cel, Image::GetCelRect) at (x, y).
    void DrawImage(Image* image, int x, int y, const Rect& srcRect);
    // Draws the image (or its part srcRect, when not null) with its top-left corner at (x, y),
    // turned by angle radians about (centerX, centerY), measured from the part's top-left corner.
    void DrawImageRotated(Image* image, float x, float y, double angle, int centerX, int centerY,
                          const Rect* srcRect);
    // DrawImageRotated about the image's (or the part's) centre.
    void DrawImageRotated(Image* image, float x, float y, double angle, const Rect* srcRect);
    // As the float form, at whole pixels.
    void DrawImageRotated(Image* image, int x, int y, double angle, const Rect* srcRect);

    /// @name Shapes and scaled images
    /// Drawn in the current colour and draw mode, translated and clipped like
    /// FillRect; a colour with alpha 0 draws nothing. Every pixel of a shape
    /// is blended once, so a translucent outline or polygon has no darker
    /// seams. Pixel (x, y) is the square from (x, y) to (x + 1, y + 1): lines
    /// and circles are centred on pixel centres, polygon vertices lie on pixel
    /// corners. Memory images, 16- and 32-bit surfaces and the 3D screen fill
    /// exactly the same pixels. Positions and sizes are in pixels; call from
    /// the drawing (main) thread only, like every Graphics call.
    /// @{

    /// Turns anti-aliasing on or off for the calls below (default off): shape
    /// edges get partly covered pixels in proportion to how much the shape
    /// covers them, and DrawImage into a rectangle resamples smoothly instead
    /// of taking the nearest pixel.
    void SetAntiAlias(bool antiAlias) { mAntiAlias = antiAlias; }
    /// Whether anti-aliasing is on (see SetAntiAlias).
    bool GetAntiAlias() const { return mAntiAlias; }

    /// A line one pixel wide from pixel (startX, startY) to pixel (endX, endY),
    /// both end pixels included. Without anti-aliasing it is the Bresenham line
    /// (the same pixels whichever end comes first); with it, each step along
    /// the line shares its colour between the two pixels nearest the ideal line.
    void DrawLine(int startX, int startY, int endX, int endY);

    /// The outline of the rectangle that FillRect(x, y, width, height) would
    /// fill, thickness pixels wide inwards (a thickness of half the smaller
    /// side or more fills it; 0 or less draws nothing). Unlike Image::DrawRect, which covers
    /// width + 1 by height + 1 pixels, the outline stays inside the rectangle.
    void DrawRect(int x, int y, int width, int height, int thickness = 1);
    /// DrawRect with the rectangle's position and size.
    void DrawRect(const Rect& rect, int thickness = 1) { DrawRect(rect.mX, rect.mY, rect.mWidth, rect.mHeight, thickness); }

    /// A filled disc centred on pixel (centerX, centerY): the pixels whose
    /// centres lie within radius + 0.5 of the centre pixel's, so it is
    /// 2 * radius + 1 pixels across. A negative radius draws nothing.
    void FillCircle(int centerX, int centerY, int radius);
    /// The outline of FillCircle's disc, thickness pixels wide inwards (a
    /// thickness above the radius fills the disc; 0 or less draws nothing).
    void DrawCircle(int centerX, int centerY, int radius, int thickness = 1);

    /// A filled polygon through count vertices (closed back to the first),
    /// convex or not, by the non-zero winding rule: a self-crossing star is
    /// filled whole. Without anti-aliasing a pixel is filled when its centre
    /// is inside (on an edge: left and top edges in, right and bottom out), so
    /// the square (0, 0), (4, 0), (4, 4), (0, 4) fills 4 x 4 pixels. The
    /// vertices are read during the call and not kept; fewer than 3 draw nothing.
    void FillPolygon(const Point* vertices, int count);
    /// FillPolygon with the vertices of a vector.
    void FillPolygon(const std::vector<Point>& vertices)
    {
        FillPolygon(vertices.data(), static_cast<int>(vertices.size()));
    }

    /// The part srcRect of the image scaled into destRect (its size in pixels
    /// may differ from the source's), mirrored left to right when mirror is
    /// set, tinted by the current colour when SetTintImages(true) is in force
    /// (as the other DrawImage calls). Nearest-pixel scaling, or smooth
    /// resampling with anti-aliasing on. A source reaching outside the image,
    /// or an empty source or destination, draws nothing. The image is not
    /// owned and must outlive the call only.
    void DrawImage(Image* image, const Rect& destRect, const Rect& srcRect, bool mirror = false);
    /// The whole image scaled into destRect (see the form with a source rectangle).
    void DrawImage(Image* image, const Rect& destRect, bool mirror = false);
    /// @}

    // Draws UTF-8 text with its baseline at y, in the current font and colour; colour codes as enabled.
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
    // Fills coverage spans (device pixels, already clipped) in mColor.
    void FillCoverage(const std::vector<CoverageSpan>& spans);
    int DeviceX(int x) const { return static_cast<int>(static_cast<float>(x) + mTransX); }
    int DeviceY(int y) const { return static_cast<int>(static_cast<float>(y) + mTransY); }
};

} // namespace Kivo
