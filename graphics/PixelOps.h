#pragma once
// Pixel arithmetic shared by the memory and surface loops. Channels are used
// "positioned": masked in place inside the 32-bit word, so red and green keep
// more of their low product bits than blue before the final mask.
#include "graphics/Rect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Kivo {

// ceil(2^32 / d) for d in 1..256 (entry 0 unused), built at compile time so
// the loops index it without a guard.
constexpr std::array<uint64_t, 257> MakeReciprocals()
{
    std::array<uint64_t, 257> t{};
    for (uint64_t d = 1; d <= 256; ++d)
        t[d] = ((uint64_t(1) << 32) + d - 1) / d;
    return t;
}
inline constexpr std::array<uint64_t, 257> kReciprocals = MakeReciprocals();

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

    // MixChannels on four pixels at once with their own weights. The same integer
    // results: red and green are (D * (256 - w) + S * w) >> 8, which the
    // positioned form equals, and blue is floored per term.
    // Writes alpha[i] | mix for each of the four pixels to out (which may be d).
    static inline void MixChannels4(const uint32_t* d, const uint32_t* s, uint32_t w0, uint32_t w1, uint32_t w2,
                                    uint32_t w3, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t* out)
    {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i vw = _mm_setr_epi32(static_cast<int>(w0), static_cast<int>(w1), static_cast<int>(w2),
                                          static_cast<int>(w3));
        const __m128i wBoth = _mm_or_si128(vw, _mm_slli_epi32(vw, 16)); // w in both halves of each lane
        const __m128i wLo = _mm_unpacklo_epi32(wBoth, wBoth);                // pixels 0, 1: w in all four channels
        const __m128i wHi = _mm_unpackhi_epi32(wBoth, wBoth);
        const __m128i k256 = _mm_set1_epi16(256);
        // Blue is lane 0 of each pixel; it is floored per term.
        const __m128i blueMask = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
        auto half = [&](__m128i dd, __m128i ss, __m128i ww) {
            __m128i x = _mm_mullo_epi16(dd, _mm_sub_epi16(k256, ww));
            __m128i y = _mm_mullo_epi16(ss, ww);
            __m128i joined = _mm_srli_epi16(_mm_add_epi16(x, y), 8);
            __m128i split = _mm_add_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(y, 8));
            return _mm_or_si128(_mm_and_si128(blueMask, split), _mm_andnot_si128(blueMask, joined));
        };
        __m128i lo = half(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(vs, zero), wLo);
        __m128i hi = half(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(vs, zero), wHi);
        __m128i packed = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0xFFFFFF));
        const __m128i va = _mm_setr_epi32(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2),
                                          static_cast<int>(a3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(packed, va));
#else
        const uint32_t w[4] = {w0, w1, w2, w3}, a[4] = {a0, a1, a2, a3};
        uint32_t r[4];
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] | MixChannels(d[i], s[i], w[i]);
        for (int i = 0; i < 4; ++i)
            out[i] = r[i];
#endif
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

    // n / d for d in 1..256 and n below 2^24, exact, by a multiply with a
    // rounded-up reciprocal (the error stays below 1 / d).
    static const uint64_t* Reciprocals() { return kReciprocals.data(); }
    static inline uint32_t DivSmall(uint32_t n, uint32_t d)
    {
        return static_cast<uint32_t>((n * Reciprocals()[d]) >> 32);
    }

    // The normal-mode composition of a rotated pixel from its coverage and sums.
    static inline void ComposeRotatedNormal(uint32_t& dest, uint32_t total, uint32_t sr, uint32_t sg, uint32_t sb)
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
        if (da == 255) {
            // Over an opaque pixel outA' is 256 (inv is below 256): the division is a shift.
            const uint32_t r = ((((((dp >> 16) & 0xFF) * 255) >> 8) * inv + sr) >> 8) & 0xFF;
            const uint32_t g = ((((((dp >> 8) & 0xFF) * 255) >> 8) * inv + sg) >> 8) & 0xFF;
            const uint32_t b = (((((dp & 0xFF) * 255) >> 8) * inv + sb) >> 8) & 0xFF;
            dest = 0xFF000000 | (r << 16) | (g << 8) | b;
            return;
        }
        const uint32_t outA = 256 - (((256 - da) * inv) >> 8);
        const uint32_t r = DivSmall(((((dp >> 16) & 0xFF) * da) >> 8) * inv + sr, outA) & 0xFF;
        const uint32_t g = DivSmall(((((dp >> 8) & 0xFF) * da) >> 8) * inv + sg, outA) & 0xFF;
        const uint32_t b = DivSmall((((dp & 0xFF) * da) >> 8) * inv + sb, outA) & 0xFF;
        dest = ((outA - 1) << 24) | (r << 16) | (g << 8) | b;
    }

    // min(i, 255): the clamp of the additive loops.
    static inline uint32_t Clamp255(uint32_t v) { return v > 255 ? 255 : v; }

    // Floor division for the span bounds of rotated rows. Quarter turns step by
    // whole pixels (65536), where a shift gives the same quotient.
    static inline int64_t FloorDiv(int64_t a, int64_t b)
    {
        if (b == 65536)
            return a >> 16;
        if (b == -65536)
            return (-a) >> 16;
        int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0)))
            --q;
        return q;
    }
    static inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

    // std::llround for |v| below 2^52, without the library call: the truncated
    // part and the remainder are exact there, so comparing the remainder with
    // one half rounds halves away from zero just as llround does.
    static inline int64_t RoundHalfAway(double v)
    {
        int64_t r = static_cast<int64_t>(v);
        const double rest = v - static_cast<double>(r);
        if (rest >= 0.5)
            ++r;
        else if (rest <= -0.5)
            --r;
        return r;
    }

    // The k for which lo <= start + k * step <= hi, intersected with [kMin, kMax].
    [[gnu::always_inline]] static void StepRange(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& kMin,
                                                 int64_t& kMax)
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

// Source pixels by index (y * width + x): straight from an array of 32-bit
// values or through a palette of them. Pal selects the form at compile time,
// so palettised images are drawn without expanding them first.
template <bool Pal>
struct IndexedPixels {
    static constexpr bool kPalette = Pal;
    const uint32_t* values; // the pixels, or the 256 palette entries
    const uint8_t* indices; // palette indices (Pal only)
    uint32_t operator[](size_t i) const
    {
        if constexpr (Pal)
            return values[indices[i]];
        else
            return values[i];
    }
};

// An image's pixels in the orders quarter turns read them (see
// MemoryImage::GetTurnedData): a row of samples along a turned index
// (index + k * step, step -1 or +-width) is then a run of contiguous pixels.
struct TurnedPixels {
    const uint32_t* data = nullptr;
    int width = 0, height = 0;

    // The run for the samples from pixel (x, y) on, or null where step is another.
    const uint32_t* Run(ptrdiff_t x, ptrdiff_t y, ptrdiff_t step) const
    {
        if (!data)
            return nullptr;
        const ptrdiff_t count = static_cast<ptrdiff_t>(width) * height;
        if (step == -1)
            return data + (count - 1 - (y * width + x));
        if (step == width)
            return data + count + x * height + y;
        if (step == -width)
            return data + 2 * count + x * height + (height - 1 - y);
        return nullptr;
    }
};

// The one-sample rows of the rotated loops (whole-pixel steps with no
// fraction, as at quarter turns) read their samples along a turned index
// (source index + k * step: a row, a row backwards or a column) into a
// buffer, and a row kernel then works on contiguous pixels. Rows are
// collected and handed over together: a vector load right after the scalar
// stores it overlaps waits for them, and by then they are long done. The
// kernel is kernel(d, samples, count, k00). Where the image has a turned copy
// the rows read it instead. Immediate mode hands each row over at once and
// reads no copy (a source that is also the destination must see earlier rows).
template <bool Pal, typename RowKernel>
class SteppedRows {
public:
    SteppedRows(IndexedPixels<Pal> px, TurnedPixels turned, RowKernel kernel, bool immediate = false)
        : mPx(px), mTurned(immediate ? TurnedPixels{} : turned), mKernel(kernel), mImmediate(immediate)
    {
    }
    SteppedRows(const SteppedRows&) = delete;
    SteppedRows& operator=(const SteppedRows&) = delete;
    ~SteppedRows() { Flush(); }

    // The samples from source pixel (x, y), at index y * width + x, on.
    void Add(uint32_t* d, ptrdiff_t x, ptrdiff_t y, ptrdiff_t index, ptrdiff_t step, int count, uint32_t k00)
    {
        if (!Pal && step == 1 && !mImmediate) {
            mKernel(d, mPx.values + index, count, k00);
            return;
        }
        // Quarter turns read the image's turned copy straight.
        if (const uint32_t* run = mTurned.Run(x, y, step)) {
            mKernel(d, run, count, k00);
            return;
        }
        while (count > 0) {
            if (mUsed == kPixels || mRowCount == kRows)
                Flush();
            const int n = std::min(count, kPixels - mUsed);
            uint32_t* out = mBuffer + mUsed;
            for (int j = 0; j < n; ++j, index += step)
                out[j] = mPx[static_cast<size_t>(index)];
            mRows[mRowCount++] = Pending{d, mUsed, n, k00};
            mUsed += n;
            d += n;
            count -= n;
            if (mImmediate)
                Flush();
        }
    }

    void Flush()
    {
        for (int r = 0; r < mRowCount; ++r)
            mKernel(mRows[r].d, mBuffer + mRows[r].offset, mRows[r].count, mRows[r].k00);
        mRowCount = 0;
        mUsed = 0;
    }

private:
    struct Pending {
        uint32_t* d;
        int offset, count;
        uint32_t k00;
    };
    static constexpr int kPixels = 4096;
    static constexpr int kRows = 128;
    IndexedPixels<Pal> mPx;
    TurnedPixels mTurned;
    RowKernel mKernel;
    bool mImmediate;
    int mUsed = 0;
    int mRowCount = 0;
    uint32_t mBuffer[kPixels];
    Pending mRows[kRows];
};

// Geometry shared by every rotated loop: the clipped bounding box of the turned
// source rectangle and, per destination row, the 16.16 source position of the
// box's first pixel plus the steps per pixel.
class RotatedGeometry {
public:
    // The rotated loops take short ways where the steps are whole pixels;
    // tests switch them off to hold the short ways against the full loops.
    static inline bool sShortcuts = true;

    Rect mBox;
    int64_t mStepX = 0;
    int64_t mStepY = 0;

    // Returns false when nothing is to be drawn.
    bool Setup(float x, float y, int srcWidth, int srcHeight, const Rect& clip, double angle, int centerX,
               int centerY);
    // Start position (relative to the source rectangle) for destination row py,
    // and the range of pixels [first, last] of that row whose 2 x 2
    // neighbourhood (the samples that weigh) lies in the source; false when the
    // row draws nothing.
    bool Row(int py, int64_t& startX, int64_t& startY, int& first, int& last) const
    {
        double a, b;
        RowPosition(py, a, b);
        // Rounded rather than truncated so that exact quarter turns, whose cosine
        // is a hair off zero, land on whole source pixels.
        startX = PixelOps::RoundHalfAway(a);
        startY = PixelOps::RoundHalfAway(b);
        return RowRange(startX, startY, first, last);
    }

    // The 16.16 source position of row py's first pixel, before rounding.
    void RowPosition(int py, double& a, double& b) const
    {
        // Inverse mapping of the centre of the row's first pixel, as a position
        // among source pixel centres: a quarter turn then lands on whole pixels
        // instead of their corners, and angle 0 still maps pixel to pixel.
        double u = mBox.mX + 0.5 - mX - mCenterX;
        double v = py + 0.5 - mY - mCenterY;
        a = (u * mCos - v * mSin + mCenterX - 0.5) * 65536.0;
        b = (u * mSin + v * mCos + mCenterY - 0.5) * 65536.0;
    }

    // The last 16.16 source positions a row may start a sample at.
    // A sample on the last column or row is drawn when its fraction is zero
    // (odd fraction 1): its neighbours beyond the edge weigh nothing then, and
    // the loops do not read them. Without this a quarter turn loses the turned
    // image's last row or column.
    int64_t SourceLimitX() const { return (static_cast<int64_t>(mSrcWidth - 1) << 16) + 1; }
    int64_t SourceLimitY() const { return (static_cast<int64_t>(mSrcHeight - 1) << 16) + 1; }

    // The pixels [first, last] of a row starting at (startX, startY).
    bool RowRange(int64_t startX, int64_t startY, int& first, int& last) const
    {
        int64_t kMin = 0;
        int64_t kMax = mBox.mWidth - 1;
        PixelOps::StepRange(startX, mStepX, 0, SourceLimitX(), kMin, kMax);
        PixelOps::StepRange(startY, mStepY, 0, SourceLimitY(), kMin, kMax);
        if (kMin > kMax)
            return false;
        first = static_cast<int>(kMin);
        last = static_cast<int>(kMax);
        return true;
    }

    // Row() for the box's rows one after another, worked out a batch ahead:
    // each row's positions are a long chain of dependent steps, and rows
    // computed together overlap in the processor instead of waiting in turn.
    // Where the steps are whole pixels and the first and last rows start
    // within 1/1024 of a 16.16 unit, every row between starts on the line
    // through them within that distance too (the start is linear in the row,
    // far below a half unit off for positions within 2^20 pixels), so the rows
    // step by whole units without the floating-point chain.
    class RowWalker {
    public:
        explicit RowWalker(const RotatedGeometry& geo) : mGeo(geo), mNext(geo.mBox.mY)
        {
            if (!sShortcuts || (geo.mStepX & 0xFFFF) != 0 || (geo.mStepY & 0xFFFF) != 0 ||
                std::fabs(geo.mX) > 1048576.0 || std::fabs(geo.mY) > 1048576.0 || geo.mBox.mHeight < 1)
                return;
            const int py1 = geo.mBox.mY + geo.mBox.mHeight - 1;
            double a0, b0, a1, b1;
            geo.RowPosition(geo.mBox.mY, a0, b0);
            geo.RowPosition(py1, a1, b1);
            const int64_t x0 = PixelOps::RoundHalfAway(a0), y0 = PixelOps::RoundHalfAway(b0);
            const int64_t x1 = PixelOps::RoundHalfAway(a1), y1 = PixelOps::RoundHalfAway(b1);
            const double near = 1.0 / 1024;
            const int64_t rows = py1 - geo.mBox.mY;
            // Each row down the box moves the source position by (-sin, cos).
            if (std::fabs(a0 - x0) <= near && std::fabs(b0 - y0) <= near && std::fabs(a1 - x1) <= near &&
                std::fabs(b1 - y1) <= near && x1 - x0 == -rows * geo.mStepY && y1 - y0 == rows * geo.mStepX) {
                mLinear = true;
                mX0 = x0;
                mY0 = y0;
            }
        }
        // Whether the rows step by whole units from (X0(), Y0()), the first row's start.
        bool Linear() const { return mLinear; }
        int64_t X0() const { return mX0; }
        int64_t Y0() const { return mY0; }

        // The next row of the box; false when the box is done.
        bool Next(int& py, bool& drawn, int64_t& startX, int64_t& startY, int& first, int& last)
        {
            if (mAt == mCount) {
                const int end = mGeo.mBox.mY + mGeo.mBox.mHeight;
                mCount = std::min(kBatch, end - mNext);
                if (mCount <= 0)
                    return false;
                if (mLinear) {
                    for (int i = 0; i < mCount; ++i) {
                        Span& r = mSpans[i];
                        const int64_t k = mNext + i - mGeo.mBox.mY;
                        r.startX = mX0 - k * mGeo.mStepY;
                        r.startY = mY0 + k * mGeo.mStepX;
                        r.drawn = mGeo.RowRange(r.startX, r.startY, r.first, r.last);
                    }
                } else {
                    for (int i = 0; i < mCount; ++i) {
                        Span& r = mSpans[i];
                        r.drawn = mGeo.Row(mNext + i, r.startX, r.startY, r.first, r.last);
                    }
                }
                mFirstRow = mNext;
                mNext += mCount;
                mAt = 0;
            }
            const Span& r = mSpans[mAt];
            py = mFirstRow + mAt++;
            drawn = r.drawn;
            startX = r.startX;
            startY = r.startY;
            first = r.first;
            last = r.last;
            return true;
        }

    private:
        struct Span {
            int64_t startX, startY;
            int first, last;
            bool drawn;
        };
        static constexpr int kBatch = 32;
        const RotatedGeometry& mGeo;
        bool mLinear = false;
        int64_t mX0 = 0, mY0 = 0;
        int mNext, mFirstRow = 0, mAt = 0, mCount = 0;
        Span mSpans[kBatch];
    };

private:
    double mX = 0, mY = 0;
    double mCos = 1, mSin = 0;
    int mCenterX = 0, mCenterY = 0;
    int mSrcWidth = 0, mSrcHeight = 0;
};

// A quarter turn of a white normal blit whose rows all start on whole
// source pixels with the one sample weighing k00: every row is a single
// kernel call on a run of the image's turned copy (a copy with a turned
// index, no bilinear weights). srcX, srcY: the source rectangle's corner;
// dest: the destination pixel (0, 0), pitch bytes a row. False where the
// blit is not such a turn (nothing is drawn then).
template <typename RowKernel>
bool QuarterTurnRows(const RotatedGeometry& geo, const TurnedPixels& turned, int srcX, int srcY, uint8_t* dest,
                     ptrdiff_t pitch, bool memoryWeights, RowKernel kernel)
{
    if (!turned.data)
        return false;
    const RotatedGeometry::RowWalker walker(geo);
    if (!walker.Linear())
        return false;
    const int64_t stepX = geo.mStepX, stepY = geo.mStepY;
    const ptrdiff_t step = static_cast<ptrdiff_t>(stepX >> 16) + static_cast<ptrdiff_t>(stepY >> 16) * turned.width;
    if (step == 1 || (stepX != 0 && stepY != 0))
        return false;
    // Whole steps keep the fractions of every row's start, so the weights are
    // those of the first row. (The memory and surface loops differ in the
    // weight factors' constant.)
    const uint32_t one = memoryWeights ? 0xFFFF : 0x10000;
    const uint32_t fx = (static_cast<uint32_t>(walker.X0()) & 0xFFFE) + 1;
    const uint32_t fy = (static_cast<uint32_t>(walker.Y0()) & 0xFFFE) + 1;
    if (((fx * (one - fy)) >> 16) != 0 || (((one - fx) * fy) >> 16) != 0 || ((fx * fy) >> 16) != 0)
        return false;
    const uint32_t k00 = ((one - fx) * (one - fy)) >> 16;
    // Along a row one coordinate steps and the other stays; from row to row it
    // is the other way round. So the stepping coordinate's range of pixels is
    // the same for every row, and each row only asks whether its fixed
    // coordinate lies in the image.
    const bool alongX = stepX != 0;
    int64_t kMin = 0, kMax = geo.mBox.mWidth - 1;
    if (alongX)
        PixelOps::StepRange(walker.X0(), stepX, 0, geo.SourceLimitX(), kMin, kMax);
    else
        PixelOps::StepRange(walker.Y0(), stepY, 0, geo.SourceLimitY(), kMin, kMax);
    if (kMin > kMax)
        return true;
    const int first = static_cast<int>(kMin), last = static_cast<int>(kMax);
    for (int k = 0; k < geo.mBox.mHeight; ++k) {
        const int64_t startX = walker.X0() - k * stepY;
        const int64_t startY = walker.Y0() + k * stepX;
        const int64_t fixed = alongX ? startY : startX;
        if (fixed < 0 || fixed > (alongX ? geo.SourceLimitY() : geo.SourceLimitX()))
            continue;
        const ptrdiff_t x = srcX + static_cast<ptrdiff_t>((startX + first * stepX) >> 16);
        const ptrdiff_t y = srcY + static_cast<ptrdiff_t>((startY + first * stepY) >> 16);
        uint32_t* d = reinterpret_cast<uint32_t*>(dest + (geo.mBox.mY + k) * pitch) + geo.mBox.mX + first;
        kernel(d, turned.Run(x, y, step), last - first + 1, k00);
    }
    return true;
}

} // namespace Kivo
