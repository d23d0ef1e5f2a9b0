/*
 * Checks every BlendKernels level, from LEVEL_PORTABLE up to BestLevel, against scalar reference
 * formulas written out here or taken from PixelOps. Each test fills rows with seeded random pixels
 * and copies the destination into an expected row. It applies the reference pixel by pixel and
 * runs the level's kernel on the real row, then compares whole vectors. Row lengths cover every
 * short count and a few long ones. Most tests give their rows one guard element past the end, so a
 * kernel that writes beyond count fails the comparison.
 */
#include "graphics/BlendKernels.h"
#include "graphics/PixelOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Kivo;

namespace {

// The formulas written out straight, per channel.
uint32_t OverOpaqueStraight(uint32_t d, uint32_t s)
{
    // Reference for an opaque destination, with the source alpha a choosing the case. A full
    // source replaces the pixel outright and a clear one leaves it. Every other pixel comes out
    // with alpha 255, whatever the destination held.
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    uint32_t out = 0xFF000000;
    // Red and green are scaled where they sit, so each channel's two products are added before the
    // mask drops the fraction. For green the sum is dc·(256 − a) + sc·a, at most 255·256, which
    // never reaches the red byte.
    for (int shift : {16, 8}) {
        const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= (((dc << shift) * (256 - a) >> 8) + ((sc << shift) * a >> 8)) & (0xFFu << shift);
    }
    // Blue floors each product on its own before adding, so it can land one below the other
    // channels. With dc = sc = 1 and a = 128, red and green give 1 but blue gives 0 + 0 = 0. The
    // two floors add to at most 255, so nothing carries into green.
    out |= ((d & 0xFF) * (256 - a) >> 8) + ((s & 0xFF) * a >> 8);
    return out;
}

// Reference for a premultiplied source n over any destination. The colour of n is kept, and each
// destination channel, scaled by 256 − a and masked in place, is added to it; only a = 0 leaves
// the pixel. At a = 255 each scaled channel falls below its own mask, so no opaque case is needed.
uint32_t NativeOverStraight(uint32_t d, uint32_t n)
{
    const uint64_t a = n >> 24;
    if (a == 0)
        return d;
    // The source's alpha byte is dropped, so the top byte stays zero unless a sum carries. A
    // premultiplied channel is at most a, and a + floor(255·(256 − a)/256) = floor((65280 +
    // a)/256) ≤ 255, so sources built by Pixels never carry.
    uint32_t out = n & 0xFFFFFF;
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu})
        out += static_cast<uint32_t>((static_cast<uint64_t>(d & mask) * (256 - a)) >> 8) & mask;
    return out;
}

// A white normal rotated pixel with one sample of weight factor k00 onto the
// 8-8-8 surface, per channel as the surface loops' formula has it.
uint32_t RotatedOne888Straight(uint32_t d, uint32_t s, uint32_t k00)
{
    // w is the sample's weight: the 16-bit factor k00 times the source alpha, over 65536. For
    // example k00 = 0x8000 and alpha 200 give w = 100, and a weight of zero leaves the pixel.
    const uint64_t w = (k00 * (s >> 24)) >> 16;
    if (w == 0)
        return d;
    uint32_t out = 0;
    // Per channel the source adds w·sc/256 and the destination (256 − w)·dc/256, each floored.
    // Since w·255 + (256 − w)·255 = 255·256, their sum stays within the byte. The destination's
    // alpha byte is never added, so the result's top byte is zero.
    for (int shift : {16, 8, 0}) {
        const uint32_t mask = 0xFFu << shift;
        out += static_cast<uint32_t>((w * ((s >> shift) & 0xFF)) >> 8) << shift;
        out += static_cast<uint32_t>(((d & mask) * (256 - w)) >> 8) & mask;
    }
    return out;
}

// Rows of random pixels whose alphas cover every class (0, 255, between),
// in runs and mixed, at lengths that leave every possible tail.
std::vector<uint32_t> Pixels(std::mt19937& rng, int count, bool premultiplied)
{
    // Each pixel draws its alpha on its own: 0 for about a quarter, 255 for another quarter, and 1
    // to 254 for the rest, so both runs and mixes occur.
    std::vector<uint32_t> px(static_cast<size_t>(count));
    for (uint32_t& p : px) {
        uint32_t a;
        switch (rng() % 4) {
        case 0: a = 0; break;
        case 1: a = 255; break;
        default: a = 1 + rng() % 254; break;
        }
        uint32_t c = rng() & 0xFFFFFF;
        // Premultiplied channels are floored, so each ends at most equal to the alpha, and a
        // transparent pixel carries no colour at all.
        if (premultiplied) {
            // Native pixels of the display: colour scaled by alpha.
            uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
            c = (r << 16) | (g << 8) | b;
        }
        p = (a << 24) | c;
    }
    return px;
}

// Compares overOpaque and nativeOver888 with the references for every count below 70, twenty
// random rows each. d is refilled before the surface half and want is rewritten in full, so
// nothing from the memory half reaches the surface check.
TEST(BlendKernels, EveryLevelGivesTheStraightFormulasIntegers)
{
    // The generator is seeded once per test, not per level, so each level meets different rows and
    // a failing row depends on the levels run before it.
    std::mt19937 rng(77);
    // Levels are walked as integers and cast back to Level, so the levels between LEVEL_PORTABLE
    // and BestLevel must be consecutive enumerators. SCOPED_TRACE attaches the level's name to any
    // failure.
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (int count = 0; count < 70; ++count) {
            for (int round = 0; round < 20; ++round) {
                // Memory: opaque destination pixels.
                std::vector<uint32_t> s = Pixels(rng, count, false);
                std::vector<uint32_t> d(static_cast<size_t>(count));
                // Destination alpha is always 255 here, which is what the opaque reference
                // assumes.
                for (uint32_t& p : d)
                    p = 0xFF000000 | (rng() & 0xFFFFFF);
                std::vector<uint32_t> want(d);
                for (int i = 0; i < count; ++i)
                    want[i] = OverOpaqueStraight(d[i], s[i]);
                k.overOpaque(d.data(), s.data(), count);
                ASSERT_EQ(d, want) << "memory, " << count << " pixels";

                // Surface: any destination bytes, premultiplied sources.
                std::vector<uint32_t> n = Pixels(rng, count, true);
                for (uint32_t& p : d)
                    p = rng();
                for (int i = 0; i < count; ++i)
                    want[i] = NativeOverStraight(d[i], n[i]);
                k.nativeOver888(d.data(), n.data(), count);
                ASSERT_EQ(d, want) << "surface, " << count << " pixels";
            }
        }
    }
}

TEST(BlendKernels, RotatedOneSampleRowsEqualTheFormulasOnEveryLevel)
{
    std::mt19937 rng(79);
    // The weight factors of whole-pixel rows with no fraction (memory, surface)
    // and others: the weights then cross 250, where the memory blend stops
    // reading the destination.
    const uint32_t factors[] = {0xFFFC, 0xFFFE, 0x8000, 0x10, 0xFBFF, 0};
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (uint32_t k00 : factors) {
            // Counts step by one up to 70, then by 37 (107, 144, … 292), so long rows are covered
            // without running every length.
            for (int count = 0; count < 300; count += count < 70 ? 1 : 37) {
                for (int round = 0; round < 6; ++round) {
                    std::vector<uint32_t> s = Pixels(rng, count, false);
                    // Odd rounds give pixel i the alpha (i + round) mod 256, so rows of 256 or
                    // more meet every alpha.
                    if (round % 2) // every alpha, in order
                        for (int i = 0; i < count; ++i)
                            s[i] = (static_cast<uint32_t>(i + round) % 256) << 24 | (rng() & 0xFFFFFF);
                    // Memory: mostly opaque destinations (the screen), sometimes any alpha.
                    std::vector<uint32_t> d(static_cast<size_t>(count));
                    // Rounds 0 and 3 allow a destination of any alpha in about one pixel of four;
                    // the rest stay opaque.
                    const bool anyAlpha = round % 3 == 0;
                    for (uint32_t& p : d)
                        p = anyAlpha && rng() % 4 == 0 ? rng() : 0xFF000000 | (rng() & 0xFFFFFF);
                    std::vector<uint32_t> want(d);
                    for (int i = 0; i < count; ++i) {
                        // The memory reference hands ComposeRotatedNormal the weight w and, per
                        // channel, w times the channel as the sum. When w is 0 it skips the call
                        // and leaves the pixel.
                        const uint32_t w = (k00 * (s[i] >> 24)) >> 16;
                        if (w != 0)
                            PixelOps::ComposeRotatedNormal(want[i], w, w * ((s[i] >> 16) & 0xFF),
                                                           w * ((s[i] >> 8) & 0xFF), w * (s[i] & 0xFF));
                    }
                    k.rotatedOne(d.data(), s.data(), count, k00);
                    ASSERT_EQ(d, want) << "memory, k00 " << k00 << ", " << count << " pixels";

                    // Surface: any destination bytes.
                    for (uint32_t& p : d)
                        p = rng();
                    for (int i = 0; i < count; ++i)
                        want[i] = RotatedOne888Straight(d[i], s[i], k00);
                    k.rotatedOne888(d.data(), s.data(), count, k00);
                    ASSERT_EQ(d, want) << "surface, k00 " << k00 << ", " << count << " pixels";
                }
            }
        }
    }
}

// Checks paletteCopy against a direct table lookup, under one mask that keeps the palette's alpha
// and one that clears it.
TEST(BlendKernels, PaletteCopiesLookUpEveryIndexOnEveryLevel)
{
    std::mt19937 rng(80);
    std::vector<uint32_t> palette(256);
    for (uint32_t& p : palette)
        p = rng();
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (uint32_t mask : {0xFFFFFFFFu, 0x00FFFFFFu}) {
            // Counts run from 0 to 40, then 69, 98 and on by 29 up to 272.
            for (int count = 0; count < 300; count += count < 40 ? 1 : 29) {
                // The indices end where the allocation ends: no read beyond them.
                std::vector<uint8_t> indices(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i)
                    indices[i] = static_cast<uint8_t>(count > 40 ? i : rng());
                // d has one element more than the row, preset to a marker that the last assertion
                // expects untouched.
                std::vector<uint32_t> d(static_cast<size_t>(count) + 1, 0x12345678);
                k.paletteCopy(d.data(), indices.data(), palette.data(), count, mask);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(d[i], palette[indices[i]] & mask) << i << " of " << count;
                ASSERT_EQ(d[count], 0x12345678u) << "written beyond the row";
            }
        }
    }
}

// Checks stretchOver, which must leave d[i] equal to BlendOver(d[i], row[cols[i]]) for each column
// index in cols.
TEST(BlendKernels, StretchRowsEqualTheBlendOfTheirSamplesOnEveryLevel)
{
    std::mt19937 rng(81);
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (int count = 0; count < 70; ++count) {
            for (int round = 0; round < 10; ++round) {
                // A source row of another length, sampled forwards, backwards
                // and at random.
                const int width = 1 + static_cast<int>(rng() % 50);
                std::vector<uint32_t> row = Pixels(rng, width, false);
                std::vector<int> cols(static_cast<size_t>(count));
                // Every column lies in 0 to width − 1. The forward form gives i·width/count <
                // width for i < count, the backward form wraps with i % width, and the random form
                // takes rng() % width.
                for (int i = 0; i < count; ++i)
                    cols[i] = round % 3 == 0 ? i * width / std::max(count, 1)
                                             : (round % 3 == 1 ? width - 1 - i % width : static_cast<int>(rng() % width));
                // Mostly opaque destinations (the screen), sometimes any alpha.
                std::vector<uint32_t> d(static_cast<size_t>(count));
                // Rounds 0, 4 and 8 allow any destination alpha in about one pixel of four.
                const bool anyAlpha = round % 4 == 0;
                for (uint32_t& p : d)
                    p = anyAlpha && rng() % 4 == 0 ? rng() : 0xFF000000 | (rng() & 0xFFFFFF);
                std::vector<uint32_t> want(d);
                for (int i = 0; i < count; ++i)
                    want[i] = PixelOps::BlendOver(d[i], row[cols[i]]);
                k.stretchOver(d.data(), row.data(), cols.data(), count);
                ASSERT_EQ(d, want) << count << " pixels";
            }
        }
    }
}

// Checks tintedOver, using the Tint from MakeTint, against BlendTinted. BlendTinted's alpha is the
// source alpha times the tint alpha over 255, floored: 128 under tint alpha 160 gives 20480 / 255
// = 80.
TEST(BlendKernels, TintedRowsEqualThePerPixelBlendOnEveryLevel)
{
    std::mt19937 rng(78);
    struct TintCase {
        uint32_t r, g, b, a;
    };
    // Tint alphas include 255, 254, 1 and 0, so the kernels meet both ends of the scale.
    const TintCase tints[] = {{255, 200, 100, 160}, {0, 0, 0, 255}, {255, 255, 255, 1}, {17, 250, 3, 0}, {90, 91, 92, 254}};
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (const TintCase& tc : tints) {
            BlendKernels::Tint tint;
            BlendKernels::MakeTint(tint, tc.r, tc.g, tc.b, tc.a);
            for (int count = 0; count < 40; ++count) {
                for (int round = 0; round < 10; ++round) {
                    std::vector<uint32_t> s = Pixels(rng, count, false);
                    std::vector<uint32_t> d(static_cast<size_t>(count));
                    // Mostly opaque destinations (the screen), sometimes any alpha.
                    const bool anyAlpha = round % 3 == 0;
                    for (uint32_t& p : d)
                        p = anyAlpha && rng() % 4 == 0 ? rng() : 0xFF000000 | (rng() & 0xFFFFFF);
                    std::vector<uint32_t> want(d);
                    for (int i = 0; i < count; ++i)
                        want[i] = PixelOps::BlendTinted(d[i], s[i], (s[i] >> 24) * tc.a / 255, tc.r, tc.g, tc.b);
                    k.tintedOver(d.data(), s.data(), count, tint);
                    ASSERT_EQ(d, want) << "tint " << tc.r << "," << tc.g << "," << tc.b << "," << tc.a << ", " << count
                                       << " pixels";
                }
            }
        }
    }
}

} // namespace

namespace {

// The additive blit onto a memory image, written out positioned as its loop
// was before the kernels: white or tinted, with or without the source alpha.
uint32_t AdditiveStraight(uint32_t dp, uint32_t sp, uint32_t tr, uint32_t tg, uint32_t tb, bool alpha)
{
    // A red tint of 256 marks white, where the source channels go in unscaled; only tr is tested
    // for it. Otherwise the tint scales each channel by tint/256, and with alpha the source alpha
    // then scales it by sa/256.
    auto clamp = [](uint32_t v) { return std::min<uint32_t>(v, 255); };
    const bool white = tr == 256;
    const uint32_t sa = sp >> 24;
    uint32_t r, g, b;
    if (white && alpha) {
        // Red and green are scaled in place and shifted down only after the destination is added.
        // The destination channel is a whole multiple of the shift, so this gives the same result
        // as blue: dr + floor(sr·sa/256).
        r = clamp(((((sp & 0xFF0000) * sa) >> 8) + (dp & 0xFF0000)) >> 16);
        g = clamp(((((sp & 0xFF00) * sa) >> 8) + (dp & 0xFF00)) >> 8);
        b = clamp((dp & 0xFF) + (((sp & 0xFF) * sa) >> 8));
    } else if (white) {
        r = clamp(((dp >> 16) & 0xFF) + ((sp >> 16) & 0xFF));
        g = clamp(((dp >> 8) & 0xFF) + ((sp >> 8) & 0xFF));
        b = clamp((dp & 0xFF) + (sp & 0xFF));
    } else if (alpha) {
        // With a tint and alpha, red and green are floored once, over tint·alpha·channel/65536,
        // while blue is floored after each factor. Source 2 under tint 255 and alpha 255 gives red
        // 130050 / 65536 → 1, but blue 510 >> 8 = 1, then 255 >> 8 = 0.
        r = clamp(((((((sp & 0xFF0000) * tr) >> 8) * sa) >> 8) + (dp & 0xFF0000)) >> 16);
        g = clamp(((((((sp & 0xFF00) * tg) >> 8) * sa) >> 8) + (dp & 0xFF00)) >> 8);
        b = clamp((dp & 0xFF) + (((((sp & 0xFF) * tb) >> 8) * sa) >> 8));
    } else {
        r = clamp(((dp >> 16) & 0xFF) + ((((sp >> 16) & 0xFF) * tr) >> 8));
        g = clamp(((((sp & 0xFF00) * tg) >> 8) + (dp & 0xFF00)) >> 8);
        b = clamp((dp & 0xFF) + (((sp & 0xFF) * tb) >> 8));
    }
    // The destination's alpha byte is kept, and each channel is clamped at 255 so a sum never
    // spills into its neighbour.
    return (dp & 0xFF000000) | (r << 16) | (g << 8) | b;
}

// The surface loops' per-pixel formulas on 8-8-8 and 5-6-5, positioned
// channels in 64-bit arithmetic; false where the pixel is left alone.
struct SurfaceChannel {
    // The channel's mask in place within a native pixel, and the shift that brings it down to bit
    // 0.
    uint64_t mask;
    int shift;
};
const SurfaceChannel k888[3] = {{0xFF0000, 16}, {0xFF00, 8}, {0xFF, 0}};
// 5-6-5 puts red in bits 11 to 15, green in 5 to 10 and blue in 0 to 4.
const SurfaceChannel k565[3] = {{0xF800, 11}, {0x07E0, 5}, {0x001F, 0}};

bool Additive888Straight(uint32_t d, uint32_t n, const uint32_t t[3], bool white, uint32_t& out)
{
    // A source whose three colour bytes are zero is left alone whatever its alpha; the alpha byte
    // plays no other part here.
    if ((n & 0xFFFFFF) == 0)
        return false;
    out = 0;
    for (int i = 0; i < 3; ++i) {
        uint64_t nc = n & k888[i].mask;
        if (!white)
            nc = (nc * t[i]) >> 8 & k888[i].mask;
        // Each sum is clamped at 255. out starts from zero, so the destination's top byte is not
        // kept.
        out |= static_cast<uint32_t>(std::min<uint64_t>(((d & k888[i].mask) + nc) >> k888[i].shift, 255))
               << k888[i].shift;
    }
    return true;
}

bool Tinted888Straight(uint32_t d, uint32_t n, uint32_t ta, const uint32_t t[3], uint32_t& out)
{
    // t holds the tint channels already scaled by the tint alpha ta, as the test below builds
    // them.
    const uint32_t a = n >> 24;
    if (a == 0)
        return false;
    out = 0;
    // An opaque pixel under an opaque tint drops the destination and keeps only the tinted colour.
    if (a == 255 && ta == 255) {
        for (int i = 0; i < 3; ++i)
            out += static_cast<uint32_t>(((n & k888[i].mask) * t[i]) >> 8 & k888[i].mask);
        return true;
    }
    // Otherwise the destination keeps 256 minus the combined alpha. a = 255 under ta = 160 leaves
    // e = 96, while a = 1 under ta = 160 floors the combined alpha to 0 and keeps e = 256.
    const uint64_t e = 256 - a * ta / 255;
    for (int i = 0; i < 3; ++i)
        out |= static_cast<uint32_t>((((d & k888[i].mask) * e + (n & k888[i].mask) * t[i]) >> 8) & k888[i].mask);
    return true;
}

bool NativeOver565Straight(uint32_t d, uint32_t n, uint32_t& out)
{
    // n holds a 5-6-5 colour in its low 16 bits and the alpha in its top byte; bits 16 to 23 are
    // ignored. Alpha 0 leaves the pixel and alpha 255 replaces it with the colour.
    const uint64_t a = n >> 24;
    if (a == 0)
        return false;
    out = n & 0xFFFF;
    if (a != 255)
        for (const SurfaceChannel& c : k565)
            out += static_cast<uint32_t>(((d & c.mask) * (256 - a)) >> 8 & c.mask);
    // Only 16 bits are kept, so a carry out of red's field is dropped.
    out &= 0xFFFF;
    return true;
}

// Row lengths that cover every tail of the four-, eight- and sixteen-pixel
// steps, then a few long rows.
std::vector<int> RowLengths()
{
    // Every count from 0 to 69, then 127, 255, 256 and 301.
    std::vector<int> lengths;
    for (int count = 0; count < 70; ++count)
        lengths.push_back(count);
    for (int count : {127, 255, 256, 301})
        lengths.push_back(count);
    return lengths;
}

// Source pixels for the additive rows: every alpha class, and black ones
// (the surface form leaves those alone).
std::vector<uint32_t> AdditiveSources(std::mt19937& rng, int count)
{
    // About one source in five keeps its alpha but loses its colour.
    std::vector<uint32_t> px = Pixels(rng, count, false);
    for (uint32_t& p : px)
        if (rng() % 5 == 0)
            p &= 0xFF000000;
    return px;
}

// A guard past the row's end: no kernel writes beyond its count.
const uint32_t kGuard = 0x5A5A5A5A;

} // namespace

// Checks additive on memory images, with and without the source alpha, and additive888 on 8-8-8
// surfaces, for white and four tints.
TEST(BlendKernels, AdditiveRowsEqualTheFormulasOnEveryLevel)
{
    std::mt19937 rng(82);
    // White (256 on every channel) and tints, with full and empty channels.
    const uint32_t tints[][3] = {{256, 256, 256}, {255, 200, 100}, {0, 0, 0}, {255, 255, 255}, {17, 250, 3}};
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (const auto& t : tints) {
            const bool white = t[0] == 256;
            for (int count : RowLengths()) {
                for (int round = 0; round < 4; ++round) {
                    const std::vector<uint32_t> s = AdditiveSources(rng, count);
                    // Memory: any destination; its alpha is kept.
                    std::vector<uint32_t> d(static_cast<size_t>(count) + 1, kGuard);
                    for (int i = 0; i < count; ++i)
                        d[i] = round % 2 ? rng() : (rng() | 0x80808080u); // often near saturation
                    // Rounds 2 and 3 scale by the source alpha; rounds 0 and 1 do not.
                    const bool alpha = round >= 2;
                    std::vector<uint32_t> want(d);
                    for (int i = 0; i < count; ++i)
                        want[i] = AdditiveStraight(d[i], s[i], t[0], t[1], t[2], alpha);
                    k.additive(d.data(), s.data(), count, t[0], t[1], t[2], alpha);
                    ASSERT_EQ(d, want) << "memory, tint " << t[0] << "," << t[1] << "," << t[2] << ", alpha " << alpha
                                       << ", " << count << " pixels";

                    // 8-8-8 surface: any destination bytes.
                    for (int i = 0; i < count; ++i)
                        d[i] = rng();
                    // The element past the row still holds kGuard from the memory half, and want
                    // copies it again.
                    want = d;
                    for (int i = 0; i < count; ++i) {
                        uint32_t out;
                        if (Additive888Straight(d[i], s[i], t, white, out))
                            want[i] = out;
                    }
                    // The surface form takes no alpha flag, and its reference ignores the source
                    // alpha entirely apart from the black-source check.
                    k.additive888(d.data(), s.data(), count, t[0], t[1], t[2]);
                    ASSERT_EQ(d, want) << "surface, tint " << t[0] << "," << t[1] << "," << t[2] << ", " << count
                                       << " pixels";
                }
            }
        }
    }
}

// Checks tinted888, which takes its tint channels already scaled by the tint alpha.
TEST(BlendKernels, TintedSurfaceRowsEqualTheFormulaOnEveryLevel)
{
    std::mt19937 rng(83);
    // Tint alphas 255 (opaque pixels then drop the destination), others, 0.
    struct TintCase {
        uint32_t r, g, b, a;
    };
    const TintCase tints[] = {{255, 200, 100, 160}, {200, 100, 50, 255}, {255, 255, 255, 128},
                              {10, 250, 128, 77},   {0, 0, 0, 255},      {90, 91, 92, 0}};
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (const TintCase& tc : tints) {
            // (255, 200, 100) at alpha 160 gives t = (160, 125, 62); alpha 0 gives all zeros.
            const uint32_t t[3] = {tc.r * tc.a / 255, tc.g * tc.a / 255, tc.b * tc.a / 255};
            for (int count : RowLengths()) {
                for (int round = 0; round < 4; ++round) {
                    // Premultiplied native pixels, and any bytes at all.
                    std::vector<uint32_t> n = Pixels(rng, count, round % 2 == 0);
                    if (round == 3) // every alpha, in order
                        for (int i = 0; i < count; ++i)
                            n[i] = (static_cast<uint32_t>(i) % 256) << 24 | (rng() & 0xFFFFFF);
                    std::vector<uint32_t> d(static_cast<size_t>(count) + 1, kGuard);
                    for (int i = 0; i < count; ++i)
                        d[i] = rng();
                    std::vector<uint32_t> want(d);
                    for (int i = 0; i < count; ++i) {
                        uint32_t out;
                        if (Tinted888Straight(d[i], n[i], tc.a, t, out))
                            want[i] = out;
                    }
                    k.tinted888(d.data(), n.data(), count, tc.a, t[0], t[1], t[2]);
                    ASSERT_EQ(d, want) << "tint " << tc.r << "," << tc.g << "," << tc.b << "," << tc.a << ", "
                                       << count << " pixels";
                }
            }
        }
    }
}

// Checks nativeOver565 on 16-bit destinations against NativeOver565Straight.
TEST(BlendKernels, Surface565RowsEqualTheFormulaOnEveryLevel)
{
    std::mt19937 rng(84);
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (int count : RowLengths()) {
            for (int round = 0; round < 6; ++round) {
                // Native 5-6-5 pixels with their alpha on top, and any bytes.
                std::vector<uint32_t> n = Pixels(rng, count, false);
                // Even rounds clear bits 16 to 23, leaving a pure 5-6-5 colour under the alpha.
                // Odd rounds keep random bits there, which the kernel must ignore.
                if (round % 2 == 0)
                    for (uint32_t& p : n)
                        p &= 0xFF00FFFF;
                // Round 5 gives pixel i the alpha i mod 256 over a random 16-bit colour.
                if (round == 5)
                    for (int i = 0; i < count; ++i)
                        n[i] = (static_cast<uint32_t>(i) % 256) << 24 | (rng() & 0xFFFF);
                // A 16-bit guard past the row, compared with the rest.
                std::vector<uint16_t> d(static_cast<size_t>(count) + 1, 0x5A5A);
                for (int i = 0; i < count; ++i)
                    d[i] = static_cast<uint16_t>(rng());
                std::vector<uint16_t> want(d);
                for (int i = 0; i < count; ++i) {
                    uint32_t out;
                    if (NativeOver565Straight(d[i], n[i], out))
                        want[i] = static_cast<uint16_t>(out);
                }
                k.nativeOver565(d.data(), n.data(), count);
                ASSERT_EQ(d, want) << count << " pixels";
            }
        }
    }
}

// Checks resamplePair, which merges two rows of per-channel sums under vertical weights w0 and w1
// and blends the result over d, against the scalar resampler below.
TEST(BlendKernels, SlowStretchRowsEqualTheResamplerOnEveryLevel)
{
    std::mt19937 rng(85);
    // Over() supplies two tables indexed by destination alpha and resampled alpha: the share given
    // to the source colour, and the alpha written out.
    const PixelOps::OverTable& over = PixelOps::Over();
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (int count : RowLengths()) {
            for (int round = 0; round < 6; ++round) {
                // Horizontal sums up to 255 * 257 (an enlarging row), some 0
                // (transparent), some above what 255 resamples to, and vertical
                // weights that add up to 256, or one row alone.
                std::vector<uint16_t> s0(4 * static_cast<size_t>(count)), s1(s0.size());
                std::vector<uint32_t> sums0(s0.size()), sums1(s0.size());
                for (size_t i = 0; i < s0.size(); ++i) {
                    const uint32_t kind = rng() % 4;
                    // Kind 0 empties the first row's sum and kind 1 the second's. 255 · 257 =
                    // 65535 is the largest value that fits in 16 bits.
                    sums0[i] = kind == 0 ? 0 : rng() % (255 * 257 + 1);
                    sums1[i] = kind == 1 ? 0 : rng() % (255 * 257 + 1);
                    // Sums are stored with their top bit flipped. resampleAcross below writes sum
                    // − 32768 as 16 bits, which is the same bit pattern, so these rows have the
                    // form that kernel produces.
                    s0[i] = static_cast<uint16_t>(sums0[i] ^ 0x8000);
                    s1[i] = static_cast<uint16_t>(sums1[i] ^ 0x8000);
                }
                // Round 0 uses w0 = 256, so the second row weighs nothing. Elsewhere w0 may also
                // be 0, leaving only the second row.
                const uint32_t w0 = round == 0 ? 256 : rng() % 257, w1 = 256 - w0;
                // Mostly opaque destinations (the screen), sometimes any alpha.
                std::vector<uint32_t> d(static_cast<size_t>(count) + 1, kGuard);
                for (int i = 0; i < count; ++i)
                    d[i] = round % 3 == 2 && rng() % 4 == 0 ? rng() : 0xFF000000 | (rng() & 0xFFFFFF);
                std::vector<uint32_t> want(d);
                for (int j = 0; j < count; ++j) {
                    uint32_t c[4];
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = std::min<uint32_t>((sums0[4 * j + ch] * w0 + sums1[4 * j + ch] * w1) >> 16, 255);
                    // Channel 0 is the lowest byte and channel 3 the alpha, the same order
                    // resampleAcross uses when it reads pixels.
                    const uint32_t s = (c[3] << 24) | (c[2] << 16) | (c[1] << 8) | c[0];
                    const uint32_t l = c[3], dp = d[j], da = dp >> 24;
                    // A resampled alpha of zero leaves the destination as it was.
                    if (l == 0)
                        continue;
                    // o is the source colour's share and 256 − o the destination's. Each product
                    // is scaled in place and masked on its own, so the two are floored separately.
                    const uint32_t o = over.weight[da][l], io = 256 - o;
                    const uint32_t r =
                        (((dp & 0xFF0000) * io) >> 8 & 0xFF0000) + (((s & 0xFF0000) * o) >> 8 & 0xFF0000);
                    const uint32_t g = (((dp & 0xFF00) * io) >> 8 & 0xFF00) + (((s & 0xFF00) * o) >> 8 & 0xFF00);
                    const uint32_t b = (((dp & 0xFF) * io) >> 8 & 0xFF) + (((s & 0xFF) * o) >> 8 & 0xFF);
                    // The output alpha comes from the table, not from a blend of the two alphas.
                    want[j] = (static_cast<uint32_t>(over.outA[da][l]) << 24) | (r & 0xFF0000) | (g & 0xFF00) |
                              (b & 0xFF);
                }
                k.resamplePair(d.data(), s0.data(), s1.data(), w0, w1, count);
                ASSERT_EQ(d, want) << "weights " << w0 << "/" << w1 << ", " << count << " pixels";
            }
        }
    }
}

// Checks rotatedBilinear and rotatedBilinear888 along rows that step through a 320 × 320 source in
// 16.16 fixed point, against a scalar bilinear filter.
TEST(BlendKernels, RotatedBilinearRowsEqualTheFormulasOnEveryLevel)
{
    std::mt19937 rng(86);
    // A source large enough for the longest row at any angle, every alpha class.
    const int size = 320;
    const std::vector<uint32_t> src = Pixels(rng, size * size, false);
    // Steps of turns by other angles, whole steps (fractions that stay), and
    // a step a hair off a whole pixel.
    const int32_t steps[][2] = {{60364, 25520}, {35410, 55146}, {-52503, 39222}, {50126, -42218},
                                {65536, 0},     {0, -65536},    {65535, 1},      {-1, 65536}};
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (const auto& step : steps) {
            for (int count : RowLengths()) {
                for (int round = 0; round < 3; ++round) {
                    // A start from which the whole row stays within the samples
                    // the loops draw: positions from 0 to (size - 1) << 16 plus
                    // the fraction 1, where the neighbours beyond weigh nothing.
                    const int64_t limit = (static_cast<int64_t>(size - 1) << 16) + 1;
                    // travel is how far the row moves along one axis; lo and hi bound the start so
                    // both ends stay within 0 to limit. Step 65536 over 70 pixels travels 69 ·
                    // 65536, so x may start anywhere from 0 to 20905985 − 4521984 = 16384001.
                    auto startFor = [&](int32_t s) -> int32_t {
                        const int64_t travel = static_cast<int64_t>(s) * std::max(count - 1, 0);
                        const int64_t lo = std::max<int64_t>(0, -travel), hi = std::min(limit, limit - travel);
                        switch (round) {
                        case 0: return static_cast<int32_t>(lo); // the row touches the first edge
                        case 1: return static_cast<int32_t>(hi); // ... the last
                        default: return static_cast<int32_t>(lo + static_cast<int64_t>(rng() % (hi - lo + 1)));
                        }
                    };
                    BlendKernels::RotatedSpan span{src.data(), size, startFor(step[0]), startFor(step[1]), step[0],
                                                   step[1]};
                    // Applies only to whole steps in the random round; the fraction then stays the
                    // same along the whole row.
                    if (round == 2 && step[0] % 65536 == 0 && step[1] % 65536 == 0) {
                        span.x = (span.x & ~0xFFFF) | 0x8000; // whole steps from half a pixel
                        span.y = (span.y & ~0xFFFF) | 0x4000;
                    }
                    for (int memory = 0; memory < 2; ++memory) {
                        // Memory's full weight is 0xFFFF and the surface's 0x10000. At a whole
                        // pixel this gives the first sample 0xFFFC in memory and 0xFFFE on the
                        // surface, the factors used in the one-sample test.
                        const uint32_t one = memory ? 0xFFFF : 0x10000;
                        std::vector<uint32_t> d(static_cast<size_t>(count) + 1, kGuard);
                        for (int i = 0; i < count; ++i)
                            d[i] = !memory || rng() % 5 == 0 ? rng() : 0xFF000000 | (rng() & 0xFFFFFF);
                        std::vector<uint32_t> want(d);
                        for (int i = 0; i < count; ++i) {
                            // Positions are computed in 64 bits from the start as i times the
                            // step, not accumulated.
                            const int64_t x = span.x + static_cast<int64_t>(i) * span.stepX;
                            const int64_t y = span.y + static_cast<int64_t>(i) * span.stepY;
                            // The low bit of each fraction is forced to 1, so fx and fy lie in 1
                            // to 0xFFFF. At a whole pixel fx = 1, and the right-hand neighbour's
                            // factor (1 · (one − fy)) >> 16 is 0.
                            const uint32_t fx = (static_cast<uint32_t>(x) & 0xFFFE) + 1;
                            const uint32_t fy = (static_cast<uint32_t>(y) & 0xFFFE) + 1;
                            const uint32_t f[4] = {((one - fx) * (one - fy)) >> 16, (fx * (one - fy)) >> 16,
                                                   ((one - fx) * fy) >> 16, (fx * fy) >> 16};
                            const size_t at = static_cast<size_t>(y >> 16) * size + static_cast<size_t>(x >> 16);
                            const size_t offsets[4] = {0, 1, static_cast<size_t>(size), static_cast<size_t>(size) + 1};
                            uint32_t total = 0, sum[3] = {0, 0, 0};
                            // Each sample's weight is its factor times its alpha over 65536. Zero
                            // factors are skipped, so a neighbour that weighs nothing is never
                            // read.
                            for (int s = 0; s < 4; ++s) {
                                if (f[s] == 0)
                                    continue;
                                const uint32_t p = src[at + offsets[s]];
                                const uint32_t w = (f[s] * (p >> 24)) >> 16;
                                total += w;
                                for (int c = 0; c < 3; ++c)
                                    sum[c] += w * ((p >> (16 - 8 * c)) & 0xFF);
                            }
                            // If no sample contributes any weight, the pixel is left as it was.
                            if (total == 0)
                                continue;
                            if (memory) {
                                PixelOps::ComposeRotatedNormal(want[i], total, sum[0], sum[1], sum[2]);
                            } else {
                                // The surface form adds sum >> 8 to the destination scaled by 256
                                // − total, per channel, and writes zero into the alpha byte.
                                uint32_t out = 0;
                                for (int c = 0; c < 3; ++c) {
                                    const int shift = 16 - 8 * c;
                                    const uint64_t mask = 0xFFull << shift;
                                    out |= ((sum[c] >> 8) << shift) +
                                           static_cast<uint32_t>(((want[i] & mask) * (256 - total)) >> 8 & mask);
                                }
                                want[i] = out;
                            }
                        }
                        if (memory)
                            k.rotatedBilinear(d.data(), count, span);
                        else
                            k.rotatedBilinear888(d.data(), count, span);
                        ASSERT_EQ(d, want) << (memory ? "memory" : "surface") << ", step " << step[0] << ","
                                           << step[1] << " from " << span.x << "," << span.y << ", " << count
                                           << " pixels";
                    }
                }
            }
        }
    }
}

// Checks resampleAcross, which fills four 16-bit sums per output column from two source pixels and
// their weights, against a direct weighted sum.
TEST(BlendKernels, SlowStretchColumnsEqualTheWeightedSumsOnEveryLevel)
{
    std::mt19937 rng(87);
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (int count : RowLengths()) {
            for (int round = 0; round < 4; ++round) {
                // A source row of another length; neighbours, a pixel with
                // itself (the clamped last column) and any two, with weights
                // that add up to 257 (or less) as an enlarging axis gives them.
                const int width = 1 + static_cast<int>(rng() % 90);
                const std::vector<uint32_t> row = Pixels(rng, width, false);
                std::vector<int> src0(static_cast<size_t>(count)), src1(src0.size());
                std::vector<uint32_t> w0(src0.size()), w1(src0.size());
                for (int j = 0; j < count; ++j) {
                    src0[j] = static_cast<int>(rng() % width);
                    // Round 0 pairs each pixel with its right neighbour, clamped at the last
                    // column; round 1 pairs it with itself; rounds 2 and 3 with any pixel.
                    src1[j] = round == 0 ? std::min(src0[j] + 1, width - 1)
                                         : (round == 1 ? src0[j] : static_cast<int>(rng() % width));
                    w0[j] = rng() % 258;
                    // Weights add to 257, except in round 3 where w1 is drawn so the total is at
                    // most 257. Either way a·w0 + b·w1 ≤ 255 · 257 = 65535 fits in 16 bits.
                    w1[j] = round == 3 ? rng() % (258 - w0[j]) : 257 - w0[j];
                }
                // Four extra elements past the row hold 0x5A5A and must survive, since want starts
                // from the same values.
                std::vector<uint16_t> sums(4 * static_cast<size_t>(count) + 4, 0x5A5A);
                std::vector<uint16_t> want(sums);
                for (int j = 0; j < count; ++j)
                    for (int c = 0; c < 4; ++c) {
                        const uint32_t a = (row[src0[j]] >> (8 * c)) & 0xFF, b = (row[src1[j]] >> (8 * c)) & 0xFF;
                        // Each sum is stored minus 32768 in 16 bits, the biased form resamplePair
                        // reads, so a sum of 0 becomes 0x8000.
                        want[4 * j + c] = static_cast<uint16_t>((a * w0[j] + b * w1[j]) - 32768);
                    }
                k.resampleAcross(sums.data(), row.data(), src0.data(), src1.data(), w0.data(), w1.data(), count);
                ASSERT_EQ(sums, want) << count << " columns from a row of " << width;
            }
        }
    }
}

// Checks the rotated bilinear filter in its additive memory form and its additive and tinted 8-8-8
// forms, for white and tinted spans.
TEST(BlendKernels, RotatedBilinearTintedAndAdditiveRowsEqualTheFormulasOnEveryLevel)
{
    std::mt19937 rng(88);
    const int size = 320;
    const std::vector<uint32_t> src = Pixels(rng, size * size, false);
    const int32_t steps[][2] = {{60364, 25520}, {-52503, 39222}, {65536, 0}, {-1, 65536}};
    // White (256) and tints with their alpha; the surface's tinted rows take
    // the channels already scaled by the alpha.
    struct TintCase {
        uint32_t r, g, b, a;
    };
    // A white span has 256 on every channel; tint alphas 1 and 77 test small alphas.
    const TintCase tints[] = {{256, 256, 256, 255}, {255, 200, 100, 160}, {200, 100, 50, 255}, {0, 0, 0, 77},
                              {255, 255, 255, 1}};
    enum { MEMORY_ADDITIVE, SURFACE_ADDITIVE, SURFACE_TINTED };
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto& k = BlendKernels::ForLevel(static_cast<BlendKernels::Level>(level));
        SCOPED_TRACE(BlendKernels::LevelName(static_cast<BlendKernels::Level>(level)));
        for (const TintCase& tc : tints) {
            for (const auto& step : steps) {
                for (int count : RowLengths()) {
                    const int64_t limit = (static_cast<int64_t>(size - 1) << 16) + 1;
                    auto startFor = [&](int32_t s) -> int32_t {
                        const int64_t travel = static_cast<int64_t>(s) * std::max(count - 1, 0);
                        const int64_t lo = std::max<int64_t>(0, -travel), hi = std::min(limit, limit - travel);
                        return static_cast<int32_t>(lo + static_cast<int64_t>(rng() % (hi - lo + 1)));
                    };
                    for (int kind : {MEMORY_ADDITIVE, SURFACE_ADDITIVE, SURFACE_TINTED}) {
                        if (kind == SURFACE_TINTED && tc.r == 256)
                            continue; // white goes the normal way
                        BlendKernels::RotatedSpan span{src.data(), size, startFor(step[0]), startFor(step[1]),
                                                       step[0], step[1]};
                        span.tintAlpha = tc.a;
                        const uint32_t channels[3] = {tc.r, tc.g, tc.b};
                        for (int c = 0; c < 3; ++c)
                            span.tint[c] = kind == SURFACE_TINTED ? channels[c] * tc.a / 255 : channels[c];
                        // Only the memory additive form uses 0xFFFF as the full weight.
                        const uint32_t one = kind == MEMORY_ADDITIVE ? 0xFFFF : 0x10000;
                        std::vector<uint32_t> d(static_cast<size_t>(count) + 1, kGuard);
                        for (int i = 0; i < count; ++i)
                            d[i] = rng() | (rng() % 2 ? 0x00C0C0C0u : 0u); // often near saturation
                        std::vector<uint32_t> want(d);
                        for (int i = 0; i < count; ++i) {
                            const int64_t x = span.x + static_cast<int64_t>(i) * span.stepX;
                            const int64_t y = span.y + static_cast<int64_t>(i) * span.stepY;
                            const uint32_t fx = (static_cast<uint32_t>(x) & 0xFFFE) + 1;
                            const uint32_t fy = (static_cast<uint32_t>(y) & 0xFFFE) + 1;
                            const uint32_t f[4] = {((one - fx) * (one - fy)) >> 16, (fx * (one - fy)) >> 16,
                                                   ((one - fx) * fy) >> 16, (fx * fy) >> 16};
                            const size_t at = static_cast<size_t>(y >> 16) * size + static_cast<size_t>(x >> 16);
                            const size_t offsets[4] = {0, 1, static_cast<size_t>(size), static_cast<size_t>(size) + 1};
                            uint32_t total = 0, sum[3] = {0, 0, 0};
                            for (int s = 0; s < 4; ++s) {
                                if (f[s] == 0)
                                    continue;
                                const uint32_t p = src[at + offsets[s]];
                                const uint32_t w = (f[s] * (p >> 24)) >> 16;
                                total += w;
                                for (int c = 0; c < 3; ++c)
                                    sum[c] += w * ((p >> (16 - 8 * c)) & 0xFF);
                            }
                            if (total == 0)
                                continue;
                            const uint32_t dp = want[i];
                            // The memory form keeps the destination's alpha byte; the surface
                            // forms write zero there.
                            uint32_t out = kind == MEMORY_ADDITIVE ? dp & 0xFF000000 : 0;
                            if (kind == SURFACE_TINTED)
                                total = total * tc.a / 255;
                            for (int c = 0; c < 3; ++c) {
                                const int shift = 16 - 8 * c;
                                const uint64_t mask = 0xFFull << shift;
                                // A tint of 256 leaves the sum as it is; any other tint scales it
                                // by tint/256 before it is brought down by 8 bits.
                                if (span.tint[c] != 256)
                                    sum[c] = (sum[c] * span.tint[c]) >> 8;
                                const uint32_t value = sum[c] >> 8;
                                // Tinted pixels blend value with the scaled destination. Additive
                                // ones add value to the destination channel and clamp at 255, so
                                // 200 plus 100 gives 255.
                                if (kind == SURFACE_TINTED)
                                    out |= (value << shift) +
                                           static_cast<uint32_t>(((dp & mask) * (256 - total)) >> 8 & mask);
                                else
                                    out |= std::min<uint32_t>(((dp & mask) >> shift) + value, 255) << shift;
                            }
                            want[i] = out;
                        }
                        if (kind == MEMORY_ADDITIVE)
                            k.rotatedBilinearAdditive(d.data(), count, span);
                        else if (kind == SURFACE_ADDITIVE)
                            k.rotatedBilinear888Additive(d.data(), count, span);
                        else
                            k.rotatedBilinear888Tinted(d.data(), count, span);
                        ASSERT_EQ(d, want) << "kind " << kind << ", tint " << tc.r << "," << tc.g << "," << tc.b
                                           << "," << tc.a << ", step " << step[0] << "," << step[1] << ", "
                                           << count << " pixels";
                    }
                }
            }
        }
    }
}
