/*
 * Checks how Graphics turns drawing calls into calls on its destination Image. The tests cover
 * clipping, translation, tint and mode for fills and blits, colour codes, justification and
 * wrapping for text, and the centre and position passed for rotated images. RecordingImage stores
 * each FillRect and Blt it receives instead of drawing, and FakeFont records each piece of text.
 * Tests compare those records with rectangles, colours and positions worked out by hand.
 */
#include "FakeFont.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

using namespace Kivo;

namespace {

// Records what Graphics hands to its destination.
class RecordingImage : public Image {
public:
    struct Op {
        Rect dest;
        Rect src;
        Color color;
        int mode;
    };
    std::vector<Op> fills, blits;
    // Only the size is set, since the two overrides record their arguments and read no pixels.
    RecordingImage(int w, int h) { mWidth = w; mHeight = h; }
    void FillRect(const Rect& r, const Color& c, int mode) override { fills.push_back({r, {}, c, mode}); }
    void Blt(Image*, int x, int y, const Rect& src, const Color& c, int mode) override
    {
        // The destination rectangle is rebuilt from the position and the source size, so a test
        // sees what Graphics cut from both sides.
        blits.push_back({Rect(x, y, src.mWidth, src.mHeight), src, c, mode});
    }
};

} // namespace

TEST(GraphicsTest, NullDestinationDrawsNowhere)
{
    Graphics g(nullptr);
    // With no destination the clip is empty, and GetDestImage still returns an image of width 0,
    // not null.
    EXPECT_EQ(g.GetClipRect(), Rect(0, 0, 0, 0));
    g.SetColor(Color(255, 0, 0));
    g.FillRect(0, 0, 10, 10); // must not crash
    EXPECT_EQ(g.GetDestImage()->GetWidth(), 0);
}

TEST(GraphicsTest, FillClipsTranslatesAndSkipsInvisibleColour)
{
    RecordingImage img(100, 100);
    Graphics g(&img);
    g.Translate(10, 20);
    g.SetColor(Color(1, 2, 3, 0));
    g.SetDrawMode(DRAWMODE_ADDITIVE);
    g.FillRect(0, 0, 5, 5);
    EXPECT_TRUE(img.fills.empty()); // alpha 0 draws nothing, whatever the mode
    g.SetColor(Color(1, 2, 3, 4));
    g.FillRect(85, 0, 20, 5);
    ASSERT_EQ(img.fills.size(), 1u);
    // The translation moves (85, 0) to (95, 20). The 20-wide fill would end at 115, and the image
    // edge at 100 leaves width 5.
    EXPECT_EQ(img.fills[0].dest, Rect(95, 20, 5, 5));
    EXPECT_EQ(img.fills[0].mode, DRAWMODE_ADDITIVE);
}

TEST(GraphicsTest, ClipOnlyShrinksAndCopiesAreIndependent)
{
    RecordingImage img(100, 100);
    Graphics g(&img);
    g.ClipRect(10, 10, 50, 50);
    Graphics* copy = g.Create();
    copy->Translate(5, 5);
    copy->ClipRect(10, 10, 100, 100);
    // The copy starts with g's clip (10, 10, 50, 50). Its translation turns the request into (15,
    // 15, 100, 100), which intersects to (15, 15, 45, 45), while g keeps its own clip.
    EXPECT_EQ(copy->GetClipRect(), Rect(15, 15, 45, 45));
    EXPECT_EQ(g.GetClipRect(), Rect(10, 10, 50, 50));
    delete copy;
    g.ClipRect(200, 200, 5, 5);
    // A clip wholly outside the current one intersects to nothing and is stored as all zeros.
    EXPECT_EQ(g.GetClipRect(), Rect(0, 0, 0, 0));
    g.SetColor(Color::White);
    g.FillRect(0, 0, 100, 100);
    ASSERT_EQ(img.fills.size(), 1u);
    EXPECT_EQ(img.fills[0].dest.mWidth, 0); // passed on empty; the image loops over nothing
}

TEST(GraphicsTest, TranslationIsFloatAndTruncatesTowardZero)
{
    RecordingImage img(100, 100);
    Graphics g(&img);
    g.Translate(1, 1);
    g.Translate(-1, -1);
    EXPECT_EQ(g.GetTransX(), 0.0f);
    // Writing the field gives a fraction that whole-number Translate calls cannot. Getting 0
    // rather than -1 from -0.5 shows truncation, not flooring.
    g.mTransX = -0.5f;
    g.SetColor(Color::White);
    g.FillRect(0, 0, 5, 5);
    ASSERT_EQ(img.fills.size(), 1u);
    EXPECT_EQ(img.fills[0].dest.mX, 0);
}

TEST(GraphicsTest, DrawImageClipsSourceAndRejectsOverlongSource)
{
    RecordingImage dest(100, 100);
    RecordingImage src(20, 20);
    Graphics g(&dest);
    g.ClipRect(0, 0, 90, 90);
    g.DrawImage(&src, 80, -5);
    ASSERT_EQ(dest.blits.size(), 1u);
    // The 20 x 20 image at (80, -5) spans x 80 to 100 and y -5 to 15. The clip cuts it to x 80 to
    // 90 and y 0 to 15, and the source start moves down 5 rows to match.
    EXPECT_EQ(dest.blits[0].dest, Rect(80, 0, 10, 15));
    EXPECT_EQ(dest.blits[0].src, Rect(0, 5, 10, 15));
    EXPECT_EQ(dest.blits[0].color, Color::White); // no tint unless asked

    g.SetTintImages(true);
    g.SetColor(Color(10, 20, 30, 40));
    g.DrawImage(&src, 85, 0, Rect(2, 3, 10, 4));
    ASSERT_EQ(dest.blits.size(), 2u);
    // A 10-wide source placed at 85 would reach 95, past the clip at 90, so 5 columns remain and
    // the source keeps its (2, 3) origin.
    EXPECT_EQ(dest.blits[1].dest, Rect(85, 0, 5, 4));
    EXPECT_EQ(dest.blits[1].src, Rect(2, 3, 5, 4));
    EXPECT_EQ(dest.blits[1].color, Color(10, 20, 30, 40));

    g.DrawImage(&src, 0, 0, Rect(15, 0, 6, 5)); // reaches past the right edge
    // Columns 15 to 21 exceed the 20-wide source, so the call is dropped instead of clipped.
    EXPECT_EQ(dest.blits.size(), 2u);
}

class TextTest : public ::testing::Test {
protected:
    RecordingImage img{200, 200};
    Graphics g{&img};
    FakeFont font;
    void SetUp() override
    {
        g.SetFont(&font);
        g.SetColor(Color(1, 2, 3, 200));
    }
};

TEST_F(TextTest, ColourCodesSwitchColourAndKeepAlpha)
{
    int w = g.DrawTextLine("a^FF0000 red", 5, 7, 0, -1);
    ASSERT_EQ(font.calls.size(), 2u);
    EXPECT_EQ(font.calls[0].text, "a");
    EXPECT_EQ(font.calls[0].x, 5);
    EXPECT_EQ(font.calls[0].color, Color(1, 2, 3, 200));
    // The eighth character of the code (the blank) is swallowed.
    EXPECT_EQ(font.calls[1].text, "red");
    // These figures show FakeFont at 10 pixels per character: "a" drawn at 5 ends at 15, and the
    // four drawn characters measure 40.
    EXPECT_EQ(font.calls[1].x, 15);
    EXPECT_EQ(font.calls[1].color, Color(255, 0, 0, 200));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(g.GetColor(), Color(255, 0, 0, 200)); // the code's colour stays
}

TEST_F(TextTest, DoubleCaretAndCodeNearTheEnd)
{
    EXPECT_EQ(g.DrawTextLine("a^^b^^^^^^^", 0, 0, 0, -1, false), 30);
    // "a^^b" measures 3 characters; the caret at 4 lies in the last seven of
    // the range, so the walk stops there.
    g.DrawTextLine("a^^bxxxxxxxx^^cd", 0, 0, 0, -1);
    ASSERT_EQ(font.calls.size(), 1u);
    // The first double caret drew one caret. The second pair, at 12, falls in the last seven of 16
    // characters, so it and "cd" are left out.
    EXPECT_EQ(font.calls[0].text, "a^bxxxxxxxx");
    // Bad hex digits count as 0; a code at the very end draws nothing after it.
    font.calls.clear();
    g.DrawTextLine("ab^1z2y3qc", 0, 0, 0, -1);
    ASSERT_EQ(font.calls.size(), 2u);
    EXPECT_EQ(g.GetColor(), Color(0x10, 0x20, 0x30, 200));
    g.SetColorCodesEnabled(false);
    // With codes off both carets are plain characters: 2 x 10 = 20.
    EXPECT_EQ(g.DrawTextLine("^^", 0, 0, 0, -1, false), 20);
}

TEST_F(TextTest, JustificationAndRange)
{
    g.DrawTextLine("abcd", 10, 0, 100, 0, true, 1, 2); // "bc", 20 wide, centred in 100
    ASSERT_EQ(font.calls.size(), 1u);
    EXPECT_EQ(font.calls[0].text, "bc");
    // Centred: 10 + (100 - 20) / 2 = 50.
    EXPECT_EQ(font.calls[0].x, 50);
    g.DrawTextLine("abc", 10, 0, 100, 1);
    // Justification 1 aligns the right edge with 10 + 100, so the text starts at 110 - 30 = 80.
    EXPECT_EQ(font.calls[1].x, 80);
    g.DrawTextLine("abc", 10, 0, 25, 0); // (25 - 30) / 2 truncates to -2
    EXPECT_EQ(font.calls[2].x, 8);
}

TEST_F(TextTest, RangeStartingBeforeTheTextKeepsToTheText)
{
    // Long enough to live on the heap, so the bytes before it are not its own.
    const std::string text = "abcdefghjklmnopqrstuvwxyz";
    struct Case {
        int offset, length;
        const char* drawn; // null: nothing drawn
    };
    // Each range is cut to the text. Offset -3 with length 5 covers positions -3 to 1, of which
    // only 0 and 1 exist. Offset -1 with length 1 covers position -1 alone.
    const Case cases[] = {
        {-3, 5, "ab"},          // the range's part inside the text
        {-3, -1, text.c_str()}, // to the end
        {-100, 50, nullptr},    // ends before the text starts
        {-1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.length));
        font.calls.clear();
        const int width = g.DrawTextLine(text, 0, 0, 0, -1, true, c.offset, c.length);
        const std::string drawn = c.drawn ? c.drawn : "";
        EXPECT_EQ(width, static_cast<int>(drawn.size()) * 10);
        std::string all;
        for (const auto& call : font.calls)
            all += call.text;
        EXPECT_EQ(all, drawn);
    }
}

TEST_F(TextTest, WrapsAtBlanksNewlinesAndInsideLongWords)
{
    int widest = -1;
    // Width 45 holds four 10-pixel characters.
    int h = g.DrawTextWrapped(Rect(0, 100, 45, 100), "ab cd efghjklm\nx", -1, -1, &widest);
    std::vector<std::string> lines;
    for (auto& c : font.calls)
        lines.push_back(c.text);
    // The eight-letter word cannot fit in four characters, so it breaks inside itself into two
    // lines of four. The newline ends "jklm"'s line and puts "x" on its own line.
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "efgh", "jklm", "x"}));
    // The first baseline is ascent - padding below the top; line spacing 14.
    EXPECT_EQ(font.calls[0].y, 107);
    EXPECT_EQ(font.calls[4].y, 107 + 4 * 14);
    EXPECT_EQ(widest, 40);
    EXPECT_EQ(h, 4 + 7 + 5 * 14 - 14);
    EXPECT_EQ(g.GetColor(), Color(1, 2, 3, 200));
}

TEST_F(TextTest, WrappedLineHoldsAtLeastOneCharacterAndRestoresColour)
{
    int widest = 0;
    // Width 5 holds no 10-pixel character, yet each line takes one, so "abc" gives three lines
    // spaced by the 20 passed in.
    g.DrawTextWrapped(Rect(0, 0, 5, 100), "abc", 20, -1, &widest);
    ASSERT_EQ(font.calls.size(), 3u);
    EXPECT_EQ(font.calls[0].text, "a");
    EXPECT_EQ(font.calls[2].text, "c");
    EXPECT_EQ(font.calls[1].y - font.calls[0].y, 20);

    font.calls.clear();
    g.DrawTextWrapped(Rect(0, 0, 200, 100), "x^00FF00 y\n\nz", -1, -1, nullptr);
    ASSERT_GE(font.calls.size(), 3u);
    // Inside one call the code colours the text after it. The restore checked below differs from
    // DrawTextLine, which left the code's colour set.
    EXPECT_EQ(font.calls[1].color, Color(0, 255, 0, 200));
    EXPECT_EQ(font.calls.back().text, "z");
    EXPECT_EQ(g.GetColor(), Color(1, 2, 3, 200)); // saved and restored
}

TEST(GraphicsTest, RotatedFormsPassCentreAndFloatPosition)
{
    struct RotImage : Image {
        float x = 0, y = 0;
        int cx = -1, cy = -1;
        Rect src, clip;
        void BltRotated(Image*, float px, float py, const Rect& s, const Rect& c, const Color&, int, double,
                        int ccx, int ccy) override
        {
            x = px; y = py; src = s; clip = c; cx = ccx; cy = ccy;
        }
    } dest;
    dest.mWidth = 50;
    dest.mHeight = 50;
    RecordingImage src(33, 21);
    Graphics g(&dest);
    g.Translate(3, 4);
    g.DrawImageRotated(&src, 10, 20, 1.0, nullptr);
    EXPECT_EQ(dest.x, 13.0f);
    EXPECT_EQ(dest.y, 24.0f);
    // With no rectangle the centre is half the image size, rounded down: 33 / 2 = 16 and 21 / 2 =
    // 10. The translation is added to the float position.
    EXPECT_EQ(dest.cx, 16);
    EXPECT_EQ(dest.cy, 10);
    EXPECT_EQ(dest.src, Rect(0, 0, 33, 21));
    // Without a ClipRect call, the clip passed on is the whole 50 x 50 destination.
    EXPECT_EQ(dest.clip, Rect(0, 0, 50, 50));
    Rect part(1, 1, 5, 7);
    g.DrawImageRotated(&src, 1.5f, 0.0f, 1.0, &part);
    EXPECT_EQ(dest.x, 4.5f);
    // A 5 x 7 part gives centre (2, 3), and 1.5 + 3 = 4.5 shows the fraction survives.
    EXPECT_EQ(dest.cx, 2);
    EXPECT_EQ(dest.cy, 3);
}
