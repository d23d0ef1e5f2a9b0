#include "app/AppTestSupport.h"
#include "app/DemoJumpBox.h"
#include "fonts/Font.h"
#include "graphics/DisplayTestSupport.h"
#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Kivo;
using KivoTest::CapturingDisplay;
using KivoTest::FakeClock;
using KivoTest::MakeImage;
using KivoTest::TestApp;

namespace {

// Draws the open box into an image of its own the first time the box asks
// for messages, then cancels it.
class BoxDrawingApp : public TestApp {
public:
    explicit BoxDrawingApp(FakeClock* clock) : TestApp(clock) {}
    void DispatchPlatformMessages() override
    {
        if (mDemoBox && !mDrawn) {
            mDrawn = true;
            mBox = dynamic_cast<DemoBox*>(mDemoBox);
            mImage.reset(MakeImage(&mDisplay, mBox->mWidth, mBox->mHeight, [](int, int) { return 0xFF00FF00u; }));
            Graphics g(mImage.get());
            mBox->Draw(&g);
        }
        WindowMessage escape;
        escape.message = WM_CHAR;
        escape.wParam = 27;
        mInputQueue.push_back(escape);
    }

    CapturingDisplay mDisplay{32};
    std::unique_ptr<DDImage> mImage;
    DemoBox* mBox = nullptr;
    bool mDrawn = false;
};

} // namespace

TEST(DemoBoxTextTest, TheBoxesLetterTheirCaptionAndButtons)
{
    FakeClock clock;
    BoxDrawingApp app(&clock);
    ASSERT_EQ(app.mDisplay.Init(nullptr, true), DDInterface::RESULT_OK);
    DemoJumpBox box("0:0:10");
    EXPECT_EQ(box.RunModal(&app), DemoBox::DEMOBOX_CANCEL);
    ASSERT_TRUE(app.mDrawn);
    ASSERT_NE(box.mFont, nullptr) << "an installed face stands in for Tahoma";
    EXPECT_GT(box.mFont->GetHeight(), 0);

    // Text pixels: white in the caption bar, black inside each button.
    DDSurface* surface = app.mImage->GetSurface();
    ASSERT_NE(surface, nullptr);
    // Anti-aliased text: count the pixels much nearer the text colour than
    // the background it was drawn on.
    auto count = [&](const Rect& r, bool light) {
        int n = 0;
        for (int y = r.mY; y < r.mY + r.mHeight; ++y) {
            for (int x = r.mX; x < r.mX + r.mWidth; ++x) {
                uint32_t p = surface->GetPixel(x, y);
                int lowest = std::min({int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF});
                int highest = std::max({int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF});
                n += light ? lowest >= 192 : highest < 64;
            }
        }
        return n;
    };
    EXPECT_GT(count(Rect(2, 2, box.mWidth - 4, box.mCaptionHeight - 2), true), 20) << "the caption";
    ASSERT_EQ(box.mButtons.size(), 2u);
    for (const DemoBox::Button& b : box.mButtons) {
        Rect inside(b.mRect.mX + 2, b.mRect.mY + 2, b.mRect.mWidth - 4, b.mRect.mHeight - 4);
        EXPECT_GT(count(inside, false), 10) << b.mLabel;
    }
    // The edit field's text is selected: white on the selection's blue.
    const Rect selection(box.mEditRect.mX + 3, box.mEditRect.mY + 2, box.mFont->StringWidth(box.mText),
                         box.mEditRect.mHeight - 4);
    EXPECT_GT(count(selection, true), 10) << "the edit text";
}
