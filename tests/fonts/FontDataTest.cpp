#include "fonts/FontData.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Only "glyphs.png" loads, as a 6×3 image of one grey. Any other path gives null, which makes
// LayerSetImage fail.
MemoryImage* LoadSixByThree(KivoAppBase*, const std::string& path)
{
    if (path != "glyphs.png")
        return nullptr;
    std::vector<uint32_t> pixels(6 * 3, 0xFF808080);
    auto* image = new MemoryImage();
    image->SetBits(pixels.data(), 6, 3);
    return image;
}

class RecordingFontData : public FontData {
public:
    std::vector<std::string> errors;

protected:
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

// "(0 0 6 3) (2 2 2)" yields cels at x 0, 2 and 4, each 2 wide and 3 high, mapped to A, B and C.
const char* kPreamble =
    "Define Chars ('A' 'B' 'C');\n"
    "CreateHorzSpanRectList Cels (0 0 6 3) (2 2 2);\n"
    "CreateLayer Main;\n"
    "LayerSetImage Main 'glyphs.png';\n"
    "LayerSetImageMap Main Chars Cels;\n";
constexpr int kFirstFreeLine = 6;

class FontDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sImageLoader is static, so the old loader is saved here and put back in TearDown. Other
        // tests are then left as they were.
        mSavedLoader = FontData::sImageLoader;
        FontData::sImageLoader = &LoadSixByThree;
    }
    void TearDown() override { FontData::sImageLoader = mSavedLoader; }

    std::string Write(const std::string& text)
    {
        std::string name = std::string("fontdata_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::ofstream(name, std::ios::binary) << kPreamble << text;
        return name;
    }
    static std::string Report(const std::string& file, const std::string& message,
                              const std::string& statement)
    {
        return "Font Descriptor Error in " + file + "\r\n" + message + " on Line " +
               std::to_string(kFirstFreeLine) + ":\r\n\r\n" + statement;
    }

    FontData::ImageLoader mSavedLoader = nullptr;
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(FontDataTest, CommandErrorsAreReportedOneByOne)
{
    const std::string kType = "Invalid Paramater Type";
    struct Case {
        std::string statement;
        Texts messages;
    };
    // Some statements give two reports. An unknown layer, or a bad value inside a list, first
    // reports its own message and then the parameter type error.
    const Case cases[] = {
        {"LayerSetAscent Nope 3", {"Undefined Layer", kType}},
        {"LayerSetAscent (Main) 3", {kType}},
        {"LayerSetAscent Main three", {kType}},
        {"LayerSetAscent Main", {"Invalid Number of Parameters"}},
        {"LayerSetDrawMode Main 2", {kType}},
        {"LayerSetColorMult Main (1 1 1)", {kType}},
        {"LayerSetOffset Main (1 x)", {"Unable to Dereference \"x\"", kType}},
        {"LayerSetCharWidths Main ('A' 'B') (1)", {"List Size Mismatch"}},
        {"SetCharMap ('a' 'b') ('A')", {"List Size Mismatch"}},
        {"LayerSetImageMap Main ('A') ((0 0 7 3))", {"Image rectangle out of bounds"}},
        {"LayerSetImageMap Main ('A') ((-1 0 1 1))", {"Image rectangle out of bounds"}},
        {"LayerSetImageMap Main ('A') ((0 0 2))", {kType}},
        {"LayerSetImage Main 'missing.png'", {"Failed to Load Image"}},
        {"CreateLayerFrom Copy Nope", {"Undefined Layer", kType}},
        {"SetDefaultPointSize 1.5", {kType}},
        {"CreateHorzSpanRectList R (0 0 1) (1 2)", {kType}},
        // A span that would start past what an int holds, either way.
        {"CreateHorzSpanRectList R (0 0 1 1) (2147483647 1 1)", {kType}},
        {"CreateHorzSpanRectList R (1 0 1 1) (2147483647 5)", {kType}},
        {"CreateHorzSpanRectList R (-2147483648 0 1 1) (-1 1)", {kType}},
        // Metrics beyond any real font, which would overflow once summed or scaled.
        {"LayerSetCharWidths Main ('A') (65537)", {kType}},
        {"LayerSetKerningPairs Main ('AB') (-65537)", {kType}},
        {"LayerSetOffset Main (0 -65537)", {kType}},
        {"LayerSetSpacing Main 70000", {kType}},
        {"LayerSetColorMult Main (1 1 1 1e300)", {kType}},
        {"LayerSetKerningPairs Main ('AB') (1 2)", {"List Size Mismatch"}},
    };
    for (const Case& c : cases) {
        RecordingFontData data;
        // The "CreateLayer Never" after each statement shows that reading stops at the first
        // failure.
        std::string file = Write(c.statement + ";\nCreateLayer Never;\n");
        EXPECT_FALSE(data.Load(nullptr, file)) << c.statement;
        Texts expected;
        for (const std::string& message : c.messages)
            expected.push_back(Report(file, message, c.statement));
        EXPECT_EQ(data.errors, expected) << c.statement;
        EXPECT_EQ(data.layerNames.count("NEVER"), 0u) << c.statement;
    }
}

TEST_F(FontDataTest, LayerWithoutImageCannotTakeAnImageMap)
{
    RecordingFontData data;
    // Bare has no image, so LayerSetImageMap cannot check its rectangles and reports instead.
    std::string file = Write("CreateLayer Bare; LayerSetImageMap Bare ('A') ((0 0 1 1));\n");
    EXPECT_FALSE(data.Load(nullptr, file));
    EXPECT_EQ(data.errors, (Texts{Report(file, "Layer image not set", "LayerSetImageMap Bare ('A') ((0 0 1 1))")}));
}

TEST_F(FontDataTest, DuplicateLayerNameIsReportedButReadingGoesOn)
{
    RecordingFontData data;
    std::string file = Write("CreateLayer main;\nLayerSetAscent Main 9;\n");
    // A duplicate name is reported but does not fail the load. The second layer is still added,
    // while the name keeps pointing at the first layer, which is the one LayerSetAscent changes.
    EXPECT_TRUE(data.Load(nullptr, file));
    EXPECT_EQ(data.errors, (Texts{Report(file, "Layer Already Exists", "CreateLayer main")}));
    ASSERT_EQ(data.layers.size(), 2u);
    EXPECT_EQ(data.layerNames.size(), 1u);
    EXPECT_EQ(data.layerNames["MAIN"], &data.layers.front());
    EXPECT_EQ(data.layers.front().ascent, 9);
    EXPECT_EQ(data.layers.back().ascent, 0);
}

TEST_F(FontDataTest, WrongLengthCharactersFailTheStatementSilently)
{
    struct Case {
        std::string statement;
        bool (*stored)(FontData& data); // the well-formed entry went in
    };
    // A character word of the wrong length fails the statement without any report. Well-formed
    // entries are still stored, even ones that come after the bad entry.
    const Case cases[] = {
        {"LayerSetCharWidths Main ('AB' 'C') (1 2)",
         [](FontData& d) { return d.layerNames["MAIN"]->glyphs['C'].advance == 2; }},
        {"LayerSetKerningPairs Main ('A' 'CB') (1 2)",
         [](FontData& d) { return d.layerNames["MAIN"]->glyphs['C'].kerning['B'] == 2; }},
        {"SetCharMap ('ab' 'C') ('A' 'B')", [](FontData& d) { return d.charMap['C'] == 'B'; }},
    };
    for (const Case& c : cases) {
        RecordingFontData data;
        EXPECT_FALSE(data.Load(nullptr, Write(c.statement + ";\n"))) << c.statement;
        EXPECT_TRUE(data.errors.empty()) << c.statement;
        EXPECT_TRUE(c.stored(data)) << c.statement;
    }
}

TEST_F(FontDataTest, LayerSettingsAreStored)
{
    RecordingFontData data;
    std::string file = Write(
        "LayerSetColorMult Main (0.5 1 0 0.25); LayerSetColorAdd Main (0 0.1 0 1);\n"
        "LayerSetDrawMode Main 1; LayerSetPointSize Main 14; LayerPointRange Main 8 16;\n"
        "LayerSetCharOffsets Main Chars ((0 1) (2 3) (-1 -2)); LayerSetImageMap Main Chars Cels;\n"
        "CreateLayerFrom Copy Main; LayerRequireTags Copy ('Bold' 'x');\n");
    ASSERT_TRUE(data.Load(nullptr, file)) << (data.errors.empty() ? "" : data.errors[0]);
    const LayerSpec& main = *data.layerNames["MAIN"];
    // Each fraction is scaled to 0–255 and the fraction dropped: 0.5 gives 127.5, stored as 127,
    // and 0.25 gives 63.75, stored as 63.
    EXPECT_EQ(main.colorMult, Color(127, 255, 0, 63));
    // 0.1 × 255 = 25.5, which is stored as 25.
    EXPECT_EQ(main.colorAdd, Color(0, 25, 0, 255));
    EXPECT_EQ(main.drawMode, 1);
    EXPECT_EQ(main.pointSize, 14);
    EXPECT_EQ(main.minPointSize, 8);
    EXPECT_EQ(main.maxPointSize, 16);
    EXPECT_EQ(main.glyphs['B'].offset, Point(2, 3));
    // C is the third cel: x = 2 + 2 = 4, width 2, height 3.
    EXPECT_EQ(main.glyphs['C'].imageRect, Rect(4, 0, 2, 3));
    EXPECT_EQ(main.height, 6);  // B's cel height 3 plus its offset 3
    const LayerSpec& copy = *data.layerNames["COPY"];
    EXPECT_EQ(copy.requiredTags, (Texts{"BOLD", "X"}));
    EXPECT_EQ(copy.image, main.image);
    // CreateLayerFrom takes the image, glyph offsets and colours of the source layer.
    EXPECT_EQ(copy.glyphs['B'].offset, Point(2, 3));
    EXPECT_EQ(copy.colorMult, main.colorMult);
}

TEST_F(FontDataTest, SpanListStopsAtTheIntRange)
{
    // Each width is within bounds; it is the running position that is not.
    auto spans = [](int count) {
        std::string widths;
        for (int i = 0; i < count; ++i)
            widths += " 65536";
        return "CreateHorzSpanRectList Far (0 0 1 1) (" + widths + ")";
    };
    RecordingFontData fits;
    // 32768 widths keep the last start at 32767 × 65536 = 2147418112, below the int maximum of
    // 2147483647. The later "Define Copy Far" lets the test read the list back.
    EXPECT_TRUE(fits.Load(nullptr, Write(spans(32768) + ";\nDefine Copy Far;\n")));
    EXPECT_TRUE(fits.errors.empty());
    const auto* list = dynamic_cast<const ListDataElement*>(fits.FindDefine("Copy"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 32768u);
    const auto* last = dynamic_cast<const ListDataElement*>(list->items.back().get());
    ASSERT_NE(last, nullptr);
    const auto* x = dynamic_cast<const SingleDataElement*>(last->items[0].get());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->word, "2147418112"); // 32767 x 65536

    RecordingFontData past;
    std::string file = Write(spans(32769) + ";\n");
    // With 32769 widths, the last start would be 32768 × 65536 = 2147483648, one past the int
    // range. The list is refused as a type error.
    EXPECT_FALSE(past.Load(nullptr, file));
    ASSERT_EQ(past.errors.size(), 1u);
    EXPECT_EQ(past.errors[0].substr(0, past.errors[0].find(" on Line")),
              "Font Descriptor Error in " + file + "\r\nInvalid Paramater Type");
}

TEST_F(FontDataTest, PointRangeTakesAnyInt)
{
    RecordingFontData data;
    // A range of 0 to the int maximum is accepted unchanged.
    EXPECT_TRUE(data.Load(nullptr, Write("LayerPointRange Main 0 2147483647;\n")));
    EXPECT_TRUE(data.errors.empty());
    EXPECT_EQ(data.layers.front().maxPointSize, 2147483647);
}
