/*
 * Checks MemoryImage's pixel forms and the data derived from them. These are the alpha flags,
 * run-length alpha and additive data, native-format alpha, the palette form made by Palletize,
 * taken and copied pixel buffers, and plain fills. Tests build small images with SetBits, TakeBits
 * or Create, request a form, then read fields directly to see which buffers exist. Pixels are
 * compared with values worked out by hand. MarkPixelsChanged is called where derived data must be
 * worked out again.
 */
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kivo;

namespace {

void MakeImage(MemoryImage& img, int w, int h, uint32_t fill)
{
    // The size_t cast keeps w * h from being multiplied as int.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, fill);
    img.SetBits(px.data(), w, h);
}

} // namespace

TEST(MemoryImageTest, AlphaFlags)
{
    MemoryImage empty;
    empty.MarkPixelsChanged();
    empty.UpdateAlphaFlags();
    EXPECT_TRUE(empty.mHasTrans); // no pixels at all counts as transparent
    EXPECT_FALSE(empty.mHasAlpha);

    MemoryImage img;
    // One opaque, one fully transparent and one half-alpha pixel, enough to set both flags.
    uint32_t px[3] = {0xFF000000, 0x00000000, 0x80FFFFFF};
    img.SetBits(px, 3, 1);
    EXPECT_TRUE(img.mHasTrans);
    EXPECT_TRUE(img.mHasAlpha);

    // Forced flags persist: pixel 0 becomes alpha 0x10 and the flags are updated again, yet both
    // stay false.
    img.ForceAlphaFlags(false, false);
    img.GetBits()[0] = 0x10000000;
    img.MarkPixelsChanged();
    img.UpdateAlphaFlags();
    EXPECT_FALSE(img.mHasTrans);
    EXPECT_FALSE(img.mHasAlpha);

    MemoryImage created;
    created.Create(4, 4);
    EXPECT_TRUE(created.mHasTrans);
    EXPECT_TRUE(created.mHasAlpha);
    // Create allocates no bits; GetBits then supplies 16 zero pixels.
    EXPECT_EQ(created.mBits, nullptr);
    EXPECT_EQ(created.GetBits()[15], 0u);
}

TEST(MemoryImageTest, RunLengthsOfLongRowAndNarrowImage)
{
    MemoryImage row;
    MakeImage(row, 300, 1, 0xFF123456);
    const uint8_t* rl = row.GetRLAlphaData();
    // Each byte holds the remaining length of its run, capped at 255. At i = 45, 300 - 45 = 255,
    // and from i = 46 the count falls as 300 - i.
    for (int i = 0; i < 46; ++i)
        ASSERT_EQ(rl[i], 255) << i;
    for (int i = 46; i < 300; ++i)
        ASSERT_EQ(rl[i], 300 - i) << i;

    MemoryImage narrow;
    // A one-pixel-wide image ends its run at every row, so each entry is 1.
    MakeImage(narrow, 1, 5, 0x80FFFFFF);
    const uint8_t* nrl = narrow.GetRLAlphaData();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nrl[i], 1);

    // Classes 0 / 1 / 2 split runs; runs never cross a row end.
    MemoryImage mixed;
    // Row 0 is 0, 0, opaque, half, giving classes 0, 0, 2, 1 and runs 2, 1, 1, 1. In row 1, alphas
    // 0x80 and 0x7F share class 1 and form a run of 2.
    uint32_t px[8] = {0, 0, 0xFF000000, 0x80000000, 0x80000000, 0x7F000000, 0xFF000000, 0xFF000000};
    mixed.SetBits(px, 4, 2);
    const uint8_t* mrl = mixed.GetRLAlphaData();
    EXPECT_EQ(std::vector<int>(mrl, mrl + 8), (std::vector<int>{2, 1, 1, 1, 2, 1, 2, 1}));
}

TEST(MemoryImageTest, NativeAlphaAndAdditiveRuns)
{
    MemoryImage img;
    uint32_t px[4] = {0xFFFFFFFF, 0x80FF0000, 0x00000000, 0xFF000000};
    img.SetBits(px, 4, 1);
    const uint32_t* n = img.GetNativeAlphaData(nullptr); // default 8-8-8
    EXPECT_EQ(n[0], 0xFFFFFFFFu);
    // m = 129: 255 * 129 >> 8 = 128.
    EXPECT_EQ(n[1], 0x80800000u);
    // A fully transparent pixel comes out as 0 in all bytes.
    EXPECT_EQ(n[2], 0u);

    NativeDisplay d565;
    d565.SetPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    // The 0x07E0 green mask has 6 bits, starting at bit 5.
    EXPECT_EQ(d565.mGreenBits, 6);
    EXPECT_EQ(d565.mGreenShift, 5);
    img.FreeDisplayFormatData();
    const uint32_t* n16 = img.GetNativeAlphaData(&d565);
    // Opaque white keeps alpha 0xFF in the top byte and fills all 16 low bits in 5-6-5.
    EXPECT_EQ(n16[0], 0xFF00FFFFu);
    // red: 255 * 129 >> 11 = 16.
    EXPECT_EQ(n16[1], 0x80000000u | (16u << 11));
    const uint8_t* add = img.GetRLAdditiveData(&d565);
    EXPECT_EQ(std::vector<int>(add, add + 4), (std::vector<int>{2, 1, 2, 1}));

    img.MarkPixelsChanged();
    // A pixel change drops the derived forms, so they are rebuilt on the next request.
    EXPECT_EQ(img.mNativeAlphaData, nullptr);
    EXPECT_EQ(img.mRLAdditiveData, nullptr);
}

TEST(MemoryImageTest, PalletizeExactPalette)
{
    MemoryImage img;
    std::vector<uint32_t> px(512);
    for (int i = 0; i < 512; ++i)
        px[i] = 0xFF000000u | static_cast<uint32_t>((255 - i % 256) * 0x010101); // 256 colours, descending
    img.SetBits(px.data(), 32, 16);
    ASSERT_TRUE(img.Palletize());
    EXPECT_EQ(img.mBits, nullptr);
    EXPECT_EQ(img.mColorTable[0], px[0]); // first appearance is entry 0
    EXPECT_EQ(img.mColorTable[255], px[255]);
    // Pixel 256 repeats pixel 0, so it shares entry 0.
    EXPECT_EQ(img.mColorIndices[256], 0);
    // 512 one-byte indices plus 256 four-byte table entries.
    EXPECT_EQ(img.PaletteMemorySize(), 512u + 1024u);
    // Expanding reproduces every pixel and removes the palette form.
    const uint32_t* bits = img.GetBits();
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + 512), px);
    EXPECT_EQ(img.mColorTable, nullptr);

    MemoryImage many;
    px[511] = 0xFF123457; // a 257th colour
    many.SetBits(px.data(), 32, 16);
    // A 257th colour makes Palletize fail and leaves the bits as they were.
    EXPECT_FALSE(many.Palletize());
    ASSERT_NE(many.mBits, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(many.mBits, many.mBits + 512), px);
    EXPECT_EQ(many.mColorTable, nullptr);

    MemoryImage one;
    MakeImage(one, 1, 1, 0x11223344);
    EXPECT_TRUE(one.Palletize());
}

TEST(MemoryImageTest, PalettisedImageFlagsFromTable)
{
    MemoryImage img;
    uint32_t px[2] = {0xFF000000, 0x00000000};
    img.SetBits(px, 2, 1);
    ASSERT_TRUE(img.Palletize());
    img.MarkPixelsChanged();
    img.UpdateAlphaFlags();
    // The whole table is scanned, unused zero entries included.
    EXPECT_TRUE(img.mHasTrans);
    EXPECT_FALSE(img.mHasAlpha);
    const uint8_t* rl = img.GetRLAlphaData();
    // The opaque pixel is followed by a transparent one, so its run is 1.
    EXPECT_EQ(rl[0], 1);
    EXPECT_EQ(img.NativeAlphaMemorySize(), 0u);
    img.GetNativeAlphaData(nullptr);
    // Native data appears only on request. 1024 bytes is 256 entries of 4 bytes, not a size based
    // on the two pixels.
    EXPECT_EQ(img.NativeAlphaMemorySize(), 1024u);
}

TEST(MemoryImageTest, SetBitsAndCreateDropAnOldPalette)
{
    MemoryImage img;
    MakeImage(img, 4, 4, 0xFF00FF00);
    ASSERT_TRUE(img.Palletize());
    uint32_t px[2] = {0xFF0000FF, 0xFF0000FF};
    img.SetBits(px, 2, 1);
    // New bits drop the old palette.
    EXPECT_EQ(img.mColorTable, nullptr);
    EXPECT_EQ(img.GetBits()[1], 0xFF0000FFu);

    ASSERT_TRUE(img.Palletize());
    img.Create(64, 64); // larger than the old indices
    EXPECT_EQ(img.mColorTable, nullptr);
    // Create drops the palette too; pixel 4095 lies beyond the old 16 indices and reads 0.
    EXPECT_EQ(img.GetBits()[64 * 64 - 1], 0u);
}

TEST(MemoryImageTest, TakeBitsKeepsTheDecodedMemory)
{
    MemoryImage img;
    MakeImage(img, 2, 2, 0xFF00FF00); // an old new[] form, freed by the take
    std::vector<uint32_t> decoded = {0xFF000000, 0x00000000, 0x80FFFFFF, 0xFF123456};
    const uint32_t* where = decoded.data();
    img.TakeBits(std::move(decoded), 2, 2);
    EXPECT_EQ(img.mBits, where) << "the pixels were copied";
    EXPECT_EQ(img.mWidth, 2);
    EXPECT_EQ(img.mBits[3], 0xFF123456u);
    // Flags are worked out from the taken pixels, which hold a 0 and an 0x80 alpha.
    EXPECT_TRUE(img.mHasTrans);
    EXPECT_TRUE(img.mHasAlpha);

    // The taken memory goes and comes back like any other pixel form.
    MemoryImage copy(img);
    EXPECT_EQ(copy.mBits[2], 0x80FFFFFFu);
    ASSERT_TRUE(img.Palletize());
    EXPECT_EQ(img.mBits, nullptr);
    // Palletize frees the bits, and GetBits rebuilds them from the palette.
    EXPECT_EQ(img.GetBits()[3], 0xFF123456u);
    img.TakeBits(std::vector<uint32_t>(6, 0xFFFFFFFFu), 3, 2);
    EXPECT_EQ(img.mColorTable, nullptr);
    img.SetBits(nullptr, 1, 1);
    // A null source with size 1 x 1 gives one zero pixel.
    EXPECT_EQ(img.GetBits()[0], 0u);

    // A vector of the wrong size is copied, its missing pixels 0.
    MemoryImage shortOne;
    shortOne.TakeBits(std::vector<uint32_t>(3, 0xFF0000FFu), 2, 2);
    EXPECT_EQ(shortOne.mBits[2], 0xFF0000FFu);
    EXPECT_EQ(shortOne.mBits[3], 0u);
    // The missing pixel is 0, so the image counts as having transparency.
    EXPECT_TRUE(shortOne.mHasTrans);
}

TEST(MemoryImageTest, CopyDeepCopiesForms)
{
    MemoryImage img;
    MakeImage(img, 3, 2, 0x80FF0000);
    img.mAnimInfo = new CelAnimation;
    img.mAnimInfo->frameCount = 7;
    img.mNumCols = 3;
    img.GetRLAlphaData();
    img.SetVolatile(true);
    MemoryImage copy(img);
    EXPECT_NE(copy.mBits, img.mBits);
    EXPECT_EQ(copy.mBits[5], 0x80FF0000u);
    EXPECT_NE(copy.mRLAlphaData, nullptr);
    EXPECT_NE(copy.mAnimInfo, img.mAnimInfo);
    EXPECT_EQ(copy.mAnimInfo->frameCount, 7);
    EXPECT_EQ(copy.mNumCols, 3);
    // The copy gets its own bits and animation info, plus the column count, volatile mark and
    // flags.
    EXPECT_TRUE(copy.mIsVolatile);
    EXPECT_TRUE(copy.mHasAlpha);

    ASSERT_TRUE(img.Palletize());
    MemoryImage palCopy(img);
    EXPECT_EQ(palCopy.mBits, nullptr);
    ASSERT_NE(palCopy.mColorTable, nullptr);
    // The copy keeps only the palette form until GetBits expands it.
    EXPECT_EQ(palCopy.GetBits()[0], 0x80FF0000u);

    // A source with no pixel form at all gets temporary bits that are freed again.
    MemoryImage bare;
    bare.Create(2, 2);
    MemoryImage bareCopy(bare);
    EXPECT_EQ(bare.mBits, nullptr);
    ASSERT_NE(bareCopy.mBits, nullptr);
    // 2 x 2 pixels of 4 bytes each.
    EXPECT_EQ(bareCopy.BitsMemorySize(), 16u);
}

TEST(MemoryImageTest, FillExamples)
{
    MemoryImage img;
    uint32_t px[3] = {0x00000000, 0xFFFFFFFF, 0x12345678};
    img.SetBits(px, 3, 1);
    img.FillRect(Rect(0, 0, 2, 1), Color(255, 0, 0, 128), DRAWMODE_ADDITIVE); // mode ignored
    // Half-red over transparent black: outA 128, weight 255, red 255 * 255 >> 8 = 254. Over white,
    // red sums two halves to 0xFF while green keeps 0x7F from the destination.
    EXPECT_EQ(img.GetBits()[0], 0x80FE0000u);
    EXPECT_EQ(img.GetBits()[1], 0xFFFF7F7Fu);
    EXPECT_EQ(img.GetBits()[2], 0x12345678u);

    img.FillRect(Rect(0, 0, 3, 1), Color(9, 9, 9, 0), DRAWMODE_NORMAL);
    // Alpha 0 leaves the pixel untouched.
    EXPECT_EQ(img.GetBits()[2], 0x12345678u);
    img.FillRect(Rect(2, 0, 5, 5), Color(1, 2, 3), DRAWMODE_NORMAL); // opaque replaces, clipped to the image
    EXPECT_EQ(img.GetBits()[2], 0xFF010203u);
    img.ClearRect(Rect(1, 0, 1, 1));
    // ClearRect writes 0, alpha included.
    EXPECT_EQ(img.GetBits()[1], 0u);
}

TEST(ImageTest, DrawRectAndSpansGoThroughFillRect)
{
    MemoryImage img;
    MakeImage(img, 6, 6, 0);
    img.DrawRect(Rect(1, 1, 3, 2), Color::White, DRAWMODE_NORMAL);
    int lit = 0;
    for (int i = 0; i < 36; ++i)
        lit += img.GetBits()[i] != 0;
    EXPECT_EQ(lit, 4 * 3 - 2); // the outline covers (w + 1) x (h + 1)
    // The corner at (1 + 3, 1 + 2) is lit, confirming the outline reaches x + w and y + h.
    EXPECT_NE(img.GetBits()[3 * 6 + 4], 0u);
    Span spans[2] = {Span(5, 0, 2), Span(5, 4, 1)};
    img.FillSpans(spans, 2, Color::White, DRAWMODE_NORMAL);
    // These checks show Span(5, 0, 2) lighting x 0 to 1 of row 5, and Span(5, 4, 1) lighting x 4
    // alone.
    EXPECT_NE(img.GetBits()[5 * 6 + 1], 0u);
    EXPECT_EQ(img.GetBits()[5 * 6 + 2], 0u);
    EXPECT_NE(img.GetBits()[5 * 6 + 4], 0u);
}
