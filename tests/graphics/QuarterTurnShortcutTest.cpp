// The rotated loops draw quarter turns (and angle 0) at whole positions the
// short way: one sample per pixel read along a turned index and handed to a
// row kernel. These tests hold that path against the full bilinear loop, which
// the same blits take with the short ways switched off.
#include "KernelLevels.h"
#include "graphics/DrawMode.h"
#include "graphics/MemoryImage.h"
#include "graphics/PixelOps.h"
#include "graphics/SurfaceLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

struct ShortcutsOff {
    ShortcutsOff() { RotatedGeometry::sShortcuts = false; }
    ~ShortcutsOff() { RotatedGeometry::sShortcuts = true; }
};

// Random pixels with every alpha class: 0, 255, between; palettised images
// take few colours so Palletize() keeps them.
std::vector<uint32_t> RandomImage(std::mt19937& rng, int w, int h, bool fewColours)
{
    std::vector<uint32_t> palette(16);
    for (uint32_t& p : palette)
        p = rng();
    palette[0] &= 0x00FFFFFF; // every alpha class among the colours
    palette[1] |= 0xFF000000;
    palette[2] |= 0xFF000000;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (uint32_t& p : px) {
        if (fewColours) {
            p = palette[rng() % palette.size()];
        } else {
            uint32_t a;
            switch (rng() % 5) {
            case 0: a = 0; break;
            case 1:
            case 2: a = 255; break;
            case 3: a = 247 + rng() % 9; break; // where the memory blend stops reading the destination
            default: a = 1 + rng() % 254; break;
            }
            p = (a << 24) | (rng() & 0xFFFFFF);
        }
    }
    return px;
}

struct Placement {
    float x, y;
    Rect clip;
    const char* what;
};

// Positions around a 40 x 30 destination that cut the turned image at every
// edge, by the destination and by the clip rectangle, plus some inside.
std::vector<Placement> Placements(int w, int h)
{
    const Rect all(0, 0, 40, 30);
    return {
        {10, 8, all, "inside"},
        {-static_cast<float>(w) / 2, 8, all, "left edge"},
        {40 - static_cast<float>(w) / 2, 8, all, "right edge"},
        {10, -static_cast<float>(h) / 2, all, "top edge"},
        {10, 30 - static_cast<float>(h) / 2, all, "bottom edge"},
        {-3, -4, all, "top left corner"},
        {36, 27, all, "bottom right corner"},
        {10, 8, Rect(13, 9, 5, 40), "clip left and right"},
        {10, 8, Rect(0, 11, 40, 3), "clip top and bottom"},
        {10, 8, Rect(14, 12, 1, 1), "clip to one pixel"},
        {-100, 8, all, "wholly outside"},
    };
}

const double kAngles[] = {M_PI / 2, M_PI, 3 * M_PI / 2, 0.0};

} // namespace

namespace {

void MemoryDrawsAsTheFullLoopBody()
{
    std::mt19937 rng(19);
    for (bool palettised : {false, true}) {
        for (auto [w, h] : {std::pair{13, 7}, std::pair{32, 32}, std::pair{5, 21}}) {
            std::vector<uint32_t> px = RandomImage(rng, w, h, palettised);
            MemoryImage src;
            src.SetBits(px.data(), w, h);
            if (palettised) {
                ASSERT_TRUE(src.Palletize());
            }
            // Opaque destinations (the screen) and ones with translucent pixels.
            for (bool opaqueDest : {true, false}) {
                std::vector<uint32_t> back(40 * 30);
                for (uint32_t& p : back)
                    p = opaqueDest || rng() % 3 ? 0xFF000000 | (rng() & 0xFFFFFF) : rng();
                for (double angle : kAngles)
                    for (const Placement& at : Placements(w, h)) {
                        // The centre: the middle, as the short form takes it, and off the middle.
                        for (auto [cx, cy] : {std::pair{w / 2, h / 2}, std::pair{1, h - 2}}) {
                            SCOPED_TRACE(std::string(at.what) + " angle " + std::to_string(angle) + " " +
                                         std::to_string(w) + "x" + std::to_string(h) +
                                         (palettised ? " palettised" : "") + (opaqueDest ? "" : " translucent dest") +
                                         " centre " + std::to_string(cx) + "," + std::to_string(cy));
                            MemoryImage fast, full;
                            fast.SetBits(back.data(), 40, 30);
                            full.SetBits(back.data(), 40, 30);
                            fast.BltRotated(&src, at.x, at.y, Rect(0, 0, w, h), at.clip, Color::White,
                                            DRAWMODE_NORMAL, angle, cx, cy);
                            {
                                ShortcutsOff off;
                                full.BltRotated(&src, at.x, at.y, Rect(0, 0, w, h), at.clip, Color::White,
                                                DRAWMODE_NORMAL, angle, cx, cy);
                            }
                            const uint32_t* a = fast.GetBits();
                            const uint32_t* b = full.GetBits();
                            for (int i = 0; i < 40 * 30; ++i) {
                                ASSERT_EQ(a[i], b[i]) << "pixel " << i % 40 << "," << i / 40;
                            }
                        }
                    }
            }
        }
    }
}

} // namespace

TEST(QuarterTurnShortcut, MemoryDrawsAsTheFullLoop)
{
    KivoTest::AtEveryLevel(MemoryDrawsAsTheFullLoopBody);
}

namespace {

void SurfacesDrawAsTheFullLoopBody()
{
    std::mt19937 rng(91);
    NativeDisplay d565;
    d565.SetPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    for (int bits : {32, 16}) {
        const NativeDisplay& display = bits == 32 ? NativeDisplay::Default() : d565;
        for (bool palettised : {false, true}) {
            for (const auto& size : {std::pair{13, 7}, std::pair{32, 32}, std::pair{5, 21}}) {
                const int w = size.first, h = size.second;
                std::vector<uint32_t> px = RandomImage(rng, w, h, palettised);
                MemoryImage src;
                src.SetBits(px.data(), w, h);
                if (palettised) {
                    ASSERT_TRUE(src.Palletize());
                }
                // The top byte of a 32-bit surface pixel is not a channel: random too.
                std::vector<uint32_t> back32(40 * 30);
                for (uint32_t& p : back32)
                    p = rng();
                std::vector<uint16_t> back16(40 * 30);
                for (uint16_t& p : back16)
                    p = static_cast<uint16_t>(rng());
                for (double angle : kAngles)
                    for (const Placement& at : Placements(w, h)) {
                        SCOPED_TRACE(std::string(at.what) + " angle " + std::to_string(angle) + " " +
                                     std::to_string(w) + "x" + std::to_string(h) + (palettised ? " palettised" : "") +
                                     " " + std::to_string(bits) + " bit");
                        std::vector<uint32_t> fast32 = back32, full32 = back32;
                        std::vector<uint16_t> fast16 = back16, full16 = back16;
                        auto draw = [&](void* pixels) {
                            LockedSurface lock(pixels, 40 * bits / 8, 40, 30);
                            SurfaceLoops::BltRotated(lock, display, &src, at.x, at.y, Rect(0, 0, w, h), at.clip,
                                                     Color::White, DRAWMODE_NORMAL, angle, w / 2, h / 2);
                        };
                        draw(bits == 32 ? static_cast<void*>(fast32.data()) : fast16.data());
                        {
                            ShortcutsOff off;
                            draw(bits == 32 ? static_cast<void*>(full32.data()) : full16.data());
                        }
                        for (int i = 0; i < 40 * 30; ++i) {
                            if (bits == 32) {
                                ASSERT_EQ(fast32[i], full32[i]) << "pixel " << i % 40 << "," << i / 40;
                            } else {
                                ASSERT_EQ(fast16[i], full16[i]) << "pixel " << i % 40 << "," << i / 40;
                            }
                        }
                    }
            }
        }
    }
}

} // namespace

TEST(QuarterTurnShortcut, SurfacesDrawAsTheFullLoop)
{
    KivoTest::AtEveryLevel(SurfacesDrawAsTheFullLoopBody);
}

TEST(QuarterTurnShortcut, ChangedPixelsAreDrawnNotTheTurnedCopyOfTheOldOnes)
{
    // A quarter turn keeps a turned copy of the image; every way of changing
    // the pixels must be seen by the next turn.
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF, green = 0xFF00FF00;
    std::vector<uint32_t> px(6 * 4, red);
    MemoryImage src;
    src.SetBits(px.data(), 6, 4);
    auto turnedCentre = [&]() {
        MemoryImage dest;
        std::vector<uint32_t> back(20 * 20, 0xFF000000);
        dest.SetBits(back.data(), 20, 20);
        dest.BltRotated(&src, 5, 5, Rect(0, 0, 6, 4), Rect(0, 0, 20, 20), Color::White, DRAWMODE_NORMAL, M_PI / 2, 3,
                        2);
        return dest.GetBits()[7 * 20 + 8]; // inside the turned image
    };
    auto weighed = [](uint32_t c) { // one sample of weight 254
        return 0xFF000000u | ((254 * ((c >> 16) & 0xFF)) >> 8) << 16 | ((254 * ((c >> 8) & 0xFF)) >> 8) << 8 |
               ((254 * (c & 0xFF)) >> 8);
    };
    EXPECT_EQ(turnedCentre(), weighed(red));
    // Drawn into.
    src.FillRect(Rect(0, 0, 6, 4), Color(0, 0, 255), DRAWMODE_NORMAL);
    EXPECT_EQ(turnedCentre(), weighed(blue));
    // New pixels.
    std::vector<uint32_t> greens(6 * 4, green);
    src.SetBits(greens.data(), 6, 4);
    EXPECT_EQ(turnedCentre(), weighed(green));
    // Written through GetBits and announced.
    std::fill(src.GetBits(), src.GetBits() + 24, red);
    src.MarkPixelsChanged();
    EXPECT_EQ(turnedCentre(), weighed(red));
    // Palettised, then its palette form drawn into.
    ASSERT_TRUE(src.Palletize());
    EXPECT_EQ(turnedCentre(), weighed(red));
    src.FillRect(Rect(0, 0, 6, 4), Color(0, 0, 255), DRAWMODE_NORMAL);
    EXPECT_EQ(turnedCentre(), weighed(blue));
}
