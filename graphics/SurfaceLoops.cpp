#include "graphics/SurfaceLoops.h"

#include "graphics/DrawMode.h"
#include "graphics/MemoryImage.h"
#include "graphics/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Kivo {

namespace {

struct Channel {
    uint32_t mask;
    int shift;
    int bits;
    uint32_t max; // mask >> shift: the top of the add table
};

struct Format {
    Channel ch[3]; // red, green, blue
    uint32_t rgbMask;

    explicit Format(const NativeDisplay& d)
    {
        ch[0] = {static_cast<uint32_t>(d.mRedMask), d.mRedShift, d.mRedBits, 0};
        ch[1] = {static_cast<uint32_t>(d.mGreenMask), d.mGreenShift, d.mGreenBits, 0};
        ch[2] = {static_cast<uint32_t>(d.mBlueMask), d.mBlueShift, d.mBlueBits, 0};
        for (Channel& c : ch)
            c.max = c.mask >> c.shift;
        rgbMask = ch[0].mask | ch[1].mask | ch[2].mask;
    }

    // min(i, channel maximum): the add table of a channel.
    static uint32_t Add(const Channel& c, uint32_t i) { return i > c.max ? c.max : i; }
};

inline int ChannelOf(const Color& color, int i)
{
    return i == 0 ? color.red : (i == 1 ? color.green : color.blue);
}

inline uint32_t Channel8(uint32_t argb, int i)
{
    return (argb >> (16 - 8 * i)) & 0xFF;
}

bool ClipToSurface(int& x, int& y, Rect& src, const LockedSurface& s, const MemoryImage* image)
{
    if (src.mX < 0) { x -= src.mX; src.mWidth += src.mX; src.mX = 0; }
    if (src.mY < 0) { y -= src.mY; src.mHeight += src.mY; src.mY = 0; }
    if (src.mX + src.mWidth > image->mWidth) src.mWidth = image->mWidth - src.mX;
    if (src.mY + src.mHeight > image->mHeight) src.mHeight = image->mHeight - src.mY;
    if (x < 0) { src.mX -= x; src.mWidth += x; x = 0; }
    if (y < 0) { src.mY -= y; src.mHeight += y; y = 0; }
    if (x + src.mWidth > s.mWidth) src.mWidth = s.mWidth - x;
    if (y + src.mHeight > s.mHeight) src.mHeight = s.mHeight - y;
    return src.mWidth > 0 && src.mHeight > 0;
}

// The native alpha data of a source pixel (palette or full form).
struct NativeSource {
    const uint32_t* native = nullptr;
    const uint8_t* indices = nullptr;
    int stride = 0;

    NativeSource(MemoryImage* image, const NativeDisplay& display)
    {
        native = image->GetNativeAlphaData(&display);
        indices = image->mColorTable ? image->mColorIndices : nullptr;
        stride = image->mWidth;
    }
    uint32_t At(int x, int y) const
    {
        size_t i = static_cast<size_t>(y) * stride + x;
        return indices ? native[indices[i]] : native[i];
    }
};

// The 32-bit ARGB pixels of a source (palette or full form).
struct ArgbSource {
    const uint32_t* bits = nullptr;
    const uint32_t* table = nullptr;
    const uint8_t* indices = nullptr;
    int stride = 0;

    explicit ArgbSource(MemoryImage* image)
    {
        if (image->mColorTable) {
            table = image->mColorTable;
            indices = image->mColorIndices;
        } else {
            bits = image->GetBits();
        }
        stride = image->mWidth;
    }
    bool Valid() const { return bits || table; }
    uint32_t At(int x, int y) const
    {
        size_t i = static_cast<size_t>(y) * stride + x;
        return table ? table[indices[i]] : bits[i];
    }
};

// ---- per-pixel operations shared by blits, mirrored blits and stretches ----

struct TintFactors {
    bool white;
    uint32_t alpha;
    uint32_t c[3]; // tint.c' = tint.c * tint.alpha / 255

    explicit TintFactors(const Color& color)
    {
        white = color == Color::White;
        alpha = static_cast<uint32_t>(color.alpha);
        for (int i = 0; i < 3; ++i)
            c[i] = static_cast<uint32_t>(ChannelOf(color, i) * color.alpha / 255);
    }
};

// Normal blend of native pixel n (premultiplied, alpha in bits 24-31) onto d.
inline uint32_t NormalPixel(const Format& f, const TintFactors& t, uint32_t d, uint32_t n)
{
    uint32_t a = n >> 24;
    if (t.white) {
        if (a == 255)
            return n & f.rgbMask;
        uint32_t out = n & f.rgbMask;
        for (const Channel& c : f.ch)
            out += static_cast<uint32_t>((static_cast<uint64_t>(d & c.mask) * (256 - a)) >> 8) & c.mask;
        return out;
    }
    if (a == 255 && t.alpha == 255) {
        uint32_t out = 0;
        for (int i = 0; i < 3; ++i)
            out += static_cast<uint32_t>((static_cast<uint64_t>(n & f.ch[i].mask) * t.c[i]) >> 8) & f.ch[i].mask;
        return out;
    }
    uint64_t e = 256 - a * t.alpha / 255;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const Channel& c = f.ch[i];
        out |= static_cast<uint32_t>(((d & c.mask) * e + static_cast<uint64_t>(n & c.mask) * t.c[i]) >> 8) & c.mask;
    }
    return out;
}

inline uint32_t AdditivePixel(const Format& f, const TintFactors& t, uint32_t d, uint32_t n)
{
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const Channel& c = f.ch[i];
        uint32_t nc = n & c.mask;
        if (!t.white)
            nc = static_cast<uint32_t>((static_cast<uint64_t>(nc) * t.c[i]) >> 8) & c.mask;
        out |= Format::Add(c, ((d & c.mask) + nc) >> c.shift) << c.shift;
    }
    return out;
}

template <typename P>
void BltRuns(const LockedSurface& s, const NativeDisplay& display, MemoryImage* image, int x, int y, Rect src,
             const Color& color, bool additive, bool mirror)
{
    if (!ClipToSurface(x, y, src, s, image))
        return;
    const Format f(display);
    const TintFactors t(color);

    if (!additive && t.white && image->mIsVolatile) {
        // A volatile source changes too often to keep native data: blend
        // straight from its 32-bit pixels.
        ArgbSource argb(image);
        if (!argb.Valid())
            return;
        for (int row = 0; row < src.mHeight; ++row) {
            P* d = s.Row<P>(y + row);
            for (int i = 0; i < src.mWidth; ++i) {
                uint32_t sp = argb.At(src.mX + i, src.mY + row);
                uint64_t w = sp >> 24;
                int dx = mirror ? x + src.mWidth - 1 - i : x + i;
                uint32_t dp = d[dx];
                uint32_t out = 0;
                for (int k = 0; k < 3; ++k) {
                    const Channel& c = f.ch[k];
                    out |= static_cast<uint32_t>(((dp & c.mask) * (256 - w) + (c.mask >> 1) +
                                                  c.mask * Channel8(sp, k) * w / 256) >> 8) & c.mask;
                }
                d[dx] = static_cast<P>(out);
            }
        }
        return;
    }

    NativeSource ns(image, display);
    const uint8_t* rl = additive ? image->GetRLAdditiveData(&display) : image->GetRLAlphaData();
    if (!ns.native || !rl)
        return;
    for (int row = 0; row < src.mHeight; ++row) {
        P* d = s.Row<P>(y + row);
        const int sy = src.mY + row;
        const uint8_t* runs = rl + static_cast<size_t>(sy) * image->mWidth;
        int i = 0;
        while (i < src.mWidth) {
            const int sx = src.mX + i;
            const int run = std::min<int>(runs[sx], src.mWidth - i);
            const uint32_t first = ns.At(sx, sy);
            bool skip = additive ? (first & 0xFFFFFF) == 0 : (first >> 24) == 0;
            if (!skip) {
                for (int k = i; k < i + run; ++k) {
                    uint32_t n = ns.At(src.mX + k, sy);
                    int dx = mirror ? x + src.mWidth - 1 - k : x + k;
                    uint32_t dp = d[dx];
                    d[dx] = static_cast<P>(additive ? AdditivePixel(f, t, dp, n) : NormalPixel(f, t, dp, n));
                }
            }
            i += run;
        }
    }
}

template <typename P>
void NormalFill(const LockedSurface& s, const NativeDisplay& display, const Rect& rect, const Color& color)
{
    Rect r = rect.Intersection(Rect(0, 0, s.mWidth, s.mHeight));
    if (r.mWidth <= 0 || r.mHeight <= 0)
        return;
    const Format f(display);
    const uint32_t a = static_cast<uint32_t>(color.alpha);
    if (a == 255) {
        uint32_t value = 0;
        for (int i = 0; i < 3; ++i)
            value |= ((f.ch[i].mask * static_cast<uint32_t>(ChannelOf(color, i) + 1)) >> 8) & f.ch[i].mask;
        for (int y = r.mY; y < r.mY + r.mHeight; ++y)
            std::fill_n(s.Row<P>(y) + r.mX, r.mWidth, static_cast<P>(value));
        return;
    }
    uint32_t premul = 0;
    for (int i = 0; i < 3; ++i) {
        uint64_t cc = ((a * static_cast<uint32_t>(ChannelOf(color, i)) + 128) >> 8) + 1;
        premul += static_cast<uint32_t>((f.ch[i].mask * cc) >> 8) & f.ch[i].mask;
    }
    for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
        P* d = s.Row<P>(y) + r.mX;
        for (int x = 0; x < r.mWidth; ++x) {
            uint32_t dp = d[x];
            uint32_t out = premul;
            for (const Channel& c : f.ch)
                out += static_cast<uint32_t>((c.mask + static_cast<uint64_t>(dp & c.mask) * (256 - a)) >> 8) & c.mask;
            d[x] = static_cast<P>(out);
        }
    }
}

template <typename P>
void AdditiveFill(const LockedSurface& s, const NativeDisplay& display, const Rect& rect, const Color& color)
{
    Rect r = rect.Intersection(Rect(0, 0, s.mWidth, s.mHeight));
    if (r.mWidth <= 0 || r.mHeight <= 0)
        return;
    const Format f(display);
    uint32_t add[3];
    for (int i = 0; i < 3; ++i)
        add[i] = static_cast<uint32_t>(ChannelOf(color, i) * color.alpha / 255) >> (8 - f.ch[i].bits);
    for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
        P* d = s.Row<P>(y) + r.mX;
        for (int x = 0; x < r.mWidth; ++x) {
            uint32_t dp = d[x];
            uint32_t out = 0;
            for (int i = 0; i < 3; ++i) {
                const Channel& c = f.ch[i];
                out |= Format::Add(c, ((dp & c.mask) >> c.shift) + add[i]) << c.shift;
            }
            d[x] = static_cast<P>(out);
        }
    }
}

// The line walk: a Bresenham-style decision value on the major axis, started
// from the end point with the smaller major coordinate.
template <typename P, typename Plot>
void WalkLine(const LockedSurface& s, double x0, double y0, double x1, double y1, Plot plot)
{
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
    const double frac = min0 - std::trunc(min0);
    int decision = static_cast<int>(2 * minorDelta - majorDelta + frac * 2 * minorDelta);
    const int minorLow = static_cast<int>(std::min(min0, min1));
    const int minorHigh = static_cast<int>(std::max(min0, min1));
    while (true) {
        int px = xMajor ? major : minor;
        int py = xMajor ? minor : major;
        if (px >= 0 && py >= 0 && px < s.mWidth && py < s.mHeight)
            plot(s.Row<P>(py) + px);
        if (major + 1 > maj1)
            break;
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

template <typename P>
void DrawLineImpl(const LockedSurface& s, const NativeDisplay& display, double x0, double y0, double x1, double y1,
                  const Color& color, bool additive)
{
    const Format f(display);
    const uint32_t a = static_cast<uint32_t>(color.alpha);
    if (additive) {
        uint32_t add[3];
        for (int i = 0; i < 3; ++i)
            add[i] = static_cast<uint32_t>(ChannelOf(color, i) * color.alpha / 255) >> (8 - f.ch[i].bits);
        WalkLine<P>(s, x0, y0, x1, y1, [&](P* p) {
            uint32_t dp = *p;
            uint32_t out = 0;
            for (int i = 0; i < 3; ++i)
                out |= Format::Add(f.ch[i], ((dp & f.ch[i].mask) >> f.ch[i].shift) + add[i]) << f.ch[i].shift;
            *p = static_cast<P>(out);
        });
        return;
    }
    if (a == 255) {
        uint32_t value = 0;
        for (int i = 0; i < 3; ++i) {
            const Channel& c = f.ch[i];
            value |= static_cast<uint32_t>(((c.mask >> 1) + static_cast<uint64_t>(c.mask) * ChannelOf(color, i)) >> 8) &
                     c.mask;
        }
        WalkLine<P>(s, x0, y0, x1, y1, [&](P* p) { *p = static_cast<P>(value); });
        return;
    }
    uint32_t premul = 0;
    for (int i = 0; i < 3; ++i) {
        const Channel& c = f.ch[i];
        uint64_t cc = (a * static_cast<uint32_t>(ChannelOf(color, i)) + 128) >> 8;
        premul += static_cast<uint32_t>(((c.mask >> 1) + c.mask * cc) >> 8) & c.mask;
    }
    WalkLine<P>(s, x0, y0, x1, y1, [&](P* p) {
        uint32_t dp = *p;
        uint32_t out = premul;
        for (const Channel& c : f.ch)
            out += static_cast<uint32_t>(((c.mask >> 1) + static_cast<uint64_t>(dp & c.mask) * (256 - a)) >> 8) & c.mask;
        *p = static_cast<P>(out);
    });
}

template <typename P>
void RotatedImpl(const LockedSurface& s, const NativeDisplay& display, MemoryImage* image, float x, float y,
                 const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode, double angle,
                 int centerX, int centerY)
{
    Rect src = srcRect.Intersection(Rect(0, 0, image->mWidth, image->mHeight));
    if (src != srcRect)
        return;
    RotatedGeometry geo;
    if (!geo.Setup(x, y, src.mWidth, src.mHeight, clipRect.Intersection(Rect(0, 0, s.mWidth, s.mHeight)), angle,
                   centerX, centerY))
        return;
    ArgbSource argb(image);
    if (!argb.Valid())
        return;
    const Format f(display);
    const TintFactors t(color);
    const bool additive = drawMode == DRAWMODE_ADDITIVE;
    for (int py = geo.mBox.mY; py < geo.mBox.mY + geo.mBox.mHeight; ++py) {
        int64_t sx0, sy0;
        int first, last;
        if (!geo.Row(py, sx0, sy0, first, last))
            continue;
        P* d = s.Row<P>(py) + geo.mBox.mX;
        int64_t sxPos = sx0 + first * geo.mStepX;
        int64_t syPos = sy0 + first * geo.mStepY;
        for (int k = first; k <= last; ++k, sxPos += geo.mStepX, syPos += geo.mStepY) {
            const int ix = static_cast<int>(sxPos >> 16) + src.mX;
            const int iy = static_cast<int>(syPos >> 16) + src.mY;
            const uint32_t fx = (static_cast<uint32_t>(sxPos) & 0xFFFE) + 1;
            const uint32_t fy = (static_cast<uint32_t>(syPos) & 0xFFFE) + 1;
            const uint32_t p00 = argb.At(ix, iy), p01 = argb.At(ix + 1, iy);
            const uint32_t p10 = argb.At(ix, iy + 1), p11 = argb.At(ix + 1, iy + 1);
            const uint32_t w00 = ((((0x10000 - fx) * (0x10000 - fy)) >> 16) * (p00 >> 24)) >> 16;
            const uint32_t w01 = (((fx * (0x10000 - fy)) >> 16) * (p01 >> 24)) >> 16;
            const uint32_t w10 = ((((0x10000 - fx) * fy) >> 16) * (p10 >> 24)) >> 16;
            const uint32_t w11 = (((fx * fy) >> 16) * (p11 >> 24)) >> 16;
            uint32_t total = w00 + w01 + w10 + w11;
            if (total == 0)
                continue;
            if (!t.white && !additive)
                total = total * t.alpha / 255;
            const uint32_t dp = d[k];
            uint32_t out = 0;
            for (int i = 0; i < 3; ++i) {
                const Channel& c = f.ch[i];
                uint32_t sum = w00 * Channel8(p00, i) + w01 * Channel8(p01, i) + w10 * Channel8(p10, i) +
                               w11 * Channel8(p11, i);
                if (!t.white)
                    sum = (sum * t.c[i]) >> 8;
                uint32_t value = sum >> (16 - c.bits);
                if (additive)
                    out |= Format::Add(c, ((dp & c.mask) >> c.shift) + value) << c.shift;
                else
                    out |= (value << c.shift) +
                           (static_cast<uint32_t>((static_cast<uint64_t>(dp & c.mask) * (256 - total)) >> 8) & c.mask);
            }
            d[k] = static_cast<P>(out);
        }
    }
}

template <typename P>
void StretchImpl(const LockedSurface& s, const NativeDisplay& display, MemoryImage* image, const Rect& destRect,
                 const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode, bool mirror)
{
    if (destRect.mWidth <= 0 || destRect.mHeight <= 0)
        return;
    const Rect clipped = destRect.Intersection(clipRect).Intersection(Rect(0, 0, s.mWidth, s.mHeight));
    const double scaleX = static_cast<double>(srcRect.mWidth) / destRect.mWidth;
    const double scaleY = static_cast<double>(srcRect.mHeight) / destRect.mHeight;
    const double srcX = mirror ? srcRect.mX + (destRect.mX + destRect.mWidth - clipped.mWidth - clipped.mX) * scaleX
                               : srcRect.mX + (clipped.mX - destRect.mX) * scaleX;
    const double srcY = srcRect.mY + (clipped.mY - destRect.mY) * scaleY;
    const double srcW = srcRect.mWidth + (clipped.mWidth - destRect.mWidth) * scaleX;
    const double srcH = srcRect.mHeight + (clipped.mHeight - destRect.mHeight) * scaleY;
    if (srcW <= 0 || srcH <= 0 || clipped.mWidth <= 0 || clipped.mHeight <= 0)
        return;
    // Sample positions in 16.16, computed once per call.
    const int64_t fx0 = static_cast<int64_t>(srcX * 65536.0);
    const int64_t fy0 = static_cast<int64_t>(srcY * 65536.0);
    const int64_t stepX = static_cast<int64_t>(srcW / clipped.mWidth * 65536.0);
    const int64_t stepY = static_cast<int64_t>(srcH / clipped.mHeight * 65536.0);
    std::vector<int> cols(clipped.mWidth);
    for (int j = 0; j < clipped.mWidth; ++j)
        cols[j] = std::clamp(static_cast<int>((fx0 + j * stepX) >> 16), 0, image->mWidth - 1);

    const bool additive = drawMode == DRAWMODE_ADDITIVE;
    if (!additive && drawMode != DRAWMODE_NORMAL)
        return;
    NativeSource ns(image, display);
    if (!ns.native)
        return;
    const Format f(display);
    const TintFactors t(color);
    for (int i = 0; i < clipped.mHeight; ++i) {
        const int sy = std::clamp(static_cast<int>((fy0 + i * stepY) >> 16), 0, image->mHeight - 1);
        P* d = s.Row<P>(clipped.mY + i);
        for (int j = 0; j < clipped.mWidth; ++j) {
            uint32_t n = ns.At(cols[j], sy);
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

} // namespace


void SurfaceLoops::NormalFillRect(const LockedSurface& surface, const NativeDisplay& display, const Rect& rect,
                                  const Color& color)
{
    if (display.mBitsPerPixel == 16)
        NormalFill<uint16_t>(surface, display, rect, color);
    else if (display.mBitsPerPixel == 32)
        NormalFill<uint32_t>(surface, display, rect, color);
}

void SurfaceLoops::AdditiveFillRect(const LockedSurface& surface, const NativeDisplay& display, const Rect& rect,
                                    const Color& color)
{
    if (display.mBitsPerPixel == 16)
        AdditiveFill<uint16_t>(surface, display, rect, color);
    else if (display.mBitsPerPixel == 32)
        AdditiveFill<uint32_t>(surface, display, rect, color);
}

void SurfaceLoops::NormalBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, int x,
                             int y, const Rect& srcRect, const Color& color)
{
    if (display.mBitsPerPixel == 16)
        BltRuns<uint16_t>(surface, display, src, x, y, srcRect, color, false, false);
    else if (display.mBitsPerPixel == 32)
        BltRuns<uint32_t>(surface, display, src, x, y, srcRect, color, false, false);
}

void SurfaceLoops::AdditiveBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, int x,
                               int y, const Rect& srcRect, const Color& color)
{
    if (display.mBitsPerPixel == 16)
        BltRuns<uint16_t>(surface, display, src, x, y, srcRect, color, true, false);
    else if (display.mBitsPerPixel == 32)
        BltRuns<uint32_t>(surface, display, src, x, y, srcRect, color, true, false);
}

void SurfaceLoops::NormalBltMirror(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                                   int x, int y, const Rect& srcRect, const Color& color)
{
    if (display.mBitsPerPixel == 16)
        BltRuns<uint16_t>(surface, display, src, x, y, srcRect, color, false, true);
    else if (display.mBitsPerPixel == 32)
        BltRuns<uint32_t>(surface, display, src, x, y, srcRect, color, false, true);
}

void SurfaceLoops::AdditiveBltMirror(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                                     int x, int y, const Rect& srcRect, const Color& color)
{
    if (display.mBitsPerPixel == 16)
        BltRuns<uint16_t>(surface, display, src, x, y, srcRect, color, true, true);
    else if (display.mBitsPerPixel == 32)
        BltRuns<uint32_t>(surface, display, src, x, y, srcRect, color, true, true);
}

void SurfaceLoops::NormalDrawLine(const LockedSurface& surface, const NativeDisplay& display, double startX,
                                  double startY, double endX, double endY, const Color& color)
{
    if (display.mBitsPerPixel == 16)
        DrawLineImpl<uint16_t>(surface, display, startX, startY, endX, endY, color, false);
    else if (display.mBitsPerPixel == 32)
        DrawLineImpl<uint32_t>(surface, display, startX, startY, endX, endY, color, false);
}

void SurfaceLoops::AdditiveDrawLine(const LockedSurface& surface, const NativeDisplay& display, double startX,
                                    double startY, double endX, double endY, const Color& color)
{
    if (display.mBitsPerPixel == 16)
        DrawLineImpl<uint16_t>(surface, display, startX, startY, endX, endY, color, true);
    else if (display.mBitsPerPixel == 32)
        DrawLineImpl<uint32_t>(surface, display, startX, startY, endX, endY, color, true);
}

void SurfaceLoops::BltRotated(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, float x,
                              float y, const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode,
                              double angle, int centerX, int centerY)
{
    if (drawMode != DRAWMODE_NORMAL && drawMode != DRAWMODE_ADDITIVE)
        return;
    if (display.mBitsPerPixel == 16)
        RotatedImpl<uint16_t>(surface, display, src, x, y, srcRect, clipRect, color, drawMode, angle, centerX, centerY);
    else if (display.mBitsPerPixel == 32)
        RotatedImpl<uint32_t>(surface, display, src, x, y, srcRect, clipRect, color, drawMode, angle, centerX, centerY);
}

void SurfaceLoops::StretchBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                              const Rect& destRect, const Rect& srcRect, const Rect& clipRect, const Color& color,
                              int drawMode, bool mirror)
{
    if (display.mBitsPerPixel == 16)
        StretchImpl<uint16_t>(surface, display, src, destRect, srcRect, clipRect, color, drawMode, mirror);
    else if (display.mBitsPerPixel == 32)
        StretchImpl<uint32_t>(surface, display, src, destRect, srcRect, clipRect, color, drawMode, mirror);
}

} // namespace Kivo
