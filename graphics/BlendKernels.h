#pragma once
#include <cstdint>

namespace Kivo {

// Row kernels of the drawing loops (blits whose pixels each carry their own
// alpha, tinted and additive blits, stretches and turns), in a portable form
// and in vector forms chosen once by the processor's features. Every form
// computes the same integers as the straight per-pixel formulas.
namespace BlendKernels {

enum Level {
    LEVEL_PORTABLE = 0, // one pixel at a time
    LEVEL_SSE2 = 1,     // four pixels a step (the x86-64 baseline)
    LEVEL_AVX2 = 2,     // eight pixels a step
    LEVEL_AVX512 = 3,   // sixteen pixels a step (AVX-512 F and BW)
};

// What the tinted blit needs per call: the tint's channels and, by source
// alpha, the scaled alpha (a * tint alpha / 255) and its blend weight over an
// opaque destination pixel.
struct Tint {
    uint32_t red, green, blue;
    uint32_t alphaOf[256];
    uint32_t weightOverOpaque[256];
};

// A row of a rotated blit whose pixels weigh four samples each (bilinear):
// pixel k samples the source at the 16.16 position (x + k * stepX,
// y + k * stepY), relative to origin, whose rows are stride pixels apart.
// The positions lie in [0, 2^31) and every sample that weighs lies in the
// source (a neighbour that weighs nothing is not read).
struct RotatedSpan {
    const uint32_t* origin;
    int stride;
    int32_t x, y, stepX, stepY;
    // The tinted and additive rows' tint: its alpha, and its channels (red,
    // green, blue) at most 255, or 256 each for white.
    uint32_t tintAlpha = 255;
    uint32_t tint[3] = {256, 256, 256};
};

struct Table {
    // Memory image, white normal blit onto opaque pixels, each source pixel by
    // its own alpha a: 255 copies it, 0 keeps the destination, anything else
    // gives 0xFF000000 | MixChannels(d, s, a).
    void (*overOpaque)(uint32_t* d, const uint32_t* s, int count);
    // 8-8-8 surface, white normal blit of premultiplied native pixels n:
    // alpha 0 keeps the destination, anything else gives
    // (n & 0xFFFFFF) + sum over the channels of ((D.c * (256 - a)) >> 8) in place.
    void (*nativeOver888)(uint32_t* d, const uint32_t* n, int count);
    // Memory image, tinted normal blit: PixelOps::BlendTinted of each pixel
    // with the scaled alpha; any destination (opaque ones go the short way).
    void (*tintedOver)(uint32_t* d, const uint32_t* s, int count, const Tint& tint);
    // One-sample rows of a white normal rotated blit (whole-pixel steps with
    // no fraction, as at quarter turns), the samples already fetched in
    // destination order. Each pixel weighs w = (k00 * a) >> 16 (k00 below
    // 2^16); w = 0 keeps the destination.
    // Memory image: PixelOps::ComposeRotatedNormal with coverage w and sums
    // w * S.c (over opaque destination pixels the short way).
    void (*rotatedOne)(uint32_t* d, const uint32_t* s, int count, uint32_t k00);
    // 8-8-8 surface: per channel ((w * S.c) >> 8) + ((D.c * (256 - w)) >> 8),
    // the top byte 0.
    void (*rotatedOne888)(uint32_t* d, const uint32_t* s, int count, uint32_t k00);
    // The opaque runs of a palettised image: d[k] = palette[indices[k]] & mask.
    void (*paletteCopy)(uint32_t* d, const uint8_t* indices, const uint32_t* palette, int count, uint32_t mask);
    // A row of the fast stretch onto a memory image: d[k] =
    // PixelOps::BlendOver(d[k], row[cols[k]]) (over opaque destination pixels
    // the short way).
    void (*stretchOver)(uint32_t* d, const uint32_t* row, const int* cols, int count);
    // Memory image, additive blit, the destination's alpha kept: per channel
    // min(D.c + term, 255), the term S.c (white), (S.c * sa) >> 8 (white,
    // alpha), (S.c * t.c) >> 8 (tinted), or with alpha (S.c * t.c * sa) >> 16
    // for red and green and ((S.c * t.c >> 8) * sa) >> 8 for blue. White is a
    // tint of 256 on every channel; tints are otherwise at most 255.
    void (*additive)(uint32_t* d, const uint32_t* s, int count, uint32_t tr, uint32_t tg, uint32_t tb, bool alpha);
    // 8-8-8 surface, additive blit or stretch of native pixels n: a pixel
    // whose colour bits are 0 keeps the destination, any other gives per
    // channel min(D.c + ((N.c * t.c) >> 8), 255), the top byte 0 (white: a
    // tint of 256 on every channel).
    void (*additive888)(uint32_t* d, const uint32_t* n, int count, uint32_t tr, uint32_t tg, uint32_t tb);
    // 8-8-8 surface, tinted normal blit or stretch of native pixels n, the
    // tint's channels already scaled by its alpha ta: alpha 0 keeps the
    // destination, any other a gives per channel ((D.c * e + N.c * t.c) >> 8)
    // & 0xFF with e = 256 - a * ta / 255 (0 where a and ta are both 255), the
    // top byte 0.
    void (*tinted888)(uint32_t* d, const uint32_t* n, int count, uint32_t ta, uint32_t tr, uint32_t tg,
                      uint32_t tb);
    // 5-6-5 surface, white normal blit or stretch of native pixels n (alpha in
    // bits 24-31): alpha 0 keeps the destination, any other a gives
    // (n & 0xFFFF) + sum over the channels of ((D.c * (256 - a)) >> 8) in place.
    void (*nativeOver565)(uint16_t* d, const uint32_t* n, int count);
    // A row of the slow (two-pass) stretch onto a memory image, white, from
    // two rows of horizontal sums (b, g, r, a per pixel, each minus 32768 in
    // 16 bits) with vertical weights w0 and w1: pixel j's channel sums are
    // sum0 * w0 + sum1 * w1, the resampled pixel s their upper 16 bits
    // limited to 255, and where its alpha l is above 0 it is blended over d:
    // weight o and alpha from the over table [D.a][l], each channel
    // ((D.c * (256 - o)) >> 8 & 0xFF) + ((S.c * o) >> 8 & 0xFF), masked.
    void (*resamplePair)(uint32_t* d, const uint16_t* sums0, const uint16_t* sums1, uint32_t w0, uint32_t w1,
                         int count);
    // A white normal rotated row with bilinear samples. Fractions
    // f = (pos & 0xFFFE) + 1 across and down; the factors ((1 - fx) * (1 - fy)),
    // (fx * (1 - fy)), ((1 - fx) * fy) and (fx * fy), each >> 16, with 1 being
    // 0xFFFF on memory images and 0x10000 on surfaces; sample weights
    // (factor * alpha) >> 16, their sum the coverage; coverage 0 keeps the pixel.
    // Memory image: PixelOps::ComposeRotatedNormal with the weighted sums.
    void (*rotatedBilinear)(uint32_t* d, int count, const RotatedSpan& span);
    // 8-8-8 surface: per channel (sum >> 8) + ((D.c * (256 - coverage)) >> 8),
    // the top byte 0.
    void (*rotatedBilinear888)(uint32_t* d, int count, const RotatedSpan& span);
    // The horizontal pass of an enlarging slow stretch: destination column j
    // mixes source pixels row[src0[j]] and row[src1[j]] with weights w0[j]
    // and w1[j] (adding up to at most 257); its four sums (b, g, r, a), each
    // P0.c * w0 + P1.c * w1 minus 32768 in 16 bits, go to sums[4 j] on.
    void (*resampleAcross)(uint16_t* sums, const uint32_t* row, const int* src0, const int* src1,
                           const uint32_t* w0, const uint32_t* w1, int count);
    // The bilinear rows additive, with the weighted sums scaled by the tint
    // ((sum * t.c) >> 8 unless white). Memory image: per channel
    // min(D.c + (sum >> 8), 255), the destination's alpha kept; 8-8-8 surface:
    // the same, the top byte 0.
    void (*rotatedBilinearAdditive)(uint32_t* d, int count, const RotatedSpan& span);
    void (*rotatedBilinear888Additive)(uint32_t* d, int count, const RotatedSpan& span);
    // The bilinear rows tinted onto the 8-8-8 surface (tint channels already
    // scaled by its alpha): coverage c' = coverage * tintAlpha / 255, per
    // channel (((sum * t.c) >> 8) >> 8) + ((D.c * (256 - c')) >> 8), the top
    // byte 0; coverage 0 (before the tint) keeps the pixel.
    void (*rotatedBilinear888Tinted)(uint32_t* d, int count, const RotatedSpan& span);
};

// Fills a Tint for a tint colour.
void MakeTint(Tint& tint, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);

// The best level this processor runs, and its kernels.
Level BestLevel();
const Table& Active();

// Makes Active() the kernels of one level while it lives, so tests can run
// the drawing loops at every level this processor has. Not for use while
// other threads draw.
class ScopedLevel {
public:
    explicit ScopedLevel(Level level);
    ~ScopedLevel();
    ScopedLevel(const ScopedLevel&) = delete;
    ScopedLevel& operator=(const ScopedLevel&) = delete;

private:
    const Table* mPrevious;
};
// The kernels of one level (at most BestLevel()); for tests and benchmarks.
const Table& ForLevel(Level level);
const char* LevelName(Level level);

} // namespace BlendKernels
} // namespace Kivo
