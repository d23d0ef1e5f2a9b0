// The pixel loops of a memory destination: fills, normal, tinted and additive
// blits, stretches and rotated blits on the 32-bit store.
#include "graphics/MemoryImage.h"
#include "graphics/PixelOps.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Kivo {

namespace {

// Gives a source's pixels as rows of 32-bit ARGB. A palettised source keeps its
// palette form: the needed area is expanded through the colour table.
class SourcePixels {
public:
    SourcePixels(MemoryImage* src, const Rect& area)
    {
        if (src->mColorTable) {
            mExpanded.resize(static_cast<size_t>(area.mWidth) * area.mHeight);
            for (int y = 0; y < area.mHeight; ++y) {
                const uint8_t* idx = src->mColorIndices + static_cast<size_t>(area.mY + y) * src->mWidth + area.mX;
                uint32_t* out = mExpanded.data() + static_cast<size_t>(y) * area.mWidth;
                for (int x = 0; x < area.mWidth; ++x)
                    out[x] = src->mColorTable[idx[x]];
            }
            mBase = mExpanded.data() - (static_cast<ptrdiff_t>(area.mY) * area.mWidth + area.mX);
            mStride = area.mWidth;
        } else {
            mBase = src->GetBits();
            mStride = src->mWidth;
        }
    }
    int Stride() const { return mStride; }
    // Row y (image coordinates), indexed by image x.
    const uint32_t* Row(int y) const { return mBase + static_cast<ptrdiff_t>(y) * mStride; }

private:
    std::vector<uint32_t> mExpanded;
    const uint32_t* mBase = nullptr;
    int mStride = 0;
};

// Clips a blit to both images so a careless caller cannot write out of bounds.
bool ClipBlit(int& x, int& y, Rect& src, int destWidth, int destHeight, int srcWidth, int srcHeight)
{
    if (src.mX < 0) { x -= src.mX; src.mWidth += src.mX; src.mX = 0; }
    if (src.mY < 0) { y -= src.mY; src.mHeight += src.mY; src.mY = 0; }
    if (src.mX + src.mWidth > srcWidth) src.mWidth = srcWidth - src.mX;
    if (src.mY + src.mHeight > srcHeight) src.mHeight = srcHeight - src.mY;
    if (x < 0) { src.mX -= x; src.mWidth += x; x = 0; }
    if (y < 0) { src.mY -= y; src.mHeight += y; y = 0; }
    if (x + src.mWidth > destWidth) src.mWidth = destWidth - x;
    if (y + src.mHeight > destHeight) src.mHeight = destHeight - y;
    return src.mWidth > 0 && src.mHeight > 0;
}

inline uint32_t TintFactor(int channel, int alpha)
{
    return static_cast<uint32_t>(channel * alpha / 255);
}

} // namespace

void MemoryImage::FillRect(const Rect& rect, const Color& color, int drawMode)
{
    uint32_t* bits = GetBits();
    Rect r = rect.Intersection(Rect(0, 0, mWidth, mHeight));
    const uint32_t src = color.ToARGB();
    const uint32_t sa = src >> 24;
    if (bits && r.mWidth > 0 && r.mHeight > 0 && sa != 0) {
        if (sa == 255) {
            for (int y = r.mY; y < r.mY + r.mHeight; ++y)
                std::fill_n(bits + static_cast<size_t>(y) * mWidth + r.mX, r.mWidth, src);
        } else {
            // The colour is fixed, so the blend depends only on the destination alpha.
            const PixelOps::OverTable& t = PixelOps::Over();
            const uint32_t srcs[4] = {src, src, src, src};
            uint32_t wOf[256], aOf[256]; // by destination alpha
            for (int da = 0; da < 256; ++da) {
                wOf[da] = t.weight[da][sa];
                aOf[da] = static_cast<uint32_t>(t.outA[da][sa]) << 24;
            }
            for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
                uint32_t* d = bits + static_cast<size_t>(y) * mWidth + r.mX;
                int x = 0;
                for (; x + 4 <= r.mWidth; x += 4) {
                    const uint32_t d0 = d[x] >> 24, d1 = d[x + 1] >> 24, d2 = d[x + 2] >> 24, d3 = d[x + 3] >> 24;
                    PixelOps::MixChannels4(d + x, srcs, wOf[d0], wOf[d1], wOf[d2], wOf[d3], aOf[d0], aOf[d1], aOf[d2],
                                           aOf[d3], d + x);
                }
                for (; x < r.mWidth; ++x) {
                    uint32_t dp = d[x];
                    uint32_t da = dp >> 24;
                    d[x] = (static_cast<uint32_t>(t.outA[da][sa]) << 24) |
                           PixelOps::MixChannels(dp, src, t.weight[da][sa]);
                }
            }
        }
    }
    MarkPixelsChanged();
}

void MemoryImage::ClearRect(const Rect& rect)
{
    uint32_t* bits = GetBits();
    Rect r = rect.Intersection(Rect(0, 0, mWidth, mHeight));
    if (bits && r.mWidth > 0 && r.mHeight > 0) {
        for (int y = r.mY; y < r.mY + r.mHeight; ++y)
            std::memset(bits + static_cast<size_t>(y) * mWidth + r.mX, 0, static_cast<size_t>(r.mWidth) * 4);
    }
    MarkPixelsChanged();
}

void MemoryImage::Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode)
{
    MemoryImage* srcImage = dynamic_cast<MemoryImage*>(image);
    if (!srcImage || (drawMode != DRAWMODE_NORMAL && drawMode != DRAWMODE_ADDITIVE))
        return;
    uint32_t* bits = GetBits();
    Rect src = srcRect;
    if (!bits || !ClipBlit(x, y, src, mWidth, mHeight, srcImage->mWidth, srcImage->mHeight)) {
        MarkPixelsChanged();
        return;
    }
    const bool white = color == Color::White;

    if (drawMode == DRAWMODE_ADDITIVE) {
        srcImage->UpdateAlphaFlags();
        SourcePixels sp(srcImage, src);
        const bool hasAlpha = srcImage->mHasAlpha;
        const uint32_t tr = TintFactor(color.red, color.alpha);
        const uint32_t tg = TintFactor(color.green, color.alpha);
        const uint32_t tb = TintFactor(color.blue, color.alpha);
        for (int row = 0; row < src.mHeight; ++row) {
            const uint32_t* s = sp.Row(src.mY + row) + src.mX;
            uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
            for (int i = 0; i < src.mWidth; ++i) {
                uint32_t sp32 = s[i];
                uint32_t dp = d[i];
                uint32_t r, g, b;
                if (white && hasAlpha) {
                    uint32_t sa = sp32 >> 24;
                    r = PixelOps::Clamp255(((((sp32 & 0xFF0000) * sa) >> 8) + (dp & 0xFF0000)) >> 16);
                    g = PixelOps::Clamp255(((((sp32 & 0xFF00) * sa) >> 8) + (dp & 0xFF00)) >> 8);
                    b = PixelOps::Clamp255((dp & 0xFF) + (((sp32 & 0xFF) * sa) >> 8));
                } else if (white) {
                    r = PixelOps::Clamp255(((dp >> 16) & 0xFF) + ((sp32 >> 16) & 0xFF));
                    g = PixelOps::Clamp255(((dp >> 8) & 0xFF) + ((sp32 >> 8) & 0xFF));
                    b = PixelOps::Clamp255((dp & 0xFF) + (sp32 & 0xFF));
                } else if (hasAlpha) {
                    uint32_t sa = sp32 >> 24;
                    r = PixelOps::Clamp255(((((((sp32 & 0xFF0000) * tr) >> 8) * sa) >> 8) + (dp & 0xFF0000)) >> 16);
                    g = PixelOps::Clamp255(((((((sp32 & 0xFF00) * tg) >> 8) * sa) >> 8) + (dp & 0xFF00)) >> 8);
                    b = PixelOps::Clamp255((dp & 0xFF) + (((((sp32 & 0xFF) * tb) >> 8) * sa) >> 8));
                } else {
                    r = PixelOps::Clamp255(((dp >> 16) & 0xFF) + ((((sp32 >> 16) & 0xFF) * tr) >> 8));
                    g = PixelOps::Clamp255(((((sp32 & 0xFF00) * tg) >> 8) + (dp & 0xFF00)) >> 8);
                    b = PixelOps::Clamp255((dp & 0xFF) + (((sp32 & 0xFF) * tb) >> 8));
                }
                d[i] = (dp & 0xFF000000) | (r << 16) | (g << 8) | b;
            }
        }
        MarkPixelsChanged();
        return;
    }

    SourcePixels sp(srcImage, src);
    if (white && !mHasAlpha && !mHasTrans) {
        // Run-length loop: opaque runs are copied and transparent ones skipped.
        const uint8_t* rl = srcImage->GetRLAlphaData();
        if (rl) {
            for (int row = 0; row < src.mHeight; ++row) {
                const uint32_t* s = sp.Row(src.mY + row) + src.mX;
                const uint8_t* runs = rl + static_cast<size_t>(src.mY + row) * srcImage->mWidth + src.mX;
                uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
                int i = 0;
                while (i < src.mWidth) {
                    int run = std::min<int>(runs[i], src.mWidth - i);
                    uint32_t a = s[i] >> 24;
                    if (a == 255) {
                        std::memcpy(d + i, s + i, static_cast<size_t>(run) * 4);
                    } else if (a != 0) {
                        int k = i;
                        for (; k + 4 <= i + run; k += 4)
                            PixelOps::MixChannels4(d + k, s + k, s[k] >> 24, s[k + 1] >> 24, s[k + 2] >> 24,
                                                   s[k + 3] >> 24, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                                   d + k);
                        for (; k < i + run; ++k) {
                            uint32_t sa = s[k] >> 24;
                            d[k] = 0xFF000000 | PixelOps::MixChannels(d[k], s[k], sa);
                        }
                    }
                    i += run;
                }
            }
        }
    } else if (white) {
        for (int row = 0; row < src.mHeight; ++row) {
            const uint32_t* s = sp.Row(src.mY + row) + src.mX;
            uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
            const PixelOps::OverTable& t = PixelOps::Over();
            int i = 0;
            // Alpha 0 keeps the destination: weight 0 mixes it back unchanged.
            auto alphaOf = [&](uint32_t dp, uint32_t sp) {
                uint32_t sa = sp >> 24;
                return sa ? static_cast<uint32_t>(t.outA[dp >> 24][sa]) << 24 : dp & 0xFF000000;
            };
            for (; i + 4 <= src.mWidth; i += 4) {
                const uint32_t* dd = d + i;
                const uint32_t* ss = s + i;
                PixelOps::MixChannels4(dd, ss, t.weight[dd[0] >> 24][ss[0] >> 24], t.weight[dd[1] >> 24][ss[1] >> 24],
                                       t.weight[dd[2] >> 24][ss[2] >> 24], t.weight[dd[3] >> 24][ss[3] >> 24],
                                       alphaOf(dd[0], ss[0]), alphaOf(dd[1], ss[1]), alphaOf(dd[2], ss[2]),
                                       alphaOf(dd[3], ss[3]), d + i);
            }
            for (; i < src.mWidth; ++i)
                d[i] = PixelOps::BlendOver(d[i], s[i]);
        }
    } else {
        uint8_t alphaOf[256];
        for (int a = 0; a < 256; ++a)
            alphaOf[a] = static_cast<uint8_t>(a * color.alpha / 255);
        for (int row = 0; row < src.mHeight; ++row) {
            const uint32_t* s = sp.Row(src.mY + row) + src.mX;
            uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
            for (int i = 0; i < src.mWidth; ++i)
                d[i] = PixelOps::BlendTinted(d[i], s[i], alphaOf[s[i] >> 24], color.red, color.green, color.blue);
        }
    }
    MarkPixelsChanged();
}

void MemoryImage::BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                       const Color& color, int drawMode)
{
    BltRotated(image, x, y, srcRect, clipRect, color, drawMode, 0.0, 0, 0);
}

namespace {

// Walks the drawn pixels of a rotated blit and hands each one's bilinear
// weights and weighted channel sums to compose(). Rows whose steps are whole
// pixels keep the same fractions along the row, so the four weight factors are
// computed once per row; when three of them are 0 only one sample is read.
template <typename Compose>
void RotatedRows(const RotatedGeometry& geo, const uint32_t* srcBase, int srcStride, uint32_t* destBits,
                 int destStride, Compose compose)
{
    const int64_t stepX = geo.mStepX, stepY = geo.mStepY;
    const bool wholeSteps = (stepX & 0xFFFF) == 0 && (stepY & 0xFFFF) == 0;
    for (int py = geo.mBox.mY; py < geo.mBox.mY + geo.mBox.mHeight; ++py) {
        int64_t sx0, sy0;
        int first, last;
        if (!geo.Row(py, sx0, sy0, first, last))
            continue;
        uint32_t* d = destBits + static_cast<size_t>(py) * destStride + geo.mBox.mX;
        int64_t sxPos = sx0 + first * stepX;
        int64_t syPos = sy0 + first * stepY;
        if (wholeSteps) {
            const uint32_t fx = (static_cast<uint32_t>(sxPos) & 0xFFFE) + 1;
            const uint32_t fy = (static_cast<uint32_t>(syPos) & 0xFFFE) + 1;
            const uint32_t k00 = ((0xFFFF - fx) * (0xFFFF - fy)) >> 16;
            const uint32_t k01 = (fx * (0xFFFF - fy)) >> 16;
            const uint32_t k10 = ((0xFFFF - fx) * fy) >> 16;
            const uint32_t k11 = (fx * fy) >> 16;
            const ptrdiff_t step = static_cast<ptrdiff_t>(stepX >> 16) + static_cast<ptrdiff_t>(stepY >> 16) * srcStride;
            const uint32_t* p = srcBase + static_cast<ptrdiff_t>(syPos >> 16) * srcStride + (sxPos >> 16);
            if (k01 == 0 && k10 == 0 && k11 == 0) {
                for (int k = first; k <= last; ++k, p += step) {
                    const uint32_t p00 = *p;
                    const uint32_t w = (k00 * (p00 >> 24)) >> 16;
                    if (w == 0)
                        continue;
                    compose(d[k], w, w * ((p00 >> 16) & 0xFF), w * ((p00 >> 8) & 0xFF), w * (p00 & 0xFF));
                }
            } else {
                for (int k = first; k <= last; ++k, p += step) {
                    const uint32_t p00 = p[0], p01 = p[1], p10 = p[srcStride], p11 = p[srcStride + 1];
                    const uint32_t w00 = (k00 * (p00 >> 24)) >> 16;
                    const uint32_t w01 = (k01 * (p01 >> 24)) >> 16;
                    const uint32_t w10 = (k10 * (p10 >> 24)) >> 16;
                    const uint32_t w11 = (k11 * (p11 >> 24)) >> 16;
                    const uint32_t total = w00 + w01 + w10 + w11;
                    if (total == 0)
                        continue;
                    compose(d[k], total,
                            w00 * ((p00 >> 16) & 0xFF) + w01 * ((p01 >> 16) & 0xFF) + w10 * ((p10 >> 16) & 0xFF) +
                                w11 * ((p11 >> 16) & 0xFF),
                            w00 * ((p00 >> 8) & 0xFF) + w01 * ((p01 >> 8) & 0xFF) + w10 * ((p10 >> 8) & 0xFF) +
                                w11 * ((p11 >> 8) & 0xFF),
                            w00 * (p00 & 0xFF) + w01 * (p01 & 0xFF) + w10 * (p10 & 0xFF) + w11 * (p11 & 0xFF));
                }
            }
            continue;
        }
        for (int k = first; k <= last; ++k, sxPos += stepX, syPos += stepY) {
            const uint32_t fx = (static_cast<uint32_t>(sxPos) & 0xFFFE) + 1;
            const uint32_t fy = (static_cast<uint32_t>(syPos) & 0xFFFE) + 1;
            const uint32_t* p = srcBase + static_cast<ptrdiff_t>(syPos >> 16) * srcStride + (sxPos >> 16);
            const uint32_t p00 = p[0], p01 = p[1], p10 = p[srcStride], p11 = p[srcStride + 1];
            const uint32_t w00 = ((((0xFFFF - fx) * (0xFFFF - fy)) >> 16) * (p00 >> 24)) >> 16;
            const uint32_t w01 = (((fx * (0xFFFF - fy)) >> 16) * (p01 >> 24)) >> 16;
            const uint32_t w10 = ((((0xFFFF - fx) * fy) >> 16) * (p10 >> 24)) >> 16;
            const uint32_t w11 = (((fx * fy) >> 16) * (p11 >> 24)) >> 16;
            const uint32_t total = w00 + w01 + w10 + w11;
            if (total == 0)
                continue;
            compose(d[k], total,
                    w00 * ((p00 >> 16) & 0xFF) + w01 * ((p01 >> 16) & 0xFF) + w10 * ((p10 >> 16) & 0xFF) +
                        w11 * ((p11 >> 16) & 0xFF),
                    w00 * ((p00 >> 8) & 0xFF) + w01 * ((p01 >> 8) & 0xFF) + w10 * ((p10 >> 8) & 0xFF) +
                        w11 * ((p11 >> 8) & 0xFF),
                    w00 * (p00 & 0xFF) + w01 * (p01 & 0xFF) + w10 * (p10 & 0xFF) + w11 * (p11 & 0xFF));
        }
    }
}

// The normal-mode composition of a rotated pixel from its coverage and sums.
inline void ComposeRotatedNormal(uint32_t& dest, uint32_t total, uint32_t sr, uint32_t sg, uint32_t sb)
{
    sr &= ~0xFFu;
    sg &= ~0xFFu;
    sb &= ~0xFFu;
    if (total > 250) {
        dest = 0xFF000000 | ((sr >> 8) << 16) | ((sg >> 8) << 8) | (sb >> 8);
        return;
    }
    const uint32_t dp = dest;
    const uint32_t da = dp >> 24;
    const uint32_t inv = 256 - total;
    const uint32_t outA = 256 - (((256 - da) * inv) >> 8);
    const uint32_t r = PixelOps::DivSmall(((((dp >> 16) & 0xFF) * da) >> 8) * inv + sr, outA) & 0xFF;
    const uint32_t g = PixelOps::DivSmall(((((dp >> 8) & 0xFF) * da) >> 8) * inv + sg, outA) & 0xFF;
    const uint32_t b = PixelOps::DivSmall((((dp & 0xFF) * da) >> 8) * inv + sb, outA) & 0xFF;
    dest = ((outA - 1) << 24) | (r << 16) | (g << 8) | b;
}

} // namespace

void MemoryImage::BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                             const Color& color, int drawMode, double angle, int centerX, int centerY)
{
    MemoryImage* srcImage = dynamic_cast<MemoryImage*>(image);
    if (!srcImage || (drawMode != DRAWMODE_NORMAL && drawMode != DRAWMODE_ADDITIVE))
        return;
    uint32_t* bits = GetBits();
    Rect src = srcRect.Intersection(Rect(0, 0, srcImage->mWidth, srcImage->mHeight));
    RotatedGeometry geo;
    if (!bits || src != srcRect ||
        !geo.Setup(x, y, src.mWidth, src.mHeight, clipRect.Intersection(Rect(0, 0, mWidth, mHeight)), angle,
                   centerX, centerY)) {
        MarkPixelsChanged();
        return;
    }
    SourcePixels sp(srcImage, src);
    // Source positions are relative to the source rectangle.
    const uint32_t* srcBase = sp.Row(src.mY) + src.mX;
    const int srcStride = sp.Stride();
    const bool white = color == Color::White;

    if (drawMode == DRAWMODE_ADDITIVE) {
        const uint32_t tr = white ? 256 : TintFactor(color.red, color.alpha);
        const uint32_t tg = white ? 256 : TintFactor(color.green, color.alpha);
        const uint32_t tb = white ? 256 : TintFactor(color.blue, color.alpha);
        RotatedRows(geo, srcBase, srcStride, bits, mWidth,
                    [=](uint32_t& dest, uint32_t, uint32_t sr, uint32_t sg, uint32_t sb) {
                        if (!white) {
                            sr = (sr * tr) >> 8;
                            sg = (sg * tg) >> 8;
                            sb = (sb * tb) >> 8;
                        }
                        const uint32_t dp = dest;
                        uint32_t r = PixelOps::Clamp255(((dp >> 16) & 0xFF) + (sr >> 8));
                        uint32_t g = PixelOps::Clamp255(((dp >> 8) & 0xFF) + (sg >> 8));
                        uint32_t b = PixelOps::Clamp255((dp & 0xFF) + (sb >> 8));
                        dest = (dp & 0xFF000000) | (r << 16) | (g << 8) | b;
                    });
    } else if (white) {
        RotatedRows(geo, srcBase, srcStride, bits, mWidth, ComposeRotatedNormal);
    } else {
        // Tinted like the tinted blit: the tint alpha scales the coverage and
        // the sums, the tint colour the channels.
        const uint32_t ta = static_cast<uint32_t>(color.alpha);
        const uint32_t tr = static_cast<uint32_t>(color.red), tg = static_cast<uint32_t>(color.green),
                       tb = static_cast<uint32_t>(color.blue);
        RotatedRows(geo, srcBase, srcStride, bits, mWidth,
                    [=](uint32_t& dest, uint32_t total, uint32_t sr, uint32_t sg, uint32_t sb) {
                        total = total * ta / 255;
                        if (total == 0)
                            return;
                        ComposeRotatedNormal(dest, total, (((sr * ta) / 255) * tr) >> 8, (((sg * ta) / 255) * tg) >> 8,
                                             (((sb * ta) / 255) * tb) >> 8);
                    });
    }
    MarkPixelsChanged();
}

namespace {

// The stretch clipping rule: the destination is cut by the clip and the source
// rectangle follows in proportion, as doubles.
struct StretchClip {
    Rect dest;
    double srcX, srcY, srcWidth, srcHeight;
};

bool ClipStretch(const Rect& destRect, const Rect& srcRect, const Rect& clipRect, StretchClip& out)
{
    if (destRect.mWidth <= 0 || destRect.mHeight <= 0)
        return false;
    Rect clipped = destRect.Intersection(clipRect);
    double sx = static_cast<double>(srcRect.mWidth) / destRect.mWidth;
    double sy = static_cast<double>(srcRect.mHeight) / destRect.mHeight;
    out.dest = clipped;
    out.srcX = srcRect.mX + (clipped.mX - destRect.mX) * sx;
    out.srcY = srcRect.mY + (clipped.mY - destRect.mY) * sy;
    out.srcWidth = srcRect.mWidth + (clipped.mWidth - destRect.mWidth) * sx;
    out.srcHeight = srcRect.mHeight + (clipped.mHeight - destRect.mHeight) * sy;
    return out.srcWidth > 0 && out.srcHeight > 0 && clipped.mWidth > 0 && clipped.mHeight > 0;
}

} // namespace

void MemoryImage::StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                             const Color& color, int drawMode, bool fastStretch)
{
    MemoryImage* srcImage = dynamic_cast<MemoryImage*>(image);
    if (!srcImage)
        return;
    uint32_t* bits = GetBits();
    StretchClip c;
    if (!bits || !ClipStretch(destRect, srcRect, clipRect.Intersection(Rect(0, 0, mWidth, mHeight)), c)) {
        MarkPixelsChanged();
        return;
    }
    const bool white = color == Color::White;
    uint8_t alphaOf[256];
    for (int a = 0; a < 256; ++a)
        alphaOf[a] = static_cast<uint8_t>(a * color.alpha / 255);
    auto blend = [&](uint32_t d, uint32_t s) {
        return white ? PixelOps::BlendOver(d, s)
                     : PixelOps::BlendTinted(d, s, alphaOf[s >> 24], color.red, color.green, color.blue);
    };

    if (fastStretch) {
        // Sample positions are computed once per blit, outside the pixel loop.
        const Rect& dr = c.dest;
        const double stepX = c.srcWidth / dr.mWidth;
        const double stepY = c.srcHeight / dr.mHeight;
        std::vector<int> cols(dr.mWidth), rows(dr.mHeight);
        for (int j = 0; j < dr.mWidth; ++j)
            cols[j] = std::clamp(static_cast<int>(c.srcX + j * stepX), 0, srcImage->mWidth - 1);
        for (int i = 0; i < dr.mHeight; ++i)
            rows[i] = std::clamp(static_cast<int>(c.srcY + i * stepY), 0, srcImage->mHeight - 1);
        SourcePixels sp(srcImage, Rect(0, 0, srcImage->mWidth, srcImage->mHeight));
        for (int i = 0; i < dr.mHeight; ++i) {
            const uint32_t* s = sp.Row(rows[i]);
            uint32_t* d = bits + static_cast<size_t>(dr.mY + i) * mWidth + dr.mX;
            for (int j = 0; j < dr.mWidth; ++j)
                d[j] = blend(d[j], s[cols[j]]);
        }
        MarkPixelsChanged();
        return;
    }

    // Two-pass resampler. 1: the covered source area.
    const int areaLeft = std::max(0, static_cast<int>(std::floor(c.srcX)));
    const int areaTop = std::max(0, static_cast<int>(std::floor(c.srcY)));
    const int areaRight = std::min(srcImage->mWidth, static_cast<int>(std::ceil(c.srcX + c.srcWidth)));
    const int areaBottom = std::min(srcImage->mHeight, static_cast<int>(std::ceil(c.srcY + c.srcHeight)));
    if (areaRight <= areaLeft || areaBottom <= areaTop) {
        MarkPixelsChanged();
        return;
    }
    const Rect area(areaLeft, areaTop, areaRight - areaLeft, areaBottom - areaTop);
    SourcePixels sp(srcImage, area);
    const int dw = c.dest.mWidth;
    const int dh = c.dest.mHeight;
    const int bufWidth = dw + 4; // two spare columns on each side
    const int bufHeight = dh + 4;

    // 2: horizontal pass, one row of four sums (b, g, r, a) per source row.
    std::vector<uint32_t> hbuf(static_cast<size_t>(area.mHeight) * bufWidth * 4, 0);
    auto addH = [&](int row, int col, uint32_t p, uint32_t weight) {
        uint32_t* cell = &hbuf[(static_cast<size_t>(row) * bufWidth + col) * 4];
        cell[0] += (p & 0xFF) * weight;
        cell[1] += ((p >> 8) & 0xFF) * weight;
        cell[2] += ((p >> 16) & 0xFF) * weight;
        cell[3] += (p >> 24) * weight;
    };
    for (int row = 0; row < area.mHeight; ++row) {
        const uint32_t* s = sp.Row(area.mY + row);
        if (dw <= c.srcWidth) {
            const double step = dw / c.srcWidth;
            for (int col = area.mX; col < area.mX + area.mWidth; ++col) {
                double start = step * (col - c.srcX) + 1;
                double end = start + step;
                double boundary = std::floor(start) + 1;
                int index = static_cast<int>(std::floor(start)) + 1;
                if (index < 0 || index + 1 >= bufWidth)
                    continue;
                if (end <= boundary) {
                    addH(row, index, s[col], static_cast<uint32_t>(step * 257));
                } else {
                    addH(row, index, s[col], static_cast<uint32_t>((boundary - start) * 257));
                    addH(row, index + 1, s[col], static_cast<uint32_t>((end - boundary) * 257));
                }
            }
        } else {
            const double scale = dw > 1 ? (c.srcWidth - 1) / (dw - 1) : 0.0;
            for (int i = 1; i <= dw; ++i) {
                double p = c.srcX + scale * (i - 1);
                double fl = std::floor(p);
                uint32_t g = static_cast<uint32_t>((1 - (p - fl)) * 257);
                int c0 = std::clamp(static_cast<int>(fl), area.mX, area.mX + area.mWidth - 1);
                int c1 = std::min(c0 + 1, area.mX + area.mWidth - 1);
                addH(row, i + 1, s[c0], g);
                addH(row, i + 1, s[c1], 257 - g);
            }
        }
    }

    // 3: vertical pass into the destination-sized buffer.
    std::vector<uint32_t> vbuf(static_cast<size_t>(bufHeight) * bufWidth * 4, 0);
    auto addV = [&](int srcRow, int destRow, uint32_t weight) {
        const uint32_t* from = &hbuf[static_cast<size_t>(srcRow) * bufWidth * 4];
        uint32_t* to = &vbuf[static_cast<size_t>(destRow) * bufWidth * 4];
        for (int k = 0; k < bufWidth * 4; ++k)
            to[k] += from[k] * weight;
    };
    if (dh <= c.srcHeight) {
        const double step = dh / c.srcHeight;
        for (int row = area.mY; row < area.mY + area.mHeight; ++row) {
            double start = step * (row - c.srcY) + 1;
            double end = start + step;
            double boundary = std::floor(start) + 1;
            int index = static_cast<int>(std::floor(start)) + 1;
            if (index < 0 || index + 1 >= bufHeight)
                continue;
            if (end <= boundary) {
                addV(row - area.mY, index, static_cast<uint32_t>(step * 256));
            } else {
                addV(row - area.mY, index, static_cast<uint32_t>((boundary - start) * 256));
                addV(row - area.mY, index + 1, static_cast<uint32_t>((end - boundary) * 256));
            }
        }
    } else {
        const double scale = dh > 1 ? (c.srcHeight - 1) / (dh - 1) : 0.0;
        for (int i = 1; i <= dh; ++i) {
            double p = c.srcY + scale * (i - 1);
            double fl = std::floor(p);
            uint32_t k = static_cast<uint32_t>((1 - (p - fl)) * 256);
            int r0 = std::clamp(static_cast<int>(fl), area.mY, area.mY + area.mHeight - 1);
            int r1 = std::min(r0 + 1, area.mY + area.mHeight - 1);
            addV(r0 - area.mY, i + 1, k);
            addV(r1 - area.mY, i + 1, 256 - k);
        }
    }

    // 4: blend the resampled pixels (upper 16 bits of each sum) over the destination.
    for (int i = 0; i < dh; ++i) {
        const uint32_t* cells = &vbuf[(static_cast<size_t>(i + 2) * bufWidth + 2) * 4];
        uint32_t* d = bits + static_cast<size_t>(c.dest.mY + i) * mWidth + c.dest.mX;
        for (int j = 0; j < dw; ++j) {
            const uint32_t* cell = cells + j * 4;
            uint32_t b = std::min<uint32_t>(cell[0] >> 16, 255);
            uint32_t g = std::min<uint32_t>(cell[1] >> 16, 255);
            uint32_t r = std::min<uint32_t>(cell[2] >> 16, 255);
            uint32_t l = std::min<uint32_t>(cell[3] >> 16, 255);
            if (l == 0)
                continue;
            uint32_t s = (l << 24) | (r << 16) | (g << 8) | b;
            if (!white) {
                d[j] = blend(d[j], s);
                continue;
            }
            const uint32_t dp = d[j];
            const uint32_t da = dp >> 24;
            const uint32_t outA = PixelOps::OverAlpha(da, l);
            // Weighted by the blended alpha, as every other over blend, so an
            // opaque pixel covers an opaque destination.
            const uint32_t o = l * 255 / outA;
            const uint32_t io = 256 - o;
            uint32_t rr = (((dp & 0xFF0000) * io) >> 8 & 0xFF0000) + (((r << 16) * o) >> 8 & 0xFF0000);
            uint32_t gg = (((dp & 0xFF00) * io) >> 8 & 0xFF00) + (((g << 8) * o) >> 8 & 0xFF00);
            uint32_t bb = (((dp & 0xFF) * io) >> 8 & 0xFF) + ((b * o) >> 8 & 0xFF);
            d[j] = (outA << 24) | (rr & 0xFF0000) | (gg & 0xFF00) | (bb & 0xFF);
        }
    }
    MarkPixelsChanged();
}

} // namespace Kivo
