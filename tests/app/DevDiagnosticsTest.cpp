/*
 * Exercises the developer diagnostics of a test application: the Ctrl+Alt+D switch, which
 * developer keys are consumed and which reach widgets, the frame-rate and demo-time overlay,
 * screenshots, the HTML image dump, the memory report, clipboard text and the confirmation sound.
 * Most tests use DiagFixture, which points XDG_DATA_HOME at a fresh temporary folder, initializes
 * a DiagApp whose message boxes are captured rather than shown, and covers the window with a
 * focused Probe that logs the keys it receives. Keys go in as window messages through
 * HandleWindowMessage followed by ProcessInputQueue. Outcomes are read from the captured boxes,
 * the probe log, app fields and files under the data folder.
 */
#include "app/AppTestSupport.h"
#include "app/DevDiagnostics.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/DDSurface.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "platform/Clipboard.h"
#include "platform/FileSystem.h"
#include "platform/Mixer.h"
#include "platform/UserPaths.h"
#include "platform/WindowMessages.h"
#include "resources/Common.h"
#include "resources/ImageLib.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>

using namespace Kivo;
using namespace KivoTest;
namespace fs = std::filesystem;

namespace {

// Virtual-key codes: F2 to F11 run from 0x71 to 0x7A, and D and R use their uppercase ASCII
// values.
enum : int { KEY_D = 0x44, KEY_R = 0x52, KEY_F2 = 0x71, KEY_F3 = 0x72, KEY_F4 = 0x73, KEY_F8 = 0x77,
             KEY_F9 = 0x78, KEY_F10 = 0x79, KEY_F11 = 0x7A };

// An application whose message boxes are recorded instead of shown.
class DiagApp : public TestApp {
public:
    using TestApp::TestApp;
    // Records the caption and text and returns 1, so the caller gets an answer without any window
    // appearing.
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        boxes.push_back({caption, text});
        return 1;
    }
    using KivoAppBase::Diagnostics;
    using KivoAppBase::DrawOverlay;
    using KivoAppBase::PrepareOverlay;

    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
};

// A fresh data folder per test, so files written land where the test looks.
struct DataFolder {
    fs::path dir;
    std::string old;
    bool hadOld = false;
    // The folder name combines gtest's random seed with the test name, so each test gets its own
    // folder; anything left from an earlier run is removed first.
    DataFolder()
    {
        dir = fs::temp_directory_path() /
              ("kivo_diag_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The earlier value is kept so the destructor can restore it, or unset the variable if
        // there was none.
        if (const char* v = std::getenv("XDG_DATA_HOME")) {
            old = v;
            hadOld = true;
        }
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~DataFolder()
    {
        if (hadOld)
            setenv("XDG_DATA_HOME", old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Members are constructed in declaration order, so data has already redirected XDG_DATA_HOME, and
// clock already exists, by the time app is built with the clock's address.
struct DiagFixture : ::testing::Test {
    DataFolder data;
    std::vector<std::string> log;
    FakeClock clock;
    DiagApp app{&clock};
    Probe* probe = nullptr;

    // The application's data folder (below the test's own).
    fs::path Data() { return fs::path(UserDataDir()); }

    void SetUp() override
    {
        app.Initialize();
        app.mLoadingHandled = true;
        // The probe covers the whole window and holds focus, so every key that gets past the
        // diagnostics shows in log; the log is cleared afterwards so only the test's own events
        // remain.
        probe = new Probe(&log, "p", 0, 0, app.mWidth, app.mHeight);
        probe->mWantsFocus = true;
        probe->mFill = Color(40, 90, 160);
        app.mWidgetManager->AddWidget(probe);
        app.mWidgetManager->SetFocus(probe);
        log.clear();
    }
    void TearDown() override
    {
        // The probe is removed from the manager before it is deleted, so the manager keeps no
        // pointer to freed memory.
        app.mWidgetManager->RemoveWidget(probe);
        delete probe;
    }

    void Send(uint32_t message, uintptr_t wParam = 0)
    {
        WindowMessage m;
        m.window = app.mWindow;
        m.message = message;
        m.wParam = wParam;
        // Each message is queued and then processed at once, so its effect is visible when Send
        // returns.
        app.HandleWindowMessage(m);
        app.ProcessInputQueue();
    }
    void Key(int key)
    {
        Send(WM_KEYDOWN, static_cast<uintptr_t>(key));
        Send(WM_KEYUP, static_cast<uintptr_t>(key));
    }
    void CtrlAltD()
    {
        // Presses Ctrl, then Alt, then D, and releases them in reverse order; keys pressed while
        // Alt is held arrive as WM_SYSKEYDOWN and WM_SYSKEYUP.
        Send(WM_KEYDOWN, VK_CONTROL);
        Send(WM_SYSKEYDOWN, VK_MENU);
        Send(WM_SYSKEYDOWN, KEY_D);
        Send(WM_SYSKEYUP, KEY_D);
        Send(WM_SYSKEYUP, VK_MENU);
        Send(WM_KEYUP, VK_CONTROL);
    }
    bool ReachedWidgets(int key)
    {
        // The probe is named "p", so a key that reached it appears as "p:keydown" followed by the
        // key code.
        return std::find(log.begin(), log.end(), "p:keydown " + std::to_string(key)) != log.end();
    }
    // Draws a whole frame now, as the loop's draw step does.
    void DrawFrame()
    {
        // Every widget is marked dirty and the clock moved 20 ms so that a full redraw happens; a
        // failing ASSERT here returns only from DrawFrame, not from the test.
        app.mWidgetManager->MarkAllDirty();
        clock.Advance(20);
        app.mNeedDraw = true;
        ASSERT_TRUE(app.DrawDirtyWidgets());
    }
    // The frame as it is on screen, as 0xRRGGBB.
    std::vector<uint32_t> ScreenPixels()
    {
        DDSurface& s = *app.mDisplay->mPrimarySurface;
        std::vector<uint32_t> out;
        for (int y = 0; y < app.mHeight; ++y)
            for (int x = 0; x < app.mWidth; ++x)
                out.push_back(FromNative(s.GetPixel(x, y)));
        return out;
    }
    uint32_t FromNative(uint32_t n)
    {
        // At 32 bits the low 24 bits are already RGB. Otherwise a 5-6-5 value is widened channel
        // by channel: native 0xFFFF becomes 0xF8FCF8.
        if (app.mDisplay->mDesktopDepth == 32)
            return n & 0xFFFFFF;
        // Widened with the low bits zero, as the image code reads 5-6-5.
        return (((n >> 11) & 0x1F) << 19) | (((n >> 5) & 0x3F) << 10) | ((n & 0x1F) << 3);
    }
};

// ---------------------------------------------------------------------------
// The key table.

TEST_F(DiagFixture, CtrlAltDFlipsTheKeysAndTwiceLeavesThemOff)
{
    EXPECT_FALSE(app.mDebugKeys);
    CtrlAltD();
    EXPECT_TRUE(app.mDebugKeys);
    CtrlAltD();
    EXPECT_FALSE(app.mDebugKeys);

    // D alone, or with only one of the two, flips nothing.
    Key(KEY_D);
    Send(WM_KEYDOWN, VK_CONTROL);
    Key(KEY_D);
    Send(WM_KEYUP, VK_CONTROL);
    EXPECT_FALSE(app.mDebugKeys);
}

TEST_F(DiagFixture, F9WithoutTheKeysIsAnOrdinaryKey)
{
    Key(KEY_F9);
    EXPECT_TRUE(ReachedWidgets(KEY_F9));
    EXPECT_TRUE(app.boxes.empty());

    CtrlAltD();
    // The log is cleared after enabling the keys, so only the second F9 is judged.
    log.clear();
    Key(KEY_F9);
    EXPECT_FALSE(ReachedWidgets(KEY_F9)) << "a used developer key stops there";
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "Memory Usage");
}

TEST_F(DiagFixture, WhichKeysGoOnToTheWidgets)
{
    CtrlAltD();
    // F2 is listed twice because its first press only starts timing and shows no box; the second
    // press shows Perf Results.
    struct Case {
        int key;
        bool reachesWidgets;
        const char* caption; // the box it shows, "" for none
    } cases[] = {
        {KEY_F2, true, ""},       {KEY_F2, true, "Perf Results"},
        {KEY_F3, true, ""},       {KEY_F4, true, ""},
        {KEY_F8, false, "Mode Switch"}, {KEY_F9, false, "Memory Usage"},
        {KEY_F10, false, ""},     {KEY_F11, false, ""},
        {KEY_R, true, ""},        {'A', true, ""},
    };
    for (const auto& c : cases) {
        log.clear();
        app.boxes.clear();
        Key(c.key);
        EXPECT_EQ(ReachedWidgets(c.key), c.reachesWidgets) << "key " << c.key;
        // The last box shown is the one compared, and an empty caption stands for no box at all.
        std::string shown = app.boxes.empty() ? "" : app.boxes.back().caption;
        EXPECT_EQ(shown, c.caption) << "key " << c.key;
    }
}

TEST_F(DiagFixture, DuringPlaybackEveryKeyGoesToTheHandlerFirst)
{
    // A demo plays: keys never reach the widgets, but the developer keys work
    // without the switch.
    app.mPlaying = true;
    ASSERT_FALSE(app.mDebugKeys);
    // Only key-downs are sent; they are enough to trigger the handler while a demo plays.
    Send(WM_KEYDOWN, KEY_F3);
    EXPECT_TRUE(app.mShowOverlay);
    Send(WM_KEYDOWN, KEY_F9);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "Memory Usage");
    EXPECT_FALSE(ReachedWidgets(KEY_F3));
    EXPECT_FALSE(ReachedWidgets(KEY_F9));
    app.mPlaying = false;
}

TEST_F(DiagFixture, AltRReportsThatNoConstantsChanged)
{
    CtrlAltD();
    // Alt+R is sent with Ctrl already released, since CtrlAltD releases every key it pressed.
    Send(WM_SYSKEYDOWN, VK_MENU);
    Send(WM_SYSKEYDOWN, KEY_R);
    Send(WM_SYSKEYUP, VK_MENU);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "MODVAL WARNING!");
    EXPECT_EQ(app.boxes[0].text, "WARNING: No file changes detected.  Files parsed: \r\n  none");
    EXPECT_TRUE(ReachedWidgets(KEY_R));
}

TEST_F(DiagFixture, F2MeasuresTheTimeBetweenTwoPresses)
{
    CtrlAltD();
    // The accumulator is set to 500 before each press to show that both presses reset it to 0.
    app.mTimeAccumulator = 500;
    Key(KEY_F2);
    EXPECT_TRUE(app.boxes.empty());
    EXPECT_EQ(app.mTimeAccumulator, 0.0) << "the update clock starts afresh";
    app.mTimeAccumulator = 500;
    Key(KEY_F2);
    EXPECT_EQ(app.mTimeAccumulator, 0.0);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "Perf Results");
    // The time must have at least one whole digit, exactly two decimals and a trailing newline.
    EXPECT_TRUE(std::regex_match(app.boxes[0].text, std::regex("Total Time: [0-9]+\\.[0-9][0-9]\n")))
        << app.boxes[0].text;
}

TEST_F(DiagFixture, F8SwitchesTheDisplayAndSaysTheNewState)
{
    CtrlAltD();
    ASSERT_FALSE(app.mDisplay->mIs3D);
    Key(KEY_F8);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "Mode Switch");
    // The display falls back to 2D where 3D cannot start; the box tells
    // whichever state the display is in now.
    EXPECT_EQ(app.boxes[0].text, std::string("3D-Mode: ") + (app.mDisplay->mIs3D ? "ON" : "OFF"));
    // The switch back is checked only when the first F8 actually reached 3D.
    if (app.mDisplay->mIs3D) {
        Key(KEY_F8);
        EXPECT_FALSE(app.mDisplay->mIs3D);
        EXPECT_EQ(app.boxes.back().text, "3D-Mode: OFF");
    }
}

TEST_F(DiagFixture, F4WithTheOverlayHiddenActsAsF3AndTwiceReturnsToItsMode)
{
    CtrlAltD();
    // F4 shows the overlay in the mode it last had (frame rate at first).
    Key(KEY_F4);
    // Mode 0 is the frame-rate mode the overlay starts in.
    EXPECT_TRUE(app.mShowOverlay);
    EXPECT_EQ(app.mOverlayMode, 0);
    // Showing the overlay sets mResetPending, which makes the next PrepareOverlay start counting
    // afresh.
    EXPECT_TRUE(app.Diagnostics()->mResetPending);

    // Shown: F4 steps the mode, twice is back where it started.
    Key(KEY_F4);
    EXPECT_EQ(app.mOverlayMode, 1);
    Key(KEY_F4);
    EXPECT_EQ(app.mOverlayMode, 0);
    Key(KEY_F4);
    EXPECT_EQ(app.mOverlayMode, 1);

    // Hidden in mouse mode, F4 shows it again in mouse mode.
    Key(KEY_F3);
    EXPECT_FALSE(app.mShowOverlay);
    Key(KEY_F4);
    EXPECT_TRUE(app.mShowOverlay);
    EXPECT_EQ(app.mOverlayMode, 1);
}

TEST_F(DiagFixture, FirstRateIsZeroThenTheMeasuredRate)
{
    CtrlAltD();
    Key(KEY_F3);
    app.PrepareOverlay();
    // The first PrepareOverlay after the overlay is shown reports 0 frames per second.
    EXPECT_EQ(app.Diagnostics()->mFps, 0);
    // 40 frames 25 ms apart: the stopwatch reaches a second on the 40th.
    for (int i = 0; i < 39; ++i) {
        clock.Advance(25);
        app.PrepareOverlay();
        EXPECT_EQ(app.Diagnostics()->mFps, 0) << "frame " << i;
    }
    clock.Advance(25);
    app.PrepareOverlay();
    EXPECT_EQ(app.Diagnostics()->mFps, 40);
    // The next second at 100 ms a frame.
    for (int i = 0; i < 10; ++i) {
        clock.Advance(100);
        app.PrepareOverlay();
    }
    EXPECT_EQ(app.Diagnostics()->mFps, 10);
    // Switching it off and on starts again at 0.
    Key(KEY_F3);
    Key(KEY_F3);
    // Even after 5000 ms, the first frame after the overlay is shown again reports 0, because the
    // reset is still pending.
    clock.Advance(5000);
    app.PrepareOverlay();
    EXPECT_EQ(app.Diagnostics()->mFps, 0);
}

TEST_F(DiagFixture, OverlayIsDrawnInTheBottomRightCornerOnly)
{
    DrawFrame();
    std::vector<uint32_t> before = ScreenPixels();
    CtrlAltD();
    Key(KEY_F3);
    DrawFrame();
    std::vector<uint32_t> after = ScreenPixels();

    DDImage* overlay = app.Diagnostics()->mOverlayImage;
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetWidth(), 50);
    // The box is 50 pixels wide and sits 10 pixels in from the right and bottom edges; in a
    // 640-wide window it covers columns 580 to 629.
    int left = app.mWidth - 50 - 10, right = app.mWidth - 10;
    int top = app.mHeight - overlay->GetHeight() - 10, bottom = app.mHeight - 10;
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < app.mHeight; ++y) {
        for (int x = 0; x < app.mWidth; ++x) {
            bool changed = before[y * app.mWidth + x] != after[y * app.mWidth + x];
            bool inside = x >= left && x < right && y >= top && y < bottom;
            (inside ? changedInside : changedOutside) += changed;
        }
    }
    EXPECT_EQ(changedOutside, 0);
    // The box is black over a blue background: all of it changed.
    EXPECT_EQ(changedInside, 50 * overlay->GetHeight());

    // Text was written: some pixels of the box are not black.
    int lit = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            lit += after[y * app.mWidth + x] != 0;
    EXPECT_GT(lit, 0);

    // Hidden again, the next frame is the frame without it.
    Key(KEY_F3);
    DrawFrame();
    // Once the overlay is hidden, a new frame must match the frame taken before it was shown,
    // pixel for pixel.
    EXPECT_EQ(ScreenPixels(), before);
}

TEST_F(DiagFixture, DemoTimeSitsFivePixelsAboveTheOverlay)
{
    app.mPlaying = true;
    // 3725 seconds is 1 h 2 min 5 s; the factor of 100 updates per second is what makes the text
    // "01:02:05".
    app.mDemoLength = 100 * 3725; // 1 h 2 min 5 s of updates
    app.mShowOverlay = true;
    app.Diagnostics()->mResetPending = true;
    app.PrepareOverlay();
    DevDiagnostics* d = app.Diagnostics();
    ASSERT_NE(d->mDemoTimeImage, nullptr);
    ASSERT_NE(d->mOverlayImage, nullptr);

    // Draw both onto a plain image of the screen's size and find the boxes.
    DDImage target(app.mDisplay);
    target.Create(app.mWidth, app.mHeight);
    Graphics g(&target);
    g.SetColor(Color(255, 0, 255));
    g.FillRect(0, 0, app.mWidth, app.mHeight);
    app.DrawOverlay(g);
    const uint32_t* bits = target.GetBits();
    ASSERT_NE(bits, nullptr);
    int h = d->mOverlayImage->GetHeight();
    // The overlay spans rows mHeight - h - 10 to mHeight - 11. A 5-pixel gap above it puts the
    // demo box's top at mHeight - h - demoHeight - 15.
    int demoTop = app.mHeight - h - d->mDemoTimeImage->GetHeight() - 15;
    // The background as it reads back in the display's format.
    auto magenta = [&](int x, int y) { return bits[y * app.mWidth + x] == bits[0]; };
    ASSERT_EQ(bits[0] & 0xF800F8, 0xF800F8u);
    // Corners of the demo-time box, and the gap between the two boxes.
    EXPECT_FALSE(magenta(app.mWidth - 60, demoTop));
    EXPECT_TRUE(magenta(app.mWidth - 60, demoTop - 1));
    EXPECT_TRUE(magenta(app.mWidth - 61, demoTop));
    EXPECT_FALSE(magenta(app.mWidth - 11, demoTop + d->mDemoTimeImage->GetHeight() - 1));
    EXPECT_TRUE(magenta(app.mWidth - 10, demoTop));
    // Each row of the gap, taken at column mWidth - 30, is still background; the row just below it
    // is the overlay's top row.
    for (int y = demoTop + d->mDemoTimeImage->GetHeight(); y < app.mHeight - h - 10; ++y)
        EXPECT_TRUE(magenta(app.mWidth - 30, y)) << y;
    EXPECT_FALSE(magenta(app.mWidth - 30, app.mHeight - h - 10));
    EXPECT_EQ(app.GetDemoTimeText(), "01:02:05");
    app.mPlaying = false;
}

// ---------------------------------------------------------------------------
// Screenshots.

TEST(ScreenshotNumbers, NextFreeNumber)
{
    struct Case {
        std::vector<std::string> names;
        int next;
    } cases[] = {
        {{}, 1},
        {{"image3.png", "image10.png"}, 11},
        {{"image3.png", "image10.png", "shot5.png", "image12.jpg", "image99.png.part", "imageX.png"}, 11},
        {{"image1.png", "image2.png"}, 3},
        {{"image007.png"}, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextScreenshotNumber(c.names), c.next) << ::testing::PrintToString(c.names);
}

TEST_F(DiagFixture, ScreenshotTakesTheNextNumberAndEqualsTheFrameOnScreen)
{
    fs::path shots = Data() / "_screenshots";
    fs::create_directories(shots);
    // With image3 and image10 present, the next screenshot must be image11; shot5.png does not
    // count.
    for (const char* name : {"image3.png", "image10.png", "shot5.png"})
        std::ofstream(shots / name) << "x";

    // Something that is not one colour, so that a shifted picture shows: a
    // box, and a picture with every level of every channel.
    Probe corner(nullptr, "c", 13, 7, 101, 55);
    corner.mFill = Color(250, 200, 10);
    // Red follows x, green follows y, and blue is (x + y) & 0xFF, so any offset or channel swap in
    // the screenshot changes pixels.
    struct Picture : Widget {
        MemoryImage image;
        Picture()
        {
            Resize(200, 100, 256, 256);
            image.Create(256, 256);
            uint32_t* bits = image.GetBits();
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    bits[y * 256 + x] = 0xFF000000u | x << 16 | y << 8 | ((x + y) & 0xFF);
            image.MarkPixelsChanged();
        }
        void Draw(Graphics* g) override { g->DrawImage(&image, 0, 0); }
    } picture;
    app.mWidgetManager->AddWidget(&corner);
    app.mWidgetManager->AddWidget(&picture);
    DrawFrame();
    // The widgets are removed straight after drawing; the checks below expect the screen still to
    // show them.
    app.mWidgetManager->RemoveWidget(&corner);
    app.mWidgetManager->RemoveWidget(&picture);

    app.mTimeAccumulator = 300;
    CtrlAltD();
    Key(KEY_F10);
    EXPECT_EQ(app.mTimeAccumulator, 0.0) << "no catch-up after a screenshot";
    ASSERT_TRUE(fs::exists(shots / "image11.png"));
    EXPECT_EQ(fs::path(app.mLastScreenshotPath), shots / "image11.png");

    auto png = ImageLib::ReadPNG((shots / "image11.png").string());
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, app.mWidth);
    ASSERT_EQ(png->height, app.mHeight);
    std::vector<uint32_t> screen = ScreenPixels();
    int mismatches = 0;
    for (size_t i = 0; i < screen.size(); ++i)
        mismatches += (png->pixels[i] & 0xFFFFFF) != screen[i];
    EXPECT_EQ(mismatches, 0) << std::hex << png->pixels[0] << " " << screen[0];
    // Screen pixel (233, 117) is picture pixel (33, 17): red 0x21, green 0x11 and blue 0x32 (33 +
    // 17 = 50). At 16 bits the value is first packed to 5-6-5 and then widened.
    uint32_t drawn = app.mDisplay->mDesktopDepth == 32 ? 0x211132u : FromNative((0x21 >> 3) << 11 | (0x11 >> 2) << 5 | 0x32 >> 3);
    EXPECT_EQ(screen[(100 + 17) * app.mWidth + 200 + 33], drawn) << "the picture is on screen as drawn";
    // On row 7, column 13 is the first column of the yellow box and column 12 lies outside it, so
    // the two must differ.
    EXPECT_NE(png->pixels[7 * app.mWidth + 13], png->pixels[7 * app.mWidth + 12]) << "the yellow box is in place";

    Key(KEY_F10);
    EXPECT_TRUE(fs::exists(shots / "image12.png"));
    // Nothing but the pictures is left in the folder.
    int files = 0;
    for (auto& e : fs::directory_iterator(shots)) {
        ++files;
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
    }
    // Five files: the three placed beforehand, image11.png and image12.png.
    EXPECT_EQ(files, 5);
}

TEST_F(DiagFixture, ScreenshotThatCannotBeWrittenLeavesNothingAndTheGameRuns)
{
    DrawFrame();
    CtrlAltD();
    // "_screenshots" cannot be a folder: a file is in the way.
    fs::create_directories(Data());
    // A file named _screenshots stops the folder from being created; F10 must fail without
    // replacing it.
    std::ofstream(Data() / "_screenshots") << "in the way";
    Key(KEY_F10);
    EXPECT_TRUE(fs::is_regular_file(Data() / "_screenshots"));
    fs::remove(Data() / "_screenshots");

    // A full disk: the file may not grow beyond a few bytes.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that writing past the 100-byte limit returns an error instead of
    // ending the process; both the limit and the handler are restored right after the key.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Key(KEY_F10);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(fs::is_directory(Data() / "_screenshots"));
    // The folder may be created, but no partial image may remain in it.
    EXPECT_TRUE(fs::is_empty(Data() / "_screenshots")) << "no half-written picture";

    // The game goes on, and the next screenshot works.
    DrawFrame();
    Key(KEY_F10);
    // The folder is empty again, so numbering starts over at image1.
    EXPECT_TRUE(fs::exists(Data() / "_screenshots" / "image1.png"));
}

// ---------------------------------------------------------------------------
// The image dump.

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The rows of the dump's table: the cells' texts, row by row.
std::vector<std::vector<std::string>> TableRows(const std::string& html)
{
    std::vector<std::vector<std::string>> rows;
    // The non-greedy groups stop at the first closing tag, and each closing tag must be followed
    // directly by a newline.
    std::regex row("<TR>\n([\\s\\S]*?)</TR>\n");
    std::regex cell("<TD[^>]*>([\\s\\S]*?)</TD>\n");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it) {
        std::string body = (*it)[1];
        std::vector<std::string> cells;
        for (auto c = std::sregex_iterator(body.begin(), body.end(), cell); c != std::sregex_iterator(); ++c)
            cells.push_back((*c)[1]);
        rows.push_back(cells);
    }
    return rows;
}

// Checks that every tag is closed in order, apart from the ones HTML leaves
// open (BR, IMG) and the table row the totals line leaves implicit.
bool TagsBalance(const std::string& html, std::string& why)
{
    std::vector<std::string> open;
    // Group 1 captures the slash of a closing tag and group 2 the tag name; attributes are
    // skipped.
    std::regex tag("<(/?)([A-Za-z]+)[^>]*>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2];
        if (name == "BR" || name == "IMG")
            continue;
        if ((*it)[1].length() == 0) {
            open.push_back(name);
        } else {
            // A closing tag must match the most recently opened tag that is still open.
            if (open.empty() || open.back() != name) {
                why = "unexpected </" + name + ">";
                return false;
            }
            open.pop_back();
        }
    }
    // The message names the innermost tag left open.
    why = open.empty() ? "" : "unclosed <" + open.back() + ">";
    return open.empty();
}

TEST_F(DiagFixture, DumpListsEveryImageWithItsForms)
{
    // A 100 x 50 image with only its pixel form, and a palettised one.
    auto* plain = new MemoryImage();
    plain->Create(100, 50);
    uint32_t* bits = plain->GetBits();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            bits[y * 100 + x] = 0xFF000000u | (x * 2 << 16) | (y * 5 << 8) | 0x40;
    plain->MarkPixelsChanged();
    // A 100 x 50 image of 4-byte pixels takes 20,000 bytes.
    ASSERT_EQ(plain->BitsMemorySize(), 20000u);
    ASSERT_EQ(plain->PaletteMemorySize(), 0u);

    CtrlAltD();
    Key(KEY_F11);
    fs::path dump = Data() / "_dump";
    std::string html = ReadAll(dump / "imagelist.html");
    ASSERT_FALSE(html.empty());
    // rfind at position 0 checks that the page begins with this header.
    EXPECT_EQ(html.rfind("<HTML><BODY BGCOLOR=EEEEFF><CENTER><FONT SIZE=+2><B>", 0), 0u);
    // The header must carry a timestamp shaped like "Mon Jan  2 15:04:05 2006": a space-padded day
    // and a four-digit year.
    EXPECT_TRUE(std::regex_search(html, std::regex("<B>[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n</B></FONT><BR>\n")));
    std::string why;
    EXPECT_TRUE(TagsBalance(html, why)) << why;
    EXPECT_NE(html.find("</TABLE></CENTER></BODY></HTML>"), std::string::npos);

    auto rows = TableRows(html);
    // There is one table row for each image in app.mImages.
    ASSERT_EQ(rows.size(), app.mImages.size());
    // The plain image's row.
    int found = -1;
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k].size() > 1 && rows[k][1] == "100 x 50<BR>20,000 bytes")
            found = static_cast<int>(k);
    ASSERT_GE(found, 0) << html;
    // The first cell links img and thumb files numbered by the row's index; after the size and
    // mBits cells, ten &nbsp; cells fill the columns for forms and flags this image lacks.
    std::vector<std::string> expected = {
        "<A HREF=" + FormatString("img%04d.png", found) + "><IMG SRC=" + FormatString("thumb%04d.jpg", found) +
            " WIDTH=64 HEIGHT=64></A>",
        "100 x 50<BR>20,000 bytes",
        "mBits<BR>20,000",
    };
    for (int i = 0; i < 10; ++i)
        expected.push_back("&nbsp;");
    EXPECT_EQ(rows[found], expected);

    // Rows go by decreasing size, every file they name exists and decodes, and
    // the totals add up.
    long long sum = 0, previous = -1;
    for (size_t k = 0; k < rows.size(); ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(rows[k][1], m, std::regex("^(\\d+) x (\\d+)<BR>([0-9,]+) bytes$")));
        std::string digits = m[3];
        // The grouping commas are removed before parsing, so "20,000" becomes 20000.
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        long long total = std::stoll(digits);
        if (previous >= 0) {
            EXPECT_LE(total, previous);
        }
        previous = total;
        sum += total;
        int w = std::stoi(m[1]), h = std::stoi(m[2]);
        // Files are numbered by row index, so row k names imgk.png and thumbk.jpg, each padded to
        // four digits.
        auto full = ImageLib::ReadPNG((dump / FormatString("img%04d.png", static_cast<int>(k))).string());
        auto thumb = ImageLib::ReadJPEG((dump / FormatString("thumb%04d.jpg", static_cast<int>(k))).string());
        ASSERT_TRUE(full) << k;
        ASSERT_TRUE(thumb) << k;
        EXPECT_EQ(full->width, w);
        EXPECT_EQ(full->height, h);
        EXPECT_EQ(thumb->width, 64);
        EXPECT_EQ(thumb->height, 64);
    }
    // The page's stated total must equal the sum of every row's size, grouped the same way.
    EXPECT_NE(html.find("Total Image Allocation: " + GroupDigits(static_cast<int>(sum)) + " bytes<BR>\n"),
              std::string::npos);
    EXPECT_NE(html.find("<TD>Totals</TD>\n<TD>" + GroupDigits(static_cast<int>(sum)) + "</TD>\n"), std::string::npos);

    // The plain image's picture is its pixels.
    auto full = ImageLib::ReadPNG((dump / FormatString("img%04d.png", found)).string());
    ASSERT_TRUE(full);
    for (int i = 0; i < 100 * 50; ++i)
        ASSERT_EQ(full->pixels[i], plain->mBits[i]) << i;
    EXPECT_EQ(plain->PaletteMemorySize(), 0u) << "the dump leaves the image's own forms alone";
    delete plain;

    // Only the listed files are in the folder.
    for (auto& e : fs::directory_iterator(dump)) {
        std::string name = e.path().filename().string();
        // Only the page, full images and thumbnails may be in the folder; any other name fails.
        EXPECT_TRUE(std::regex_match(name, std::regex("imagelist\\.html|img\\d{4}\\.png|thumb\\d{4}\\.jpg"))) << name;
    }
}

TEST_F(DiagFixture, DumpReplacesTheOldFolderAndListsFlagsAndForms)
{
    // A stale subfolder and file are planted to show the dump clears the folder before writing.
    fs::create_directories(Data() / "_dump" / "old");
    std::ofstream(Data() / "_dump" / "img9999.png") << "stale";

    auto* image = new MemoryImage();
    image->Create(20, 10);
    std::fill(image->GetBits(), image->GetBits() + 200, 0x80FF0000u);
    image->MarkPixelsChanged();
    image->SetVolatile(true);
    image->ForceAlphaFlags(true, true);
    // Palletizing and asking for run-length alpha data give the image extra forms, each with its
    // own cell and size.
    ASSERT_TRUE(image->Palletize());
    image->GetRLAlphaData();

    CtrlAltD();
    Key(KEY_F11);
    EXPECT_FALSE(fs::exists(Data() / "_dump" / "old"));
    EXPECT_FALSE(fs::exists(Data() / "_dump" / "img9999.png"));
    auto rows = TableRows(ReadAll(Data() / "_dump" / "imagelist.html"));
    // The size cell shows the sum of all five forms' sizes.
    size_t total = image->BitsMemorySize() + image->PaletteMemorySize() + image->NativeAlphaMemorySize() +
                   image->RLAlphaMemorySize() + image->RLAdditiveMemorySize();
    std::vector<std::string> expected = {
        "20 x 10<BR>" + GroupDigits(static_cast<int>(total)) + " bytes",
        image->BitsMemorySize() ? "mBits<BR>" + GroupDigits(static_cast<int>(image->BitsMemorySize())) : "&nbsp;",
        "Palletized<BR>1,224",
        "&nbsp;",
        "&nbsp;",
        "Volatile",
        "Forced",
        "HasAlpha",
        "HasTrans",
        image->NativeAlphaMemorySize() ? "NativeAlpha<BR>" + GroupDigits(static_cast<int>(image->NativeAlphaMemorySize())) : "&nbsp;",
        "RLAlpha<BR>200",
        "&nbsp;",
    };
    bool seen = false;
    for (const auto& row : rows) {
        // The matching row has 13 cells; the link cell is skipped because its file number depends
        // on the row's position.
        if (row.size() == 13 && row[1].rfind("20 x 10", 0) == 0) {
            seen = true;
            EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()), expected);
        }
    }
    EXPECT_TRUE(seen);
    delete image;
}

TEST_F(DiagFixture, DumpGivesUpQuietlyWhenItsFolderCannotBeMade)
{
    // A file named like the folder's parent makes every attempt fail.
    fs::path blocked = data.dir / "blocked";
    std::ofstream(blocked) << "x";
    // A regular file stands where the data folder should be, so no folder can ever be made under
    // it.
    setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    uint32_t before = clock.mNow;
    CtrlAltD();
    Key(KEY_F11);
    // Tried every 100 ms for a bounded time, then given up.
    EXPECT_GT(clock.mNow - before, 1000u);
    EXPECT_LT(clock.mNow - before, 10000u);
    EXPECT_TRUE(fs::is_regular_file(blocked));
    // The real folder is restored before the next key so later handling does not meet the blocked
    // path.
    setenv("XDG_DATA_HOME", data.dir.c_str(), 1);
    // The game goes on.
    Key('A');
    EXPECT_TRUE(ReachedWidgets('A'));
}

TEST(DumpThumbnail, SamplesTheSourceAtPixelCentres)
{
    struct Case {
        int width, height;
    } cases[] = {{100, 50}, {64, 64}, {1, 1}, {200, 7}, {3, 130}};
    for (const auto& c : cases) {
        std::vector<uint32_t> src(static_cast<size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                src[y * c.width + x] = static_cast<uint32_t>(y << 16 | x);
        ImageLib::Image t = MakeThumbnail(src.data(), c.width, c.height);
        ASSERT_EQ(t.width, 64);
        ASSERT_EQ(t.height, 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Centre of thumbnail pixel x is at (x + 0.5) / 64 of the width.
                int col = (2 * x + 1) * c.width / 128, row = (2 * y + 1) * c.height / 128;
                ASSERT_EQ(t.pixels[y * 64 + x], static_cast<uint32_t>(row << 16 | col))
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The memory report.

TEST_F(DiagFixture, MemoryReportWithoutTexturesOrHardwareTest)
{
    app.ShowMemoryUsage();
    ASSERT_EQ(app.boxes.size(), 1u);
    const std::string& text = app.boxes[0].text;
    // The report must begin with the 3D line and the blank line after it.
    EXPECT_EQ(text.rfind("3D-Mode Off (3D is Unsupported on this system)\r\n\r\n", 0), 0u) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\r\n\r\nVideo Memory: [0-9,]+/[0-9,]+ KB\r\n\r\n")));
    // With no texture hook, every texture line reports 0 textures and 0 KB.
    EXPECT_NE(text.find("\r\n\r\nTexture Memory: 0 KB\r\nA8R8G8B8: 0 - 0 KB\r\nA4R4G4B4: 0 - 0 KB\r\n"
                        "R5G6B5: 0 - 0 KB\r\nPalette8: 0 - 0 KB\r\n"),
              std::string::npos)
        << text;
}

TEST_F(DiagFixture, MemoryReportCountsTexturesByFormat)
{
    // Stand-in texture data and a renderer hook that reports it.
    static std::map<const MemoryImage*, std::pair<size_t, int>> textures;
    gDiagnosticsHooks.textureInfo = [](const MemoryImage& image, size_t& bytes, int& format) {
        auto it = textures.find(&image);
        if (it == textures.end())
            return false;
        bytes = it->second.first;
        format = it->second.second;
        return true;
    };
    struct Case {
        size_t bytes;
        int format;
    } cases[] = {{64 * 1024, 1}, {32 * 1024, 1}, {8 * 1024, 2}, {2048 + 1024, 8}};
    std::vector<std::unique_ptr<MemoryImage>> images;
    for (const auto& c : cases) {
        auto image = std::make_unique<MemoryImage>();
            image->Create(4, 4);
        // Any non-null pointer marks the image as having texture data; it is cleared, together
        // with the hook and the map, right after the report.
        image->mTextureData = reinterpret_cast<TextureData*>(image.get());
        textures[image.get()] = {c.bytes, c.format};
        images.push_back(std::move(image));
    }
    app.ShowMemoryUsage();
    for (auto& image : images)
        image->mTextureData = nullptr;
    gDiagnosticsHooks.textureInfo = nullptr;
    textures.clear();

    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_NE(app.boxes[0].text.find("Texture Memory: 107 KB\r\nA8R8G8B8: 2 - 96 KB\r\nA4R4G4B4: 1 - 8 KB\r\n"
                                     "R5G6B5: 0 - 0 KB\r\nPalette8: 1 - 3 KB\r\n"),
              std::string::npos)
        << app.boxes[0].text;
}

// ---------------------------------------------------------------------------
// Clipboard and the confirmation sound.

TEST_F(DiagFixture, ClipboardGetsTheTextExceptDuringPlayback)
{
    app.CopyToClipboard("first");
    std::string got = GetClipboardText();
    // An empty read after a copy means the clipboard keeps nothing here, so the test is skipped.
    if (got.empty())
        GTEST_SKIP() << "this video driver keeps no clipboard";
    EXPECT_EQ(got, "first");
    app.CopyToClipboard("caf\xE9 \x80");
    // Byte 0xE9 becomes U+00E9 and 0x80 becomes the euro sign, each encoded in UTF-8.
    EXPECT_EQ(GetClipboardText(), "caf\xC3\xA9 \xE2\x82\xAC") << "Windows-1252 text reaches the desktop as UTF-8";
    app.mPlaying = true;
    app.CopyToClipboard("during the demo");
    app.mPlaying = false;
    // Text copied during playback is ignored, so the clipboard keeps what was there before.
    EXPECT_EQ(GetClipboardText(), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(ClipboardText, WindowsCodePageToUtf8)
{
    // In these cases, bytes 0xA0 to 0xFF map to the code point of the same value, 0x80 to 0x9F to
    // their Windows-1252 characters, and the unassigned 0x81 and 0x8D to C1 controls; an empty
    // string stays empty.
    struct Case {
        std::string ansi, utf8;
    } cases[] = {
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        {"\x80", "\xE2\x82\xAC"},         // euro sign
        {"\x85", "\xE2\x80\xA6"},         // ellipsis
        {"\x9F", "\xC5\xB8"},              // Y with diaeresis
        {"\x81\x8D", "\xC2\x81\xC2\x8D"}, // unassigned: kept as the control characters
        {"\xA0\xE9\xFF", "\xC2\xA0\xC3\xA9\xC3\xBF"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << ::testing::PrintToString(c.ansi);
}

TEST(ConfirmationSound, CtrlAltDPlaysOurOwnSoundThroughTheMixer)
{
    // The program runs in its own folder, where the build put the data.
    fs::path before = fs::current_path();
    // The working directory moves to the executable's folder, read from /proc/self/exe, so the
    // relative sound path resolves; it is restored at the end.
    fs::current_path(fs::read_symlink("/proc/self/exe").parent_path());
    ASSERT_TRUE(fs::exists("sounds/menucommand.ogg"));
    // Offline output is turned on before Initialize, so the test pulls samples with Render instead
    // of a device playing them.
    Mixer::SetOfflineOutput(true);
    {
        FakeClock clock;
        DiagApp app(&clock);
        app.mNoSound = false;
        app.Initialize();
        ASSERT_TRUE(Mixer::Shared().IsOpen());
        // Silence before.
        std::vector<int16_t> out(2 * 2048);
        ASSERT_TRUE(Mixer::Shared().Render(out.data(), 2048));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));

        WindowMessage m;
        m.window = app.mWindow;
        // Only key-downs are sent, and the queue is processed once; that is enough to turn the
        // keys on and play one sound.
        for (auto [message, key] : {std::pair<uint32_t, int>{WM_KEYDOWN, VK_CONTROL}, {WM_SYSKEYDOWN, VK_MENU},
                                    {WM_SYSKEYDOWN, KEY_D}}) {
            m.message = message;
            m.wParam = static_cast<uintptr_t>(key);
            app.HandleWindowMessage(m);
        }
        app.ProcessInputQueue();
        EXPECT_TRUE(app.mDebugKeys);
        EXPECT_EQ(app.Diagnostics()->mSoundsPlayed, 1);
        ASSERT_TRUE(Mixer::Shared().Render(out.data(), 2048));
        int peak = 0;
        for (int16_t v : out)
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        // A peak above 1000, out of a 16-bit range of 32767, shows that real audio was mixed in.
        EXPECT_GT(peak, 1000) << "the sound is heard";
    }
    Mixer::SetOfflineOutput(false);
    fs::current_path(before);
}

} // namespace
