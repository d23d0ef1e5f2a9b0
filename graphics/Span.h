#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// One horizontal run of pixels; the field order (y, x, width) is part of the
// interface, since callers build arrays of spans.
class KIVO_API Span {
public:
    int mY = 0;     // the row
    int mX = 0;     // the first pixel
    int mWidth = 0; // pixels in the run

    // An empty run at (0, 0).
    Span() = default;
    // width pixels of row y from x.
    Span(int y, int x, int width) : mY(y), mX(x), mWidth(width) {}
};

} // namespace Kivo
