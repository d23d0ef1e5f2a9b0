#include "app/AppTestSupport.h"
#include "app/WindowPlacement.h"
#include "platform/NativeWindow.h"

#include <string>

#include <gtest/gtest.h>

using namespace Kivo;

TEST(WindowPlacement, CentresAtGoldenHeight)
{
    int x, y;
    // Work area 1920x1040 below a 40-pixel panel; window 806x629 outside.
    PlaceWindow(0, 40, 1920, 1040, 806, 629, -1, -1, x, y);
    EXPECT_EQ(x, (1920 - 806) / 2);
    EXPECT_EQ(y, 40 + static_cast<int>((1040 - 629) * 0.382)); // 40 + 157
    EXPECT_EQ(y, 197);
}

TEST(WindowPlacement, RememberedPositionStaysInside)
{
    struct Case {
        int px, py, x, y;
    } cases[] = {
        {100, 100, 100, 100},   // already inside
        {-300, 100, 4, 100},    // left of the work area
        {100, -20, 100, 4},     // above it
        {1500, 100, 1920 - 4 - 806, 100}, // past the right edge
        {100, 900, 100, 1080 - 4 - 629},  // past the bottom
        {1109, 446, 1109, 446},           // one pixel short of the 4-pixel margin
        {1111, 448, 1110, 447},           // past it on both sides
    };
    for (const auto& c : cases) {
        int x, y;
        PlaceWindow(0, 0, 1920, 1080, 806, 629, c.px, c.py, x, y);
        EXPECT_EQ(x, c.x) << c.px;
        EXPECT_EQ(y, c.y) << c.py;
    }
}

TEST(WindowPlacement, FullScreenFitCheck)
{
    EXPECT_TRUE(FitsWindowed(800, 600, 1024, 768));
    EXPECT_FALSE(FitsWindowed(800, 600, 800, 600));  // as wide as the desktop
    EXPECT_FALSE(FitsWindowed(800, 600, 1280, 600)); // as tall
}

TEST(WindowPlacement, WindowTooLargeForTheScreenStartsInFullScreen)
{
    // The screen's size as the platform reports it (the dummy driver's desktop).
    int areaWidth = 0, areaHeight = 0;
    ASSERT_TRUE(GetFullScreenArea(areaWidth, areaHeight));
    struct Case {
        int width, height;
        bool windowed;
    };
    const Case cases[] = {
        {areaWidth - 1, areaHeight - 1, true},
        {areaWidth, areaHeight - 1, false},  // as wide as the screen
        {areaWidth - 1, areaHeight, false},  // as tall
        {areaWidth + 200, areaHeight + 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        KivoTest::TestApp app;
        app.mWidth = c.width;
        app.mHeight = c.height;
        app.mWantWindowed = true;
        app.Initialize();
        EXPECT_EQ(app.mWantWindowed, c.windowed);
        EXPECT_EQ(app.mIsWindowed, c.windowed);
    }
}
