/*
 * Per-row pixel kernels for blits and blends on 32-bit and 5-6-5 pixels. Each kernel is written
 * once as a straight per-pixel loop and again as SSE2, AVX2 and AVX-512 vector loops. The vector
 * loops handle 4, 8 or 16 pixels a step and pass the leftover pixels to the per-pixel form or to
 * one masked vector step. Four Tables hold one kernel of each kind per instruction level. ForLevel
 * lowers a requested level to what the CPU reports (DetectLevel, cached by BestLevel), and Active
 * returns the best table unless a ScopedLevel has chosen another. Many vector forms take their
 * fast path only when every destination pixel of a block is opaque, and otherwise run the block
 * through the per-pixel form; MakeTint precomputes the per-alpha tables the tinted kernels read.
 */
#include "graphics/BlendKernels.h"

#include "graphics/PixelOps.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 headers trip this warning inside target-attributed
// functions (clang has no such warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
// Set only in x86 builds. Every vector kernel, the SSE2, AVX2 and AVX-512 tables and the CPU check
// below exist only under it, so other targets get the portable table.
#define KIVO_X86 1
#endif

namespace Kivo {
namespace BlendKernels {

namespace {

// ---- the straight forms; also the tails of the vector forms ----

inline void OverOpaquePixel(uint32_t& d, uint32_t s)
{
    // The result is opaque unless the source is fully clear. Alpha 255 copies the source, alpha 0
    // leaves the pixel as it was, and anything between mixes the colour channels by the source
    // alpha and forces alpha 255. The vector OverOpaque forms keep the same three cases with
    // selects.
    const uint32_t a = s >> 24;
    if (a == 255)
        d = s;
    else if (a != 0)
        d = 0xFF000000 | PixelOps::MixChannels(d, s, a);
}

inline void NativeOver888Pixel(uint32_t& d, uint32_t n)
{
    // The source colour is added as it stands, while each destination channel keeps (256 - a) /
    // 256 of itself, floored: a = 128 and D.r = 200 make red N.r + 100. The whole result is one
    // 32-bit sum whose top byte starts at 0, so the destination's alpha is not kept. a = 0 returns
    // early and leaves the pixel untouched.
    const uint32_t a = n >> 24;
    if (a == 0)
        return;
    const uint32_t iw = 256 - a;
    d = (n & 0xFFFFFF) + ((((d >> 16) & 0xFF) * iw >> 8) << 16) + ((((d >> 8) & 0xFF) * iw >> 8) << 8) +
        ((d & 0xFF) * iw >> 8);
}

inline void TintedPixel(uint32_t& d, uint32_t s, const Tint& t)
{
    // The source alpha first goes through the tint's alphaOf table (a * tint alpha / 255, filled
    // by MakeTint); BlendTinted then mixes the tinted colour in with that alpha.
    d = PixelOps::BlendTinted(d, s, t.alphaOf[s >> 24], t.red, t.green, t.blue);
}

inline void RotatedOnePixel(uint32_t& d, uint32_t s, uint32_t k00)
{
    // One sample, weighted by the 16-bit factor k00 times the source alpha, >> 16: k00 = 0x8000
    // and alpha 255 give w = 127. A weight of 0 leaves the pixel. Otherwise ComposeRotatedNormal
    // receives the weight and the three weighted channels.
    const uint32_t w = (k00 * (s >> 24)) >> 16;
    if (w != 0)
        PixelOps::ComposeRotatedNormal(d, w, w * ((s >> 16) & 0xFF), w * ((s >> 8) & 0xFF), w * (s & 0xFF));
}

inline void RotatedOne888Pixel(uint32_t& d, uint32_t s, uint32_t k00)
{
    // The weight is the same as in RotatedOnePixel. Each channel becomes (w * S.c >> 8) + (D.c *
    // (256 - w) >> 8), each term floored on its own; together they reach at most 255, so no
    // channel carries into the next and the top byte ends 0. For example, w = 64, S.r = 255 and
    // D.r = 0 give red 63.
    const uint32_t w = (k00 * (s >> 24)) >> 16;
    if (w == 0)
        return;
    const uint32_t iw = 256 - w;
    d = ((w * ((s >> 16) & 0xFF)) >> 8 << 16) + ((((d >> 16) & 0xFF) * iw) >> 8 << 16) +
        ((w * ((s >> 8) & 0xFF)) >> 8 << 8) + ((((d >> 8) & 0xFF) * iw) >> 8 << 8) + ((w * (s & 0xFF)) >> 8) +
        (((d & 0xFF) * iw) >> 8);
}

// Each index byte picks a palette entry and the mask is ANDed in, so the caller can clear chosen
// bits of every copied pixel. The palette must have an entry for every index value that occurs, up
// to 255.
void PaletteCopyPortable(uint32_t* d, const uint8_t* indices, const uint32_t* palette, int count, uint32_t mask)
{
    for (int i = 0; i < count; ++i)
        d[i] = palette[indices[i]] & mask;
}

// cols maps each destination pixel to its source column in row, so a stretch is one lookup per
// pixel; BlendOver does the compositing.
void StretchOverPortable(uint32_t* d, const uint32_t* row, const int* cols, int count)
{
    for (int i = 0; i < count; ++i)
        d[i] = PixelOps::BlendOver(d[i], row[cols[i]]);
}

void RotatedOnePortable(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    for (int i = 0; i < count; ++i)
        RotatedOnePixel(d[i], s[i], k00);
}

void RotatedOne888Portable(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    for (int i = 0; i < count; ++i)
        RotatedOne888Pixel(d[i], s[i], k00);
}

void TintedPortable(uint32_t* d, const uint32_t* s, int count, const Tint& t)
{
    for (int i = 0; i < count; ++i)
        TintedPixel(d[i], s[i], t);
}

void OverOpaquePortable(uint32_t* d, const uint32_t* s, int count)
{
    for (int i = 0; i < count; ++i)
        OverOpaquePixel(d[i], s[i]);
}

void NativeOver888Portable(uint32_t* d, const uint32_t* n, int count)
{
    for (int i = 0; i < count; ++i)
        NativeOver888Pixel(d[i], n[i]);
}

// ---- additive blits, the tinted 8-8-8 blit and the 5-6-5 blend ----

template <bool Alpha>
inline void AdditivePixel(uint32_t& d, uint32_t s, uint32_t tr, uint32_t tg, uint32_t tb)
{
    // Adds the source colour to the destination, channel by channel, capped at 255, and keeps the
    // destination's alpha byte. A tint of 256 on all three channels is white and takes the first
    // branch. With alpha and a tint, red and green are one product, (S.c * t.c * sa) >> 16, while
    // blue is floored after the tint and again after the alpha. The vector AdditiveTerm repeats
    // this split lane by lane.
    const uint32_t dp = d;
    uint32_t r, g, b;
    if (tr == 256 && tg == 256 && tb == 256) {
        // Without alpha, sa is 256 and (S.c * 256) >> 8 is S.c, so the source is added as it
        // stands: S.r = 200 on D.r = 100 caps at 255.
        const uint32_t sa = Alpha ? s >> 24 : 256;
        r = PixelOps::Clamp255(((dp >> 16) & 0xFF) + ((((s >> 16) & 0xFF) * sa) >> 8));
        g = PixelOps::Clamp255(((dp >> 8) & 0xFF) + ((((s >> 8) & 0xFF) * sa) >> 8));
        b = PixelOps::Clamp255((dp & 0xFF) + (((s & 0xFF) * sa) >> 8));
    } else if (Alpha) {
        const uint32_t sa = s >> 24;
        r = PixelOps::Clamp255(((dp >> 16) & 0xFF) + ((((s >> 16) & 0xFF) * tr * sa) >> 16));
        g = PixelOps::Clamp255(((dp >> 8) & 0xFF) + ((((s >> 8) & 0xFF) * tg * sa) >> 16));
        b = PixelOps::Clamp255((dp & 0xFF) + (((((s & 0xFF) * tb) >> 8) * sa) >> 8));
    } else {
        r = PixelOps::Clamp255(((dp >> 16) & 0xFF) + ((((s >> 16) & 0xFF) * tr) >> 8));
        g = PixelOps::Clamp255(((dp >> 8) & 0xFF) + ((((s >> 8) & 0xFF) * tg) >> 8));
        b = PixelOps::Clamp255((dp & 0xFF) + (((s & 0xFF) * tb) >> 8));
    }
    d = (dp & 0xFF000000) | (r << 16) | (g << 8) | b;
}

void AdditivePortable(uint32_t* d, const uint32_t* s, int count, uint32_t tr, uint32_t tg, uint32_t tb, bool alpha)
{
    // The alpha choice is made once per row, by picking the template instance, not per pixel.
    if (alpha)
        for (int i = 0; i < count; ++i)
            AdditivePixel<true>(d[i], s[i], tr, tg, tb);
    else
        for (int i = 0; i < count; ++i)
            AdditivePixel<false>(d[i], s[i], tr, tg, tb);
}

inline void Additive888Pixel(uint32_t& d, uint32_t n, uint32_t tr, uint32_t tg, uint32_t tb)
{
    // A black source adds nothing and is skipped. Any other source rebuilds only the three
    // channels, so the pixel's top byte becomes 0.
    if ((n & 0xFFFFFF) == 0)
        return;
    const uint32_t r = PixelOps::Clamp255(((d >> 16) & 0xFF) + ((((n >> 16) & 0xFF) * tr) >> 8));
    const uint32_t g = PixelOps::Clamp255(((d >> 8) & 0xFF) + ((((n >> 8) & 0xFF) * tg) >> 8));
    const uint32_t b = PixelOps::Clamp255((d & 0xFF) + (((n & 0xFF) * tb) >> 8));
    d = (r << 16) | (g << 8) | b;
}

void Additive888Portable(uint32_t* d, const uint32_t* n, int count, uint32_t tr, uint32_t tg, uint32_t tb)
{
    for (int i = 0; i < count; ++i)
        Additive888Pixel(d[i], n[i], tr, tg, tb);
}

inline void Tinted888Pixel(uint32_t& d, uint32_t n, uint32_t ta, uint32_t tr, uint32_t tg, uint32_t tb)
{
    // The tint scales the source channels by t.c / 256, and the combined alpha a * ta / 255
    // decides how much of the destination stays: e is 256 minus it, or 0 when both are 255
    // (without that case e would be 1). For example, a = 128, ta = 255, D.r = 200, N.r = 100 and
    // t.r = 256 give e = 128 and red (25600 + 25600) >> 8 = 200.
    const uint32_t a = n >> 24;
    if (a == 0)
        return;
    const uint32_t e = a == 255 && ta == 255 ? 0 : 256 - a * ta / 255;
    const uint32_t r = ((((d >> 16) & 0xFF) * e + ((n >> 16) & 0xFF) * tr) >> 8) & 0xFF;
    const uint32_t g = ((((d >> 8) & 0xFF) * e + ((n >> 8) & 0xFF) * tg) >> 8) & 0xFF;
    const uint32_t b = (((d & 0xFF) * e + (n & 0xFF) * tb) >> 8) & 0xFF;
    d = (r << 16) | (g << 8) | b;
}

void Tinted888Portable(uint32_t* d, const uint32_t* n, int count, uint32_t ta, uint32_t tr, uint32_t tg, uint32_t tb)
{
    for (int i = 0; i < count; ++i)
        Tinted888Pixel(d[i], n[i], ta, tr, tg, tb);
}

inline void NativeOver565Pixel(uint16_t& d, uint32_t n)
{
    // The low 16 bits of n are a 5-6-5 colour, added as it stands. Each destination field is
    // scaled in place by (256 - a) / 256 and masked back to its own bits, so its rounding cannot
    // spill into the next field. For example, a = 128 turns full green 0x07E0 into 0x03F0, which
    // the mask makes 0x03E0 (green 31).
    const uint32_t a = n >> 24;
    if (a == 0)
        return;
    const uint32_t iw = 256 - a, dp = d;
    d = static_cast<uint16_t>((n & 0xFFFF) + (((dp & 0xF800) * iw >> 8) & 0xF800) +
                              (((dp & 0x07E0) * iw >> 8) & 0x07E0) + (((dp & 0x001F) * iw >> 8) & 0x001F));
}

void NativeOver565Portable(uint16_t* d, const uint32_t* n, int count)
{
    for (int i = 0; i < count; ++i)
        NativeOver565Pixel(d[i], n[i]);
}

// ---- the slow stretch's rows from two rows of sums ----

inline uint32_t ResampledOf(uint32_t b, uint32_t g, uint32_t r, uint32_t l)
{
    // Each argument is a weighted sum whose channel value sits in bits 16 and up. That part is
    // capped at 255, and the four are packed with l as alpha and b lowest. This is the order in
    // which ResampleAcross stores a pixel's sums, lowest byte first.
    auto top = [](uint32_t v) { return std::min<uint32_t>(v >> 16, 255); };
    return (top(l) << 24) | (top(r) << 16) | (top(g) << 8) | top(b);
}

[[gnu::always_inline]] inline void BlendResampledPixel(uint32_t& d, uint32_t s)
{
    // An alpha l of 0 leaves the pixel. Otherwise the over table, indexed by the destination alpha
    // and l, supplies the colour weight o and the result's alpha. Each channel becomes (D.c * (256
    // - o) >> 8) + (S.c * o >> 8), each term kept to 8 bits and the sum masked to its byte.
    const uint32_t l = s >> 24;
    if (l == 0)
        return;
    const PixelOps::OverTable& t = PixelOps::Over();
    const uint32_t dp = d, da = dp >> 24;
    const uint32_t o = t.weight[da][l], io = 256 - o;
    uint32_t out = static_cast<uint32_t>(t.outA[da][l]) << 24;
    for (int shift : {16, 8, 0})
        out |= (((((dp >> shift) & 0xFF) * io) >> 8 & 0xFF) + ((((s >> shift) & 0xFF) * o) >> 8 & 0xFF)) << shift &
               (0xFFu << shift);
    d = out;
}

[[gnu::always_inline]] inline void ResamplePairPixel(uint32_t& d, const uint16_t* s0, const uint16_t* s1, uint32_t w0,
                                                     uint32_t w1)
{
    // The stored sums have their top bit flipped (see ResampleAcrossPortable); flipping it back
    // gives the plain 16-bit sums, which are weighted by the two rows' weights w0 and w1. c[0]
    // belongs to the lowest byte, so ResampledOf receives them as b, g, r, l.
    uint32_t c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = (s0[k] ^ 0x8000u) * w0 + (s1[k] ^ 0x8000u) * w1;
    BlendResampledPixel(d, ResampledOf(c[0], c[1], c[2], c[3]));
}

void ResamplePairPortable(uint32_t* d, const uint16_t* s0, const uint16_t* s1, uint32_t w0, uint32_t w1, int count)
{
    for (int j = 0; j < count; ++j)
        ResamplePairPixel(d[j], s0 + 4 * j, s1 + 4 * j, w0, w1);
}

// This is the horizontal pass of the slow stretch. For each output column j, two pixels of the row
// (columns src0[j] and src1[j]) are weighted by w0[j] and w1[j] per channel. The four 16-bit sums
// go to sums[4j] to sums[4j + 3], lowest byte's channel first, each XORed with 0x8000. The vector
// ResamplePair forms can then read them as signed values offset by 32768, and the portable pair
// form flips them back.
void ResampleAcrossPortable(uint16_t* sums, const uint32_t* row, const int* src0, const int* src1, const uint32_t* w0,
                            const uint32_t* w1, int count)
{
    for (int j = 0; j < count; ++j) {
        const uint32_t p0 = row[src0[j]], p1 = row[src1[j]];
        for (int c = 0; c < 4; ++c)
            sums[4 * j + c] =
                static_cast<uint16_t>((((p0 >> (8 * c)) & 0xFF) * w0[j] + ((p1 >> (8 * c)) & 0xFF) * w1[j]) ^ 0x8000);
    }
}

// ---- rotated rows with bilinear samples ----

// The four samples of pixel k of a span and their weights; false where the
// coverage is 0.
template <uint32_t One>
[[gnu::always_inline]] inline bool BilinearSamples(const RotatedSpan& r, int k, uint32_t p[4], uint32_t w[4],
                                                   uint32_t& total)
{
    // The position is 16.16 fixed point and moves by stepX and stepY per pixel of the span. The
    // fractions are forced odd, so fx and fy lie in 1..0xFFFF.
    const int32_t x = r.x + k * r.stepX, y = r.y + k * r.stepY;
    const uint32_t fx = (static_cast<uint32_t>(x) & 0xFFFE) + 1, fy = (static_cast<uint32_t>(y) & 0xFFFE) + 1;
    // The index of the top-left of the four samples, from the integer parts of the position and
    // the stride in pixels.
    const ptrdiff_t i = static_cast<ptrdiff_t>(y >> 16) * r.stride + (x >> 16);
    // These are the four bilinear factors, each a 16-bit fraction. On an exact pixel (fraction 0),
    // fx = fy = 1, so k01, k10 and k11 come out 0 and only the top-left pixel is read; with One =
    // 0x10000, k00 is then 0xFFFE.
    const uint32_t k00 = ((One - fx) * (One - fy)) >> 16, k01 = (fx * (One - fy)) >> 16,
                   k10 = ((One - fx) * fy) >> 16, k11 = (fx * fy) >> 16;
    p[0] = r.origin[i];
    // A neighbour whose factor is 0 is not read and counts as 0, so a sample on the source's last
    // column or row reads nothing past it.
    p[1] = k01 ? r.origin[i + 1] : 0;
    p[2] = k10 ? r.origin[i + r.stride] : 0;
    p[3] = k11 ? r.origin[i + r.stride + 1] : 0;
    // Each weight is the factor times the sample's alpha, >> 16, so it stays within 0..255: k00 =
    // 0xFFFE with alpha 255 gives 254. total is the coverage, and a coverage of 0 tells the caller
    // to leave the pixel alone.
    w[0] = (k00 * (p[0] >> 24)) >> 16;
    w[1] = (k01 * (p[1] >> 24)) >> 16;
    w[2] = (k10 * (p[2] >> 24)) >> 16;
    w[3] = (k11 * (p[3] >> 24)) >> 16;
    total = w[0] + w[1] + w[2] + w[3];
    return total != 0;
}

// Sums one channel, at the given shift, over the four samples, each times its weight; the
// channel's share of the result is this sum >> 8.
[[gnu::always_inline]] inline uint32_t WeightedSum(const uint32_t p[4], const uint32_t w[4], int shift)
{
    return w[0] * ((p[0] >> shift) & 0xFF) + w[1] * ((p[1] >> shift) & 0xFF) + w[2] * ((p[2] >> shift) & 0xFF) +
           w[3] * ((p[3] >> shift) & 0xFF);
}

// The memory form samples with One = 0xFFFF and the 8-8-8 forms with 0x10000; each vector form
// fetches with the same One as the per-pixel form that finishes its row.
[[gnu::always_inline]] inline void RotatedBilinearPixel(uint32_t& d, const RotatedSpan& r, int k)
{
    uint32_t p[4], w[4], total;
    if (BilinearSamples<0xFFFF>(r, k, p, w, total))
        PixelOps::ComposeRotatedNormal(d, total, WeightedSum(p, w, 16), WeightedSum(p, w, 8), WeightedSum(p, w, 0));
}

// Each channel is the weighted sum >> 8 plus the destination scaled by (256 - coverage), >> 8. The
// destination channel is multiplied in place and masked, so its rounding cannot leak into the next
// channel, and the top byte ends 0.
[[gnu::always_inline]] inline void RotatedBilinear888Pixel(uint32_t& d, const RotatedSpan& r, int k)
{
    uint32_t p[4], w[4], total;
    if (!BilinearSamples<0x10000>(r, k, p, w, total))
        return;
    const uint32_t dp = d;
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= ((WeightedSum(p, w, shift) >> 8) << shift) + ((((dp & (0xFFu << shift)) * (256 - total)) >> 8) &
                                                               (0xFFu << shift));
    d = out;
}

// A tint of 256 scales by 1 and skips the multiply; any other tint scales the sum by t / 256.
inline uint32_t TintedSum(uint32_t sum, uint32_t t)
{
    return t == 256 ? sum : (sum * t) >> 8;
}

// Adds the tinted weighted sums (>> 8) to the destination, capped at 255 per channel, and keeps
// the destination's alpha byte; tint[0], tint[1] and tint[2] apply to red, green and blue.
[[gnu::always_inline]] inline void RotatedAdditivePixel(uint32_t& d, const RotatedSpan& r, int k)
{
    uint32_t p[4], w[4], total;
    if (!BilinearSamples<0xFFFF>(r, k, p, w, total))
        return;
    const uint32_t dp = d;
    uint32_t out = dp & 0xFF000000;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        out |= PixelOps::Clamp255(((dp >> shift) & 0xFF) + (TintedSum(WeightedSum(p, w, shift), r.tint[c]) >> 8))
               << shift;
    }
    d = out;
}

// The same sum as RotatedAdditivePixel, but only the three channels are rebuilt, so the top byte
// becomes 0.
[[gnu::always_inline]] inline void RotatedAdditive888Pixel(uint32_t& d, const RotatedSpan& r, int k)
{
    uint32_t p[4], w[4], total;
    if (!BilinearSamples<0x10000>(r, k, p, w, total))
        return;
    const uint32_t dp = d;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        out |= PixelOps::Clamp255(((dp >> shift) & 0xFF) + (TintedSum(WeightedSum(p, w, shift), r.tint[c]) >> 8))
               << shift;
    }
    d = out;
}

// The coverage is scaled by tintAlpha / 255 before the destination's share is taken, and the
// colour sums are scaled by the tint and then shifted down twice. For example, coverage 200 with
// tintAlpha 128 becomes 100, so the destination keeps 156 / 256 of itself.
[[gnu::always_inline]] inline void RotatedTinted888Pixel(uint32_t& d, const RotatedSpan& r, int k)
{
    uint32_t p[4], w[4], total;
    if (!BilinearSamples<0x10000>(r, k, p, w, total))
        return;
    total = total * r.tintAlpha / 255;
    const uint32_t dp = d;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        out |= ((((WeightedSum(p, w, shift) * r.tint[c]) >> 8) >> 8) << shift) +
               ((((dp & (0xFFu << shift)) * (256 - total)) >> 8) & (0xFFu << shift));
    }
    d = out;
}

void RotatedAdditivePortable(uint32_t* d, int count, const RotatedSpan& r)
{
    for (int k = 0; k < count; ++k)
        RotatedAdditivePixel(d[k], r, k);
}

void RotatedAdditive888Portable(uint32_t* d, int count, const RotatedSpan& r)
{
    for (int k = 0; k < count; ++k)
        RotatedAdditive888Pixel(d[k], r, k);
}

void RotatedTinted888Portable(uint32_t* d, int count, const RotatedSpan& r)
{
    for (int k = 0; k < count; ++k)
        RotatedTinted888Pixel(d[k], r, k);
}

void RotatedBilinearPortable(uint32_t* d, int count, const RotatedSpan& r)
{
    for (int k = 0; k < count; ++k)
        RotatedBilinearPixel(d[k], r, k);
}

void RotatedBilinear888Portable(uint32_t* d, int count, const RotatedSpan& r)
{
    for (int k = 0; k < count; ++k)
        RotatedBilinear888Pixel(d[k], r, k);
}

#if defined(KIVO_X86)

// ---- SSE2: four pixels a step ----
// Channels are widened to 16 bits; each pixel's alpha is spread over its four
// channel slots straight from the loaded source vector.

// MixChannels on widened channels: red and green (D * (256 - w) + S * w) >> 8,
// blue floored per term; no sum exceeds 255 * 256, so 16 bits hold it.
inline __m128i MixWide(__m128i dd, __m128i ss, __m128i w)
{
    // _mm_set_epi16 lists lanes from high to low, so the -1s fall in lanes 0 and 4, the blue
    // channel of each of the two pixels. The alpha lanes get the joined form, which callers mask
    // off.
    const __m128i blue = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i x = _mm_mullo_epi16(dd, _mm_sub_epi16(_mm_set1_epi16(256), w));
    const __m128i y = _mm_mullo_epi16(ss, w);
    const __m128i joined = _mm_srli_epi16(_mm_add_epi16(x, y), 8);
    const __m128i split = _mm_add_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(y, 8));
    return _mm_or_si128(_mm_and_si128(blue, split), _mm_andnot_si128(blue, joined));
}

// A bitwise choice: yes where mask bits are set, no elsewhere. The masks passed in come from lane
// comparisons, so whole lanes are chosen.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

void OverOpaqueSse2(uint32_t* d, const uint32_t* s, int count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i full = _mm_set1_epi32(255);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // a2 holds the alpha in both 16-bit halves of its lane. Unpacking it with itself puts each
        // pixel's alpha in all four of that pixel's channel lanes, the layout unpacklo and
        // unpackhi_epi8 give the pixels (pixels 0-1 in lo, 2-3 in hi).
        const __m128i a = _mm_srli_epi32(vs, 24);
        const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i lo = MixWide(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi32(a2, a2));
        const __m128i hi = MixWide(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(vs, zero), _mm_unpackhi_epi32(a2, a2));
        // Packing saturates to bytes, but the mixed values are already 0..255; the alpha byte is
        // then replaced by 255.
        __m128i out = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), rgb), opaque);
        // Alpha 255 takes the source pixel whole and alpha 0 keeps the destination, the two early
        // cases of OverOpaquePixel.
        out = Select(_mm_cmpeq_epi32(a, full), vs, out);
        out = Select(_mm_cmpeq_epi32(a, zero), vd, out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    // The last 0-3 pixels of the row go through the per-pixel form.
    for (; i < count; ++i)
        OverOpaquePixel(d[i], s[i]);
}

void NativeOver888Sse2(uint32_t* d, const uint32_t* n, int count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    const __m128i k256 = _mm_set1_epi32(256);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i a = _mm_srli_epi32(vn, 24);
        // 256 - a is at most 256 and D.c * 256 at most 65280, so each channel product fits its
        // 16-bit lane.
        const __m128i iw = _mm_sub_epi32(k256, a);
        const __m128i iw2 = _mm_or_si128(iw, _mm_slli_epi32(iw, 16));
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi32(iw2, iw2)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi32(iw2, iw2)), 8);
        // A 32-bit add, as the formula's: a carry would cross channels there too.
        const __m128i kept = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
        const __m128i out = _mm_add_epi32(_mm_and_si128(vn, rgb), kept);
        // Alpha 0 keeps the destination whole, as the per-pixel form's early return does; the
        // formula alone would add the source colour and drop the alpha byte.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Select(_mm_cmpeq_epi32(a, zero), vd, out));
    }
    for (; i < count; ++i)
        NativeOver888Pixel(d[i], n[i]);
}

// One-sample rotated pixels, four a step. Alpha and k00 are below 2^16, so
// mulhi gives each weight (k00 * a) >> 16 in its 32-bit lane; both terms of a
// channel are floored on their own and never sum above 255, so 16-bit lanes
// hold them.
inline __m128i SpreadWeight(__m128i w, bool high)
{
    const __m128i w2 = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    return high ? _mm_unpackhi_epi32(w2, w2) : _mm_unpacklo_epi32(w2, w2);
}

// Per channel (S.c * w >> 8) + (D.c * iw >> 8), packed; the top byte is junk.
inline __m128i TwoTerms(__m128i vd, __m128i vs, __m128i w, __m128i iw)
{
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i dd, __m128i ss, __m128i ww, __m128i ii) {
        return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(ss, ww), 8), _mm_srli_epi16(_mm_mullo_epi16(dd, ii), 8));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(vs, zero), SpreadWeight(w, false),
                            SpreadWeight(iw, false));
    const __m128i hi = half(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(vs, zero), SpreadWeight(w, true),
                            SpreadWeight(iw, true));
    return _mm_packus_epi16(lo, hi);
}

void RotatedOne888Sse2(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    const __m128i vk = _mm_set1_epi32(static_cast<int>(k00));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i w = _mm_mulhi_epu16(_mm_srli_epi32(vs, 24), vk);
        const __m128i out =
            _mm_and_si128(TwoTerms(vd, vs, w, _mm_sub_epi32(_mm_set1_epi32(256), w)), _mm_set1_epi32(0xFFFFFF));
        // A weight of 0 keeps the destination pixel exactly, top byte included, as
        // RotatedOne888Pixel does.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Select(_mm_cmpeq_epi32(w, zero), vd, out));
    }
    for (; i < count; ++i)
        RotatedOne888Pixel(d[i], s[i], k00);
}

// Over opaque destination pixels the composition needs no division: each
// channel is (w * S.c >> 8) + ((D.c * 255 >> 8) * (256 - w) >> 8), and above
// a weight of 250 the first term alone. (D.c * 255) >> 8 is D.c - 1, or 0 for
// 0: a saturating byte subtract. Blocks with a translucent destination pixel
// go the straight way.
void RotatedOneSse2(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    const __m128i vk = _mm_set1_epi32(static_cast<int>(k00));
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // The vector path needs every destination alpha at 255; one translucent pixel sends all
        // four through the per-pixel form.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vd, opaque), opaque)) != 0xFFFF) {
            for (int k = 0; k < 4; ++k)
                RotatedOnePixel(d[i + k], s[i + k], k00);
            continue;
        }
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i w = _mm_mulhi_epu16(_mm_srli_epi32(vs, 24), vk);
        const __m128i iw = _mm_andnot_si128(_mm_cmpgt_epi32(w, _mm_set1_epi32(250)),
                                            _mm_sub_epi32(_mm_set1_epi32(256), w));
        // The subtract takes 1 off every byte, the alpha byte included; that byte is masked off
        // and replaced by 255 below.
        const __m128i dc = _mm_subs_epu8(vd, _mm_set1_epi8(1));
        const __m128i out = _mm_or_si128(_mm_and_si128(TwoTerms(dc, vs, w, iw), _mm_set1_epi32(0xFFFFFF)), opaque);
        // A weight of 0 keeps the destination pixel exactly, as the per-pixel form's early exit
        // does.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Select(_mm_cmpeq_epi32(w, zero), vd, out));
    }
    for (; i < count; ++i)
        RotatedOnePixel(d[i], s[i], k00);
}

// Over an opaque destination pixel BlendOver's weight is the source alpha
// and the result opaque: 0xFF000000 | MixChannels(d, s, a), or d for a = 0.
void StretchOverSse2(uint32_t* d, const uint32_t* row, const int* cols, int count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // A destination alpha below 255 anywhere in the block sends its four pixels through
        // BlendOver one by one.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vd, opaque), opaque)) != 0xFFFF) {
            for (int k = i; k < i + 4; ++k)
                d[k] = PixelOps::BlendOver(d[k], row[cols[k]]);
            continue;
        }
        // SSE2 has no gather, so the four source pixels are fetched through cols one at a time and
        // assembled into one vector.
        const __m128i vs = _mm_setr_epi32(static_cast<int>(row[cols[i]]), static_cast<int>(row[cols[i + 1]]),
                                          static_cast<int>(row[cols[i + 2]]), static_cast<int>(row[cols[i + 3]]));
        const __m128i a = _mm_srli_epi32(vs, 24);
        const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i lo = MixWide(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi32(a2, a2));
        const __m128i hi = MixWide(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(vs, zero), _mm_unpackhi_epi32(a2, a2));
        const __m128i out = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0xFFFFFF)), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Select(_mm_cmpeq_epi32(a, zero), vd, out));
    }
    for (; i < count; ++i)
        d[i] = PixelOps::BlendOver(d[i], row[cols[i]]);
}

// ---- AVX2: eight pixels a step, the same arithmetic ----

__attribute__((target("avx2"))) inline __m256i MixWide8(__m256i dd, __m256i ss, __m256i w)
{
    const __m256i blue = _mm256_set_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
    const __m256i x = _mm256_mullo_epi16(dd, _mm256_sub_epi16(_mm256_set1_epi16(256), w));
    const __m256i y = _mm256_mullo_epi16(ss, w);
    const __m256i joined = _mm256_srli_epi16(_mm256_add_epi16(x, y), 8);
    const __m256i split = _mm256_add_epi16(_mm256_srli_epi16(x, 8), _mm256_srli_epi16(y, 8));
    // blendv takes split in the blue lanes, whose mask bytes are set, and joined elsewhere, the
    // same choice Select makes in MixWide.
    return _mm256_blendv_epi8(joined, split, blue);
}

// The last 1-7 pixels of a row go through the same vector arithmetic with
// masked loads and stores (a row of the board is 255 + 1 pixels of runs).
__attribute__((target("avx2"))) inline __m256i TailMask(int left)
{
    // Lane k is all ones when k < left, so left = 3 sets lanes 0-2. maskload reads only those
    // lanes (the others read 0) and maskstore writes only those, so a short tail touches no pixel
    // beyond the row.
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

__attribute__((target("avx2"))) inline __m256i OverOpaque8(__m256i vd, __m256i vs)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0xFFFFFF);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i full = _mm256_set1_epi32(255);
    {
        const __m256i a = _mm256_srli_epi32(vs, 24);
        const __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        // Unpacking works within each 128-bit half; packing undoes it the same way.
        const __m256i lo =
            MixWide8(_mm256_unpacklo_epi8(vd, zero), _mm256_unpacklo_epi8(vs, zero), _mm256_unpacklo_epi32(a2, a2));
        const __m256i hi =
            MixWide8(_mm256_unpackhi_epi8(vd, zero), _mm256_unpackhi_epi8(vs, zero), _mm256_unpackhi_epi32(a2, a2));
        __m256i out = _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb), opaque);
        // blendv takes its second operand where the mask is set: alpha 255 first selects the
        // source, then alpha 0 the destination.
        out = _mm256_blendv_epi8(out, vs, _mm256_cmpeq_epi32(a, full));
        return _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(a, zero));
    }
}

__attribute__((target("avx2"))) void OverOpaqueAvx2(uint32_t* d, const uint32_t* s, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), OverOpaque8(vd, vs));
    }
    // The last 1-7 pixels take one masked vector step instead of a per-pixel loop.
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        const __m256i vs = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), m);
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        _mm256_maskstore_epi32(dd, m, OverOpaque8(vd, vs));
    }
}

__attribute__((target("avx2"))) inline __m256i NativeOver888x8(__m256i vd, __m256i vn)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0xFFFFFF);
    const __m256i k256 = _mm256_set1_epi32(256);
    {
        const __m256i a = _mm256_srli_epi32(vn, 24);
        const __m256i iw = _mm256_sub_epi32(k256, a);
        const __m256i iw2 = _mm256_or_si256(iw, _mm256_slli_epi32(iw, 16));
        const __m256i lo = _mm256_srli_epi16(
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(vd, zero), _mm256_unpacklo_epi32(iw2, iw2)), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(vd, zero), _mm256_unpackhi_epi32(iw2, iw2)), 8);
        const __m256i kept = _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb);
        const __m256i out = _mm256_add_epi32(_mm256_and_si256(vn, rgb), kept);
        return _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(a, zero));
    }
}

__attribute__((target("avx2"))) void NativeOver888Avx2(uint32_t* d, const uint32_t* n, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), NativeOver888x8(vd, vn));
    }
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        const __m256i vn = _mm256_maskload_epi32(reinterpret_cast<const int*>(n + i), m);
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        _mm256_maskstore_epi32(dd, m, NativeOver888x8(vd, vn));
    }
}

__attribute__((target("avx2"))) inline __m256i SpreadWeight8(__m256i w, bool high)
{
    const __m256i w2 = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    return high ? _mm256_unpackhi_epi32(w2, w2) : _mm256_unpacklo_epi32(w2, w2);
}

__attribute__((target("avx2"))) inline __m256i TwoTerms8(__m256i vd, __m256i vs, __m256i w, __m256i iw)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vs, zero), SpreadWeight8(w, false)), 8),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vd, zero), SpreadWeight8(iw, false)), 8));
    const __m256i hi = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vs, zero), SpreadWeight8(w, true)), 8),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vd, zero), SpreadWeight8(iw, true)), 8));
    return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) inline __m256i RotatedOne888x8(__m256i vd, __m256i vs, __m256i vk)
{
    const __m256i w = _mm256_mulhi_epu16(_mm256_srli_epi32(vs, 24), vk);
    const __m256i out = _mm256_and_si256(TwoTerms8(vd, vs, w, _mm256_sub_epi32(_mm256_set1_epi32(256), w)),
                                         _mm256_set1_epi32(0xFFFFFF));
    // A weight of 0 keeps the destination pixel, top byte included.
    return _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(w, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) void RotatedOne888Avx2(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    const __m256i vk = _mm256_set1_epi32(static_cast<int>(k00));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), RotatedOne888x8(vd, vs, vk));
    }
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        const __m256i vs = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), m);
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        _mm256_maskstore_epi32(dd, m, RotatedOne888x8(vd, vs, vk));
    }
}

// Over opaque destination pixels only (the caller checks); see RotatedOneSse2.
__attribute__((target("avx2"))) inline __m256i RotatedOneOpaque8(__m256i vd, __m256i vs, __m256i vk)
{
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i w = _mm256_mulhi_epu16(_mm256_srli_epi32(vs, 24), vk);
    const __m256i iw = _mm256_andnot_si256(_mm256_cmpgt_epi32(w, _mm256_set1_epi32(250)),
                                           _mm256_sub_epi32(_mm256_set1_epi32(256), w));
    const __m256i dc = _mm256_subs_epu8(vd, _mm256_set1_epi8(1));
    const __m256i out =
        _mm256_or_si256(_mm256_and_si256(TwoTerms8(dc, vs, w, iw), _mm256_set1_epi32(0xFFFFFF)), opaque);
    return _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(w, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) void RotatedOneAvx2(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    const __m256i vk = _mm256_set1_epi32(static_cast<int>(k00));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        if (!_mm256_testc_si256(vd, opaque)) { // some destination alpha below 255
            for (int k = 0; k < 8; ++k)
                RotatedOnePixel(d[i + k], s[i + k], k00);
            continue;
        }
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), RotatedOneOpaque8(vd, vs, vk));
    }
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        // Lanes beyond the row read as 0 and count as opaque here; they are not stored.
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        if (!_mm256_testc_si256(_mm256_or_si256(vd, _mm256_andnot_si256(m, opaque)), opaque)) {
            // One translucent live pixel sends the whole tail through the per-pixel form and ends
            // the row there.
            for (; i < count; ++i)
                RotatedOnePixel(d[i], s[i], k00);
            return;
        }
        const __m256i vs = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), m);
        _mm256_maskstore_epi32(dd, m, RotatedOneOpaque8(vd, vs, vk));
    }
}

// The samples fetched by a gather; see StretchOverSse2.
__attribute__((target("avx2"))) void StretchOverAvx2(uint32_t* d, const uint32_t* row, const int* cols, int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const int* table = reinterpret_cast<const int*>(row);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        if (!_mm256_testc_si256(vd, opaque)) { // some destination alpha below 255
            for (int k = i; k < i + 8; ++k)
                d[k] = PixelOps::BlendOver(d[k], row[cols[k]]);
            continue;
        }
        // One gather reads row[cols[i]] for all eight lanes; cols are taken as signed 32-bit
        // indices, and the scale 4 is the pixel size in bytes.
        const __m256i vs =
            _mm256_i32gather_epi32(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + i)), 4);
        const __m256i a = _mm256_srli_epi32(vs, 24);
        const __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i lo =
            MixWide8(_mm256_unpacklo_epi8(vd, zero), _mm256_unpacklo_epi8(vs, zero), _mm256_unpacklo_epi32(a2, a2));
        const __m256i hi =
            MixWide8(_mm256_unpackhi_epi8(vd, zero), _mm256_unpackhi_epi8(vs, zero), _mm256_unpackhi_epi32(a2, a2));
        const __m256i out =
            _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0xFFFFFF)), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(a, zero)));
    }
    for (; i < count; ++i)
        d[i] = PixelOps::BlendOver(d[i], row[cols[i]]);
}

// Eight palette entries a step, fetched by a gather.
__attribute__((target("avx2"))) void PaletteCopyAvx2(uint32_t* d, const uint8_t* indices, const uint32_t* palette,
                                                     int count, uint32_t mask)
{
    const __m256i vm = _mm256_set1_epi32(static_cast<int>(mask));
    const int* table = reinterpret_cast<const int*>(palette);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Exactly eight index bytes are loaded and each is widened to a 32-bit lane for the
        // gather.
        const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_and_si256(_mm256_i32gather_epi32(table, idx, 4), vm));
    }
    for (; i < count; ++i)
        d[i] = palette[indices[i]] & mask;
}

// The tinted blend over opaque destination pixels (the weight is then a
// function of the source alpha alone, and the result's alpha 255), in 32-bit
// lanes with the formula's own products; blocks with a translucent
// destination pixel go the straight way.
__attribute__((target("avx2"))) void TintedAvx2(uint32_t* d, const uint32_t* s, int count, const Tint& t)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i k256 = _mm256_set1_epi32(256);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i tr = _mm256_set1_epi32(static_cast<int>(t.red));
    const __m256i tg = _mm256_set1_epi32(static_cast<int>(t.green));
    const __m256i tb = _mm256_set1_epi32(static_cast<int>(t.blue));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const int* weights = reinterpret_cast<const int*>(t.weightOverOpaque);
    const int* alphas = reinterpret_cast<const int*>(t.alphaOf);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        if (!_mm256_testc_si256(vd, opaque)) { // some destination alpha below 255
            for (int k = 0; k < 8; ++k)
                TintedPixel(d[i + k], s[i + k], t);
            continue;
        }
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i a = _mm256_srli_epi32(vs, 24);
        // MakeTint filled weightOverOpaque[a] with the over table's weight for destination alpha
        // 255 and the tinted alpha of a, so one gather of 4-byte entries gives each lane its
        // weight.
        const __m256i w = _mm256_i32gather_epi32(weights, a, 4);
        const __m256i iw = _mm256_sub_epi32(k256, w);
        const __m256i sR = _mm256_and_si256(_mm256_srli_epi32(vs, 16), byte);
        const __m256i sG = _mm256_and_si256(_mm256_srli_epi32(vs, 8), byte);
        const __m256i sB = _mm256_and_si256(vs, byte);
        const __m256i dR = _mm256_and_si256(_mm256_srli_epi32(vd, 16), byte);
        const __m256i dG = _mm256_and_si256(_mm256_srli_epi32(vd, 8), byte);
        const __m256i dB = _mm256_and_si256(vd, byte);
        // red: S.r * w * t.r + D.r * (256 - w) * 256, its bits 16-23
        const __m256i r = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(sR, w), tr),
                                           _mm256_slli_epi32(_mm256_mullo_epi32(dR, iw), 8));
        // green: (S.g * w * t.g >> 8) + D.g * (256 - w), its bits 8-15
        const __m256i g = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(sG, w), tg), 8),
                                           _mm256_mullo_epi32(dG, iw));
        // blue: (S.b * w * t.b >> 16) + (D.b * (256 - w) >> 8), its bits 0-7
        const __m256i b = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(sB, w), tb), 16),
                                           _mm256_srli_epi32(_mm256_mullo_epi32(dB, iw), 8));
        __m256i out = _mm256_or_si256(_mm256_and_si256(r, _mm256_set1_epi32(0xFF0000)),
                                      _mm256_and_si256(g, _mm256_set1_epi32(0xFF00)));
        out = _mm256_or_si256(_mm256_or_si256(out, _mm256_and_si256(b, byte)), opaque);
        // A scaled alpha of 0 leaves the pixel as it was.
        const __m256i keep = _mm256_cmpeq_epi32(_mm256_i32gather_epi32(alphas, a, 4), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(out, vd, keep));
    }
    for (; i < count; ++i)
        TintedPixel(d[i], s[i], t);
}

// ---- AVX-512 (BW): sixteen pixels a step, the same arithmetic; masks do the
// selections and the row's tail ----

#define KIVO_AVX512 __attribute__((target("avx512f,avx512bw")))

KIVO_AVX512 inline __m512i MixWide16(__m512i dd, __m512i ss, __m512i w)
{
    const __m512i x = _mm512_mullo_epi16(dd, _mm512_sub_epi16(_mm512_set1_epi16(256), w));
    const __m512i y = _mm512_mullo_epi16(ss, w);
    const __m512i joined = _mm512_srli_epi16(_mm512_add_epi16(x, y), 8);
    const __m512i split = _mm512_add_epi16(_mm512_srli_epi16(x, 8), _mm512_srli_epi16(y, 8));
    // Blue is the first of each pixel's four 16-bit channels.
    return _mm512_mask_blend_epi16(static_cast<__mmask32>(0x11111111u), joined, split);
}

KIVO_AVX512 inline __m512i OverOpaque16(__m512i vd, __m512i vs)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i a = _mm512_srli_epi32(vs, 24);
    const __m512i a2 = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
    const __m512i lo =
        MixWide16(_mm512_unpacklo_epi8(vd, zero), _mm512_unpacklo_epi8(vs, zero), _mm512_unpacklo_epi32(a2, a2));
    const __m512i hi =
        MixWide16(_mm512_unpackhi_epi8(vd, zero), _mm512_unpackhi_epi8(vs, zero), _mm512_unpackhi_epi32(a2, a2));
    __m512i out = _mm512_or_si512(_mm512_and_si512(_mm512_packus_epi16(lo, hi), _mm512_set1_epi32(0xFFFFFF)),
                                  _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
    // mask_blend takes the second operand where the mask bit is set: alpha 255 takes the source,
    // then alpha 0 the destination.
    out = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, _mm512_set1_epi32(255)), out, vs);
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, zero), out, vd);
}

KIVO_AVX512 void OverOpaqueAvx512(uint32_t* d, const uint32_t* s, int count)
{
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_si512(d + i, OverOpaque16(_mm512_loadu_si512(d + i), _mm512_loadu_si512(s + i)));
    if (i < count) {
        // count - i is 1-15 here, so the shift makes a mask of that many low bits: 5 pixels left
        // give 0x1F. The masked loads zero the other lanes and the masked store leaves their
        // pixels alone.
        const __mmask16 m = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi32(d + i, m,
                                 OverOpaque16(_mm512_maskz_loadu_epi32(m, d + i), _mm512_maskz_loadu_epi32(m, s + i)));
    }
}

KIVO_AVX512 inline __m512i NativeOver888x16(__m512i vd, __m512i vn)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i rgb = _mm512_set1_epi32(0xFFFFFF);
    const __m512i a = _mm512_srli_epi32(vn, 24);
    const __m512i iw = _mm512_sub_epi32(_mm512_set1_epi32(256), a);
    const __m512i iw2 = _mm512_or_si512(iw, _mm512_slli_epi32(iw, 16));
    const __m512i lo =
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(vd, zero), _mm512_unpacklo_epi32(iw2, iw2)), 8);
    const __m512i hi =
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(vd, zero), _mm512_unpackhi_epi32(iw2, iw2)), 8);
    const __m512i kept = _mm512_and_si512(_mm512_packus_epi16(lo, hi), rgb);
    const __m512i out = _mm512_add_epi32(_mm512_and_si512(vn, rgb), kept);
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, zero), out, vd);
}

KIVO_AVX512 void NativeOver888Avx512(uint32_t* d, const uint32_t* n, int count)
{
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_si512(d + i, NativeOver888x16(_mm512_loadu_si512(d + i), _mm512_loadu_si512(n + i)));
    if (i < count) {
        const __mmask16 m = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi32(
            d + i, m, NativeOver888x16(_mm512_maskz_loadu_epi32(m, d + i), _mm512_maskz_loadu_epi32(m, n + i)));
    }
}

KIVO_AVX512 void PaletteCopyAvx512(uint32_t* d, const uint8_t* indices, const uint32_t* palette, int count,
                                   uint32_t mask)
{
    const __m512i vm = _mm512_set1_epi32(static_cast<int>(mask));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        // Sixteen index bytes are loaded and widened to 32-bit lanes. The AVX-512 gather intrinsic
        // takes the indices before the base, the reverse of the AVX2 one.
        const __m512i idx = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)));
        _mm512_storeu_si512(d + i, _mm512_and_si512(_mm512_i32gather_epi32(idx, palette, 4), vm));
    }
    for (; i < count; ++i)
        d[i] = palette[indices[i]] & mask;
}

KIVO_AVX512 inline __m512i SpreadWeight16(__m512i w, bool high)
{
    const __m512i w2 = _mm512_or_si512(w, _mm512_slli_epi32(w, 16));
    return high ? _mm512_unpackhi_epi32(w2, w2) : _mm512_unpacklo_epi32(w2, w2);
}

KIVO_AVX512 inline __m512i TwoTerms16(__m512i vd, __m512i vs, __m512i w, __m512i iw)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = _mm512_add_epi16(
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(vs, zero), SpreadWeight16(w, false)), 8),
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(vd, zero), SpreadWeight16(iw, false)), 8));
    const __m512i hi = _mm512_add_epi16(
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(vs, zero), SpreadWeight16(w, true)), 8),
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(vd, zero), SpreadWeight16(iw, true)), 8));
    return _mm512_packus_epi16(lo, hi);
}

KIVO_AVX512 inline __m512i RotatedOne888x16(__m512i vd, __m512i vs, __m512i vk)
{
    const __m512i w = _mm512_mulhi_epu16(_mm512_srli_epi32(vs, 24), vk);
    const __m512i out = _mm512_and_si512(TwoTerms16(vd, vs, w, _mm512_sub_epi32(_mm512_set1_epi32(256), w)),
                                         _mm512_set1_epi32(0xFFFFFF));
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(w, _mm512_setzero_si512()), out, vd);
}

KIVO_AVX512 void RotatedOne888Avx512(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    const __m512i vk = _mm512_set1_epi32(static_cast<int>(k00));
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_si512(d + i, RotatedOne888x16(_mm512_loadu_si512(d + i), _mm512_loadu_si512(s + i), vk));
    if (i < count) {
        const __mmask16 m = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi32(
            d + i, m, RotatedOne888x16(_mm512_maskz_loadu_epi32(m, d + i), _mm512_maskz_loadu_epi32(m, s + i), vk));
    }
}

// Over opaque destination pixels only (the caller checks); see RotatedOneSse2.
KIVO_AVX512 inline __m512i RotatedOneOpaque16(__m512i vd, __m512i vs, __m512i vk)
{
    const __m512i w = _mm512_mulhi_epu16(_mm512_srli_epi32(vs, 24), vk);
    const __mmask16 big = _mm512_cmpgt_epi32_mask(w, _mm512_set1_epi32(250));
    // Where the weight exceeds 250, the masked subtract leaves a zero, so only the source term
    // remains, as in the SSE2 form's andnot.
    const __m512i iw = _mm512_maskz_sub_epi32(static_cast<__mmask16>(~big), _mm512_set1_epi32(256), w);
    const __m512i dc = _mm512_subs_epu8(vd, _mm512_set1_epi8(1));
    const __m512i out = _mm512_or_si512(_mm512_and_si512(TwoTerms16(dc, vs, w, iw), _mm512_set1_epi32(0xFFFFFF)),
                                        _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(w, _mm512_setzero_si512()), out, vd);
}

KIVO_AVX512 void RotatedOneAvx512(uint32_t* d, const uint32_t* s, int count, uint32_t k00)
{
    const __m512i vk = _mm512_set1_epi32(static_cast<int>(k00));
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    // One loop covers the tail too: the mask holds all sixteen lanes for a full block and the low
    // count - i lanes for the last.
    for (; i < count; i += 16) {
        const __mmask16 m =
            count - i >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (count - i)) - 1);
        const __m512i vd = _mm512_maskz_loadu_epi32(m, d + i);
        // The comparison counts only live lanes, so the zeros read into dead lanes do not count as
        // translucent.
        if (_mm512_mask_cmplt_epu32_mask(m, vd, opaque) != 0) { // some destination alpha below 255
            for (int k = i; k < i + 16 && k < count; ++k)
                RotatedOnePixel(d[k], s[k], k00);
            continue;
        }
        _mm512_mask_storeu_epi32(d + i, m, RotatedOneOpaque16(vd, _mm512_maskz_loadu_epi32(m, s + i), vk));
    }
}

// ---- additive blits, the tinted 8-8-8 blit and the 5-6-5 blend, vector
// forms. SSE2 four pixels a step (eight on 5-6-5), AVX2 eight (sixteen).
// The additive and 5-6-5 loops are bound by memory: AVX-512 keeps their AVX2
// forms (the tinted blend has its own, below). ----

// The memory additive term of the channels widened to 16 bits (s), with the
// alpha (aa) and tint (tv) spread over the channel lanes: S.c * t.c is below
// 2^16, so (S.c * t.c * sa) >> 16 is one high product.
template <bool White, bool Alpha>
inline __m128i AdditiveTerm(__m128i s, __m128i aa, __m128i tv)
{
    // White with alpha scales each channel by sa >> 8. White without alpha returns the source
    // unchanged, since (S.c * 256) >> 8 is S.c. The non-white forms multiply by the tint lanes
    // first.
    if constexpr (White)
        return Alpha ? _mm_srli_epi16(_mm_mullo_epi16(s, aa), 8) : s;
    const __m128i st = _mm_mullo_epi16(s, tv);
    if constexpr (!Alpha)
        return _mm_srli_epi16(st, 8);
    const __m128i blue = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    // Blue lanes take (S.c * t.c >> 8) * sa >> 8, floored twice as in AdditivePixel; red and green
    // take the single high product (S.c * t.c * sa) >> 16.
    return Select(blue, _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(st, 8), aa), 8), _mm_mulhi_epu16(st, aa));
}

template <bool White, bool Alpha>
void AdditiveSse2Of(uint32_t* d, const uint32_t* s, int count, uint32_t tr, uint32_t tg, uint32_t tb)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Each pixel's four lanes hold the blue, green and red tints and a 0, so the alpha channel
    // adds nothing; the pattern repeats for the second pixel.
    const __m128i tv = _mm_setr_epi16(static_cast<short>(tb), static_cast<short>(tg), static_cast<short>(tr), 0,
                                      static_cast<short>(tb), static_cast<short>(tg), static_cast<short>(tr), 0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i add = vs;
        // White without alpha adds the source bytes directly, because the saturating byte add
        // below already caps each channel at 255.
        if constexpr (!White || Alpha) {
            __m128i aLo = zero, aHi = zero;
            if constexpr (Alpha) {
                const __m128i a = _mm_srli_epi32(vs, 24);
                const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
                aLo = _mm_unpacklo_epi32(a2, a2);
                aHi = _mm_unpackhi_epi32(a2, a2);
            }
            add = _mm_packus_epi16(AdditiveTerm<White, Alpha>(_mm_unpacklo_epi8(vs, zero), aLo, tv),
                                   AdditiveTerm<White, Alpha>(_mm_unpackhi_epi8(vs, zero), aHi, tv));
        }
        // The added term's alpha byte is cleared before the saturating add, and the destination's
        // own alpha byte is put back afterwards, so additive blits keep the destination alpha.
        const __m128i sum = _mm_adds_epu8(vd, _mm_andnot_si128(alphaMask, add));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(vd, alphaMask), _mm_andnot_si128(alphaMask, sum)));
    }
    for (; i < count; ++i)
        AdditivePixel<Alpha>(d[i], s[i], tr, tg, tb);
}

void AdditiveSse2(uint32_t* d, const uint32_t* s, int count, uint32_t tr, uint32_t tg, uint32_t tb, bool alpha)
{
    const bool white = tr == 256 && tg == 256 && tb == 256;
    // The white and alpha choices pick one of four template instances once per row.
    if (white)
        alpha ? AdditiveSse2Of<true, true>(d, s, count, tr, tg, tb)
              : AdditiveSse2Of<true, false>(d, s, count, tr, tg, tb);
    else
        alpha ? AdditiveSse2Of<false, true>(d, s, count, tr, tg, tb)
              : AdditiveSse2Of<false, false>(d, s, count, tr, tg, tb);
}

template <bool White>
void Additive888Sse2Of(uint32_t* d, const uint32_t* n, int count, uint32_t tr, uint32_t tg, uint32_t tb)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    const __m128i tv = _mm_setr_epi16(static_cast<short>(tb), static_cast<short>(tg), static_cast<short>(tr), 0,
                                      static_cast<short>(tb), static_cast<short>(tg), static_cast<short>(tr), 0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i vn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
        __m128i add = vn;
        if constexpr (!White)
            add = _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vn, zero), tv), 8),
                                   _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vn, zero), tv), 8));
        // The saturating add caps each channel at 255, and the top byte is cleared as in the
        // per-pixel form; a source whose colour is 0 keeps the destination whole, top byte
        // included.
        const __m128i out = _mm_and_si128(_mm_adds_epu8(vd, add), rgb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         Select(_mm_cmpeq_epi32(_mm_and_si128(vn, rgb), zero), vd, out));
    }
    for (; i < count; ++i)
        Additive888Pixel(d[i], n[i], tr, tg, tb);
}

void Additive888Sse2(uint32_t* d, const uint32_t* n, int count, uint32_t tr, uint32_t tg, uint32_t tb)
{
    if (tr == 256 && tg == 256 && tb == 256)
        Additive888Sse2Of<true>(d, n, count, tr, tg, tb);
    else
        Additive888Sse2Of<false>(d, n, count, tr, tg, tb);
}

// a * ta / 255 for products below 2^16 is (a * ta * 0x8081) >> 23, one high
// product and a shift; the sum D.c * e + N.c * t.c may pass 2^16, but its
// bits 8-15, the result, survive a 16-bit wrap.
template <bool Full>
void Tinted888Sse2Of(uint32_t* d, const uint32_t* n, int count, uint32_t ta, uint32_t tr, uint32_t tg, uint32_t tb)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    const __m128i vta = _mm_set1_epi32(static_cast<int>(ta));
    const __m128i tv = _mm_setr_epi16(static_cast<short>(tb), static_cast<short>(tg), static_cast<short>(tr), 0,
                                      static_cast<short>(tb), static_cast<short>(tg), static_cast<short>(tr), 0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i vn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
        const __m128i a = _mm_srli_epi32(vn, 24);
        // q is a * ta / 255, computed as ((a * ta) * 0x8081) >> 23 with one low product, one high
        // product (>> 16) and a shift by 7. For example, a = 128 and ta = 255 give 32640 * 0x8081
        // >> 23 = 128.
        const __m128i q = _mm_srli_epi16(
            _mm_mulhi_epu16(_mm_mullo_epi16(a, vta), _mm_set1_epi16(static_cast<short>(0x8081))), 7);
        __m128i e = _mm_sub_epi32(_mm_set1_epi32(256), q);
        // Full is chosen when ta = 255; it zeroes e where a is 255, the case in which
        // Tinted888Pixel uses 0 instead of 256 - 255 = 1.
        if constexpr (Full)
            e = _mm_andnot_si128(_mm_cmpeq_epi32(a, _mm_set1_epi32(255)), e);
        const __m128i e2 = _mm_or_si128(e, _mm_slli_epi32(e, 16));
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi32(e2, e2)),
                          _mm_mullo_epi16(_mm_unpacklo_epi8(vn, zero), tv)),
            8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi32(e2, e2)),
                          _mm_mullo_epi16(_mm_unpackhi_epi8(vn, zero), tv)),
            8);
        const __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
        // Alpha 0 keeps the destination pixel, as the per-pixel form returns early there.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Select(_mm_cmpeq_epi32(a, zero), vd, out));
    }
    for (; i < count; ++i)
        Tinted888Pixel(d[i], n[i], ta, tr, tg, tb);
}

void Tinted888Sse2(uint32_t* d, const uint32_t* n, int count, uint32_t ta, uint32_t tr, uint32_t tg, uint32_t tb)
{
    if (ta == 255)
        Tinted888Sse2Of<true>(d, n, count, ta, tr, tg, tb);
    else
        Tinted888Sse2Of<false>(d, n, count, ta, tr, tg, tb);
}

// Eight 5-6-5 pixels: the channels stay in place in 16-bit lanes, and
// (D.c * (256 - a)) >> 8 is the high product of D.c with (256 - a) << 8.
inline __m128i NativeOver565x8(__m128i vd, __m128i n0, __m128i n1)
{
    // Shifting left 16 and then arithmetically right 16 sign-extends each pixel's low word. The
    // signed pack then keeps all 16 bits instead of saturating values above 32767, giving n's
    // eight 5-6-5 colours in order.
    const __m128i low = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(n0, 16), 16),
                                        _mm_srai_epi32(_mm_slli_epi32(n1, 16), 16));
    // The alphas are at most 255, so the signed pack keeps them exactly.
    const __m128i a = _mm_packs_epi32(_mm_srli_epi32(n0, 24), _mm_srli_epi32(n1, 24));
    // (256 - a) << 8 is the factor for the high products. At a = 0 it is 65536, which wraps to 0
    // in a 16-bit lane, and the final select puts the destination back in those lanes.
    const __m128i iw = _mm_slli_epi16(_mm_sub_epi16(_mm_set1_epi16(256), a), 8);
    const __m128i red = _mm_set1_epi16(static_cast<short>(0xF800)), green = _mm_set1_epi16(0x07E0),
                  blue = _mm_set1_epi16(0x001F);
    __m128i out = _mm_add_epi16(low, _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(vd, red), iw), red));
    out = _mm_add_epi16(out, _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(vd, green), iw), green));
    out = _mm_add_epi16(out, _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(vd, blue), iw), blue));
    return Select(_mm_cmpeq_epi16(a, _mm_setzero_si128()), vd, out);
}

void NativeOver565Sse2(uint16_t* d, const uint32_t* n, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // One load holds eight 16-bit destination pixels; they pair with eight 32-bit source
        // pixels loaded as two vectors of four.
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         NativeOver565x8(vd, _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i + 4))));
    }
    for (; i < count; ++i)
        NativeOver565Pixel(d[i], n[i]);
}

// AVX2 forms of the same.

template <bool White, bool Alpha>
__attribute__((target("avx2"))) inline __m256i AdditiveTerm8(__m256i s, __m256i aa, __m256i tv)
{
    if constexpr (White)
        return Alpha ? _mm256_srli_epi16(_mm256_mullo_epi16(s, aa), 8) : s;
    const __m256i st = _mm256_mullo_epi16(s, tv);
    if constexpr (!Alpha)
        return _mm256_srli_epi16(st, 8);
    const __m256i blue = _mm256_set_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
    // blendv takes the twice-floored term in the blue lanes and the high product elsewhere, as
    // Select does in AdditiveTerm.
    return _mm256_blendv_epi8(_mm256_mulhi_epu16(st, aa),
                              _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(st, 8), aa), 8), blue);
}

template <bool White, bool Alpha>
__attribute__((target("avx2"))) inline __m256i AdditiveMem8(__m256i vd, __m256i vs, __m256i tv)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    __m256i add = vs;
    if constexpr (!White || Alpha) {
        __m256i aLo = zero, aHi = zero;
        if constexpr (Alpha) {
            const __m256i a = _mm256_srli_epi32(vs, 24);
            const __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
            aLo = _mm256_unpacklo_epi32(a2, a2);
            aHi = _mm256_unpackhi_epi32(a2, a2);
        }
        add = _mm256_packus_epi16(AdditiveTerm8<White, Alpha>(_mm256_unpacklo_epi8(vs, zero), aLo, tv),
                                  AdditiveTerm8<White, Alpha>(_mm256_unpackhi_epi8(vs, zero), aHi, tv));
    }
    // As in AdditiveSse2Of, the added alpha byte is cleared and the destination's alpha byte is
    // put back.
    const __m256i sum = _mm256_adds_epu8(vd, _mm256_andnot_si256(alphaMask, add));
    return _mm256_or_si256(_mm256_and_si256(vd, alphaMask), _mm256_andnot_si256(alphaMask, sum));
}

template <bool White, bool Alpha>
__attribute__((target("avx2"))) void AdditiveAvx2Of(uint32_t* d, const uint32_t* s, int count, uint32_t tr,
                                                    uint32_t tg, uint32_t tb)
{
    // Tints up to 256 fit a signed 16-bit lane. Each pixel's four lanes hold blue, green, red and
    // a 0 for alpha.
    const short r = static_cast<short>(tr), g = static_cast<short>(tg), b = static_cast<short>(tb);
    const __m256i tv = _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), AdditiveMem8<White, Alpha>(vd, vs, tv));
    }
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        const __m256i vs = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), m);
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        _mm256_maskstore_epi32(dd, m, AdditiveMem8<White, Alpha>(vd, vs, tv));
    }
}

__attribute__((target("avx2"))) void AdditiveAvx2(uint32_t* d, const uint32_t* s, int count, uint32_t tr,
                                                  uint32_t tg, uint32_t tb, bool alpha)
{
    const bool white = tr == 256 && tg == 256 && tb == 256;
    if (white)
        alpha ? AdditiveAvx2Of<true, true>(d, s, count, tr, tg, tb)
              : AdditiveAvx2Of<true, false>(d, s, count, tr, tg, tb);
    else
        alpha ? AdditiveAvx2Of<false, true>(d, s, count, tr, tg, tb)
              : AdditiveAvx2Of<false, false>(d, s, count, tr, tg, tb);
}

template <bool White>
__attribute__((target("avx2"))) inline __m256i Additive888x8(__m256i vd, __m256i vn, __m256i tv)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0xFFFFFF);
    __m256i add = vn;
    if constexpr (!White)
        add = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vn, zero), tv), 8),
                                  _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vn, zero), tv), 8));
    const __m256i out = _mm256_and_si256(_mm256_adds_epu8(vd, add), rgb);
    // A source whose colour is 0 keeps the destination pixel whole, as Additive888Pixel skips it.
    return _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(_mm256_and_si256(vn, rgb), zero));
}

template <bool White>
__attribute__((target("avx2"))) void Additive888Avx2Of(uint32_t* d, const uint32_t* n, int count, uint32_t tr,
                                                       uint32_t tg, uint32_t tb)
{
    const short r = static_cast<short>(tr), g = static_cast<short>(tg), b = static_cast<short>(tb);
    const __m256i tv = _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i vn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), Additive888x8<White>(vd, vn, tv));
    }
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        const __m256i vn = _mm256_maskload_epi32(reinterpret_cast<const int*>(n + i), m);
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        _mm256_maskstore_epi32(dd, m, Additive888x8<White>(vd, vn, tv));
    }
}

__attribute__((target("avx2"))) void Additive888Avx2(uint32_t* d, const uint32_t* n, int count, uint32_t tr,
                                                     uint32_t tg, uint32_t tb)
{
    if (tr == 256 && tg == 256 && tb == 256)
        Additive888Avx2Of<true>(d, n, count, tr, tg, tb);
    else
        Additive888Avx2Of<false>(d, n, count, tr, tg, tb);
}

template <bool Full>
__attribute__((target("avx2"))) inline __m256i Tinted888x8(__m256i vd, __m256i vn, __m256i vta, __m256i tv)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_srli_epi32(vn, 24);
    const __m256i q = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_mullo_epi16(a, vta), _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
    __m256i e = _mm256_sub_epi32(_mm256_set1_epi32(256), q);
    // Full zeroes e where a is 255, as in Tinted888Sse2Of.
    if constexpr (Full)
        e = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_set1_epi32(255)), e);
    const __m256i e2 = _mm256_or_si256(e, _mm256_slli_epi32(e, 16));
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vd, zero), _mm256_unpacklo_epi32(e2, e2)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(vn, zero), tv)),
        8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vd, zero), _mm256_unpackhi_epi32(e2, e2)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(vn, zero), tv)),
        8);
    const __m256i out = _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0xFFFFFF));
    return _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi32(a, zero));
}

template <bool Full>
__attribute__((target("avx2"))) void Tinted888Avx2Of(uint32_t* d, const uint32_t* n, int count, uint32_t ta,
                                                     uint32_t tr, uint32_t tg, uint32_t tb)
{
    const short r = static_cast<short>(tr), g = static_cast<short>(tg), b = static_cast<short>(tb);
    const __m256i tv = _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
    const __m256i vta = _mm256_set1_epi32(static_cast<int>(ta));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i vn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), Tinted888x8<Full>(vd, vn, vta, tv));
    }
    if (i < count) {
        const __m256i m = TailMask(count - i);
        int* dd = reinterpret_cast<int*>(d + i);
        const __m256i vn = _mm256_maskload_epi32(reinterpret_cast<const int*>(n + i), m);
        const __m256i vd = _mm256_maskload_epi32(dd, m);
        _mm256_maskstore_epi32(dd, m, Tinted888x8<Full>(vd, vn, vta, tv));
    }
}

__attribute__((target("avx2"))) void Tinted888Avx2(uint32_t* d, const uint32_t* n, int count, uint32_t ta,
                                                   uint32_t tr, uint32_t tg, uint32_t tb)
{
    if (ta == 255)
        Tinted888Avx2Of<true>(d, n, count, ta, tr, tg, tb);
    else
        Tinted888Avx2Of<false>(d, n, count, ta, tr, tg, tb);
}

// Sixteen 5-6-5 pixels; the packs work within 128-bit halves, so the
// sixteen low words come out in the order 0-3, 8-11, 4-7, 12-15 and a
// permute puts them back.
__attribute__((target("avx2"))) void NativeOver565Avx2(uint16_t* d, const uint32_t* n, int count)
{
    const __m256i red = _mm256_set1_epi16(static_cast<short>(0xF800)), green = _mm256_set1_epi16(0x07E0),
                  blue = _mm256_set1_epi16(0x001F);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i n0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
        const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i + 8));
        // The constant 0xD8 picks the 64-bit quarters in the order 0, 2, 1, 3, which undoes the
        // per-half packing.
        const __m256i low = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(n0, 16), 16),
                               _mm256_srai_epi32(_mm256_slli_epi32(n1, 16), 16)),
            0xD8);
        const __m256i a =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srli_epi32(n0, 24), _mm256_srli_epi32(n1, 24)), 0xD8);
        const __m256i iw = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_set1_epi16(256), a), 8);
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i out = _mm256_add_epi16(low, _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(vd, red), iw), red));
        out = _mm256_add_epi16(out, _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(vd, green), iw), green));
        out = _mm256_add_epi16(out, _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(vd, blue), iw), blue));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_blendv_epi8(out, vd, _mm256_cmpeq_epi16(a, _mm256_setzero_si256())));
    }
    _mm256_zeroupper(); // the rest runs in SSE2 code
    // The last 0-15 pixels go to the SSE2 form, which handles eight more if it can and finishes
    // one pixel at a time.
    NativeOver565Sse2(d + i, n + i, count - i);
}

// The slow stretch's rows. The signed multiply-add of the biased sums pairs
// each channel of the first row with w0 and of the second with w1; adding
// 32768 * (w0 + w1) undoes the bias (every term stays below 2^24, so this
// is the unsigned sum exactly). Sums >> 16 are below 2^16: the signed pack
// keeps 0..255 and makes anything larger at least 256, which the unsigned
// pack makes 255. Over opaque pixels the over table gives o = l and alpha
// 255; groups with a translucent destination pixel go the straight way.
void ResamplePairSse2(uint32_t* d, const uint16_t* s0, const uint16_t* s1, uint32_t w0, uint32_t w1, int count)
{
    // Each 32-bit lane pairs w0 in its low word with w1 in its high word, so madd over the
    // interleaved (s0, s1) words gives s0 * w0 + s1 * w1 per channel. madd reads the weights as
    // signed, so each must be below 32768.
    const __m128i wv = _mm_set1_epi32(static_cast<int>(w0 | (w1 << 16)));
    // Read as signed, each stored word is its sum minus 32768, so adding 32768 * (w0 + w1)
    // restores the weighted sum; w0 = 200 and w1 = 56, for example, add 32768 * 256 = 8388608.
    const __m128i bias = _mm_set1_epi32(static_cast<int>(32768 * (w0 + w1)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        __m128i c[4];
        for (int q = 0; q < 2; ++q) {
            // Each load holds eight words, the sums of two pixels: q = 0 covers columns j and j+1,
            // q = 1 covers j+2 and j+3. unpacklo interleaves the first pixel's four channels from
            // both rows, and unpackhi the second's.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 4 * j + 8 * q));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 4 * j + 8 * q));
            c[2 * q] = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), wv), bias), 16);
            c[2 * q + 1] = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), wv), bias), 16);
        }
        const __m128i sv = _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
        const __m128i l = _mm_srli_epi32(sv, 24);
        // A group whose four alphas are all 0 draws nothing and leaves the destination untouched.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(l, zero)) == 0xFFFF)
            continue; // nothing to draw
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vd, opaque), opaque)) != 0xFFFF) {
            // The packed pixels go to an aligned buffer so BlendResampledPixel can take them one
            // at a time.
            alignas(16) uint32_t px[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(px), sv);
            for (int k = 0; k < 4; ++k)
                BlendResampledPixel(d[j + k], px[k]);
            continue;
        }
        // Over an opaque destination the colour weight is the source alpha l itself, so l is
        // spread over each pixel's channel lanes as o.
        const __m128i l2 = _mm_or_si128(l, _mm_slli_epi32(l, 16));
        auto half = [&](__m128i dd, __m128i ss, __m128i oo) {
            const __m128i x = _mm_srli_epi16(_mm_mullo_epi16(dd, _mm_sub_epi16(_mm_set1_epi16(256), oo)), 8);
            const __m128i y = _mm_srli_epi16(_mm_mullo_epi16(ss, oo), 8);
            return _mm_and_si128(_mm_add_epi16(x, y), lowByte);
        };
        const __m128i lo = half(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi32(l2, l2));
        const __m128i hi = half(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi32(l2, l2));
        // Over an opaque destination the result's alpha is 255, ORed into every pixel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    for (; j < count; ++j)
        ResamplePairPixel(d[j], s0 + 4 * j, s1 + 4 * j, w0, w1);
}

// Eight pixels a step. A 256-bit load holds four pixels' sums, two per
// 128-bit half, and the unpacks and packs work within the halves: the
// packed pixels come out in the order 0 1 4 5 2 3 6 7 and are permuted back.
__attribute__((target("avx2"))) void ResamplePairAvx2(uint32_t* d, const uint16_t* s0, const uint16_t* s1,
                                                      uint32_t w0, uint32_t w1, int count)
{
    const __m256i wv = _mm256_set1_epi32(static_cast<int>(w0 | (w1 << 16)));
    const __m256i bias = _mm256_set1_epi32(static_cast<int>(32768 * (w0 + w1)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i c[4];
        for (int q = 0; q < 2; ++q) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 4 * j + 16 * q));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 4 * j + 16 * q));
            c[2 * q] =
                _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wv), bias), 16);
            c[2 * q + 1] =
                _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wv), bias), 16);
        }
        const __m256i sv = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3])), order);
        const __m256i l = _mm256_srli_epi32(sv, 24);
        // testz is true when every alpha byte is 0; such a group draws nothing.
        if (_mm256_testz_si256(sv, opaque))
            continue; // nothing to draw
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + j));
        // testc is true only when every alpha bit of every destination pixel is set; otherwise the
        // eight pixels go one by one.
        if (!_mm256_testc_si256(vd, opaque)) {
            alignas(32) uint32_t px[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(px), sv);
            for (int k = 0; k < 8; ++k)
                BlendResampledPixel(d[j + k], px[k]);
            continue;
        }
        const __m256i l2 = _mm256_or_si256(l, _mm256_slli_epi32(l, 16));
        auto half = [&](__m256i dd, __m256i ss, __m256i oo) __attribute__((target("avx2"))) {
            const __m256i x =
                _mm256_srli_epi16(_mm256_mullo_epi16(dd, _mm256_sub_epi16(_mm256_set1_epi16(256), oo)), 8);
            const __m256i y = _mm256_srli_epi16(_mm256_mullo_epi16(ss, oo), 8);
            return _mm256_and_si256(_mm256_add_epi16(x, y), lowByte);
        };
        const __m256i lo =
            half(_mm256_unpacklo_epi8(vd, zero), _mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi32(l2, l2));
        const __m256i hi =
            half(_mm256_unpackhi_epi8(vd, zero), _mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi32(l2, l2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
    }
    _mm256_zeroupper(); // the rest runs in SSE2 code
    // The last 0-7 pixels go to the SSE2 form, which handles four more if it can and ends with the
    // per-pixel form.
    ResamplePairSse2(d + j, s0 + 4 * j, s1 + 4 * j, w0, w1, count - j);
}

// Rotated rows with bilinear samples. Every product fits 16 bits: a weight
// is at most 255 and the weights add up to at most 255, so a channel's
// weighted sum is at most 255 * 255; over an opaque pixel the memory
// composition (D.c - 1) * (256 - coverage) + (sum & ~0xFF) stays below 2^16
// too, and the surface's two terms add up to at most 255. The samples are
// fetched one by one on SSE2 and by masked gathers on AVX2 (a neighbour that
// weighs nothing is not read: it may lie beyond the source's edge).

// Four pixels' factors (k) and samples (p), one vector per sample, pixels in the lanes.
template <uint32_t One>
inline void BilinearFetch4(const RotatedSpan& r, int k0, __m128i k[4], __m128i p[4])
{
    // kk and pp are filled per pixel and read back per sample: row s of each array becomes one
    // vector whose four lanes are the four pixels. The alignment allows the aligned loads below.
    alignas(16) uint32_t kk[4][4], pp[4][4];
    for (int j = 0; j < 4; ++j) {
        const int32_t x = r.x + (k0 + j) * r.stepX, y = r.y + (k0 + j) * r.stepY;
        const uint32_t fx = (static_cast<uint32_t>(x) & 0xFFFE) + 1, fy = (static_cast<uint32_t>(y) & 0xFFFE) + 1;
        const ptrdiff_t i = static_cast<ptrdiff_t>(y >> 16) * r.stride + (x >> 16);
        kk[0][j] = ((One - fx) * (One - fy)) >> 16;
        kk[1][j] = (fx * (One - fy)) >> 16;
        kk[2][j] = ((One - fx) * fy) >> 16;
        kk[3][j] = (fx * fy) >> 16;
        pp[0][j] = r.origin[i];
        pp[1][j] = kk[1][j] ? r.origin[i + 1] : 0;
        pp[2][j] = kk[2][j] ? r.origin[i + r.stride] : 0;
        pp[3][j] = kk[3][j] ? r.origin[i + r.stride + 1] : 0;
    }
    for (int s = 0; s < 4; ++s) {
        k[s] = _mm_load_si128(reinterpret_cast<const __m128i*>(kk[s]));
        p[s] = _mm_load_si128(reinterpret_cast<const __m128i*>(pp[s]));
    }
}

// The coverage (32-bit lanes) and the weighted channel sums of pixels 0-1
// (lo) and 2-3 (hi), four 16-bit lanes a pixel.
inline void BilinearSums4(const __m128i k[4], const __m128i p[4], __m128i& total, __m128i& lo, __m128i& hi)
{
    const __m128i zero = _mm_setzero_si128();
    total = lo = hi = zero;
    for (int s = 0; s < 4; ++s) {
        // k[s] and the alpha both sit in the low halves of 32-bit lanes, so mulhi gives (k * a) >>
        // 16 there and 0 in the high halves, the same weight BilinearSamples computes.
        const __m128i w = _mm_mulhi_epu16(k[s], _mm_srli_epi32(p[s], 24));
        total = _mm_add_epi32(total, w);
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(p[s], zero), SpreadWeight(w, false)));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(p[s], zero), SpreadWeight(w, true)));
    }
}

void RotatedBilinearSse2(uint32_t* d, int count, const RotatedSpan& r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
        // The fast path needs every destination alpha at 255; otherwise the four pixels go through
        // RotatedBilinearPixel.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vd, opaque), opaque)) != 0xFFFF) {
            for (int j = k; j < k + 4; ++j)
                RotatedBilinearPixel(d[j], r, j);
            continue;
        }
        __m128i kv[4], pv[4], total, lo, hi;
        BilinearFetch4<0xFFFF>(r, k, kv, pv);
        BilinearSums4(kv, pv, total, lo, hi);
        // Above a coverage of 250 the sums alone.
        const __m128i inv =
            _mm_andnot_si128(_mm_cmpgt_epi32(total, _mm_set1_epi32(250)), _mm_sub_epi32(_mm_set1_epi32(256), total));
        // Over an opaque pixel (D.c * 255) >> 8 is D.c - 1, floored at 0, which the saturating
        // byte subtract gives in one step.
        const __m128i dc = _mm_subs_epu8(vd, _mm_set1_epi8(1));
        const __m128i dLo = _mm_mullo_epi16(_mm_unpacklo_epi8(dc, zero), SpreadWeight(inv, false));
        const __m128i dHi = _mm_mullo_epi16(_mm_unpackhi_epi8(dc, zero), SpreadWeight(inv, true));
        // Adding (sum >> 8) << 8 before the shift equals adding sum >> 8 after it, because a
        // multiple of 256 passes the floor unchanged; one shift therefore floors both terms
        // separately.
        const __m128i outLo = _mm_srli_epi16(_mm_add_epi16(dLo, _mm_and_si128(lo, high)), 8);
        const __m128i outHi = _mm_srli_epi16(_mm_add_epi16(dHi, _mm_and_si128(hi, high)), 8);
        const __m128i out = _mm_or_si128(_mm_packus_epi16(outLo, outHi), opaque);
        // A coverage of 0 keeps the destination pixel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), Select(_mm_cmpeq_epi32(total, zero), vd, out));
    }
    for (; k < count; ++k)
        RotatedBilinearPixel(d[k], r, k);
}

// How a surface or additive row composes its weighted sums.
enum RowMode { ROW_NORMAL, ROW_TINTED, ROW_ADDITIVE };

// (sum * t.c) >> 8 per channel lane as the high product with t.c << 8 (the
// alpha lane's factor 0); white leaves the sums as they are.
inline __m128i TintSums(__m128i sums, __m128i tv, bool white)
{
    return white ? sums : _mm_mulhi_epu16(sums, tv);
}

inline __m128i TintLanes(const RotatedSpan& r)
{
    // tint[2] (blue) goes in the lowest lane. Shifting each tint left by 8 makes mulhi give (sum *
    // t) >> 8.
    const short b = static_cast<short>(r.tint[2] << 8), g = static_cast<short>(r.tint[1] << 8),
                red = static_cast<short>(r.tint[0] << 8);
    return _mm_setr_epi16(b, g, red, 0, b, g, red, 0);
}

// One loop serves the three 8-8-8 modes. Mode is a template argument, so each instance keeps only
// its own branch. The destination's top byte is not read as alpha, so there is no opaque check and
// every full block takes the vector path.
template <RowMode Mode>
void RotatedBilinear888Sse2Of(uint32_t* d, int count, const RotatedSpan& r)
{
    const __m128i zero = _mm_setzero_si128();
    const bool white = r.tint[0] == 256 && r.tint[1] == 256 && r.tint[2] == 256;
    const __m128i tv = TintLanes(r);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i kv[4], pv[4], total, lo, hi;
        BilinearFetch4<0x10000>(r, k, kv, pv);
        BilinearSums4(kv, pv, total, lo, hi);
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
        __m128i out;
        if constexpr (Mode == ROW_ADDITIVE) {
            const __m128i add = _mm_packus_epi16(_mm_srli_epi16(TintSums(lo, tv, white), 8),
                                                 _mm_srli_epi16(TintSums(hi, tv, white), 8));
            // The saturating add caps each channel at 255, and the top byte is cleared as in
            // RotatedAdditive888Pixel.
            out = _mm_and_si128(_mm_adds_epu8(vd, add), _mm_set1_epi32(0xFFFFFF));
        } else {
            __m128i cover = total;
            // Tinted rows scale the coverage by tintAlpha / 255, as RotatedTinted888Pixel does,
            // before the destination's share 256 - coverage is taken.
            if constexpr (Mode == ROW_TINTED) {
                // coverage * tint alpha / 255, the product below 2^16
                cover = _mm_srli_epi16(
                    _mm_mulhi_epu16(_mm_mullo_epi16(total, _mm_set1_epi32(static_cast<int>(r.tintAlpha))),
                                    _mm_set1_epi16(static_cast<short>(0x8081))),
                    7);
                // Tinted rows always multiply the sums by the tint, even when it is white.
                lo = TintSums(lo, tv, false);
                hi = TintSums(hi, tv, false);
            }
            // The destination keeps 256 - coverage, spread over its channel lanes by SpreadWeight.
            const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(256), cover);
            const __m128i outLo =
                _mm_add_epi16(_mm_srli_epi16(lo, 8),
                              _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, zero), SpreadWeight(inv, false)), 8));
            const __m128i outHi =
                _mm_add_epi16(_mm_srli_epi16(hi, 8),
                              _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, zero), SpreadWeight(inv, true)), 8));
            out = _mm_and_si128(_mm_packus_epi16(outLo, outHi), _mm_set1_epi32(0xFFFFFF));
        }
        // The test uses the unscaled coverage: where no sample covers the pixel, the destination
        // stays exactly as it was.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), Select(_mm_cmpeq_epi32(total, zero), vd, out));
    }
    for (; k < count; ++k) {
        // The tail uses the per-pixel form of the same mode, chosen at compile time.
        if constexpr (Mode == ROW_NORMAL)
            RotatedBilinear888Pixel(d[k], r, k);
        else if constexpr (Mode == ROW_TINTED)
            RotatedTinted888Pixel(d[k], r, k);
        else
            RotatedAdditive888Pixel(d[k], r, k);
    }
}

void RotatedBilinear888Sse2(uint32_t* d, int count, const RotatedSpan& r)
{
    RotatedBilinear888Sse2Of<ROW_NORMAL>(d, count, r);
}

void RotatedTinted888Sse2(uint32_t* d, int count, const RotatedSpan& r)
{
    RotatedBilinear888Sse2Of<ROW_TINTED>(d, count, r);
}

void RotatedAdditive888Sse2(uint32_t* d, int count, const RotatedSpan& r)
{
    RotatedBilinear888Sse2Of<ROW_ADDITIVE>(d, count, r);
}

// Memory, additive: the destination's alpha kept.
void RotatedAdditiveSse2(uint32_t* d, int count, const RotatedSpan& r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const bool white = r.tint[0] == 256 && r.tint[1] == 256 && r.tint[2] == 256;
    const __m128i tv = TintLanes(r);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i kv[4], pv[4], total, lo, hi;
        BilinearFetch4<0xFFFF>(r, k, kv, pv);
        BilinearSums4(kv, pv, total, lo, hi);
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
        const __m128i add = _mm_packus_epi16(_mm_srli_epi16(TintSums(lo, tv, white), 8),
                                             _mm_srli_epi16(TintSums(hi, tv, white), 8));
        // Saturating byte add on the colour only; the destination's alpha byte is put back in the
        // next step.
        const __m128i sum = _mm_adds_epu8(vd, _mm_andnot_si128(alpha, add));
        const __m128i out = _mm_or_si128(_mm_and_si128(vd, alpha), _mm_andnot_si128(alpha, sum));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), Select(_mm_cmpeq_epi32(total, zero), vd, out));
    }
    for (; k < count; ++k)
        RotatedAdditivePixel(d[k], r, k);
}

// Eight pixels: positions, factors and sample indices in 32-bit lanes. Lanes
// outside live (the row's end) read nothing.
template <uint32_t One>
__attribute__((target("avx2"))) inline void BilinearFetch8(const RotatedSpan& r, __m256i x, __m256i y, __m256i live,
                                                           __m256i k[4], __m256i p[4])
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i frac = _mm256_set1_epi32(0xFFFE), one = _mm256_set1_epi32(static_cast<int>(One));
    // As in BilinearSamples, the fractions are forced odd and the four factors are 32-bit products
    // shifted down 16.
    const __m256i fx = _mm256_add_epi32(_mm256_and_si256(x, frac), _mm256_set1_epi32(1));
    const __m256i fy = _mm256_add_epi32(_mm256_and_si256(y, frac), _mm256_set1_epi32(1));
    const __m256i gx = _mm256_sub_epi32(one, fx), gy = _mm256_sub_epi32(one, fy);
    k[0] = _mm256_srli_epi32(_mm256_mullo_epi32(gx, gy), 16);
    k[1] = _mm256_srli_epi32(_mm256_mullo_epi32(fx, gy), 16);
    k[2] = _mm256_srli_epi32(_mm256_mullo_epi32(gx, fy), 16);
    k[3] = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 16);
    const __m256i stride = _mm256_set1_epi32(r.stride);
    // The top-left sample index per lane: the integer parts of the position, times the stride for
    // y.
    const __m256i i = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), stride), _mm256_srli_epi32(x, 16));
    const __m256i below = _mm256_add_epi32(i, stride);
    const __m256i right = _mm256_set1_epi32(1);
    const int* base = reinterpret_cast<const int*>(r.origin);
    // Lanes with a clear mask take the zero source and read nothing. The top-left sample is read
    // for every live lane, and the other three only where their factor is not 0, so dead tail
    // lanes and weightless neighbours touch no memory.
    p[0] = _mm256_mask_i32gather_epi32(zero, base, i, live, 4);
    p[1] = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(i, right),
                                       _mm256_andnot_si256(_mm256_cmpeq_epi32(k[1], zero), live), 4);
    p[2] = _mm256_mask_i32gather_epi32(zero, base, below, _mm256_andnot_si256(_mm256_cmpeq_epi32(k[2], zero), live), 4);
    p[3] = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(below, right),
                                       _mm256_andnot_si256(_mm256_cmpeq_epi32(k[3], zero), live), 4);
}

__attribute__((target("avx2"))) inline void BilinearSums8(const __m256i k[4], const __m256i p[4], __m256i& total,
                                                          __m256i& lo, __m256i& hi)
{
    const __m256i zero = _mm256_setzero_si256();
    total = lo = hi = zero;
    for (int s = 0; s < 4; ++s) {
        const __m256i w = _mm256_mulhi_epu16(k[s], _mm256_srli_epi32(p[s], 24));
        total = _mm256_add_epi32(total, w);
        lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(p[s], zero), SpreadWeight8(w, false)));
        hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(p[s], zero), SpreadWeight8(w, true)));
    }
}

// The row's last 1-7 pixels go through the same arithmetic with masked
// gathers, loads and stores.
__attribute__((target("avx2"))) void RotatedBilinearAvx2(uint32_t* d, int count, const RotatedSpan& r)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lane k starts at the position of pixel k; each block then advances all eight lanes by 8 *
    // stepX and 8 * stepY.
    __m256i x = _mm256_add_epi32(_mm256_set1_epi32(r.x), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.stepX)));
    __m256i y = _mm256_add_epi32(_mm256_set1_epi32(r.y), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.stepY)));
    const __m256i stepX = _mm256_set1_epi32(8 * r.stepX), stepY = _mm256_set1_epi32(8 * r.stepY);
    for (int k = 0; k < count; k += 8, x = _mm256_add_epi32(x, stepX), y = _mm256_add_epi32(y, stepY)) {
        // Full blocks use all eight lanes; the last block uses TailMask for its 1-7 pixels.
        const __m256i live = count - k >= 8 ? _mm256_set1_epi32(-1) : TailMask(count - k);
        int* dd = reinterpret_cast<int*>(d + k);
        const __m256i vd = _mm256_maskload_epi32(dd, live);
        // Lanes beyond the row count as opaque here; they are not stored.
        if (!_mm256_testc_si256(_mm256_or_si256(vd, _mm256_andnot_si256(live, opaque)), opaque)) {
            // A translucent live pixel sends the block, at most up to the row's end, through the
            // per-pixel form.
            for (int j = k; j < k + 8 && j < count; ++j)
                RotatedBilinearPixel(d[j], r, j);
            continue;
        }
        __m256i kv[4], pv[4], total, lo, hi;
        BilinearFetch8<0xFFFF>(r, x, y, live, kv, pv);
        BilinearSums8(kv, pv, total, lo, hi);
        // Above a coverage of 250 the sums alone.
        const __m256i inv = _mm256_andnot_si256(_mm256_cmpgt_epi32(total, _mm256_set1_epi32(250)),
                                                _mm256_sub_epi32(_mm256_set1_epi32(256), total));
        // As in the SSE2 form, the saturating subtract gives D.c - 1 over opaque pixels.
        const __m256i dc = _mm256_subs_epu8(vd, _mm256_set1_epi8(1));
        const __m256i outLo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dc, zero), SpreadWeight8(inv, false)),
                             _mm256_and_si256(lo, high)),
            8);
        const __m256i outHi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dc, zero), SpreadWeight8(inv, true)),
                             _mm256_and_si256(hi, high)),
            8);
        const __m256i out = _mm256_or_si256(_mm256_packus_epi16(outLo, outHi), opaque);
        // The store mask leaves dead tail lanes and every pixel of zero coverage untouched.
        _mm256_maskstore_epi32(dd, _mm256_andnot_si256(_mm256_cmpeq_epi32(total, zero), live), out);
    }
}

__attribute__((target("avx2"))) inline __m256i TintSums8(__m256i sums, __m256i tv, bool white)
{
    return white ? sums : _mm256_mulhi_epu16(sums, tv);
}

__attribute__((target("avx2"))) inline __m256i TintLanes8(const RotatedSpan& r)
{
    const short b = static_cast<short>(r.tint[2] << 8), g = static_cast<short>(r.tint[1] << 8),
                red = static_cast<short>(r.tint[0] << 8);
    return _mm256_setr_epi16(b, g, red, 0, b, g, red, 0, b, g, red, 0, b, g, red, 0);
}

template <RowMode Mode>
__attribute__((target("avx2"))) void RotatedBilinear888Avx2Of(uint32_t* d, int count, const RotatedSpan& r)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const bool white = r.tint[0] == 256 && r.tint[1] == 256 && r.tint[2] == 256;
    const __m256i tv = TintLanes8(r);
    __m256i x = _mm256_add_epi32(_mm256_set1_epi32(r.x), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.stepX)));
    __m256i y = _mm256_add_epi32(_mm256_set1_epi32(r.y), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.stepY)));
    const __m256i stepX = _mm256_set1_epi32(8 * r.stepX), stepY = _mm256_set1_epi32(8 * r.stepY);
    for (int k = 0; k < count; k += 8, x = _mm256_add_epi32(x, stepX), y = _mm256_add_epi32(y, stepY)) {
        // Dead tail lanes gather nothing and load nothing, and the store mask leaves them
        // untouched.
        const __m256i live = count - k >= 8 ? _mm256_set1_epi32(-1) : TailMask(count - k);
        __m256i kv[4], pv[4], total, lo, hi;
        BilinearFetch8<0x10000>(r, x, y, live, kv, pv);
        BilinearSums8(kv, pv, total, lo, hi);
        int* dd = reinterpret_cast<int*>(d + k);
        // The destination is loaded under the same live mask, so dead lanes read nothing.
        const __m256i vd = _mm256_maskload_epi32(dd, live);
        __m256i out;
        if constexpr (Mode == ROW_ADDITIVE) {
            const __m256i add = _mm256_packus_epi16(_mm256_srli_epi16(TintSums8(lo, tv, white), 8),
                                                    _mm256_srli_epi16(TintSums8(hi, tv, white), 8));
            out = _mm256_and_si256(_mm256_adds_epu8(vd, add), _mm256_set1_epi32(0xFFFFFF));
        } else {
            __m256i cover = total;
            if constexpr (Mode == ROW_TINTED) {
                // coverage * tint alpha / 255, the product below 2^16
                cover = _mm256_srli_epi16(
                    _mm256_mulhi_epu16(_mm256_mullo_epi16(total, _mm256_set1_epi32(static_cast<int>(r.tintAlpha))),
                                       _mm256_set1_epi16(static_cast<short>(0x8081))),
                    7);
                lo = TintSums8(lo, tv, false);
                hi = TintSums8(hi, tv, false);
            }
            const __m256i inv = _mm256_sub_epi32(_mm256_set1_epi32(256), cover);
            const __m256i outLo = _mm256_add_epi16(
                _mm256_srli_epi16(lo, 8),
                _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vd, zero), SpreadWeight8(inv, false)), 8));
            const __m256i outHi = _mm256_add_epi16(
                _mm256_srli_epi16(hi, 8),
                _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vd, zero), SpreadWeight8(inv, true)), 8));
            out = _mm256_and_si256(_mm256_packus_epi16(outLo, outHi), _mm256_set1_epi32(0xFFFFFF));
        }
        // Only live lanes with some coverage are written; the rest keep their pixels.
        _mm256_maskstore_epi32(dd, _mm256_andnot_si256(_mm256_cmpeq_epi32(total, zero), live), out);
    }
}

__attribute__((target("avx2"))) void RotatedBilinear888Avx2(uint32_t* d, int count, const RotatedSpan& r)
{
    RotatedBilinear888Avx2Of<ROW_NORMAL>(d, count, r);
}

__attribute__((target("avx2"))) void RotatedTinted888Avx2(uint32_t* d, int count, const RotatedSpan& r)
{
    RotatedBilinear888Avx2Of<ROW_TINTED>(d, count, r);
}

__attribute__((target("avx2"))) void RotatedAdditive888Avx2(uint32_t* d, int count, const RotatedSpan& r)
{
    RotatedBilinear888Avx2Of<ROW_ADDITIVE>(d, count, r);
}

__attribute__((target("avx2"))) void RotatedAdditiveAvx2(uint32_t* d, int count, const RotatedSpan& r)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const bool white = r.tint[0] == 256 && r.tint[1] == 256 && r.tint[2] == 256;
    const __m256i tv = TintLanes8(r);
    __m256i x = _mm256_add_epi32(_mm256_set1_epi32(r.x), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.stepX)));
    __m256i y = _mm256_add_epi32(_mm256_set1_epi32(r.y), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.stepY)));
    const __m256i stepX = _mm256_set1_epi32(8 * r.stepX), stepY = _mm256_set1_epi32(8 * r.stepY);
    for (int k = 0; k < count; k += 8, x = _mm256_add_epi32(x, stepX), y = _mm256_add_epi32(y, stepY)) {
        const __m256i live = count - k >= 8 ? _mm256_set1_epi32(-1) : TailMask(count - k);
        __m256i kv[4], pv[4], total, lo, hi;
        BilinearFetch8<0xFFFF>(r, x, y, live, kv, pv);
        BilinearSums8(kv, pv, total, lo, hi);
        int* dd = reinterpret_cast<int*>(d + k);
        const __m256i vd = _mm256_maskload_epi32(dd, live);
        const __m256i add = _mm256_packus_epi16(_mm256_srli_epi16(TintSums8(lo, tv, white), 8),
                                                _mm256_srli_epi16(TintSums8(hi, tv, white), 8));
        // Saturating add on the colour; the destination's alpha byte is restored in the next step.
        const __m256i sum = _mm256_adds_epu8(vd, _mm256_andnot_si256(alpha, add));
        const __m256i out = _mm256_or_si256(_mm256_and_si256(vd, alpha), _mm256_andnot_si256(alpha, sum));
        _mm256_maskstore_epi32(dd, _mm256_andnot_si256(_mm256_cmpeq_epi32(total, zero), live), out);
    }
}

// Four columns a step: their pixels fetched one by one, the weights spread
// over the channel lanes.
void ResampleAcrossSse2(uint16_t* sums, const uint32_t* row, const int* src0, const int* src1, const uint32_t* w0,
                        const uint32_t* w1, int count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        // SSE2 has no gather, so the eight source pixels of four columns are fetched one at a time
        // through src0 and src1.
        const __m128i p0 = _mm_setr_epi32(static_cast<int>(row[src0[j]]), static_cast<int>(row[src0[j + 1]]),
                                          static_cast<int>(row[src0[j + 2]]), static_cast<int>(row[src0[j + 3]]));
        const __m128i p1 = _mm_setr_epi32(static_cast<int>(row[src1[j]]), static_cast<int>(row[src1[j + 1]]),
                                          static_cast<int>(row[src1[j + 2]]), static_cast<int>(row[src1[j + 3]]));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w0 + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1 + j));
        // Columns j and j+1 land in lo and j+2 and j+3 in hi, four 16-bit channel sums each, in
        // the order the portable form stores them.
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), SpreadWeight(a, false)),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), SpreadWeight(b, false)));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p0, zero), SpreadWeight(a, true)),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(p1, zero), SpreadWeight(b, true)));
        // XOR with 0x8000 flips each sum's top bit, the same offset the portable form applies.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * j), _mm_xor_si128(lo, flip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * j + 8), _mm_xor_si128(hi, flip));
    }
    // The last 0-3 columns go through the portable form.
    ResampleAcrossPortable(sums + 4 * j, row, src0 + j, src1 + j, w0 + j, w1 + j, count - j);
}

// Eight columns a step, their pixels gathered. The unpacks work within
// 128-bit halves (columns 0 1 4 5 and 2 3 6 7); the stores put them in order.
__attribute__((target("avx2"))) void ResampleAcrossAvx2(uint16_t* sums, const uint32_t* row, const int* src0,
                                                        const int* src1, const uint32_t* w0, const uint32_t* w1,
                                                        int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const int* base = reinterpret_cast<const int*>(row);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        // Two gathers fetch the eight columns' first and second source pixels through src0 and
        // src1.
        const __m256i p0 =
            _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src0 + j)), 4);
        const __m256i p1 =
            _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src1 + j)), 4);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w0 + j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + j));
        const __m256i lo = _mm256_xor_si256(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(p0, zero), SpreadWeight8(a, false)),
                             _mm256_mullo_epi16(_mm256_unpacklo_epi8(p1, zero), SpreadWeight8(b, false))),
            flip);
        const __m256i hi = _mm256_xor_si256(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(p0, zero), SpreadWeight8(a, true)),
                             _mm256_mullo_epi16(_mm256_unpackhi_epi8(p1, zero), SpreadWeight8(b, true))),
            flip);
        // 0x20 joins the low halves of lo and hi (columns 0-1 and 2-3), and 0x31 the high halves
        // (columns 4-5 and 6-7), so the sums are stored in column order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * j), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * j + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    _mm256_zeroupper(); // the rest runs in SSE2 code
    // The last 0-7 columns go to the SSE2 form, which finishes with the portable one.
    ResampleAcrossSse2(sums + 4 * j, row, src0 + j, src1 + j, w0 + j, w1 + j, count - j);
}

// AVX-512 forms of the kernels that are bound by arithmetic rather than
// memory (measured: the tinted 8-8-8 blend and the slow stretch's rows).

template <bool Full>
KIVO_AVX512 inline __m512i Tinted888x16(__m512i vd, __m512i vn, __m512i vta, __m512i tv)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i a = _mm512_srli_epi32(vn, 24);
    const __m512i q = _mm512_srli_epi16(
        _mm512_mulhi_epu16(_mm512_mullo_epi16(a, vta), _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
    __m512i e = _mm512_sub_epi32(_mm512_set1_epi32(256), q);
    if constexpr (Full)
        e = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, _mm512_set1_epi32(255)), e, zero);
    const __m512i e2 = _mm512_or_si512(e, _mm512_slli_epi32(e, 16));
    const __m512i lo = _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(vd, zero), _mm512_unpacklo_epi32(e2, e2)),
                         _mm512_mullo_epi16(_mm512_unpacklo_epi8(vn, zero), tv)),
        8);
    const __m512i hi = _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(vd, zero), _mm512_unpackhi_epi32(e2, e2)),
                         _mm512_mullo_epi16(_mm512_unpackhi_epi8(vn, zero), tv)),
        8);
    const __m512i out = _mm512_and_si512(_mm512_packus_epi16(lo, hi), _mm512_set1_epi32(0xFFFFFF));
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, zero), out, vd);
}

template <bool Full>
KIVO_AVX512 void Tinted888Avx512Of(uint32_t* d, const uint32_t* n, int count, uint32_t ta, uint32_t tr, uint32_t tg,
                                   uint32_t tb)
{
    const short r = static_cast<short>(tr), g = static_cast<short>(tg), b = static_cast<short>(tb);
    // The broadcast repeats the two-pixel pattern of blue, green and red tints and a 0 into all
    // four 128-bit blocks.
    const __m512i tv = _mm512_broadcast_i32x4(_mm_setr_epi16(b, g, r, 0, b, g, r, 0));
    const __m512i vta = _mm512_set1_epi32(static_cast<int>(ta));
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_si512(d + i, Tinted888x16<Full>(_mm512_loadu_si512(d + i), _mm512_loadu_si512(n + i), vta, tv));
    if (i < count) {
        // count - i is 1-15 here, so the mask has that many low bits; masked loads zero the rest
        // and the masked store skips them.
        const __mmask16 m = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi32(
            d + i, m,
            Tinted888x16<Full>(_mm512_maskz_loadu_epi32(m, d + i), _mm512_maskz_loadu_epi32(m, n + i), vta, tv));
    }
}

KIVO_AVX512 void Tinted888Avx512(uint32_t* d, const uint32_t* n, int count, uint32_t ta, uint32_t tr, uint32_t tg,
                                 uint32_t tb)
{
    if (ta == 255)
        Tinted888Avx512Of<true>(d, n, count, ta, tr, tg, tb);
    else
        Tinted888Avx512Of<false>(d, n, count, ta, tr, tg, tb);
}

// Sixteen pixels a step; see ResamplePairAvx2. Here the packed pixels come
// out in the order 0 1 8 9 2 3 10 11 4 5 12 13 6 7 14 15.
KIVO_AVX512 void ResamplePairAvx512(uint32_t* d, const uint16_t* s0, const uint16_t* s1, uint32_t w0, uint32_t w1,
                                    int count)
{
    const __m512i wv = _mm512_set1_epi32(static_cast<int>(w0 | (w1 << 16)));
    const __m512i bias = _mm512_set1_epi32(static_cast<int>(32768 * (w0 + w1)));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i lowByte = _mm512_set1_epi16(0xFF);
    // The unpacks and packs work within 128-bit blocks, and this permutation puts the sixteen
    // packed pixels back in column order.
    const __m512i order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        __m512i c[4];
        for (int q = 0; q < 2; ++q) {
            const __m512i a = _mm512_loadu_si512(s0 + 4 * j + 32 * q);
            const __m512i b = _mm512_loadu_si512(s1 + 4 * j + 32 * q);
            c[2 * q] =
                _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), wv), bias), 16);
            c[2 * q + 1] =
                _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), wv), bias), 16);
        }
        const __m512i sv = _mm512_permutexvar_epi32(
            order, _mm512_packus_epi16(_mm512_packs_epi32(c[0], c[1]), _mm512_packs_epi32(c[2], c[3])));
        // A zero test mask means every alpha is 0, so the group draws nothing.
        if (_mm512_test_epi32_mask(sv, opaque) == 0)
            continue; // nothing to draw
        const __m512i vd = _mm512_loadu_si512(d + j);
        // An unsigned compare below 0xFF000000 finds any destination alpha below 255; those groups
        // go one pixel at a time.
        if (_mm512_cmplt_epu32_mask(vd, opaque) != 0) { // some destination alpha below 255
            alignas(64) uint32_t px[16];
            _mm512_store_si512(px, sv);
            for (int k = 0; k < 16; ++k)
                BlendResampledPixel(d[j + k], px[k]);
            continue;
        }
        const __m512i l = _mm512_srli_epi32(sv, 24);
        const __m512i l2 = _mm512_or_si512(l, _mm512_slli_epi32(l, 16));
        auto half = [&](__m512i dd, __m512i ss, __m512i oo) KIVO_AVX512 {
            const __m512i x =
                _mm512_srli_epi16(_mm512_mullo_epi16(dd, _mm512_sub_epi16(_mm512_set1_epi16(256), oo)), 8);
            const __m512i y = _mm512_srli_epi16(_mm512_mullo_epi16(ss, oo), 8);
            return _mm512_and_si512(_mm512_add_epi16(x, y), lowByte);
        };
        const __m512i lo =
            half(_mm512_unpacklo_epi8(vd, zero), _mm512_unpacklo_epi8(sv, zero), _mm512_unpacklo_epi32(l2, l2));
        const __m512i hi =
            half(_mm512_unpackhi_epi8(vd, zero), _mm512_unpackhi_epi8(sv, zero), _mm512_unpackhi_epi32(l2, l2));
        _mm512_storeu_si512(d + j, _mm512_or_si512(_mm512_packus_epi16(lo, hi), opaque));
    }
    // The last 0-15 pixels go to the AVX2 form, which passes its own remainder to the SSE2 form
    // and finally to the per-pixel one.
    ResamplePairAvx2(d + j, s0 + 4 * j, s1 + 4 * j, w0, w1, count - j);
}

#endif

// Each table lists one kernel of every kind in the same order, which is the member order of Table;
// the portable table uses only the straight loops.
const Table kPortable = {&OverOpaquePortable,    &NativeOver888Portable, &TintedPortable,
                         &RotatedOnePortable,    &RotatedOne888Portable, &PaletteCopyPortable,
                         &StretchOverPortable,   &AdditivePortable,      &Additive888Portable,
                         &Tinted888Portable,     &NativeOver565Portable, &ResamplePairPortable,
                         &RotatedBilinearPortable, &RotatedBilinear888Portable, &ResampleAcrossPortable,
                         &RotatedAdditivePortable, &RotatedAdditive888Portable, &RotatedTinted888Portable};
#if defined(KIVO_X86)
// (The tinted blend needs 32-bit products, which SSE2 lacks.)
// (SSE2 has no gather: its palette copy is the portable one.)
const Table kSse2 = {&OverOpaqueSse2,      &NativeOver888Sse2, &TintedPortable,  &RotatedOneSse2,
                     &RotatedOne888Sse2,   &PaletteCopyPortable, &StretchOverSse2, &AdditiveSse2,
                     &Additive888Sse2,     &Tinted888Sse2,     &NativeOver565Sse2, &ResamplePairSse2,
                     &RotatedBilinearSse2, &RotatedBilinear888Sse2, &ResampleAcrossSse2,
                     &RotatedAdditiveSse2, &RotatedAdditive888Sse2, &RotatedTinted888Sse2};
// All AVX2 forms; TintedAvx2 and PaletteCopyAvx2 depend on AVX2's 32-bit multiplies and gathers.
const Table kAvx2 = {&OverOpaqueAvx2,    &NativeOver888Avx2, &TintedAvx2,      &RotatedOneAvx2,
                     &RotatedOne888Avx2, &PaletteCopyAvx2,   &StretchOverAvx2, &AdditiveAvx2,
                     &Additive888Avx2,   &Tinted888Avx2,     &NativeOver565Avx2, &ResamplePairAvx2,
                     &RotatedBilinearAvx2, &RotatedBilinear888Avx2, &ResampleAcrossAvx2,
                     &RotatedAdditiveAvx2, &RotatedAdditive888Avx2, &RotatedTinted888Avx2};
// The AVX-512 forms are over, 8-8-8 over, the two one-sample rotations, palette copy, the tinted
// 8-8-8 blend and the pair resample; every other entry is the AVX2 kernel.
const Table kAvx512 = {&OverOpaqueAvx512,    &NativeOver888Avx512, &TintedAvx2,      &RotatedOneAvx512,
                       &RotatedOne888Avx512, &PaletteCopyAvx512,   &StretchOverAvx2, &AdditiveAvx2,
                       &Additive888Avx2,     &Tinted888Avx512,       &NativeOver565Avx2, &ResamplePairAvx512,
                       &RotatedBilinearAvx2, &RotatedBilinear888Avx2, &ResampleAcrossAvx2,
                     &RotatedAdditiveAvx2, &RotatedAdditive888Avx2, &RotatedTinted888Avx2};
#endif

// The levels are checked from strongest to weakest, so the first one the CPU supports wins.
Level DetectLevel()
{
#if defined(KIVO_X86)
    // Prepares the CPU feature data that the supports checks read.
    __builtin_cpu_init();
    // The AVX-512 kernels use byte and word instructions, so both the F and BW features are
    // required.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return LEVEL_AVX512;
    if (__builtin_cpu_supports("avx2"))
        return LEVEL_AVX2;
    if (__builtin_cpu_supports("sse2"))
        return LEVEL_SSE2;
#endif
    // Non-x86 builds, and x86 CPUs without SSE2, use the straight loops.
    return LEVEL_PORTABLE;
}

} // namespace

// Fills a Tint with the three channel factors and two 256-entry tables indexed by source alpha;
// the tinted kernels read these instead of dividing per pixel.
void MakeTint(Tint& tint, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    tint.red = red;
    tint.green = green;
    tint.blue = blue;
    const PixelOps::OverTable& over = PixelOps::Over();
    for (uint32_t a = 0; a < 256; ++a) {
        // The scaled alpha, floored: a tint alpha of 128 maps source alpha 255 to 128 and 100 to
        // 50.
        tint.alphaOf[a] = a * alpha / 255;
        // The over table's weight for a destination alpha of 255 and this scaled alpha; TintedAvx2
        // gathers it for opaque destinations.
        tint.weightOverOpaque[a] = over.weight[255][tint.alphaOf[a]];
    }
}

Level BestLevel()
{
    // A function-local static is set up on the first call only, so the CPU is probed once.
    static const Level level = DetectLevel();
    return level;
}

const Table& ForLevel(Level level)
{
    // A request above the CPU's best is lowered to it; this relies on the Level values rising with
    // capability. For example, asking for LEVEL_AVX512 on a CPU that has only AVX2 returns kAvx2.
    if (level > BestLevel())
        level = BestLevel();
#if defined(KIVO_X86)
    if (level == LEVEL_AVX512)
        return kAvx512;
    if (level == LEVEL_AVX2)
        return kAvx2;
    if (level == LEVEL_SSE2)
        return kSse2;
#endif
    return kPortable;
}

namespace {
// Non-null while a ScopedLevel is alive; Active returns it instead of the detected table.
const Table* sTestLevel = nullptr; // set by a ScopedLevel
}

const Table& Active()
{
    // The detected table is chosen on the first call and kept from then on.
    static const Table& table = ForLevel(BestLevel());
    return sTestLevel ? *sTestLevel : table;
}

// Keeps the table in force before it so the destructor can restore it; nested scopes unwind
// correctly when destroyed in reverse order.
ScopedLevel::ScopedLevel(Level level) : mPrevious(sTestLevel)
{
    sTestLevel = &ForLevel(level);
}

ScopedLevel::~ScopedLevel()
{
    sTestLevel = mPrevious;
}

const char* LevelName(Level level)
{
    // Any value other than the three vector levels is named portable.
    switch (level) {
    case LEVEL_AVX512: return "avx512";
    case LEVEL_AVX2: return "avx2";
    case LEVEL_SSE2: return "sse2";
    default: return "portable";
    }
}

} // namespace BlendKernels
} // namespace Kivo
