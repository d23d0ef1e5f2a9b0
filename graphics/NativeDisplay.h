#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// The part of the display description that images read: the native pixel
// format of the display's surfaces. The display fills it when it initialises;
// until then every field is 0.
class KIVO_API NativeDisplay {
public:
    int mBitsPerPixel = 0; // 16 or 32
    int mRedMask = 0;   // bits of red in a pixel
    int mGreenMask = 0; // bits of green in a pixel
    int mBlueMask = 0;  // bits of blue in a pixel
    int mRedBits = 0;   // positions from the lowest to the highest set bit of the mask
    int mGreenBits = 0; // as mRedBits, for green
    int mBlueBits = 0;  // as mRedBits, for blue
    int mRedShift = 0;  // index of the lowest set bit of the mask
    int mGreenShift = 0; // as mRedShift, for green
    int mBlueShift = 0;  // as mRedShift, for blue

    // Every field 0 until SetPixelFormat.
    NativeDisplay() = default;
    virtual ~NativeDisplay() = default; // the display derives from it

    // Takes a pixel format and derives the bit counts and shifts from its masks.
    void SetPixelFormat(int bitsPerPixel, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);

    // The format used for native data before a display exists: 32-bit 8-8-8.
    static const NativeDisplay& Default();
};

} // namespace Kivo
