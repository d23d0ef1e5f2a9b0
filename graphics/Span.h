#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// One horizontal run of pixels; the field order (y, x, width) is part of the
// interface, since callers build arrays of spans.
class KIVO_API Span {
public:
    int mY = 0;
    int mX = 0;
    int mWidth = 0;

    Span() = default;
    Span(int y, int x, int width) : mY(y), mX(x), mWidth(width) {}
};

} // namespace Kivo
