#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// A display surface while it is locked: the pixel pointer and the pitch in
// bytes. Its pixel format is the display's (NativeDisplay).
class KIVO_API LockedSurface {
public:
    void* mBits = nullptr; // the first pixel; valid only until the unlock
    int mPitch = 0; // bytes per row
    int mWidth = 0;  // in pixels
    int mHeight = 0; // in pixels

    // Nothing locked.
    LockedSurface() = default;
    // A locked area of width x height pixels at bits, pitch bytes per row.
    LockedSurface(void* bits, int pitch, int width, int height)
        : mBits(bits), mPitch(pitch), mWidth(width), mHeight(height) {}

    // Row y as pixels of type P (uint16_t for a 16-bit display, uint32_t for 32-bit).
    template <typename P>
    P* Row(int y) const
    {
        return reinterpret_cast<P*>(static_cast<uint8_t*>(mBits) + static_cast<intptr_t>(y) * mPitch);
    }
};

} // namespace Kivo
