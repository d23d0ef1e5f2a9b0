// A display that starts in 2D shows its first frame before the hardware test
// loads the GPU driver; the test then runs on a hidden window of its own and
// its verdict decides 3D as before.
#include "DisplayTestSupport.h"
#include "GpuTestSupport.h"
#include "app/AppTestSupport.h"
#include "graphics/D3DInterface.h"
#include "graphics/D3DTester.h"
#include "graphics/Graphics.h"
#include "platform/SettingsStore.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

class FreshCountingApp : public TestApp {
public:
    using TestApp::TestApp;
    void OnFreshTestVerdict() override { ++mFreshVerdicts; }
    int mFreshVerdicts = 0;
};

class Fill : public Widget {
public:
    void Draw(Graphics* g) override
    {
        g->SetColor(Color(0x20, 0x90, 0xC0));
        g->FillRect(0, 0, mWidth, mHeight);
    }
};

TEST(HardwareTestOrder, FirstFrameComesBeforeTheTestAndTheVerdictStillDecides)
{
    struct Case {
        const char* name;
        const char* card;
        bool chosen3D; // "Is3D" = 1 stored by an earlier run
        bool deferred, is3D;
    };
    const Case cases[] = {
        {"automatic, known card: 3D from the verdict after the first frame", "NVIDIA GeForce", false, true, true},
        {"automatic, unknown card: a warning, 2D stays", "llvmpipe (LLVM)", false, true, false},
        {"3D chosen before: the display starts in 3D, tested at once", "NVIDIA GeForce", true, false, true},
    };
    const std::string key = "KivoTest\\HardwareTestOrder";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SettingsStore store(SettingsStore::FileForKey(key));
            store.Erase("SOFTWARE\\" + key + "\\Test3D", "Version"); // a fresh verdict every time
            store.Erase("SOFTWARE\\" + key, "Is3D");
        }
        FakeClock clock;
        FreshCountingApp app(&clock);
        app.mRegistryKey = key;
        app.mAuto3D = true;
        if (c.chosen3D) {
            ASSERT_TRUE(app.RegistryWriteInteger("Is3D", 1));
        }

        struct Device {
            bool ownWindow;
            int framesShownBefore;
        };
        std::vector<Device> devices;
        const std::string card = c.card;
        RendererScope scope([&](void* window, int w, int h, std::string&) {
            devices.push_back({window == nullptr, app.mDrawCount});
            auto r = std::make_unique<StandInRenderer>(w, h);
            r->mInfo.mGLRenderer = card;
            r->mVideoMemory = 64u << 20;
            return std::unique_ptr<GpuRenderer>(std::move(r));
        });

        app.Initialize();
        ASSERT_NE(app.mDisplay, nullptr);
        EXPECT_EQ(app.mDisplay->mHardwareTestPending, c.deferred);
        EXPECT_EQ(app.mDisplay->mD3DTester == nullptr, c.deferred);
        EXPECT_EQ(devices.empty(), c.deferred);

        Fill fill;
        fill.Resize(0, 0, app.mWidth, app.mHeight);
        app.mWidgetManager->AddWidget(&fill);
        fill.MarkDirty();
        EXPECT_TRUE(app.DrawDirtyWidgets());

        ASSERT_NE(app.mDisplay->mD3DTester, nullptr);
        EXPECT_FALSE(app.mDisplay->mHardwareTestPending);
        ASSERT_FALSE(devices.empty());
        // The tester's device: after the first frame and off the shown window
        // when left for later, on the window before any frame otherwise.
        EXPECT_EQ(devices[0].ownWindow, c.deferred);
        EXPECT_EQ(devices[0].framesShownBefore, c.deferred ? 1 : 0);
        EXPECT_EQ(app.mFreshVerdicts, 1);
        EXPECT_EQ(app.mDisplay->mIs3D, c.is3D);
        EXPECT_TRUE(app.mDisplay->mInitialised);
        // In 3D the screen's device is the shown window's.
        EXPECT_EQ(app.mDisplay->mD3DInterface->mRenderer != nullptr, c.is3D);
        if (c.is3D) {
            EXPECT_FALSE(devices.back().ownWindow);
        }

        // The next frame shows through whichever path was chosen.
        fill.MarkDirty();
        EXPECT_TRUE(app.DrawDirtyWidgets());
        app.mWidgetManager->RemoveWidget(&fill);
    }
}

} // namespace
