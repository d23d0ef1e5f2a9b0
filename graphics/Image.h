#pragma once
#include "app/KivoApi.h"
#include "graphics/CelAnimation.h"
#include "graphics/Color.h"
#include "graphics/DrawMode.h"
#include "graphics/Point.h"
#include "graphics/Rect.h"
#include "graphics/Span.h"

namespace Kivo {

// The abstract picture that Graphics draws into and draws from. The base holds
// no pixels and its drawing operations do nothing; an Image of size 0 x 0 is
// therefore a valid "draw nowhere" destination. Images may be made and filled
// on the loading thread; drawing happens on the main thread.
class KIVO_API Image {
public:
    int mWidth = 0;   // in pixels
    int mHeight = 0;  // in pixels
    int mNumRows = 1; // the image is a grid of equal cells
    int mNumCols = 1; // columns of the cel grid
    CelAnimation* mAnimInfo = nullptr; // owned, may be null

    // An empty 0 x 0 image.
    Image() = default;
    // Copies the size, the cel grid and the animation (its own copy).
    Image(const Image& other);
    Image& operator=(const Image&) = delete; // not assignable

    /* ---- virtual operations, in slot order (keep it). Graphics calls them with
       device coordinates and its own clip; a game normally draws through Graphics. ---- */
    // Deletes mAnimInfo.
    virtual ~Image();
    // Fills the polygon (vertices offset by tx, ty), clipped to clip; returns whether this image drew it.
    virtual bool FillPolygon(const Point* vertices, int count, const Rect* clip, const Color& color,
                             int drawMode, int tx, int ty);
    // Fills the rectangle (already clipped) in color and drawMode.
    virtual void FillRect(const Rect& rect, const Color& color, int drawMode);
    // The outline of rect, covering width + 1 by height + 1 pixels.
    virtual void DrawRect(const Rect& rect, const Color& color, int drawMode);
    // Sets the pixels of rect to transparent black.
    virtual void ClearRect(const Rect& rect);
    // A one-pixel line between the two points, both ends included.
    virtual void DrawLine(double startX, double startY, double endX, double endY, const Color& color,
                          int drawMode);
    // Fills count horizontal runs (already clipped) in color and drawMode.
    virtual void FillSpans(const Span* spans, int count, const Color& color, int drawMode);
    // Draws the part srcRect of image at (x, y), tinted by color (white: no tint).
    // The source rectangle is already clipped by the caller.
    virtual void Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode);
    // Blt at a fractional position (resampled), clipped to clipRect.
    virtual void BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                      const Color& color, int drawMode);
    // Blt turned by angle radians about (centerX, centerY) of the source part, clipped to clipRect.
    virtual void BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                            const Color& color, int drawMode, double angle, int centerX, int centerY);
    // Scales srcRect into destRect, clipped to clipRect; nearest pixel when fastStretch, else resampled.
    virtual void StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                            const Color& color, int drawMode, bool fastStretch);
    // Blt mirrored left to right (source already clipped).
    virtual void BltMirror(Image* image, int x, int y, const Rect& srcRect, const Color& color,
                           int drawMode);
    // StretchBlt mirrored left to right.
    virtual void StretchBltMirror(Image* image, const Rect& destRect, const Rect& srcRect,
                                  const Rect& clipRect, const Color& color, int drawMode, bool fastStretch);

    /* ---- plain accessors ---- */
    // Width in pixels.
    int GetWidth() const { return mWidth; }
    // Height in pixels.
    int GetHeight() const { return mHeight; }
    // Width of one cel of the grid, in pixels.
    int GetCelWidth() const { return mNumCols > 0 ? mWidth / mNumCols : mWidth; }
    // Height of one cel of the grid, in pixels.
    int GetCelHeight() const { return mNumRows > 0 ? mHeight / mNumRows : mHeight; }
    // The source rectangle of the cel in column col, row row (from 0), for Graphics::DrawImage.
    Rect GetCelRect(int col, int row) const
    {
        return Rect(col * GetCelWidth(), row * GetCelHeight(), GetCelWidth(), GetCelHeight());
    }
};

} // namespace Kivo
