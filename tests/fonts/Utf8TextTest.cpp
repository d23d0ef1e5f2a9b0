#include "fonts/FontData.h"
#include "fonts/FreeTypeFace.h"
#include "fonts/ImageFont.h"
#include "fonts/SysFont.h"
#include "fonts/Unicode.h"
#include "graphics/DisplayTestSupport.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Characters of one to four UTF-8 bytes.
const std::string kE = "\xC3\xA9";              // é U+00E9 (Windows-1252 has it)
const std::string kOmega = "\xCE\xA9";          // Ω U+03A9
const std::string kCheck = "\xE2\x9C\x93";      // ✓ U+2713
const std::string kEuro = "\xE2\x82\xAC";       // € U+20AC (Windows-1252 0x80)
const std::string kBoldA = "\xF0\x9D\x90\x80";  // 𝐀 U+1D400

TEST(Utf8Decoding, ValidSequencesAndWindows1252ForEverythingElse)
{
    const struct {
        std::string text;
        std::vector<char32_t> chars;
    } cases[] = {
        {"Az", {'A', 'z'}},
        {kE + kOmega + kCheck + kBoldA, {0xE9, 0x3A9, 0x2713, 0x1D400}},
        {"\xE9t\xE9", {0xE9, 't', 0xE9}},               // Windows-1252 text stays as it was
        {"\x80\x93\x9F", {0x20AC, 0x201C, 0x178}},      // the code page's own 0x80-0x9F
        {"\x81\x8D", {0x81, 0x8D}},                     // bytes it leaves undefined
        {"\xC3", {0xC3}},                               // a sequence cut by the end
        {"\xE2\x9C", {0xE2, 0x153}},                    // cut short
        {"\xC3(", {0xC3, '('}},                         // a lead without its continuation
        {"\xA9\xC3\xA9", {0xA9, 0xE9}},                 // a stray continuation, then a pair
        {"\xC0\x80", {0xC0, 0x20AC}},                   // overlong
        {"\xE0\x80\x80", {0xE0, 0x20AC, 0x20AC}},       // overlong
        {"\xED\xA0\x80", {0xED, 0xA0, 0x20AC}},         // a surrogate
        {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x20AC, 0x20AC}}, // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", {0xF8, 0x2C6, 0x20AC, 0x20AC, 0x20AC}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
    };
    for (const auto& c : cases) {
        std::vector<char32_t> got;
        for (size_t pos = 0; pos < c.text.size();)
            got.push_back(NextChar(c.text, pos));
        EXPECT_EQ(got, c.chars) << ::testing::PrintToString(c.text);
    }
    for (char32_t ch : {char32_t('A'), char32_t(0xE9), char32_t(0x3A9), char32_t(0x2713), char32_t(0x1D400)}) {
        char32_t back = 0;
        EXPECT_TRUE(SingleChar(EncodeUtf8(ch), back));
        EXPECT_EQ(back, ch);
    }
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(static_cast<uint8_t>(byte))), byte);
    EXPECT_EQ(UnicodeToCp1252(0x3A9), -1);
}

// ---- image fonts ----

// Seven 2 x 3 cels side by side, every pixel opaque and of its own colour.
MemoryImage* LoadCels(KivoAppBase*, const std::string& path)
{
    if (path != "cels.png")
        return nullptr;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 14; ++x)
            pixels.push_back(0xFF000000u | uint32_t(x) << 16 | uint32_t(y));
    auto* image = new MemoryImage();
    image->SetBits(pixels.data(), 14, 3);
    return image;
}

class RecordingImage : public Image {
public:
    struct Call {
        int x;
        Rect source;
    };
    std::vector<Call> calls;
    RecordingImage()
    {
        mWidth = 1000;
        mHeight = 1000;
    }
    void Blt(Image*, int x, int, const Rect& source, const Color&, int) override { calls.push_back({x, source}); }
};

class ImageFontUtf8Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSavedLoader = FontData::sImageLoader;
        FontData::sImageLoader = &LoadCels;
    }
    void TearDown() override { FontData::sImageLoader = mSavedLoader; }

    // A descriptor naming A, é, Ω, ✓, 𝐀 in UTF-8 and the Windows-1252 bytes
    // 0x80 (€) and 0xC3 (Ã) bare, with advances 3 to 9.
    std::unique_ptr<ImageFont> MakeFont(const std::string& extra = "")
    {
        const std::string name = "utf8font_" +
                                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
        std::ofstream(name, std::ios::binary)
            << "Define Chars ('A' '" + kE + "' '" + kOmega + "' '" + kCheck + "' '" + kBoldA + "' '\x80' '\xC3');\n"
               "CreateHorzSpanRectList Cels (0 0 14 3) (2 2 2 2 2 2 2);\n"
               "CreateLayer Main;\n"
               "LayerSetImage Main 'cels.png';\n"
               "LayerSetImageMap Main Chars Cels;\n"
               "LayerSetCharWidths Main Chars (3 4 5 6 7 8 9);\n"
               "LayerSetAscent Main 3;\n"
            << extra;
        auto font = std::make_unique<ImageFont>(static_cast<KivoAppBase*>(nullptr), name);
        EXPECT_TRUE(font->data->initialized);
        return font;
    }
    // Left edges of the drawn cels (each cel is 2 wide: its x / 2 names it).
    static std::vector<int> CelsDrawn(ImageFont& font, const std::string& text, std::vector<int>* xs = nullptr)
    {
        RecordingImage dest;
        Graphics g(&dest);
        font.DrawString(&g, 0, 10, text, Color::White, g.GetClipRect());
        std::vector<int> cels;
        for (const auto& call : dest.calls) {
            cels.push_back(call.source.mWidth > 0 ? call.source.mX / 2 : -1);
            if (xs)
                xs->push_back(call.x);
        }
        return cels;
    }

    FontData::ImageLoader mSavedLoader = nullptr;
};

TEST_F(ImageFontUtf8Test, CharactersOfOneToFourBytesAreMeasuredAndDrawn)
{
    auto font = MakeFont("LayerSetKerningPairs Main ('" + kCheck + kBoldA + "' 'A" + kOmega + "') (-2 1);\n");
    const struct {
        std::string text;
        int width;
        std::vector<int> cels;
    } cases[] = {
        {"A" + kE + kOmega + kCheck + kBoldA, 3 + 4 + 5 + 6 - 2 + 7, {0, 1, 2, 3, 4}},
        {kBoldA + kBoldA, 14, {4, 4}},
        {"A" + kOmega, 3 + 1 + 5, {0, 2}},
        {kEuro + "A", 8 + 3, {5, 0}}, // € in UTF-8 finds the glyph named by byte 0x80
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font->StringWidth(c.text), c.width) << c.text;
        std::vector<int> xs;
        EXPECT_EQ(CelsDrawn(*font, c.text, &xs), c.cels) << c.text;
    }
    std::vector<int> xs;
    CelsDrawn(*font, "A" + kE + kOmega + kCheck + kBoldA, &xs);
    EXPECT_EQ(xs, (std::vector<int>{0, 3, 7, 12, 16})) << "the pen moves by whole characters, kerned";
    EXPECT_EQ(font->CodePointWidthKern(0x1D400, 0x2713), 7 - 2);
    EXPECT_EQ(font->CodePointWidthKern(0x3A9, 0), 5);
    EXPECT_EQ(font->CodePointWidthKern(0x4E00, 0), 0) << "a character the font lacks has no width";
}

TEST_F(ImageFontUtf8Test, InvalidBytesDrawAsWindows1252)
{
    auto font = MakeFont();
    // The lone byte 0xE9 is é in Windows-1252, 0x80 is €: the same glyphs as
    // their UTF-8 spellings. A lead byte whose sequence is cut draws as its
    // Windows-1252 character (0xC3: Ã) and the next character still draws;
    // 0xC3 0xA9 together are é.
    const struct {
        std::string text;
        std::vector<int> cels;
        std::vector<int> xs;
    } cases[] = {
        {"\xE9", {1}, {0}},
        {"\x80" "A\xE9", {5, 0, 1}, {0, 8, 11}},
        {"\xC3" "A", {6, 0}, {0, 9}},
        {"\xC3\xA9", {1}, {0}},
        {"\xC3\xC3\xA9", {6, 1}, {0, 9}},
        {"\xF0\x9D\x90" "A", {0}, {0}}, // cut 𝐀: three characters this font lacks
    };
    for (const auto& c : cases) {
        std::vector<int> xs;
        EXPECT_EQ(CelsDrawn(*font, c.text, &xs), c.cels) << ::testing::PrintToString(c.text);
        EXPECT_EQ(xs, c.xs) << ::testing::PrintToString(c.text);
    }
    EXPECT_EQ(font->StringWidth("\xE9\x80"), font->StringWidth(kE + kEuro));
    EXPECT_EQ(font->CharWidth('\xE9'), 4);
}

TEST_F(ImageFontUtf8Test, CharMapAndScalingCoverCharactersBeyondTheBytes)
{
    auto font = MakeFont("SetCharMap ('" + kOmega + "' 'B') ('A' '" + kCheck + "');\n");
    EXPECT_EQ(CelsDrawn(*font, kOmega + "B"), (std::vector<int>{0, 3}));
    EXPECT_EQ(font->StringWidth(kOmega), 3);

    auto scaled = MakeFont();
    scaled->SetScale(2.0);
    EXPECT_EQ(scaled->StringWidth(kCheck + kBoldA), 2 * 6 + 2 * 7);
    RecordingImage dest;
    Graphics g(&dest);
    scaled->DrawString(&g, 0, 10, kBoldA, Color::White, g.GetClipRect());
    ASSERT_EQ(dest.calls.size(), 1u);
    EXPECT_EQ(dest.calls[0].source.mWidth, 4) << "the scaled copy holds the cel of 𝐀";
    EXPECT_EQ(dest.calls[0].source.mHeight, 6);
}

TEST_F(ImageFontUtf8Test, ADescriptorCharacterMustBeOneCharacter)
{
    const std::string name = "utf8font_two_chars.txt";
    std::ofstream(name, std::ios::binary) << "CreateLayer Main;\nLayerSetCharWidths Main ('" + kE + kE + "') (3);\n";
    ImageFont font(static_cast<KivoAppBase*>(nullptr), name);
    EXPECT_FALSE(font.data->initialized);
}

// ---- wrapping ----

// Every character is 6 pixels wide; records the lines it is asked to draw.
class CountingFont : public Font {
public:
    CountingFont()
    {
        ascent = 8;
        height = 10;
    }
    int StringWidth(const std::string& text) override
    {
        int count = 0;
        for (size_t pos = 0; pos < text.size(); ++count)
            NextChar(text, pos);
        return 6 * count;
    }
    void DrawString(Graphics*, int, int, const std::string& text, const Color&, const Rect&) override
    {
        mLines.push_back(text);
    }
    Font* Duplicate() override { return new CountingFont(*this); }
    std::vector<std::string> mLines;
};

TEST(Utf8Wrapping, LinesNeverEndInsideASequence)
{
    const struct {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        // One character per line: a word wider than the area breaks between characters.
        {kE + kCheck + kBoldA, 6, {kE, kCheck, kBoldA}},
        {kE + kCheck + kBoldA + kOmega, 13, {kE + kCheck, kBoldA + kOmega}},
        {"a" + kBoldA + kBoldA + " " + kOmega + "b", 20, {"a" + kBoldA + kBoldA, kOmega + "b"}},
        // Windows-1252 bytes are whole characters too.
        {"\xE9\xE9\xE9", 13, {"\xE9\xE9", "\xE9"}},
        // An area narrower than any character still takes one per line.
        {kBoldA + kCheck, 1, {kBoldA, kCheck}},
    };
    for (const auto& c : cases) {
        CountingFont font;
        MemoryImage image;
        image.Create(64, 64);
        Graphics g(&image);
        g.SetFont(&font);
        g.DrawTextWrapped(Rect(0, 0, c.width, 60), c.text);
        EXPECT_EQ(font.mLines, c.lines) << c.text << " in " << c.width;
    }
}

TEST(Utf8Wrapping, ColourCodesBesideMultiByteCharacters)
{
    CountingFont font;
    MemoryImage image;
    image.Create(64, 64);
    Graphics g(&image);
    g.SetFont(&font);
    EXPECT_EQ(g.DrawTextLine(kCheck + "^FF0000^" + kBoldA, 0, 10, 100, -1, true, 0, -1), 12);
    EXPECT_EQ(font.mLines, (std::vector<std::string>{kCheck, kBoldA}));
    EXPECT_EQ(g.GetColor(), Color(255, 0, 0));
}

// ---- system fonts ----

using KivoTest::CapturingDisplay;
using KivoTest::MakeImage;

// The surface pixels a string leaves on white.
std::vector<uint32_t> Drawn(CapturingDisplay& display, SysFont& font, const std::string& text)
{
    std::unique_ptr<DDImage> image(MakeImage(&display, 60, 30, [](int, int) { return 0xFFFFFFFFu; }));
    Graphics g(image.get());
    font.DrawString(&g, 2, 20, text, Color(0, 0, 0), g.GetClipRect());
    const DDSurface& surface = *image->GetSurface();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < surface.mHeight; ++y)
        for (int x = 0; x < surface.mWidth; ++x)
            pixels.push_back(surface.GetPixel(x, y));
    return pixels;
}

bool AnyInk(const std::vector<uint32_t>& pixels)
{
    for (uint32_t p : pixels)
        if (p != pixels.front())
            return true;
    return false;
}

TEST(SysFontUtf8, CharactersOfTwoThreeAndFourBytesAreMeasuredAndDrawn)
{
    CapturingDisplay display(32);
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    SysFont font(nullptr, "DejaVu Sans", 12); // the plain constructor: regular, no underline
    ASSERT_NE(font.fontHandle, nullptr);
    EXPECT_FALSE(font.mBold || font.mItalic || font.mUnderline);

    const std::string chars[] = {kE, kOmega, kCheck, kBoldA};
    int sum = 0;
    for (const std::string& ch : chars) {
        const int width = font.StringWidth(ch);
        EXPECT_GT(width, 0) << ch;
        EXPECT_TRUE(AnyInk(Drawn(display, font, ch))) << ch;
        sum += width;
    }
    EXPECT_EQ(font.StringWidth(kE + kOmega + kCheck + kBoldA), sum);
    EXPECT_EQ(font.CodePointWidthKern(0x2713, 'a'), font.StringWidth(kCheck));

    // 𝐀 is not in DejaVu Sans: it comes from another installed face, drawn
    // with that face's advance rather than the missing-glyph box.
    if (font.fontHandle->HasGlyph(0x1D400))
        GTEST_SKIP() << font.mFacePath << " has U+1D400: nothing to fall back for";
    const std::string fallback = font.FacePathFor(0x1D400);
    if (fallback == font.mFacePath)
        GTEST_SKIP() << "no installed face has U+1D400";
    auto other = FreeTypeFace::Open(fallback, 0, font.mPixelHeight, false, false);
    ASSERT_TRUE(other && other->HasGlyph(0x1D400)) << fallback;
    FreeTypeFace::Glyph glyph;
    ASSERT_TRUE(other->Render(0x1D400, glyph));
    EXPECT_EQ(font.StringWidth(kBoldA), glyph.mAdvance);
    EXPECT_EQ(font.FacePathFor(0x2713), font.mFacePath) << "characters the face has stay with it";
}

TEST(SysFontUtf8, InvalidBytesDrawAsWindows1252)
{
    CapturingDisplay display(32);
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    SysFont font(nullptr, "Tahoma", 10);
    ASSERT_NE(font.fontHandle, nullptr);
    const struct {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"caf\xE9", "caf" + kE},
        {"\x80 5", kEuro + " 5"},
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\xC3", "\xC3\x83"}, // a cut sequence: Ã
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font.StringWidth(c.bytes), font.StringWidth(c.utf8)) << c.utf8;
        const auto pixels = Drawn(display, font, c.bytes);
        EXPECT_TRUE(AnyInk(pixels));
        EXPECT_EQ(pixels, Drawn(display, font, c.utf8)) << c.utf8;
    }
}

} // namespace
