/*
 * Tests ImageFont by building fonts from short text descriptors over a generated glyph picture,
 * then checking layer choice, scaling, draw order, colour, kerning and measuring. The fixture
 * swaps FontData::sImageLoader for LoadTestImage, so 'glyphs.png' comes from memory and each load
 * is counted, and TearDown puts the old loader back. MakeFont writes the base descriptor plus
 * extra lines to a per-test file and builds the font from that file. RecordingImage captures each
 * Blt, so tests can compare positions, source cels, colours and draw modes without reading pixels.
 * ActiveNames maps the active layers back to their stored upper-case names.
 */
#include "fonts/FontData.h"
#include "fonts/ImageFont.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// The glyph picture the descriptors below use: three 2 x 3 cels for A, B and
// C side by side, every pixel opaque and of its own colour.
constexpr int kGlyphWidth = 2;
constexpr int kGlyphHeight = 3;

// The red channel comes from the cel index, green is 0x80 on odd columns and blue comes from the
// row, so every pixel differs. For example, x 3, y 1 is in cel 1 and gives red 0x80, green 0x80
// and blue 0x80.
uint32_t GlyphPixel(int x, int y)
{
    return 0xFF000000u | uint32_t(0x40 * (x / kGlyphWidth + 1)) << 16 | uint32_t(0x80 * (x % 2)) << 8 |
           uint32_t(0x40 * (y + 1));
}

// Reset in SetUp, so a test can tell how many times the picture was really built.
int gImageLoads = 0;

// Only the name 'glyphs.png' yields a picture; any other path gets nullptr. The picture is built
// row by row, so pixel (x, y) sits at index y * 6 + x.
MemoryImage* LoadTestImage(KivoAppBase*, const std::string& path)
{
    if (path != "glyphs.png")
        return nullptr;
    ++gImageLoads;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < 3 * kGlyphWidth; ++x)
            pixels.push_back(GlyphPixel(x, y));
    auto* image = new MemoryImage();
    // 6 wide for the three 2-wide cels, and 3 high.
    image->SetBits(pixels.data(), 3 * kGlyphWidth, kGlyphHeight);
    return image;
}

// A destination that records every blit instead of drawing it.
class RecordingImage : public Image {
public:
    struct Call {
        Image* image;
        int x;
        int y;
        Rect source;
        Color color;
        int drawMode;
    };
    std::vector<Call> calls;

    // The size is far beyond any coordinate the tests use, so a clip rectangle taken from this
    // destination cuts no recorded blit.
    RecordingImage()
    {
        mWidth = 1 << 20;
        mHeight = 1 << 20;
    }
    // Nothing is drawn; the image pointer is kept only to identify the source.
    void Blt(Image* image, int x, int y, const Rect& source, const Color& color, int drawMode) override
    {
        calls.push_back({image, x, y, source, color, drawMode});
    }
};

// The span list (0 0 6 3) split into widths 2 2 2 gives A, B and C the cels at x 0, 2 and 4. An
// advance of 3 leaves one blank column after each glyph, and the ascent of 3 equals the cel
// height.
const char* kBaseDescriptor =
    "Define Chars ('A' 'B' 'C');\n"
    "CreateHorzSpanRectList Cels (0 0 6 3) (2 2 2);\n"
    "CreateLayer Main;\n"
    "LayerSetImage Main 'glyphs.png';\n"
    "LayerSetImageMap Main Chars Cels;\n"
    "LayerSetCharWidths Main Chars (3 3 3);\n"
    "LayerSetAscent Main 3;\n";

class ImageFontTest : public ::testing::Test {
protected:
    // The loader must be in place before any ImageFont reads its descriptor, or the picture would
    // not be found.
    void SetUp() override
    {
        mSavedLoader = FontData::sImageLoader;
        FontData::sImageLoader = &LoadTestImage;
        gImageLoads = 0;
    }
    void TearDown() override { FontData::sImageLoader = mSavedLoader; }

    // Naming the file after the running test keeps tests from overwriting each other's
    // descriptors. Binary mode writes the UTF-8 and byte text exactly.
    std::string WriteFile(const std::string& suffix, const std::string& text)
    {
        std::string name = std::string("font_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
        std::ofstream(name, std::ios::binary) << text;
        return name;
    }
    std::unique_ptr<ImageFont> MakeFont(const std::string& extra)
    {
        // No application object is needed because LoadTestImage ignores it.
        auto font = std::make_unique<ImageFont>(static_cast<KivoAppBase*>(nullptr), WriteFile(".txt", kBaseDescriptor + extra));
        EXPECT_TRUE(font->data->initialized);
        return font;
    }
    // EnsureActiveLayers runs first so that activeLayers reflects the current tags and point size.
    // Layers are matched by pointer, and the result follows the order of activeLayers.
    static std::vector<std::string> ActiveNames(ImageFont& font)
    {
        font.EnsureActiveLayers();
        std::vector<std::string> names;
        for (const ActiveFontLayer& active : font.activeLayers)
            for (const auto& [name, layer] : font.data->layerNames)
                if (layer == active.layer)
                    names.push_back(name);
        return names;
    }

    FontData::ImageLoader mSavedLoader = nullptr;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(ImageFontTest, PointRangeChoosesLayers)
{
    auto font = MakeFont("CreateLayer Ranged; LayerPointRange Ranged 10 20;\n");
    // The range is inclusive at both ends: 10 and 20 add RANGED, while 9 and 21 do not. Size 0
    // still shows MAIN, which has no range of its own.
    const std::pair<int, Names> cases[] = {
        {9, {"MAIN"}}, {10, {"MAIN", "RANGED"}}, {20, {"MAIN", "RANGED"}}, {21, {"MAIN"}}, {0, {"MAIN"}}};
    for (const auto& [size, names] : cases) {
        font->SetPointSize(size);
        // A new point size only marks the layers stale; ActiveNames then rebuilds them.
        EXPECT_FALSE(font->layersCurrent);
        EXPECT_EQ(ActiveNames(*font), names) << size;
    }
}

TEST_F(ImageFontTest, RequiredAndExcludedTags)
{
    // Bold copies Main and needs the tag; Main is hidden by the same tag. The tag is written in
    // different cases, and it still matches because tags are stored upper-cased.
    auto font = MakeFont(
        "CreateLayerFrom Bold Main; LayerRequireTags Bold ('bold');\n"
        "LayerExcludeTags Main ('Bold');\n");
    EXPECT_EQ(ActiveNames(*font), (Names{"MAIN"}));

    EXPECT_TRUE(font->AddTag("bold"));
    EXPECT_EQ(ActiveNames(*font), (Names{"BOLD"}));
    // The check compares the text as given, so the same tag goes in twice.
    EXPECT_TRUE(font->AddTag("bold"));
    EXPECT_FALSE(font->AddTag("BOLD"));
    EXPECT_EQ(font->tags, (Names{"BOLD", "BOLD"}));
    EXPECT_TRUE(font->HasTag("BOLD"));
    EXPECT_FALSE(font->HasTag("bold"));

    // One of the two stored copies is gone, so BOLD stays active.
    EXPECT_TRUE(font->RemoveTag("bold"));
    EXPECT_EQ(ActiveNames(*font), (Names{"BOLD"}));
    // Removal matches either case; once both copies are gone, a third removal reports false.
    EXPECT_TRUE(font->RemoveTag("Bold"));
    EXPECT_FALSE(font->RemoveTag("bold"));
    EXPECT_EQ(ActiveNames(*font), (Names{"MAIN"}));
    // The copied layer took the glyphs of its source.
    EXPECT_EQ(font->data->layerNames["BOLD"]->glyphs['B'].imageRect, Rect(2, 0, 2, 3));
}

TEST_F(ImageFontTest, ScaleAndPointSizeScaleTheGlyphs)
{
    // B's advance becomes 5, so "AB" measures 3 + 5 = 8.
    auto font = MakeFont("LayerSetCharWidths Main ('B') (5);\n");
    EXPECT_EQ(font->StringWidth("AB"), 8);
    font->EnsureActiveLayers();
    const ActiveFontLayer& plain = font->activeLayers.front();
    // At scale 1 the active layer borrows the data's image instead of making its own.
    EXPECT_FALSE(plain.ownsImage);
    EXPECT_EQ(plain.image, font->data->layers.front().image);

    // Scale 2 doubles everything. The advance 3 becomes 6, the ascent 3 becomes 6, the 6 x 3
    // picture becomes 12 x 6, and B's cel (2, 0, 2, 3) becomes (4, 0, 4, 6).
    font->SetScale(2.0);
    EXPECT_EQ(font->CharWidth('A'), 6);
    EXPECT_EQ(font->StringWidth("AB"), 16);
    EXPECT_EQ(font->GetAscent(), 6);
    EXPECT_EQ(font->GetHeight(), 6);
    const ActiveFontLayer& doubled = font->activeLayers.front();
    ASSERT_TRUE(doubled.ownsImage);
    EXPECT_EQ(doubled.image->GetWidth(), 12);
    EXPECT_EQ(doubled.image->GetHeight(), 6);
    EXPECT_EQ(doubled.glyphRects['B'], Rect(4, 0, 4, 6));
    // The cels were stretched into it: opaque in the middle of each.
    const uint32_t* scaledBits = static_cast<MemoryImage*>(doubled.image)->GetBits();
    // Row 2 of the 12-wide image, column cel * 4 + 1, falls inside each 4-wide scaled cel.
    for (int cel = 0; cel < 3; ++cel)
        EXPECT_EQ(scaledBits[2 * 12 + cel * 4 + 1] >> 24, 0xFFu) << cel;

    // Truncated per glyph: 3 x 1.5 and 5 x 1.5 give 4 and 7.
    font->SetScale(1.5);
    EXPECT_EQ(font->StringWidth("AB"), 11);

    // A layer point size scales by font size over layer size.
    font->SetScale(1.0);
    // A layer size of 10 under a font size of 20 gives a factor of 2, so "AB" measures 16. At size
    // 10 the factor is 1, and the layer borrows the unscaled image again.
    font->data->layers.front().pointSize = 10;
    font->SetPointSize(20);
    EXPECT_EQ(font->StringWidth("AB"), 16);
    EXPECT_TRUE(font->activeLayers.front().ownsImage);
    font->SetPointSize(10);
    EXPECT_EQ(font->StringWidth("AB"), 8);
    EXPECT_FALSE(font->activeLayers.front().ownsImage);
}

TEST_F(ImageFontTest, OrderBucketsDecideDrawingOrder)
{
    // A and C both land in the last bucket (200 and 127 clamp to it) and keep
    // string order; B's -500 goes to the first.
    auto font = MakeFont("LayerSetCharOrders Main Chars (200 -500 127);\n");
    RecordingImage target;
    Graphics g(&target);
    font->DrawString(&g, 100, 50, "ABC", Color::White, g.GetClipRect());
    ASSERT_EQ(target.calls.size(), 3u);
    // B is drawn first, at 100 plus A's advance of 3.
    EXPECT_EQ(target.calls[0].x, 103);  // B
    EXPECT_EQ(target.calls[1].x, 100);  // A
    EXPECT_EQ(target.calls[2].x, 106);  // C
    EXPECT_EQ(target.calls[0].y, 47);   // baseline minus ascent
}

// Shadow copies Main. Its base order of -1 puts it before Main, its offset (1, 2) moves it right
// and down, and draw mode 1 shows up below as DRAWMODE_ADDITIVE.
TEST_F(ImageFontTest, LayerOrderColourAndDrawMode)
{
    auto font = MakeFont(
        "CreateLayerFrom Shadow Main;\n"
        "LayerSetBaseOrder Shadow -1; LayerSetOffset Shadow (1, 2); LayerSetDrawMode Shadow 1;\n"
        "LayerSetColorMult Shadow (0.5 1 0 1); LayerSetColorAdd Shadow (0.2 0 0 0);\n");
    RecordingImage target;
    Graphics g(&target);
    // The context gets its own colour and mode so the test can check they come back unchanged
    // after drawing.
    g.SetColor(Color(1, 2, 3, 4));
    g.SetDrawMode(DRAWMODE_NORMAL);
    font->DrawString(&g, 100, 50, "AB", Color(200, 100, 50, 255), g.GetClipRect());

    ASSERT_EQ(target.calls.size(), 4u);
    // The shadow layer is created second but ordered below.
    EXPECT_EQ(target.calls[0].x, 101);
    // 50 minus the ascent of 3, plus the offset of 2.
    EXPECT_EQ(target.calls[0].y, 49);
    EXPECT_EQ(target.calls[0].drawMode, DRAWMODE_ADDITIVE);
    // Red 200 is multiplied by 0.5 (127/255) and then 0.2 (51) is added. Green is kept at 1, blue
    // is zeroed, and alpha stays 255.
    EXPECT_EQ(target.calls[0].color, Color(127 * 200 / 255 + 51, 100, 0, 255));
    // The shadow's B is at 101 + 3; both shadow glyphs are drawn before any of Main's.
    EXPECT_EQ(target.calls[1].x, 104);
    EXPECT_EQ(target.calls[2].x, 100);
    EXPECT_EQ(target.calls[2].drawMode, DRAWMODE_NORMAL);
    EXPECT_EQ(target.calls[2].color, Color(200, 100, 50, 255));
    EXPECT_EQ(target.calls[3].source, Rect(2, 0, 2, 3));
    // The context's own state is put back.
    EXPECT_EQ(g.GetColor(), Color(1, 2, 3, 4));
    EXPECT_FALSE(g.GetTintImages());
    EXPECT_EQ(g.GetDrawMode(), DRAWMODE_NORMAL);
}

TEST_F(ImageFontTest, PlacementPoolLimitsDrawingButNotMeasuring)
{
    auto font = MakeFont("");
    // 5000 glyphs is more than the 4096 placements one call can draw.
    std::string text(5000, 'A');
    RecordingImage target;
    Graphics g(&target);
    std::vector<Rect> rects;
    int width = -1;
    font->RenderString(&g, 0, 10, text, Color::White, g.GetClipRect(), &rects, &width);
    EXPECT_EQ(target.calls.size(), 4096u);
    EXPECT_EQ(rects.size(), 4096u);
    // The last placed A starts at 4095 * 3 and at y 10 - 3 = 7, with its 2 x 3 cel.
    EXPECT_EQ(rects.back(), Rect(4095 * 3, 7, 2, 3));
    // The reported width covers only the 4096 placed glyphs, 12288, while StringWidth counts all
    // 5000, which gives 15000.
    EXPECT_EQ(width, 4096 * 3);
    EXPECT_EQ(font->StringWidth(text), 5000 * 3);

    // The pool is reused by the next call.
    target.calls.clear();
    // The earlier overflow leaves nothing behind: two glyphs are drawn and the width is 2 * 3.
    font->RenderString(&g, 0, 10, "AB", Color::White, g.GetClipRect(), &rects, &width);
    EXPECT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(width, 6);
}

TEST_F(ImageFontTest, CharMapAndKerning)
{
    // 'a' is mapped to A. The pair AB is given 200 and BA is given -2, and each layer step adds a
    // spacing of 1.
    auto font = MakeFont(
        "SetCharMap ('a') ('A');\n"
        "LayerSetKerningPairs Main ('AB' 'BA') (200 -2);\n"
        "LayerSetSpacing Main 1;\n");
    LayerSpec& layer = font->data->layers.front();
    // The 200 given for AB is stored as -56, while -2 is kept as it is.
    EXPECT_EQ(layer.glyphs['A'].kerning['B'], -56);
    EXPECT_EQ(layer.glyphs['B'].kerning['A'], -2);

    EXPECT_EQ(font->CharWidth('a'), 3);
    // The second argument is the preceding character: 'a' reads as A, so the pair A then B
    // applies, giving 3 - 56 + 1.
    EXPECT_EQ(font->CharWidthKern('B', 'a'), 3 - 56 + 1);
    // Measuring adds each glyph's advance, its kerning after the previous glyph and the spacing,
    // and lets the total fall back. Here 3 + (3 - 56 + 1) + (3 - 2 + 1) gives -47.
    EXPECT_EQ(font->StringWidth("aBa"), 3 + (3 - 55) + (3 - 2 + 1));

    RecordingImage target;
    Graphics g(&target);
    int width = 0;
    // B is drawn at 100, and 'a' (as A) at 100 + 3 - 2 + 1 = 102. The width is the final pen, 102
    // + 3, minus the start.
    font->RenderString(&g, 100, 10, "Ba", Color::White, g.GetClipRect(), nullptr, &width);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].source, Rect(0, 0, 2, 3));  // 'a' drawn as A
    EXPECT_EQ(target.calls[1].x, 100 + 3 - 2 + 1);
    EXPECT_EQ(width, 3 - 1 + 3);

    // Drawing never moves the pen backwards, however strong the kerning.
    target.calls.clear();
    // B would land at 100 + 3 - 56 + 1 = 48, so it is held at 100, and the width is 3.
    font->RenderString(&g, 100, 10, "aB", Color::White, g.GetClipRect(), nullptr, &width);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].x, 100);
    EXPECT_EQ(width, 3);
}

TEST_F(ImageFontTest, DrawnStringPixels)
{
    auto font = MakeFont("LayerSetCharOffsets Main ('B') ((1 -1));\n");
    MemoryImage target;
    const uint32_t background = 0xFF101010;
    // A 12 x 6 target filled with one opaque background, so any untouched pixel can be checked
    // exactly.
    std::vector<uint32_t> pixels(12 * 6, background);
    target.SetBits(pixels.data(), 12, 6);
    Graphics g(&target);
    // The translation and the x of 1 together put A's pen at x 2. The baseline 4 minus the ascent
    // 3 puts the top at row 1.
    g.Translate(1, 0);
    font->DrawString(&g, 1, 4, "AB", Color::White, g.GetClipRect());

    // A's cel lands at (2, 1), B's at 2 + 3 + 1 = 6 and one row higher.
    std::vector<uint32_t> expected(12 * 6, background);
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            expected[(1 + y) * 12 + 2 + x] = GlyphPixel(x, y);
            // B's pixels come from cel 1 of the glyph picture and land one row up because of its
            // offset (1, -1).
            expected[y * 12 + 6 + x] = GlyphPixel(kGlyphWidth + x, y);
        }
    }
    const uint32_t* bits = target.GetBits();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(bits[y * 12 + x], expected[y * 12 + x]) << "at " << x << ", " << y;
}

TEST_F(ImageFontTest, DuplicateSharesTheData)
{
    auto font = MakeFont("");
    // The scale and the tag are set before duplicating, so the test can check that the copy keeps
    // both.
    font->SetScale(2.0);
    font->AddTag("x");
    font->EnsureActiveLayers();
    std::unique_ptr<ImageFont> copy(static_cast<ImageFont*>(font->Duplicate()));
    // The copy points at the same FontData and raises its count rather than reading the descriptor
    // again.
    EXPECT_EQ(copy->data, font->data);
    EXPECT_EQ(font->data->refCount, 2);
    EXPECT_EQ(copy->tags, (Names{"X"}));
    EXPECT_EQ(copy->GetAscent(), 6);
    ASSERT_TRUE(copy->layersCurrent);
    ASSERT_EQ(copy->activeLayers.size(), 1u);
    // Each copy owns its own scaled image.
    EXPECT_TRUE(copy->activeLayers.front().ownsImage);
    EXPECT_NE(copy->activeLayers.front().image, font->activeLayers.front().image);
    EXPECT_EQ(copy->activeLayers.front().image->GetWidth(), 12);

    // Dropping the original lowers the count to 1, and the copy still measures with the shared
    // data: 3 * 6 = 18.
    font.reset();
    EXPECT_EQ(copy->data->refCount, 1);
    EXPECT_EQ(copy->StringWidth("ABC"), 18);
}

TEST_F(ImageFontTest, DescriptorSettings)
{
    auto font = MakeFont(
        "SetDefaultPointSize 12;\n"
        "CreateLayer Second; LayerSetImage Second \"glyphs.png\";\n"
        "LayerSetCharOffsets Second ('A') ((0, 4));\n"
        "LayerSetImageMap Second ('A' 'B') ((0 0 2 3) (2 1 2 2));\n"
        "LayerSetAscent Second 2; LayerSetAscentPadding Second -1; LayerSetAscentPadding Main 3;\n"
        "LayerSetLineSpacingOffset Second 5;\n");
    // Both layers name 'glyphs.png', and the picture is built only once, so they hold the same
    // image.
    EXPECT_EQ(gImageLoads, 1);  // one image per file
    LayerSpec* second = font->data->layerNames["SECOND"];
    EXPECT_EQ(second->image, font->data->layers.front().image);
    EXPECT_EQ(second->height, 7);  // A's 3 plus its offset 4
    EXPECT_EQ(font->GetDefaultPointSize(), 12);
    EXPECT_EQ(font->GetPointSize(), 12);
    // Of the layer ascents, Main's 3 and Second's 2, the font reports 3, while the height of 7
    // comes from Second.
    EXPECT_EQ(font->GetAscent(), 3);
    EXPECT_EQ(font->GetHeight(), 7);
    EXPECT_EQ(font->GetAscentPadding(), -1);
    EXPECT_EQ(font->GetLineSpacingOffset(), 5);
    // 12 here equals the height of 7 plus the offset of 5.
    EXPECT_EQ(font->GetLineSpacing(), 12);
    // Define names are looked up regardless of case, and a name never defined gives an empty text.
    EXPECT_EQ(font->GetDefineText("cels"), "((0, 0, 2, 3), (2, 0, 2, 3), (4, 0, 2, 3))");
    EXPECT_EQ(font->GetDefineText("Chars"), "(A, B, C)");
    EXPECT_EQ(font->GetDefineText("none"), "");
}

TEST_F(ImageFontTest, WidthListFont)
{
    MemoryImage image;
    std::vector<uint32_t> pixels(22 * 16, 0xFFFFFFFF);
    image.SetBits(pixels.data(), 22, 16);
    // The first line gives the space advance and the ascent. Then come character and width pairs,
    // laid out left to right across the 22-wide image (10 + 12) at its full height of 16.
    ImageFont font(&image, WriteFile(".widths", "5 20\nA 10\tB 12\n"));
    ASSERT_TRUE(font.data->initialized);
    const LayerSpec& layer = font.data->layers.front();
    EXPECT_EQ(font.data->layerNames.at(""), &layer);
    EXPECT_EQ(layer.image, &image);
    EXPECT_EQ(layer.glyphs[' '].advance, 5);
    EXPECT_EQ(layer.glyphs['A'].imageRect, Rect(0, 0, 10, 16));
    EXPECT_EQ(layer.glyphs['B'].imageRect, Rect(10, 0, 12, 16));
    EXPECT_EQ(font.GetAscent(), 20);
    EXPECT_EQ(font.GetHeight(), 16);
    // Lower case falls back to the upper-case glyphs.
    EXPECT_EQ(font.StringWidth("a b"), 10 + 5 + 12);
    // No C glyph exists here, and 'c' maps to itself.
    EXPECT_EQ(font.data->charMap['c'], 'c');

    // A width beyond any real font ends the list there; what came before
    // stays. Long texts of wide glyphs measure as the largest int, never as
    // a wrapped negative width.
    ImageFont wide(&image, WriteFile(".wide", "5 20\nA 65536 B 1 C 65537 D 4\n"));
    ASSERT_TRUE(wide.data->initialized);
    const LayerSpec& wideLayer = wide.data->layers.front();
    EXPECT_EQ(wideLayer.glyphs['A'].imageRect, Rect(0, 0, 65536, 16));
    EXPECT_EQ(wideLayer.glyphs['B'].imageRect, Rect(65536, 0, 1, 16));
    EXPECT_EQ(wideLayer.glyphs['C'].advance, 0);
    EXPECT_EQ(wideLayer.glyphs['D'].advance, 0);
    EXPECT_EQ(wide.StringWidth(std::string(40000, 'A')), 2147483647);
    // A space advance this large is refused and left at 0.
    ImageFont huge(&image, WriteFile(".huge", "2147483647 20\nA 3\n"));
    EXPECT_EQ(huge.data->layers.front().glyphs[' '].advance, 0);

    // A missing file leaves the data uninitialised: the font measures 0, draws nothing and reports
    // a width of 0.
    ImageFont missing(&image, "no_such_widths.txt");
    EXPECT_FALSE(missing.data->initialized);
    EXPECT_EQ(missing.StringWidth("AB"), 0);
    RecordingImage target;
    Graphics g(&target);
    int width = -1;
    missing.RenderString(&g, 0, 0, "AB", Color::White, g.GetClipRect(), nullptr, &width);
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(width, 0);
}
