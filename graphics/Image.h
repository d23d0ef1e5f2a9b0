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
// therefore a valid "draw nowhere" destination.
class KIVO_API Image {
public:
    int mWidth = 0;
    int mHeight = 0;
    int mNumRows = 1; // the image is a grid of equal cells
    int mNumCols = 1;
    CelAnimation* mAnimInfo = nullptr; // owned, may be null

    Image() = default;
    Image(const Image& other);
    Image& operator=(const Image&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~Image();
    virtual bool FillPolygon(const Point* vertices, int count, const Rect* clip, const Color& color,
                             int drawMode, int tx, int ty);
    virtual void FillRect(const Rect& rect, const Color& color, int drawMode);
    virtual void DrawRect(const Rect& rect, const Color& color, int drawMode);
    virtual void ClearRect(const Rect& rect);
    virtual void DrawLine(double startX, double startY, double endX, double endY, const Color& color,
                          int drawMode);
    virtual void FillSpans(const Span* spans, int count, const Color& color, int drawMode);
    // The source rectangle is already clipped by the caller.
    virtual void Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode);
    virtual void BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                      const Color& color, int drawMode);
    virtual void BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                            const Color& color, int drawMode, double angle, int centerX, int centerY);
    virtual void StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                            const Color& color, int drawMode, bool fastStretch);
    virtual void BltMirror(Image* image, int x, int y, const Rect& srcRect, const Color& color,
                           int drawMode);
    virtual void StretchBltMirror(Image* image, const Rect& destRect, const Rect& srcRect,
                                  const Rect& clipRect, const Color& color, int drawMode, bool fastStretch);

    // ---- plain accessors ----
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetCelWidth() const { return mNumCols > 0 ? mWidth / mNumCols : mWidth; }
    int GetCelHeight() const { return mNumRows > 0 ? mHeight / mNumRows : mHeight; }
    Rect GetCelRect(int col, int row) const
    {
        return Rect(col * GetCelWidth(), row * GetCelHeight(), GetCelWidth(), GetCelHeight());
    }
};

} // namespace Kivo
