/*
 * Tests the 3D drawing path against the 2D one and the code that chooses between them. Pictures
 * are compared by PSNR, using CapturingDisplay's captured 2D frame and the 3D frame read with
 * ReadScreen. A RendererScope installs a factory that builds StandInRenderer objects, so a test
 * can make the renderer fail, name a card or break additive drawing. The tests set globals (the
 * image pointers, font1, gMoves) and registry or settings values under their own KivoTest keys,
 * and they clear these before or after a run so that one run's leftovers do not steer the next.
 */
#include "support/AppAccess.h"
#include "DisplayTestSupport.h"
#include "GpuTestSupport.h"
#include "app/AppTestSupport.h"
#include "fonts/ImageFont.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/D3DInterface.h"
#include "graphics/Graphics.h"
#include "platform/SettingsStore.h"
#include "resources/ImageLib.h"
#include "graphics/DXResult.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace Kivo {
// Read after the 2D fallback to check that the failure did not leave the display marked as lost.
extern bool gDisplayLost;
}

using namespace Kivo;
using namespace KivoTest;
using namespace Quolt;

namespace {

// The game's pictures and font as the asset generator made them, beside the
// program in the build tree.
class GamePictures {
public:
    // Reads the five pictures, then puts their raw pointers into the globals imageBoard,
    // imageBall, imageCellD, imageCellH and imageCellN; the unique_ptr members keep ownership, so
    // the globals are only valid while this object lives.
    GamePictures()
    {
        board = Read("board");
        ball = Read("ball");
        arrow = Read("cell_arrow");
        goal = Read("cell_goal");
        empty = Read("cell_empty");
        imageBoard = board.get();
        imageBall = ball.get();
        imageCellD = arrow.get();
        imageCellH = goal.get();
        imageCellN = empty.get();
    }
    // Clears those globals and font1 so nothing points at freed images, and so a failing ASSERT
    // that returns early still leaves font1 cleared.
    ~GamePictures()
    {
        imageBoard = imageBall = imageCellD = imageCellH = imageCellN = nullptr;
        font1 = nullptr;
    }
    // True only when all five reads succeeded; the board test stops with a message otherwise.
    bool Loaded() const { return board && ball && arrow && goal && empty; }

    // The path is relative to the working directory, so the test must run from a folder beside
    // bin; an unreadable file gives null, and otherwise the decoded pixels are copied into a new
    // MemoryImage.
    static std::unique_ptr<MemoryImage> Read(const std::string& name)
    {
        std::unique_ptr<ImageLib::Image> file = ImageLib::ReadImage("../bin/images/" + name + ".png");
        if (!file)
            return nullptr;
        auto image = std::make_unique<MemoryImage>();
        image->SetBits(file->pixels.data(), file->width, file->height);
        return image;
    }

    std::unique_ptr<MemoryImage> board, ball, arrow, goal, empty;
};

// A board in a fixed state: every kind of cell in every place pattern, balls
// on and between cells, a score and a move count.
void SetKnownState(Board& board)
{
    // Cell i gets kind (i * 7 + i / 18) % 6: cells 0 to 5 of row 0 get kinds 0 to 5 (empty through
    // goal), and because i / 18 adds one per row, row 1 starts at 127 % 6 = 1, so each row's
    // pattern is shifted.
    static const int kinds[6] = {Board::CELL_EMPTY, Board::CELL_UP,   Board::CELL_RIGHT,
                                 Board::CELL_DOWN,  Board::CELL_LEFT, Board::CELL_GOAL};
    for (int i = 0; i < 18 * 18; ++i)
        board.mCells[i] = kinds[(i * 7 + i / 18) % 6];
    board.mBalls.clear();
    // Nine balls at column (k * 5) % 18 and row (k * 7 + 3) % 18; for example, k = 1 gives (5,
    // 10). The offsets of 0 to 22 pixels put some balls between cells, and none of the rows is 0,
    // which the per-cell comparison below relies on.
    for (int k = 0; k < 9; ++k) {
        Ball ball;
        ball.col = (k * 5) % 18;
        ball.row = (k * 7 + 3) % 18;
        ball.offsetX = static_cast<float>((k % 3) * 11);
        ball.offsetY = static_cast<float>((k % 4) * 7);
        board.mBalls.push_back(ball);
    }
    board.mState = Board::STATE_PLAYING;
    board.mScore = 1234;
    // The move count is the global gMoves, not a Board member.
    gMoves = 56;
}

TEST(D3DBoard, TheBoardDrawnIn3DMatchesThe2DPicture)
{
    GamePictures pictures;
    ASSERT_TRUE(pictures.Loaded()) << "the game's data must be built beside the program";
    KivoTest::Exposed<Quolt::GameApp> app;
    WidgetManager wm(&app);
    std::unique_ptr<ImageFont> font = std::make_unique<ImageFont>(&app, "../bin/fonts/font1.txt");
    font1 = font.get();
    Board board(&app);
    // Board drawing fills the same 800 x 600 area as both displays.
    board.Resize(0, 0, 800, 600);
    SetKnownState(board);

    // The 2D display; Redraw copies the finished frame into mFrame, which must then hold exactly
    // 800 x 600 pixels.
    CapturingDisplay flat(32, 800, 600);
    ASSERT_EQ(flat.Init(nullptr, true), DDInterface::RESULT_OK);
    {
        // The Graphics lives only in this block, so it is gone before the frame is captured.
        Graphics g(flat.GetScreenImage());
        board.Draw(&g);
    }
    ASSERT_TRUE(flat.Redraw(nullptr));
    ASSERT_EQ(flat.mFrame.size(), 800u * 600u);

    CapturingDisplay gpu(32, 800, 600);
    // mIs3D must be set before Init for the display to start on the 3D path.
    gpu.mIs3D = true;
    ASSERT_EQ(gpu.Init(nullptr, true), DDInterface::RESULT_OK) << gpu.mErrorText;
    {
        Graphics g(gpu.GetScreenImage());
        board.Draw(&g);
    }
    std::vector<uint32_t> frame;
    // The 3D frame is read back before Redraw presents it, and no renderer error text may be left
    // after the draw.
    ASSERT_TRUE(gpu.mD3DInterface->ReadScreen(frame));
    ASSERT_TRUE(gpu.Redraw(nullptr));
    EXPECT_TRUE(D3DInterface::ErrorText().empty()) << D3DInterface::ErrorText();

    // Whole-frame PSNR of at least 30 dB is required; the value is also recorded as a test
    // property.
    const double whole = Psnr(frame.data(), flat.mFrame.data(), frame.size());
    EXPECT_GE(whole, 30.0);
    RecordProperty("psnr", std::to_string(whole));

    // Every cell in its place: each 32 x 32 cell agrees on its own, while
    // two different kinds of cell are far apart, so a cell drawn turned or
    // moved would not pass.
    auto cellPsnr = [&](const std::vector<uint32_t>& a, int ca, int ra, const std::vector<uint32_t>& b, int cb,
                        int rb) {
        // Cell (c, r) starts at pixel x = 12 + 32c, y = 12 + 32r in the 800-wide frame; for
        // example, cell (1, 0) starts at offset 12 * 800 + 44 = 9644. Psnr is given the 32 x 32
        // pixel count together with the 800-pixel frame rows and the 32-pixel block width.
        const size_t oa = static_cast<size_t>(12 + 32 * ra) * 800 + 12 + 32 * ca;
        const size_t ob = static_cast<size_t>(12 + 32 * rb) * 800 + 12 + 32 * cb;
        return Psnr(a.data() + oa, b.data() + ob, 32 * 32, 800, 800, 32);
    };
    // Starts above any expected value so that the first cell sets it; the lowest cell PSNR is
    // recorded.
    double worst = 99;
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 18; ++col) {
            const double p = cellPsnr(frame, col, row, flat.mFrame, col, row);
            worst = std::min(worst, p);
            EXPECT_GE(p, 30.0) << "cell " << col << ", " << row;
        }
    RecordProperty("worst_cell_psnr", std::to_string(worst));
    // Cells 1..5 of the first row are up, right, down, left and goal cells
    // (cell 0 is empty), and none of them has a ball.
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_LT(cellPsnr(flat.mFrame, a, 0, flat.mFrame, b, 0), 20.0) << a << " vs " << b;
    // Cleared before the font is destroyed at the end of the test.
    font1 = nullptr;
}

// A widget that fills the screen with one colour every frame.
class Painter : public Widget {
public:
    // Fills its whole area with mColor on every draw. The default 0x2090C0 is the colour the
    // screenshot test expects to read back.
    void Draw(Graphics* g) override
    {
        g->SetColor(mColor);
        g->FillRect(0, 0, mWidth, mHeight);
    }
    Color mColor = Color(0x20, 0x90, 0xC0);
};

TEST(D3DFallback, ARendererFailureDuringPlayGoesBackTo2DAndPlayGoesOn)
{
    FakeClock clock;
    TestApp app(&clock);
    // A key of its own, with any error value left over from an earlier run erased, so the read
    // below sees only this run's error.
    app.mRegistryKey = "KivoTest\\Fallback3D";
    app.RegistryEraseValue("Test3D\\RuntimeError");
    auto* display = new CapturingDisplay(32, 640, 480, &app);
    app.mDisplay = display; // the application keeps and deletes it
    StandInRenderer* renderer = nullptr;
    // The factory keeps a raw pointer to the renderer it makes so the test can switch on
    // mFailDraws later; the factory's other arguments are unused.
    RendererScope scope([&](void*, int w, int h, std::string&) {
        auto r = std::make_unique<StandInRenderer>(w, h);
        renderer = r.get();
        return std::unique_ptr<GpuRenderer>(std::move(r));
    });
    app.Initialize();
    ASSERT_TRUE(display->mInitialised);
    Painter painter;
    painter.Resize(0, 0, 640, 480);
    app.mWidgetManager->AddWidget(&painter);

    // The switch the developer key uses.
    app.Set3DMode(true, true);
    ASSERT_TRUE(display->mIs3D);
    ASSERT_NE(renderer, nullptr);
    painter.MarkDirty();
    app.DrawDirtyWidgets();
    EXPECT_GT(renderer->mShown, 0);
    // The number of presents so far, taken before the failure, is the baseline that later frames
    // must exceed.
    const int frames2D = display->mPresents;

    // The device fails in the middle of play.
    renderer->mFailDraws = true;
    // A new colour, so the pixel check below proves that a frame drawn after the failure reached
    // the screen.
    painter.mColor = Color(0xC0, 0x40, 0x10);
    painter.MarkDirty();
    app.DrawDirtyWidgets();
    // After the failure the display is back on 2D but still initialised.
    EXPECT_FALSE(display->mIs3D);
    EXPECT_TRUE(display->mInitialised);

    uint32_t type = 0;
    uint8_t text[256];
    // length goes in as the buffer size and comes back as the byte count of the stored text.
    uint32_t length = sizeof(text);
    ASSERT_TRUE(app.RegistryRead("Test3D\\RuntimeError", type, text, length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), length), "DrawPrimitive (Rect): " +
                                                                        DirectXResultName(DDERR_GENERIC));

    // The next frame is drawn in 2D and reaches the screen.
    app.DrawDirtyWidgets();
    painter.MarkDirty();
    app.DrawDirtyWidgets();
    EXPECT_GT(display->mPresents, frames2D);
    EXPECT_FALSE(gDisplayLost);
    // FromNative(32, ...) turns the captured pixel into 0xRRGGBB; it must be the colour set after
    // the failure, C0 40 10.
    EXPECT_EQ(FromNative(32, display->FramePixel(5, 5)), 0xC04010u);

    // The widget is removed before the local painter is destroyed, and the error value is erased
    // for the next run.
    app.mWidgetManager->RemoveWidget(&painter);
    app.RegistryEraseValue("Test3D\\RuntimeError");
}

} // namespace

namespace {

// Counts the calls to OnFreshTestVerdict, that is, how many times a test verdict was newly made
// rather than read from the cache.
class VerdictApp : public TestApp {
public:
    void OnFreshTestVerdict() override { ++mFreshVerdicts; }
    int mFreshVerdicts = 0;
};

TEST(D3DAutomatic, TheVerdictDecidesWhether3DIsUsed)
{
    // A case gives the app flags and the renderer's card name and fault, plus the expected result:
    // whether 3D ends up on and whether the verdict was fresh.
    struct Case {
        const char* name;
        bool auto3D, forced3D;
        const char* card;
        bool breakAdditive;
        bool cachedFirst; // run once before, so that this run takes the cache
        bool is3D, fresh;
    };
    // As the rows read, a forced run takes 3D on a cached warning but not on a fresh one, and
    // never on a cached failure from broken additive drawing.
    const Case cases[] = {
        {"automatic, known card, all passes", true, false, "NVIDIA GeForce", false, false, true, true},
        {"automatic, unknown card: a warning", true, false, "llvmpipe (LLVM)", false, false, false, true},
        {"automatic, cached warning", true, false, "llvmpipe (LLVM)", false, true, false, false},
        {"forced, fresh warning", false, true, "llvmpipe (LLVM)", false, false, false, true},
        {"forced, cached warning", false, true, "llvmpipe (LLVM)", false, true, true, false},
        {"forced, cached failure", false, true, "NVIDIA GeForce", true, true, false, false},
        {"neither: no test", false, false, "NVIDIA GeForce", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string card = c.card;
        bool breakAdditive = c.breakAdditive;
        // The factory captures card and breakAdditive by reference, so each renderer it builds
        // takes this case's values; each has 64 MiB (64 << 20 bytes) of video memory.
        RendererScope scope([&](void*, int w, int h, std::string&) {
            auto r = std::make_unique<StandInRenderer>(w, h);
            r->mInfo.mGLRenderer = card;
            r->mVideoMemory = 64u << 20;
            r->mBreakAdditive = breakAdditive;
            return std::unique_ptr<GpuRenderer>(std::move(r));
        });
        auto run = [&](VerdictApp& app, CapturingDisplay& display) {
            app.mRegistryKey = "KivoTest\\Automatic3D";
            app.mAuto3D = c.auto3D;
            app.mTest3D = c.forced3D;
            // When 3D is forced, the display starts with mIs3D set, before Init runs the choice.
            display.mIs3D = c.forced3D;
            EXPECT_EQ(display.Init(nullptr, true), DDInterface::RESULT_OK) << display.mErrorText;
        };
        {
            VerdictApp app;
            app.mRegistryKey = "KivoTest\\Automatic3D";
            // Erasing the stored Version under Test3D makes the first run of each case test afresh
            // instead of reading a verdict left by an earlier case.
            SettingsStore store(SettingsStore::FileForKey(app.mRegistryKey));
            store.Erase("SOFTWARE\\KivoTest\\Automatic3D\\Test3D", "Version");
        }
        // A first run stores the verdict, so the run checked below reads it from the cache and
        // must report no fresh verdict.
        if (c.cachedFirst) {
            VerdictApp app;
            CapturingDisplay display(32, 64, 48, &app);
            run(app, display);
        }
        VerdictApp app;
        CapturingDisplay display(32, 64, 48, &app);
        run(app, display);
        EXPECT_EQ(display.mIs3D, c.is3D);
        EXPECT_EQ(display.mInitialised, true);
        EXPECT_EQ(app.mFreshVerdicts, c.fresh ? 1 : 0);
        // The tester object exists exactly when either flag asked for 3D.
        if (c.auto3D || c.forced3D)
            ASSERT_NE(display.mD3DTester, nullptr);
        else
            EXPECT_EQ(display.mD3DTester, nullptr);
    }
}

} // namespace

namespace {

TEST(D3DAutomatic, AFreshVerdictErasesTheStoredChoice)
{
    // This card name gives a warning verdict, as in the automatic test's cases.
    RendererScope scope([](void*, int w, int h, std::string&) {
        auto r = std::make_unique<StandInRenderer>(w, h);
        r->mInfo.mGLRenderer = "llvmpipe (LLVM)";
        r->mVideoMemory = 64u << 20;
        return std::unique_ptr<GpuRenderer>(std::move(r));
    });
    const std::string key = "KivoTest\\StoredChoice3D";
    {
        // Erased once before the loop, so run 0 tests afresh and run 1 reuses the verdict that run
        // 0 stored.
        SettingsStore store(SettingsStore::FileForKey(key));
        store.Erase("SOFTWARE\\KivoTest\\StoredChoice3D\\Test3D", "Version");
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "fresh verdict" : "cached verdict");
        FakeClock clock;
        VerdictApp app;
        app.SetClock(&clock);
        app.mRegistryKey = key;
        // Each run stores the user's choice Is3D = 1 before Initialize, so the two runs differ
        // only in whether the verdict is fresh.
        ASSERT_TRUE(app.RegistryWriteInteger("Is3D", 1));
        app.Initialize();
        ASSERT_NE(app.mDisplay, nullptr);
        int value = 0;
        if (run == 0) {
            // Tested now, with a warning: 3D stays off and the user's old
            // choice is void.
            EXPECT_EQ(app.mFreshVerdicts, 1);
            EXPECT_FALSE(app.mDisplay->mIs3D);
            EXPECT_FALSE(app.RegistryReadInteger("Is3D", &value));
        } else {
            // The same warning from the cache: the forced choice stands.
            EXPECT_EQ(app.mFreshVerdicts, 0);
            EXPECT_TRUE(app.mDisplay->mIs3D);
            EXPECT_TRUE(app.RegistryReadInteger("Is3D", &value));
        }
        // Erased so the next run starts from its own write.
        app.RegistryEraseValue("Is3D");
    }
}

} // namespace

namespace {

TEST(D3DScreenshot, TheScreenshotKeyReadsTheFrameFromThe3DPath)
{
    // XDG_DATA_HOME is pointed at an absolute "screenshot3d" folder so the screenshot lands in a
    // known place; the old value, or its absence, is restored after the block.
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    const std::string data = std::filesystem::absolute("screenshot3d").string();
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    {
        // The block ends the app and its display before the environment is restored.
        FakeClock clock;
        TestApp app(&clock);
        app.mRegistryKey = "KivoTest\\Screenshot3D";
        auto* display = new CapturingDisplay(32, 640, 480, &app);
        app.mDisplay = display;
        RendererScope scope([](void*, int w, int h, std::string&) {
            return std::unique_ptr<GpuRenderer>(std::make_unique<StandInRenderer>(w, h));
        });
        app.Initialize();
        Painter painter;
        painter.Resize(0, 0, 640, 480);
        app.mWidgetManager->AddWidget(&painter);
        app.Set3DMode(true, true);
        ASSERT_TRUE(display->mIs3D);
        painter.MarkDirty();
        app.DrawDirtyWidgets();

        app.TakeScreenshot();
        ASSERT_FALSE(app.mLastScreenshotPath.empty());
        // rfind(data, 0) == 0 means the screenshot path begins with the chosen data folder.
        EXPECT_EQ(app.mLastScreenshotPath.rfind(data, 0), 0u);
        auto png = ImageLib::ReadPNG(app.mLastScreenshotPath);
        ASSERT_TRUE(png);
        ASSERT_EQ(png->width, 640);
        // A middle pixel and the last pixel (639, 479) must both be the painter's default colour
        // with full alpha, so the whole 3D frame was read.
        EXPECT_EQ(png->pixels[100 * 640 + 100], 0xFF2090C0u);
        EXPECT_EQ(png->pixels[479 * 640 + 639], 0xFF2090C0u);
        // Taking the screenshot does not switch the display out of 3D.
        EXPECT_TRUE(display->mIs3D);
        app.mWidgetManager->RemoveWidget(&painter);
        std::remove(app.mLastScreenshotPath.c_str());
    }
    if (oldData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace

namespace {

// Every kind of draw on the screen image, through the 3D path and through the
// 2D one, gives the same picture.
TEST(D3DScreenImage, EachKindOfDrawMatchesThe2DPicture)
{
    // Builds a w x h test image: red x * 16, green y * 20, blue 0x40, with alpha 255 or 64 + (x *
    // 13 + y * 7) % 192. For example, (3, 2) with alpha gives a = 117, red 48 and green 40.
    auto pattern = [](int w, int h, bool alpha) {
        std::vector<uint32_t> bits(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t a = alpha ? 64 + ((x * 13 + y * 7) % 192) : 255;
                bits[static_cast<size_t>(y) * w + x] = (a << 24) | ((x * 16) & 0xFF) << 16 | ((y * 20) & 0xFF) << 8 | 0x40;
            }
        auto image = std::make_unique<MemoryImage>();
        image->SetBits(bits.data(), w, h);
        return image;
    };
    auto opaque = pattern(12, 10, false);
    auto soft = pattern(12, 10, true);
    struct Case {
        const char* name;
        std::function<void(DDImage*)> draw;
    };
    // The whole 96 x 64 screen, used as the background fill and as the clip rectangle for the
    // stretch and rotate draws.
    const Rect all(0, 0, 96, 64);
    const Case cases[] = {
        {"fill", [](DDImage* s) { s->FillRect(Rect(5, 6, 40, 20), Color(200, 100, 50), DRAWMODE_NORMAL); }},
        {"fill, alpha", [](DDImage* s) { s->FillRect(Rect(5, 6, 40, 20), Color(200, 100, 50, 100), DRAWMODE_NORMAL); }},
        {"fill, additive", [](DDImage* s) { s->FillRect(Rect(5, 6, 40, 20), Color(90, 60, 30), DRAWMODE_ADDITIVE); }},
        {"lines", [](DDImage* s) {
             s->DrawLine(3, 40, 80, 40, Color(255, 255, 0), DRAWMODE_NORMAL);
             s->DrawLine(60, 2, 60, 50, Color(0, 255, 255), DRAWMODE_NORMAL);
         }},
        {"blt", [&](DDImage* s) { s->Blt(opaque.get(), 7, 9, Rect(0, 0, 12, 10), Color::White, DRAWMODE_NORMAL); }},
        {"blt, alpha and tint", [&](DDImage* s) {
             s->Blt(soft.get(), 7, 9, Rect(2, 1, 10, 9), Color(255, 128, 255, 200), DRAWMODE_NORMAL);
         }},
        {"blt, additive", [&](DDImage* s) { s->Blt(opaque.get(), 30, 9, Rect(0, 0, 12, 10), Color::White, DRAWMODE_ADDITIVE); }},
        {"mirror", [&](DDImage* s) { s->BltMirror(opaque.get(), 20, 30, Rect(0, 0, 12, 10), Color::White, DRAWMODE_NORMAL); }},
        {"stretch, fast", [&](DDImage* s) {
             s->StretchBlt(opaque.get(), Rect(40, 10, 24, 20), Rect(0, 0, 12, 10), all, Color::White, DRAWMODE_NORMAL, true);
         }},
        {"stretch, mirrored", [&](DDImage* s) {
             s->StretchBltMirror(opaque.get(), Rect(40, 10, 24, 20), Rect(0, 0, 12, 10), all, Color::White,
                                 DRAWMODE_NORMAL, true);
         }},
        {"rotated, clipped", [&](DDImage* s) {
             s->BltRotated(opaque.get(), 88.0f, 20.0f, Rect(0, 0, 12, 10), all, Color::White, DRAWMODE_NORMAL,
                           M_PI / 2, 6, 5);
         }},
    };
    // Each case draws the same background and then the same call on a fresh 2D display and a fresh
    // 3D display, and requires a PSNR of at least 30 dB between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingDisplay flat(32, 96, 64);
        ASSERT_EQ(flat.Init(nullptr, true), DDInterface::RESULT_OK);
        flat.GetScreenImage()->FillRect(all, Color(30, 60, 90), DRAWMODE_NORMAL);
        c.draw(flat.GetScreenImage());
        ASSERT_TRUE(flat.Redraw(nullptr));

        CapturingDisplay gpu(32, 96, 64);
        gpu.mIs3D = true;
        ASSERT_EQ(gpu.Init(nullptr, true), DDInterface::RESULT_OK);
        gpu.GetScreenImage()->FillRect(all, Color(30, 60, 90), DRAWMODE_NORMAL);
        c.draw(gpu.GetScreenImage());
        std::vector<uint32_t> frame;
        ASSERT_TRUE(gpu.mD3DInterface->ReadScreen(frame));
        EXPECT_TRUE(D3DInterface::ErrorText().empty()) << D3DInterface::ErrorText();
        // On failure, pixel (10, 10) of both frames is printed in hex.
        EXPECT_GE(Psnr(frame.data(), flat.mFrame.data(), frame.size()), 30.0)
            << std::hex << "3D " << frame[10 * 96 + 10] << " 2D " << flat.mFrame[10 * 96 + 10];
        // The images' textures are released so the next case's new 3D display does not start with
        // textures left from this one.
        opaque->ReleaseTextures();
        soft->ReleaseTextures();
    }
}

// On the 2D path FillPolygon returns false and draws nothing; on the 3D path it fills the triangle
// moved by (5, 2), to corners (15, 12), (55, 12) and (15, 42), and cut at x = 30 by the clip.
TEST(D3DScreenImage, PolygonsAreFilledOnlyIn3D)
{
    const Point triangle[3] = {Point(10, 10), Point(50, 10), Point(10, 40)};
    CapturingDisplay flat(32, 96, 64);
    ASSERT_EQ(flat.Init(nullptr, true), DDInterface::RESULT_OK);
    EXPECT_FALSE(flat.GetScreenImage()->FillPolygon(triangle, 3, nullptr, Color::White, DRAWMODE_NORMAL, 0, 0));

    CapturingDisplay gpu(32, 96, 64);
    gpu.mIs3D = true;
    ASSERT_EQ(gpu.Init(nullptr, true), DDInterface::RESULT_OK);
    const Rect clip(0, 0, 30, 64);
    EXPECT_TRUE(gpu.GetScreenImage()->FillPolygon(triangle, 3, &clip, Color(255, 0, 0), DRAWMODE_NORMAL, 5, 2));
    std::vector<uint32_t> frame;
    ASSERT_TRUE(gpu.mD3DInterface->ReadScreen(frame));
    // Alpha is masked off; pixels the triangle does not cover read as 0 because nothing else was
    // drawn.
    auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * 96 + x] & 0xFFFFFF; };
    EXPECT_EQ(at(20, 16), 0xFF0000u); // inside, moved by (5, 2)
    EXPECT_EQ(at(29, 13), 0xFF0000u); // inside, at the clip's last column
    EXPECT_EQ(at(31, 13), 0u);        // cut by the clip rectangle
    EXPECT_EQ(at(14, 10), 0u);        // above the moved triangle
    EXPECT_EQ(at(50, 40), 0u);        // beyond its slanted edge
}

} // namespace
