#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// A display surface while it is locked: the pixel pointer and the pitch in
// bytes. Its pixel format is the display's (NativeDisplay).
class KIVO_API LockedSurface {
public:
    void* mBits = nullptr;
    int mPitch = 0; // bytes per row
    int mWidth = 0;
    int mHeight = 0;

    LockedSurface() = default;
    LockedSurface(void* bits, int pitch, int width, int height)
        : mBits(bits), mPitch(pitch), mWidth(width), mHeight(height) {}

    template <typename P>
    P* Row(int y) const
    {
        return reinterpret_cast<P*>(static_cast<uint8_t*>(mBits) + static_cast<intptr_t>(y) * mPitch);
    }
};

} // namespace Kivo
