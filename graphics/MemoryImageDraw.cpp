// The pixel loops of a memory destination: fills, normal, tinted and additive
// blits, stretches and rotated blits on the 32-bit store.
#include "graphics/MemoryImage.h"
#include "graphics/BlendKernels.h"
#include "graphics/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace Kivo {

namespace {

// Scratch memory of the loops, kept per thread so a blit does not allocate.
// Each use has its own slot; a loop holds a slot only while it runs.
enum ScratchSlot { SCRATCH_SOURCE, SCRATCH_ROWS, SCRATCH_COUNT };

uint32_t* Scratch(ScratchSlot slot, size_t count)
{
    thread_local std::vector<uint32_t> buffers[SCRATCH_COUNT];
    std::vector<uint32_t>& b = buffers[slot];
    if (b.size() < count)
        b.resize(count);
    return b.data();
}

// Gives a source's pixels as rows of 32-bit ARGB. A palettised source keeps its
// palette form: the needed area is expanded through the colour table.
class SourcePixels {
public:
    SourcePixels(MemoryImage* src, const Rect& area)
    {
        if (src->mColorTable) {
            uint32_t* expanded = Scratch(SCRATCH_SOURCE, static_cast<size_t>(area.mWidth) * area.mHeight);
            for (int y = 0; y < area.mHeight; ++y) {
                const uint8_t* idx = src->mColorIndices + static_cast<size_t>(area.mY + y) * src->mWidth + area.mX;
                uint32_t* out = expanded + static_cast<size_t>(y) * area.mWidth;
                for (int x = 0; x < area.mWidth; ++x)
                    out[x] = src->mColorTable[idx[x]];
            }
            mBase = expanded - (static_cast<ptrdiff_t>(area.mY) * area.mWidth + area.mX);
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
    const uint32_t* mBase = nullptr;
    int mStride = 0;
};

// Runs fn(IndexedPixels<...>) with a source's 32-bit pixels (palette or full form).
template <typename Fn>
void WithSourcePixels(MemoryImage* src, Fn&& fn)
{
    if (src->mColorTable)
        fn(IndexedPixels<true>{src->mColorTable, src->mColorIndices});
    else if (const uint32_t* bits = src->GetBits())
        fn(IndexedPixels<false>{bits, nullptr});
}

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

// count source pixels from index from to d.
template <bool Pal>
inline void CopyPixels(uint32_t* d, IndexedPixels<Pal> px, size_t from, int count)
{
    if constexpr (Pal) {
        BlendKernels::Active().paletteCopy(d, px.indices + from, px.values, count, 0xFFFFFFFF);
    } else {
#if defined(__SSE2__)
        if (count < 64) {
            // Short runs (a tile's row) are copied inline: a library call costs
            // more than the copy.
            const uint32_t* s = px.values + from;
            int k = 0;
            for (; k + 4 <= count; k += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
            for (; k < count; ++k)
                d[k] = s[k];
            return;
        }
#endif
        std::memcpy(d, px.values + from, static_cast<size_t>(count) * 4);
    }
}

// A run of the run-length loop whose pixels blend with their own alpha over an
// opaque destination: (D.c * (256 - a) >> 8) + (S.c * a >> 8), alpha 255.
template <bool Pal>
inline void BlendRun(uint32_t* d, IndexedPixels<Pal> px, size_t from, int count)
{
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        uint32_t gathered[4];
        const uint32_t* s = px.values + from + k;
        if constexpr (Pal) {
            for (int j = 0; j < 4; ++j)
                gathered[j] = px[from + k + j];
            s = gathered;
        }
        PixelOps::MixChannels4(d + k, s, s[0] >> 24, s[1] >> 24, s[2] >> 24, s[3] >> 24, 0xFF000000, 0xFF000000,
                               0xFF000000, 0xFF000000, d + k);
    }
    for (; k < count; ++k) {
        const uint32_t sp = px[from + k];
        d[k] = 0xFF000000 | PixelOps::MixChannels(d[k], sp, sp >> 24);
    }
}

// The fill of MemoryImage::FillRect on a store of width x height pixels,
// without the MarkPixelsChanged that ends it.
void FillRectBits(uint32_t* bits, int width, int height, const Rect& rect, const Color& color)
{
    Rect r = rect.Intersection(Rect(0, 0, width, height));
    const uint32_t src = color.ToARGB();
    const uint32_t sa = src >> 24;
    if (bits && r.mWidth > 0 && r.mHeight > 0 && sa != 0) {
        if (sa == 255) {
            for (int y = r.mY; y < r.mY + r.mHeight; ++y)
                std::fill_n(bits + static_cast<size_t>(y) * width + r.mX, r.mWidth, src);
        } else {
            // The colour is fixed, so the blend depends only on the destination
            // alpha; over opaque pixels (the usual case) it is one fixed weight
            // and the result is opaque (outA = 255 + 0).
            const PixelOps::OverTable& t = PixelOps::Over();
            const uint32_t srcs[4] = {src, src, src, src};
            const uint32_t wOpaque = t.weight[255][sa];
            const uint32_t aOpaque = static_cast<uint32_t>(t.outA[255][sa]) << 24;
            for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
                uint32_t* d = bits + static_cast<size_t>(y) * width + r.mX;
                int x = 0;
                for (; x + 4 <= r.mWidth; x += 4) {
                    const uint32_t d0 = d[x] >> 24, d1 = d[x + 1] >> 24, d2 = d[x + 2] >> 24, d3 = d[x + 3] >> 24;
                    if ((d0 & d1 & d2 & d3) == 255)
                        PixelOps::MixChannels4(d + x, srcs, wOpaque, wOpaque, wOpaque, wOpaque, aOpaque, aOpaque,
                                               aOpaque, aOpaque, d + x);
                    else
                        PixelOps::MixChannels4(d + x, srcs, t.weight[d0][sa], t.weight[d1][sa], t.weight[d2][sa],
                                               t.weight[d3][sa], static_cast<uint32_t>(t.outA[d0][sa]) << 24,
                                               static_cast<uint32_t>(t.outA[d1][sa]) << 24,
                                               static_cast<uint32_t>(t.outA[d2][sa]) << 24,
                                               static_cast<uint32_t>(t.outA[d3][sa]) << 24, d + x);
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
}

} // namespace

void MemoryImage::FillRect(const Rect& rect, const Color& color, int drawMode)
{
    FillRectBits(GetBits(), mWidth, mHeight, rect, color);
    MarkPixelsChanged();
}

void MemoryImage::FillSpans(const Span* spans, int count, const Color& color, int drawMode)
{
    // One FillRect per span, with the pixels fetched and marked changed once.
    uint32_t* bits = GetBits();
    for (int i = 0; i < count; ++i)
        FillRectBits(bits, mWidth, mHeight, Rect(spans[i].mX, spans[i].mY, spans[i].mWidth, 1), color);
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
        // White adds the channels themselves: a factor of 256.
        const uint32_t tr = white ? 256 : TintFactor(color.red, color.alpha);
        const uint32_t tg = white ? 256 : TintFactor(color.green, color.alpha);
        const uint32_t tb = white ? 256 : TintFactor(color.blue, color.alpha);
        const auto addRow = BlendKernels::Active().additive;
        for (int row = 0; row < src.mHeight; ++row) {
            const uint32_t* s = sp.Row(src.mY + row) + src.mX;
            uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
            addRow(d, s, src.mWidth, tr, tg, tb, hasAlpha);
        }
        MarkPixelsChanged();
        return;
    }

    // The loop depends on whether every destination pixel is opaque, which
    // SetBits, ClearRect and every draw may have changed since the flags were
    // worked out. Only that question is asked: the look stops at the first
    // pixel that is not opaque, and an opaque result settles the flags.
    bool opaque = !mHasAlpha && !mHasTrans;
    if (white && mBitsChanged && !mForcedMode) {
        const size_t count = static_cast<size_t>(mWidth) * mHeight;
        opaque = std::all_of(bits, bits + count, [](uint32_t p) { return (p >> 24) == 255; });
        if (opaque) {
            mHasAlpha = mHasTrans = false;
            mBitsChanged = false;
        }
    }
    if (white && opaque) {
        // Run-length loop: opaque runs are copied and transparent ones skipped.
        const uint8_t* rl = srcImage->GetRLAlphaData();
        if (rl) {
            const auto blendRow = BlendKernels::Active().overOpaque;
            WithSourcePixels(srcImage, [&](auto px) {
                for (int row = 0; row < src.mHeight; ++row) {
                    const size_t base = static_cast<size_t>(src.mY + row) * srcImage->mWidth + src.mX;
                    const uint8_t* runs = rl + base;
                    uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
                    int i = 0;
                    while (i < src.mWidth) {
                        int run = std::min<int>(runs[i], src.mWidth - i);
                        uint32_t a = px[base + i] >> 24;
                        if (a == 255) {
                            CopyPixels(d + i, px, base + i, run);
                        } else if (a != 0) {
                            if constexpr (decltype(px)::kPalette) {
                                BlendRun(d + i, px, base + i, run);
                            } else {
                                // Runs stop at 255 pixels: blend the following
                                // translucent runs in the same call.
                                while (i + run < src.mWidth) {
                                    const uint32_t next = px[base + i + run] >> 24;
                                    if (next == 0 || next == 255)
                                        break;
                                    run += std::min<int>(runs[i + run], src.mWidth - i - run);
                                }
                                blendRow(d + i, px.values + base + i, run);
                            }
                        }
                        i += run;
                    }
                }
            });
        }
        MarkPixelsChanged();
        // Every pixel stays opaque, so the flags still hold: sprites drawn one
        // after another onto an opaque image need no rescan.
        if (!mForcedMode)
            mBitsChanged = false;
        return;
    }

    SourcePixels sp(srcImage, src);
    if (white) {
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
        BlendKernels::Tint tint;
        BlendKernels::MakeTint(tint, static_cast<uint32_t>(color.red), static_cast<uint32_t>(color.green),
                               static_cast<uint32_t>(color.blue), static_cast<uint32_t>(color.alpha));
        const auto blendRow = BlendKernels::Active().tintedOver;
        for (int row = 0; row < src.mHeight; ++row) {
            const uint32_t* s = sp.Row(src.mY + row) + src.mX;
            uint32_t* d = bits + static_cast<size_t>(y + row) * mWidth + x;
            blendRow(d, s, src.mWidth, tint);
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

inline void ComposeRotatedNormal(uint32_t& dest, uint32_t total, uint32_t sr, uint32_t sg, uint32_t sb)
{
    PixelOps::ComposeRotatedNormal(dest, total, sr, sg, sb);
}

struct ComposeNormal {
    void operator()(uint32_t& dest, uint32_t total, uint32_t sr, uint32_t sg, uint32_t sb) const
    {
        ComposeRotatedNormal(dest, total, sr, sg, sb);
    }
};

// A row on which only the top-left sample has weight: pixel k reads source
// index + (k - first) * step with weight (k00 * alpha) >> 16. The general form hands each pixel to
// compose().
template <typename Compose>
struct SingleSampleRow {
    Compose compose;
    template <bool Pal>
    void operator()(uint32_t* d, int first, int last, IndexedPixels<Pal> px, ptrdiff_t index, ptrdiff_t step,
                    uint32_t k00, int64_t, int64_t) const
    {
        for (int k = first; k <= last; ++k, index += step) {
            const uint32_t p00 = px[index];
            const uint32_t w = (k00 * (p00 >> 24)) >> 16;
            if (w == 0)
                continue;
            compose(d[k], w, w * ((p00 >> 16) & 0xFF), w * ((p00 >> 8) & 0xFF), w * (p00 & 0xFF));
        }
    }
};

// Walks the drawn pixels of a rotated blit and hands each one's bilinear
// weights and weighted channel sums to compose(). Rows whose steps are whole
// pixels keep the same fractions along the row, so the four weight factors are
// computed once per row; when three of them are 0 only one sample is read
// (singleRow draws those rows; it also gets the first sample's position in
// the source rectangle).
struct NoGeneralRow {
    bool operator()(uint32_t*, int, int64_t, int64_t) const { return false; }
};

// generalRow(d, count, x, y) may draw a row whose pixels weigh four samples,
// from 16.16 position (x, y) on; it returns false to leave the row to the loop.
template <bool Pal, typename Compose, typename SingleRow, typename GeneralRow = NoGeneralRow>
void RotatedRows(const RotatedGeometry& geo, IndexedPixels<Pal> px, ptrdiff_t srcBase, int srcStride,
                 uint32_t* destBits, int destStride, Compose compose, SingleRow singleRow,
                 GeneralRow generalRow = GeneralRow{})
{
    const int64_t stepX = geo.mStepX, stepY = geo.mStepY;
    const bool wholeSteps = RotatedGeometry::sShortcuts && (stepX & 0xFFFF) == 0 && (stepY & 0xFFFF) == 0;
    RotatedGeometry::RowWalker walker(geo);
    int py, first, last;
    bool drawn;
    int64_t sx0, sy0;
    while (walker.Next(py, drawn, sx0, sy0, first, last)) {
        if (!drawn)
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
            ptrdiff_t i = srcBase + static_cast<ptrdiff_t>(syPos >> 16) * srcStride + (sxPos >> 16);
            if (k01 == 0 && k10 == 0 && k11 == 0) {
                singleRow(d, first, last, px, i, step, k00, sxPos >> 16, syPos >> 16);
            } else if (!generalRow(d + first, last - first + 1, sxPos, syPos)) {
                for (int k = first; k <= last; ++k, i += step) {
                    // A neighbour that weighs nothing may lie beyond the source's edge.
                    const uint32_t p00 = px[i], p01 = k01 ? px[i + 1] : 0, p10 = k10 ? px[i + srcStride] : 0,
                                   p11 = k11 ? px[i + srcStride + 1] : 0;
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
        if (generalRow(d + first, last - first + 1, sxPos, syPos))
            continue;
        for (int k = first; k <= last; ++k, sxPos += stepX, syPos += stepY) {
            const uint32_t fx = (static_cast<uint32_t>(sxPos) & 0xFFFE) + 1;
            const uint32_t fy = (static_cast<uint32_t>(syPos) & 0xFFFE) + 1;
            const ptrdiff_t i = srcBase + static_cast<ptrdiff_t>(syPos >> 16) * srcStride + (sxPos >> 16);
            const uint32_t k01 = (fx * (0xFFFF - fy)) >> 16;
            const uint32_t k10 = ((0xFFFF - fx) * fy) >> 16;
            const uint32_t k11 = (fx * fy) >> 16;
            // A neighbour that weighs nothing may lie beyond the source's edge.
            const uint32_t p00 = px[i], p01 = k01 ? px[i + 1] : 0, p10 = k10 ? px[i + srcStride] : 0,
                           p11 = k11 ? px[i + srcStride + 1] : 0;
            const uint32_t w00 = ((((0xFFFF - fx) * (0xFFFF - fy)) >> 16) * (p00 >> 24)) >> 16;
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
}

template <bool Pal, typename Compose>
void RotatedRows(const RotatedGeometry& geo, IndexedPixels<Pal> px, ptrdiff_t srcBase, int srcStride,
                 uint32_t* destBits, int destStride, Compose compose)
{
    RotatedRows(geo, px, srcBase, srcStride, destBits, destStride, compose, SingleSampleRow<Compose>{compose});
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
    // Source positions are relative to the source rectangle.
    const ptrdiff_t srcBase = static_cast<ptrdiff_t>(src.mY) * srcImage->mWidth + src.mX;
    const int srcStride = srcImage->mWidth;
    const bool white = color == Color::White;

    // Rows of four samples a pixel go to a row kernel (white normal and
    // additive), which reads 32-bit pixels (a palettised source is expanded
    // once, on the first such row) with 32-bit positions and indices. An
    // image drawn onto itself keeps the loop, which reads each pixel as it is
    // then.
    const bool spans = RotatedGeometry::sShortcuts && srcImage != this && src.mWidth < 32768 &&
                       src.mHeight < 32768 &&
                       static_cast<int64_t>(srcImage->mWidth) * srcImage->mHeight < (int64_t(1) << 31);
    std::optional<SourcePixels> expanded;
    auto spanRow = [&](auto kernel, const uint32_t tint[3]) {
        return [&, kernel, tr = tint[0], tg = tint[1], tb = tint[2]](uint32_t* d, int count, int64_t x, int64_t y) {
            if (!spans)
                return false;
            if (!expanded)
                expanded.emplace(srcImage, src);
            BlendKernels::RotatedSpan span{expanded->Row(src.mY) + src.mX, expanded->Stride(),
                                           static_cast<int32_t>(x),         static_cast<int32_t>(y),
                                           static_cast<int32_t>(geo.mStepX), static_cast<int32_t>(geo.mStepY)};
            span.tint[0] = tr;
            span.tint[1] = tg;
            span.tint[2] = tb;
            kernel(d, count, span);
            return true;
        };
    };

    WithSourcePixels(srcImage, [&](auto px) {
        if (drawMode == DRAWMODE_ADDITIVE) {
            const uint32_t tr = white ? 256 : TintFactor(color.red, color.alpha);
            const uint32_t tg = white ? 256 : TintFactor(color.green, color.alpha);
            const uint32_t tb = white ? 256 : TintFactor(color.blue, color.alpha);
            const auto compose = [=](uint32_t& dest, uint32_t, uint32_t sr, uint32_t sg, uint32_t sb) {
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
            };
            const uint32_t tint[3] = {tr, tg, tb};
            RotatedRows(geo, px, srcBase, srcStride, bits, mWidth, compose,
                        SingleSampleRow<decltype(compose)>{compose},
                        spanRow(BlendKernels::Active().rotatedBilinearAdditive, tint));
        } else if (white) {
            // One-sample rows go through the row kernel along their turned index.
            const auto kernel = BlendKernels::Active().rotatedOne;
            const TurnedPixels turned = srcImage == this ? TurnedPixels{} : TurnedFor(srcImage, geo);
            if (QuarterTurnRows(geo, turned, src.mX, src.mY, reinterpret_cast<uint8_t*>(bits),
                                static_cast<ptrdiff_t>(mWidth) * 4, true, kernel))
                return;
            SteppedRows rows(px, turned, kernel, srcImage == this);
            const uint32_t tint[3] = {256, 256, 256};
            RotatedRows(
                geo, px, srcBase, srcStride, bits, mWidth, ComposeNormal{},
                [&](uint32_t* d, int first, int last, auto, ptrdiff_t index, ptrdiff_t step, uint32_t k00, int64_t x,
                    int64_t y) { rows.Add(d + first, src.mX + x, src.mY + y, index, step, last - first + 1, k00); },
                spanRow(BlendKernels::Active().rotatedBilinear, tint));
        } else {
            // Tinted like the tinted blit: the tint alpha scales the coverage and
            // the sums, the tint colour the channels.
            const uint32_t ta = static_cast<uint32_t>(color.alpha);
            const uint32_t tr = static_cast<uint32_t>(color.red), tg = static_cast<uint32_t>(color.green),
                           tb = static_cast<uint32_t>(color.blue);
            RotatedRows(geo, px, srcBase, srcStride, bits, mWidth,
                        [=](uint32_t& dest, uint32_t total, uint32_t sr, uint32_t sg, uint32_t sb) {
                            total = total * ta / 255;
                            if (total == 0)
                                return;
                            ComposeRotatedNormal(dest, total, (((sr * ta) / 255) * tr) >> 8,
                                                 (((sg * ta) / 255) * tg) >> 8, (((sb * ta) / 255) * tb) >> 8);
                        });
        }
    });
    MarkPixelsChanged();
}

namespace {

// The stretch clipping rule: the destination is cut by the clip and the source
// rectangle follows in proportion, as doubles.
struct StretchClip {
    Rect dest;
    double srcX, srcY, srcWidth, srcHeight;
};

bool ClipStretch(const Rect& destRect, const Rect& srcRect, const Rect& clipRect, StretchClip& out,
                 bool mirror = false)
{
    if (destRect.mWidth <= 0 || destRect.mHeight <= 0)
        return false;
    Rect clipped = destRect.Intersection(clipRect);
    double sx = static_cast<double>(srcRect.mWidth) / destRect.mWidth;
    double sy = static_cast<double>(srcRect.mHeight) / destRect.mHeight;
    out.dest = clipped;
    // Mirrored, the source is measured from the destination's other side.
    out.srcX = mirror ? srcRect.mX + (destRect.mX + destRect.mWidth - clipped.mWidth - clipped.mX) * sx
                      : srcRect.mX + (clipped.mX - destRect.mX) * sx;
    out.srcY = srcRect.mY + (clipped.mY - destRect.mY) * sy;
    out.srcWidth = srcRect.mWidth + (clipped.mWidth - destRect.mWidth) * sx;
    out.srcHeight = srcRect.mHeight + (clipped.mHeight - destRect.mHeight) * sy;
    return out.srcWidth > 0 && out.srcHeight > 0 && clipped.mWidth > 0 && clipped.mHeight > 0;
}

// One axis of the two-pass resampler: for every destination cell the source
// lines (image coordinates) that feed it and their weights, in units of
// `unit` (257 across, 256 down).
struct ResampleWeights {
    struct Entry {
        int source;
        uint32_t weight;
    };
    std::vector<int> start; // entries of destination cell i: [start[i], start[i + 1])
    std::vector<Entry> entries;

    // (buffer cell, source line, weight) of a shrinking axis in the order the
    // resampler adds them; the buffer has two spare cells on each side.
    struct Raw {
        int cell, source;
        uint32_t weight;
    };
    std::vector<Raw> raw; // kept between calls for its memory
    std::vector<int> fill;

    // destSize destination cells from the source span [srcPos, srcPos + srcSize)
    // clipped to the lines [areaPos, areaPos + areaSize).
    void Build(int destSize, double srcPos, double srcSize, int areaPos, int areaSize, uint32_t unit)
    {
        start.resize(static_cast<size_t>(destSize) + 1);
        if (destSize > srcSize) {
            // Each destination cell i (buffer cell i + 1) interpolates between
            // two source lines: two entries per cell, already in order.
            entries.resize(static_cast<size_t>(destSize) * 2);
            const double scale = destSize > 1 ? (srcSize - 1) / (destSize - 1) : 0.0;
            for (int i = 1; i <= destSize; ++i) {
                double p = srcPos + scale * (i - 1);
                double fl = std::floor(p);
                uint32_t g = static_cast<uint32_t>((1 - (p - fl)) * unit);
                int l0 = std::clamp(static_cast<int>(fl), areaPos, areaPos + areaSize - 1);
                int l1 = std::min(l0 + 1, areaPos + areaSize - 1);
                start[i - 1] = 2 * (i - 1);
                entries[2 * (i - 1)] = {l0, g};
                entries[2 * (i - 1) + 1] = {l1, unit - g};
            }
            start[destSize] = 2 * destSize;
            return;
        }
        // Each source line is spread over the destination cells it covers.
        raw.resize(static_cast<size_t>(areaSize) * 2);
        size_t n = 0;
        const int bufSize = destSize + 4;
        const double step = destSize / srcSize;
        for (int line = areaPos; line < areaPos + areaSize; ++line) {
            double begin = step * (line - srcPos) + 1;
            double end = begin + step;
            double boundary = std::floor(begin) + 1;
            int index = static_cast<int>(std::floor(begin)) + 1;
            if (index < 0 || index + 1 >= bufSize)
                continue;
            if (end <= boundary) {
                raw[n++] = {index, line, static_cast<uint32_t>(step * unit)};
            } else {
                raw[n++] = {index, line, static_cast<uint32_t>((boundary - begin) * unit)};
                raw[n++] = {index + 1, line, static_cast<uint32_t>((end - boundary) * unit)};
            }
        }
        // Group by destination cell (buffer cell - 2), dropping the spare cells.
        std::fill(start.begin(), start.end(), 0);
        for (size_t k = 0; k < n; ++k)
            if (raw[k].cell >= 2 && raw[k].cell < destSize + 2)
                ++start[raw[k].cell - 1];
        for (int i = 0; i < destSize; ++i)
            start[i + 1] += start[i];
        entries.resize(start[destSize]);
        fill.assign(start.begin(), start.end() - 1);
        for (size_t k = 0; k < n; ++k)
            if (raw[k].cell >= 2 && raw[k].cell < destSize + 2)
                entries[fill[raw[k].cell - 2]++] = {raw[k].source, raw[k].weight};
    }
};

// The horizontal pass of one source row: four sums (b, g, r, a) per
// destination column. Wide rows keep them as 32-bit values. When every column
// takes weights adding up to at most 257 (always so when enlarging: g and
// 257 - g), a sum is at most 255 * 257 and fits 16 bits: narrow rows keep it so,
// minus 32768, ready for the signed multiply-add of the vertical pass.
class HorizontalPass {
public:
    void Build(const ResampleWeights& cols, bool enlarging)
    {
        mCols = &cols;
        const int dw = static_cast<int>(cols.start.size()) - 1;
        mNarrow = enlarging;
        for (int j = 0; j < dw && mNarrow; ++j) {
            uint32_t total = 0;
            for (int e = cols.start[j]; e < cols.start[j + 1]; ++e)
                total += cols.entries[e].weight;
            mNarrow = total <= 257;
        }
        // Narrow rows enlarge: every column mixes two source pixels, and a
        // row kernel does the pass.
        if (mNarrow) {
            mSrc0.resize(static_cast<size_t>(dw));
            mSrc1.resize(static_cast<size_t>(dw));
            mW0.resize(static_cast<size_t>(dw));
            mW1.resize(static_cast<size_t>(dw));
            for (int j = 0; j < dw && mNarrow; ++j) {
                const int e = cols.start[j];
                mNarrow = cols.start[j + 1] - e == 2;
                if (!mNarrow)
                    break;
                mSrc0[j] = cols.entries[e].source;
                mSrc1[j] = cols.entries[e + 1].source;
                mW0[j] = cols.entries[e].weight;
                mW1[j] = cols.entries[e + 1].weight;
            }
        }
#if defined(__SSE2__)
        if (mNarrow)
            return;
        // The entries of a column in pairs, each pair's two weights spread over
        // the four channels of its two pixels (an odd entry pairs with weight 0).
        mPairs.clear();
        mPairStart.assign(static_cast<size_t>(dw) + 1, 0);
        for (int j = 0; j < dw; ++j) {
            for (int e = cols.start[j]; e < cols.start[j + 1]; e += 2) {
                const ResampleWeights::Entry& a = cols.entries[e];
                const bool two = e + 1 < cols.start[j + 1];
                const ResampleWeights::Entry b = two ? cols.entries[e + 1] : ResampleWeights::Entry{a.source, 0};
                const short wa = static_cast<short>(a.weight), wb = static_cast<short>(b.weight);
                mPairs.push_back({a.source, b.source, _mm_setr_epi16(wa, wa, wa, wa, wb, wb, wb, wb)});
            }
            mPairStart[j + 1] = static_cast<int>(mPairs.size());
        }
#endif
    }

    bool Narrow() const { return mNarrow; }

    // Writes dw * 4 sums: uint32_t when wide, biased uint16_t when narrow.
    void Row(const uint32_t* row, void* out) const
    {
        if (mNarrow) {
            BlendKernels::Active().resampleAcross(static_cast<uint16_t*>(out), row, mSrc0.data(), mSrc1.data(),
                                                  mW0.data(), mW1.data(), static_cast<int>(mSrc0.size()));
            return;
        }
        const ResampleWeights& cols = *mCols;
        const int dw = static_cast<int>(cols.start.size()) - 1;
#if defined(__SSE2__)
        // Weights are at most 257, so each channel product fits 16 bits.
        const __m128i zero = _mm_setzero_si128();
        for (int j = 0; j < dw; ++j) {
            __m128i acc = zero; // 32-bit sums
            for (int e = mPairStart[j]; e < mPairStart[j + 1]; ++e) {
                const Pair& pr = mPairs[e];
                const __m128i px = _mm_unpacklo_epi8(
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row[pr.source0])),
                                       _mm_cvtsi32_si128(static_cast<int>(row[pr.source1]))),
                    zero);
                const __m128i prod = _mm_mullo_epi16(px, pr.weights);
                acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(prod, zero), _mm_unpackhi_epi16(prod, zero)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<uint32_t*>(out) + j * 4), acc);
        }
#else
        for (int j = 0; j < dw; ++j) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int e = cols.start[j]; e < cols.start[j + 1]; ++e) {
                const uint32_t p = row[cols.entries[e].source];
                for (int k = 0; k < 4; ++k)
                    sum[k] += ((p >> (8 * k)) & 0xFF) * cols.entries[e].weight;
            }
            for (int k = 0; k < 4; ++k)
                static_cast<uint32_t*>(out)[j * 4 + k] = sum[k];
        }
#endif
    }

private:
    const ResampleWeights* mCols = nullptr;
    bool mNarrow = false;
    std::vector<int> mSrc0, mSrc1; // narrow rows: each column's two source pixels
    std::vector<uint32_t> mW0, mW1; // and their weights
#if defined(__SSE2__)
    struct Pair {
        int source0, source1;
        __m128i weights;
    };
    std::vector<int> mPairStart;
    std::vector<Pair> mPairs;
#endif
};

// The resampled pixel of four sums (b, g, r, a): each channel's upper 16 bits,
// limited to 255.
inline uint32_t ResampledPixel(const uint32_t* cell)
{
    const uint32_t b = std::min<uint32_t>(cell[0] >> 16, 255);
    const uint32_t g = std::min<uint32_t>(cell[1] >> 16, 255);
    const uint32_t r = std::min<uint32_t>(cell[2] >> 16, 255);
    const uint32_t l = std::min<uint32_t>(cell[3] >> 16, 255);
    return (l << 24) | (r << 16) | (g << 8) | b;
}

// The white blend of a resampled pixel s with alpha l > 0 over dp: weight
// o = l * 255 / outA with outA the over alpha (both from the over table), each
// channel the sum of the separately masked terms D.c * (256 - o) >> 8 and
// S.c * o >> 8, masked.
inline uint32_t BlendResampled(uint32_t dp, uint32_t s)
{
    const PixelOps::OverTable& t = PixelOps::Over();
    const uint32_t l = s >> 24, da = dp >> 24;
    const uint32_t outA = t.outA[da][l];
    // Weighted by the blended alpha, as every other over blend, so an opaque
    // pixel covers an opaque destination.
    const uint32_t o = t.weight[da][l];
    const uint32_t io = 256 - o;
    const uint32_t r = (((dp & 0xFF0000) * io) >> 8 & 0xFF0000) + (((s & 0xFF0000) * o) >> 8 & 0xFF0000);
    const uint32_t g = (((dp & 0xFF00) * io) >> 8 & 0xFF00) + (((s & 0xFF00) * o) >> 8 & 0xFF00);
    const uint32_t b = (((dp & 0xFF) * io) >> 8 & 0xFF) + (((s & 0xFF) * o) >> 8 & 0xFF);
    return (outA << 24) | (r & 0xFF0000) | (g & 0xFF00) | (b & 0xFF);
}

// A row of horizontal sums (wide or narrow) with its vertical weight.
struct WeightedRow {
    const void* sums;
    uint32_t weight;
};

// Sum k of pixel j of a weighted row, as its 32-bit value.
inline uint32_t SumAt(const WeightedRow& r, bool narrow, int i)
{
    return narrow ? (static_cast<const uint16_t*>(r.sums)[i] ^ 0x8000u) : static_cast<const uint32_t*>(r.sums)[i];
}

#if defined(__SSE2__)
// The low 32 bits of each lane's product with w, for w below 2^16 given in
// both 16-bit halves of every lane (the wrapping product of unsigned sums):
// a * w = low(a) * w + (high(a) * w << 16), and of the second term only its
// low 16 bits survive the wrap.
inline __m128i MulLow32(__m128i a, __m128i w)
{
    return _mm_add_epi32(_mm_mullo_epi16(a, w), _mm_slli_epi32(_mm_mulhi_epu16(a, w), 16));
}

enum SumMode { SUMS_WIDE, SUMS_NARROW_PAIR, SUMS_NARROW };

// The vertical sums of pixels j .. j + 3, one vector of four 32-bit sums
// (b, g, r, a) per pixel: sum over rows of sums * weight, wrapping.
template <SumMode M>
[[gnu::always_inline]] inline void VerticalSums4(const WeightedRow* rows, int count, int j, __m128i c[4])
{
    const __m128i zero = _mm_setzero_si128();
    if constexpr (M == SUMS_WIDE) {
        c[0] = c[1] = c[2] = c[3] = zero;
        for (int e = 0; e < count; ++e) {
            const __m128i* from = reinterpret_cast<const __m128i*>(static_cast<const uint32_t*>(rows[e].sums) + j * 4);
            const __m128i w = _mm_set1_epi16(static_cast<short>(rows[e].weight));
            for (int q = 0; q < 4; ++q)
                c[q] = _mm_add_epi32(c[q], MulLow32(_mm_loadu_si128(from + q), w));
        }
    } else if constexpr (M == SUMS_NARROW_PAIR) {
        // Two rows: the signed multiply-add of the biased sums pairs each
        // channel of the first row with its weight and of the second with its
        // own; adding 32768 * (w0 + w1) undoes the bias. Every term stays below
        // 2^24, so this is the unsigned sum exactly.
        const int w0 = static_cast<int>(rows[0].weight), w1 = static_cast<int>(rows[1].weight);
        const __m128i wv = _mm_set1_epi32(w0 | (w1 << 16));
        const __m128i bias = _mm_set1_epi32(32768 * (w0 + w1));
        const uint16_t* r0 = static_cast<const uint16_t*>(rows[0].sums) + j * 4;
        const uint16_t* r1 = static_cast<const uint16_t*>(rows[1].sums) + j * 4;
        for (int q = 0; q < 2; ++q) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + q * 8));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + q * 8));
            c[2 * q] = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), wv), bias);
            c[2 * q + 1] = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), wv), bias);
        }
    } else {
        // Narrow rows, any count: full 32-bit products from the unbiased sums.
        c[0] = c[1] = c[2] = c[3] = zero;
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        for (int e = 0; e < count; ++e) {
            const uint16_t* from = static_cast<const uint16_t*>(rows[e].sums) + j * 4;
            const __m128i w = _mm_set1_epi16(static_cast<short>(rows[e].weight));
            for (int q = 0; q < 2; ++q) {
                const __m128i h =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + q * 8)), flip);
                const __m128i lo = _mm_mullo_epi16(h, w), hi = _mm_mulhi_epu16(h, w);
                c[2 * q] = _mm_add_epi32(c[2 * q], _mm_unpacklo_epi16(lo, hi));
                c[2 * q + 1] = _mm_add_epi32(c[2 * q + 1], _mm_unpackhi_epi16(lo, hi));
            }
        }
    }
}

// Blends the resampled pixels of four vertical sums over d[0..3].
template <typename Blend>
[[gnu::always_inline]] inline void BlendSums4(uint32_t* d, const __m128i c[4], bool white, Blend blend,
                                              const PixelOps::OverTable& t)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const __m128i rgbMask = _mm_set1_epi32(0xFFFFFF);
    // Each channel: the separately masked terms D.c * (256 - o) >> 8 and
    // S.c * o >> 8 (products below 2^16), summed and masked.
    auto half = [&](__m128i dd, __m128i ss, __m128i oo) {
        const __m128i x = _mm_srli_epi16(_mm_mullo_epi16(dd, _mm_sub_epi16(k256, oo)), 8);
        const __m128i y = _mm_srli_epi16(_mm_mullo_epi16(ss, oo), 8);
        return _mm_and_si128(_mm_add_epi16(x, y), lowByte);
    };
    // Sums >> 16 are below 2^16: the signed pack keeps 0..255 and turns
    // anything larger into at least 256, which the unsigned pack makes 255.
    const __m128i sv = _mm_packus_epi16(_mm_packs_epi32(_mm_srli_epi32(c[0], 16), _mm_srli_epi32(c[1], 16)),
                                        _mm_packs_epi32(_mm_srli_epi32(c[2], 16), _mm_srli_epi32(c[3], 16)));
    const __m128i alphas = _mm_srli_epi32(sv, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, zero)) == 0xFFFF)
        return; // nothing to draw
    if (!white) {
        alignas(16) uint32_t s[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), sv);
        for (int k = 0; k < 4; ++k)
            if ((s[k] >> 24) != 0)
                d[k] = blend(d[k], s[k]);
        return;
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(dv, opaque), opaque)) == 0xFFFF) {
        // Over opaque pixels the table gives o = l * 255 / 255 = l and
        // outA = 255; l = 0 then mixes D back unchanged.
        const __m128i lBoth = _mm_or_si128(alphas, _mm_slli_epi32(alphas, 16));
        const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero),
                                _mm_unpacklo_epi32(lBoth, lBoth));
        const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero),
                                _mm_unpackhi_epi32(lBoth, lBoth));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
        return;
    }
    // Weight and alpha per pixel; alpha 0 keeps the destination (weight 0
    // mixes it back unchanged).
    auto weightOf = [&](uint32_t l, uint32_t dp) -> uint32_t { return l ? t.weight[dp >> 24][l] : 0; };
    auto alphaOf = [&](uint32_t l, uint32_t dp) -> uint32_t {
        return l ? static_cast<uint32_t>(t.outA[dp >> 24][l]) << 24 : dp & 0xFF000000;
    };
    const uint32_t l0 = static_cast<uint32_t>(_mm_cvtsi128_si32(alphas));
    const uint32_t l1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(alphas, 1)));
    const uint32_t l2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(alphas, 2)));
    const uint32_t l3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(alphas, 3)));
    const uint32_t d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
    const __m128i ov = _mm_setr_epi32(static_cast<int>(weightOf(l0, d0)), static_cast<int>(weightOf(l1, d1)),
                                      static_cast<int>(weightOf(l2, d2)), static_cast<int>(weightOf(l3, d3)));
    const __m128i av = _mm_setr_epi32(static_cast<int>(alphaOf(l0, d0)), static_cast<int>(alphaOf(l1, d1)),
                                      static_cast<int>(alphaOf(l2, d2)), static_cast<int>(alphaOf(l3, d3)));
    const __m128i oBoth = _mm_or_si128(ov, _mm_slli_epi32(ov, 16));
    const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi32(oBoth, oBoth));
    const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi32(oBoth, oBoth));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), rgbMask), av));
}

template <SumMode M, typename Blend>
int ResampleGroups(uint32_t* d, const WeightedRow* rows, int count, int dw, bool white, Blend blend)
{
    const PixelOps::OverTable& t = PixelOps::Over();
    int j = 0;
    for (; j + 4 <= dw; j += 4) {
        __m128i c[4];
        VerticalSums4<M>(rows, count, j, c);
        BlendSums4(d + j, c, white, blend, t);
    }
    return j;
}
#endif

// One destination row of the slow stretch: the vertical sums of pixel j are
// sum over rows of rows[e].sums[j] * rows[e].weight (wrapping 32-bit), the
// resampled pixel their upper 16 bits limited to 255, and a pixel with alpha
// above 0 is blended over the destination by blend() (white: BlendResampled).
template <typename Blend>
void ResampleRow(uint32_t* d, const WeightedRow* rows, int count, int dw, bool narrow, bool white, Blend blend)
{
    if (white && narrow && count == 2) {
        // The common row of an enlarging stretch: a row kernel.
        BlendKernels::Active().resamplePair(d, static_cast<const uint16_t*>(rows[0].sums),
                                            static_cast<const uint16_t*>(rows[1].sums), rows[0].weight,
                                            rows[1].weight, dw);
        return;
    }
    int j = 0;
#if defined(__SSE2__)
    if (!narrow)
        j = ResampleGroups<SUMS_WIDE>(d, rows, count, dw, white, blend);
    else if (count == 2)
        j = ResampleGroups<SUMS_NARROW_PAIR>(d, rows, count, dw, white, blend);
    else
        j = ResampleGroups<SUMS_NARROW>(d, rows, count, dw, white, blend);
#endif
    for (; j < dw; ++j) {
        uint32_t cell[4] = {0, 0, 0, 0};
        for (int e = 0; e < count; ++e)
            for (int k = 0; k < 4; ++k)
                cell[k] += SumAt(rows[e], narrow, j * 4 + k) * rows[e].weight;
        const uint32_t s = ResampledPixel(cell);
        if ((s >> 24) != 0)
            d[j] = white ? BlendResampled(d[j], s) : blend(d[j], s);
    }
}

} // namespace

void MemoryImage::StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                             const Color& color, int drawMode, bool fastStretch)
{
    Stretch(image, destRect, srcRect, clipRect, color, fastStretch, false);
}

void MemoryImage::StretchBltMirror(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                                   const Color& color, int drawMode, bool fastStretch)
{
    MemoryImage* srcImage = dynamic_cast<MemoryImage*>(image);
    if (srcImage == this) {
        // Mirroring turns the destination rows around in place; a source that
        // is the destination is read from a copy.
        GetBits();
        MemoryImage copy;
        if (mBits)
            copy.SetBits(mBits, mWidth, mHeight);
        Stretch(&copy, destRect, srcRect, clipRect, color, fastStretch, true);
        return;
    }
    Stretch(image, destRect, srcRect, clipRect, color, fastStretch, true);
}

void MemoryImage::Stretch(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                          const Color& color, bool fastStretch, bool mirror)
{
    MemoryImage* srcImage = dynamic_cast<MemoryImage*>(image);
    if (!srcImage)
        return;
    uint32_t* bits = GetBits();
    StretchClip c;
    if (!bits || !ClipStretch(destRect, srcRect, clipRect.Intersection(Rect(0, 0, mWidth, mHeight)), c, mirror)) {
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
        const auto stretchOver = BlendKernels::Active().stretchOver;
        for (int i = 0; i < dr.mHeight; ++i) {
            const uint32_t* s = sp.Row(rows[i]);
            uint32_t* d = bits + static_cast<size_t>(dr.mY + i) * mWidth + dr.mX;
            // Mirrored: the row is drawn turned around and turned back, which
            // writes source column j from the row's right end.
            if (mirror)
                std::reverse(d, d + dr.mWidth);
            if (white && srcImage != this) {
                stretchOver(d, s, cols.data(), dr.mWidth);
            } else {
                for (int j = 0; j < dr.mWidth; ++j)
                    d[j] = blend(d[j], s[cols[j]]);
            }
            if (mirror)
                std::reverse(d, d + dr.mWidth);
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

    // 2 and 3: which source columns feed which destination column with what
    // weight, and likewise for rows. The sums live in buffers with two spare
    // cells on each side; only the cells of the destination are read, so
    // contributions to the spare cells are dropped here. The tables are kept
    // per thread for their memory.
    struct Tables {
        ResampleWeights cols, rows;
        HorizontalPass hpass;
        std::vector<int> cachedRow;
        std::vector<int64_t> usedAt;
        std::vector<WeightedRow> weighted;
    };
    thread_local Tables tables;
    const ResampleWeights& cols = tables.cols;
    const ResampleWeights& rows = tables.rows;
    tables.cols.Build(dw, c.srcX, c.srcWidth, area.mX, area.mWidth, 257);
    tables.rows.Build(dh, c.srcY, c.srcHeight, area.mY, area.mHeight, 256);

    // Horizontal sums (b, g, r, a per destination column) of a source row, kept
    // for the rows used last: consecutive destination rows share source rows.
    // There are as many slots as one destination row uses at most, so the rows
    // of the destination row being drawn are never replaced while it is drawn.
    HorizontalPass& hpass = tables.hpass;
    hpass.Build(cols, dw > c.srcWidth);
    int slots = 1;
    for (int i = 0; i < dh; ++i)
        slots = std::max(slots, rows.start[i + 1] - rows.start[i]);
    uint32_t* rowCache = Scratch(SCRATCH_ROWS, static_cast<size_t>(dw) * 4 * slots);
    std::vector<int>& cachedRow = tables.cachedRow;
    std::vector<int64_t>& usedAt = tables.usedAt;
    cachedRow.assign(slots, -1);
    usedAt.assign(slots, -1);
    int64_t clock = 0;
    auto horizontal = [&](int srcRow) -> const uint32_t* {
        int slot = 0;
        for (int k = 0; k < slots; ++k) {
            if (cachedRow[k] == srcRow) {
                usedAt[k] = ++clock;
                return rowCache + static_cast<size_t>(k) * dw * 4;
            }
            if (usedAt[k] < usedAt[slot])
                slot = k;
        }
        uint32_t* out = rowCache + static_cast<size_t>(slot) * dw * 4;
        hpass.Row(sp.Row(srcRow), out);
        cachedRow[slot] = srcRow;
        usedAt[slot] = ++clock;
        return out;
    };

    // 3 and 4: the vertical sums of each destination row, its resampled pixels
    // and their blend over the destination.
    std::vector<WeightedRow>& weighted = tables.weighted;
    for (int i = 0; i < dh; ++i) {
        const int from = rows.start[i], to = rows.start[i + 1];
        if (from == to)
            continue; // all sums 0: nothing to draw
        weighted.clear();
        for (int e = from; e < to; ++e)
            weighted.push_back({horizontal(rows.entries[e].source), rows.entries[e].weight});
        uint32_t* d = bits + static_cast<size_t>(c.dest.mY + i) * mWidth + c.dest.mX;
        if (mirror)
            std::reverse(d, d + dw);
        ResampleRow(d, weighted.data(), static_cast<int>(weighted.size()), dw, hpass.Narrow(), white, blend);
        if (mirror)
            std::reverse(d, d + dw);
    }
    MarkPixelsChanged();
}

} // namespace Kivo
