/*
 * Tests the DDInterface display through CapturingDisplay, which records each presented frame, at
 * 16- and 32-bit depths and in windowed and full-screen modes. Most tests call Init, paint a known
 * background into the draw surface, then Redraw or move the cursor, and compare every presented
 * pixel with the expected one through FrameMismatches. Other tests cover result codes and the
 * error text of failed steps, refresh-rate clamping, the lock shared with the application,
 * re-initialisation at another depth that must keep image pixels, and the video-only screen. Init
 * must succeed before Redraw presents anything.
 */
#include "DisplayTestSupport.h"
#include "graphics/D3DInterface.h"
#include "platform/GpuRenderer.h"
#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Kivo;
using KivoTest::CapturingDisplay;
using KivoTest::FromNative;
using KivoTest::MakeImage;
using KivoTest::Native;

namespace {

// A background no two neighbouring pixels share, exact in 5-6-5.
uint32_t Background(int x, int y)
{
    // Red steps by 8 per column, green by 4 per row and blue by 8 per column and row, so every
    // channel has zero low bits and survives 5-6-5 unchanged; for example (1, 2) gives 0x080818.
    // The & 0xFF wraps red after 32 columns, where it jumps from 248 to 0, so neighbours still
    // differ.
    return ((x * 8u & 0xFF) << 16) | ((y * 4u & 0xFF) << 8) | ((x + y) * 8u & 0xFF);
}

void PaintBackground(CapturingDisplay& display, int depth)
{
    // Writes straight into the draw surface in native format, so the next Redraw presents exactly
    // this background.
    for (int y = 0; y < display.mHeight; ++y)
        for (int x = 0; x < display.mWidth; ++x)
            display.mDrawSurface->SetPixel(x, y, Native(depth, Background(x, y)));
}

// A 10 x 10 magenta cursor with transparent corners.
constexpr uint32_t kCursorColour = 0xF800F8;
bool CursorOpaque(int i, int j)
{
    // Only the four corner pixels (0,0), (9,0), (0,9) and (9,9) are transparent.
    return !((i == 0 || i == 9) && (j == 0 || j == 9));
}

void MakeCursor(MemoryImage& cursor)
{
    // SetBits with no source gives a 10 x 10 buffer, which the loop fills with opaque pixels
    // carrying alpha 0xFF and zero at the corners.
    cursor.SetBits(nullptr, 10, 10);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            cursor.mBits[j * 10 + i] = CursorOpaque(i, j) ? 0xFF000000 | kCursorColour : 0;
}

// Counts the pixels of the presented frame that differ from the background
// with the cursor centred on (cx, cy); cx < 0 means no cursor.
int FrameMismatches(const CapturingDisplay& display, int depth, int cx, int cy)
{
    int wrong = 0;
    for (int y = 0; y < display.mHeight; ++y) {
        for (int x = 0; x < display.mWidth; ++x) {
            // i and j index the cursor image, whose top-left sits at (cx - 5, cy - 5); a cursor
            // centred on (30, 30) covers x and y from 25 to 34.
            const int i = x - (cx - 5), j = y - (cy - 5);
            // The cursor's corner pixels are transparent, so the background is expected there.
            const bool cursor = cx >= 0 && i >= 0 && i < 10 && j >= 0 && j < 10 && CursorOpaque(i, j);
            const uint32_t expected = Native(depth, cursor ? kCursorColour : Background(x, y));
            // Native values are compared, so at 16 bits the expected colour is first reduced to
            // 5-6-5 by Native.
            if (display.FramePixel(x, y) != expected)
                ++wrong;
        }
    }
    return wrong;
}

// Parameterised on colour depth, which each test passes to CapturingDisplay as the desktop depth.
class DDInterfaceTest : public ::testing::TestWithParam<int> {
protected:
    int Depth() const { return GetParam(); }
};

// The name suffix makes each run read as, for example, RedrawBeforeInitFails/16bit.
INSTANTIATE_TEST_SUITE_P(Depths, DDInterfaceTest, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

} // namespace

TEST(DDInterfaceResultTest, NamesOfTheResultCodes)
{
    // Indexed by result code, so the order must follow the codes 0 to 6.
    const char* names[] = {"RESULT_OK",           "RESULT_FAIL",           "RESULT_DD_CREATE_FAIL",
                           "RESULT_SURFACE_FAIL", "RESULT_EXCLUSIVE_FAIL", "RESULT_DISPCHANGE_FAIL",
                           "RESULT_INVALID_COLORDEPTH"};
    for (int code = 0; code < 7; ++code)
        EXPECT_EQ(DDInterface::ResultName(code), names[code]);
    // Codes just past the end and below zero both fall back to the unknown name.
    EXPECT_EQ(DDInterface::ResultName(7), "RESULT_UNKNOWN");
    EXPECT_EQ(DDInterface::ResultName(-1), "RESULT_UNKNOWN");
}

TEST(DDInterfaceResultTest, FailedStepsGiveTheirCodeAndText)
{
    struct Case {
        int depth, width;
        bool windowed, is3D;
        int result;
        const char* text;
    };
    // Each case fails at a different step: depth 24 is refused as a pixel format, width 0 makes
    // the primary surface fail with invalid parameters, and the 3D case fails because the renderer
    // factory yields no renderer.
    const Case cases[] = {
        {24, 96, true, false, DDInterface::RESULT_INVALID_COLORDEPTH,
         "CreateSurface Windowed Primary: DDERR_INVALIDPIXELFORMAT"},
        {24, 96, false, false, DDInterface::RESULT_INVALID_COLORDEPTH,
         "CreateSurface FullScreen Primary: DDERR_INVALIDPIXELFORMAT"},
        {32, 0, true, false, DDInterface::RESULT_SURFACE_FAIL, "CreateSurface Windowed Primary: DDERR_INVALIDPARAMS"},
        {16, 0, false, false, DDInterface::RESULT_SURFACE_FAIL,
         "CreateSurface FullScreen Primary: DDERR_INVALIDPARAMS"},
        // A GPU renderer that cannot be made.
        {32, 96, true, true, DDInterface::RESULT_3D_FAIL, "3D init error: QueryInterface IID_IDirect3D7: DSERR_GENERIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CapturingDisplay display(c.depth, c.width);
        display.mIs3D = c.is3D;
        // The factory is replaced for every case, but only the 3D case reaches it; it signals
        // failure by returning an empty pointer.
        D3DInterface::sRendererFactory = [](void*, int, int, std::string& error) {
            error = "no device";
            return std::unique_ptr<GpuRenderer>();
        };
        EXPECT_EQ(display.Init(nullptr, c.windowed), c.result);
        // Cleared right after Init because the factory is static and would otherwise reach every
        // later display.
        D3DInterface::sRendererFactory = nullptr;
        EXPECT_EQ(display.mErrorText, c.text);
        // A failed Init leaves the display uninitialised, so Redraw refuses and presents nothing.
        EXPECT_FALSE(display.mInitialised);
        EXPECT_FALSE(display.Redraw(nullptr));
        EXPECT_EQ(display.mPresents, 0);
    }

    // A display that refused its format makes no surfaces: images stay in memory.
    CapturingDisplay deep(24);
    // The result is ignored; only how images behave afterwards is checked.
    deep.Init(nullptr, true);
    std::unique_ptr<DDImage> image(MakeImage(&deep, 2, 2, [](int, int) { return 0xFF000000u; }));
    EXPECT_EQ(image->GetSurface(), nullptr);
}

TEST(DDInterfaceResultTest, CheckDXErrorFormatsFailuresOnly)
{
    CapturingDisplay display(32);
    // Zero is success: CheckDXError returns false and leaves the error text empty.
    EXPECT_FALSE(display.CheckDXError(0, "Step"));
    EXPECT_EQ(display.mErrorText, "");
    // On failure it returns true and sets the text to the step, a colon and the name from
    // DirectXResultName.
    EXPECT_TRUE(display.CheckDXError(static_cast<int32_t>(0x887601C2u), "Redraw Windowed"));
    EXPECT_EQ(display.mErrorText, "Redraw Windowed: DDERR_SURFACELOST");
    EXPECT_TRUE(display.CheckDXError(static_cast<int32_t>(0x80004005u), "Step"));
    EXPECT_EQ(display.mErrorText, "Step: DSERR_GENERIC");
    // A code with no name is written as lowercase hex with no prefix.
    EXPECT_TRUE(display.CheckDXError(static_cast<int32_t>(0x8000BEEFu), "Step"));
    EXPECT_EQ(display.mErrorText, "Step: 8000beef");
}

TEST(DDInterfaceResultTest, RefreshRateIsClampedTo60To100)
{
    struct Case {
        int monitor, rate, frameTime;
    };
    // Each case is monitor Hz, expected rate and expected milliseconds per frame, which is 1000
    // divided by the rate with the fraction dropped: 75 Hz gives 13 and 60 Hz gives 16. Rates
    // above 100 are cut to 100, while 0, -1 and 59 all become 60.
    const Case cases[] = {{120, 100, 10}, {0, 60, 16}, {-1, 60, 16}, {59, 60, 16}, {75, 75, 13}, {100, 100, 10}};
    for (const Case& c : cases) {
        CapturingDisplay display(32);
        display.mMonitorHz = c.monitor;
        ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
        EXPECT_EQ(display.mRefreshRate, c.rate) << c.monitor << " Hz";
        EXPECT_EQ(display.mMillisecondsPerFrame, c.frameTime) << c.monitor << " Hz";
    }
}

TEST_P(DDInterfaceTest, InitDescribesTheNativeFormat)
{
    CapturingDisplay display(Depth());
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    EXPECT_TRUE(display.mInitialised);
    EXPECT_EQ(display.mInitCount, 1);
    EXPECT_EQ(display.mBitsPerPixel, Depth());
    // At 16 bits the format is 5-6-5, red in the top five bits and green six bits from bit 5; at
    // 32 bits each channel has eight bits with green from bit 8.
    if (Depth() == 16) {
        EXPECT_EQ(display.mRedMask, 0xF800);
        EXPECT_EQ(display.mGreenBits, 6);
        EXPECT_EQ(display.mGreenShift, 5);
    } else {
        EXPECT_EQ(display.mRedMask, 0xFF0000);
        EXPECT_EQ(display.mGreenBits, 8);
        EXPECT_EQ(display.mGreenShift, 8);
    }
    DDImage* screen = display.GetScreenImage();
    ASSERT_NE(screen, nullptr);
    // The screen image draws into the same surface that Redraw presents.
    EXPECT_EQ(screen->mSurface, display.mDrawSurface);
    // 96 x 64 is CapturingDisplay's default size.
    EXPECT_EQ(screen->GetWidth(), 96);
    EXPECT_EQ(screen->GetHeight(), 64);
}

TEST_P(DDInterfaceTest, RedrawBeforeInitFails)
{
    CapturingDisplay display(Depth());
    EXPECT_FALSE(display.Redraw(nullptr));
    EXPECT_EQ(display.mPresents, 0);
}

namespace {

// Parameterised on depth and on windowed (true) or full-screen (false) mode; Combine gives four
// runs.
class CursorTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    int Depth() const { return std::get<0>(GetParam()); }
    bool Windowed() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(DepthsAndModes, CursorTest,
                         ::testing::Combine(::testing::Values(16, 32), ::testing::Bool()), [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "bit" +
                                    (std::get<1>(info.param) ? "Windowed" : "FullScreen");
                         });

} // namespace

TEST_P(CursorTest, CursorMovesLeaveNoTrail)
{
    CapturingDisplay display(Depth());
    ASSERT_EQ(display.Init(nullptr, Windowed()), DDInterface::RESULT_OK);
    PaintBackground(display, Depth());
    MemoryImage cursor;
    MakeCursor(cursor);
    // SetCursorImage reports whether the image changed, so giving the same image again returns
    // false.
    EXPECT_TRUE(display.SetCursorImage(&cursor));
    EXPECT_FALSE(display.SetCursorImage(&cursor));

    // Redraw takes the cursor position from mMouseX and mMouseY, set directly here.
    display.mMouseX = 30;
    display.mMouseY = 30;
    ASSERT_TRUE(display.Redraw(nullptr));
    EXPECT_EQ(FrameMismatches(display, Depth(), 30, 30), 0);
    // mCursorDrawn and mDrawnX record that the cursor is on screen and where.
    EXPECT_TRUE(display.mCursorDrawn);
    EXPECT_EQ(display.mDrawnX, 30);
    // The frame being drawn keeps no cursor.
    for (int y = 0; y < display.mHeight; ++y)
        for (int x = 0; x < display.mWidth; ++x)
            ASSERT_EQ(display.mDrawSurface->GetPixel(x, y), Native(Depth(), Background(x, y)));

    // Small overlapping moves, jumps and moves into the corners where the
    // cursor area is cut by the display.
    const int moves[][2] = {{33, 31}, {36, 36}, {35, 37}, {80, 50}, {94, 62}, {91, 60}, {2, 1}, {5, 4}, {40, 20}};
    // Each move must present at once and show only the background plus the cursor at its new
    // place; (94, 62) puts the cursor over 89 to 98 by 57 to 66, cut at the 96 x 64 edge, and (2,
    // 1) cuts it at the top-left.
    for (const auto& m : moves) {
        const int presents = display.mPresents;
        display.SetCursorPos(m[0], m[1]);
        EXPECT_EQ(display.mPresents, presents + 1);
        EXPECT_EQ(FrameMismatches(display, Depth(), m[0], m[1]), 0) << "cursor at " << m[0] << "," << m[1];
    }

    // A move from another thread waits for the window's thread.
    const int presents = display.mPresents;
    // Joined before the checks so the present count is read after the move has returned.
    std::thread mover([&] { display.SetCursorPos(44, 24); });
    mover.join();
    EXPECT_EQ(display.mPresents, presents);
    // PresentPendingCursor returns true when it shows the deferred move, presenting exactly one
    // frame with the cursor at (44, 24).
    EXPECT_TRUE(display.PresentPendingCursor());
    EXPECT_EQ(display.mPresents, presents + 1);
    EXPECT_EQ(FrameMismatches(display, Depth(), 44, 24), 0);

    // The next frame draws the cursor where the mouse is now.
    display.mMouseX = 60;
    display.mMouseY = 10;
    // The frame must use the new mouse position, not the last one from SetCursorPos.
    ASSERT_TRUE(display.Redraw(nullptr));
    EXPECT_EQ(FrameMismatches(display, Depth(), 60, 10), 0);
}

TEST_P(CursorTest, NoCursorImageDrawsNoCursor)
{
    CapturingDisplay display(Depth());
    ASSERT_EQ(display.Init(nullptr, Windowed()), DDInterface::RESULT_OK);
    PaintBackground(display, Depth());
    display.mMouseX = 30;
    display.mMouseY = 30;
    ASSERT_TRUE(display.Redraw(nullptr));
    // -1 tells FrameMismatches to expect no cursor anywhere.
    EXPECT_EQ(FrameMismatches(display, Depth(), -1, -1), 0);
    EXPECT_FALSE(display.mCursorDrawn);
    const int presents = display.mPresents;
    // With no image there is nothing to draw, so the move presents no frame.
    display.SetCursorPos(40, 40);
    EXPECT_EQ(display.mPresents, presents); // nothing to show
    EXPECT_FALSE(display.mCursorDrawn);

    // Taking the cursor image away while it is shown erases it on the next move.
    MemoryImage cursor;
    MakeCursor(cursor);
    display.SetCursorImage(&cursor);
    // The cursor appears at (40, 40), the position left by SetCursorPos above.
    ASSERT_TRUE(display.Redraw(nullptr));
    EXPECT_EQ(FrameMismatches(display, Depth(), 40, 40), 0);
    display.SetCursorImage(nullptr);
    // This move must present a frame that restores the background under the old cursor and draws
    // none at the new place.
    display.SetCursorPos(42, 40);
    EXPECT_EQ(FrameMismatches(display, Depth(), -1, -1), 0);
    EXPECT_FALSE(display.mCursorDrawn);
}

TEST(DDInterfacePresentTest, FailedPresentIsReportedWithItsStep)
{
    struct Case {
        bool windowed, inDialog;
        const char* text;
    };
    // Windowed presents name the step Redraw Windowed; full screen names Flip, or Blt while the
    // application is in a system dialog.
    const Case cases[] = {
        {true, false, "Redraw Windowed: DDERR_SURFACELOST"},
        {false, false, "Redraw FullScreen Flip: DDERR_SURFACELOST"},
        {false, true, "Redraw FullScreen Blt: DDERR_SURFACELOST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KivoTest::TestApp app;
        app.mWidth = 96;
        app.mHeight = 64;
        app.mInSystemDialog = c.inDialog;
        // The 10 x 10 given here gives way to the application's 96 x 64 at Init.
        CapturingDisplay display(32, 10, 10, &app);
        ASSERT_EQ(display.Init(nullptr, c.windowed), DDInterface::RESULT_OK);
        EXPECT_EQ(display.GetScreenImage()->GetWidth(), 96); // the application's size
        PaintBackground(display, 32);
        MemoryImage cursor;
        MakeCursor(cursor);
        display.SetCursorImage(&cursor);
        display.mMouseX = 20;
        display.mMouseY = 20;

        ASSERT_TRUE(display.Redraw(nullptr));
        // Over a system dialog the frame goes out without the software cursor.
        EXPECT_EQ(FrameMismatches(display, 32, c.inDialog ? -1 : 20, c.inDialog ? -1 : 20), 0);
        // mPresentOk makes the next PresentFrame fail, which Redraw turns into false and error
        // text naming its step.
        display.mPresentOk = false;
        EXPECT_FALSE(display.Redraw(nullptr));
        EXPECT_EQ(display.mErrorText, c.text);
        display.mPresentOk = true;
        // A failed present does not stop the next Redraw from succeeding.
        EXPECT_TRUE(display.Redraw(nullptr));
    }
}

TEST(DDInterfaceLockTest, TheDisplayUsesTheApplicationsLock)
{
    {
        // Made before any TestApp exists, so gKivoApp is still null and this display has a lock of
        // its own.
        CapturingDisplay alone(32);
        EXPECT_EQ(gKivoApp, nullptr);
        KivoTest::TestApp app;
        CapturingDisplay withApp(32, 96, 64, &app);
        EXPECT_EQ(&withApp.DisplayLock(), &app.DisplayLock());
        // No app is passed, yet the test expects this display to share the lock of the TestApp
        // alive at the time.
        CapturingDisplay withGlobalApp(32);
        EXPECT_EQ(&withGlobalApp.DisplayLock(), &app.DisplayLock());
        EXPECT_NE(&alone.DisplayLock(), &app.DisplayLock());
    }

    // The display's images count among the application's images.
    KivoTest::TestApp app;
    CapturingDisplay display(32, 96, 64, &app);
    app.mWidth = 96;
    app.mHeight = 64;
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    // The screen image is in the application's image set exactly once.
    EXPECT_EQ(app.mImages.count(display.GetScreenImage()), 1u);
}

TEST_P(DDInterfaceTest, ReinitialisationKeepsTheImagesPixels)
{
    // The other of 16 and 32, used as the desktop depth for the second Init.
    const int other = Depth() == 16 ? 32 : 16;
    CapturingDisplay display(Depth());
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    auto opaque = [](int x, int y) { return 0xFF000000 | Background(x, y); };
    // Pixels on the diagonal (x == y) are transparent, so this image mixes transparent and opaque
    // pixels.
    auto keyed = [](int x, int y) { return x == y ? 0u : 0xFF000000 | Background(x, y); };
    std::unique_ptr<DDImage> withSurface(MakeImage(&display, 6, 5, opaque));
    std::unique_ptr<DDImage> surfaceOnly(MakeImage(&display, 6, 5, keyed));
    std::unique_ptr<DDImage> memoryOnly(MakeImage(&display, 6, 5, opaque));
    // GetSurface gives withSurface a surface here; memoryOnly is never asked for one and still has
    // none after the reset.
    ASSERT_NE(withSurface->GetSurface(), nullptr);
    withSurface->FillRect(Rect(0, 0, 1, 1), Color(255, 255, 255), DRAWMODE_NORMAL); // now only on the surface
    // The memory copy is dropped, so these pixels live only in the surface.
    ASSERT_TRUE(surfaceOnly->MakeSurfaceOnly());
    // Kept to check that the second Init replaces the screen image.
    DDImage* oldScreen = display.GetScreenImage();

    // Another depth and another mode: every surface is made anew.
    display.mDesktopDepth = other;
    // Full screen this time, so both depth and mode change.
    ASSERT_EQ(display.Init(nullptr, false), DDInterface::RESULT_OK);
    EXPECT_EQ(display.mInitCount, 2);
    EXPECT_NE(display.GetScreenImage(), nullptr);
    EXPECT_NE(display.GetScreenImage(), oldScreen);
    EXPECT_EQ(display.GetScreenImage()->mSurface, display.mDrawSurface);

    ASSERT_NE(withSurface->mSurface, nullptr);
    EXPECT_EQ(withSurface->mSurface->mBitsPerPixel, other);
    ASSERT_NE(surfaceOnly->mSurface, nullptr);
    EXPECT_EQ(surfaceOnly->mSurface->mBitsPerPixel, other);
    EXPECT_EQ(surfaceOnly->mBits, nullptr); // surface-only again
    EXPECT_EQ(memoryOnly->mSurface, nullptr);

    // White as the first format holds it: saved from that surface at the reset.
    const uint32_t white = 0xFF000000 | FromNative(Depth(), Native(Depth(), 0xFFFFFF));
    const uint32_t* a = withSurface->GetBits();
    const uint32_t* b = surfaceOnly->GetBits();
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Only (0, 0) was changed by FillRect; every other pixel must keep its original opaque
            // colour.
            EXPECT_EQ(a[y * 6 + x], x == 0 && y == 0 ? white : opaque(x, y)) << "x=" << x << " y=" << y;
            // For transparent pixels only the alpha byte is checked, not the colour bits.
            if (x == y)
                EXPECT_EQ(b[y * 6 + x] >> 24, 0u) << "x=" << x; // still transparent
            else
                EXPECT_EQ(b[y * 6 + x], keyed(x, y)) << "x=" << x << " y=" << y;
        }
    }
}

TEST_P(DDInterfaceTest, ScreenKeepsItsSurfaceThroughMemoryDraws)
{
    CapturingDisplay display(Depth());
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    DDImage* screen = display.GetScreenImage();
    // Fills the whole 96 x 64 screen magenta, then clears a 10 x 10 corner to zero.
    screen->FillRect(Rect(0, 0, 96, 64), Color(0xFF, 0x00, 0xFF), DRAWMODE_NORMAL);
    screen->ClearRect(Rect(0, 0, 10, 10));
    // Both draws must land on the draw surface, and the screen must stay attached to it.
    EXPECT_EQ(screen->mSurface, display.mDrawSurface);
    EXPECT_EQ(display.mDrawSurface->GetPixel(5, 5), 0u);
    EXPECT_EQ(display.mDrawSurface->GetPixel(15, 5), Native(Depth(), 0xFF00FF));
    ASSERT_TRUE(display.Redraw(nullptr));
    // The presented frame carries the drawn colour.
    EXPECT_EQ(display.FramePixel(15, 5), Native(Depth(), 0xFF00FF));
}

TEST_P(DDInterfaceTest, VideoOnlyScreenIsNotDrawnBySoftware)
{
    CapturingDisplay display(Depth());
    ASSERT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK);
    // Video-only moves the screen image onto the back buffer and marks it as not lockable.
    display.SetVideoOnly(true);
    DDImage* screen = display.GetScreenImage();
    ASSERT_NE(display.mBackBuffer, nullptr);
    EXPECT_EQ(screen->mSurface, display.mBackBuffer);
    EXPECT_TRUE(screen->mNoLock);
    EXPECT_EQ(screen->GetBits(), nullptr);
    screen->FillRect(Rect(0, 0, 4, 4), Color(255, 255, 255), DRAWMODE_NORMAL);
    // Software drawing does not reach the back buffer, which stays zero.
    EXPECT_EQ(display.mBackBuffer->GetPixel(1, 1), 0u);

    // What is in the video surface is what is shown.
    display.mBackBuffer->SetPixel(7, 3, Native(Depth(), 0x00FC00));
    ASSERT_TRUE(display.Redraw(nullptr));
    EXPECT_EQ(display.FramePixel(7, 3), Native(Depth(), 0x00FC00));

    // Turning video-only off returns the screen to the draw surface and lifts the no-lock flag.
    display.SetVideoOnly(false);
    EXPECT_EQ(display.GetScreenImage()->mSurface, display.mDrawSurface);
    EXPECT_FALSE(display.GetScreenImage()->mNoLock);
}
