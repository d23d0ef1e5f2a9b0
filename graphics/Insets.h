#pragma once
#include "app/KivoApi.h"

namespace Kivo {

// Margins inside a widget's rectangle, in pixels.
class KIVO_API Insets {
public:
    int mLeft = 0;
    int mTop = 0;
    int mRight = 0;
    int mBottom = 0;

    Insets() = default;
    Insets(int left, int top, int right, int bottom)
        : mLeft(left), mTop(top), mRight(right), mBottom(bottom) {}
};

} // namespace Kivo
