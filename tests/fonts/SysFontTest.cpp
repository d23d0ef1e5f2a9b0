/*
 * Tests SysFont, the FreeType-backed system font, against the faces installed on the machine. The
 * areas checked are the pixel em a point size asks for, measuring, the choice and synthesis of
 * bold and italic, a font with no face, and drawing onto capturing display surfaces at 16 and 32
 * bits. MakeFont asks for Tahoma and relies on some installed face standing in for it. InkBounds
 * and CountPixels read surface pixels back and compare them in the display's native format through
 * Native, so the same checks hold at either depth.
 */
#include "fonts/FreeTypeFace.h"
#include "fonts/SysFont.h"
#include "graphics/DisplayTestSupport.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Kivo;
using KivoTest::CapturingDisplay;
using KivoTest::MakeImage;
using KivoTest::Native;

namespace {

SysFont MakeFont(int pointSize, bool bold = false, bool italic = false, bool underline = false)
{
    // No application object, the ANSI charset, and the style flags passed through.
    return SysFont(nullptr, "Tahoma", pointSize, SysFont::ANSI_CHARSET, bold, italic, underline);
}

// The rectangle around every pixel that differs from background.
Rect InkBounds(const DDSurface& surface, uint32_t background)
{
    // The bounds start inverted. If no pixel differs, right stays -1 and the result is an empty
    // Rect.
    int left = surface.mWidth, top = surface.mHeight, right = -1, bottom = -1;
    for (int y = 0; y < surface.mHeight; ++y) {
        for (int x = 0; x < surface.mWidth; ++x) {
            if (surface.GetPixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // For example, ink only at columns 3 to 5 gives left 3 and width 5 - 3 + 1 = 3.
    return right < 0 ? Rect() : Rect(left, top, right - left + 1, bottom - top + 1);
}

int CountPixels(const DDSurface& surface, const Rect& area, uint32_t value)
{
    // Counts only pixels exactly equal to the value, so blended edge pixels are not included.
    int count = 0;
    for (int y = area.mY; y < area.mY + area.mHeight; ++y)
        for (int x = area.mX; x < area.mX + area.mWidth; ++x)
            count += surface.GetPixel(x, y) == value;
    return count;
}

} // namespace

TEST(SysFontTest, PointSizesAskForTheirEmHeightAt96PixelsPerInch)
{
    const struct {
        int points;
        int pixels;
    } cases[] = {{12, 16}, {8, 11}, {9, 12}, {10, 13}, {24, 32}};
    for (const auto& c : cases) {
        SysFont font = MakeFont(c.points);
        EXPECT_EQ(font.mPixelHeight, c.pixels) << c.points << " points";
        ASSERT_NE(font.fontHandle, nullptr) << "an installed face stands in for Tahoma";
        EXPECT_GT(font.GetAscent(), 0);
        EXPECT_GT(font.GetDescent(), 0);
        // The cell of a face is taller than its em: it holds the accents and
        // descenders (a cell-height request would be at most the em).
        EXPECT_GT(font.GetHeight(), c.pixels) << c.points << " points";
        // The upper bound of 1.5 em keeps the height near the cell of one face.
        EXPECT_LT(font.GetHeight(), c.pixels * 3 / 2) << c.points << " points";
        EXPECT_EQ(font.ascentPadding, 0);
        EXPECT_EQ(font.lineSpacingOffset, 0);
    }
}

TEST(SysFontTest, MeasuresWithAdvancesAndAmpersandIsACharacter)
{
    SysFont font = MakeFont(12);
    const int a = font.CharWidth('a'), amp = font.CharWidth('&'), b = font.CharWidth('b');
    ASSERT_GT(a, 0);
    ASSERT_GT(amp, 0);
    ASSERT_GT(b, 0);
    // A duplicate must measure exactly as the original does.
    std::unique_ptr<Font> copy(font.Duplicate());
    const struct {
        std::string text;
        int width;
    } cases[] = {
        {"a&b", a + amp + b},
        {"&&", 2 * amp},
        {"", 0},
        {"ab\r\naba", 2 * a + b}, // the widest line counts
        {"aba\nb", 2 * a + b},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font.StringWidth(c.text), c.width) << c.text;
        EXPECT_EQ(copy->StringWidth(c.text), c.width) << "copy: " << c.text;
    }
    EXPECT_EQ(copy->GetAscent(), font.GetAscent());
    EXPECT_EQ(copy->GetHeight(), font.GetHeight());
    EXPECT_EQ(font.CharWidthKern('b', 'a'), b) << "no kerning";
}

TEST(SysFontTest, BoldAndItalicChooseTheirOwnFaces)
{
    // Each style is built separately, so their face paths can be compared.
    SysFont regular = MakeFont(12), bold = MakeFont(12, true), italic = MakeFont(12, false, true);
    ASSERT_NE(bold.fontHandle, nullptr);
    ASSERT_NE(italic.fontHandle, nullptr);
    EXPECT_NE(bold.mFacePath, regular.mFacePath);
    EXPECT_NE(italic.mFacePath, regular.mFacePath);
    EXPECT_GT(bold.StringWidth("Hello World"), regular.StringWidth("Hello World"));
    std::unique_ptr<Font> copy(bold.Duplicate());
    EXPECT_EQ(copy->StringWidth("Hello World"), bold.StringWidth("Hello World"));
}

TEST(SysFontTest, MissingStylesAreSynthesised)
{
    // One regular face file is opened with the style flags, so bold and slant can only come from
    // synthesis.
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    auto plain = FreeTypeFace::Open(path, 0, 16, false, false);
    auto bold = FreeTypeFace::Open(path, 0, 16, true, false);
    auto slanted = FreeTypeFace::Open(path, 0, 16, false, true);
    ASSERT_TRUE(plain && bold && slanted);
    FreeTypeFace::Glyph p, b, s;
    ASSERT_TRUE(plain->Render('l', p));
    ASSERT_TRUE(bold->Render('l', b));
    ASSERT_TRUE(slanted->Render('l', s));
    // The ink is the sum of coverage bytes, so a heavier stroke shows as a larger total.
    auto ink = [](const FreeTypeFace::Glyph& g) {
        int sum = 0;
        for (uint8_t c : g.mCoverage)
            sum += c;
        return sum;
    };
    EXPECT_GT(ink(b), ink(p) * 5 / 4) << "a heavier stroke";
    EXPECT_GT(b.mAdvance, p.mAdvance);
    // Slanting widens the bitmap by more than one column but leaves the pen advance unchanged,
    // unlike bold.
    EXPECT_GT(s.mWidth, p.mWidth + 1) << "a vertical stroke leans";
    EXPECT_EQ(s.mAdvance, p.mAdvance);
}

TEST(SysFontTest, AFontWithoutAFaceMeasuresZeroAndDrawsNothing)
{
    CapturingDisplay display(32);
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    // A white 20 x 10 image on a 32-bit display, so any drawn pixel would differ from white.
    std::unique_ptr<DDImage> image(MakeImage(&display, 20, 10, [](int, int) { return 0xFFFFFFFFu; }));
    SysFont font = MakeFont(0); // no face opens at an em of 0 pixels
    EXPECT_EQ(font.fontHandle, nullptr);
    EXPECT_EQ(font.GetHeight(), 0);
    EXPECT_EQ(font.StringWidth("abc"), 0);
    Graphics g(image.get());
    font.DrawString(&g, 0, 8, "abc", Color(0, 0, 0), g.GetClipRect());
    // A width of 0 means no pixel differs from white.
    EXPECT_EQ(InkBounds(*image->GetSurface(), Native(32, 0xFFFFFF)).mWidth, 0);
    std::unique_ptr<Font> copy(font.Duplicate());
    EXPECT_EQ(copy->StringWidth("abc"), 0);
}

TEST(SysFontTest, DrawingIntoAMemoryImageLeavesItUnchanged)
{
    std::vector<uint32_t> bits(40 * 20);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    MemoryImage image;
    image.SetBits(bits.data(), 40, 20);
    SysFont font = MakeFont(12);
    Graphics g(&image);
    font.DrawString(&g, 2, 15, "Wg", Color(255, 0, 0), g.GetClipRect());
    // The whole pixel buffer must match the original, pixel for pixel.
    EXPECT_EQ(std::vector<uint32_t>(image.GetBits(), image.GetBits() + bits.size()), bits);
}

// Every case runs on a 16-bit and on a 32-bit display.
class SysFontDrawTest : public ::testing::TestWithParam<int> {
protected:
    // The display must be ready before MakeImage can give images for it.
    void SetUp() override { ASSERT_EQ(mDisplay.Init(nullptr, true), DDInterface::RESULT_OK); }
    int Depth() const { return GetParam(); }

    CapturingDisplay mDisplay{GetParam()};
};

// The instances are named 16bit and 32bit.
INSTANTIATE_TEST_SUITE_P(Depths, SysFontDrawTest, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

TEST_P(SysFontDrawTest, TextLandsInItsBoxWithTheBaselineAtY)
{
    const uint32_t background = 0xFF2040A0;
    std::unique_ptr<DDImage> image(MakeImage(&mDisplay, 120, 50, [=](int, int) { return background; }));
    SysFont font = MakeFont(12);
    const std::string text = "HIH";
    Graphics g(image.get());
    // With the translation, a pen at (10, 20) lands at x 17 with the baseline on row 24.
    g.Translate(7, 4);
    // Alpha is no part of the text colour.
    font.DrawString(&g, 10, 20, text, Color(255, 255, 0, 0), g.GetClipRect());

    DDSurface* surface = image->mSurface.get();
    ASSERT_NE(surface, nullptr);
    const Rect ink = InkBounds(*surface, Native(Depth(), background & 0xFFFFFF));
    // The box starts at x 17. Its top is the baseline row minus the ascent plus one, since the
    // baseline row is the last row of the ascent; its width and height are the font's own
    // measures.
    const Rect box(17, 24 - font.GetAscent() + 1, font.StringWidth(text), font.GetHeight());
    ASSERT_GT(ink.mWidth, 0) << "something was drawn";
    EXPECT_EQ(ink.Intersection(box).mWidth, ink.mWidth) << "the ink stays in the text's box";
    EXPECT_EQ(ink.Intersection(box).mHeight, ink.mHeight);
    // Capital H sits on the baseline and is about 0.73 em tall (an em of 16).
    EXPECT_EQ(ink.mY + ink.mHeight - 1, 24) << "the last row of ink is the baseline";
    EXPECT_GE(ink.mHeight, 11);
    EXPECT_LE(ink.mHeight, 12);
    // The stems are fully covered: exactly the text colour.
    EXPECT_GT(CountPixels(*surface, ink, Native(Depth(), 0xFFFF00)), 3 * ink.mHeight);

    // The memory form was dropped: the pixels read back include the text.
    const uint32_t* bits = image->GetBits();
    ASSERT_NE(bits, nullptr);
    int yellow = 0;
    for (int i = 0; i < 120 * 50; ++i)
        yellow += (bits[i] & 0xF8F8F8) == 0xF8F800;
    EXPECT_GT(yellow, 3 * ink.mHeight);
}

TEST_P(SysFontDrawTest, NothingIsDrawnOutsideTheClipRectangle)
{
    const uint32_t background = 0xFFFFFFFF;
    SysFont plain = MakeFont(12), underlined = MakeFont(12, false, false, true);
    for (SysFont* font : {&plain, &underlined}) {
        std::unique_ptr<DDImage> image(MakeImage(&mDisplay, 100, 40, [=](int, int) { return background; }));
        Graphics g(image.get());
        // The clip keeps columns 12 to 31, while the text starts at 5.
        g.ClipRect(12, 5, 20, 30); // cuts the text's second and later letters
        font->DrawString(&g, 5, 20, "WWWW", Color(0, 0, 0), g.GetClipRect());
        const Rect ink = InkBounds(*image->GetSurface(), Native(Depth(), 0xFFFFFF));
        ASSERT_GT(ink.mWidth, 0);
        EXPECT_GE(ink.mX, 12);
        EXPECT_LE(ink.mX + ink.mWidth, 32);
        // The right edge of the ink must reach the clip's edge at 32 exactly, neither short of it
        // nor past it.
        EXPECT_EQ(ink.mX + ink.mWidth, 32) << "the text runs on to the clip's edge";
    }
}

TEST_P(SysFontDrawTest, UnderlineRunsUnderTheWholeString)
{
    const uint32_t background = 0xFFFFFFFF;
    std::unique_ptr<DDImage> image(MakeImage(&mDisplay, 100, 40, [=](int, int) { return background; }));
    SysFont font = MakeFont(12, false, false, true);
    Graphics g(image.get());
    font.DrawString(&g, 5, 20, "a b", Color(0, 0, 0), g.GetClipRect());
    // A full row of text colour below the baseline, pen start to pen end.
    const int width = font.StringWidth("a b");
    const uint32_t black = Native(Depth(), 0);
    bool found = false;
    // The search covers the rows below the baseline at 20, down to the depth of the descent,
    // looking for one row that is entirely black from x 5 over the whole width.
    for (int y = 21; y < 20 + font.GetDescent() + 1 && !found; ++y)
        found = CountPixels(*image->mSurface, Rect(5, y, width, 1), black) == width;
    EXPECT_TRUE(found);
}
