// Pixel loops on a memory destination, checked against the formulas written
// out straight (no tables, no shortcuts) on fixed and random pixels.
#include "KernelLevels.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Kivo;

namespace {

uint32_t A(uint32_t p) { return p >> 24; }

// Loop 1 blend (opaque destination).
uint32_t RefRunBlend(uint32_t d, uint32_t s)
{
    uint32_t a = A(s);
    if (a == 255) return s;
    if (a == 0) return d;
    uint32_t r = ((((d & 0xFF0000) * (256 - a)) >> 8) + (((s & 0xFF0000) * a) >> 8)) & 0xFF0000;
    uint32_t g = ((((d & 0xFF00) * (256 - a)) >> 8) + (((s & 0xFF00) * a) >> 8)) & 0xFF00;
    uint32_t b = ((((d & 0xFF) * (256 - a)) >> 8) + (((s & 0xFF) * a) >> 8)) & 0xFF;
    return 0xFF000000 | r | g | b;
}

// Loop 2.
uint32_t RefOver(uint32_t d, uint32_t s)
{
    uint32_t sa = A(s), da = A(d);
    if (sa == 0) return d;
    uint32_t outA = da + (255 - da) * sa / 255;
    uint32_t w = sa * 255 / outA;
    uint32_t r = ((((d & 0xFF0000) * (256 - w)) >> 8) + (((s & 0xFF0000) * w) >> 8)) & 0xFF0000;
    uint32_t g = ((((d & 0xFF00) * (256 - w)) >> 8) + (((s & 0xFF00) * w) >> 8)) & 0xFF00;
    uint32_t b = ((((d & 0xFF) * (256 - w)) >> 8) + (((s & 0xFF) * w) >> 8)) & 0xFF;
    return (outA << 24) | r | g | b;
}

// Loop 3.
uint32_t RefTinted(uint32_t d, uint32_t s, Color t)
{
    uint32_t sa = A(s) * t.alpha / 255, da = A(d);
    if (sa == 0) return d;
    uint32_t outA = da + (255 - da) * sa / 255;
    uint32_t w = sa * 255 / outA;
    uint32_t r = ((((((s & 0xFF0000) * w) >> 8) * t.red) >> 8) + (((d & 0xFF0000) * (256 - w)) >> 8)) & 0xFF0000;
    uint32_t g = ((((s & 0xFF00) * w * t.green) >> 16) + (((d & 0xFF00) * (256 - w)) >> 8)) & 0xFF00;
    uint32_t b = ((((s & 0xFF) * w * t.blue) >> 16) + (((d & 0xFF) * (256 - w)) >> 8)) & 0xFF;
    return (outA << 24) | r | g | b;
}

uint32_t T(uint32_t v) { return v > 255 ? 255 : v; }

uint32_t RefAdditive(uint32_t d, uint32_t s, bool hasAlpha, Color t)
{
    bool white = t == Color::White;
    uint32_t sa = A(s);
    uint32_t tr = t.red * t.alpha / 255, tg = t.green * t.alpha / 255, tb = t.blue * t.alpha / 255;
    uint32_t r, g, b;
    if (white && hasAlpha) {
        r = T(((((s & 0xFF0000) * sa) >> 8) + (d & 0xFF0000)) >> 16);
        g = T(((((s & 0xFF00) * sa) >> 8) + (d & 0xFF00)) >> 8);
        b = T((d & 0xFF) + ((s & 0xFF) * sa >> 8));
    } else if (white) {
        r = T(((d >> 16) & 0xFF) + ((s >> 16) & 0xFF));
        g = T(((d >> 8) & 0xFF) + ((s >> 8) & 0xFF));
        b = T((d & 0xFF) + (s & 0xFF));
    } else if (hasAlpha) {
        r = T((((((s & 0xFF0000) * tr) >> 8) * sa >> 8) + (d & 0xFF0000)) >> 16);
        g = T((((((s & 0xFF00) * tg) >> 8) * sa >> 8) + (d & 0xFF00)) >> 8);
        b = T((d & 0xFF) + ((((s & 0xFF) * tb) >> 8) * sa >> 8));
    } else {
        r = T(((d >> 16) & 0xFF) + ((((s >> 16) & 0xFF) * tr) >> 8));
        g = T(((((s & 0xFF00) * tg) >> 8) + (d & 0xFF00)) >> 8);
        b = T((d & 0xFF) + (((s & 0xFF) * tb) >> 8));
    }
    return (d & 0xFF000000) | (r << 16) | (g << 8) | b;
}

// Random pixels with plenty of alpha 0 and 255 so that runs form.
std::vector<uint32_t> RandomPixels(std::mt19937& rng, size_t n)
{
    std::vector<uint32_t> px(n);
    for (auto& p : px) {
        uint32_t a = rng() % 4 == 0 ? 0 : (rng() % 3 == 0 ? rng() % 256 : 255);
        p = (a << 24) | (rng() & 0xFFFFFF);
    }
    return px;
}

struct Images {
    MemoryImage dest, src;
    std::vector<uint32_t> d0, s0;
};

} // namespace

namespace {

void BlitLoopsMatchFormulasBody()
{
    std::mt19937 rng(7);
    const Color tints[] = {Color::White, Color(255, 255, 255, 128), Color(200, 100, 50, 255), Color(10, 250, 128, 77)};
    // Source rectangles whose width is and is not a multiple of four.
    const Rect rects[] = {Rect(3, 2, 20, 17), Rect(0, 1, 23, 13)};
    for (bool opaqueDest : {true, false}) {
        for (bool palette : {false, true}) {
            for (bool partialAlpha : {true, false}) { // some alpha strictly between 0 and 255, or none
                for (const Color& tint : tints) {
                    for (int mode : {0, 1}) {
                        for (const Rect& src : rects) {
                            Images im;
                            im.d0 = RandomPixels(rng, 40 * 30);
                            if (opaqueDest)
                                for (auto& p : im.d0) p |= 0xFF000000;
                            im.s0 = RandomPixels(rng, 25 * 20);
                            std::vector<uint32_t> colours = RandomPixels(rng, 200);
                            for (size_t i = 0; i < im.s0.size(); ++i) {
                                uint32_t& p = im.s0[i];
                                if (palette)
                                    p = colours[rng() % colours.size()];
                                if (!partialAlpha && A(p) != 0)
                                    p |= 0xFF000000;
                            }
                            im.dest.SetBits(im.d0.data(), 40, 30);
                            im.src.SetBits(im.s0.data(), 25, 20);
                            ASSERT_EQ(im.src.mHasAlpha, partialAlpha);
                            if (palette) {
                                ASSERT_TRUE(im.src.Palletize());
                            }
                            const int dx = 11, dy = 9;
                            im.dest.Blt(&im.src, dx, dy, src, tint, mode);
                            const uint32_t* out = im.dest.GetBits();
                            for (int y = 0; y < 30; ++y) {
                                for (int x = 0; x < 40; ++x) {
                                    uint32_t d = im.d0[y * 40 + x];
                                    uint32_t expect = d;
                                    int sx = x - dx + src.mX, sy = y - dy + src.mY;
                                    if (x >= dx && x < dx + src.mWidth && y >= dy && y < dy + src.mHeight) {
                                        uint32_t s = im.s0[sy * 25 + sx];
                                        if (mode == 1)
                                            expect = RefAdditive(d, s, partialAlpha, tint);
                                        else if (tint != Color::White)
                                            expect = RefTinted(d, s, tint);
                                        else
                                            expect = opaqueDest ? RefRunBlend(d, s) : RefOver(d, s);
                                    }
                                    ASSERT_EQ(out[y * 40 + x], expect)
                                        << "x " << x << " y " << y << " mode " << mode << " opaque " << opaqueDest
                                        << " palette " << palette << " partial alpha " << partialAlpha
                                        << " tint alpha " << tint.alpha << " width " << src.mWidth;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace

TEST(MemoryLoopsTest, BlitLoopsMatchFormulas)
{
    KivoTest::AtEveryLevel(BlitLoopsMatchFormulasBody);
}

TEST(MemoryLoopsTest, BlitLoopFollowsTheDestinationsPixelsAsTheyAreNow)
{
    // The destination is changed after its flags were last worked out; the
    // blit must still pick the loop its pixels need.
    struct Case {
        const char* name;
        void (*prepare)(MemoryImage& dest);
        uint32_t source;
        uint32_t expect;
    };
    const Case cases[] = {
        // Opaque, then cleared: alpha 128 red over transparent black gives
        // outA 128, w = 128 * 255 / 128 = 255, red 255 * 255 >> 8 = 254.
        {"cleared after SetBits",
         [](MemoryImage& d) {
             std::vector<uint32_t> px(4, 0xFF00FF00);
             d.SetBits(px.data(), 2, 2);
             d.ClearRect(Rect(0, 0, 2, 2));
         },
         0x80FF0000, 0x80FE0000},
        // Created (has-trans and has-alpha assumed), then filled opaque: an
        // opaque source is copied as it is.
        {"created, then filled opaque",
         [](MemoryImage& d) {
             d.Create(2, 2);
             d.FillRect(Rect(0, 0, 2, 2), Color(0, 0, 0), DRAWMODE_NORMAL);
         },
         0xFF3C3C3C, 0xFF3C3C3C},
        // Translucent pixels, then covered opaque.
        {"translucent, then filled opaque",
         [](MemoryImage& d) {
             std::vector<uint32_t> px(4, 0x40FFFFFF);
             d.SetBits(px.data(), 2, 2);
             d.FillRect(Rect(0, 0, 2, 2), Color(10, 20, 30), DRAWMODE_NORMAL);
         },
         0xFF3C3C3C, 0xFF3C3C3C},
        // Opaque, a sprite drawn, then cleared: the flags after the first blit
        // must not survive the clear.
        {"drawn on, then cleared",
         [](MemoryImage& d) {
             std::vector<uint32_t> px(4, 0xFF000000);
             d.SetBits(px.data(), 2, 2);
             MemoryImage sprite;
             uint32_t white = 0xFFFFFFFF;
             sprite.SetBits(&white, 1, 1);
             d.Blt(&sprite, 0, 0, Rect(0, 0, 1, 1), Color::White, DRAWMODE_NORMAL);
             d.ClearRect(Rect(0, 0, 2, 2));
         },
         0x80FF0000, 0x80FE0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage dest, src;
        c.prepare(dest);
        src.SetBits(&c.source, 1, 1);
        dest.Blt(&src, 1, 1, Rect(0, 0, 1, 1), Color::White, DRAWMODE_NORMAL);
        EXPECT_EQ(dest.GetBits()[3], c.expect);
    }
}

TEST(MemoryLoopsTest, LongRunsMatchFormula)
{
    // Rows of 300 pixels: opaque runs of every length up to the 255 cap (long
    // ones are copied as blocks), broken by transparent and translucent pixels.
    std::mt19937 rng(41);
    const int w = 300, h = 6;
    std::vector<uint32_t> s0(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t a = 255;
            if (y > 0 && rng() % (y * 20) == 0)
                a = rng() % 2 ? 0 : 1 + rng() % 254;
            s0[static_cast<size_t>(y) * w + x] = (a << 24) | (rng() & 0xFFFFFF);
        }
    std::vector<uint32_t> d0(static_cast<size_t>(w + 10) * (h + 2));
    for (auto& p : d0)
        p = 0xFF000000 | (rng() & 0xFFFFFF);
    MemoryImage src, dest;
    src.SetBits(s0.data(), w, h);
    dest.SetBits(d0.data(), w + 10, h + 2);
    dest.Blt(&src, 7, 1, Rect(0, 0, w, h), Color::White, DRAWMODE_NORMAL);
    for (int y = 0; y < h + 2; ++y)
        for (int x = 0; x < w + 10; ++x) {
            const uint32_t d = d0[static_cast<size_t>(y) * (w + 10) + x];
            const bool inside = x >= 7 && x < 7 + w && y >= 1 && y < 1 + h;
            const uint32_t expect = inside ? RefRunBlend(d, s0[static_cast<size_t>(y - 1) * w + x - 7]) : d;
            ASSERT_EQ(dest.GetBits()[static_cast<size_t>(y) * (w + 10) + x], expect) << x << "," << y;
        }
}

TEST(MemoryLoopsTest, DocumentedPixelExamples)
{
    MemoryImage dest, src;
    uint32_t d[4] = {0xFF102030, 0x00000000, 0xFF909090, 0x00909090};
    uint32_t s[4] = {0x80FF8040, 0x00FFFFFF, 0xFF808080, 0xFF808080};
    dest.SetBits(d, 4, 1);
    src.SetBits(s, 4, 1);
    dest.ForceAlphaFlags(false, false); // run-length loop

    // Alpha 128 over an opaque destination.
    dest.Blt(&src, 0, 0, Rect(0, 0, 2, 1), Color::White, DRAWMODE_NORMAL);
    uint32_t expect = 0xFF000000 | (((0x100000 * 128 >> 8) + (0xFF0000 * 128 >> 8)) & 0xFF0000) |
                      (((0x2000 * 128 >> 8) + (0x8000 * 128 >> 8)) & 0xFF00) | ((0x30 * 128 >> 8) + (0x40 * 128 >> 8));
    EXPECT_EQ(dest.GetBits()[0], expect);
    EXPECT_EQ(dest.GetBits()[1], 0u); // fully transparent source: untouched, alpha included

    // Additive grey onto (144, 144, 144) saturates to white and keeps the destination alpha, even 0.
    dest.Blt(&src, 0, 0, Rect(2, 0, 2, 1), Color::White, DRAWMODE_ADDITIVE);
    // The source has alpha, so its grey adds 128 * 255 >> 8 = 127 per channel.
    // Pixel 0 held (135, 80, 56) from the blend above and becomes (255
    // saturated, 207, 183); pixel 1 was clear and keeps its alpha 0.
    EXPECT_EQ(dest.GetBits()[0], 0xFFFFCFB7u);
    EXPECT_EQ(dest.GetBits()[1], 0x007F7F7Fu);
    MemoryImage d2;
    d2.SetBits(d + 2, 2, 1);
    d2.Blt(&src, 0, 0, Rect(2, 0, 2, 1), Color::White, DRAWMODE_ADDITIVE);
    EXPECT_EQ(d2.GetBits()[0], 0xFFFFFFFFu);
    EXPECT_EQ(d2.GetBits()[1], 0x00FFFFFFu);

    // Tint alpha 128 halves the source alpha: 255 gives 128, so over a
    // transparent destination the result alpha is 128.
    MemoryImage d3;
    uint32_t clear = 0;
    d3.SetBits(&clear, 1, 1);
    uint32_t white = 0xFFFFFFFF;
    MemoryImage s3;
    s3.SetBits(&white, 1, 1);
    d3.Blt(&s3, 0, 0, Rect(0, 0, 1, 1), Color(255, 255, 255, 128), DRAWMODE_NORMAL);
    EXPECT_EQ(A(d3.GetBits()[0]), 128u);

    // Other draw modes draw nothing.
    d3.Blt(&s3, 0, 0, Rect(0, 0, 1, 1), Color::White, 2);
    EXPECT_EQ(A(d3.GetBits()[0]), 128u);
}

TEST(MemoryLoopsTest, RotatedOpaqueAtAngleZero)
{
    MemoryImage dest, src;
    std::vector<uint32_t> d(10 * 10, 0xFF0000FF), s(4 * 4, 0xFFFFFFFF);
    s[5] = 0xFF804020;
    dest.SetBits(d.data(), 10, 10);
    src.SetBits(s.data(), 4, 4);
    Graphics g(&dest);
    g.DrawImageRotated(&src, 2, 3, 0.0, nullptr);
    const uint32_t* out = dest.GetBits();
    // Weight 254 > 250: opaque, each channel 254 * c >> 8.
    EXPECT_EQ(out[3 * 10 + 2], 0xFFFDFDFDu);
    EXPECT_EQ(out[4 * 10 + 3], 0xFF000000u | ((254 * 0x80 >> 8) << 16) | ((254 * 0x40 >> 8) << 8) | (254 * 0x20 >> 8));
    // Whole pixels: the last column and row sample exactly, so the image
    // covers its 4 x 4 square and nothing beyond it.
    EXPECT_EQ(out[3 * 10 + 5], 0xFFFDFDFDu);
    EXPECT_EQ(out[6 * 10 + 2], 0xFFFDFDFDu);
    EXPECT_EQ(out[6 * 10 + 5], 0xFFFDFDFDu);
    EXPECT_EQ(out[3 * 10 + 6], 0xFF0000FFu);
    EXPECT_EQ(out[7 * 10 + 2], 0xFF0000FFu);
    EXPECT_EQ(out[2 * 10 + 2], 0xFF0000FFu);
    EXPECT_EQ(out[3 * 10 + 1], 0xFF0000FFu);
}

TEST(MemoryLoopsTest, RotatedQuarterTurnsMoveWholePixels)
{
    // A 4 x 4 source with distinct colours, turned about its centre (2, 2).
    MemoryImage src;
    std::vector<uint32_t> s(16);
    for (int i = 0; i < 16; ++i)
        s[i] = 0xFF000000u | static_cast<uint32_t>(i * 16 + 8) << 16;
    src.SetBits(s.data(), 4, 4);
    const double angles[] = {M_PI / 2, M_PI, 3 * M_PI / 2};
    for (double angle : angles) {
        MemoryImage dest;
        std::vector<uint32_t> d(12 * 12, 0xFF000000);
        dest.SetBits(d.data(), 12, 12);
        dest.BltRotated(&src, 4.0f, 4.0f, Rect(0, 0, 4, 4), Rect(0, 0, 12, 12), Color::White, DRAWMODE_NORMAL,
                        angle, 2, 2);
        int drawn = 0;
        const double c = std::cos(angle), sn = std::sin(angle);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                uint32_t p = dest.GetBits()[y * 12 + x];
                if (p == 0xFF000000u)
                    continue;
                ++drawn;
                // Inverse mapping of the pixel must hit a whole source pixel.
                double u = x + 0.5 - 4 - 2, v = y + 0.5 - 4 - 2;
                int sx = static_cast<int>(std::lround(u * c - v * sn + 2 - 0.5));
                int sy = static_cast<int>(std::lround(u * sn + v * c + 2 - 0.5));
                ASSERT_TRUE(sx >= 0 && sx < 4 && sy >= 0 && sy < 4) << angle;
                EXPECT_EQ((p >> 16) & 0xFF, (254 * ((s[sy * 4 + sx] >> 16) & 0xFF)) >> 8) << angle;
            }
        }
        EXPECT_EQ(drawn, 16) << angle; // the whole turned square
    }
}

namespace {

// The destination pixel that a source pixel's centre lands on when the
// image turns by a quarter turn (cos and sin whole) about (cx, cy) at (x, y).
struct QuarterTurn {
    double angle;
    int c, s;
};
const QuarterTurn kQuarterTurns[] = {{M_PI / 2, 0, 1}, {M_PI, -1, 0}, {3 * M_PI / 2, 0, -1}};

void TurnedPosition(const QuarterTurn& t, int x, int y, int cx, int cy, int sx, int sy, int& dx, int& dy)
{
    // Twice the centre's coordinates keep the arithmetic whole.
    const int px = 2 * sx + 1 - 2 * cx, py = 2 * sy + 1 - 2 * cy;
    dx = x + cx + static_cast<int>(std::floor((px * t.c + py * t.s) / 2.0));
    dy = y + cy + static_cast<int>(std::floor((py * t.c - px * t.s) / 2.0));
}

} // namespace

TEST(MemoryLoopsTest, QuarterTurnsCoverTheTurnedImagePixelForPixel)
{
    // An asymmetric 5 x 3 image, every pixel its own colour, turned about
    // (2, 1) as DrawImageRotated's short form does, at whole positions.
    const int w = 5, h = 3, cx = 2, cy = 1, x = 7, y = 6;
    std::vector<uint32_t> s(w * h);
    for (int i = 0; i < w * h; ++i)
        s[i] = 0xFF000000u | static_cast<uint32_t>(i * 17 + 4) << 16 | static_cast<uint32_t>(250 - i * 13) << 8 |
               static_cast<uint32_t>(i * 5);
    MemoryImage src;
    src.SetBits(s.data(), w, h);
    for (const QuarterTurn& t : kQuarterTurns) {
        SCOPED_TRACE(t.angle);
        const uint32_t background = 0xFF102030;
        std::vector<uint32_t> expect(20 * 20, background);
        for (int sy = 0; sy < h; ++sy)
            for (int sx = 0; sx < w; ++sx) {
                int dx, dy;
                TurnedPosition(t, x, y, cx, cy, sx, sy, dx, dy);
                // One exact sample: weight ((0xFFFE * 0xFFFE) >> 16) * 255 >> 16 = 254.
                const uint32_t p = s[sy * w + sx];
                expect[dy * 20 + dx] = 0xFF000000u | ((254 * ((p >> 16) & 0xFF)) >> 8) << 16 |
                                       ((254 * ((p >> 8) & 0xFF)) >> 8) << 8 | ((254 * (p & 0xFF)) >> 8);
            }
        MemoryImage dest;
        std::vector<uint32_t> d(20 * 20, background);
        dest.SetBits(d.data(), 20, 20);
        dest.BltRotated(&src, static_cast<float>(x), static_cast<float>(y), Rect(0, 0, w, h), Rect(0, 0, 20, 20),
                        Color::White, DRAWMODE_NORMAL, t.angle, cx, cy);
        for (int py = 0; py < 20; ++py)
            for (int px = 0; px < 20; ++px)
                ASSERT_EQ(dest.GetBits()[py * 20 + px], expect[py * 20 + px]) << px << "," << py;
    }
}

TEST(MemoryLoopsTest, RotatedPixelsLandWhereTheTurnPutsThem)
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
        MemoryImage dest;
        std::vector<uint32_t> d(24 * 24, 0xFF000080);
        dest.SetBits(d.data(), 24, 24);
        dest.BltRotated(&src, 10.0f, 10.0f, Rect(0, 0, 5, 5), Rect(0, 0, 24, 24), Color::White, DRAWMODE_NORMAL,
                        l.angle, 2, 2);
        const uint32_t p = dest.GetBits()[l.py * 24 + l.px];
        if (!l.drawn) {
            EXPECT_EQ(p, 0xFF000080u);
            continue;
        }
        // Bilinear weights total 253 or 254 of 255, so values come out a little low.
        EXPECT_EQ(p & 0xFF0000FF, 0xFF000000u);
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), l.red, 3);
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), l.green, 3);
    }
}

TEST(MemoryLoopsTest, RotatedRimBlendsOverTransparentDestination)
{
    // Half-pixel offset: every drawn pixel mixes four samples; over a
    // transparent destination the alpha path stores outA' - 1.
    MemoryImage src, dest;
    std::vector<uint32_t> s(4 * 4, 0x80FF0000), d(8 * 8, 0);
    src.SetBits(s.data(), 4, 4);
    dest.SetBits(d.data(), 8, 8);
    dest.BltF(&src, 1.5f, 1.5f, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8), Color::White, DRAWMODE_NORMAL);
    uint32_t p = dest.GetBits()[3 * 8 + 3];
    EXPECT_GT(A(p), 100u);
    EXPECT_LT(A(p), 130u);
    EXPECT_GE((p >> 16) & 0xFF, 250u);
    EXPECT_EQ(dest.GetBits()[0], 0u);
}

TEST(MemoryLoopsTest, StretchClippingAndSampling)
{
    MemoryImage src, dest;
    uint32_t s[4] = {0xFF111111, 0xFF222222, 0xFF333333, 0xFF444444};
    src.SetBits(s, 2, 2);
    std::vector<uint32_t> d(8 * 8, 0xFF000000);
    dest.SetBits(d.data(), 8, 8);

    // A clip that removes the whole destination draws nothing and does not fail.
    for (bool fast : {true, false})
        dest.StretchBlt(&src, Rect(0, 0, 4, 4), Rect(0, 0, 2, 2), Rect(10, 10, 5, 5), Color::White, 0, fast);
    EXPECT_EQ(std::vector<uint32_t>(dest.GetBits(), dest.GetBits() + 64), d);

    // Fast doubling: nearest neighbour, blended with the destination-alpha
    // loop (an opaque sample has weight 255 there, not 256).
    dest.StretchBlt(&src, Rect(0, 0, 4, 4), Rect(0, 0, 2, 2), Rect(0, 0, 8, 8), Color::White, 0, true);
    EXPECT_EQ(dest.GetBits()[0], RefOver(0xFF000000, s[0]));
    EXPECT_EQ(dest.GetBits()[1], RefOver(0xFF000000, s[0]));
    EXPECT_EQ(dest.GetBits()[2], RefOver(0xFF000000, s[1]));
    EXPECT_EQ(dest.GetBits()[3 * 8 + 3], RefOver(0xFF000000, s[3]));
    // Clipped: the source follows the destination in proportion.
    dest.StretchBlt(&src, Rect(4, 0, 4, 4), Rect(0, 0, 2, 2), Rect(6, 0, 2, 2), Color::White, 0, true);
    EXPECT_EQ(dest.GetBits()[6], RefOver(0xFF000000, s[1]));
    EXPECT_EQ(dest.GetBits()[5], 0xFF000000u);
}

TEST(MemoryLoopsTest, SmoothStretchKeepsFlatColourAndCoversOpaqueDestination)
{
    MemoryImage src;
    std::vector<uint32_t> s(6 * 6, 0xFFC08040);
    src.SetBits(s.data(), 6, 6);
    for (Rect target : {Rect(0, 0, 3, 3), Rect(0, 0, 6, 6), Rect(0, 0, 13, 9)}) {
        MemoryImage clear, opaque;
        std::vector<uint32_t> d0(16 * 16, 0), d1(16 * 16, 0xFF0000FF);
        clear.SetBits(d0.data(), 16, 16);
        opaque.SetBits(d1.data(), 16, 16);
        clear.StretchBlt(&src, target, Rect(0, 0, 6, 6), Rect(0, 0, 16, 16), Color::White, 0, false);
        opaque.StretchBlt(&src, target, Rect(0, 0, 6, 6), Rect(0, 0, 16, 16), Color::White, 0, false);
        for (int y = 0; y < target.mHeight; ++y) {
            for (int x = 0; x < target.mWidth; ++x) {
                uint32_t c = clear.GetBits()[y * 16 + x];
                // Full weights come out as 255; flat colour survives within a step of rounding.
                EXPECT_NEAR(static_cast<int>(A(c)), 255, 2) << target.mWidth;
                EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 0xC0, 2);
                uint32_t o = opaque.GetBits()[y * 16 + x];
                EXPECT_EQ(A(o), 255u);
                EXPECT_LE(o & 0xFF, 0x44u) << "opaque stretch must cover the blue destination";
            }
        }
        EXPECT_EQ(clear.GetBits()[15 * 16 + 15], 0u);
    }
}

TEST(MemoryLoopsTest, TintedStretchAndRotationDraw)
{
    MemoryImage src;
    std::vector<uint32_t> s(4 * 4, 0xFFFFFFFF);
    src.SetBits(s.data(), 4, 4);
    const Color tint(255, 0, 0, 255);
    for (int kind = 0; kind < 3; ++kind) {
        MemoryImage dest;
        std::vector<uint32_t> d(8 * 8, 0xFF000000);
        dest.SetBits(d.data(), 8, 8);
        if (kind == 2)
            dest.BltRotated(&src, 0, 0, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8), tint, 0, 0.0, 2, 2);
        else
            dest.StretchBlt(&src, Rect(0, 0, 4, 4), Rect(0, 0, 4, 4), Rect(0, 0, 8, 8), tint, 0, kind == 0);
        uint32_t p = dest.GetBits()[1 * 8 + 1];
        EXPECT_GE((p >> 16) & 0xFF, 250u) << kind;
        EXPECT_EQ(p & 0xFFFF, 0u) << kind;
    }
}

#include "graphics/PixelOps.h"

TEST(PixelOpsTest, DivisionFreeHelpersAreExact)
{
    for (uint32_t d = 1; d <= 256; ++d)
        for (uint32_t n = 0; n < (1u << 18); n += (d % 7 == 0 ? 1 : 13))
            ASSERT_EQ(PixelOps::DivSmall(n, d), n / d) << n << " / " << d;
    const PixelOps::OverTable& t = PixelOps::Over();
    for (uint32_t da = 0; da < 256; ++da)
        for (uint32_t sa = 1; sa < 256; ++sa) {
            uint32_t outA = da + (255 - da) * sa / 255;
            ASSERT_EQ(t.outA[da][sa], outA);
            ASSERT_EQ(t.weight[da][sa], sa * 255 / outA);
        }
}

namespace {

// The rotated blit per pixel, straight from the formulas (geometry and span
// from RotatedGeometry): bilinear weights, then the normal composition
// (opaque above 250, else the division), the tinted one (coverage and sums
// scaled by the tint alpha, channels by the tint) or the additive one.
std::vector<uint32_t> RefRotated(std::vector<uint32_t> dest, int destW, const std::vector<uint32_t>& src, int srcW,
                                 Rect srcRect, const RotatedGeometry& geo, int mode, Color tint)
{
    const bool white = tint == Color::White;
    for (int py = geo.mBox.mY; py < geo.mBox.mY + geo.mBox.mHeight; ++py) {
        int64_t x0, y0;
        int first, last;
        if (!geo.Row(py, x0, y0, first, last))
            continue;
        for (int k = first; k <= last; ++k) {
            int64_t X = x0 + k * geo.mStepX, Y = y0 + k * geo.mStepY;
            int ix = static_cast<int>(X >> 16) + srcRect.mX, iy = static_cast<int>(Y >> 16) + srcRect.mY;
            uint32_t fx = (static_cast<uint32_t>(X) & 0xFFFE) + 1, fy = (static_cast<uint32_t>(Y) & 0xFFFE) + 1;
            uint32_t p[4] = {src[iy * srcW + ix], src[iy * srcW + ix + 1], src[(iy + 1) * srcW + ix],
                             src[(iy + 1) * srcW + ix + 1]};
            uint32_t w[4] = {((((0xFFFF - fx) * (0xFFFF - fy)) >> 16) * A(p[0])) >> 16,
                             (((fx * (0xFFFF - fy)) >> 16) * A(p[1])) >> 16,
                             ((((0xFFFF - fx) * fy) >> 16) * A(p[2])) >> 16, (((fx * fy) >> 16) * A(p[3])) >> 16};
            uint32_t total = w[0] + w[1] + w[2] + w[3];
            if (total == 0)
                continue;
            uint32_t sum[3] = {0, 0, 0}; // red, green, blue
            for (int j = 0; j < 4; ++j)
                for (int c = 0; c < 3; ++c)
                    sum[c] += w[j] * ((p[j] >> (16 - 8 * c)) & 0xFF);
            const uint32_t tc[3] = {static_cast<uint32_t>(tint.red), static_cast<uint32_t>(tint.green),
                                    static_cast<uint32_t>(tint.blue)};
            uint32_t& dp = dest[static_cast<size_t>(py) * destW + geo.mBox.mX + k];
            uint32_t out = 0;
            if (mode == DRAWMODE_ADDITIVE) {
                out = dp & 0xFF000000;
                for (int c = 0; c < 3; ++c) {
                    uint32_t sc = white ? sum[c] : (sum[c] * (tc[c] * tint.alpha / 255)) >> 8;
                    out |= T(((dp >> (16 - 8 * c)) & 0xFF) + (sc >> 8)) << (16 - 8 * c);
                }
                dp = out;
                continue;
            }
            if (!white) {
                total = total * tint.alpha / 255;
                if (total == 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] = ((sum[c] * tint.alpha / 255) * tc[c]) >> 8;
            }
            if (total > 250) {
                out = 0xFF000000;
                for (int c = 0; c < 3; ++c)
                    out |= ((sum[c] & ~0xFFu) >> 8) << (16 - 8 * c);
            } else {
                uint32_t da = A(dp), inv = 256 - total, outA = 256 - (((256 - da) * inv) >> 8);
                out = (outA - 1) << 24;
                for (int c = 0; c < 3; ++c) {
                    uint32_t dc = (dp >> (16 - 8 * c)) & 0xFF;
                    out |= ((((dc * da) >> 8) * inv + (sum[c] & ~0xFFu)) / outA & 0xFF) << (16 - 8 * c);
                }
            }
            dp = out;
        }
    }
    return dest;
}

} // namespace

namespace {

void RotatedMatchesFormulaAtAnyAngleBody()
{
    // The per-row shortcuts (one sample per pixel on quarter turns, four
    // pixels at a time over opaque destinations) must give what the per-pixel
    // formula gives, in every mode, over opaque, mixed and clear destinations.
    std::mt19937 rng(3);
    const double angles[] = {0.0, 0.3, M_PI / 2, 2.0, M_PI, 3 * M_PI / 2, -0.7, -M_PI / 2};
    // 2^-16: fractions a hair off whole pixels, where only the far sample weighs.
    const float offsets[] = {0.0f, 0.25f, 0.5f, 1.0f / 65536, -1.0f / 65536};
    const Color tints[] = {Color::White, Color(200, 100, 50, 160)};
    const Rect srcRect(1, 2, 13, 11);
    for (int destKind = 0; destKind < 3; ++destKind) { // opaque, mixed, random alpha
        for (bool palette : {false, true}) {
            // Alphas 0, 255, random, and every value around the opaque
            // threshold (a sample of alpha a weighs a - 1 on a quarter turn).
            std::vector<uint32_t> s = RandomPixels(rng, 15 * 14);
            for (size_t i = 0; i < s.size(); ++i)
                if (i % 3 == 1)
                    s[i] = (s[i] & 0xFFFFFF) | static_cast<uint32_t>(240 + (i / 3) % 16) << 24;
            if (palette) {
                for (auto& p : s)
                    p &= 0xFFC0C0C0;
            }
            MemoryImage src;
            src.SetBits(s.data(), 15, 14);
            if (palette) {
                ASSERT_TRUE(src.Palletize());
            }
            for (double angle : angles) {
                for (float off : offsets) {
                    for (int mode : {DRAWMODE_NORMAL, DRAWMODE_ADDITIVE}) {
                        for (const Color& tint : tints) {
                            std::vector<uint32_t> d0 = RandomPixels(rng, 30 * 28);
                            for (size_t i = 0; i < d0.size(); ++i)
                                if (destKind == 0 || (destKind == 1 && (i / 7) % 3 != 0))
                                    d0[i] |= 0xFF000000;
                            MemoryImage dest;
                            dest.SetBits(d0.data(), 30, 28);
                            const float x = 6.0f + off, y = 7.0f - off;
                            dest.BltRotated(&src, x, y, srcRect, Rect(0, 1, 30, 26), tint, mode, angle, 6, 5);
                            RotatedGeometry geo;
                            ASSERT_TRUE(geo.Setup(x, y, srcRect.mWidth, srcRect.mHeight, Rect(0, 1, 30, 26), angle,
                                                  6, 5));
                            std::vector<uint32_t> expect = RefRotated(d0, 30, s, 15, srcRect, geo, mode, tint);
                            ASSERT_EQ(std::vector<uint32_t>(dest.GetBits(), dest.GetBits() + d0.size()), expect)
                                << "angle " << angle << " offset " << off << " mode " << mode << " tint alpha "
                                << tint.alpha << " destination " << destKind << " palette " << palette;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

TEST(MemoryLoopsTest, RotatedMatchesFormulaAtAnyAngle)
{
    KivoTest::AtEveryLevel(RotatedMatchesFormulaAtAnyAngleBody);
}

TEST(PixelOpsTest, RotatedRowHelpersMatchLibraryArithmetic)
{
    // Rounding of row starts: halves away from zero, like std::llround.
    std::mt19937_64 rng(5);
    std::vector<double> values = {0.0, 0.5, -0.5, 1.5, -1.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                                  65535.5, -65536.5, 4503599627370495.5, 1e12 + 0.5};
    for (int i = 0; i < 20000; ++i) {
        double v = (static_cast<double>(rng() % 2000000000) - 1e9) / 4096.0; // many exact halves
        values.push_back(v);
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 1e300));
    }
    for (double v : values)
        ASSERT_EQ(PixelOps::RoundHalfAway(v), std::llround(v)) << v;
    // Floor and ceiling division, shifts for whole-pixel steps.
    for (int i = 0; i < 20000; ++i) {
        int64_t a = static_cast<int64_t>(rng() % (1ull << 40)) - (int64_t(1) << 39);
        for (int64_t b : {int64_t(65536), int64_t(-65536), int64_t(4567), int64_t(-99)}) {
            long double q = static_cast<long double>(a) / b;
            ASSERT_EQ(PixelOps::FloorDiv(a, b), static_cast<int64_t>(std::floor(q))) << a << " / " << b;
            ASSERT_EQ(PixelOps::CeilDiv(a, b), static_cast<int64_t>(std::ceil(q))) << a << " / " << b;
        }
    }
}

TEST(MemoryLoopsTest, TranslucentFillMatchesFormula)
{
    // Opaque destinations (one fixed weight) and mixed ones, several alphas,
    // rows that are not a multiple of four.
    std::mt19937 rng(11);
    const Color colours[] = {Color(200, 100, 50, 77), Color(255, 0, 0, 128), Color(9, 250, 130, 254),
                             Color(255, 255, 255, 1)};
    for (bool opaque : {true, false}) {
        for (const Color& c : colours) {
            std::vector<uint32_t> d0 = RandomPixels(rng, 37 * 9);
            for (size_t i = 0; i < d0.size(); ++i)
                if (opaque || (i / 5) % 2 == 0)
                    d0[i] |= 0xFF000000;
            MemoryImage img;
            img.SetBits(d0.data(), 37, 9);
            const Rect rect(1, 1, 34, 7);
            img.FillRect(rect, c, DRAWMODE_NORMAL);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x) {
                    uint32_t d = d0[y * 37 + x];
                    uint32_t expect = (x >= 1 && x < 35 && y >= 1 && y < 8) ? RefOver(d, c.ToARGB()) : d;
                    ASSERT_EQ(img.GetBits()[y * 37 + x], expect) << x << "," << y << " alpha " << c.alpha;
                }
        }
    }
}

namespace {

// The two-pass resampler written out straight: full buffers with two spare
// cells on each side, every contribution added where it falls, then the upper
// 16 bits of each sum blended (white: o = l * 255 / outA; tinted: loop 3).
std::vector<uint32_t> RefSlowStretch(std::vector<uint32_t> dest, int destW, const std::vector<uint32_t>& src,
                                     int srcW, int srcH, Rect destRect, Rect srcRect, Rect clip, Color tint)
{
    clip = clip.Intersection(Rect(0, 0, destW, static_cast<int>(dest.size()) / destW));
    Rect cd = destRect.Intersection(clip);
    double sx = static_cast<double>(srcRect.mWidth) / destRect.mWidth;
    double sy = static_cast<double>(srcRect.mHeight) / destRect.mHeight;
    double srcX = srcRect.mX + (cd.mX - destRect.mX) * sx, srcY = srcRect.mY + (cd.mY - destRect.mY) * sy;
    double srcWidth = srcRect.mWidth + (cd.mWidth - destRect.mWidth) * sx;
    double srcHeight = srcRect.mHeight + (cd.mHeight - destRect.mHeight) * sy;
    if (cd.mWidth <= 0 || cd.mHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return dest;
    int left = std::max(0, static_cast<int>(std::floor(srcX))), top = std::max(0, static_cast<int>(std::floor(srcY)));
    int right = std::min(srcW, static_cast<int>(std::ceil(srcX + srcWidth)));
    int bottom = std::min(srcH, static_cast<int>(std::ceil(srcY + srcHeight)));
    if (right <= left || bottom <= top)
        return dest;
    const int dw = cd.mWidth, dh = cd.mHeight, bw = dw + 4, bh = dh + 4;
    std::vector<uint32_t> h(static_cast<size_t>(srcH) * bw * 4, 0), v(static_cast<size_t>(bh) * bw * 4, 0);
    auto addH = [&](int row, int cell, uint32_t p, uint32_t w) {
        for (int k = 0; k < 4; ++k)
            h[(static_cast<size_t>(row) * bw + cell) * 4 + k] += ((p >> (8 * k)) & 0xFF) * w;
    };
    auto addV = [&](int row, int cell, uint32_t w) {
        for (int k = 0; k < bw * 4; ++k)
            v[static_cast<size_t>(cell) * bw * 4 + k] += h[static_cast<size_t>(row) * bw * 4 + k] * w;
    };
    for (int row = top; row < bottom; ++row) {
        if (dw <= srcWidth) {
            double step = dw / srcWidth;
            for (int col = left; col < right; ++col) {
                double start = step * (col - srcX) + 1, end = start + step, boundary = std::floor(start) + 1;
                int index = static_cast<int>(std::floor(start)) + 1;
                if (index < 0 || index + 1 >= bw)
                    continue;
                uint32_t p = src[row * srcW + col];
                if (end <= boundary) {
                    addH(row, index, p, static_cast<uint32_t>(step * 257));
                } else {
                    addH(row, index, p, static_cast<uint32_t>((boundary - start) * 257));
                    addH(row, index + 1, p, static_cast<uint32_t>((end - boundary) * 257));
                }
            }
        } else {
            double scale = dw > 1 ? (srcWidth - 1) / (dw - 1) : 0.0;
            for (int i = 1; i <= dw; ++i) {
                double p = srcX + scale * (i - 1), fl = std::floor(p);
                uint32_t g = static_cast<uint32_t>((1 - (p - fl)) * 257);
                int c0 = std::clamp(static_cast<int>(fl), left, right - 1), c1 = std::min(c0 + 1, right - 1);
                addH(row, i + 1, src[row * srcW + c0], g);
                addH(row, i + 1, src[row * srcW + c1], 257 - g);
            }
        }
    }
    if (dh <= srcHeight) {
        double step = dh / srcHeight;
        for (int row = top; row < bottom; ++row) {
            double start = step * (row - srcY) + 1, end = start + step, boundary = std::floor(start) + 1;
            int index = static_cast<int>(std::floor(start)) + 1;
            if (index < 0 || index + 1 >= bh)
                continue;
            if (end <= boundary) {
                addV(row, index, static_cast<uint32_t>(step * 256));
            } else {
                addV(row, index, static_cast<uint32_t>((boundary - start) * 256));
                addV(row, index + 1, static_cast<uint32_t>((end - boundary) * 256));
            }
        }
    } else {
        double scale = dh > 1 ? (srcHeight - 1) / (dh - 1) : 0.0;
        for (int i = 1; i <= dh; ++i) {
            double p = srcY + scale * (i - 1), fl = std::floor(p);
            uint32_t k = static_cast<uint32_t>((1 - (p - fl)) * 256);
            int r0 = std::clamp(static_cast<int>(fl), top, bottom - 1), r1 = std::min(r0 + 1, bottom - 1);
            addV(r0, i + 1, k);
            addV(r1, i + 1, 256 - k);
        }
    }
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            uint32_t ch[4];
            for (int k = 0; k < 4; ++k)
                ch[k] = std::min<uint32_t>(v[(static_cast<size_t>(i + 2) * bw + j + 2) * 4 + k] >> 16, 255);
            uint32_t l = ch[3];
            if (l == 0)
                continue;
            uint32_t s = (l << 24) | (ch[2] << 16) | (ch[1] << 8) | ch[0];
            uint32_t& dp = dest[static_cast<size_t>(cd.mY + i) * destW + cd.mX + j];
            if (tint != Color::White) {
                dp = RefTinted(dp, s, tint);
                continue;
            }
            uint32_t da = A(dp), outA = da + (255 - da) * l / 255, o = l * 255 / outA, io = 256 - o;
            uint32_t r = (((dp & 0xFF0000) * io) >> 8 & 0xFF0000) + (((ch[2] << 16) * o) >> 8 & 0xFF0000);
            uint32_t g = (((dp & 0xFF00) * io) >> 8 & 0xFF00) + (((ch[1] << 8) * o) >> 8 & 0xFF00);
            uint32_t b = (((dp & 0xFF) * io) >> 8 & 0xFF) + ((ch[0] * o) >> 8 & 0xFF);
            dp = (outA << 24) | (r & 0xFF0000) | (g & 0xFF00) | (b & 0xFF);
        }
    return dest;
}

} // namespace

namespace {

void SlowStretchMatchesStraightResamplerBody()
{
    // Enlarging, shrinking, mixed axes, clipped (fractional source), rows and
    // columns that are not a multiple of four, a source of one line.
    struct Case {
        Rect dest, src, clip;
    };
    const Case cases[] = {
        {Rect(3, 2, 30, 26), Rect(1, 1, 13, 11), Rect(0, 0, 40, 36)},   // enlarge both ways
        {Rect(1, 4, 9, 7), Rect(0, 0, 23, 19), Rect(0, 0, 40, 36)},     // shrink both ways
        {Rect(0, 0, 37, 5), Rect(2, 3, 17, 18), Rect(0, 0, 40, 36)},    // wider, flatter
        {Rect(5, 0, 11, 35), Rect(0, 2, 21, 9), Rect(0, 0, 40, 36)},    // narrower, taller
        {Rect(-7, -3, 41, 33), Rect(1, 0, 19, 17), Rect(2, 1, 31, 27)}, // clipped on all sides
        {Rect(4, 4, 16, 16), Rect(0, 0, 8, 8), Rect(9, 6, 40, 36)},     // clipped, exact doubling
        {Rect(0, 0, 13, 1), Rect(0, 5, 23, 1), Rect(0, 0, 40, 36)},     // one row
        {Rect(2, 2, 33, 29), Rect(0, 0, 1, 1), Rect(0, 0, 40, 36)},     // one source pixel
        {Rect(0, 0, 40, 36), Rect(0, 0, 24, 20), Rect(0, 0, 40, 36)},   // whole destination
    };
    const Color tints[] = {Color::White, Color(200, 100, 50, 160)};
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        for (bool palette : {false, true}) {
            for (const Color& tint : tints) {
                std::vector<uint32_t> s0 = RandomPixels(rng, 24 * 20);
                if (palette) {
                    for (auto& p : s0)
                        p &= 0xFFC0C0C0;
                }
                std::vector<uint32_t> d0 = RandomPixels(rng, 40 * 36);
                for (size_t i = 0; i < d0.size(); i += 3)
                    d0[i] |= 0xFF000000; // runs of opaque and other destination alphas
                MemoryImage src, dest;
                src.SetBits(s0.data(), 24, 20);
                if (palette) {
                    ASSERT_TRUE(src.Palletize());
                }
                dest.SetBits(d0.data(), 40, 36);
                dest.StretchBlt(&src, c.dest, c.src, c.clip, tint, DRAWMODE_NORMAL, false);
                std::vector<uint32_t> expect = RefSlowStretch(d0, 40, s0, 24, 20, c.dest, c.src, c.clip, tint);
                std::vector<uint32_t> got(dest.GetBits(), dest.GetBits() + d0.size());
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], expect[i]) << "pixel " << i % 40 << "," << i / 40 << " dest " << c.dest.mX
                                                 << "," << c.dest.mY << " " << c.dest.mWidth << "x" << c.dest.mHeight
                                                 << " palette " << palette << " tint alpha " << tint.alpha;
            }
        }
    }
}

} // namespace

TEST(MemoryLoopsTest, SlowStretchMatchesStraightResampler)
{
    KivoTest::AtEveryLevel(SlowStretchMatchesStraightResamplerBody);
}
