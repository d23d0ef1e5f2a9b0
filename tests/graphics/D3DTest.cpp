/*
 * Tests the 3D drawing path on a software renderer and the hardware tester that decides whether 3D
 * is used. The first group covers how an image is cut into textures under device limits, which
 * texture format and memory an image gets, re-uploading changed pixels, blend state, failure text,
 * lost devices and source rectangles that reach past the image. The second group covers the
 * tester's cached verdict, its card lists and its test image checks. Device and the TesterTest
 * fixture install a RendererScope whose factory builds a StandInRenderer and keeps a raw pointer
 * to it, so tests can inject faults and read the renderer's counters.
 */
#include "GpuTestSupport.h"
#include "graphics/D3DInterface.h"
#include "graphics/D3DTester.h"
#include "graphics/DXResult.h"
#include "graphics/DrawMode.h"
#include "graphics/MemoryImage.h"
#include "platform/FileSystem.h"
#include "platform/GpuRenderer.h"
#include "platform/NativeWindow.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

// A small device: textures of 256 x 256 at most, no minimum,
// aspect ratio 8.
class SmallDeviceLimits {
public:
    // Only static members are written, so the limits outlive this object. Its declaration marks
    // the point in a test from which the limits apply.
    SmallDeviceLimits()
    {
        D3DInterface::sMinTextureWidth = D3DInterface::sMinTextureHeight = 1;
        D3DInterface::sMaxTextureWidth = D3DInterface::sMaxTextureHeight = 256;
        D3DInterface::sMaxTextureAspectRatio = 8;
    }
};

// The pixel count is computed in size_t before the multiplication, so a large width times height
// does not overflow int.
std::unique_ptr<MemoryImage> FilledImage(int width, int height, uint32_t argb)
{
    std::vector<uint32_t> bits(static_cast<size_t>(width) * height, argb);
    auto image = std::make_unique<MemoryImage>();
    image->SetBits(bits.data(), width, height);
    return image;
}

// Reads the whole screen on each call and indexes it row by row with mWidth as the stride. For
// example, (50, 25) is element 25 * mWidth + 50. Alpha is masked off. A failed read records a test
// failure and yields 0.
uint32_t ScreenPixel(D3DInterface& d, int x, int y)
{
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(d.ReadScreen(pixels));
    return pixels.empty() ? 0 : pixels[static_cast<size_t>(y) * d.mWidth + x] & 0xFFFFFF;
}

// A renderer on the software rasterizer, kept reachable for the test.
struct Device {
    // Null until D3DInterface creates its device through the scope's factory. Ownership goes to
    // the returned unique_ptr, and this pointer only observes it.
    StandInRenderer* renderer = nullptr;
    RendererScope scope{[this](void*, int w, int h, std::string&) {
        auto r = std::make_unique<StandInRenderer>(w, h);
        renderer = r.get();
        return std::unique_ptr<GpuRenderer>(std::move(r));
    }};
};

TEST(D3DTextureGrid, PiecesFollowTheDeviceLimits)
{
    SmallDeviceLimits limits;
    struct Case {
        int width, height;
        uint32_t flags;
        int columns, rows;
        std::vector<std::pair<int, int>> pieces;
    };
    const Case cases[] = {
        // 100 is within 64 of 128, 50 within 64 of 64: one texture.
        {100, 50, 0, 1, 1, {{128, 64}}},
        // Above the maximum: 256 pieces, the 44-pixel remainders as 64.
        {300, 300, 0, 2, 2, {{256, 256}, {64, 256}, {256, 64}, {64, 64}}},
        // 130 would waste too much in 256: 128 pieces and a 2-pixel edge.
        {130, 16, 0, 2, 1, {{128, 16}, {2, 16}}},
        // An edge 1 wide and 16 high is too narrow for aspect 8: 2 wide.
        {129, 16, 0, 2, 1, {{128, 16}, {2, 16}}},
        // "minsubdivide": powers of two for the regular pieces as well;
        // 256 x 16 is too flat and gets 32 rows.
        {130, 16, MemoryImage::TEXFLAG_MINSUBDIVIDE, 1, 1, {{256, 32}}},
        // An aspect ratio above 8 doubles the short side.
        {256, 4, 0, 1, 1, {{256, 32}}},
    };
    // For 300 x 300 the pieces come row by row: the two pieces of the top row, then the two of the
    // bottom row. The 64-wide column follows the 256-wide one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " flags " << c.flags);
        TextureData data;
        D3DInterface::ComputeGrid(data, c.width, c.height, c.flags);
        EXPECT_EQ(data.mColumns, c.columns);
        EXPECT_EQ(data.mRows, c.rows);
        // ASSERT ends the case on a count mismatch, so the indexing below stays inside mPieces.
        ASSERT_EQ(data.mPieces.size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(data.mPieces[i].mWidth, c.pieces[i].first) << "piece " << i;
            EXPECT_EQ(data.mPieces[i].mHeight, c.pieces[i].second) << "piece " << i;
        }
    }
}

TEST(D3DTextures, FormatAndMemoryFollowTheImage)
{
    Device device;
    D3DInterface d;
    ASSERT_TRUE(d.Init(nullptr)) << D3DInterface::ErrorText();
    // The limits are set after Init, so they govern the textures made by Blt and not the device
    // set-up.
    SmallDeviceLimits limits;
    D3DInterface::sSupportedTextureFormats =
        D3DInterface::FORMAT_A8R8G8B8 | D3DInterface::FORMAT_A4R4G4B4 | D3DInterface::FORMAT_R5G6B5;
    struct Case {
        uint32_t argb, flags;
        int format, bytes;
    };
    // An opaque image without flags gets R5G6B5. A translucent one gets A8R8G8B8 unless its flag
    // asks for A4R4G4B4. An explicit A8R8G8B8 flag overrides the opaque default.
    const Case cases[] = {
        {0xFF3060C0, 0, D3DInterface::FORMAT_R5G6B5, 2},
        {0xFF3060C0, MemoryImage::TEXFLAG_A8R8G8B8, D3DInterface::FORMAT_A8R8G8B8, 4},
        {0x803060C0, 0, D3DInterface::FORMAT_A8R8G8B8, 4},
        {0x803060C0, MemoryImage::TEXFLAG_A4R4G4B4, D3DInterface::FORMAT_A4R4G4B4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb << " flags " << c.flags);
        auto image = FilledImage(100, 50, c.argb);
        image->mTextureFlags = c.flags;
        d.Blt(image.get(), 0, 0, Rect(0, 0, 100, 50), Color::White, DRAWMODE_NORMAL, false);
        ASSERT_NE(image->mTextureData, nullptr);
        EXPECT_EQ(image->mTextureData->mFormat, c.format);
        // The 100 x 50 image fits one 128 x 64 texture, so memory is 8192 texels times the
        // format's bytes: 16384 for 2 bytes, 32768 for 4.
        EXPECT_EQ(image->mTextureData->mTextureMemory, 128 * 64 * c.bytes);
        // What reached the screen: an opaque image keeps its colour within
        // the format's precision.
        if ((c.argb >> 24) == 0xFF) {
            const uint32_t p = ScreenPixel(d, 50, 25);
            // The tolerances match the channel steps: 8 for the 5-bit red and blue, 4 for the
            // 6-bit green.
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x30, 8);
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x60, 4);
            EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xC0, 8);
        }
        // Dropping the texture data makes the next case build new textures under its own flags
        // instead of reusing these.
        d.Remove3DData(image.get());
        EXPECT_EQ(image->mTextureData, nullptr);
    }
}

TEST(D3DTextures, ChangedPixelIsUploadedAgainWithoutNewTextures)
{
    Device device;
    D3DInterface d;
    ASSERT_TRUE(d.Init(nullptr));
    SmallDeviceLimits limits;
    // Blue and white survive R5G6B5 exactly.
    auto image = FilledImage(300, 300, 0xFF0000FF);
    d.Blt(image.get(), 0, 0, Rect(0, 0, 300, 300), Color::White, DRAWMODE_NORMAL, false);
    ASSERT_NE(image->mTextureData, nullptr);
    const int created = image->mTextureData->mCreateCount;
    const int uploads = image->mTextureData->mUploadCount;
    EXPECT_EQ(created, 4);
    EXPECT_EQ(uploads, 4);
    const int rendererCreated = device.renderer->mCreated;

    // Index 299 * 300 + 299 is the last pixel, which lies in the 64 x 64 bottom-right piece.
    image->mBits[299 * 300 + 299] = 0xFFFFFFFF; // in the bottom-right piece
    image->MarkPixelsChanged();
    d.Blt(image.get(), 0, 0, Rect(0, 0, 300, 300), Color::White, DRAWMODE_NORMAL, false);
    EXPECT_EQ(image->mTextureData->mCreateCount, created);
    // After MarkPixelsChanged all four pieces are uploaded again, not just the changed one. The
    // existing textures and the renderer's creation count stay as they were.
    EXPECT_EQ(image->mTextureData->mUploadCount, uploads + 4);
    EXPECT_EQ(device.renderer->mCreated, rendererCreated);
    EXPECT_EQ(ScreenPixel(d, 299, 299), 0xFFFFFFu);
    // The blue neighbour confirms that the upload changed only that one pixel on screen.
    EXPECT_EQ(ScreenPixel(d, 298, 299), 0x0000FFu);

    // Drawing again without a change uploads nothing.
    d.Blt(image.get(), 0, 0, Rect(0, 0, 300, 300), Color::White, DRAWMODE_NORMAL, false);
    EXPECT_EQ(image->mTextureData->mUploadCount, uploads + 4);
}

TEST(D3DBlend, AdditiveSetsDestinationOneAndTheNextNormalDrawSetsItBack)
{
    Device device;
    D3DInterface d;
    ASSERT_TRUE(d.Init(nullptr));
    // A normal-mode fill leaves the destination factor at INVSRCALPHA. The grey at 0x40 is the
    // background for both draws below.
    d.FillRect(Rect(0, 0, 20, 20), Color(0x40, 0x40, 0x40), DRAWMODE_NORMAL);
    EXPECT_EQ(d.mDestBlend, D3DInterface::D3DBLEND_INVSRCALPHA);

    auto grey = FilledImage(8, 8, 0xFF404040);
    d.Blt(grey.get(), 0, 0, Rect(0, 0, 8, 8), Color::White, DRAWMODE_ADDITIVE, false);
    EXPECT_EQ(d.mSrcBlend, D3DInterface::D3DBLEND_SRCALPHA);
    EXPECT_EQ(d.mDestBlend, D3DInterface::D3DBLEND_ONE);
    EXPECT_EQ(device.renderer->mLastBlend, GPUBLEND_ADD);
    const uint32_t added = ScreenPixel(d, 4, 4);
    // The opaque grey is kept as R5G6B5 (0x40 reads back as 0x42, as a GPU
    // reads 5 bits) and added to the 0x40 below.
    EXPECT_NEAR(static_cast<int>(added & 0xFF), 0x40 + ((0x40 >> 3) << 3 | (0x40 >> 5)), 1);

    auto half = FilledImage(8, 8, 0x80FF0000);
    // The point (12, 12) lies inside the 20 x 20 grey fill but outside the 8 x 8 additive draw, so
    // half red blends over plain 0x40 grey. Red becomes 0x40 + 0xBF / 2 = 0x9F and blue becomes
    // 0x40 / 2 = 0x20.
    d.Blt(half.get(), 10, 10, Rect(0, 0, 8, 8), Color::White, DRAWMODE_NORMAL, false);
    EXPECT_EQ(d.mDestBlend, D3DInterface::D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(device.renderer->mLastBlend, GPUBLEND_ALPHA);
    const uint32_t blended = ScreenPixel(d, 12, 12);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 0x40 + (0xFF - 0x40) / 2, 2);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 0x20, 2);
}

TEST(D3DFailure, AFailedDrawBecomesTheErrorTextAndStopsTheFrame)
{
    Device device;
    D3DInterface d;
    ASSERT_TRUE(d.Init(nullptr));
    EXPECT_TRUE(D3DInterface::ErrorText().empty());
    device.renderer->mFailDraws = true;
    auto image = FilledImage(8, 8, 0xFF404040);
    d.Blt(image.get(), 0, 0, Rect(0, 0, 8, 8), Color::White, DRAWMODE_NORMAL, false);
    EXPECT_EQ(D3DInterface::ErrorText(), "DrawPrimitive (Tri) 1: " + DirectXResultName(DDERR_GENERIC));
    // Nothing more is sent to the device until the display has reacted.
    device.renderer->mFailDraws = false;
    d.FillRect(Rect(0, 0, 4, 4), Color::White, DRAWMODE_NORMAL);
    // rfind with position 0 is a starts-with test. The fill does not overwrite the first error,
    // even though draws succeed again.
    EXPECT_EQ(D3DInterface::ErrorText().rfind("DrawPrimitive (Tri) 1", 0), 0u);
    // ErrorText returns shared static storage by reference. It is cleared here so that later
    // tests' checks for empty text hold.
    D3DInterface::ErrorText().clear();
}

// ---------------------------------------------------------------------------
// The hardware test.

class TesterTest : public ::testing::Test {
protected:
    TesterTest() : store(Path("registry.reg"))
    {
        std::remove(Path("registry.reg").c_str());
        std::remove(Path("vhw.dat").c_str());
        std::remove(Path("vhwb.dat").c_str());
        // The folder is created without its trailing slash. Files are removed before it exists
        // only on a first run, where removal has nothing to find.
        MakeDirectory(Folder().substr(0, Folder().size() - 1));
    }
    ~TesterTest() override
    {
        std::remove(Path("registry.reg").c_str());
        std::remove(Path("vhw.dat").c_str());
        std::remove(Path("vhwb.dat").c_str());
    }
    // A folder per test: ctest runs the tests of this fixture in parallel.
    static std::string Folder()
    {
        // The folder name comes from the running test's name, so each test of the fixture works in
        // its own folder.
        return std::string("testertmp_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    }
    static std::string Path(const char* name) { return Folder() + name; }
    void Write(const char* name, const char* text)
    {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    // Every tester points at the fixture's store and folder. Its verdict therefore lands under
    // SOFTWARE\KivoTest\Tester\Test3D, which Stored reads.
    std::unique_ptr<D3DTester> Tester()
    {
        auto t = std::make_unique<D3DTester>();
        t->mSettingsStore = &store;
        t->mProductKey = "KivoTest\\Tester";
        t->mCardListFolder = Folder();
        return t;
    }
    std::string Stored(const char* name)
    {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        // An absent value reads as "<missing>", which is distinct from a stored empty string.
        if (!store.Read("SOFTWARE\\KivoTest\\Tester\\Test3D", name, type, data))
            return "<missing>";
        // A 4-byte DWORD is shown in decimal. Anything else is returned as its raw bytes, so the
        // 16-byte DisplayGUID yields a 16-character string.
        if (type == REG_DWORD && data.size() == 4) {
            uint32_t v;
            std::memcpy(&v, data.data(), 4);
            return std::to_string(v);
        }
        return std::string(data.begin(), data.end());
    }

    SettingsStore store;
    StandInRenderer* renderer = nullptr;
    // These three are read by the factory only when a renderer is created, so they must be set
    // before RunTest.
    bool breakAdditive = false;
    int readBackBits = 0;
    uint64_t videoMemory = 0;
    RendererScope scope{[this](void*, int w, int h, std::string&) {
        auto r = std::make_unique<StandInRenderer>(w, h);
        r->mBreakAdditive = breakAdditive;
        r->mReadBackBits = readBackBits;
        r->mVideoMemory = videoMemory;
        renderer = r.get();
        return std::unique_ptr<GpuRenderer>(std::move(r));
    }};
};

TEST_F(TesterTest, FiveTestsPassAndTheVerdictIsCachedPerCardAndMemory)
{
    auto first = Tester();
    first->RunTest(nullptr);
    EXPECT_EQ(first->mTestsRun, 5);
    EXPECT_EQ(first->mFailureReason, "");
    // The software rasterizer is no card of the list.
    EXPECT_EQ(first->mWarning, "Unsupported video card: software");
    EXPECT_TRUE(first->mFresh);
    EXPECT_EQ(Stored("Version"), "2");
    EXPECT_EQ(Stored("MinVidMemory"), "6");
    EXPECT_EQ(Stored("RecVidMemory"), "14");
    EXPECT_EQ(Stored("FailureReason"), "");
    EXPECT_EQ(Stored("Warning"), "Unsupported video card: software");
    EXPECT_EQ(Stored("DisplayGUID").size(), 16u);

    // Same adapter, same requirements: the cache answers.
    auto second = Tester();
    second->RunTest(nullptr);
    EXPECT_EQ(second->mTestsRun, 0);
    EXPECT_FALSE(second->mFresh);
    EXPECT_EQ(second->mWarning, "Unsupported video card: software");
    EXPECT_EQ(second->mFailureReason, "");

    // Another minimum video memory: tested again.
    auto third = Tester();
    third->mMinVidMemory = 8;
    third->RunTest(nullptr);
    EXPECT_EQ(third->mTestsRun, 5);
    EXPECT_TRUE(third->mFresh);
    EXPECT_EQ(Stored("MinVidMemory"), "8");

    // A cache entry of another adapter does not count.
    store.Write("SOFTWARE\\KivoTest\\Tester\\Test3D", "DisplayGUID", REG_BINARY,
                reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16);
    auto fourth = Tester();
    fourth->mMinVidMemory = 8;
    fourth->RunTest(nullptr);
    EXPECT_EQ(fourth->mTestsRun, 5);
    EXPECT_TRUE(fourth->mFresh);
}

TEST_F(TesterTest, FaultsOfTheDeviceBecomeTheFailureReason)
{
    struct Case {
        bool breakAdditive;
        int readBackBits;
        int testsRun;
        const char* failure;
    };
    const Case cases[] = {
        {true, 0, 2, "Additive blend not supported."},
        {false, 24, 1, "Can't test 24-bit mode."},
        {false, 8, 1, "Invalid Color Depth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // The registry is cleared for each case, so no cached verdict from the previous case
        // replaces the run.
        std::remove(Path("registry.reg").c_str());
        breakAdditive = c.breakAdditive;
        readBackBits = c.readBackBits;
        auto t = Tester();
        t->RunTest(nullptr);
        // The count of tests run shows where the tester stopped: the broken additive blend fails
        // the second test, and a wrong read-back depth fails the first.
        EXPECT_EQ(t->mTestsRun, c.testsRun);
        EXPECT_EQ(t->mFailureReason, c.failure);
        EXPECT_TRUE(t->mFresh);
        EXPECT_EQ(Stored("FailureReason"), c.failure);
    }
}

TEST_F(TesterTest, VideoMemoryDecidesBeforeTheCache)
{
    Write("vhw.dat", "software\n"); // so that the card warning does not hide the memory one
    // 1 MB of video memory and an 800 x 600 x 32 desktop make 2 MB: below 6.
    videoMemory = 1 << 20;
    auto poor = Tester();
    poor->RunTest(nullptr);
    EXPECT_EQ(poor->mFailureReason, "Not enough video memory.");
    EXPECT_EQ(poor->mTestsRun, 0);
    // The verdict is fresh here because the memory check stored a new failure reason, even though
    // no test ran.
    EXPECT_TRUE(poor->mFresh); // the registry held no failure reason before
    EXPECT_EQ(Stored("FailureReason"), "Not enough video memory.");

    auto again = Tester();
    again->RunTest(nullptr);
    EXPECT_FALSE(again->mFresh); // now it does

    // The cached verdict stands for this adapter and these requirements,
    // whatever the memory says now.
    videoMemory = 10u << 20;
    auto cached = Tester();
    cached->RunTest(nullptr);
    EXPECT_EQ(cached->mFailureReason, "Not enough video memory.");
    EXPECT_EQ(cached->mTestsRun, 0);

    // 10 MB on a machine without a verdict: enough, but below the recommended 14.
    std::remove(Path("registry.reg").c_str());
    auto low = Tester();
    low->RunTest(nullptr);
    EXPECT_EQ(low->mFailureReason, "");
    EXPECT_EQ(low->mWarning, "Low video memory.");
    EXPECT_EQ(low->mTestsRun, 5);
}

TEST_F(TesterTest, DemoPlaybackRunsNothingAndSavesNothing)
{
    auto t = Tester();
    // In demo playback RunTest changes nothing: no tests run, no warning is set and no Version
    // value is written.
    t->mPlayingDemo = true;
    t->RunTest(nullptr);
    EXPECT_EQ(t->mTestsRun, 0);
    EXPECT_EQ(t->mFailureReason, "");
    EXPECT_EQ(t->mWarning, "");
    EXPECT_FALSE(t->mFresh);
    EXPECT_EQ(Stored("Version"), "<missing>");
}

TEST_F(TesterTest, CardLists)
{
    struct Case {
        const char* vhw;  // null: no file
        const char* vhwb; // null: no file
        const char* description;
        bool supported;
    };
    const Case cases[] = {
        // Without lists: the vendor words.
        {nullptr, nullptr, "ATI Rage 128", true},
        {nullptr, nullptr, "Fatigue Graphics 3000", false},
        {nullptr, nullptr, "NVIDIA GeForce4 MX", true},
        {nullptr, nullptr, "Mobility RADEON 9000", true},
        {nullptr, nullptr, "Intel 82845G", false},
        // The supported list: any line inside the description, ignoring case.
        {"  intel  \n\nAMD\n", nullptr, "Mesa Intel(R) UHD Graphics 620", true},
        {"  intel  \n\nAMD\n", nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
        // The unsupported list wins over a matching supported line.
        {"NVIDIA\n", "GeForce2\n", "NVIDIA GeForce2 MX", false},
        {"NVIDIA\n", "GeForce2\n", "NVIDIA GeForce4 MX", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Both lists are removed for each case so that files from an earlier case do not affect
        // this one.
        std::remove(Path("vhw.dat").c_str());
        std::remove(Path("vhwb.dat").c_str());
        if (c.vhw)
            Write("vhw.dat", c.vhw);
        if (c.vhwb)
            Write("vhwb.dat", c.vhwb);
        // A new tester is used for each case, pointed at the fixture folder that holds this case's
        // lists.
        EXPECT_EQ(Tester()->IsCardSupported(c.description), c.supported);
    }
}

TEST(D3DCardList, TheShippedListKnowsTodaysCardsButNotSoftwareRasterisers)
{
    // The game's data beside the program.
    D3DTester t;
    // The path is relative, so this test depends on being run from a directory beside bin.
    t.mCardListFolder = "../bin/";
    ASSERT_TRUE(FileExists("../bin/vhw.dat"));
    const std::pair<const char*, bool> cases[] = {
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", true},
        {"ATI Radeon HD 5450", true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"softpipe", false},
        {"Software Rasterizer", false},
        {"swrast", false},
    };
    for (const auto& [description, supported] : cases)
        EXPECT_EQ(t.IsCardSupported(description), supported) << description;
}

TEST(D3DTestImage, ChecksColoursAndStripes)
{
    D3DTestImage image;
    image.Resize(4, 2);
    image.Fill(0xFF7F007F);
    int bad = -1;
    EXPECT_TRUE(image.CheckColor(0x7F007F, bad, 4, 2));
    EXPECT_EQ(bad, 0);
    image.mPixels[5] = 0xFF7F107F; // distance 256: still good, but not uniform
    image.mPixels[6] = 0xFF7F207F; // distance 1024: bad
    EXPECT_FALSE(image.CheckColor(0x7F007F, bad, 4, 2));
    // bad counts the pixels beyond the tolerance: only pixel 6 in the 4 x 2 area.
    EXPECT_EQ(bad, 1);
    // A 2 x 1 area covers pixels 0 and 1 only. Both lie within tolerance, so the result is true.
    EXPECT_TRUE(image.CheckColor(0x7F007F, bad, 2, 1)); // only the top-left part is looked at
    image.FillStripes();
    EXPECT_EQ(image.mPixels[0], 0xFF000000u);
    EXPECT_EQ(image.mPixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(image.CountStripeErrors(4, 2), 0);
    // Pixel 2 should be black in the alternating stripes, so making it white gives one error.
    image.mPixels[2] = 0xFFFFFFFF;
    EXPECT_EQ(image.CountStripeErrors(4, 2), 1);
    // A zero width leaves no pixels, and mPixels becomes null even though the height is 5.
    image.Resize(0, 5);
    EXPECT_EQ(image.mPixels, nullptr);
}

} // namespace

namespace {

TEST(D3DLostDevice, AWindowThatGoesAwayLeavesALostDeviceNotACrash)
{
    std::string error;
    NativeWindow* window = NativeWindow::Create("lost", 64, 64, true, false, error);
    ASSERT_NE(window, nullptr) << error;
    D3DInterface d;
    // The size and window are set by hand and InitDevice is called directly instead of Init.
    d.mWidth = 64;
    d.mHeight = 64;
    d.mWindow = window;
    D3DInterface::ErrorText().clear();
    ASSERT_TRUE(d.InitDevice()) << D3DInterface::ErrorText();
    auto image = FilledImage(8, 8, 0xFF404040);
    d.Blt(image.get(), 0, 0, Rect(0, 0, 8, 8), Color::White, DRAWMODE_NORMAL, false);
    EXPECT_TRUE(D3DInterface::ErrorText().empty());
    // EndScene closes the first frame before the window is removed.
    d.EndScene();

    delete window; // takes its renderer with it
    // The interface still holds its renderer pointer after the window is deleted. Each call on it
    // now fails without crashing: creation yields null, and update and read-back return false.
    GpuRenderer* renderer = d.mRenderer.get();
    std::vector<uint8_t> texels(8 * 8 * 4);
    EXPECT_EQ(renderer->CreateTexture(GPUFORMAT_ARGB8888, 8, 8, false), nullptr);
    EXPECT_FALSE(renderer->UpdateTexture(image->mTextureData->mPieces[0].mTexture, texels.data(), 32));
    GpuReadback back;
    EXPECT_FALSE(renderer->ReadPixels(0, 0, 1, 1, back));

    // The next frame reports the lost device and draws nothing more.
    d.Blt(image.get(), 0, 0, Rect(0, 0, 8, 8), Color::White, DRAWMODE_NORMAL, false);
    // The next Blt reports the lost device through the SetRenderTarget error, and Present then
    // refuses the frame.
    EXPECT_EQ(D3DInterface::ErrorText().rfind("SetRenderTarget: ", 0), 0u) << D3DInterface::ErrorText();
    EXPECT_FALSE(d.Present(nullptr, 0, 0));
    d.Shutdown();
    D3DInterface::ErrorText().clear();
}

} // namespace

namespace {

TEST(D3DTextures, ASourceRectangleBeyondTheImageDrawsOnlyTheImage)
{
    Device device;
    D3DInterface d;
    ASSERT_TRUE(d.Init(nullptr));
    auto image = FilledImage(8, 8, 0xFF0000FF);
    // The source rectangle starts 4 pixels before the 8 x 8 image and ends 4 pixels after it.
    // Image pixel 0 lands at x0 + 4 and pixel 7 at x0 + 11; the margins stay black.
    const Rect around(-4, -4, 16, 16);
    d.Blt(image.get(), 10, 10, around, Color::White, DRAWMODE_NORMAL, false);
    // Rotating by 0 around (8, 8) must place the image exactly where the plain Blt does, offset by
    // 40 pixels.
    d.BltRotated(image.get(), 50, 10, around, nullptr, Color::White, DRAWMODE_NORMAL, 0.0, 8, 8);
    for (int x0 : {10, 50}) {
        SCOPED_TRACE(x0);
        EXPECT_EQ(ScreenPixel(d, x0 + 3, 13), 0u);
        EXPECT_EQ(ScreenPixel(d, x0 + 4, 14), 0x0000FFu);
        EXPECT_EQ(ScreenPixel(d, x0 + 11, 21), 0x0000FFu);
        EXPECT_EQ(ScreenPixel(d, x0 + 12, 22), 0u);
    }
}

} // namespace
