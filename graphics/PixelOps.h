#pragma once
// Pixel arithmetic shared by the memory and surface loops. Channels are used
// "positioned": masked in place inside the 32-bit word, so red and green keep
// more of their low product bits than blue before the final mask.
#include "graphics/Rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Kivo {

class PixelOps {
public:
    // "Over" blend factors for a destination alpha da and a source alpha sa:
    // outA = da + (255 - da) * sa / 255 and w = sa * 255 / outA, both precomputed
    // so the loops need no division. Indexed [da][sa].
    struct OverTable {
        uint8_t outA[256][256];
        uint8_t weight[256][256];
    };
    static const OverTable& Over();

    static uint32_t OverAlpha(uint32_t da, uint32_t sa) { return da + (255 - da) * sa / 255; }

    // (D.c * (256 - w) >> 8) + (S.c * w >> 8) per positioned channel, masked
    // after the sum.
    static inline uint32_t MixChannels(uint32_t d, uint32_t s, uint32_t w)
    {
        const uint32_t iw = 256 - w;
        uint32_t r = ((((d & 0xFF0000) * iw) >> 8) + (((s & 0xFF0000) * w) >> 8)) & 0xFF0000;
        uint32_t g = ((((d & 0xFF00) * iw) >> 8) + (((s & 0xFF00) * w) >> 8)) & 0xFF00;
        uint32_t b = ((((d & 0xFF) * iw) >> 8) + (((s & 0xFF) * w) >> 8)) & 0xFF;
        return r | g | b;
    }

    // The destination-alpha blend (also the fill blend) of one pixel.
    static inline uint32_t BlendOver(uint32_t d, uint32_t s)
    {
        uint32_t sa = s >> 24;
        if (sa == 0)
            return d;
        const OverTable& t = Over();
        uint32_t da = d >> 24;
        return (static_cast<uint32_t>(t.outA[da][sa]) << 24) | MixChannels(d, s, t.weight[da][sa]);
    }

    // The tinted blend; sa is the source alpha already scaled by the tint alpha.
    static inline uint32_t BlendTinted(uint32_t d, uint32_t s, uint32_t sa, uint32_t tr, uint32_t tg,
                                       uint32_t tb)
    {
        if (sa == 0)
            return d;
        const OverTable& t = Over();
        uint32_t da = d >> 24;
        uint32_t w = t.weight[da][sa];
        uint32_t iw = 256 - w;
        uint32_t r = (((((s & 0xFF0000) * w) >> 8) * tr) >> 8) + (((d & 0xFF0000) * iw) >> 8);
        uint32_t g = (((s & 0xFF00) * w * tg) >> 16) + (((d & 0xFF00) * iw) >> 8);
        uint32_t b = (((s & 0xFF) * w * tb) >> 16) + (((d & 0xFF) * iw) >> 8);
        return (static_cast<uint32_t>(t.outA[da][sa]) << 24) | (r & 0xFF0000) | (g & 0xFF00) | (b & 0xFF);
    }

    // min(i, 255): the clamp of the additive loops.
    static inline uint32_t Clamp255(uint32_t v) { return v > 255 ? 255 : v; }

    // Floor division for the span bounds of rotated rows.
    static inline int64_t FloorDiv(int64_t a, int64_t b)
    {
        int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0)))
            --q;
        return q;
    }
    static inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

    // The k for which lo <= start + k * step <= hi, intersected with [kMin, kMax].
    static void StepRange(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& kMin, int64_t& kMax)
    {
        if (step == 0) {
            if (start < lo || start > hi)
                kMax = kMin - 1;
            return;
        }
        int64_t a, b;
        if (step > 0) {
            a = CeilDiv(lo - start, step);
            b = FloorDiv(hi - start, step);
        } else {
            a = CeilDiv(hi - start, step);
            b = FloorDiv(lo - start, step);
        }
        kMin = std::max(kMin, a);
        kMax = std::min(kMax, b);
    }
};

// Geometry shared by every rotated loop: the clipped bounding box of the turned
// source rectangle and, per destination row, the 16.16 source position of the
// box's first pixel plus the steps per pixel.
class RotatedGeometry {
public:
    Rect mBox;
    int64_t mStepX = 0;
    int64_t mStepY = 0;

    // Returns false when nothing is to be drawn.
    bool Setup(float x, float y, int srcWidth, int srcHeight, const Rect& clip, double angle, int centerX,
               int centerY);
    // Start position (relative to the source rectangle) for destination row py,
    // and the range of pixels [first, last] of that row whose 2 x 2
    // neighbourhood lies in the source; false when the row draws nothing.
    bool Row(int py, int64_t& startX, int64_t& startY, int& first, int& last) const;

private:
    double mX = 0, mY = 0;
    double mCos = 1, mSin = 0;
    int mCenterX = 0, mCenterY = 0;
    int mSrcWidth = 0, mSrcHeight = 0;
};

} // namespace Kivo
