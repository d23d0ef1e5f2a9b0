#pragma once
#include "app/KivoApi.h"
#include <algorithm>

namespace Kivo {

// A rectangle in pixels: top-left corner and size; empty when either size is 0
// or less.
class KIVO_API Rect {
public:
    int mX = 0;      // left edge
    int mY = 0;      // top edge
    int mWidth = 0;  // width
    int mHeight = 0; // height

    // (0, 0, 0, 0).
    Rect() = default;
    // The rectangle from (x, y), width x height pixels.
    Rect(int x, int y, int width, int height) : mX(x), mY(y), mWidth(width), mHeight(height) {}

    // The overlap of two rectangles. A negative overlap gives (0, 0, 0, 0); an
    // overlap of width or height exactly 0 keeps its position.
    Rect Intersection(const Rect& other) const
    {
        int left = std::max(mX, other.mX);
        int right = std::min(mX + mWidth, other.mX + other.mWidth);
        int top = std::max(mY, other.mY);
        int bottom = std::min(mY + mHeight, other.mY + other.mHeight);
        if (right - left < 0 || bottom - top < 0)
            return Rect(0, 0, 0, 0);
        return Rect(left, top, right - left, bottom - top);
    }

    // Whether pixel (x, y) lies inside; the right and bottom edges are outside.
    bool Contains(int x, int y) const
    {
        return x >= mX && x < mX + mWidth && y >= mY && y < mY + mHeight;
    }

    // Same position and size.
    bool operator==(const Rect& o) const
    {
        return mX == o.mX && mY == o.mY && mWidth == o.mWidth && mHeight == o.mHeight;
    }
    // Position or size differs.
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

} // namespace Kivo
