#include "graphics/MemoryImage.h"
#include "graphics/SurfaceLoops.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kivo;

namespace {

NativeDisplay Format565()
{
    NativeDisplay d;
    d.SetPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    return d;
}

template <typename P>
struct Surface {
    int w, h;
    std::vector<P> px;
    LockedSurface lock;
    Surface(int width, int height, P fill) : w(width), h(height), px(static_cast<size_t>(width) * height, fill)
    {
        lock = LockedSurface(px.data(), width * static_cast<int>(sizeof(P)), width, height);
    }
    P At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

} // namespace

TEST(SurfaceLoopsTest, FillsIn32And16Bit)
{
    const NativeDisplay& d32 = NativeDisplay::Default();
    Surface<uint32_t> s(4, 4, 0x00FFFFFF);
    SurfaceLoops::NormalFillRect(s.lock, d32, Rect(1, 1, 2, 2), Color(255, 0, 128));
    EXPECT_EQ(s.At(1, 1), 0xFF0080u); // (mask * (c + 1)) >> 8 per channel
    EXPECT_EQ(s.At(0, 0), 0xFFFFFFu);
    SurfaceLoops::NormalFillRect(s.lock, d32, Rect(-5, 3, 100, 9), Color(0, 0, 0, 128)); // clipped
    // Half black over white: t = 0 + mask*1>>8 per channel, plus the kept half of white.
    uint32_t expected = 0;
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu}) {
        expected += ((mask * 1) >> 8) & mask;
        expected += ((mask + uint64_t(0xFFFFFF & mask) * 128) >> 8) & mask;
    }
    EXPECT_EQ(s.At(2, 3), expected);

    const NativeDisplay d16 = Format565();
    Surface<uint16_t> s16(3, 1, 0);
    SurfaceLoops::NormalFillRect(s16.lock, d16, Rect(0, 0, 3, 1), Color(255, 255, 255));
    EXPECT_EQ(s16.At(2, 0), 0xFFFF);
    // Additive: 31 + (200 >> 3) saturates red at 31; green 63 + ...; blue stays.
    Surface<uint16_t> a16(1, 1, 0x0800 * 30);
    SurfaceLoops::AdditiveFillRect(a16.lock, d16, Rect(0, 0, 1, 1), Color(200, 8, 0, 255));
    EXPECT_EQ(a16.At(0, 0) >> 11, 31);
    EXPECT_EQ((a16.At(0, 0) >> 5) & 0x3F, 2);
    EXPECT_EQ(a16.At(0, 0) & 0x1F, 0);
}

TEST(SurfaceLoopsTest, BlitsFromNativeDataAndRuns)
{
    MemoryImage img;
    uint32_t px[4] = {0xFFFF0000, 0x00FFFFFF, 0x80FFFFFF, 0xFF0000FF};
    img.SetBits(px, 4, 1);
    const NativeDisplay d16 = Format565();
    Surface<uint16_t> s(6, 1, 0x07E0); // green
    SurfaceLoops::NormalBlt(s.lock, d16, &img, 1, 0, Rect(0, 0, 4, 1), Color::White);
    EXPECT_EQ(s.At(0, 0), 0x07E0);
    EXPECT_EQ(s.At(1, 0), 0xF800); // opaque: native bits copied
    EXPECT_EQ(s.At(2, 0), 0x07E0); // transparent: skipped
    // Alpha 128 white: N = 16/32/16 premultiplied, plus half of the green.
    uint16_t n = (16 << 11) | (32 << 5) | 16;
    uint16_t half = ((0x07E0u * 128) >> 8) & 0x07E0;
    EXPECT_EQ(s.At(3, 0), n + half);
    EXPECT_EQ(s.At(4, 0), 0x001F);

    // Mirrored: the destination row is written from its right end.
    Surface<uint16_t> m(4, 1, 0);
    SurfaceLoops::NormalBltMirror(m.lock, d16, &img, 0, 0, Rect(0, 0, 4, 1), Color::White);
    EXPECT_EQ(m.At(3, 0), 0xF800);
    EXPECT_EQ(m.At(0, 0), 0x001F);

    // Tinted opaque run with tint alpha 255: channels scaled by the tint.
    Surface<uint32_t> t(1, 1, 0);
    img.FreeDisplayFormatData(); // native data was built for 5-6-5 above
    SurfaceLoops::NormalBlt(t.lock, NativeDisplay::Default(), &img, 0, 0, Rect(0, 0, 1, 1), Color(128, 255, 255));
    EXPECT_EQ(t.At(0, 0), ((0xFF0000u * 128) >> 8) & 0xFF0000);
}

TEST(SurfaceLoopsTest, AdditiveBlitSkipsBlackAndSaturates)
{
    MemoryImage img;
    uint32_t px[2] = {0xFF000000, 0xFF808080};
    img.SetBits(px, 2, 1);
    Surface<uint32_t> s(2, 1, 0x909090);
    SurfaceLoops::AdditiveBlt(s.lock, NativeDisplay::Default(), &img, 0, 0, Rect(0, 0, 2, 1), Color::White);
    EXPECT_EQ(s.At(0, 0), 0x909090u);
    EXPECT_EQ(s.At(1, 0), 0xFFFFFFu);
}

TEST(SurfaceLoopsTest, VolatileSourceBlendsFromItsPixels)
{
    MemoryImage img;
    uint32_t px = 0x80FF0000;
    img.SetBits(&px, 1, 1);
    img.SetVolatile(true);
    Surface<uint32_t> s(1, 1, 0x0000FF);
    SurfaceLoops::NormalBlt(s.lock, NativeDisplay::Default(), &img, 0, 0, Rect(0, 0, 1, 1), Color::White);
    EXPECT_EQ(img.mNativeAlphaData, nullptr);
    uint32_t expect = 0;
    for (auto [mask, c] : {std::pair<uint64_t, uint64_t>{0xFF0000, 255}, {0xFF00, 0}, {0xFF, 0}})
        expect |= static_cast<uint32_t>(((0x0000FF & mask) * 128 + (mask >> 1) + mask * c * 128 / 256) >> 8) & mask;
    EXPECT_EQ(s.At(0, 0), expect);
}

TEST(SurfaceLoopsTest, RotatedAndStretched)
{
    MemoryImage img;
    std::vector<uint32_t> px(4 * 4, 0xFFFFFFFF);
    img.SetBits(px.data(), 4, 4);
    Surface<uint32_t> s(8, 8, 0);
    SurfaceLoops::BltRotated(s.lock, NativeDisplay::Default(), &img, 2, 2, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8),
                             Color::White, 0, 0.0, 2, 2);
    // Weight ((0xFFFF * 0xFFFF) >> 16) * 255 >> 16 = 254; no opaque shortcut.
    uint32_t c = 254 * 255 >> 8;
    EXPECT_EQ(s.At(2, 2), (c << 16) | (c << 8) | c);
    EXPECT_EQ(s.At(5, 2), 0u);

    Surface<uint16_t> st(8, 2, 0);
    uint32_t two[2] = {0xFFFF0000, 0xFF0000FF};
    MemoryImage src;
    src.SetBits(two, 2, 1);
    SurfaceLoops::StretchBlt(st.lock, Format565(), &src, Rect(0, 0, 8, 1), Rect(0, 0, 2, 1), Rect(0, 0, 8, 2),
                             Color::White, 0, false);
    EXPECT_EQ(st.At(0, 0), 0xF800);
    EXPECT_EQ(st.At(3, 0), 0xF800);
    EXPECT_EQ(st.At(4, 0), 0x001F);
    SurfaceLoops::StretchBlt(st.lock, Format565(), &src, Rect(0, 1, 8, 1), Rect(0, 0, 2, 1), Rect(0, 0, 8, 2),
                             Color::White, 0, true);
    EXPECT_EQ(st.At(0, 1), 0x001F);
    EXPECT_EQ(st.At(7, 1), 0xF800);
}

TEST(SurfaceLoopsTest, LineWalk)
{
    Surface<uint32_t> s(10, 10, 0);
    SurfaceLoops::NormalDrawLine(s.lock, NativeDisplay::Default(), 7, 5, 1, 2, Color::White);
    // Walked from the smaller x; ends at x 7; y moves from 2 to 5.
    int lit = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            lit += s.At(x, y) != 0;
    EXPECT_EQ(lit, 7);
    // Opaque colours use ((mask >> 1) + mask * c) >> 8: 255 gives 254.
    EXPECT_EQ(s.At(1, 2), 0xFEFEFEu);
    EXPECT_EQ(s.At(7, 5), 0xFEFEFEu);
    for (int x = 1; x <= 7; ++x) {
        int column = 0;
        for (int y = 0; y < 10; ++y)
            column += s.At(x, y) != 0;
        EXPECT_EQ(column, 1) << x;
    }
}
