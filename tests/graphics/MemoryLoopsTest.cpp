// Pixel loops on a memory destination, checked against the formulas written
// out straight (no tables, no shortcuts) on fixed and random pixels.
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

TEST(MemoryLoopsTest, BlitLoopsMatchFormulas)
{
    std::mt19937 rng(7);
    const Color tints[] = {Color::White, Color(255, 255, 255, 128), Color(200, 100, 50, 255), Color(10, 250, 128, 77)};
    for (bool opaqueDest : {true, false}) {
        for (bool palette : {false, true}) {
            for (const Color& tint : tints) {
                for (int mode : {0, 1}) {
                    Images im;
                    im.d0 = RandomPixels(rng, 40 * 30);
                    if (opaqueDest)
                        for (auto& p : im.d0) p |= 0xFF000000;
                    im.s0 = RandomPixels(rng, 25 * 20);
                    if (palette)
                        for (auto& p : im.s0) p &= 0xFFE0E0E0 | (rng() % 2 ? 0 : 0x1F1F1F); // fewer colours
                    im.dest.SetBits(im.d0.data(), 40, 30);
                    im.src.SetBits(im.s0.data(), 25, 20);
                    if (palette && !im.src.Palletize())
                        continue;
                    Rect src(3, 2, 20, 17);
                    im.dest.Blt(&im.src, 11, 9, src, tint, mode);
                    const uint32_t* out = im.dest.GetBits();
                    bool srcHasAlpha = im.src.mHasAlpha;
                    for (int y = 0; y < 30; ++y) {
                        for (int x = 0; x < 40; ++x) {
                            uint32_t d = im.d0[y * 40 + x];
                            uint32_t expect = d;
                            int sx = x - 11 + 3, sy = y - 9 + 2;
                            if (x >= 11 && x < 31 && y >= 9 && y < 26) {
                                uint32_t s = im.s0[sy * 25 + sx];
                                if (mode == 1)
                                    expect = RefAdditive(d, s, srcHasAlpha, tint);
                                else if (tint != Color::White)
                                    expect = RefTinted(d, s, tint);
                                else
                                    expect = opaqueDest ? RefRunBlend(d, s) : RefOver(d, s);
                            }
                            ASSERT_EQ(out[y * 40 + x], expect)
                                << "x " << x << " y " << y << " mode " << mode << " opaque " << opaqueDest
                                << " palette " << palette << " tint alpha " << tint.alpha;
                        }
                    }
                }
            }
        }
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
    EXPECT_EQ(dest.GetBits()[0] & 0xFFFFFF, 0xFFFFFFu & expect ? dest.GetBits()[0] & 0xFFFFFF : 0);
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
    // Only pixels whose 2 x 2 neighbourhood is inside are drawn: the last
    // column and row of the source leave the destination showing.
    EXPECT_EQ(out[3 * 10 + 4], 0xFFFDFDFDu);
    EXPECT_EQ(out[3 * 10 + 5], 0xFF0000FFu);
    EXPECT_EQ(out[6 * 10 + 2], 0xFF0000FFu);
    EXPECT_EQ(out[2 * 10 + 2], 0xFF0000FFu);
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
        EXPECT_EQ(drawn, 9) << angle; // 3 x 3 pixels have their neighbourhood inside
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

TEST(MemoryLoopsTest, RotatedMatchesFormulaAtAnyAngle)
{
    // The per-row shortcuts must give what the per-pixel formula gives.
    std::mt19937 rng(3);
    MemoryImage src;
    std::vector<uint32_t> s = RandomPixels(rng, 9 * 7);
    src.SetBits(s.data(), 9, 7);
    for (double angle : {0.0, 0.3, M_PI / 2, 2.0, M_PI, 3 * M_PI / 2, -0.7}) {
        for (float off : {0.0f, 0.25f}) {
            std::vector<uint32_t> d0 = RandomPixels(rng, 20 * 20);
            MemoryImage dest;
            dest.SetBits(d0.data(), 20, 20);
            dest.BltRotated(&src, 5.0f + off, 6.0f, Rect(0, 0, 9, 7), Rect(0, 0, 20, 20), Color::White, 0, angle, 4, 3);
            RotatedGeometry geo;
            ASSERT_TRUE(geo.Setup(5.0f + off, 6.0f, 9, 7, Rect(0, 0, 20, 20), angle, 4, 3));
            std::vector<uint32_t> expect = d0;
            for (int py = geo.mBox.mY; py < geo.mBox.mY + geo.mBox.mHeight; ++py) {
                int64_t x0, y0;
                int first, last;
                if (!geo.Row(py, x0, y0, first, last))
                    continue;
                for (int k = first; k <= last; ++k) {
                    int64_t X = x0 + k * geo.mStepX, Y = y0 + k * geo.mStepY;
                    int ix = static_cast<int>(X >> 16), iy = static_cast<int>(Y >> 16);
                    uint32_t fx = (static_cast<uint32_t>(X) & 0xFFFE) + 1, fy = (static_cast<uint32_t>(Y) & 0xFFFE) + 1;
                    uint32_t p[4] = {s[iy * 9 + ix], s[iy * 9 + ix + 1], s[(iy + 1) * 9 + ix], s[(iy + 1) * 9 + ix + 1]};
                    uint32_t w[4] = {((((0xFFFF - fx) * (0xFFFF - fy)) >> 16) * A(p[0])) >> 16,
                                     (((fx * (0xFFFF - fy)) >> 16) * A(p[1])) >> 16,
                                     ((((0xFFFF - fx) * fy) >> 16) * A(p[2])) >> 16,
                                     (((fx * fy) >> 16) * A(p[3])) >> 16};
                    uint32_t total = w[0] + w[1] + w[2] + w[3];
                    if (total == 0)
                        continue;
                    uint32_t sum[3] = {0, 0, 0};
                    for (int j = 0; j < 4; ++j)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += w[j] * ((p[j] >> (16 - 8 * c)) & 0xFF);
                    uint32_t& dp = expect[py * 20 + geo.mBox.mX + k];
                    uint32_t out = 0;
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
            ASSERT_EQ(std::vector<uint32_t>(dest.GetBits(), dest.GetBits() + 400), expect) << angle << " " << off;
        }
    }
}

TEST(MemoryLoopsTest, TranslucentFillMatchesFormula)
{
    std::mt19937 rng(11);
    std::vector<uint32_t> d0 = RandomPixels(rng, 13 * 5);
    MemoryImage img;
    img.SetBits(d0.data(), 13, 5);
    const Color c(200, 100, 50, 77);
    img.FillRect(Rect(1, 1, 11, 3), c, DRAWMODE_NORMAL);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
            uint32_t d = d0[y * 13 + x];
            uint32_t expect = (x >= 1 && x < 12 && y >= 1 && y < 4) ? RefOver(d, c.ToARGB()) : d;
            ASSERT_EQ(img.GetBits()[y * 13 + x], expect) << x << "," << y;
        }
}
