// Lines, outlines, circles, polygons and scaled images through Graphics: the
// pixels written out for small cases, the same pixels on a memory image, on
// 16- and 32-bit surfaces, and the 3D screen's picture against the 2D one.
#include "DisplayTestSupport.h"
#include "GpuTestSupport.h"
#include "graphics/D3DInterface.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr uint32_t kBackground = 0x1E3C5A; // (30, 60, 90)
constexpr uint32_t kInk = 0xF0A028;        // (240, 160, 40)

enum Target { TARGET_MEMORY, TARGET_SURFACE16, TARGET_SURFACE32, TARGET_3D };

const char* TargetName(Target t)
{
    switch (t) {
    case TARGET_MEMORY: return "memory";
    case TARGET_SURFACE16: return "16-bit surface";
    case TARGET_SURFACE32: return "32-bit surface";
    default: return "3D";
    }
}

using Draw = std::function<void(Graphics&)>;

// The picture (0xRRGGBB per pixel, kWidth x kHeight) of a draw on a
// background-filled destination of the target's kind.
std::vector<uint32_t> Render(Target target, const Draw& draw)
{
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight, 0);
    if (target == TARGET_MEMORY) {
        std::vector<uint32_t> bits(out.size(), 0xFF000000 | kBackground);
        MemoryImage image;
        image.SetBits(bits.data(), kWidth, kHeight);
        Graphics g(&image);
        draw(g);
        const uint32_t* px = image.GetBits();
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = px[i] & 0xFFFFFF;
        return out;
    }
    const int depth = target == TARGET_SURFACE16 ? 16 : 32;
    CapturingDisplay display(depth, kWidth, kHeight);
    display.mIs3D = target == TARGET_3D;
    EXPECT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    display.GetScreenImage()->FillRect(Rect(0, 0, kWidth, kHeight), Color(kBackground), DRAWMODE_NORMAL);
    Graphics g(display.GetScreenImage());
    draw(g);
    if (target == TARGET_3D) {
        std::vector<uint32_t> frame;
        EXPECT_TRUE(display.mD3DInterface->ReadScreen(frame));
        EXPECT_TRUE(D3DInterface::ErrorText().empty()) << D3DInterface::ErrorText();
        for (size_t i = 0; i < out.size() && i < frame.size(); ++i)
            out[i] = frame[i] & 0xFFFFFF;
        return out;
    }
    EXPECT_TRUE(display.Redraw(nullptr));
    for (size_t i = 0; i < out.size() && i < display.mFrame.size(); ++i)
        out[i] = FromNative(depth, display.mFrame[i]);
    return out;
}

// An opaque fill colour as the target stores it: 16-bit surfaces round each
// channel c to (mask * (c + 1)) >> 8.
uint32_t Stored(Target target, uint32_t rgb)
{
    if (target != TARGET_SURFACE16)
        return rgb;
    const uint32_t r = (0xF800u * (((rgb >> 16) & 0xFF) + 1) >> 8) & 0xF800;
    const uint32_t g = (0x07E0u * (((rgb >> 8) & 0xFF) + 1) >> 8) & 0x07E0;
    const uint32_t b = (0x001Fu * ((rgb & 0xFF) + 1) >> 8) & 0x001F;
    return FromNative(16, r | g | b);
}

// An opaque image pixel as the target stores it: 16-bit surfaces keep the
// top 5-6-5 bits; the memory stretch blends it over the destination with
// weight 255 of 256 (each channel c * 255 >> 8 over the background's >> 8).
uint32_t StoredImagePixel(Target target, uint32_t rgb, bool scaled)
{
    if (target == TARGET_SURFACE16)
        return FromNative(16, Native(16, rgb));
    if (target != TARGET_MEMORY || !scaled)
        return rgb;
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t mask = 0xFFu << shift;
        out |= ((((kBackground & mask) * 1) >> 8) + (((rgb & mask) * 255) >> 8)) & mask;
    }
    return out;
}

// The picture as rows of '.' (background), '#' (ink) and '?' (anything else),
// cut to the first columns and rows.
std::vector<std::string> Rows(Target target, const std::vector<uint32_t>& px, int columns, int rows)
{
    std::vector<std::string> out;
    for (int y = 0; y < rows; ++y) {
        std::string row;
        for (int x = 0; x < columns; ++x) {
            const uint32_t p = px[static_cast<size_t>(y) * kWidth + x];
            row += p == Stored(target, kBackground) ? '.' : p == Stored(target, kInk) ? '#' : '?';
        }
        out.push_back(row);
    }
    return out;
}

// Every pixel outside the first columns and rows is still background.
int ChangedOutside(Target target, const std::vector<uint32_t>& px, int columns, int rows)
{
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((x >= columns || y >= rows) && px[static_cast<size_t>(y) * kWidth + x] != Stored(target, kBackground))
                ++changed;
    return changed;
}

std::string Joined(const std::vector<std::string>& rows)
{
    std::string s = "\n";
    for (const std::string& r : rows)
        s += r + "\n";
    return s;
}

struct ShapeCase {
    const char* name;
    Draw draw;
    std::vector<std::string> expected; // 10 columns, 8 rows
};

const std::vector<ShapeCase>& ShapeCases()
{
    static const std::vector<ShapeCase> cases = {
        {"line, shallow", [](Graphics& g) { g.DrawLine(1, 1, 8, 4); },
         {"..........",
          ".##.......",
          "...##.....",
          ".....##...",
          ".......##.",
          "..........",
          "..........",
          ".........."}},
        // The same pixels whichever end comes first.
        {"line, shallow, drawn backwards", [](Graphics& g) { g.DrawLine(8, 4, 1, 1); },
         {"..........",
          ".##.......",
          "...##.....",
          ".....##...",
          ".......##.",
          "..........",
          "..........",
          ".........."}},
        {"line, steep", [](Graphics& g) { g.DrawLine(2, 0, 4, 5); },
         {"..#.......",
          "..#.......",
          "...#......",
          "...#......",
          "....#.....",
          "....#.....",
          "..........",
          ".........."}},
        {"line, one point", [](Graphics& g) { g.DrawLine(3, 2, 3, 2); },
         {"..........",
          "..........",
          "...#......",
          "..........",
          "..........",
          "..........",
          "..........",
          ".........."}},
        {"outline", [](Graphics& g) { g.DrawRect(1, 1, 6, 4); },
         {"..........",
          ".######...",
          ".#....#...",
          ".#....#...",
          ".######...",
          "..........",
          "..........",
          ".........."}},
        {"outline, 2 thick", [](Graphics& g) { g.DrawRect(Rect(1, 0, 8, 6), 2); },
         {".########.",
          ".########.",
          ".##....##.",
          ".##....##.",
          ".########.",
          ".########.",
          "..........",
          ".........."}},
        {"outline thicker than half fills", [](Graphics& g) { g.DrawRect(1, 1, 3, 5, 2); },
         {"..........",
          ".###......",
          ".###......",
          ".###......",
          ".###......",
          ".###......",
          "..........",
          ".........."}},
        {"disc, radius 2", [](Graphics& g) { g.FillCircle(4, 2, 2); },
         {"...###....",
          "..#####...",
          "..#####...",
          "..#####...",
          "...###....",
          "..........",
          "..........",
          ".........."}},
        {"disc, radius 0", [](Graphics& g) { g.FillCircle(4, 2, 0); },
         {"..........",
          "..........",
          "....#.....",
          "..........",
          "..........",
          "..........",
          "..........",
          ".........."}},
        {"circle, radius 3", [](Graphics& g) { g.DrawCircle(4, 3, 3); },
         {"...###....",
          "..#...#...",
          ".#.....#..",
          ".#.....#..",
          ".#.....#..",
          "..#...#...",
          "...###....",
          ".........."}},
        {"circle, radius 3, 2 thick", [](Graphics& g) { g.DrawCircle(4, 3, 3, 2); },
         {"...###....",
          "..#####...",
          ".##...##..",
          ".##...##..",
          ".##...##..",
          "..#####...",
          "...###....",
          ".........."}},
        {"triangle", [](Graphics& g) { g.FillPolygon({Point(1, 1), Point(7, 1), Point(1, 7)}); },
         {"..........",
          ".#####....",
          ".####.....",
          ".###......",
          ".##.......",
          ".#........",
          "..........",
          ".........."}},
        {"concave", [](Graphics& g) {
             g.FillPolygon({Point(1, 1), Point(4, 1), Point(4, 4), Point(8, 4), Point(8, 6), Point(1, 6)});
         },
         {"..........",
          ".###......",
          ".###......",
          ".###......",
          ".#######..",
          ".#######..",
          "..........",
          ".........."}},
        // Wound twice: non-zero fills it (even-odd would leave it empty).
        {"square wound twice", [](Graphics& g) {
             const Point twice[8] = {Point(2, 1), Point(6, 1), Point(6, 5), Point(2, 5),
                                     Point(2, 1), Point(6, 1), Point(6, 5), Point(2, 5)};
             g.FillPolygon(twice, 8);
         },
         {"..........",
          "..####....",
          "..####....",
          "..####....",
          "..####....",
          "..........",
          "..........",
          ".........."}},
    };
    return cases;
}

// The written-out pictures on every 2D destination, as drawn and moved by a
// translation and cut by a clip rectangle.
TEST(DrawingShapes, EachShapeFillsTheWrittenOutPixelsOnEveryDestination)
{
    for (Target target : {TARGET_MEMORY, TARGET_SURFACE16, TARGET_SURFACE32}) {
        for (const ShapeCase& c : ShapeCases()) {
            if (c.expected.empty())
                continue;
            SCOPED_TRACE(std::string(TargetName(target)) + ": " + c.name);
            const std::vector<uint32_t> plain = Render(target, [&](Graphics& g) {
                g.SetColor(Color(kInk));
                c.draw(g);
            });
            EXPECT_EQ(Joined(Rows(target, plain, 10, 8)), Joined(c.expected));
            EXPECT_EQ(ChangedOutside(target, plain, 10, 8), 0);

            // Moved by (3, 2) and cut to device columns 4..8, rows 3..7.
            const std::vector<uint32_t> moved = Render(target, [&](Graphics& g) {
                g.SetColor(Color(kInk));
                g.Translate(3, 2);
                g.ClipRect(1, 1, 5, 5);
                c.draw(g);
            });
            std::vector<std::string> expected(10, std::string(13, '.'));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x)
                    if (c.expected[y][x] == '#' && x + 3 >= 4 && x + 3 <= 8 && y + 2 >= 3 && y + 2 <= 7)
                        expected[y + 2][x + 3] = '#';
            EXPECT_EQ(Joined(Rows(target, moved, 13, 10)), Joined(expected)) << "moved and clipped";
            EXPECT_EQ(ChangedOutside(target, moved, 13, 10), 0);
        }
    }
}

// Grey levels of anti-aliased edges on a memory image, white on black.
TEST(DrawingShapes, AntiAliasedEdgesCoverPixelsInProportion)
{
    struct Case {
        const char* name;
        Draw draw;
        std::vector<std::vector<int>> expected; // red channel, 5 x 5
    };
    const Case cases[] = {
        // The diagonal halves the pixels it crosses: alpha 128 over black.
        {"triangle", [](Graphics& g) { g.FillPolygon({Point(0, 0), Point(4, 0), Point(0, 4)}); },
         {{255, 255, 255, 127, 0},
          {255, 255, 127, 0, 0},
          {255, 127, 0, 0, 0},
          {127, 0, 0, 0, 0},
          {0, 0, 0, 0, 0}}},
        // Whole-number vertices lie on pixel corners: no soft edge at all.
        {"square", [](Graphics& g) { g.FillPolygon({Point(1, 1), Point(3, 1), Point(3, 4), Point(1, 4)}); },
         {{0, 0, 0, 0, 0},
          {0, 255, 255, 0, 0},
          {0, 255, 255, 0, 0},
          {0, 255, 255, 0, 0},
          {0, 0, 0, 0, 0}}},
        // Half a pixel off the ideal line: both neighbours at about half.
        {"line", [](Graphics& g) { g.DrawLine(0, 0, 4, 2); },
         {{255, 126, 0, 0, 0},
          {0, 127, 255, 126, 0},
          {0, 0, 0, 127, 255},
          {0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0}}},
        // Corners at distance 1.414 from the centre, edge at 1.5: 0.586.
        {"disc, radius 1", [](Graphics& g) { g.FillCircle(2, 2, 1); },
         {{0, 0, 0, 0, 0},
          {0, 148, 255, 148, 0},
          {0, 255, 255, 255, 0},
          {0, 148, 255, 148, 0},
          {0, 0, 0, 0, 0}}},
        // A horizontal line has nothing to smooth.
        {"level line", [](Graphics& g) { g.DrawLine(4, 3, 1, 3); },
         {{0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0},
          {0, 255, 255, 255, 255},
          {0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> bits(25, 0xFF000000);
        MemoryImage image;
        image.SetBits(bits.data(), 5, 5);
        Graphics g(&image);
        g.SetColor(Color::White);
        g.SetAntiAlias(true);
        c.draw(g);
        const uint32_t* px = image.GetBits();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32_t p = px[y * 5 + x];
                EXPECT_EQ(static_cast<int>((p >> 16) & 0xFF), c.expected[y][x]) << "at " << x << ", " << y;
                // Grey: the same on every channel, and still opaque.
                EXPECT_EQ((p >> 8) & 0xFF, (p >> 16) & 0xFF);
                EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
                EXPECT_EQ(p >> 24, 0xFFu);
            }
    }
}

// Shapes whose edges and outlines are drawn as several parts must still blend
// every pixel once: a translucent shape shows one shade only.
TEST(DrawingShapes, TranslucentShapesBlendEachPixelOnce)
{
    const Point star[5] = {Point(30, 2), Point(42, 40), Point(10, 16), Point(50, 16), Point(18, 40)};
    const Draw draws[] = {
        [](Graphics& g) { g.DrawRect(3, 3, 40, 30, 3); },
        [](Graphics& g) { g.DrawCircle(30, 30, 20, 4); },
        [&](Graphics& g) { g.FillPolygon(star, 5); },
        [](Graphics& g) { g.DrawLine(2, 60, 90, 3); },
    };
    for (Target target : {TARGET_MEMORY, TARGET_SURFACE16, TARGET_SURFACE32}) {
        for (size_t i = 0; i < std::size(draws); ++i) {
            SCOPED_TRACE(std::string(TargetName(target)) + ", shape " + std::to_string(i));
            const std::vector<uint32_t> px = Render(target, [&](Graphics& g) {
                g.SetColor(Color(255, 255, 255, 100));
                draws[i](g);
            });
            std::set<uint32_t> shades(px.begin(), px.end());
            EXPECT_EQ(shades.size(), 2u); // the background and one blend
        }
    }
    // The star's middle pentagon winds twice and is filled (non-zero rule).
    const std::vector<uint32_t> px = Render(TARGET_MEMORY, [&](Graphics& g) {
        g.SetColor(Color(kInk));
        g.FillPolygon(star, 5);
    });
    EXPECT_EQ(px[22 * kWidth + 30], kInk);
}

// The line rule is the surface line loop's: the same pixels as
// Image::DrawLine on a 32-bit surface for lines of every direction (the loop
// rounds an opaque colour its own way, so only the pixels are compared).
TEST(DrawingShapes, LinesFollowTheSurfaceLineWalk)
{
    const int ends[][4] = {{5, 5, 60, 20}, {60, 20, 5, 5}, {5, 50, 70, 3}, {40, 2, 33, 60},
                           {10, 10, 50, 50}, {50, 10, 10, 50}, {2, 30, 90, 31}, {80, 1, 79, 62}};
    for (const auto& e : ends) {
        SCOPED_TRACE(testing::Message() << e[0] << "," << e[1] << " to " << e[2] << "," << e[3]);
        const std::vector<uint32_t> ours = Render(TARGET_SURFACE32, [&](Graphics& g) {
            g.SetColor(Color(kInk));
            g.DrawLine(e[0], e[1], e[2], e[3]);
        });
        const std::vector<uint32_t> walk = Render(TARGET_SURFACE32, [&](Graphics& g) {
            g.GetDestImage()->DrawLine(e[0], e[1], e[2], e[3], Color(kInk), DRAWMODE_NORMAL);
        });
        int differ = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if ((ours[i] == kBackground) != (walk[i] == kBackground) && ++differ < 5)
                ADD_FAILURE() << "differs at " << i % kWidth << ", " << i / kWidth << std::hex << ": " << ours[i]
                              << " against " << walk[i];
        EXPECT_EQ(differ, 0);
        EXPECT_GT(ChangedOutside(TARGET_SURFACE32, ours, 0, 0), 0);
    }
}

// A 3 x 2 picture of distinct opaque colours.
std::unique_ptr<MemoryImage> SmallPicture()
{
    const uint32_t px[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080, 0xFF000000};
    auto image = std::make_unique<MemoryImage>();
    image->SetBits(px, 3, 2);
    return image;
}

// Scaled, mirrored, clipped and translated images: nearest-pixel scaling
// repeats each source pixel over its share of the destination.
TEST(DrawingImages, ScaledAndMirroredImagesFillTheWrittenOutPixels)
{
    auto picture = SmallPicture();
    const std::map<char, uint32_t> colours = {{'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF},
                                              {'W', 0xFFFFFF}, {'g', 0x808080}, {'k', 0x000000},
                                              {'.', kBackground}};
    struct Case {
        const char* name;
        Draw draw;
        std::vector<std::string> expected; // 8 x 6
        bool scaled = true;
    };
    const Case cases[] = {
        {"doubled", [&](Graphics& g) { g.DrawImage(picture.get(), Rect(1, 1, 6, 4)); },
         {"........",
          ".RRGGBB.",
          ".RRGGBB.",
          ".WWggkk.",
          ".WWggkk.",
          "........"}},
        {"mirrored", [&](Graphics& g) { g.DrawImage(picture.get(), Rect(1, 1, 6, 4), true); },
         {"........",
          ".BBGGRR.",
          ".BBGGRR.",
          ".kkggWW.",
          ".kkggWW.",
          "........"}},
        {"part, stretched across", [&](Graphics& g) { g.DrawImage(picture.get(), Rect(0, 2, 8, 1), Rect(1, 0, 2, 1)); },
         {"........",
          "........",
          "GGGGBBBB",
          "........",
          "........",
          "........"}},
        {"mirrored, moved and clipped", [&](Graphics& g) {
             g.Translate(2, 1);
             g.ClipRect(0, 0, 3, 3); // device columns 2..4, rows 1..3
             g.DrawImage(picture.get(), Rect(0, 0, 6, 4), true);
         },
         {"........",
          "..BBG...",
          "..BBG...",
          "..kkg...",
          "........",
          "........"}},
        {"unscaled", [&](Graphics& g) { g.DrawImage(picture.get(), Rect(4, 3, 3, 2)); },
         {"........",
          "........",
          "........",
          "....RGB.",
          "....Wgk.",
          "........"},
         false},
        {"source outside the image", [&](Graphics& g) { g.DrawImage(picture.get(), Rect(0, 0, 8, 6), Rect(1, 0, 3, 2)); },
         {"........",
          "........",
          "........",
          "........",
          "........",
          "........"}},
    };
    for (Target target : {TARGET_MEMORY, TARGET_SURFACE16, TARGET_SURFACE32}) {
        // The picture's premultiplied form follows the display format it was
        // made for; a display change drops it, as the application does.
        picture->FreeDisplayFormatData();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(TargetName(target)) + ": " + c.name);
            const std::vector<uint32_t> px = Render(target, c.draw);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    EXPECT_EQ(px[static_cast<size_t>(y) * kWidth + x],
                              c.expected[y][x] == '.' ? Stored(target, kBackground)
                                                      : StoredImagePixel(target, colours.at(c.expected[y][x]), c.scaled))
                        << "at " << x << ", " << y;
            EXPECT_EQ(ChangedOutside(target, px, 8, 6), 0);
        }
    }
}

// Tinting and smooth scaling on a memory image.
TEST(DrawingImages, TintAndSmoothScalingFollowTheMemoryLoops)
{
    // Black to white, scaled to four pixels: the resampler's linear steps.
    const uint32_t ramp[2] = {0xFF000000, 0xFFFFFFFF};
    MemoryImage source;
    source.SetBits(ramp, 2, 1);
    struct Case {
        const char* name;
        bool mirror;
        std::vector<int> expected;
    };
    // The resampled steps 0, 85, 171, 255 blended over the opaque destination
    // with weight 255 of 256, as the specified blend does (c * 255 >> 8).
    const Case cases[] = {{"smooth", false, {0, 84, 170, 254}}, {"smooth, mirrored", true, {254, 170, 84, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> bits(4, 0xFF102030);
        MemoryImage dest;
        dest.SetBits(bits.data(), 4, 1);
        Graphics g(&dest);
        g.SetAntiAlias(true);
        g.DrawImage(&source, Rect(0, 0, 4, 1), c.mirror);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dest.GetBits()[x], 0xFF000000u | 0x010101u * static_cast<uint32_t>(c.expected[x])) << x;
    }

    // White tinted red through the tinted loop: red 255 * 255 / 256 twice,
    // green and blue gone; without SetTintImages the colour is not used (and
    // white blends with weight 255 of 256: 254).
    const uint32_t white = 0xFFFFFFFF;
    MemoryImage dot;
    dot.SetBits(&white, 1, 1);
    for (bool tint : {true, false}) {
        std::vector<uint32_t> bits(4, 0xFF000000);
        MemoryImage dest;
        dest.SetBits(bits.data(), 2, 2);
        Graphics g(&dest);
        g.SetColor(Color(255, 0, 0));
        g.SetTintImages(tint);
        g.DrawImage(&dot, Rect(0, 0, 2, 2), true);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dest.GetBits()[i], tint ? 0xFFFD0000u : 0xFFFEFEFEu) << "tint " << tint << " pixel " << i;
    }
}

// A destination that keeps alpha (so it can never have a surface) still gets
// mirrored images; the surface-only loop used to leave it untouched.
TEST(DrawingImages, MirroredDrawsReachImagesWithAlpha)
{
    CapturingDisplay display(32, kWidth, kHeight);
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    std::unique_ptr<DDImage> dest(MakeImage(&display, 6, 2, [](int, int) { return 0x80204060u; }));
    auto picture = SmallPicture();
    Graphics g(dest.get());
    g.DrawImage(picture.get(), Rect(0, 0, 6, 2), true);
    // Opaque over alpha 128: alpha 255, each channel weighted 255 of 256.
    const uint32_t* px = dest->GetBits();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xFF0000FEu);
    EXPECT_EQ(px[5], 0xFFFE0000u);
    EXPECT_EQ(px[6], 0xFF000000u);
    EXPECT_EQ(px[11], 0xFFFEFEFEu);
}

struct Case3D {
    const char* name;
    Draw draw;
    bool exact = false; // opaque or additive whole pixels: the very same picture
};

// Draws each case on a 32-bit surface and on the 3D screen and compares.
void Compare3D(const std::vector<Case3D>& cases, const std::function<void()>& afterEach)
{
    for (const Case3D& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](Graphics& g) {
            g.SetColor(Color(kInk));
            c.draw(g);
        };
        const std::vector<uint32_t> flat = Render(TARGET_SURFACE32, draw);
        const std::vector<uint32_t> gpu = Render(TARGET_3D, draw);
        afterEach();
        const double psnr = Psnr(gpu.data(), flat.data(), flat.size());
        EXPECT_GE(psnr, 30.0);
        // The picture is really drawn (not two empty frames that agree).
        EXPECT_GT(ChangedOutside(TARGET_SURFACE32, flat, 0, 0), 100);
        std::printf("[ psnr     ] %-40s %.1f dB\n", c.name, psnr);
        if (c.exact)
            EXPECT_TRUE(gpu == flat) << "not the same pixels";
    }
}

// Every shape drawn on the 3D screen fills the pixels of the 2D path.
TEST(Drawing3D, EachShapeMatchesThe2DPicture)
{
    const Point star[5] = {Point(48, 2), Point(62, 60), Point(20, 22), Point(80, 22), Point(30, 60)};
    const std::vector<Case3D> cases = {
        {"lines", [](Graphics& g) {
             g.DrawLine(3, 60, 90, 4);
             g.DrawLine(10, 2, 14, 62);
             g.DrawLine(0, 30, 95, 30);
         },
         true},
        {"outlines", [](Graphics& g) {
             g.DrawRect(4, 4, 50, 30);
             g.DrawRect(30, 20, 60, 40, 5);
         },
         true},
        {"circles", [](Graphics& g) {
             g.FillCircle(25, 30, 20);
             g.DrawCircle(70, 30, 25, 3);
         },
         true},
        {"polygons", [&](Graphics& g) {
             g.FillPolygon(star, 5);
             g.FillPolygon({Point(2, 2), Point(20, 4), Point(8, 30)});
         },
         true},
        {"translucent, translated and clipped", [&](Graphics& g) {
             g.SetColor(Color(255, 255, 255, 120));
             g.Translate(7, 5);
             g.ClipRect(0, 0, 60, 40);
             g.FillCircle(30, 20, 25);
             g.FillPolygon(star, 5);
             g.DrawRect(-3, -3, 70, 30, 4);
         }},
        {"anti-aliased", [&](Graphics& g) {
             g.SetAntiAlias(true);
             g.DrawLine(3, 60, 90, 4);
             g.FillCircle(25, 30, 20);
             g.DrawCircle(70, 30, 25, 3);
             g.FillPolygon(star, 5);
         }},
        {"additive", [](Graphics& g) {
             g.SetDrawMode(DRAWMODE_ADDITIVE);
             g.SetColor(Color(90, 60, 30));
             g.FillCircle(40, 30, 22);
             g.DrawLine(0, 0, 95, 63);
         },
         true},
    };
    Compare3D(cases, [] {});
}

// Scaled, mirrored, tinted, clipped and smooth images on the 3D screen give
// the picture of the 2D path.
TEST(Drawing3D, ScaledImagesMatchThe2DPicture)
{
    auto picture = SmallPicture();
    std::vector<uint32_t> gradient(32 * 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            gradient[static_cast<size_t>(y) * 32 + x] =
                0xFF000000 | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 10) << 8 | 0x60;
    MemoryImage smooth;
    smooth.SetBits(gradient.data(), 32, 24);
    const std::vector<Case3D> cases = {
        {"images", [&](Graphics& g) {
             g.DrawImage(picture.get(), Rect(2, 2, 30, 20));
             g.DrawImage(picture.get(), Rect(40, 2, 30, 20), true);
             g.DrawImage(&smooth, Rect(10, 30, 64, 30), Rect(0, 0, 32, 24), true);
         }},
        {"images, tinted and clipped", [&](Graphics& g) {
             g.SetTintImages(true);
             g.SetColor(Color(255, 200, 100, 200));
             g.ClipRect(5, 5, 50, 50);
             g.DrawImage(&smooth, Rect(0, 0, 64, 48), true);
             g.DrawImage(picture.get(), Rect(30, 30, 40, 30));
         }},
        {"images, smooth", [&](Graphics& g) {
             g.SetAntiAlias(true);
             g.DrawImage(&smooth, Rect(3, 3, 80, 50));
             g.DrawImage(&smooth, Rect(50, 20, 40, 40), true);
         }},
    };
    Compare3D(cases, [&] {
        picture->ReleaseTextures();
        smooth.ReleaseTextures();
    });
}

} // namespace
