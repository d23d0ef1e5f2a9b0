/*
 * Implements the software pixel buffers the display draws on. Create checks the depth and size,
 * then allocates a zeroed buffer whose rows are padded to 4 bytes. Lock and Unlock keep one lock
 * flag and refuse lost surfaces. GetPixel and SetPixel touch one pixel at the surface's depth
 * without bounds checks. Blt checks for loss, a matching format and rectangles inside both
 * surfaces, then hands the work to a template for the pixel size that copies, stretches and skips
 * colour-keyed pixels.
 */
#include "graphics/DDSurface.h"

#include "graphics/DXResult.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Kivo {

std::shared_ptr<DDSurface> DDSurface::Create(int width, int height, int bitsPerPixel, uint32_t redMask,
                                             uint32_t greenMask, uint32_t blueMask, bool videoMemory,
                                             int32_t& result)
{
    if (bitsPerPixel != 16 && bitsPerPixel != 32) {
        result = DDERR_INVALIDPIXELFORMAT;
        return nullptr;
    }
    // The upper bound keeps pitch x height inside what an int can address.
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        result = DDERR_INVALIDPARAMS;
        return nullptr;
    }
    std::shared_ptr<DDSurface> surface(new DDSurface());
    surface->mWidth = width;
    surface->mHeight = height;
    surface->mBitsPerPixel = bitsPerPixel;
    // Example: 3 pixels at 16 bits is 6 bytes, and (6 + 3) & ~3 gives a pitch of 8. At 32 bits the
    // pitch is always width x 4.
    surface->mPitch = (width * (bitsPerPixel / 8) + 3) & ~3;
    surface->mRedMask = redMask;
    surface->mGreenMask = greenMask;
    surface->mBlueMask = blueMask;
    surface->mVideoMemory = videoMemory;
    // The multiplication is done in size_t; at the 16384 limit with 32 bits the buffer is 65536 x
    // 16384 bytes, or 1 GiB.
    const size_t bytes = static_cast<size_t>(surface->mPitch) * height;
    // The nothrow form gives null instead of throwing, so a failed allocation becomes
    // DDERR_OUTOFMEMORY below.
    surface->mPixels.reset(new (std::nothrow) uint8_t[bytes]);
    if (!surface->mPixels) {
        result = DDERR_OUTOFMEMORY;
        return nullptr;
    }
    std::memset(surface->mPixels.get(), 0, bytes);
    result = DD_OK;
    return surface;
}

// Loss is tested before busy, so a surface that is both lost and locked reports DDERR_SURFACELOST.
int32_t DDSurface::Lock(LockedSurface& out)
{
    if (mLost)
        return DDERR_SURFACELOST;
    if (mLocked)
        return DDERR_SURFACEBUSY;
    mLocked = true;
    out = LockedSurface(mPixels.get(), mPitch, mWidth, mHeight);
    return DD_OK;
}

// Unlock does not look at mLost, so a surface lost while it was locked can still be unlocked.
int32_t DDSurface::Unlock()
{
    if (!mLocked)
        return DDERR_NOTLOCKED;
    mLocked = false;
    return DD_OK;
}

uint32_t DDSurface::GetPixel(int x, int y) const
{
    if (mBitsPerPixel == 16)
        return reinterpret_cast<const uint16_t*>(Row(y))[x];
    return reinterpret_cast<const uint32_t*>(Row(y))[x];
}

void DDSurface::SetPixel(int x, int y, uint32_t value)
{
    if (mBitsPerPixel == 16)
        reinterpret_cast<uint16_t*>(Row(y))[x] = static_cast<uint16_t>(value);
    else
        reinterpret_cast<uint32_t*>(Row(y))[x] = value;
}

namespace {

// Empty rectangles, negative origins and any rectangle reaching past an edge are refused. On a
// surface 640 wide, x 600 with width 40 fits, but width 41 does not.
bool Inside(const Rect& r, const DDSurface& s)
{
    return r.mWidth > 0 && r.mHeight > 0 && r.mX >= 0 && r.mY >= 0 && r.mX + r.mWidth <= s.mWidth &&
           r.mY + r.mHeight <= s.mHeight;
}

template <typename P>
void CopyPixels(DDSurface& dest, const Rect& destRect, const DDSurface& src, const Rect& srcRect, bool useKey)
{
    const uint32_t rgb = src.RgbMask();
    // The key is compared only on the colour bits, so bits outside the three masks neither make
    // nor break a match.
    const uint32_t key = src.mColorKey & rgb;
    const bool stretch = destRect.mWidth != srcRect.mWidth || destRect.mHeight != srcRect.mHeight;
    // Sample columns and rows in 16.16 as the software fast stretch takes them.
    std::vector<int> cols(destRect.mWidth), rows(destRect.mHeight);
    // Example: a source 100 wide drawn 50 wide gives a step of 2.0, or 131072 in 16.16, so
    // destination column 3 samples column (3 x 131072) >> 16 = 6. The clamps below keep rounding
    // from going past the last column or row.
    const int64_t stepX = static_cast<int64_t>(static_cast<double>(srcRect.mWidth) / destRect.mWidth * 65536.0);
    const int64_t stepY = static_cast<int64_t>(static_cast<double>(srcRect.mHeight) / destRect.mHeight * 65536.0);
    for (int j = 0; j < destRect.mWidth; ++j)
        cols[j] = stretch ? std::min(static_cast<int>((j * stepX) >> 16), srcRect.mWidth - 1) : j;
    for (int i = 0; i < destRect.mHeight; ++i)
        rows[i] = stretch ? std::min(static_cast<int>((i * stepY) >> 16), srcRect.mHeight - 1) : i;

    // A copy within one surface may overlap: read from a snapshot of the source.
    std::vector<uint8_t> snapshot;
    const uint8_t* base = static_cast<const uint8_t*>(src.Pixels());
    int pitch = src.mPitch;
    // The snapshot holds only srcRect, packed tightly, so the pitch becomes one rectangle row and
    // base points at its first pixel. Row indices stay relative to srcRect in both branches.
    if (&src == &dest) {
        pitch = srcRect.mWidth * static_cast<int>(sizeof(P));
        snapshot.resize(static_cast<size_t>(pitch) * srcRect.mHeight);
        for (int y = 0; y < srcRect.mHeight; ++y)
            std::memcpy(snapshot.data() + static_cast<size_t>(y) * pitch,
                        src.Row(srcRect.mY + y) + srcRect.mX * sizeof(P), pitch);
        base = snapshot.data();
    } else {
        base += static_cast<intptr_t>(srcRect.mY) * pitch + srcRect.mX * static_cast<intptr_t>(sizeof(P));
    }

    for (int i = 0; i < destRect.mHeight; ++i) {
        const P* s = reinterpret_cast<const P*>(base + static_cast<intptr_t>(rows[i]) * pitch);
        P* d = reinterpret_cast<P*>(dest.Row(destRect.mY + i)) + destRect.mX;
        // Same size and no key: the whole row is copied at once.
        if (!stretch && !useKey) {
            std::memcpy(d, s, destRect.mWidth * sizeof(P));
            continue;
        }
        for (int j = 0; j < destRect.mWidth; ++j) {
            P p = s[cols[j]];
            // Keyed pixels leave the destination pixel as it was.
            if (!useKey || (p & rgb) != key)
                d[j] = p;
        }
    }
}

} // namespace

int32_t DDSurface::Blt(DDSurface& dest, const Rect& destRect, const DDSurface& src, const Rect& srcRect,
                       bool useSrcKey)
{
    if (dest.mLost || src.mLost)
        return DDERR_SURFACELOST;
    if (dest.mBitsPerPixel != src.mBitsPerPixel || dest.RgbMask() != src.RgbMask())
        return DDERR_INVALIDPIXELFORMAT;
    if (!Inside(destRect, dest) || !Inside(srcRect, src))
        return DDERR_INVALIDRECT;
    // A key is used only when the caller asks for it and the source has one.
    const bool useKey = useSrcKey && src.mHasColorKey;
    if (dest.mBitsPerPixel == 16)
        CopyPixels<uint16_t>(dest, destRect, src, srcRect, useKey);
    else
        CopyPixels<uint32_t>(dest, destRect, src, srcRect, useKey);
    return DD_OK;
}

} // namespace Kivo
