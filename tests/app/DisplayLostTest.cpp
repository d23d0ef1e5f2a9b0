#include "app/AppTestSupport.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

namespace Kivo {
extern bool gDisplayLost;
}

using namespace Kivo;
using namespace KivoTest;

namespace {

// A display whose frames stop reaching the screen while mFail is set.
class FlakyDisplay : public DDInterface {
public:
    using DDInterface::DDInterface;
    bool PresentFrame(const void*, int, int) override
    {
        ++mPresents;
        return !mFail;
    }
    bool mFail = false;
    int mPresents = 0;
};

TEST(DisplayLost, FailedPresentPausesDrawingAndRestoresTheDisplay)
{
    FakeClock clock;
    TestApp app(&clock);
    auto* display = new FlakyDisplay(&app);
    app.mDisplay = display; // the application keeps and deletes it
    app.Initialize();
    ASSERT_TRUE(display->mInitialised);
    int inits = display->mInitCount;

    display->mFail = true;
    app.PresentScreen(nullptr);
    EXPECT_TRUE(gDisplayLost);
    EXPECT_EQ(display->mInitCount, inits + 1); // active: restored at once
    EXPECT_EQ(app.mWidgetManager->mScreenImage, static_cast<MemoryImage*>(display->GetScreenImage()));

    // While lost, a draw opportunity only retries presenting.
    app.mCursorChanged = true;
    int presents = display->mPresents;
    EXPECT_FALSE(app.DrawDirtyWidgets());
    EXPECT_TRUE(app.mLastDrawSkipped);
    EXPECT_EQ(display->mPresents, presents + 1);
    EXPECT_TRUE(gDisplayLost);

    // Inactive and windowed, restore attempts are at least a second apart.
    app.mActive = false;
    inits = display->mInitCount;
    app.PresentScreen(nullptr); // the last attempt was just now
    EXPECT_EQ(display->mInitCount, inits);
    clock.Advance(1001);
    app.PresentScreen(nullptr);
    EXPECT_EQ(display->mInitCount, inits + 1);
    clock.Advance(500);
    app.PresentScreen(nullptr);
    EXPECT_EQ(display->mInitCount, inits + 1);
    clock.Advance(501);
    app.PresentScreen(nullptr);
    EXPECT_EQ(display->mInitCount, inits + 2);
    app.mActive = true;

    // Once presenting works again the flag clears and drawing resumes.
    display->mFail = false;
    EXPECT_FALSE(app.DrawDirtyWidgets());
    EXPECT_FALSE(gDisplayLost);
    clock.Advance(20);
    app.mCursorChanged = true;
    EXPECT_TRUE(app.DrawDirtyWidgets());
}

} // namespace
