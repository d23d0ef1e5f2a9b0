#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// A position in pixels.
class KIVO_API Point {
public:
    int mX = 0; // x, rightwards
    int mY = 0; // y, downwards

    // (0, 0).
    Point() = default;
    // (x, y).
    Point(int x, int y) : mX(x), mY(y) {}

    // Same position.
    bool operator==(const Point& o) const { return mX == o.mX && mY == o.mY; }
    // Different position.
    bool operator!=(const Point& o) const { return !(*this == o); }
};

} // namespace Kivo
