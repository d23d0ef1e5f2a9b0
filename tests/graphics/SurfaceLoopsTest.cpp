/*
 * Checks the SurfaceLoops drawing routines (fills, plain, mirrored and additive blits, stretched
 * and rotated blits, and lines) on raw pixel buffers locked as surfaces in 32-bit and 16-bit
 * layouts. The first tests work single pixels out by hand. The later ones draw onto random
 * surfaces with padded rows in four channel layouts and rebuild every pixel from the formulas in
 * Ref, several of them once per level through KivoTest::AtEveryLevel. Each such check copies the
 * surface before drawing, applies the formula to the copy over the clipped area, compares the two
 * with ExpectSame, and returns at the first fatal failure.
 */
#include "KernelLevels.h"
#include "graphics/MemoryImage.h"
#include "graphics/SurfaceLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Kivo;

namespace {

// Builds a 16-bit display with red in the top five bits, green in the middle six and blue in the
// low five; every test that needs the 5-6-5 layout takes it from here.
NativeDisplay Format565()
{
    NativeDisplay d;
    d.SetPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    return d;
}

// Pixels of type P in a tightly packed vector (the pitch is width times sizeof(P)) with a
// LockedSurface over them; the vector is never resized after construction, so the lock keeps
// pointing at its buffer.
template <typename P>
struct Surface {
    int w, h;
    std::vector<P> px;
    LockedSurface lock;
    Surface(int width, int height, P fill) : w(width), h(height), px(static_cast<size_t>(width) * height, fill)
    {
        // The lock needs px.data(), so it is assigned in the body once px holds its buffer.
        lock = LockedSurface(px.data(), width * static_cast<int>(sizeof(P)), width, height);
    }
    // Row-major read with a stride of w pixels and no bounds check, so callers keep x and y inside
    // the surface.
    P At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

} // namespace

TEST(SurfaceLoopsTest, FillsIn32And16Bit)
{
    const NativeDisplay& d32 = NativeDisplay::Default();
    Surface<uint32_t> s(4, 4, 0x00FFFFFF);
    // Worked per channel: green gives (0xFF00 * 1) >> 8 = 0xFF, which the mask removes; blue gives
    // (0xFF * 129) >> 8 = 0x80.
    SurfaceLoops::NormalFillRect(s.lock, d32, Rect(1, 1, 2, 2), Color(255, 0, 128));
    EXPECT_EQ(s.At(1, 1), 0xFF0080u); // (mask * (c + 1)) >> 8 per channel
    // Pixels outside the rectangle keep their value.
    EXPECT_EQ(s.At(0, 0), 0xFFFFFFu);
    // The rectangle runs past the left, right and bottom edges and is cut down to row 3, columns 0
    // to 3.
    SurfaceLoops::NormalFillRect(s.lock, d32, Rect(-5, 3, 100, 9), Color(0, 0, 0, 128)); // clipped
    // Half black over white: t = 0 + mask*1>>8 per channel, plus the kept half of white.
    uint32_t expected = 0;
    // Worked: red keeps (0xFF0000 * 129) >> 8 = 0x807000, masked to 0x800000, and gains nothing
    // from black; blue keeps 32895 >> 8 = 0x80; so the total is 0x808080.
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu}) {
        expected += ((mask * 1) >> 8) & mask;
        expected += ((mask + uint64_t(0xFFFFFF & mask) * 128) >> 8) & mask;
    }
    EXPECT_EQ(s.At(2, 3), expected);

    const NativeDisplay d16 = Format565();
    Surface<uint16_t> s16(3, 1, 0);
    // Opaque white in 5-6-5: (0xF800 * 256) >> 8 fills the red mask, and green and blue fill
    // theirs the same way, so every bit is set.
    SurfaceLoops::NormalFillRect(s16.lock, d16, Rect(0, 0, 3, 1), Color(255, 255, 255));
    EXPECT_EQ(s16.At(2, 0), 0xFFFF);
    // Additive: 31 + (200 >> 3) saturates red at 31; green 63 + ...; blue stays.
    Surface<uint16_t> a16(1, 1, 0x0800 * 30);
    SurfaceLoops::AdditiveFillRect(a16.lock, d16, Rect(0, 0, 1, 1), Color(200, 8, 0, 255));
    EXPECT_EQ(a16.At(0, 0) >> 11, 31);
    // Green adds 8 scaled by alpha 255 and cut to six bits, 8 >> 2 = 2, to a green of 0.
    EXPECT_EQ((a16.At(0, 0) >> 5) & 0x3F, 2);
    EXPECT_EQ(a16.At(0, 0) & 0x1F, 0);
}

TEST(SurfaceLoopsTest, BlitsFromNativeDataAndRuns)
{
    MemoryImage img;
    // One pixel of each alpha class: opaque red, transparent white, half-alpha white, opaque blue.
    // Drawn at x 1, the image covers destination columns 1 to 4, so columns 0 and 5 are never
    // written.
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
    // The destination keeps (256 - 128) / 256 of its green: 0x07E0 * 128 >> 8 = 0x03F0, masked to
    // 0x03E0 (green 31); with the image's 32, green comes to 63.
    uint16_t half = ((0x07E0u * 128) >> 8) & 0x07E0;
    EXPECT_EQ(s.At(3, 0), n + half);
    EXPECT_EQ(s.At(4, 0), 0x001F);

    // Mirrored: the destination row is written from its right end.
    Surface<uint16_t> m(4, 1, 0);
    // Drawn at x 0 over a four-pixel row, source column 0 lands at destination column 3 and source
    // column 3 at column 0.
    SurfaceLoops::NormalBltMirror(m.lock, d16, &img, 0, 0, Rect(0, 0, 4, 1), Color::White);
    EXPECT_EQ(m.At(3, 0), 0xF800);
    EXPECT_EQ(m.At(0, 0), 0x001F);

    // Tinted opaque run with tint alpha 255: channels scaled by the tint.
    Surface<uint32_t> t(1, 1, 0);
    img.FreeDisplayFormatData(); // native data was built for 5-6-5 above
    // A tint with red 128 and alpha 255 on opaque red: red becomes 0xFF0000 * 128 >> 8, masked to
    // 0x800000; the source has no green or blue to scale.
    SurfaceLoops::NormalBlt(t.lock, NativeDisplay::Default(), &img, 0, 0, Rect(0, 0, 1, 1), Color(128, 255, 255));
    EXPECT_EQ(t.At(0, 0), ((0xFF0000u * 128) >> 8) & 0xFF0000);
}

TEST(SurfaceLoopsTest, MirroredBlitCutByAnEdgeShowsTheRightEnd)
{
    // Three distinct opaque columns: red, green, blue. Mirrored, an unclipped
    // row reads blue, green, red.
    MemoryImage img;
    uint32_t px[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    img.SetBits(px, 3, 1);
    // Where the mirrored three-pixel row is drawn, and which source column each of four
    // destination pixels should then show.
    struct Cut {
        const char* name;
        int x;
        int expect[4]; // source column shown at each of four destination pixels, -1 untouched
    };
    // Mirrored, source column i lands at x + 2 - i. At x -1, column 2 would land at -1, so
    // destination pixels 0 and 1 show columns 1 and 0.
    const Cut cuts[] = {
        {"left", -1, {1, 0, -1, -1}},  // blue falls off the left
        {"left by two", -2, {0, -1, -1, -1}},
        {"right", 2, {-1, -1, 2, 1}},  // red falls off the right
        {"inside", 1, {-1, 2, 1, 0}},
    };
    const NativeDisplay d16 = Format565();
    for (int bits : {16, 32}) {
        const NativeDisplay& d = bits == 16 ? d16 : NativeDisplay::Default();
        // Native data is built for one display layout, so it is freed before each switch between
        // 16 and 32 bits.
        img.FreeDisplayFormatData();
        for (bool additive : {false, true}) {
            for (const Cut& c : cuts) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bits) + (additive ? " additive" : " normal"));
                Surface<uint32_t> s32(4, 1, 0);
                Surface<uint16_t> s16(4, 1, 0);
                // Both surfaces exist on every pass; only the one matching the depth is drawn into
                // and read.
                const LockedSurface& lock = bits == 16 ? s16.lock : s32.lock;
                if (additive)
                    SurfaceLoops::AdditiveBltMirror(lock, d, &img, c.x, 0, Rect(0, 0, 3, 1), Color::White);
                else
                    SurfaceLoops::NormalBltMirror(lock, d, &img, c.x, 0, Rect(0, 0, 3, 1), Color::White);
                for (int x = 0; x < 4; ++x) {
                    const uint32_t got = bits == 16 ? s16.At(x, 0) : s32.At(x, 0);
                    const uint32_t native16[3] = {0xF800, 0x07E0, 0x001F};
                    // Untouched pixels stay 0. Drawn ones are opaque, so normal and additive blits
                    // over the zero destination give the same value: the 5-6-5 bits, or the colour
                    // bits of the ARGB pixel.
                    const uint32_t want =
                        c.expect[x] < 0 ? 0 : bits == 16 ? native16[c.expect[x]] : px[c.expect[x]] & 0xFFFFFF;
                    EXPECT_EQ(got, want) << "x=" << x;
                }
            }
        }
    }
}

TEST(SurfaceLoopsTest, AdditiveBlitSkipsBlackAndSaturates)
{
    MemoryImage img;
    uint32_t px[2] = {0xFF000000, 0xFF808080};
    img.SetBits(px, 2, 1);
    Surface<uint32_t> s(2, 1, 0x909090);
    // The black pixel is skipped, leaving 0x909090; 0x80 + 0x90 = 0x110 per channel saturates to
    // 0xFF.
    SurfaceLoops::AdditiveBlt(s.lock, NativeDisplay::Default(), &img, 0, 0, Rect(0, 0, 2, 1), Color::White);
    EXPECT_EQ(s.At(0, 0), 0x909090u);
    EXPECT_EQ(s.At(1, 0), 0xFFFFFFu);
}

TEST(SurfaceLoopsTest, VolatileSourceBlendsFromItsPixels)
{
    MemoryImage img;
    uint32_t px = 0x80FF0000;
    img.SetBits(&px, 1, 1);
    // A volatile image is blended from its ARGB pixels without building native alpha data, which
    // the check below sees as a pointer that is still null.
    img.SetVolatile(true);
    Surface<uint32_t> s(1, 1, 0x0000FF);
    SurfaceLoops::NormalBlt(s.lock, NativeDisplay::Default(), &img, 0, 0, Rect(0, 0, 1, 1), Color::White);
    EXPECT_EQ(img.mNativeAlphaData, nullptr);
    uint32_t expect = 0;
    // Per channel: destination times (256 - 128), plus half the mask, plus mask × c × 128 / 256,
    // then >> 8. Red: (0x7F8000 + 0xFF0000 × 255 / 2) >> 8 = 0x7F8000, masked to 0x7F0000. Blue:
    // (0xFF × 128 + 0x7F) >> 8 = 0x7F. So the pixel is 0x7F007F.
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
    // Angle 0 at the whole position (2, 2), turned about (2, 2): each destination pixel takes
    // exactly one source pixel.
    SurfaceLoops::BltRotated(s.lock, NativeDisplay::Default(), &img, 2, 2, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8),
                             Color::White, 0, 0.0, 2, 2);
    // Weight ((0xFFFF * 0xFFFF) >> 16) * 255 >> 16 = 254; no opaque shortcut.
    uint32_t c = 254 * 255 >> 8;
    // 254 × 255 >> 8 = 253 in each channel; the black destination adds nothing.
    EXPECT_EQ(s.At(2, 2), (c << 16) | (c << 8) | c);
    // Whole pixels: the image covers its 4 x 4 square, its last column and row included.
    EXPECT_EQ(s.At(5, 5), (c << 16) | (c << 8) | c);
    // Column 6, row 6 and column 1 lie outside the square from (2, 2) to (5, 5).
    EXPECT_EQ(s.At(6, 2), 0u);
    EXPECT_EQ(s.At(2, 6), 0u);
    EXPECT_EQ(s.At(1, 2), 0u);

    Surface<uint16_t> st(8, 2, 0);
    uint32_t two[2] = {0xFFFF0000, 0xFF0000FF};
    MemoryImage src;
    src.SetBits(two, 2, 1);
    // Two source pixels stretched to eight: each covers four destination pixels, red in 0 to 3 and
    // blue in 4 to 7.
    SurfaceLoops::StretchBlt(st.lock, Format565(), &src, Rect(0, 0, 8, 1), Rect(0, 0, 2, 1), Rect(0, 0, 8, 2),
                             Color::White, 0, false);
    EXPECT_EQ(st.At(0, 0), 0xF800);
    EXPECT_EQ(st.At(3, 0), 0xF800);
    EXPECT_EQ(st.At(4, 0), 0x001F);
    // Mirrored, the row is written from its right end, so blue comes first and red last.
    SurfaceLoops::StretchBlt(st.lock, Format565(), &src, Rect(0, 1, 8, 1), Rect(0, 0, 2, 1), Rect(0, 0, 8, 2),
                             Color::White, 0, true);
    EXPECT_EQ(st.At(0, 1), 0x001F);
    EXPECT_EQ(st.At(7, 1), 0xF800);
}

TEST(SurfaceLoopsTest, QuarterTurnsCoverTheTurnedImagePixelForPixel)
{
    // An asymmetric 5 x 3 image, every pixel its own colour, turned about
    // (2, 1) at whole positions. A source pixel's centre (sx + 0.5, sy + 0.5)
    // lands at x + cx + (sx + 0.5 - cx) cos + (sy + 0.5 - cy) sin, and
    // y + cy + (sy + 0.5 - cy) cos - (sx + 0.5 - cx) sin.
    const int w = 5, h = 3, cx = 2, cy = 1, x = 7, y = 6;
    std::vector<uint32_t> px(w * h);
    for (int i = 0; i < w * h; ++i)
        px[i] = 0xFF000000u | static_cast<uint32_t>(i * 17 + 4) << 16 | static_cast<uint32_t>(250 - i * 13) << 8 |
                static_cast<uint32_t>(i * 5);
    MemoryImage img;
    img.SetBits(px.data(), w, h);
    struct Turn {
        double angle;
        int c, s;
    };
    // c and s are the exact cosine and sine of each angle, so the expected positions are worked
    // out in whole numbers.
    const Turn turns[] = {{M_PI / 2, 0, 1}, {M_PI, -1, 0}, {3 * M_PI / 2, 0, -1}};
    for (int bits : {32, 16}) {
        // The display is copied per depth, and the native data is freed so that it is rebuilt for
        // that layout.
        const NativeDisplay d = bits == 32 ? NativeDisplay::Default() : Format565();
        img.FreeDisplayFormatData();
        for (const Turn& t : turns) {
            SCOPED_TRACE(std::to_string(t.angle) + " " + std::to_string(bits) + " bit");
            const uint32_t background = bits == 32 ? 0x102030u : 0x1234u;
            std::vector<uint32_t> expect(20 * 20, background);
            for (int sy = 0; sy < h; ++sy)
                for (int sx = 0; sx < w; ++sx) {
                    // Worked for pi / 2 (c 0, s 1) and source pixel (0, 0): ox is -3 and oy is -1,
                    // so dx = 9 + floor(-1 / 2) = 8 and dy = 7 + floor(3 / 2) = 8; the turn puts
                    // that pixel's centre at (8.5, 8.5).
                    const int ox = 2 * sx + 1 - 2 * cx, oy = 2 * sy + 1 - 2 * cy; // twice the offset from the centre
                    const int dx = x + cx + static_cast<int>(std::floor((ox * t.c + oy * t.s) / 2.0));
                    const int dy = y + cy + static_cast<int>(std::floor((oy * t.c - ox * t.s) / 2.0));
                    // One exact sample of weight ((0xFFFF * 0xFFFF) >> 16) * 255 >> 16 = 254; the
                    // destination keeps (256 - 254) / 256 of itself.
                    const uint32_t p = px[sy * w + sx];
                    const uint32_t rgb[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
                    const int chBits[3] = {bits == 32 ? 8 : 5, bits == 32 ? 8 : 6, bits == 32 ? 8 : 5};
                    const int chShift[3] = {bits == 32 ? 16 : 11, bits == 32 ? 8 : 5, 0};
                    uint32_t out = 0;
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t mask = ((1u << chBits[k]) - 1) << chShift[k];
                        // The weighted channel, out of 65536, is cut to the channel width: >> 8
                        // for eight bits, >> 11 for five, >> 10 for six.
                        out += ((254 * rgb[k]) >> (16 - chBits[k])) << chShift[k];
                        // The destination keeps 2 / 256 of each channel, masked to that channel's
                        // bits.
                        out += ((background & mask) * 2 >> 8) & mask;
                    }
                    // Each source pixel lands on a destination pixel of its own; every other pixel
                    // stays the background.
                    expect[dy * 20 + dx] = out;
                }
            Surface<uint32_t> s32(20, 20, background);
            Surface<uint16_t> s16(20, 20, static_cast<uint16_t>(background));
            SurfaceLoops::BltRotated(bits == 32 ? s32.lock : s16.lock, d, &img, static_cast<float>(x),
                                     static_cast<float>(y), Rect(0, 0, w, h), Rect(0, 0, 20, 20), Color::White,
                                     DRAWMODE_NORMAL, t.angle, cx, cy);
            // Comparing all 400 pixels also checks that nothing outside the turned image is drawn.
            for (int py = 0; py < 20; ++py)
                for (int qx = 0; qx < 20; ++qx)
                    ASSERT_EQ(bits == 32 ? s32.At(qx, py) : s16.At(qx, py), expect[py * 20 + qx]) << qx << "," << py;
        }
    }
}

TEST(SurfaceLoopsTest, RotatedPixelsLandWhereTheTurnPutsThem)
{
    // A 5 x 5 ramp: red 50 x, green 50 y, so a drawn pixel's colour tells
    // where in the source it sampled. Drawn at (10, 10), turned about (2, 2).
    // Worked by hand from the turn: destination pixel centre (px + 0.5,
    // py + 0.5), u = px + 0.5 - 12, v = py + 0.5 - 12; it samples the source
    // at a = u cos - v sin + 1.5, b = u sin + v cos + 1.5 (pixel centres at
    // whole numbers), drawn only where 0 <= a, b <= 4.
    struct Landing {
        double angle;
        int px, py;
        bool drawn;
        int red, green; // 50 a and 50 b
    };
    const Landing landings[] = {
        // pi/6: cos 0.8660, sin 0.5
        {M_PI / 6, 12, 12, true, 84, 109},  // a = 0.4330 - 0.25 + 1.5 = 1.683, b = 0.25 + 0.4330 + 1.5 = 2.183
        {M_PI / 6, 13, 10, true, 177, 48},  // u 1.5, v -1.5: a = 3.549, b = 0.951
        {M_PI / 6, 11, 13, true, 16, 127},  // u -0.5, v 1.5: a = 0.317, b = 2.549
        {M_PI / 6, 14, 10, false, 0, 0},    // a = 4.415: beyond the last column
        {M_PI / 6, 10, 13, false, 0, 0},    // a = -0.549: before the first
        // pi/4: cos = sin = 0.7071
        {M_PI / 4, 12, 12, true, 75, 110},  // a = 1.5, b = 2.207
        {M_PI / 4, 10, 12, true, 4, 40},    // u -1.5, v 0.5: a = 0.086, b = 0.793
        {M_PI / 4, 12, 9, true, 181, 4},    // u 0.5, v -2.5: a = 3.621, b = 0.086
        {M_PI / 4, 9, 12, false, 0, 0},     // a = -0.621
        {M_PI / 4, 12, 8, false, 0, 0},     // a = 4.328
    };
    std::vector<uint32_t> ramp(5 * 5);
    for (int sy = 0; sy < 5; ++sy)
        for (int sx = 0; sx < 5; ++sx)
            ramp[sy * 5 + sx] = 0xFF000000u | static_cast<uint32_t>(50 * sx) << 16 | static_cast<uint32_t>(50 * sy) << 8;
    MemoryImage src;
    src.SetBits(ramp.data(), 5, 5);
    for (const Landing& l : landings) {
        SCOPED_TRACE(std::to_string(l.angle) + " at " + std::to_string(l.px) + "," + std::to_string(l.py));
        // A fresh surface for each case, in blue 0x80, so an undrawn pixel shows exactly that
        // value.
        Surface<uint32_t> s(24, 24, 0x000080);
        SurfaceLoops::BltRotated(s.lock, NativeDisplay::Default(), &src, 10.0f, 10.0f, Rect(0, 0, 5, 5),
                                 Rect(0, 0, 24, 24), Color::White, DRAWMODE_NORMAL, l.angle, 2, 2);
        const uint32_t p = s.At(l.px, l.py);
        if (!l.drawn) {
            EXPECT_EQ(p, 0x000080u);
            continue;
        }
        // The destination keeps (256 - total) / 256 of itself: at most a little blue.
        EXPECT_LE(p & 0xFF, 2u);
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), l.red, 3);
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), l.green, 3);
    }
}

TEST(SurfaceLoopsTest, LineWalk)
{
    Surface<uint32_t> s(10, 10, 0);
    // From (7, 5) to (1, 2), |dx| 6 is greater than |dy| 3, so x is the major axis and the walk
    // lights one pixel for each x from 1 to 7, seven in all.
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
    // A walk along x lights exactly one pixel per column.
    for (int x = 1; x <= 7; ++x) {
        int column = 0;
        for (int y = 0; y < 10; ++y)
            column += s.At(x, y) != 0;
        EXPECT_EQ(column, 1) << x;
    }
}

// ---- every surface loop against the formulas written out per pixel ----

#include "graphics/DrawMode.h"
#include "graphics/PixelOps.h"

#include <cmath>
#include <random>

namespace {

// A channel layout: bits per pixel and the red, green and blue masks.
struct FormatCase {
    const char* name;
    int bpp;
    uint32_t r, g, b;
};

// The two formats displays use, plus two others that take the general path.
const FormatCase kFormats[] = {
    {"8-8-8", 32, 0xFF0000, 0xFF00, 0xFF},
    {"5-6-5", 16, 0xF800, 0x07E0, 0x001F},
    {"B-G-R 32", 32, 0xFF, 0xFF00, 0xFF0000},
    {"5-5-5", 16, 0x7C00, 0x03E0, 0x001F},
};

// A surface with a padded pitch and random contents (the top byte of a 32-bit
// pixel too: the loops must only look at the colour bits).
struct RawSurface {
    // The pitch is the row's bytes plus 12 bytes of padding, so a loop that steps rows by width
    // instead of pitch lands on the wrong pixels.
    int w, h, bpp, pitch;
    std::vector<uint8_t> bytes;
    RawSurface(int width, int height, int bitsPerPixel, std::mt19937& rng)
        : w(width), h(height), bpp(bitsPerPixel), pitch(width * bitsPerPixel / 8 + 12),
          bytes(static_cast<size_t>(pitch) * height)
    {
        // The random fill covers the padding too; ExpectSame compares only pixels inside w × h.
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
    }
    LockedSurface Lock() { return LockedSurface(bytes.data(), pitch, w, h); }
    // Copies bpp / 8 bytes into the first bytes of a zeroed word; Set copies them back the same
    // way, so Get and Set share one byte order.
    uint32_t Get(int x, int y) const
    {
        const uint8_t* p = bytes.data() + static_cast<size_t>(y) * pitch + x * (bpp / 8);
        uint32_t v = 0;
        std::memcpy(&v, p, bpp / 8);
        return v;
    }
    void Set(int x, int y, uint32_t v)
    {
        std::memcpy(bytes.data() + static_cast<size_t>(y) * pitch + x * (bpp / 8), &v, bpp / 8);
    }
};

struct Ch {
    // m is the channel's mask; max = m >> shift is its largest value, for example 31 for five
    // bits.
    uint64_t m;
    int shift, bits;
    uint32_t max;
};

// The formulas of the surface loops, one pixel at a time.
struct Ref {
    Ch ch[3];
    uint32_t rgb;
    explicit Ref(const NativeDisplay& d)
    {
        // Masks, shifts and widths come from the display, so Ref follows whatever layout the
        // format case sets.
        const uint32_t masks[3] = {uint32_t(d.mRedMask), uint32_t(d.mGreenMask), uint32_t(d.mBlueMask)};
        const int shifts[3] = {d.mRedShift, d.mGreenShift, d.mBlueShift};
        const int bits[3] = {d.mRedBits, d.mGreenBits, d.mBlueBits};
        for (int i = 0; i < 3; ++i)
            ch[i] = {masks[i], shifts[i], bits[i], masks[i] >> shifts[i]};
        // rgb is the union of the colour masks. Every value Ref returns is built from masked
        // channels, so bits outside them, such as the top byte of a 32-bit pixel, never reach an
        // expected value.
        rgb = masks[0] | masks[1] | masks[2];
    }
    // Channel i of an ARGB pixel: 0 is red at bit 16, 1 green at bit 8, 2 blue at bit 0.
    static uint32_t C8(uint32_t argb, int i) { return (argb >> (16 - 8 * i)) & 0xFF; }
    // The tint channel scaled by the tint's alpha in integers: red 200 at alpha 128 gives 25600 /
    // 255 = 100.
    static uint32_t Tc(const Color& t, int i)
    {
        int c = i == 0 ? t.red : (i == 1 ? t.green : t.blue);
        return static_cast<uint32_t>(c * t.alpha / 255);
    }
    // Clamps a channel sum to its largest value: in five bits, 30 + 25 = 55 becomes 31.
    uint32_t AddT(int i, uint64_t v) const { return static_cast<uint32_t>(std::min<uint64_t>(v, ch[i].max)); }

    // Normal blit of native pixel n; false when the pixel is skipped.
    bool Normal(uint32_t d, uint32_t n, const Color& t, uint32_t& out) const
    {
        // n is native: alpha in the top byte, colour already in display position. Alpha 0 leaves
        // the destination untouched.
        uint32_t a = n >> 24;
        if (a == 0)
            return false;
        out = 0;
        // With a white tint the native colour goes in unchanged, and a translucent pixel keeps
        // (256 - a) / 256 of the destination per channel, so the native colour already carries its
        // alpha.
        if (t == Color::White) {
            out = n & rgb;
            if (a != 255)
                for (const Ch& c : ch)
                    out += static_cast<uint32_t>(((d & c.m) * (256 - a)) >> 8 & c.m);
        } else if (a == 255 && t.alpha == 255) {
            for (int i = 0; i < 3; ++i)
                out += static_cast<uint32_t>(((n & ch[i].m) * Tc(t, i)) >> 8 & ch[i].m);
        } else {
            // Pixel alpha and tint alpha combined: 128 and 77 give 128 × 77 / 255 = 38, so the
            // destination keeps 218 / 256.
            uint64_t e = 256 - a * static_cast<uint32_t>(t.alpha) / 255;
            for (int i = 0; i < 3; ++i)
                out |= static_cast<uint32_t>((((d & ch[i].m) * e + (n & ch[i].m) * Tc(t, i)) >> 8) & ch[i].m);
        }
        return true;
    }
    bool Additive(uint32_t d, uint32_t n, const Color& t, uint32_t& out) const
    {
        // Pixels whose low 24 bits are zero (black in every layout used here) are skipped.
        if ((n & 0xFFFFFF) == 0)
            return false;
        out = 0;
        for (int i = 0; i < 3; ++i) {
            uint64_t nc = n & ch[i].m;
            // A tint scales each channel by its alpha-weighted value over 256 before the add.
            if (t != Color::White)
                nc = (nc * Tc(t, i)) >> 8 & ch[i].m;
            // The sum is taken in channel units so that it can be clamped, then shifted back into
            // place.
            out |= AddT(i, ((d & ch[i].m) + nc) >> ch[i].shift) << ch[i].shift;
        }
        return true;
    }
    // Volatile images blend from the ARGB pixel s. The weight w is its alpha: the destination
    // keeps (256 - w) / 256, the source adds mask × c × w / 256, and half the mask rounds the
    // result.
    uint32_t Volatile(uint32_t d, uint32_t s) const
    {
        uint64_t w = s >> 24;
        uint32_t out = 0;
        for (int i = 0; i < 3; ++i)
            out |= static_cast<uint32_t>((((d & ch[i].m) * (256 - w) + (ch[i].m >> 1) + ch[i].m * C8(s, i) * w / 256) >>
                                          8) &
                                         ch[i].m);
        return out;
    }
};

// Random source pixels: transparent, opaque (in rows long enough for whole
// runs), every alpha around the extremes, and black ones for the additive runs.
std::vector<uint32_t> SourcePixels(std::mt19937& rng, int w, int h, bool palette)
{
    // A palettised image takes its colours from 60 random ones.
    std::vector<uint32_t> colours(palette ? 60 : 0);
    for (auto& c : colours)
        c = rng();
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t a, rgb = palette ? colours[rng() % colours.size()] & 0xFFFFFF : rng() & 0xFFFFFF;
            // Every fourth row is all opaque, which gives whole opaque runs. Other pixels pick
            // transparent, opaque, any alpha, 245 to 255, opaque black, or 0 to 7.
            switch (y % 4 == 0 ? 1 : rng() % 6) {
            case 0: a = 0; break;
            case 1: a = 255; break;
            case 2: a = rng() % 256; break;
            case 3: a = 245 + rng() % 11; break;
            case 4: a = 255, rgb = 0; break;
            default: a = rng() % 8; break;
            }
            if (palette)
                a &= 0xF0; // few alphas, so the palette holds
            px[static_cast<size_t>(y) * w + x] = (a << 24) | rgb;
        }
    return px;
}

// An image with its ARGB pixels kept beside it for the formulas; it is palettised before it is
// marked volatile.
struct Source {
    MemoryImage image;
    std::vector<uint32_t> argb;
    int w, h;
    Source(std::mt19937& rng, int width, int height, bool palette, bool isVolatile) : w(width), h(height)
    {
        argb = SourcePixels(rng, w, h, palette);
        image.SetBits(argb.data(), w, h);
        if (palette) {
            EXPECT_TRUE(image.Palletize());
        }
        image.SetVolatile(isVolatile);
    }
    // The native alpha data of pixel (x, y), as the loops read it.
    uint32_t Native(const NativeDisplay& d, int x, int y)
    {
        // The loops' native alpha data for display d. A palettised image holds one entry per
        // colour, looked up through the pixel's index.
        const uint32_t* n = image.GetNativeAlphaData(&d);
        size_t i = static_cast<size_t>(y) * w + x;
        return image.mColorTable ? n[image.mColorIndices[i]] : n[i];
    }
};

NativeDisplay DisplayOf(const FormatCase& f)
{
    NativeDisplay d;
    d.SetPixelFormat(f.bpp, f.r, f.g, f.b);
    return d;
}

// ASSERT_EQ returns only from this function, so callers check HasFatalFailure to stop their own
// loops.
void ExpectSame(const RawSurface& got, const RawSurface& expect, const std::string& what)
{
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            ASSERT_EQ(got.Get(x, y), expect.Get(x, y)) << what << " at " << x << "," << y;
}

// Spelled out: a namespace-scope copy of Color::White could be made before it
// is initialised.
const Color kTints[] = {Color(255, 255, 255, 255), Color(255, 255, 255, 128), Color(200, 100, 50, 255),
                        Color(10, 250, 128, 77)};

} // namespace

namespace {

// Every mix of format, image kind, tint, operation and placement is drawn onto a fresh random
// surface and checked against Ref.
void BlitsMatchFormulasBody()
{
    std::mt19937 rng(17);
    // Clipped at the surface's left and right edges, a width that is not a
    // multiple of four, and a rectangle inside the source.
    struct Place {
        int x, y;
        Rect src;
    };
    // Placements: inside the surface; cut at the left edge (x -4); cut at the top and, 26 wide at
    // x 20 on a 40-wide surface, also at the right edge.
    const Place places[] = {{5, 3, Rect(0, 0, 27, 13)}, {-4, 2, Rect(2, 1, 23, 11)}, {20, -2, Rect(1, 0, 26, 12)}};
    for (const FormatCase& fc : kFormats) {
        const NativeDisplay d = DisplayOf(fc);
        const Ref ref(d);
        // kind 0 is full colour, 1 palettised, 2 volatile.
        for (int kind = 0; kind < 3; ++kind) { // full, palette, volatile
            Source src(rng, 27, 13, kind == 1, kind == 2);
            for (const Color& tint : kTints) {
                for (int op = 0; op < 4; ++op) { // normal, additive, mirrored normal, mirrored additive
                    const bool additive = op % 2 == 1, mirror = op >= 2;
                    for (const Place& pl : places) {
                        RawSurface got(40, 16, fc.bpp, rng);
                        // Copied before the blit, so expect holds the untouched surface for the
                        // formulas to work on.
                        RawSurface expect = got;
                        LockedSurface lock = got.Lock();
                        if (op == 0) SurfaceLoops::NormalBlt(lock, d, &src.image, pl.x, pl.y, pl.src, tint);
                        if (op == 1) SurfaceLoops::AdditiveBlt(lock, d, &src.image, pl.x, pl.y, pl.src, tint);
                        if (op == 2) SurfaceLoops::NormalBltMirror(lock, d, &src.image, pl.x, pl.y, pl.src, tint);
                        if (op == 3) SurfaceLoops::AdditiveBltMirror(lock, d, &src.image, pl.x, pl.y, pl.src, tint);
                        // Clipped to the surface (the source rectangle loses the
                        // columns and rows that fall off), then drawn pixel by pixel;
                        // the mirror writes each row from its right end.
                        int x = pl.x, y = pl.y;
                        // For (-4, 2) with source x 2 and width 23: unmirrored, the source starts
                        // at column 6 with width 19; mirrored, it keeps column 2 and loses the
                        // four columns at its right end.
                        Rect r = pl.src;
                        // A mirrored row cut on the left loses the right end of its
                        // source, and the other way round.
                        if (x < 0) { if (!mirror) r.mX -= x; r.mWidth += x; x = 0; }
                        // For (20, -2) with source (1, 0, 26, 12), the top cut moves the source
                        // down to row 2 and leaves a height of 10.
                        if (y < 0) { r.mY -= y; r.mHeight += y; y = 0; }
                        // Mirrored and cut on the right, the left end of the source is what falls
                        // off: 20 + 26 - 40 = 6 columns go, so the source starts at column 7 with
                        // width 20.
                        if (mirror && x + r.mWidth > got.w) r.mX += x + r.mWidth - got.w;
                        r.mWidth = std::min(r.mWidth, got.w - x);
                        r.mHeight = std::min(r.mHeight, got.h - y);
                        for (int j = 0; j < r.mHeight; ++j)
                            for (int i = 0; i < r.mWidth; ++i) {
                                const int sx = r.mX + i, sy = r.mY + j;
                                // Mirrored, source column i of the row goes to x + width - 1 - i.
                                const int dx = mirror ? x + r.mWidth - 1 - i : x + i, dy = y + j;
                                const uint32_t dp = expect.Get(dx, dy);
                                uint32_t out;
                                bool drawn;
                                // Only normal blits with a white tint from a volatile image read
                                // the ARGB pixels; every other case reads native data.
                                if (!additive && tint == Color::White && kind == 2) {
                                    out = ref.Volatile(dp, src.argb[static_cast<size_t>(sy) * src.w + sx]);
                                    drawn = true;
                                } else {
                                    const uint32_t n = src.Native(d, sx, sy);
                                    drawn = additive ? ref.Additive(dp, n, tint, out) : ref.Normal(dp, n, tint, out);
                                }
                                // A skipped pixel keeps its random contents.
                                if (drawn)
                                    expect.Set(dx, dy, out);
                            }
                        ExpectSame(got, expect,
                                   std::string(fc.name) + " op " + std::to_string(op) + " kind " +
                                       std::to_string(kind) + " tint alpha " + std::to_string(tint.alpha) +
                                       " at " + std::to_string(pl.x));
                        if (::testing::Test::HasFatalFailure())
                            return;
                    }
                }
            }
        }
    }
}

} // namespace

TEST(SurfaceLoopsTest, BlitsMatchFormulas)
{
    KivoTest::AtEveryLevel(BlitsMatchFormulasBody);
}

TEST(SurfaceLoopsTest, FillsMatchFormulas)
{
    std::mt19937 rng(23);
    // Opaque, half alpha, low-alpha white, and alpha 0.
    const Color colours[] = {Color(200, 100, 50, 255), Color(0, 255, 7, 128), Color(255, 255, 255, 77),
                             Color(13, 200, 99, 0)};
    // Inside; cut at the left, top and right; cut at the right and bottom.
    const Rect rects[] = {Rect(3, 2, 17, 9), Rect(-5, -1, 60, 4), Rect(30, 10, 20, 20)};
    for (const FormatCase& fc : kFormats) {
        const NativeDisplay d = DisplayOf(fc);
        const Ref ref(d);
        for (const Color& c : colours) {
            for (bool additive : {false, true}) {
                for (const Rect& rect : rects) {
                    RawSurface got(40, 16, fc.bpp, rng);
                    RawSurface expect = got;
                    LockedSurface lock = got.Lock();
                    if (additive)
                        SurfaceLoops::AdditiveFillRect(lock, d, rect, c);
                    else
                        SurfaceLoops::NormalFillRect(lock, d, rect, c);
                    const uint32_t a = static_cast<uint32_t>(c.alpha);
                    // Only the part of the rectangle that lies on the surface.
                    for (int y = std::max(0, rect.mY); y < std::min(got.h, rect.mY + rect.mHeight); ++y)
                        for (int x = std::max(0, rect.mX); x < std::min(got.w, rect.mX + rect.mWidth); ++x) {
                            const uint32_t dp = expect.Get(x, y);
                            uint32_t out = 0;
                            for (int i = 0; i < 3; ++i) {
                                const Ch& ch = ref.ch[i];
                                const uint32_t cc = i == 0 ? c.red : (i == 1 ? c.green : c.blue);
                                // Additive: channel × alpha / 255, cut to the channel width and
                                // added with saturation; 200 at alpha 255 adds 25 in five bits.
                                if (additive)
                                    out |= ref.AddT(i, ((dp & ch.m) >> ch.shift) + ((cc * a / 255) >> (8 - ch.bits)))
                                           << ch.shift;
                                else if (a == 255)
                                    out |= static_cast<uint32_t>((ch.m * (cc + 1)) >> 8 & ch.m);
                                else
                                    out += static_cast<uint32_t>((ch.m * (((a * cc + 128) >> 8) + 1)) >> 8 & ch.m) +
                                           static_cast<uint32_t>((ch.m + (dp & ch.m) * (256 - a)) >> 8 & ch.m);
                            }
                            // Every pixel in range is rewritten, so bits outside the colour masks
                            // are cleared even at alpha 0.
                            expect.Set(x, y, out);
                        }
                    ExpectSame(got, expect, std::string(fc.name) + " alpha " + std::to_string(c.alpha));
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
    }
}

namespace {

void RotatedMatchesFormulaBody()
{
    // Quarter turns (one sample per pixel, four at a time on 8-8-8) with and
    // without fractional offsets, other angles, both modes, tints, palettes.
    std::mt19937 rng(29);
    // Quarter turns, -pi / 2 among them, plus 0.4 and 2.5, which take the general path.
    const double angles[] = {0.0, M_PI / 2, M_PI, 3 * M_PI / 2, -M_PI / 2, 0.4, 2.5};
    // 2^-16: fractions a hair off whole pixels, where only the far sample weighs.
    const float offsets[] = {0.0f, 0.5f, 0.3f, 1.0f / 65536, -1.0f / 65536};
    // The source rectangle lies inside the 15 × 13 image and is turned about (6, 5); the clip
    // leaves out only row 0 of the 30 × 28 surface.
    const Rect srcRect(1, 1, 13, 11);
    const Rect clip(0, 1, 30, 27);
    for (const FormatCase& fc : kFormats) {
        const NativeDisplay d = DisplayOf(fc);
        const Ref ref(d);
        for (bool palette : {false, true}) {
            Source src(rng, 15, 13, palette, false);
            for (double angle : angles) {
                for (float off : offsets) {
                    for (int mode : {DRAWMODE_NORMAL, DRAWMODE_ADDITIVE}) {
                        for (const Color& tint : {kTints[0], kTints[3]}) {
                            RawSurface got(30, 28, fc.bpp, rng);
                            RawSurface expect = got;
                            LockedSurface lock = got.Lock();
                            // x gains the offset and y loses it, so the fractions run in opposite
                            // directions on the two axes.
                            const float x = 7.0f + off, y = 8.0f - off;
                            SurfaceLoops::BltRotated(lock, d, &src.image, x, y, srcRect, clip, tint, mode, angle, 6,
                                                     5);
                            // The expected image uses the loop's own geometry (box, row spans and
                            // steps); only the sampling and blending are written out here.
                            RotatedGeometry geo;
                            ASSERT_TRUE(geo.Setup(x, y, srcRect.mWidth, srcRect.mHeight, clip, angle, 6, 5));
                            const bool white = tint == kTints[0];
                            for (int py = geo.mBox.mY; py < geo.mBox.mY + geo.mBox.mHeight; ++py) {
                                int64_t x0, y0;
                                int first, last;
                                // Row gives the 16.16 source position at box column 0 of row py
                                // and the first and last columns drawn; false means the row draws
                                // nothing.
                                if (!geo.Row(py, x0, y0, first, last))
                                    continue;
                                for (int k = first; k <= last; ++k) {
                                    const int64_t X = x0 + k * geo.mStepX, Y = y0 + k * geo.mStepY;
                                    // The whole source pixel, relative to the rectangle, moved
                                    // into image coordinates.
                                    const int ix = static_cast<int>(X >> 16) + srcRect.mX;
                                    const int iy = static_cast<int>(Y >> 16) + srcRect.mY;
                                    // The fraction is forced odd, 1 to 0xFFFF. At a whole position
                                    // fx is 1, so the right neighbour's weight (1 × 0xFFFF) >> 16
                                    // is 0, and an opaque near pixel weighs ((0xFFFF × 0xFFFF) >>
                                    // 16) × 255 >> 16 = 254.
                                    const uint32_t fx = (static_cast<uint32_t>(X) & 0xFFFE) + 1;
                                    const uint32_t fy = (static_cast<uint32_t>(Y) & 0xFFFE) + 1;
                                    auto at = [&](int sx, int sy) { return src.argb[static_cast<size_t>(sy) * src.w + sx]; };
                                    const uint32_t p[4] = {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)};
                                    // Corner weights: the bilinear area in 16 bits times the
                                    // pixel's alpha, over 65536, so each is at most 254.
                                    const uint32_t w[4] = {((((0x10000 - fx) * (0x10000 - fy)) >> 16) * (p[0] >> 24)) >> 16,
                                                           (((fx * (0x10000 - fy)) >> 16) * (p[1] >> 24)) >> 16,
                                                           ((((0x10000 - fx) * fy) >> 16) * (p[2] >> 24)) >> 16,
                                                           (((fx * fy) >> 16) * (p[3] >> 24)) >> 16};
                                    uint32_t total = w[0] + w[1] + w[2] + w[3];
                                    // No weight at all marks a transparent spot, and the pixel is
                                    // left alone.
                                    if (total == 0)
                                        continue;
                                    // In normal mode the tint's alpha lowers how much of the
                                    // destination is replaced.
                                    if (!white && mode == DRAWMODE_NORMAL)
                                        total = total * tint.alpha / 255;
                                    const int dx = geo.mBox.mX + k;
                                    const uint32_t dp = expect.Get(dx, py);
                                    uint32_t out = 0;
                                    for (int i = 0; i < 3; ++i) {
                                        const Ch& ch = ref.ch[i];
                                        uint32_t sum = 0;
                                        for (int j = 0; j < 4; ++j)
                                            sum += w[j] * Ref::C8(p[j], i);
                                        if (!white)
                                            sum = (sum * Ref::Tc(tint, i)) >> 8;
                                        // The top channel-width bits of the 16-bit sum.
                                        const uint32_t value = sum >> (16 - ch.bits);
                                        // Additive saturates; normal adds the value to the
                                        // destination kept by (256 - total) / 256.
                                        if (mode == DRAWMODE_ADDITIVE)
                                            out |= ref.AddT(i, ((dp & ch.m) >> ch.shift) + value) << ch.shift;
                                        else
                                            out |= (value << ch.shift) +
                                                   static_cast<uint32_t>(((dp & ch.m) * (256 - total)) >> 8 & ch.m);
                                    }
                                    expect.Set(dx, py, out);
                                }
                            }
                            ExpectSame(got, expect,
                                       std::string(fc.name) + " angle " + std::to_string(angle) + " offset " +
                                           std::to_string(off) + " mode " + std::to_string(mode) + " palette " +
                                           std::to_string(palette) + " tint alpha " + std::to_string(tint.alpha));
                            if (::testing::Test::HasFatalFailure())
                                return;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

TEST(SurfaceLoopsTest, RotatedMatchesFormula)
{
    KivoTest::AtEveryLevel(RotatedMatchesFormulaBody);
}

namespace {

void StretchMatchesFormulaBody()
{
    std::mt19937 rng(31);
    struct Case {
        Rect dest, src, clip;
    };
    const Case cases[] = {
        {Rect(2, 1, 33, 14), Rect(1, 2, 11, 7), Rect(0, 0, 40, 16)},  // enlarging
        {Rect(-3, 2, 17, 9), Rect(0, 0, 15, 13), Rect(0, 0, 40, 16)}, // shrinking, clipped by the surface
        {Rect(4, -2, 30, 20), Rect(2, 1, 12, 10), Rect(7, 3, 21, 9)}, // clipped on all sides
    };
    for (const FormatCase& fc : kFormats) {
        const NativeDisplay d = DisplayOf(fc);
        const Ref ref(d);
        for (bool palette : {false, true}) {
            Source src(rng, 15, 13, palette, false);
            for (const Case& c : cases) {
                for (int mode : {DRAWMODE_NORMAL, DRAWMODE_ADDITIVE}) {
                    for (bool mirror : {false, true}) {
                        for (const Color& tint : {kTints[0], kTints[2], kTints[3]}) {
                            RawSurface got(40, 16, fc.bpp, rng);
                            RawSurface expect = got;
                            LockedSurface lock = got.Lock();
                            SurfaceLoops::StretchBlt(lock, d, &src.image, c.dest, c.src, c.clip, tint, mode, mirror);
                            // The destination actually drawn: the rectangle cut by the clip and by
                            // the surface.
                            const Rect cd = c.dest.Intersection(c.clip).Intersection(Rect(0, 0, got.w, got.h));
                            const double sx = double(c.src.mWidth) / c.dest.mWidth, sy = double(c.src.mHeight) / c.dest.mHeight;
                            // For dest (-3, 2, 17, 9) and source width 15: cd is (0, 2, 14, 9) and
                            // sx is 15 / 17. Unmirrored, the source starts 3 × 15 / 17 = 2.65 in;
                            // mirrored, it starts at 0, since the cut-off left end of a mirrored
                            // row shows the source's right end.
                            const double srcX = mirror ? c.src.mX + (c.dest.mX + c.dest.mWidth - cd.mWidth - cd.mX) * sx
                                                       : c.src.mX + (cd.mX - c.dest.mX) * sx;
                            const double srcY = c.src.mY + (cd.mY - c.dest.mY) * sy;
                            // Source width left after the cut: 15 - 3 × 15 / 17 = 12.35.
                            const double srcW = c.src.mWidth + (cd.mWidth - c.dest.mWidth) * sx;
                            const double srcH = c.src.mHeight + (cd.mHeight - c.dest.mHeight) * sy;
                            const int64_t fx0 = static_cast<int64_t>(srcX * 65536.0), fy0 = static_cast<int64_t>(srcY * 65536.0);
                            // The step per destination pixel in 16.16, truncated: 12.35 / 14 ×
                            // 65536 gives 57825, the same 15 / 17 ratio.
                            const int64_t stepX = static_cast<int64_t>(srcW / cd.mWidth * 65536.0);
                            const int64_t stepY = static_cast<int64_t>(srcH / cd.mHeight * 65536.0);
                            for (int i = 0; i < cd.mHeight; ++i)
                                for (int j = 0; j < cd.mWidth; ++j) {
                                    // The nearest sample, clamped to the image; each pixel then
                                    // blends exactly as an unscaled blit of that native pixel.
                                    const int col = std::clamp(static_cast<int>((fx0 + j * stepX) >> 16), 0, src.w - 1);
                                    const int row = std::clamp(static_cast<int>((fy0 + i * stepY) >> 16), 0, src.h - 1);
                                    // Mirrored rows are written from their right end.
                                    const int dx = mirror ? cd.mX + cd.mWidth - 1 - j : cd.mX + j, dy = cd.mY + i;
                                    const uint32_t n = src.Native(d, col, row);
                                    uint32_t out;
                                    if (mode == DRAWMODE_ADDITIVE ? ref.Additive(expect.Get(dx, dy), n, tint, out)
                                                                  : ref.Normal(expect.Get(dx, dy), n, tint, out))
                                        expect.Set(dx, dy, out);
                                }
                            ExpectSame(got, expect,
                                       std::string(fc.name) + " dest " + std::to_string(c.dest.mX) + " mode " +
                                           std::to_string(mode) + " mirror " + std::to_string(mirror) +
                                           " tint alpha " + std::to_string(tint.alpha));
                            if (::testing::Test::HasFatalFailure())
                                return;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

TEST(SurfaceLoopsTest, StretchMatchesFormula)
{
    KivoTest::AtEveryLevel(StretchMatchesFormulaBody);
}

TEST(SurfaceLoopsTest, LinesMatchFormulas)
{
    // The walk written out from its description; the plotted value per mode.
    std::mt19937 rng(37);
    struct Line {
        double x0, y0, x1, y1;
    };
    // Shallow left to right, right to left, steep, and one running off the left edge.
    const Line lines[] = {{1.5, 2.25, 30.75, 9.5}, {25.2, 14.9, 3.1, 0.4}, {4.5, 1.5, 9.25, 15.75}, {38.0, 2.0, -6.0, 13.0}};
    const Color colours[] = {Color(200, 100, 50, 255), Color(90, 255, 7, 128), Color(255, 255, 255, 60)};
    for (const FormatCase& fc : kFormats) {
        const NativeDisplay d = DisplayOf(fc);
        const Ref ref(d);
        for (const Line& l : lines) {
            for (const Color& c : colours) {
                for (bool additive : {false, true}) {
                    RawSurface got(40, 16, fc.bpp, rng);
                    RawSurface expect = got;
                    LockedSurface lock = got.Lock();
                    if (additive)
                        SurfaceLoops::AdditiveDrawLine(lock, d, l.x0, l.y0, l.x1, l.y1, c);
                    else
                        SurfaceLoops::NormalDrawLine(lock, d, l.x0, l.y0, l.x1, l.y1, c);
                    const uint32_t a = static_cast<uint32_t>(c.alpha);
                    // Pixels off the surface are dropped.
                    auto plot = [&](int x, int y) {
                        if (x < 0 || y < 0 || x >= got.w || y >= got.h)
                            return;
                        const uint32_t dp = expect.Get(x, y);
                        uint32_t out = 0;
                        for (int i = 0; i < 3; ++i) {
                            const Ch& ch = ref.ch[i];
                            const uint32_t cc = i == 0 ? c.red : (i == 1 ? c.green : c.blue);
                            if (additive)
                                out |= ref.AddT(i, ((dp & ch.m) >> ch.shift) + ((cc * a / 255) >> (8 - ch.bits))) << ch.shift;
                            else if (a == 255)
                                out |= static_cast<uint32_t>(((ch.m >> 1) + ch.m * cc) >> 8 & ch.m);
                            else
                                out += static_cast<uint32_t>(((ch.m >> 1) + ch.m * ((a * cc + 128) >> 8)) >> 8 & ch.m) +
                                       static_cast<uint32_t>(((ch.m >> 1) + (dp & ch.m) * (256 - a)) >> 8 & ch.m);
                        }
                        expect.Set(x, y, out);
                    };
                    // Major axis x when |dx| > |dy|; start at the smaller major end.
                    const bool xMajor = std::fabs(l.x1 - l.x0) > std::fabs(l.y1 - l.y0);
                    double ma0 = xMajor ? l.x0 : l.y0, mi0 = xMajor ? l.y0 : l.x0;
                    double ma1 = xMajor ? l.x1 : l.y1, mi1 = xMajor ? l.y1 : l.x1;
                    // The walk always moves towards the larger major coordinate.
                    if (ma1 < ma0) {
                        std::swap(ma0, ma1);
                        std::swap(mi0, mi1);
                    }
                    // Extents truncated to whole pixels.
                    const int A = static_cast<int>(std::fabs(ma1 - ma0)), B = static_cast<int>(std::fabs(mi1 - mi0));
                    int major = static_cast<int>(ma0), minor = static_cast<int>(mi0);
                    // The starting error is 2B - A plus twice the minor extent times the fraction
                    // of the minor start. For (1.5, 2.25) to (30.75, 9.5): 14.5 - 29.25 + 3.625 =
                    // -11.125, truncated to -11.
                    int e = static_cast<int>(2 * std::fabs(mi1 - mi0) - std::fabs(ma1 - ma0) +
                                             (mi0 - std::trunc(mi0)) * 2 * std::fabs(mi1 - mi0));
                    // A minor step past the truncated endpoints ends the walk.
                    const int lo = static_cast<int>(std::min(mi0, mi1)), hi = static_cast<int>(std::max(mi0, mi1));
                    for (;;) {
                        plot(xMajor ? major : minor, xMajor ? minor : major);
                        // Stop once the next major step would pass the far end.
                        if (major + 1 > ma1)
                            break;
                        // While e is below 1 the minor coordinate holds and e grows by 2B;
                        // otherwise the minor coordinate steps and e falls by 2(A - B).
                        if (e < 1) {
                            e += 2 * B;
                        } else {
                            minor += mi1 >= mi0 ? 1 : -1;
                            if (minor < lo || minor > hi)
                                break;
                            e += 2 * (B - A);
                        }
                        ++major;
                    }
                    ExpectSame(got, expect, std::string(fc.name) + " alpha " + std::to_string(c.alpha));
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
    }
}
