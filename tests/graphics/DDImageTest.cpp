#include "DisplayTestSupport.h"
#include "graphics/DXResult.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kivo;
using KivoTest::CapturingDisplay;
using KivoTest::FromNative;
using KivoTest::MakeImage;
using KivoTest::Native;

namespace {

// Every test runs on a 16-bit and on a 32-bit display.
class DDImageTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_EQ(mDisplay.Init(nullptr, true), DDInterface::RESULT_OK); }
    int Depth() const { return GetParam(); }
    std::unique_ptr<DDImage> Filled(int width, int height, uint32_t argb)
    {
        return std::unique_ptr<DDImage>(MakeImage(&mDisplay, width, height, [=](int, int) { return argb; }));
    }

    CapturingDisplay mDisplay{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Depths, DDImageTest, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

} // namespace

TEST_P(DDImageTest, ColourKeyIsAValueNoOpaquePixelUses)
{
    const uint32_t one = FromNative(Depth(), 1); // an opaque colour whose native value is 1
    struct Case {
        const char* name;
        std::vector<uint32_t> pixels;
        uint32_t expectedKey;
    };
    const Case cases[] = {
        // The transparent pixel's colour is free: it is the key.
        {"free", {0xFF000000, 0x00123456, 0xFFFF0000}, Depth() == 16 ? Native(16, 0x123456) : 0x123456u},
        // It shares its colour with an opaque red: the lowest unused value
        // (0 and 1 are taken) becomes the key.
        {"taken", {0x00FF0000, 0xFFFF0000, 0xFF000000, 0xFF000000 | one, 0x00FF0000}, 2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.pixels.size());
        std::unique_ptr<DDImage> image(MakeImage(&mDisplay, n, 1, [&](int x, int) { return c.pixels[x]; }));
        DDSurface* surface = image->GetSurface();
        ASSERT_NE(surface, nullptr);
        ASSERT_TRUE(surface->mHasColorKey);
        EXPECT_EQ(surface->mColorKey, c.expectedKey);
        for (int x = 0; x < n; ++x) {
            if ((c.pixels[x] >> 24) == 0) {
                EXPECT_EQ(surface->GetPixel(x, 0), c.expectedKey) << "x=" << x;
            } else {
                EXPECT_EQ(surface->GetPixel(x, 0), Native(Depth(), c.pixels[x])) << "x=" << x;
                EXPECT_NE(surface->GetPixel(x, 0), surface->mColorKey) << "x=" << x;
            }
        }
    }
}

TEST(DDImage16Test, EveryValueTakenKeepsTheFirstTransparentPixelsValue)
{
    CapturingDisplay display(16);
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    // One transparent pixel, then every 16-bit value once as an opaque pixel.
    std::unique_ptr<DDImage> image(MakeImage(&display, 257, 256, [](int x, int y) -> uint32_t {
        int index = y * 257 + x;
        if (index == 0)
            return 0x00123456;
        uint32_t v = static_cast<uint32_t>(index - 1) & 0xFFFF;
        return 0xFF000000 | FromNative(16, v);
    }));
    DDSurface* surface = image->GetSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->mHasColorKey);
    EXPECT_EQ(surface->mColorKey, Native(16, 0x123456));
    EXPECT_EQ(surface->GetPixel(0, 0), Native(16, 0x123456));
    EXPECT_EQ(surface->GetPixel(1, 0), 0u); // the first opaque pixel, value 0
}

TEST_P(DDImageTest, NestedLocksNeedAsManyUnlocks)
{
    std::unique_ptr<DDImage> image = Filled(4, 4, 0xFF808080);
    ASSERT_TRUE(image->LockSurface());
    ASSERT_TRUE(image->LockSurface());
    ASSERT_NE(image->mSurface, nullptr);
    EXPECT_TRUE(image->mSurface->IsLocked());
    EXPECT_TRUE(image->UnlockSurface());
    EXPECT_TRUE(image->mSurface->IsLocked());
    EXPECT_TRUE(image->UnlockSurface());
    EXPECT_FALSE(image->mSurface->IsLocked());
    EXPECT_FALSE(image->UnlockSurface()); // nothing left to unlock
}

TEST_P(DDImageTest, SurfaceDrawIsReadBackOpaque)
{
    std::unique_ptr<DDImage> image = Filled(8, 6, 0xFF204060);
    image->FillRect(Rect(2, 1, 3, 2), Color(0xFF, 0x00, 0xFF), DRAWMODE_NORMAL);
    ASSERT_NE(image->mSurface, nullptr); // drawn on the surface
    EXPECT_EQ(image->mBits, nullptr);    // which dropped the memory form

    const uint32_t* bits = image->GetBits();
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            const uint32_t rgb = inside ? 0xFF00FF : 0x204060;
            EXPECT_EQ(bits[y * 8 + x], 0xFF000000 | FromNative(Depth(), Native(Depth(), rgb)))
                << "x=" << x << " y=" << y;
        }
    }
}

TEST_P(DDImageTest, HorizontalAndVerticalLinesIncludeBothEnds)
{
    struct Case {
        double x0, y0, x1, y1;
        Rect expected;
    };
    const Case cases[] = {
        {10, 5, 3, 5, Rect(3, 5, 8, 1)}, // drawn from right to left
        {4, 8, 4, 2, Rect(4, 2, 1, 7)},  // drawn upwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        std::unique_ptr<DDImage> image = Filled(16, 12, 0xFF000000);
        image->DrawLine(c.x0, c.y0, c.x1, c.y1, Color(255, 255, 255), DRAWMODE_NORMAL);
        DDSurface* surface = image->mSurface.get();
        ASSERT_NE(surface, nullptr);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(surface->GetPixel(x, y), c.expected.Contains(x, y) ? Native(Depth(), 0xFFFFFF) : 0u)
                    << "x=" << x << " y=" << y;
    }
}

TEST_P(DDImageTest, DrawingTakesThePathTheImageAllows)
{
    // Partly translucent: never gets a surface, draws in memory.
    std::unique_ptr<DDImage> translucent = Filled(4, 4, 0x80FF0000);
    EXPECT_EQ(translucent->GetSurface(), nullptr);
    translucent->FillRect(Rect(0, 0, 1, 1), Color(0, 0, 255), DRAWMODE_NORMAL);
    EXPECT_EQ(translucent->mBits[0], 0xFF0000FFu);

    // Keyed: has a surface, but a fill goes to memory and lets the surface go.
    std::unique_ptr<DDImage> keyed(MakeImage(&mDisplay, 4, 4, [](int x, int) { return x == 0 ? 0u : 0xFF00FF00; }));
    ASSERT_NE(keyed->GetSurface(), nullptr);
    keyed->FillRect(Rect(1, 1, 1, 1), Color(0, 0, 255), DRAWMODE_NORMAL);
    EXPECT_EQ(keyed->mSurface, nullptr);
    EXPECT_EQ(keyed->mBits[1 * 4 + 1], 0xFF0000FFu);

    // Opaque: drawn on the surface; a mirrored blit has no memory form at all.
    std::unique_ptr<DDImage> opaque = Filled(4, 1, 0xFF000000);
    std::unique_ptr<DDImage> ramp(MakeImage(&mDisplay, 4, 1, [](int x, int) { return 0xFF000000 | (x * 0x40u << 16); }));
    opaque->BltMirror(ramp.get(), 0, 0, Rect(0, 0, 4, 1), Color::White, DRAWMODE_NORMAL);
    ASSERT_NE(opaque->mSurface, nullptr);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(opaque->mSurface->GetPixel(x, 0), Native(Depth(), (3 - x) * 0x40u << 16)) << "x=" << x;

    // In 3D mode images draw in memory and the screen refuses software locks.
    mDisplay.mIs3D = true;
    opaque->FillRect(Rect(0, 0, 1, 1), Color(0, 0, 255), DRAWMODE_NORMAL);
    EXPECT_EQ(opaque->mSurface, nullptr);
    EXPECT_EQ(opaque->mBits[0], 0xFF0000FFu);
    EXPECT_FALSE(mDisplay.GetScreenImage()->LockSurface());
    mDisplay.mIs3D = false;
    EXPECT_TRUE(mDisplay.GetScreenImage()->LockSurface());
    EXPECT_TRUE(mDisplay.GetScreenImage()->UnlockSurface());
}

TEST_P(DDImageTest, MirroredBlitCutByTheEdgeShowsTheSourceEndThatIsOnScreen)
{
    // Red, green, blue; mirrored, the row reads blue, green, red from the left.
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    std::unique_ptr<DDImage> src(MakeImage(&mDisplay, 3, 1, [&](int x, int) { return colours[x]; }));
    struct Cut {
        int x;
        int expect[4]; // source column at each destination pixel, -1 untouched (black)
    };
    const Cut cuts[] = {{-1, {1, 0, -1, -1}}, {2, {-1, -1, 2, 1}}};
    for (int mode : {DRAWMODE_NORMAL, DRAWMODE_ADDITIVE}) {
        for (const Cut& c : cuts) {
            SCOPED_TRACE("x=" + std::to_string(c.x) + " mode " + std::to_string(mode));
            // The destination starts with its pixels in memory only.
            std::unique_ptr<DDImage> dest = Filled(4, 1, 0xFF000000);
            dest->BltMirror(src.get(), c.x, 0, Rect(0, 0, 3, 1), Color::White, mode);
            const uint32_t* bits = dest->GetBits();
            ASSERT_NE(bits, nullptr);
            for (int x = 0; x < 4; ++x) {
                const uint32_t want = c.expect[x] < 0 ? 0 : colours[c.expect[x]] & 0xFFFFFF;
                EXPECT_EQ(Native(Depth(), bits[x] & 0xFFFFFF), Native(Depth(), want)) << "x=" << x;
            }
        }
    }
}

TEST_P(DDImageTest, SurfaceMemoryIsCountedAsFourBytesAPixel)
{
    // The image report counts a surface as width x height x 4 whatever the
    // display's depth and the surface's row padding.
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{3, 2}, Case{5, 7}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::unique_ptr<DDImage> image = Filled(c.w, c.h, 0xFF112233);
        EXPECT_EQ(image->SurfaceMemorySize(), 0u); // no surface yet
        ASSERT_NE(image->GetSurface(), nullptr);
        EXPECT_EQ(image->SurfaceMemorySize(), static_cast<size_t>(c.w) * c.h * 4);
    }
}

TEST_P(DDImageTest, SurfaceImagesAreCopiedByTheDisplaysBlit)
{
    // A keyed source kept only as a surface: a plain blit copies its surface
    // without reading its pixels back.
    auto checker = [](int x, int y) { return (x + y) % 2 ? 0x00000000u : 0xFFF80000u; };
    std::unique_ptr<DDImage> source(MakeImage(&mDisplay, 4, 4, checker));
    ASSERT_TRUE(source->MakeSurfaceOnly());
    std::unique_ptr<DDImage> dest = Filled(8, 8, 0xFF808080);
    dest->Blt(source.get(), 2, 2, Rect(0, 0, 4, 4), Color::White, DRAWMODE_NORMAL);
    EXPECT_EQ(source->mBits, nullptr);
    auto expectBlitted = [&](DDImage* image) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool covered = x >= 2 && x < 6 && y >= 2 && y < 6 && (checker(x - 2, y - 2) >> 24) != 0;
                EXPECT_EQ(image->mSurface->GetPixel(x, y), Native(Depth(), covered ? 0xF80000 : 0x808080))
                    << "x=" << x << " y=" << y;
            }
        }
    };
    expectBlitted(dest.get());

    // A tinted blit takes the software loop, which reads the source back:
    // its keyed pixels come back transparent and still draw nothing.
    std::unique_ptr<DDImage> tinted = Filled(8, 8, 0xFF808080);
    tinted->Blt(source.get(), 2, 2, Rect(0, 0, 4, 4), Color(255, 255, 255, 254), DRAWMODE_NORMAL);
    ASSERT_NE(source->mBits, nullptr);
    EXPECT_EQ(source->mBits[1] >> 24, 0u);
    EXPECT_EQ(tinted->mSurface->GetPixel(3, 2), Native(Depth(), 0x808080));

    // A video-memory source is not blitted onto a system-memory destination.
    source->SetVideoMemory(true);
    ASSERT_TRUE(source->MakeSurfaceOnly());
    ASSERT_TRUE(source->mSurface->mVideoMemory);
    std::unique_ptr<DDImage> system = Filled(8, 8, 0xFF808080);
    system->Blt(source.get(), 2, 2, Rect(0, 0, 4, 4), Color::White, DRAWMODE_NORMAL);
    EXPECT_NE(source->mBits, nullptr); // the software loop read it
    expectBlitted(system.get());
    ASSERT_TRUE(source->MakeSurfaceOnly());
    std::unique_ptr<DDImage> video = Filled(8, 8, 0xFF808080);
    video->SetVideoMemory(true);
    video->Blt(source.get(), 2, 2, Rect(0, 0, 4, 4), Color::White, DRAWMODE_NORMAL);
    EXPECT_EQ(source->mBits, nullptr);
    expectBlitted(video.get());
}

TEST_P(DDImageTest, SurfaceStretchMatchesTheSoftwareStretch)
{
    auto pattern = [](int x, int y) { return 0xFF000000 | (x * 0x28u << 16) | (y * 0x30u << 8) | 0x18; };
    std::unique_ptr<DDImage> surfaceSource(MakeImage(&mDisplay, 5, 4, pattern));
    ASSERT_TRUE(surfaceSource->MakeSurfaceOnly());
    MemoryImage memorySource;
    memorySource.SetBits(nullptr, 5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            memorySource.mBits[y * 5 + x] = pattern(x, y);

    const Rect dest(1, 2, 13, 7);
    std::unique_ptr<DDImage> byBlit = Filled(16, 12, 0xFF000000);
    std::unique_ptr<DDImage> byLoop = Filled(16, 12, 0xFF000000);
    byBlit->StretchBlt(surfaceSource.get(), dest, Rect(0, 0, 5, 4), Rect(0, 0, 16, 12), Color::White,
                       DRAWMODE_NORMAL, true);
    byLoop->StretchBlt(&memorySource, dest, Rect(0, 0, 5, 4), Rect(0, 0, 16, 12), Color::White, DRAWMODE_NORMAL,
                       true);
    EXPECT_EQ(surfaceSource->mBits, nullptr); // the display's stretch was used
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(byBlit->mSurface->GetPixel(x, y), byLoop->mSurface->GetPixel(x, y)) << "x=" << x << " y=" << y;
}

TEST_P(DDImageTest, NoSurfaceMeansNothingDrawnAndPixelsKept)
{
    CapturingDisplay uninitialised(Depth());
    std::unique_ptr<DDImage> image(MakeImage(&uninitialised, 4, 4, [](int, int) { return 0xFF102030u; }));
    image->FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), DRAWMODE_NORMAL);
    EXPECT_EQ(image->mSurface, nullptr);
    ASSERT_NE(image->mBits, nullptr);
    EXPECT_EQ(image->mBits[5], 0xFF102030u);

    // A lost surface refuses the lock: the draw does nothing and the pixels stay.
    std::unique_ptr<DDImage> lost = Filled(4, 4, 0xFF102030);
    ASSERT_NE(lost->GetSurface(), nullptr);
    lost->mSurface->mLost = true;
    lost->FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), DRAWMODE_NORMAL);
    ASSERT_NE(lost->mBits, nullptr);
    EXPECT_EQ(lost->mBits[5], 0xFF102030u);
}
