#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// Margins inside a widget's rectangle, in pixels.
class KIVO_API Insets {
public:
    int mLeft = 0;   // off the left edge
    int mTop = 0;    // off the top edge
    int mRight = 0;  // off the right edge
    int mBottom = 0; // off the bottom edge

    // No margins.
    Insets() = default;
    // The four margins, in pixels.
    Insets(int left, int top, int right, int bottom)
        : mLeft(left), mTop(top), mRight(right), mBottom(bottom) {}
};

} // namespace Kivo
