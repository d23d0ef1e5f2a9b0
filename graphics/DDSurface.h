#pragma once
#include "graphics/LockedSurface.h"
#include "graphics/Rect.h"

#include <cstdint>
#include <memory>

namespace Kivo {

// A pixel buffer in the display's native 16-bit or 32-bit format: what the
// display's surfaces are made of. Surfaces are shared: the display and the
// screen image both hold the drawing surface, so whoever lets go last frees it.
class DDSurface {
public:
    // A surface of width x height; null (and a failure in result) for a size
    // below 1, a depth other than 16 or 32, or when the memory is not there.
    static std::shared_ptr<DDSurface> Create(int width, int height, int bitsPerPixel, uint32_t redMask,
                                             uint32_t greenMask, uint32_t blueMask, bool videoMemory,
                                             int32_t& result);

    DDSurface(const DDSurface&) = delete;
    DDSurface& operator=(const DDSurface&) = delete;

    int mWidth = 0;
    int mHeight = 0;
    int mBitsPerPixel = 0;
    int mPitch = 0; // bytes per row; rows are padded to 4 bytes
    uint32_t mRedMask = 0;
    uint32_t mGreenMask = 0;
    uint32_t mBlueMask = 0;
    bool mVideoMemory = false;
    bool mHasColorKey = false; // source colour key: pixels of this value are not copied by keyed blits
    uint32_t mColorKey = 0;
    // A lost surface refuses locks and blits, as a display surface does after
    // its memory was taken away.
    bool mLost = false;

    // One lock at a time: a second lock fails with DDERR_SURFACEBUSY.
    int32_t Lock(LockedSurface& out);
    int32_t Unlock();
    bool IsLocked() const { return mLocked; }

    uint32_t RgbMask() const { return mRedMask | mGreenMask | mBlueMask; }
    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t value);
    uint8_t* Row(int y) { return mPixels.get() + static_cast<intptr_t>(y) * mPitch; }
    const uint8_t* Row(int y) const { return mPixels.get() + static_cast<intptr_t>(y) * mPitch; }
    const void* Pixels() const { return mPixels.get(); }

    // Copies srcRect of src onto destRect of dest: a plain copy when the sizes
    // match, else a nearest-neighbour stretch sampled like the software fast
    // stretch. With useSrcKey, source pixels equal to the source's colour key
    // are left out. Both surfaces must have one format and the rectangles must
    // lie inside their surfaces (DDERR_INVALIDRECT otherwise).
    static int32_t Blt(DDSurface& dest, const Rect& destRect, const DDSurface& src, const Rect& srcRect,
                       bool useSrcKey);

private:
    DDSurface() = default;

    std::unique_ptr<uint8_t[]> mPixels;
    bool mLocked = false;
};

} // namespace Kivo
