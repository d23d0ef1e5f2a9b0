/*
 * Builds the over-blend table once and sets up a rotated blit's geometry: the cosine and sine from
 * a small per-thread cache, the clipped integer box around the turned source rectangle, and the
 * 16.16 per-pixel steps that the row helpers in the header then walk.
 */
#include "graphics/PixelOps.h"

namespace Kivo {

const PixelOps::OverTable& PixelOps::Over()
{
    // Allocated on the first call and kept for the program's life; it holds 2 x 256 x 256 bytes.
    static const OverTable* table = [] {
        auto* t = new OverTable;
        for (uint32_t da = 0; da < 256; ++da) {
            for (uint32_t sa = 0; sa < 256; ++sa) {
                uint32_t outA = OverAlpha(da, sa);
                t->outA[da][sa] = static_cast<uint8_t>(outA);
                // sa 0 gives weight 0, which also keeps da 0, sa 0 (outA 0) from dividing by zero;
                // da 0, sa 128 gives outA 128 and weight 255.
                t->weight[da][sa] = static_cast<uint8_t>(sa == 0 ? 0 : sa * 255 / outA);
            }
        }
        return t;
    }();
    return *table;
}

bool RotatedGeometry::Setup(float x, float y, int srcWidth, int srcHeight, const Rect& clip, double angle,
                            int centerX, int centerY)
{
    if (srcWidth < 1 || srcHeight < 1)
        return false;
    mX = x;
    mY = y;
    // A board turns many images by the same few angles: the cosine and sine
    // of the last four angles are kept.
    struct Turn {
        double angle = 0.0, cos = 1.0, sin = 0.0;
    };
    thread_local Turn turns[4];
    thread_local unsigned next = 0;
    const Turn* found = nullptr;
    // The sign test keeps -0.0 apart from 0.0, which compare equal.
    for (const Turn& t : turns)
        if (t.angle == angle && std::signbit(t.angle) == std::signbit(angle))
            found = &t;
    if (!found) {
        // Otherwise the oldest of the four slots is overwritten, round robin.
        Turn& t = turns[next++ % 4];
        t = Turn{angle, std::cos(angle), std::sin(angle)};
        found = &t;
    }
    mCos = found->cos;
    mSin = found->sin;
    mCenterX = centerX;
    mCenterY = centerY;
    mSrcWidth = srcWidth;
    mSrcHeight = srcHeight;

    const float c = static_cast<float>(mCos);
    const float s = static_cast<float>(mSin);
    const float cx = static_cast<float>(centerX);
    const float cy = static_cast<float>(centerY);
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        float sx = (i & 1) ? static_cast<float>(srcWidth) : 0.0f;
        float sy = (i & 2) ? static_cast<float>(srcHeight) : 0.0f;
        float dx = x + cx + (sx - cx) * c + (sy - cy) * s;
        float dy = y + cy + (sy - cy) * c - (sx - cx) * s;
        // Clamped so the floor and ceil below fit an int.
        dx = std::clamp(dx, -10000000.0f, 10000000.0f);
        dy = std::clamp(dy, -10000000.0f, 10000000.0f);
        if (i == 0 || dx < minX)
            minX = dx;
        if (i == 0 || dx > maxX)
            maxX = dx;
        if (i == 0 || dy < minY)
            minY = dy;
        if (i == 0 || dy > maxY)
            maxY = dy;
    }
    int left = static_cast<int>(std::floor(minX));
    int top = static_cast<int>(std::floor(minY));
    int right = static_cast<int>(std::ceil(maxX));
    int bottom = static_cast<int>(std::ceil(maxY));
    mBox = Rect(left, top, right - left, bottom - top).Intersection(clip);
    if (mBox.mWidth <= 0 || mBox.mHeight <= 0)
        return false;
    // Steps in 16.16 units per destination pixel: angle 0 gives 65536 and 0.
    mStepX = static_cast<int64_t>(mCos * 65536.0);
    mStepY = static_cast<int64_t>(mSin * 65536.0);
    return true;
}

} // namespace Kivo
