/*
 * Software drawing loops for locked 16- and 32-bit surfaces: rectangle fills, lines, run-length
 * blits (plain and mirrored), stretched blits and rotated blits, each in normal or additive mode.
 * Each public entry clips its work, then WithFormat picks the pixel store type and either a
 * compile-time 8-8-8 or 5-6-5 format or a run-time one, and one generic loop does the channel
 * arithmetic through the format's accessors. WithNativePixels and WithArgbPixels choose palette or
 * full-form pixel access for image sources. Fast cases hand whole rows to the active BlendKernels
 * table; SampleRow's per-thread buffer serves NativeSpan and StretchLoop alike.
 */
#include "graphics/SurfaceLoops.h"

#include "graphics/BlendKernels.h"
#include "graphics/DrawMode.h"
#include "graphics/MemoryImage.h"
#include "graphics/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace Kivo {

namespace {

// One channel's place in a native pixel; max is the channel at its own scale and clamps additive
// sums, e.g. 5-6-5 green: 0x07E0 >> 5 = 0x3F.
struct Channel {
    uint32_t mask;
    int shift;
    int bits;
    uint32_t max; // mask >> shift: the top of the add table
    // The defaulted comparison checks all four fields, which is how WithFormat matches a display
    // to a fixed format.
    constexpr bool operator==(const Channel&) const = default;
};

// A native pixel layout; rgbMask is the union of the three channel masks, so it excludes any alpha
// bits.
struct Format {
    Channel ch[3]; // red, green, blue
    uint32_t rgbMask;
    constexpr bool operator==(const Format&) const = default;
};

// Derives each channel's max and the combined mask, e.g. 8-8-8 gives rgbMask 0xFFFFFF.
constexpr Format MakeFormat(uint32_t rm, int rs, int rb, uint32_t gm, int gs, int gb, uint32_t bm, int bs, int bb)
{
    return Format{{{rm, rs, rb, rm >> rs}, {gm, gs, gb, gm >> gs}, {bm, bs, bb, bm >> bs}}, rm | gm | bm};
}

// Copies the display's masks, shifts and bit counts into a Format.
Format FormatOf(const NativeDisplay& d)
{
    return MakeFormat(static_cast<uint32_t>(d.mRedMask), d.mRedShift, d.mRedBits, static_cast<uint32_t>(d.mGreenMask),
                      d.mGreenShift, d.mGreenBits, static_cast<uint32_t>(d.mBlueMask), d.mBlueShift, d.mBlueBits);
}

// The two formats displays use are known at compile time, so their loops work
// with constant masks and shifts; any other format is read at run time. The
// arithmetic is written once, over these accessors.
template <const Format& F>
struct FixedFormat {
    static constexpr uint32_t Mask(int i) { return F.ch[i].mask; }
    static constexpr int Shift(int i) { return F.ch[i].shift; }
    static constexpr int Bits(int i) { return F.ch[i].bits; }
    static constexpr uint32_t Max(int i) { return F.ch[i].max; }
    static constexpr uint32_t RgbMask() { return F.rgbMask; }
};

// The run-time format keeps a copy of the display's layout, so every accessor call reads it from
// memory instead of folding to a constant.
struct AnyFormat {
    Format f;
    uint32_t Mask(int i) const { return f.ch[i].mask; }
    int Shift(int i) const { return f.ch[i].shift; }
    int Bits(int i) const { return f.ch[i].bits; }
    uint32_t Max(int i) const { return f.ch[i].max; }
    uint32_t RgbMask() const { return f.rgbMask; }
};

// Red in bits 16-23, green in 8-15, blue in 0-7.
inline constexpr Format kFormat888 = MakeFormat(0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8);
// Red in bits 11-15, green in 5-10, blue in 0-4.
inline constexpr Format kFormat565 = MakeFormat(0xF800, 11, 5, 0x07E0, 5, 6, 0x1F, 0, 5);
using Format888 = FixedFormat<kFormat888>;
using Format565 = FixedFormat<kFormat565>;

// Runs fn(pixel, format) with the store type and format of the display.
template <typename Fn>
void WithFormat(const NativeDisplay& d, Fn&& fn)
{
    const Format f = FormatOf(d);
    // Only 32 and 16 bits per pixel are handled; for any other depth fn is never called and the
    // draw does nothing.
    if (d.mBitsPerPixel == 32) {
        // All masks, shifts and bit counts must match exactly for the constant-format loops to be
        // chosen.
        if (f == kFormat888)
            fn(uint32_t{}, Format888{});
        else
            fn(uint32_t{}, AnyFormat{f});
    } else if (d.mBitsPerPixel == 16) {
        if (f == kFormat565)
            fn(uint16_t{}, Format565{});
        else
            fn(uint16_t{}, AnyFormat{f});
    }
}

// fn(0), fn(1), fn(2) with the channel index as a constant.
template <typename Fn>
inline void ForChannels(Fn&& fn)
{
    // Each call passes a distinct type, so the generic lambda is built once per channel and, with
    // a fixed format, its mask and shift become constants.
    fn(std::integral_constant<int, 0>{});
    fn(std::integral_constant<int, 1>{});
    fn(std::integral_constant<int, 2>{});
}

// min(i, channel maximum): the add table of a channel.
template <typename F>
inline uint32_t AddTable(const F& f, int c, uint32_t i)
{
    // Clamps an additive channel sum, e.g. a 5-bit channel with 20 + 15 = 35 yields 31.
    return i > f.Max(c) ? f.Max(c) : i;
}

inline int ChannelOf(const Color& color, int i)
{
    // Index 0 is red, 1 green, 2 blue, the same order as Format::ch.
    return i == 0 ? color.red : (i == 1 ? color.green : color.blue);
}

inline uint32_t Channel8(uint32_t argb, int i)
{
    // The 8-bit channel i of an ARGB word: i = 0 reads bits 16-23, i = 1 bits 8-15, i = 2 bits
    // 0-7.
    return (argb >> (16 - 8 * i)) & 0xFF;
}

// A mirrored row shows its source right to left, so what falls off one end of
// the destination is the other end of the source.
bool ClipToSurface(int& x, int& y, Rect& src, const LockedSurface& s, const MemoryImage* image, bool mirror)
{
    // The source is first cut to the image, then the destination to the surface; x, y and src are
    // changed in place. For src.mX = -3, width 10: width becomes 7, mX 0, and an unmirrored x
    // moves right by 3.
    if (src.mX < 0) {
        if (!mirror)
            x -= src.mX;
        src.mWidth += src.mX;
        src.mX = 0;
    }
    // Rows are never mirrored, so cutting the top always moves y down.
    if (src.mY < 0) { y -= src.mY; src.mHeight += src.mY; src.mY = 0; }
    // Mirrored, the source's dropped right columns would have been drawn at the destination's
    // left, so x moves right by the overflow.
    if (src.mX + src.mWidth > image->mWidth) {
        const int over = src.mX + src.mWidth - image->mWidth;
        if (mirror)
            x += over;
        src.mWidth -= over;
    }
    if (src.mY + src.mHeight > image->mHeight) src.mHeight = image->mHeight - src.mY;
    // Unmirrored, the destination's cut-off left columns are the source's first ones; mirrored
    // they are its last, so only the width shrinks.
    if (x < 0) {
        if (!mirror)
            src.mX -= x;
        src.mWidth += x;
        x = 0;
    }
    if (y < 0) { src.mY -= y; src.mHeight += y; y = 0; }
    // Mirrored, columns past the surface's right edge come from the source's left end, so src.mX
    // advances.
    if (x + src.mWidth > s.mWidth) {
        const int over = x + src.mWidth - s.mWidth;
        if (mirror)
            src.mX += over;
        src.mWidth -= over;
    }
    if (y + src.mHeight > s.mHeight) src.mHeight = s.mHeight - y;
    // False means nothing is left to draw and the caller stops.
    return src.mWidth > 0 && src.mHeight > 0;
}

template <bool Pal>
using Pixels = IndexedPixels<Pal>;

// Runs fn(Pixels<...>) with the native alpha data of a source (palette or full form).
template <typename Fn>
bool WithNativePixels(MemoryImage* image, const NativeDisplay& display, Fn&& fn)
{
    const uint32_t* native = image->GetNativeAlphaData(&display);
    // Without native data for this display fn is never called and the caller gets false.
    if (!native)
        return false;
    // A palettised image pairs the native values with its colour indices; a full-form image reads
    // the values directly.
    if (image->mColorTable)
        fn(Pixels<true>{native, image->mColorIndices});
    else
        fn(Pixels<false>{native, nullptr});
    return true;
}

// Runs fn(Pixels<...>) with the 32-bit ARGB pixels of a source (palette or full form).
template <typename Fn>
bool WithArgbPixels(MemoryImage* image, Fn&& fn)
{
    // The palette form needs no GetBits: the colour table is the value array, read through the
    // indices.
    if (image->mColorTable) {
        fn(Pixels<true>{image->mColorTable, image->mColorIndices});
        return true;
    }
    // A full-form image with no pixel data yields false and fn is not called.
    const uint32_t* bits = image->GetBits();
    if (!bits)
        return false;
    fn(Pixels<false>{bits, nullptr});
    return true;
}

// ---- per-pixel operations shared by blits, mirrored blits and stretches ----

struct TintFactors {
    bool white;
    uint32_t alpha;
    // e.g. colour (200, 100, 0) at alpha 128 gives c = {100, 50, 0}.
    uint32_t c[3];   // tint.c' = tint.c * tint.alpha / 255
    // Multiplying by 256 and shifting right by 8 leaves a channel as it was.
    uint32_t add[3]; // the additive kernels' factors: c', or 256 (the channel itself) when white

    explicit TintFactors(const Color& color)
    {
        white = color == Color::White;
        alpha = static_cast<uint32_t>(color.alpha);
        for (int i = 0; i < 3; ++i) {
            c[i] = static_cast<uint32_t>(ChannelOf(color, i) * color.alpha / 255);
            add[i] = white ? 256 : c[i];
        }
    }
};

// A row of samples for the row kernels, kept per thread so a blit does not allocate.
uint32_t* SampleRow(int count)
{
    // The buffer only grows and is shared by every caller on the thread, so a row must be used
    // before the next SampleRow call.
    thread_local std::vector<uint32_t> row;
    if (row.size() < static_cast<size_t>(count))
        row.resize(static_cast<size_t>(count));
    return row.data();
}

// count native pixels from index from on, contiguous: straight from the
// image, or looked up through the palette into a sample row.
template <bool Pal>
inline const uint32_t* NativeSpan(Pixels<Pal> px, size_t from, int count)
{
    // A palette source is expanded through paletteCopy with all 32 bits kept; a full-form source
    // is returned in place without copying.
    if constexpr (Pal) {
        uint32_t* row = SampleRow(count);
        BlendKernels::Active().paletteCopy(row, px.indices + from, px.values, count, 0xFFFFFFFF);
        return row;
    } else {
        return px.values + from;
    }
}

// Normal blend of native pixel n (premultiplied, alpha in bits 24-31) onto d.
template <typename F>
inline uint32_t NormalPixel(const F& f, const TintFactors& t, uint32_t d, uint32_t n)
{
    // Each channel is scaled while still at its place in the word, then masked, which drops the
    // bits the multiply pushed below the channel.
    uint32_t a = n >> 24;
    if (t.white) {
        // An opaque white source replaces the destination's colour bits outright.
        if (a == 255)
            return n & f.RgbMask();
        uint32_t out = n & f.RgbMask();
        ForChannels([&](auto i) {
            // Channels don't overlap once masked, so adding them builds the pixel.
            out += static_cast<uint32_t>((static_cast<uint64_t>(d & f.Mask(i)) * (256 - a)) >> 8) & f.Mask(i);
        });
        return out;
    }
    // Opaque source and opaque tint: the destination drops out and only the tinted source remains.
    if (a == 255 && t.alpha == 255) {
        uint32_t out = 0;
        ForChannels([&](auto i) {
            out += static_cast<uint32_t>((static_cast<uint64_t>(n & f.Mask(i)) * t.c[i]) >> 8) & f.Mask(i);
        });
        return out;
    }
    // e is the destination's share after source and tint alpha combine, e.g. a = 128 with tint
    // alpha 255 gives e = 128.
    uint64_t e = 256 - a * t.alpha / 255;
    uint32_t out = 0;
    ForChannels([&](auto i) {
        out |= static_cast<uint32_t>(((d & f.Mask(i)) * e + static_cast<uint64_t>(n & f.Mask(i)) * t.c[i]) >> 8) &
               f.Mask(i);
    });
    return out;
}

template <typename F>
inline uint32_t AdditivePixel(const F& f, const TintFactors& t, uint32_t d, uint32_t n)
{
    // Each channel is the destination plus the (tinted) source, brought down to channel units,
    // clamped by AddTable and shifted back; e.g. 8-8-8 red 0xC0 + 0x60 = 0x120 clamps to 0xFF.
    uint32_t out = 0;
    ForChannels([&](auto i) {
        uint32_t nc = n & f.Mask(i);
        if (!t.white)
            nc = static_cast<uint32_t>((static_cast<uint64_t>(nc) * t.c[i]) >> 8) & f.Mask(i);
        out |= AddTable(f, i, ((d & f.Mask(i)) + nc) >> f.Shift(i)) << f.Shift(i);
    });
    return out;
}

// An opaque run of a white normal blit: the native colour bits, copied.
template <typename P, typename F, bool Pal>
inline void CopyRun(P* d, const F& f, Pixels<Pal> px, size_t from, int count, int dx, int dirX)
{
#if defined(__SSE2__)
    // Only 32-bit full-form rows drawn left to right take the SSE2 path: four unaligned pixels per
    // store, masked to colour bits, then the remainder one at a time.
    if constexpr (std::is_same_v<P, uint32_t> && !Pal) {
        if (dirX == 1) {
            const __m128i mask = _mm_set1_epi32(static_cast<int>(f.RgbMask()));
            int k = 0;
            for (; k + 4 <= count; k += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + dx + k),
                                 _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px.values + from + k)),
                                               mask));
            for (; k < count; ++k)
                d[dx + k] = px.values[from + k] & f.RgbMask();
            return;
        }
    }
#endif
    // A palettised row onto 32 bits, left to right, is looked up and masked by paletteCopy in one
    // call.
    if constexpr (std::is_same_v<P, uint32_t> && Pal) {
        if (dirX == 1) {
            BlendKernels::Active().paletteCopy(d + dx, px.indices + from, px.values, count, f.RgbMask());
            return;
        }
    }
    // Mirrored runs walk dx leftwards one pixel per source pixel.
    for (int k = 0; k < count; ++k, dx += dirX)
        d[dx] = static_cast<P>(px[from + k] & f.RgbMask());
}

// The run-length blits (normal and additive, plain and mirrored) from the
// native alpha data. A run's pixels share the class of its first pixel (the
// run table is built from the same pixels), so a white normal blit copies
// opaque runs whole; every other pixel goes through the per-pixel formula.
template <typename P, typename F, bool Pal>
void BltRunsLoop(const LockedSurface& s, const F& f, const TintFactors& t, Pixels<Pal> px, const uint8_t* rl,
                 int stride, int x, int y, const Rect& src, bool additive, bool mirror)
{
    // rl holds one byte per source pixel, read at whatever column a clipped row starts on; stride
    // is the image width for both the run table and the pixels.
    const int dirX = mirror ? -1 : 1;
    for (int row = 0; row < src.mHeight; ++row) {
        P* d = s.Row<P>(y + row);
        const int sy = src.mY + row;
        const size_t rowBase = static_cast<size_t>(sy) * stride;
        const uint8_t* runs = rl + rowBase;
        int i = 0;
        while (i < src.mWidth) {
            const int sx = src.mX + i;
            // A run is cut to what is left of the clipped width, so it never writes past the
            // destination.
            const int run = std::min<int>(runs[sx], src.mWidth - i);
            const uint32_t first = px[rowBase + sx];
            // Mirrored rows are written from the destination's right end towards its left.
            int dx = mirror ? x + src.mWidth - 1 - i : x + i;
            if constexpr (std::is_same_v<F, Format888>) {
                // Left to right, the additive and the tinted blits hand each
                // stretch of drawn runs to a row kernel (which leaves alone
                // what the runs would skip: black pixels, transparent ones).
                if (!mirror && (additive || !t.white)) {
                    // Additive draws any pixel with colour bits; normal draws any pixel with
                    // non-zero alpha.
                    auto drawn = [&](uint32_t n) { return additive ? (n & 0xFFFFFF) != 0 : (n >> 24) != 0; };
                    // Skipped runs leave the destination untouched.
                    if (!drawn(first)) {
                        i += run;
                        continue;
                    }
                    int length = run;
                    // Following drawn runs are joined into one kernel call, each cut to the
                    // remaining width.
                    while (i + length < src.mWidth && drawn(px[rowBase + sx + length]))
                        length += std::min<int>(runs[sx + length], src.mWidth - i - length);
                    // A palettised span is expanded into the per-thread sample row before the
                    // kernel reads it.
                    const uint32_t* n = NativeSpan(px, rowBase + sx, length);
                    if (additive)
                        BlendKernels::Active().additive888(d + dx, n, length, t.add[0], t.add[1], t.add[2]);
                    else
                        BlendKernels::Active().tinted888(d + dx, n, length, t.alpha, t.c[0], t.c[1], t.c[2]);
                    i += length;
                    continue;
                }
            }
            if (additive) {
                // The run's first pixel decides: a black additive run adds nothing and is skipped
                // whole.
                if ((first & 0xFFFFFF) != 0)
                    for (int k = 0; k < run; ++k, dx += dirX)
                        d[dx] = static_cast<P>(AdditivePixel(f, t, d[dx], px[rowBase + sx + k]));
            } else if ((first >> 24) == 255 && t.white) {
                // Opaque runs of a white normal blit need no blending, just the colour bits.
                CopyRun(d, f, px, rowBase + sx, run, dx, dirX);
            } else if ((first >> 24) != 0) {
                // Only full-form sources onto 8-8-8 reach nativeOver888, which reads the image in
                // place.
                if constexpr (std::is_same_v<F, Format888> && !Pal) {
                    // The common case (white, left to right) a vector row at a time.
                    if (t.white && !mirror) {
                        // Runs stop at 255 pixels: blend the following
                        // translucent runs in the same call.
                        int length = run;
                        // Stops at a transparent or opaque pixel, whose run is handled on the next
                        // pass with its own class.
                        while (i + length < src.mWidth) {
                            const uint32_t next = px[rowBase + sx + length] >> 24;
                            if (next == 0 || next == 255)
                                break;
                            length += std::min<int>(runs[sx + length], src.mWidth - i - length);
                        }
                        BlendKernels::Active().nativeOver888(d + dx, px.values + rowBase + sx, length);
                        i += length;
                        continue;
                    }
                }
                // Translucent pixels in any other case go through NormalPixel one at a time.
                for (int k = 0; k < run; ++k, dx += dirX)
                    d[dx] = static_cast<P>(NormalPixel(f, t, d[dx], px[rowBase + sx + k]));
            }
            // Normal runs with alpha 0 fall through to here and are skipped.
            i += run;
        }
    }
}

// A volatile source changes too often to keep native data: blend straight
// from its 32-bit pixels.
template <typename P, typename F, bool Pal>
void VolatileLoop(const LockedSurface& s, const F& f, Pixels<Pal> px, int stride, int x, int y, const Rect& src,
                  bool mirror)
{
    // Source pixels are plain ARGB weighted by their own alpha; the tint is not applied, as only
    // the white normal blit comes here.
    for (int row = 0; row < src.mHeight; ++row) {
        P* d = s.Row<P>(y + row);
        const size_t rowBase = static_cast<size_t>(src.mY + row) * stride + src.mX;
        for (int i = 0; i < src.mWidth; ++i) {
            uint32_t sp = px[rowBase + i];
            // w = 0 leaves the destination channel unchanged, since the added half mask only
            // reaches bits below the channel and is masked away.
            uint64_t w = sp >> 24;
            int dx = mirror ? x + src.mWidth - 1 - i : x + i;
            uint32_t dp = d[dx];
            uint32_t out = 0;
            ForChannels([&](auto k) {
                out |= static_cast<uint32_t>(((dp & f.Mask(k)) * (256 - w) + (f.Mask(k) >> 1) +
                                              f.Mask(k) * Channel8(sp, k) * w / 256) >> 8) & f.Mask(k);
            });
            d[dx] = static_cast<P>(out);
        }
    }
}

void BltRuns(const LockedSurface& s, const NativeDisplay& display, MemoryImage* image, int x, int y, Rect src,
             const Color& color, bool additive, bool mirror)
{
    // Nothing is drawn when the clip leaves no pixels.
    if (!ClipToSurface(x, y, src, s, image, mirror))
        return;
    const TintFactors t(color);
    const int stride = image->mWidth;
    WithFormat(display, [&](auto pixel, auto f) {
        using P = decltype(pixel);
        // A volatile source in white normal mode blends from its 32-bit pixels, needing neither
        // native data nor a run table.
        if (!additive && t.white && image->mIsVolatile) {
            WithArgbPixels(image, [&](auto px) { VolatileLoop<P>(s, f, px, stride, x, y, src, mirror); });
            return;
        }
        // Otherwise both the native data and the mode's run table must exist; if either is missing
        // nothing is drawn.
        WithNativePixels(image, display, [&](auto px) {
            const uint8_t* rl = additive ? image->GetRLAdditiveData(&display) : image->GetRLAlphaData();
            if (rl)
                BltRunsLoop<P>(s, f, t, px, rl, stride, x, y, src, additive, mirror);
        });
    });
}

template <typename P, typename F>
void NormalFill(const LockedSurface& s, const F& f, const Rect& r, const Color& color)
{
    // An opaque fill writes one precomputed value into every pixel.
    const uint32_t a = static_cast<uint32_t>(color.alpha);
    if (a == 255) {
        uint32_t value = 0;
        ForChannels([&](auto i) {
            // Scales the 8-bit channel onto the channel's bits in place, e.g. 8-8-8 red 128:
            // 0xFF0000 * 129 >> 8 = 0x807F00, masked to 0x800000.
            value |= ((f.Mask(i) * static_cast<uint32_t>(ChannelOf(color, i) + 1)) >> 8) & f.Mask(i);
        });
        for (int y = r.mY; y < r.mY + r.mHeight; ++y)
            std::fill_n(s.Row<P>(y) + r.mX, r.mWidth, static_cast<P>(value));
        return;
    }
    uint32_t premul = 0;
    ForChannels([&](auto i) {
        // The premultiplied channel, rounded, plus one; e.g. alpha 128 and channel 255 give (32640
        // + 128) >> 8 = 128, then 129.
        uint64_t cc = ((a * static_cast<uint32_t>(ChannelOf(color, i)) + 128) >> 8) + 1;
        premul += static_cast<uint32_t>((f.Mask(i) * cc) >> 8) & f.Mask(i);
    });
    for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
        P* d = s.Row<P>(y) + r.mX;
        for (int x = 0; x < r.mWidth; ++x) {
            uint32_t dp = d[x];
            uint32_t out = premul;
            ForChannels([&](auto i) {
                // The destination is kept in proportion 256 - a, with half the mask added before
                // the shift for rounding.
                out += static_cast<uint32_t>((f.Mask(i) + static_cast<uint64_t>(dp & f.Mask(i)) * (256 - a)) >> 8) &
                       f.Mask(i);
            });
            d[x] = static_cast<P>(out);
        }
    }
}

template <typename P, typename F>
void AdditiveFill(const LockedSurface& s, const F& f, const Rect& r, const Color& color)
{
    uint32_t add[3];
    ForChannels([&](auto i) {
        // The tinted channel cut to the channel's bits, e.g. 5-6-5 red 255 at alpha 255: 255 >> 3
        // = 31.
        add[i] = static_cast<uint32_t>(ChannelOf(color, i) * color.alpha / 255) >> (8 - f.Bits(i));
    });
    for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
        P* d = s.Row<P>(y) + r.mX;
        for (int x = 0; x < r.mWidth; ++x) {
            uint32_t dp = d[x];
            uint32_t out = 0;
            ForChannels([&](auto i) {
                // Destination channel plus the constant, clamped, then shifted back into place.
                out |= AddTable(f, i, ((dp & f.Mask(i)) >> f.Shift(i)) + add[i]) << f.Shift(i);
            });
            d[x] = static_cast<P>(out);
        }
    }
}

// The line walk: a Bresenham-style decision value on the major axis, started
// from the end point with the smaller major coordinate.
template <typename P, typename Plot>
void WalkLine(const LockedSurface& s, double x0, double y0, double x1, double y1, Plot plot)
{
    // The end points are doubles; the step counts a and b are their truncated distances.
    const bool xMajor = std::fabs(x1 - x0) > std::fabs(y1 - y0);
    double maj0 = xMajor ? x0 : y0, min0 = xMajor ? y0 : x0;
    double maj1 = xMajor ? x1 : y1, min1 = xMajor ? y1 : x1;
    if (maj1 < maj0) {
        std::swap(maj0, maj1);
        std::swap(min0, min1);
    }
    const double majorDelta = std::fabs(maj1 - maj0);
    const double minorDelta = std::fabs(min1 - min0);
    const int a = static_cast<int>(majorDelta);
    const int b = static_cast<int>(minorDelta);
    const int minorStep = min1 >= min0 ? 1 : -1;
    int major = static_cast<int>(maj0);
    int minor = static_cast<int>(min0);
    // The fractional part of the start's minor coordinate biases the first decision.
    const double frac = min0 - std::trunc(min0);
    int decision = static_cast<int>(2 * minorDelta - majorDelta + frac * 2 * minorDelta);
    // The minor coordinate is held between the two end points; a step that would leave that range
    // ends the walk.
    const int minorLow = static_cast<int>(std::min(min0, min1));
    const int minorHigh = static_cast<int>(std::max(min0, min1));
    while (true) {
        int px = xMajor ? major : minor;
        int py = xMajor ? minor : major;
        // Each pixel is checked against the surface only; there is no clip rectangle here.
        if (px >= 0 && py >= 0 && px < s.mWidth && py < s.mHeight)
            plot(s.Row<P>(py) + px);
        // The walk ends once the next major position would pass maj1, e.g. maj0 = 2, maj1 = 5
        // plots majors 2 to 5.
        if (major + 1 > maj1)
            break;
        // Trace with a = 4, b = 2 from (0, 0): decisions 0, 4, 0, 4, 0 give pixels (0,0), (1,0),
        // (2,1), (3,1), (4,2).
        if (decision < 1) {
            decision += 2 * b;
        } else {
            int next = minor + minorStep;
            if (next < minorLow || next > minorHigh)
                break;
            minor = next;
            decision += 2 * (b - a);
        }
        ++major;
    }
}

template <typename P, typename F>
void DrawLineImpl(const LockedSurface& s, const F& f, double x0, double y0, double x1, double y1, const Color& color,
                  bool additive)
{
    const uint32_t a = static_cast<uint32_t>(color.alpha);
    // Additive lines use the same constants and clamp as AdditiveFill, one pixel at a time.
    if (additive) {
        uint32_t add[3];
        ForChannels([&](auto i) {
            add[i] = static_cast<uint32_t>(ChannelOf(color, i) * color.alpha / 255) >> (8 - f.Bits(i));
        });
        WalkLine<P>(s, x0, y0, x1, y1, [&](P* p) {
            uint32_t dp = *p;
            uint32_t out = 0;
            ForChannels([&](auto i) {
                out |= AddTable(f, i, ((dp & f.Mask(i)) >> f.Shift(i)) + add[i]) << f.Shift(i);
            });
            *p = static_cast<P>(out);
        });
        return;
    }
    if (a == 255) {
        uint32_t value = 0;
        ForChannels([&](auto i) {
            // Opaque lines scale each channel with half the mask added for rounding, then write
            // one fixed value.
            value |= static_cast<uint32_t>(((f.Mask(i) >> 1) + static_cast<uint64_t>(f.Mask(i)) * ChannelOf(color, i)) >>
                                           8) &
                     f.Mask(i);
        });
        WalkLine<P>(s, x0, y0, x1, y1, [&](P* p) { *p = static_cast<P>(value); });
        return;
    }
    uint32_t premul = 0;
    ForChannels([&](auto i) {
        // The premultiplied channel, rounded, then scaled onto the channel's bits with half-mask
        // rounding.
        uint64_t cc = (a * static_cast<uint32_t>(ChannelOf(color, i)) + 128) >> 8;
        premul += static_cast<uint32_t>(((f.Mask(i) >> 1) + f.Mask(i) * cc) >> 8) & f.Mask(i);
    });
    WalkLine<P>(s, x0, y0, x1, y1, [&](P* p) {
        uint32_t dp = *p;
        uint32_t out = premul;
        ForChannels([&](auto i) {
            out += static_cast<uint32_t>(((f.Mask(i) >> 1) + static_cast<uint64_t>(dp & f.Mask(i)) * (256 - a)) >> 8) &
                   f.Mask(i);
        });
        *p = static_cast<P>(out);
    });
}

// One rotated pixel from its four samples and bilinear weights: the native
// channels from the weighted sums, over the destination (normal) or added
// through the add tables.
template <typename F>
inline uint32_t RotatedPixel(const F& f, const TintFactors& t, bool additive, uint32_t dp, const uint32_t p[4],
                             const uint32_t w[4], uint32_t total)
{
    // A tinted normal draw lowers the combined coverage by the tint alpha, so the destination
    // keeps more.
    if (!t.white && !additive)
        total = total * t.alpha / 255;
    uint32_t out = 0;
    ForChannels([&](auto i) {
        // The weights each stay within 0..255, so the sum is an 8-bit channel at 16-bit scale and
        // fits easily in 32 bits.
        uint32_t sum = w[0] * Channel8(p[0], i) + w[1] * Channel8(p[1], i) + w[2] * Channel8(p[2], i) +
                       w[3] * Channel8(p[3], i);
        if (!t.white)
            sum = (sum * t.c[i]) >> 8;
        // Brings the 16-bit-scale sum down to the channel's bits, e.g. 8 bits: sum >> 8.
        uint32_t value = sum >> (16 - f.Bits(i));
        if (additive)
            out |= AddTable(f, i, ((dp & f.Mask(i)) >> f.Shift(i)) + value) << f.Shift(i);
        else
            out |= (value << f.Shift(i)) +
                   (static_cast<uint32_t>((static_cast<uint64_t>(dp & f.Mask(i)) * (256 - total)) >> 8) & f.Mask(i));
    });
    return out;
}

// A white normal rotated pixel with one weighted sample (the other three
// weights are 0): the same formula with the zero terms left out.
template <typename F>
inline uint32_t RotatedOneSample(const F& f, uint32_t dp, uint32_t p, uint32_t w)
{
    uint32_t out = 0;
    ForChannels([&](auto i) {
        // With one sample, its alpha-weighted value needs no sum of four terms.
        const uint32_t value = (w * Channel8(p, i)) >> (16 - f.Bits(i));
        out |= (value << f.Shift(i)) +
               (static_cast<uint32_t>((static_cast<uint64_t>(dp & f.Mask(i)) * (256 - w)) >> 8) & f.Mask(i));
    });
    return out;
}

// A row whose pixels all read one sample with weight (k00 * alpha) >> 16,
// stepping step source pixels per destination pixel (white normal mode).
template <typename P, typename F, bool Pal>
void RotatedOneSampleRow(P* d, const F& f, Pixels<Pal> px, ptrdiff_t index, ptrdiff_t step, int first, int last,
                         uint32_t k00)
{
    // index moves by step, the whole-pixel source offset of one destination pixel; a sample with
    // weight 0 leaves the pixel as it was.
    for (int k = first; k <= last; ++k, index += step) {
        const uint32_t p = px[index];
        const uint32_t w = (k00 * (p >> 24)) >> 16;
        if (w != 0)
            d[k] = static_cast<P>(RotatedOneSample(f, d[k], p, w));
    }
}

template <typename P, typename F, bool Pal>
void RotatedLoop(const LockedSurface& s, const F& f, const TintFactors& t, bool additive, Pixels<Pal> px, int stride,
                 const Rect& src, const RotatedGeometry& geo, TurnedPixels turned)
{
    // Source positions and steps are 16.16 fixed point.
    const int64_t stepX = geo.mStepX, stepY = geo.mStepY;
    // Whole-pixel steps keep the fractions, and so the four weight factors,
    // the same along a row.
    const bool wholeSteps = RotatedGeometry::sShortcuts && (stepX & 0xFFFF) == 0 && (stepY & 0xFFFF) == 0;
    // The index offset of one whole step, e.g. stepX = 0, stepY = 1 << 16 moves one image row,
    // stride pixels.
    const ptrdiff_t wholeStep = static_cast<ptrdiff_t>(stepX >> 16) + static_cast<ptrdiff_t>(stepY >> 16) * stride;
    // Onto 8-8-8 the one-sample rows go through the row kernel.
    constexpr bool kKernel = std::is_same_v<P, uint32_t> && std::is_same_v<F, Format888>;
    if constexpr (kKernel) {
        // When QuarterTurnRows returns true it has drawn the whole image and nothing more is done.
        if (t.white && !additive &&
            QuarterTurnRows(geo, turned, src.mX, src.mY, static_cast<uint8_t*>(s.mBits), s.mPitch, false,
                            BlendKernels::Active().rotatedOne888))
            return;
    }
    SteppedRows rows(px, turned, BlendKernels::Active().rotatedOne888);
    // Rows of four samples a pixel go to a row kernel (white, tinted or
    // additive), which reads 32-bit pixels (a palettised source's rectangle
    // is expanded once, on the first such row) with 32-bit positions and
    // indices.
    const bool spans = RotatedGeometry::sShortcuts && kKernel && src.mWidth < 32768 && src.mHeight < 32768 &&
                       static_cast<int64_t>(stride) * (src.mY + src.mHeight) < (int64_t(1) << 31);
    const BlendKernels::Table& kernels = BlendKernels::Active();
    // The bilinear kernel is chosen once per call by mode and tint.
    const auto bilinear = additive ? kernels.rotatedBilinear888Additive
                                   : (t.white ? kernels.rotatedBilinear888 : kernels.rotatedBilinear888Tinted);
    const uint32_t* origin = nullptr;
    int originStride = stride;
    // Sets origin on first use only; a palettised source is expanded into a per-thread buffer of
    // the source rectangle (stride src.mWidth), a full-form one is read in place from the
    // rectangle's corner with the image stride.
    auto spanOrigin = [&]() {
        if (origin)
            return;
        if constexpr (Pal) {
            thread_local std::vector<uint32_t> expanded;
            expanded.resize(static_cast<size_t>(src.mWidth) * src.mHeight);
            for (int y = 0; y < src.mHeight; ++y)
                BlendKernels::Active().paletteCopy(expanded.data() + static_cast<size_t>(y) * src.mWidth,
                                                   px.indices + static_cast<size_t>(src.mY + y) * stride + src.mX,
                                                   px.values, src.mWidth, 0xFFFFFFFF);
            origin = expanded.data();
            originStride = src.mWidth;
        } else {
            origin = px.values + static_cast<size_t>(src.mY) * stride + src.mX;
        }
    };
    // Next gives each destination row, whether it is drawn, the source position at the box's left
    // and the first and last drawn columns.
    RotatedGeometry::RowWalker walker(geo);
    int py, first, last;
    bool drawn;
    int64_t sx0, sy0;
    while (walker.Next(py, drawn, sx0, sy0, first, last)) {
        if (!drawn)
            continue;
        // first and last count from the box's left edge.
        P* d = s.Row<P>(py) + geo.mBox.mX;
        int64_t sxPos = sx0 + first * stepX;
        int64_t syPos = sy0 + first * stepY;
        if (wholeSteps && t.white && !additive) {
            // The lowest bit is forced to 1, so a fraction is 1..0xFFFF; at a whole-pixel position
            // fx = fy = 1 gives k00 = 0xFFFE and the other three weights 0.
            const uint32_t fx = (static_cast<uint32_t>(sxPos) & 0xFFFE) + 1;
            const uint32_t fy = (static_cast<uint32_t>(syPos) & 0xFFFE) + 1;
            const uint32_t k00 = ((0x10000 - fx) * (0x10000 - fy)) >> 16;
            const uint32_t k01 = (fx * (0x10000 - fy)) >> 16;
            const uint32_t k10 = ((0x10000 - fx) * fy) >> 16;
            const uint32_t k11 = (fx * fy) >> 16;
            // Only one sample weighs anything, so the whole row takes the one-sample path.
            if (k01 == 0 && k10 == 0 && k11 == 0) {
                const ptrdiff_t index = (static_cast<ptrdiff_t>(syPos >> 16) + src.mY) * stride +
                                        static_cast<ptrdiff_t>(sxPos >> 16) + src.mX;
                if constexpr (kKernel)
                    rows.Add(reinterpret_cast<uint32_t*>(d) + first, (sxPos >> 16) + src.mX, (syPos >> 16) + src.mY,
                             index, wholeStep, last - first + 1, k00);
                else
                    RotatedOneSampleRow(d, f, px, index, wholeStep, first, last, k00);
                continue;
            }
        }
        if constexpr (kKernel) {
            if (spans) {
                spanOrigin();
                BlendKernels::RotatedSpan span{origin,
                                               originStride,
                                               static_cast<int32_t>(sxPos),
                                               static_cast<int32_t>(syPos),
                                               static_cast<int32_t>(stepX),
                                               static_cast<int32_t>(stepY)};
                span.tintAlpha = t.alpha;
                for (int c = 0; c < 3; ++c)
                    span.tint[c] = additive ? t.add[c] : (t.white ? 256 : t.c[c]);
                bilinear(reinterpret_cast<uint32_t*>(d) + first, last - first + 1, span);
                continue;
            }
        }
        // The per-pixel path works for any format, store type and mode.
        for (int k = first; k <= last; ++k, sxPos += stepX, syPos += stepY) {
            const ptrdiff_t ix = static_cast<ptrdiff_t>(sxPos >> 16) + src.mX;
            const ptrdiff_t iy = static_cast<ptrdiff_t>(syPos >> 16) + src.mY;
            const uint32_t fx = (static_cast<uint32_t>(sxPos) & 0xFFFE) + 1;
            const uint32_t fy = (static_cast<uint32_t>(syPos) & 0xFFFE) + 1;
            const ptrdiff_t i00 = iy * stride + ix;
            const uint32_t k01 = (fx * (0x10000 - fy)) >> 16;
            const uint32_t k10 = ((0x10000 - fx) * fy) >> 16;
            const uint32_t k11 = (fx * fy) >> 16;
            // A neighbour that weighs nothing may lie beyond the source's edge.
            const uint32_t p[4] = {px[i00], k01 ? px[i00 + 1] : 0, k10 ? px[i00 + stride] : 0,
                                   k11 ? px[i00 + stride + 1] : 0};
            // Each bilinear weight is scaled by its sample's alpha and brought back to 0..255.
            const uint32_t w[4] = {((((0x10000 - fx) * (0x10000 - fy)) >> 16) * (p[0] >> 24)) >> 16,
                                   (k01 * (p[1] >> 24)) >> 16, (k10 * (p[2] >> 24)) >> 16,
                                   (k11 * (p[3] >> 24)) >> 16};
            const uint32_t total = w[0] + w[1] + w[2] + w[3];
            // All four samples transparent or weightless: the destination pixel is left alone.
            if (total == 0)
                continue;
            d[k] = static_cast<P>(RotatedPixel(f, t, additive, d[k], p, w, total));
        }
    }
}

void RotatedImpl(const LockedSurface& s, const NativeDisplay& display, MemoryImage* image, float x, float y,
                 const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode, double angle,
                 int centerX, int centerY)
{
    // The source rectangle must lie wholly inside the image; if any part is outside nothing is
    // drawn.
    Rect src = srcRect.Intersection(Rect(0, 0, image->mWidth, image->mHeight));
    if (src != srcRect)
        return;
    RotatedGeometry geo;
    // The clip is first cut to the surface; Setup returning false draws nothing.
    if (!geo.Setup(x, y, src.mWidth, src.mHeight, clipRect.Intersection(Rect(0, 0, s.mWidth, s.mHeight)), angle,
                   centerX, centerY))
        return;
    const TintFactors t(color);
    const bool additive = drawMode == DRAWMODE_ADDITIVE;
    WithFormat(display, [&](auto pixel, auto f) {
        using P = decltype(pixel);
        // Turned pixels are only looked up for white normal draws, the only ones QuarterTurnRows
        // and SteppedRows serve here.
        const TurnedPixels turned = t.white && !additive ? TurnedFor(image, geo) : TurnedPixels{};
        // Rotation reads 32-bit ARGB pixels, not the display's native data.
        WithArgbPixels(image,
                       [&](auto px) { RotatedLoop<P>(s, f, t, additive, px, image->mWidth, src, geo, turned); });
    });
}

template <typename P, typename F, bool Pal>
void StretchLoop(const LockedSurface& s, const F& f, const TintFactors& t, bool additive, Pixels<Pal> px, int stride,
                 const Rect& clipped, const std::vector<int>& cols, int64_t fy0, int64_t stepY, int srcHeight,
                 bool mirror)
{
    // Onto 8-8-8 (and 5-6-5, white normal) each row's samples are gathered in
    // destination order, once per source row, and blended by a row kernel.
    constexpr bool k888 = std::is_same_v<F, Format888>;
    // Row kernels serve every 8-8-8 mode, but 5-6-5 only white normal.
    if constexpr (k888 || std::is_same_v<F, Format565>) {
        if (k888 || (!additive && t.white)) {
            const int width = clipped.mWidth;
            uint32_t* samples = SampleRow(width);
            const BlendKernels::Table& k = BlendKernels::Active();
            // Destination rows that map to the same source row reuse its samples, which saves the
            // gather when scaling up.
            int sampled = -1;
            for (int i = 0; i < clipped.mHeight; ++i) {
                // The sampled row is clamped to the image so rounding can't read past its last
                // row.
                const int sy = std::clamp(static_cast<int>((fy0 + i * stepY) >> 16), 0, srcHeight - 1);
                if (sy != sampled) {
                    const size_t rowBase = static_cast<size_t>(sy) * stride;
                    // Mirrored, the gathered row is stored reversed so the kernel writes left to
                    // right.
                    if (mirror)
                        for (int j = 0; j < width; ++j)
                            samples[width - 1 - j] = px[rowBase + cols[j]];
                    else
                        for (int j = 0; j < width; ++j)
                            samples[j] = px[rowBase + cols[j]];
                    sampled = sy;
                }
                P* d = s.Row<P>(clipped.mY + i) + clipped.mX;
                if constexpr (k888) {
                    if (additive)
                        k.additive888(d, samples, width, t.add[0], t.add[1], t.add[2]);
                    else if (t.white)
                        k.nativeOver888(d, samples, width);
                    else
                        k.tinted888(d, samples, width, t.alpha, t.c[0], t.c[1], t.c[2]);
                } else {
                    k.nativeOver565(d, samples, width);
                }
            }
            return;
        }
    }
    // Other formats and modes blend per pixel, skipping additive black and normal transparent
    // samples.
    for (int i = 0; i < clipped.mHeight; ++i) {
        const int sy = std::clamp(static_cast<int>((fy0 + i * stepY) >> 16), 0, srcHeight - 1);
        const size_t rowBase = static_cast<size_t>(sy) * stride;
        P* d = s.Row<P>(clipped.mY + i);
        for (int j = 0; j < clipped.mWidth; ++j) {
            uint32_t n = px[rowBase + cols[j]];
            int dx = mirror ? clipped.mX + clipped.mWidth - 1 - j : clipped.mX + j;
            if (additive) {
                if ((n & 0xFFFFFF) != 0)
                    d[dx] = static_cast<P>(AdditivePixel(f, t, d[dx], n));
            } else if ((n >> 24) != 0) {
                d[dx] = static_cast<P>(NormalPixel(f, t, d[dx], n));
            }
        }
    }
}

void StretchImpl(const LockedSurface& s, const NativeDisplay& display, MemoryImage* image, const Rect& destRect,
                 const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode, bool mirror)
{
    // An empty destination draws nothing.
    if (destRect.mWidth <= 0 || destRect.mHeight <= 0)
        return;
    // The destination is cut by the clip and then by the surface.
    const Rect clipped = destRect.Intersection(clipRect).Intersection(Rect(0, 0, s.mWidth, s.mHeight));
    const double scaleX = static_cast<double>(srcRect.mWidth) / destRect.mWidth;
    const double scaleY = static_cast<double>(srcRect.mHeight) / destRect.mHeight;
    // Mirrored, columns cut from the destination's left come from the source's right end:
    // destination width 100 clipped to x 20, width 80 at scale 1 starts the source at offset 0,
    // unmirrored at 20.
    const double srcX = mirror ? srcRect.mX + (destRect.mX + destRect.mWidth - clipped.mWidth - clipped.mX) * scaleX
                               : srcRect.mX + (clipped.mX - destRect.mX) * scaleX;
    const double srcY = srcRect.mY + (clipped.mY - destRect.mY) * scaleY;
    // The source width and height shrink by the clipped-away destination scaled back.
    const double srcW = srcRect.mWidth + (clipped.mWidth - destRect.mWidth) * scaleX;
    const double srcH = srcRect.mHeight + (clipped.mHeight - destRect.mHeight) * scaleY;
    if (srcW <= 0 || srcH <= 0 || clipped.mWidth <= 0 || clipped.mHeight <= 0)
        return;
    // Sample positions in 16.16, computed once per call.
    const int64_t fx0 = static_cast<int64_t>(srcX * 65536.0);
    const int64_t fy0 = static_cast<int64_t>(srcY * 65536.0);
    const int64_t stepX = static_cast<int64_t>(srcW / clipped.mWidth * 65536.0);
    const int64_t stepY = static_cast<int64_t>(srcH / clipped.mHeight * 65536.0);
    // Each destination column's source column is computed once and clamped to the image width.
    std::vector<int> cols(clipped.mWidth);
    for (int j = 0; j < clipped.mWidth; ++j)
        cols[j] = std::clamp(static_cast<int>((fx0 + j * stepX) >> 16), 0, image->mWidth - 1);

    const bool additive = drawMode == DRAWMODE_ADDITIVE;
    // Draw modes other than normal and additive draw nothing.
    if (!additive && drawMode != DRAWMODE_NORMAL)
        return;
    const TintFactors t(color);
    WithFormat(display, [&](auto pixel, auto f) {
        using P = decltype(pixel);
        // Stretching reads the native data; without it nothing is drawn.
        WithNativePixels(image, display, [&](auto px) {
            StretchLoop<P>(s, f, t, additive, px, image->mWidth, clipped, cols, fy0, stepY, image->mHeight, mirror);
        });
    });
}

} // namespace


// Fills are cut to the surface only; an empty result draws nothing.
void SurfaceLoops::NormalFillRect(const LockedSurface& surface, const NativeDisplay& display, const Rect& rect,
                                  const Color& color)
{
    Rect r = rect.Intersection(Rect(0, 0, surface.mWidth, surface.mHeight));
    if (r.mWidth <= 0 || r.mHeight <= 0)
        return;
    WithFormat(display, [&](auto pixel, auto f) { NormalFill<decltype(pixel)>(surface, f, r, color); });
}

void SurfaceLoops::AdditiveFillRect(const LockedSurface& surface, const NativeDisplay& display, const Rect& rect,
                                    const Color& color)
{
    Rect r = rect.Intersection(Rect(0, 0, surface.mWidth, surface.mHeight));
    if (r.mWidth <= 0 || r.mHeight <= 0)
        return;
    WithFormat(display, [&](auto pixel, auto f) { AdditiveFill<decltype(pixel)>(surface, f, r, color); });
}

// The four blits differ only in the additive and mirror flags passed to BltRuns.
void SurfaceLoops::NormalBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, int x,
                             int y, const Rect& srcRect, const Color& color)
{
    BltRuns(surface, display, src, x, y, srcRect, color, false, false);
}

void SurfaceLoops::AdditiveBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, int x,
                               int y, const Rect& srcRect, const Color& color)
{
    BltRuns(surface, display, src, x, y, srcRect, color, true, false);
}

void SurfaceLoops::NormalBltMirror(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                                   int x, int y, const Rect& srcRect, const Color& color)
{
    BltRuns(surface, display, src, x, y, srcRect, color, false, true);
}

void SurfaceLoops::AdditiveBltMirror(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                                     int x, int y, const Rect& srcRect, const Color& color)
{
    BltRuns(surface, display, src, x, y, srcRect, color, true, true);
}

// Lines are clipped per pixel to the surface inside WalkLine.
void SurfaceLoops::NormalDrawLine(const LockedSurface& surface, const NativeDisplay& display, double startX,
                                  double startY, double endX, double endY, const Color& color)
{
    WithFormat(display, [&](auto pixel, auto f) {
        DrawLineImpl<decltype(pixel)>(surface, f, startX, startY, endX, endY, color, false);
    });
}

void SurfaceLoops::AdditiveDrawLine(const LockedSurface& surface, const NativeDisplay& display, double startX,
                                    double startY, double endX, double endY, const Color& color)
{
    WithFormat(display, [&](auto pixel, auto f) {
        DrawLineImpl<decltype(pixel)>(surface, f, startX, startY, endX, endY, color, true);
    });
}

void SurfaceLoops::BltRotated(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, float x,
                              float y, const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode,
                              double angle, int centerX, int centerY)
{
    // Any draw mode other than normal or additive is ignored.
    if (drawMode != DRAWMODE_NORMAL && drawMode != DRAWMODE_ADDITIVE)
        return;
    RotatedImpl(surface, display, src, x, y, srcRect, clipRect, color, drawMode, angle, centerX, centerY);
}

void SurfaceLoops::StretchBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                              const Rect& destRect, const Rect& srcRect, const Rect& clipRect, const Color& color,
                              int drawMode, bool mirror)
{
    StretchImpl(surface, display, src, destRect, srcRect, clipRect, color, drawMode, mirror);
}

} // namespace Kivo
