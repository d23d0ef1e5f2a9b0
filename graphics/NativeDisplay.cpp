/*
 * Derives each colour channel's bit count and shift from a display's pixel masks, and provides a
 * fixed 32-bit 8-8-8 format for use before a display exists.
 */
#include "graphics/NativeDisplay.h"

namespace Kivo {

namespace {

int LowestBit(uint32_t mask)
{
    if (mask == 0)
        return 0;
    int i = 0;
    // Ends because the mask has a set bit; 0xFF00 gives 8.
    while (!(mask & (1u << i)))
        ++i;
    return i;
}

int BitSpan(uint32_t mask)
{
    if (mask == 0)
        return 0;
    int high = 31;
    while (!(mask & (1u << high)))
        --high;
    // Gaps in the mask count too: 0xFF0000 gives 23 - 16 + 1 = 8.
    return high - LowestBit(mask) + 1;
}

} // namespace

void NativeDisplay::SetPixelFormat(int bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                                   uint32_t blueMask)
{
    mBitsPerPixel = bitsPerPixel;
    mRedMask = static_cast<int>(redMask);
    mGreenMask = static_cast<int>(greenMask);
    mBlueMask = static_cast<int>(blueMask);
    mRedBits = BitSpan(redMask);
    mGreenBits = BitSpan(greenMask);
    mBlueBits = BitSpan(blueMask);
    mRedShift = LowestBit(redMask);
    mGreenShift = LowestBit(greenMask);
    mBlueShift = LowestBit(blueMask);
}

const NativeDisplay& NativeDisplay::Default()
{
    // Built on the first call only.
    static const NativeDisplay display = [] {
        NativeDisplay d;
        d.SetPixelFormat(32, 0xFF0000, 0xFF00, 0xFF);
        return d;
    }();
    return display;
}

} // namespace Kivo
