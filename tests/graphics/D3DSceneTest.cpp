// The 3D path draws what the 2D path draws, on the renderer the display gives
// (SDL's software renderer headless; OpenGL when run under an X server with
// Mesa, which D3DOpenGL.TheDisplayTestsPassOnMesa does in a child process).
#include "DisplayTestSupport.h"
#include "GpuTestSupport.h"
#include "graphics/D3DInterface.h"
#include "graphics/DrawMode.h"
#include "graphics/MemoryImage.h"
#include "platform/GpuRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

// Hands every call to the display's renderer but reports a smaller texture
// limit, so that an image is cut into many pieces on any device.
class SmallTextureRenderer : public GpuRenderer {
public:
    // Takes ownership of the display's renderer and copies its info once, here, so later changes
    // to the inner renderer's info do not show through Info().
    SmallTextureRenderer(std::unique_ptr<GpuRenderer> inner, int limit) : mInner(std::move(inner))
    {
        mInfo = mInner->Info();
        // Only the two texture limits are lowered; every other field of the info stays as the
        // inner renderer reports it.
        mInfo.mMaxTextureWidth = mInfo.mMaxTextureHeight = limit;
    }
    // Every override below forwards to the inner renderer unchanged, so the reported limit is the
    // wrapper's only difference.
    const GpuInfo& Info() const override { return mInfo; }
    GpuTexture CreateTexture(uint32_t f, int w, int h, bool t) override { return mInner->CreateTexture(f, w, h, t); }
    void DestroyTexture(GpuTexture t) override { mInner->DestroyTexture(t); }
    bool UpdateTexture(GpuTexture t, const void* p, int pitch) override { return mInner->UpdateTexture(t, p, pitch); }
    bool SetTarget(GpuTexture t) override { return mInner->SetTarget(t); }
    bool Clear(uint32_t argb) override { return mInner->Clear(argb); }
    bool DrawTriangles(GpuTexture t, const GpuVertex* v, int n, const int* i, int ni, GpuBlend b, bool l) override
    {
        return mInner->DrawTriangles(t, v, n, i, ni, b, l);
    }
    bool DrawLines(const GpuVertex* p, int n, uint32_t argb, GpuBlend b) override
    {
        return mInner->DrawLines(p, n, argb, b);
    }
    bool ReadPixels(int x, int y, int w, int h, GpuReadback& out) override { return mInner->ReadPixels(x, y, w, h, out); }
    bool Show(GpuTexture f, GpuTexture o, int x, int y) override { return mInner->Show(f, o, x, y); }
    bool QueryVideoMemory(uint64_t& bytes) override { return mInner->QueryVideoMemory(bytes); }
    const std::string& Error() const override { return mInner->Error(); }

private:
    // Owned here, so it is destroyed with the wrapper.
    std::unique_ptr<GpuRenderer> mInner;
    GpuInfo mInfo;
};

// The device a display in 3D gets here: the one a window would get, on a
// hidden window (the software renderer headless).
std::unique_ptr<GpuRenderer> DisplayRenderer(int width, int height, int textureLimit, std::string& error)
{
    // A null result, with the reason in error, passes through unwrapped; a textureLimit of 0 means
    // the device keeps its own limit.
    std::unique_ptr<GpuRenderer> r = GpuRenderer::ForHiddenWindow(width, height, error);
    if (r && textureLimit)
        return std::make_unique<SmallTextureRenderer>(std::move(r), textureLimit);
    return r;
}

std::unique_ptr<MemoryImage> MakeMemoryImage(int w, int h, const std::function<uint32_t(int, int)>& pixel)
{
    // Row-major, pixel (x, y) at y * w + x; the size is computed in size_t, not int.
    std::vector<uint32_t> bits(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bits[static_cast<size_t>(y) * w + x] = pixel(x, y);
    auto image = std::make_unique<MemoryImage>();
    image->SetBits(bits.data(), w, h);
    return image;
}

// Hard edges: checkers of the given cell size in two far-apart colours.
std::unique_ptr<MemoryImage> Checkers(int w, int h, int cell, uint32_t a, uint32_t b)
{
    // The parity of the cell sums picks the colour: with cell 4, pixel (5, 2) is in cells 1 + 0,
    // odd, so b; pixel (5, 5) is in 1 + 1, even, so a.
    return MakeMemoryImage(w, h, [=](int x, int y) { return ((x / cell + y / cell) & 1) ? b : a; });
}

// Soft: gradients with a varying alpha.
std::unique_ptr<MemoryImage> Soft(int w, int h)
{
    return MakeMemoryImage(w, h, [=](int x, int y) {
        // The modulo keeps alpha in 60..255. For w = 50, h = 36 at (25, 18): 75 + 20 = 95, so
        // alpha 155, red 127, green 127, and blue is always 0x50.
        const uint32_t alpha = 60 + (x * 150 / w + y * 40 / h) % 196;
        return (alpha << 24) | (((x * 255 / w) & 0xFF) << 16) | (((y * 255 / h) & 0xFF) << 8) | 0x50;
    });
}

// Every display in these tests has this size; the screen vectors are indexed with kWidth as their
// row length.
constexpr int kWidth = 320;
constexpr int kHeight = 200;
const Color kBackground(30, 60, 90);

// Draws the same thing through the 2D and the 3D path of a display and gives
// both screens as 0x..RRGGBB.
struct TwoScreens {
    std::vector<uint32_t> flat, gpu;
    std::string error;
    std::string rendererName;
};

// The 2D display draws and is captured first; then a 3D display, built while the renderer factory
// scope is in place, gets the same background fill and drawing, and its screen is read back from
// the device.
TwoScreens DrawBoth(const std::function<void(DDImage*)>& draw, int textureLimit = 0)
{
    TwoScreens out;
    // 32 bits per pixel, the same for both displays.
    CapturingDisplay flat(32, kWidth, kHeight);
    EXPECT_EQ(flat.Init(nullptr, true), DDInterface::RESULT_OK);
    flat.GetScreenImage()->FillRect(Rect(0, 0, kWidth, kHeight), kBackground, DRAWMODE_NORMAL);
    draw(flat.GetScreenImage());
    // mFrame holds the 2D picture only after Redraw.
    EXPECT_TRUE(flat.Redraw(nullptr));
    out.flat = flat.mFrame;

    // The factory ignores its first argument and builds each device of the 3D display through
    // DisplayRenderer, wrapped in SmallTextureRenderer when textureLimit is not 0.
    RendererScope scope([&](void*, int w, int h, std::string& e) { return DisplayRenderer(w, h, textureLimit, e); });
    CapturingDisplay gpu(32, kWidth, kHeight);
    // Set before Init, so the flag is in place when the display is brought up.
    gpu.mIs3D = true;
    EXPECT_EQ(gpu.Init(nullptr, true), DDInterface::RESULT_OK) << gpu.mErrorText;
    if (gpu.mD3DInterface->mRenderer)
        out.rendererName = gpu.mD3DInterface->mRenderer->Info().mName;
    gpu.GetScreenImage()->FillRect(Rect(0, 0, kWidth, kHeight), kBackground, DRAWMODE_NORMAL);
    draw(gpu.GetScreenImage());
    // On failure gpu may stay empty, and AreaPsnr then gives 0.
    EXPECT_TRUE(gpu.mD3DInterface->ReadScreen(out.gpu));
    // The error is read after drawing and readback, so it covers both; the renderer's own message
    // is added in brackets only when there already is one.
    out.error = D3DInterface::ErrorText();
    if (!out.error.empty() && gpu.mD3DInterface->mRenderer)
        out.error += " (" + gpu.mD3DInterface->mRenderer->Error() + ")";
    // Runs before the renderer scope ends.
    gpu.Cleanup();
    return out;
}

double AreaPsnr(const TwoScreens& s, const Rect& area)
{
    // A missing or mismatched readback scores 0, so the 30 and 40 dB checks fail instead of
    // reading out of range.
    if (s.gpu.size() != s.flat.size() || s.gpu.empty())
        return 0;
    // Both screens start at the area's top-left pixel: for Rect(10, 10, 170, 50) that is 10 * 320
    // + 10 = 3210, with 170 * 50 = 8500 pixels compared, both strides kWidth and rows area.mWidth
    // long.
    const size_t offset = static_cast<size_t>(area.mY) * kWidth + area.mX;
    return Psnr(s.gpu.data() + offset, s.flat.data() + offset, static_cast<size_t>(area.mWidth) * area.mHeight,
                kWidth, kWidth, area.mWidth);
}

// Both screens side by side as a PPM picture, for looking at a difference.
void DumpScreens(const TwoScreens& s, const std::string& path)
{
    // The path gets a .ppm suffix; scene names contain spaces, so file names do too.
    FILE* f = std::fopen((path + ".ppm").c_str(), "wb");
    if (!f || s.gpu.size() != s.flat.size())
        return;
    // Binary P6 header: every row holds the 2D row, then the 3D row beside it.
    std::fprintf(f, "P6 %d %d 255\n", 2 * kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (const std::vector<uint32_t>* screen : {&s.flat, &s.gpu})
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t p = (*screen)[static_cast<size_t>(y) * kWidth + x];
                // Red, green, blue from 0x..RRGGBB; the top byte is dropped.
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, f);
            }
    std::fclose(f);
}

uint32_t At(const std::vector<uint32_t>& screen, int x, int y)
{
    // The top byte is masked off, so results compare against 0xRRGGBB constants; there is no
    // bounds check, the caller keeps x and y on the screen.
    return screen[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF;
}

int Channel(uint32_t p, int shift)
{
    // Shift 16 gives red, 8 green, 0 blue.
    return static_cast<int>((p >> shift) & 0xFF);
}

// Each of the three channels must differ by at most tolerance: 0xF00000 against 0xE80804 with 12
// differs by 8, 8 and 4, so it is near.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Ten kinds of drawing, each through both paths.

TEST(D3DOnDisplay, TenScenesMatchThe2DPicture)
{
    // The images are made once and reused by every scene; their textures are released after each
    // scene.
    auto checkers = Checkers(48, 40, 4, 0xFFE03010, 0xFF10A0F0);
    auto fine = Checkers(40, 30, 1, 0xFFFFFFFF, 0xFF000000);
    auto translucent = MakeMemoryImage(48, 40, [](int x, int y) {
        // Cells alternate between alpha 0xC0 and 0x40, and the mask clears alpha entirely on row 0
        // and column 0.
        return (((x / 6 + y / 6) & 1) ? 0xC0F0D020u : 0x40FF00FFu) & (x == 0 || y == 0 ? 0x00FFFFFFu : ~0u);
    });
    auto soft = Soft(50, 36);
    auto opaque565 = Checkers(64, 48, 8, 0xFFF08000, 0xFF0040C0); // kept as R5G6B5 where offered
    // Red lines on every multiple of 64, the texture limit of the scene that draws this image.
    auto big = MakeMemoryImage(200, 150, [](int x, int y) {
        const uint32_t cell = ((x / 10 + y / 10) & 1) ? 0xFFD0D0D0u : 0xFF202020u;
        return (x % 64 == 0 || y % 64 == 0) ? 0xFFFF0000u : cell;
    });
    const Rect all(0, 0, kWidth, kHeight);

    // area is the part of the screen scored by PSNR; textureLimit 0 leaves the device's own limit.
    struct Scene {
        const char* name;
        Rect area; // where the scene draws
        int textureLimit;
        std::function<void(DDImage*)> draw;
    };
    const Scene scenes[] = {
        {"alpha blits", Rect(10, 10, 170, 50), 0,
         [&](DDImage* s) {
             s->Blt(translucent.get(), 10, 10, Rect(0, 0, 48, 40), Color::White, DRAWMODE_NORMAL);
             s->Blt(soft.get(), 70, 12, Rect(0, 0, 50, 36), Color::White, DRAWMODE_NORMAL);
             s->Blt(checkers.get(), 130, 10, Rect(0, 0, 48, 40), Color::White, DRAWMODE_NORMAL);
         }},
        {"additive", Rect(10, 10, 110, 50), 0,
         [&](DDImage* s) {
             s->Blt(checkers.get(), 10, 10, Rect(0, 0, 48, 40), Color::White, DRAWMODE_ADDITIVE);
             s->Blt(soft.get(), 60, 14, Rect(0, 0, 50, 36), Color(200, 255, 120), DRAWMODE_ADDITIVE);
         }},
        {"tinted", Rect(10, 10, 110, 50), 0,
         [&](DDImage* s) {
             s->Blt(checkers.get(), 10, 10, Rect(0, 0, 48, 40), Color(255, 128, 64, 180), DRAWMODE_NORMAL);
             s->Blt(translucent.get(), 62, 12, Rect(0, 0, 48, 40), Color(90, 255, 200, 220), DRAWMODE_NORMAL);
         }},
        {"rotated", Rect(0, 0, 200, 110), 0,
         [&](DDImage* s) {
             s->BltRotated(checkers.get(), 30, 20, Rect(0, 0, 48, 40), all, Color::White, DRAWMODE_NORMAL, 0.4, 24,
                           20);
             s->BltRotated(fine.get(), 110, 30, Rect(0, 0, 40, 30), all, Color::White, DRAWMODE_NORMAL, -1.1, 20, 15);
             s->BltRotated(soft.get(), 60, 60, Rect(0, 0, 50, 36), all, Color::White, DRAWMODE_NORMAL, 2.5, 25, 18);
         }},
        {"stretched", Rect(0, 0, 320, 200), 0,
         [&](DDImage* s) {
             // The last argument is false here and true below; the filter test further down treats
             // false as the slow stretch that blends neighbours.
             s->StretchBlt(opaque565.get(), Rect(2, 2, 128, 96), Rect(0, 0, 64, 48), all, Color::White,
                           DRAWMODE_NORMAL, false);
             s->StretchBlt(checkers.get(), Rect(140, 4, 72, 60), Rect(0, 0, 48, 40), all, Color::White,
                           DRAWMODE_NORMAL, false);
             s->StretchBlt(checkers.get(), Rect(220, 4, 96, 80), Rect(0, 0, 48, 40), all, Color::White,
                           DRAWMODE_NORMAL, true);
             s->StretchBlt(soft.get(), Rect(140, 110, 100, 72), Rect(0, 0, 50, 36), all, Color::White,
                           DRAWMODE_NORMAL, false);
         }},
        {"clipped", Rect(0, 0, 200, 120), 0,
         [&](DDImage* s) {
             // Both stretch and rotation are cut by a clip smaller than their output, and the
             // float blit by its own clip.
             const Rect clip(20, 20, 60, 50);
             s->StretchBlt(checkers.get(), Rect(10, 10, 96, 80), Rect(0, 0, 48, 40), clip, Color::White,
                           DRAWMODE_NORMAL, true);
             s->BltRotated(checkers.get(), 110, 20, Rect(0, 0, 48, 40), Rect(115, 30, 40, 40), Color::White,
                           DRAWMODE_NORMAL, 0.3, 24, 20);
             s->BltF(checkers.get(), 20.0f, 80.0f, Rect(0, 0, 48, 40), Rect(30, 85, 60, 20), Color::White,
                     DRAWMODE_NORMAL);
         }},
        {"mirrored", Rect(0, 0, 260, 110), 0,
         [&](DDImage* s) {
             s->BltMirror(checkers.get(), 10, 10, Rect(0, 0, 48, 40), Color::White, DRAWMODE_NORMAL);
             s->BltMirror(translucent.get(), 70, 10, Rect(4, 2, 40, 34), Color::White, DRAWMODE_NORMAL);
             s->StretchBltMirror(checkers.get(), Rect(120, 10, 96, 80), Rect(0, 0, 48, 40), all, Color::White,
                                 DRAWMODE_NORMAL, true);
             s->StretchBltMirror(fine.get(), Rect(10, 60, 40, 30), Rect(0, 0, 40, 30), all, Color::White,
                                 DRAWMODE_NORMAL, true);
         }},
        {"many texture pieces", Rect(0, 0, 320, 200), 64,
         [&](DDImage* s) {
             // With a limit of 64, a 200 x 150 image cannot fit in one texture.
             s->Blt(big.get(), 5, 5, Rect(0, 0, 200, 150), Color::White, DRAWMODE_NORMAL);
             s->BltMirror(big.get(), 210, 5, Rect(40, 30, 100, 120), Color::White, DRAWMODE_NORMAL);
             s->StretchBlt(big.get(), Rect(100, 100, 200, 90), Rect(0, 0, 200, 150), all, Color::White,
                           DRAWMODE_NORMAL, true);
         }},
        {"fills", Rect(0, 0, 200, 100), 0,
         [&](DDImage* s) {
             s->FillRect(Rect(5, 6, 60, 30), Color(200, 100, 50), DRAWMODE_NORMAL);
             s->FillRect(Rect(40, 20, 70, 40), Color(20, 200, 90, 120), DRAWMODE_NORMAL);
             s->FillRect(Rect(90, 50, 80, 40), Color(90, 60, 30), DRAWMODE_ADDITIVE);
             // A fill one pixel wide.
             s->FillRect(Rect(150, 5, 1, 60), Color(255, 255, 255), DRAWMODE_NORMAL);
         }},
        {"lines", Rect(0, 0, 200, 120), 0,
         [&](DDImage* s) {
             s->DrawLine(3, 40, 180, 40, Color(255, 255, 0), DRAWMODE_NORMAL);
             s->DrawLine(60, 2, 60, 110, Color(0, 255, 255), DRAWMODE_NORMAL);
             s->DrawLine(10, 10, 90, 90, Color(255, 0, 255), DRAWMODE_NORMAL);
             s->DrawLine(190, 5, 100, 100, Color(255, 128, 0), DRAWMODE_NORMAL);
             s->DrawLine(20, 100, 170, 60, Color(255, 255, 255, 160), DRAWMODE_NORMAL);
             s->DrawLine(150, 20, 120, 115, Color(100, 100, 250), DRAWMODE_ADDITIVE);
         }},
    };
    std::string renderer;
    // Each scene gets a fresh pair of displays. The renderer name is kept from the last scene for
    // the closing line that the OpenGL test looks for.
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const TwoScreens s = DrawBoth(scene.draw, scene.textureLimit);
        EXPECT_TRUE(s.error.empty()) << s.error;
        renderer = s.rendererName;
        const double p = AreaPsnr(s, scene.area);
        // Set KIVO_SCENE_DUMP to a directory to get each scene as a side-by-side picture.
        if (const char* dump = std::getenv("KIVO_SCENE_DUMP"))
            DumpScreens(s, std::string(dump) + "/" + scene.name);
        std::printf("scene %-20s %6.1f dB (%s)\n", scene.name, p, s.rendererName.c_str());
        // Every scene's area must score at least 30 dB against the 2D picture.
        EXPECT_GE(p, 30.0);
        // Drops each image's textures, so the next scene, on a new display and maybe another
        // texture limit, starts without them.
        for (MemoryImage* image : {checkers.get(), fine.get(), translucent.get(), soft.get(), opaque565.get(), big.get()})
            image->ReleaseTextures();
    }
    std::printf("renderer: %s\n", renderer.c_str());
    // Flushed so the line reaches the pipe when the test runs as a child.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The faults behind the differences, one by one.

// An opaque 64 x 48 image (kept as R5G6B5 where the device offers it) does not
// fill its 64 x 64 texture; stretched 2x with filtering every band of rows
// must land where it belongs.
TEST(D3DOnDisplay, APaddedOpaqueTextureStretchedFilteredKeepsItsRows)
{
    // Eight-row bands: row y has colour bands[(y / 8) % 4], so the 48 rows give six bands.
    static const uint32_t bands[4] = {0xFFF00000, 0xFF00F000, 0xFF0000F0, 0xFFF0F000};
    auto image = MakeMemoryImage(64, 48, [](int, int y) { return bands[(y / 8) % 4]; });
    // Stays -1 unless the 3D draw, which runs after the 2D one, leaves texture data on the image.
    int format = -1;
    const TwoScreens s = DrawBoth([&](DDImage* screen) {
        screen->StretchBlt(image.get(), Rect(0, 0, 128, 96), Rect(0, 0, 64, 48), Rect(0, 0, kWidth, kHeight),
                           Color::White, DRAWMODE_NORMAL, false);
        if (image->mTextureData)
            format = image->mTextureData->mFormat;
    });
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_FALSE(s.gpu.empty());
    // The format is checked only when the device offers R5G6B5.
    if (D3DInterface::sSupportedTextureFormats & D3DInterface::FORMAT_R5G6B5) {
        EXPECT_EQ(format, D3DInterface::FORMAT_R5G6B5);
    }
    // Source rows 4, 12, 20, ..., 44 (the middle of each band) at destination
    // rows 9, 25, 41, ..., 89.
    for (int row = 4; row < 48; row += 8) {
        // Stretched 2x, source row r covers destination rows 2r and 2r + 1: row 4 lands on 9. Band
        // middles stay clear of any blending at band edges.
        const int y = 2 * row + 1;
        const uint32_t want = bands[(row / 8) % 4] & 0xFFFFFF;
        // Three columns across the width, each within 12 per channel of the band colour.
        for (int x : {10, 64, 120})
            EXPECT_TRUE(Near(At(s.gpu, x, y), want, 12))
                << "source row " << row << " at (" << x << ", " << y << "): " << std::hex << At(s.gpu, x, y)
                << " instead of " << want;
    }
}

// One image drawn filtered and unfiltered in the same frame: each draw keeps
// its own filter, in either order.
TEST(D3DOnDisplay, TheFilterIsChosenPerDraw)
{
    auto fine = Checkers(10, 10, 1, 0xFFFFFFFF, 0xFF000000);
    // Counts pixels whose green is neither near 0 nor near 255, the mark of blended black and
    // white neighbours.
    auto graded = [](const std::vector<uint32_t>& screen, const Rect& r) {
        int n = 0;
        for (int y = r.mY; y < r.mY + r.mHeight; ++y)
            for (int x = r.mX; x < r.mX + r.mWidth; ++x) {
                const int g = Channel(At(screen, x, y), 8);
                if (g > 40 && g < 215)
                    ++n;
            }
        return n;
    };
    // Both orders, so a filter left over from the first draw cannot pass unseen.
    for (bool stretchFirst : {true, false}) {
        SCOPED_TRACE(stretchFirst ? "slow stretch, then a plain blit" : "plain blit, then a slow stretch");
        // 10 x 10 stretched to 25 x 25, 2.5x.
        const Rect stretchArea(100, 10, 25, 25), plainArea(10, 10, 10, 10);
        auto stretch = [&](DDImage* s) {
            s->StretchBlt(fine.get(), stretchArea, Rect(0, 0, 10, 10), Rect(0, 0, kWidth, kHeight), Color::White,
                          DRAWMODE_NORMAL, false);
        };
        auto plain = [&](DDImage* s) { s->Blt(fine.get(), 10, 10, Rect(0, 0, 10, 10), Color::White, DRAWMODE_NORMAL); };
        const TwoScreens s = DrawBoth([&](DDImage* screen) {
            if (stretchFirst) {
                stretch(screen);
                plain(screen);
            } else {
                plain(screen);
                stretch(screen);
            }
        });
        ASSERT_TRUE(s.error.empty()) << s.error;
        ASSERT_FALSE(s.gpu.empty());
        // The plain blit must show no blending and match the checkers exactly: odd x + y is black.
        EXPECT_EQ(graded(s.gpu, plainArea), 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(At(s.gpu, 10 + x, 10 + y), ((x + y) & 1) ? 0u : 0xFFFFFFu) << x << ", " << y;
        // The 2D slow stretch blends neighbours; so must the 3D one.
        EXPECT_GT(graded(s.flat, stretchArea), 100);
        EXPECT_GT(graded(s.gpu, stretchArea), 100);
        // Released so the next order starts without textures from this one.
        fine->ReleaseTextures();
    }
}

// A line lights both its end pixels and nothing beyond them, in every direction.
TEST(D3DOnDisplay, LinesLightBothEndPixels)
{
    struct Line {
        int x1, y1, x2, y2;
    };
    // Horizontal and vertical lines both ways, two 45-degree diagonals both ways, and one steep
    // line.
    const Line lines[] = {{10, 20, 60, 20}, {60, 30, 10, 30}, {80, 10, 80, 70}, {90, 70, 90, 10},
                          {100, 10, 150, 60}, {200, 60, 160, 20}, {210, 10, 250, 90}};
    const TwoScreens s = DrawBoth([&](DDImage* screen) {
        for (const Line& l : lines)
            screen->DrawLine(l.x1, l.y1, l.x2, l.y2, Color(255, 255, 255), DRAWMODE_NORMAL);
    });
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_FALSE(s.gpu.empty());
    // The background as 0xRRGGBB, the form At returns.
    const uint32_t bg = (kBackground.red << 16) | (kBackground.green << 8) | kBackground.blue;
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << "(" << l.x1 << ", " << l.y1 << ") to (" << l.x2 << ", " << l.y2 << ")");
        // dx and dy are -1, 0 or 1: from (200, 60) to (160, 20) both are -1, so the pixel before
        // the start is (201, 61) and the one beyond the end is (159, 19).
        const int dx = (l.x2 > l.x1) - (l.x2 < l.x1), dy = (l.y2 > l.y1) - (l.y2 < l.y1);
        EXPECT_EQ(At(s.gpu, l.x1, l.y1), 0xFFFFFFu) << "start";
        EXPECT_EQ(At(s.gpu, l.x2, l.y2), 0xFFFFFFu) << "end";
        EXPECT_EQ(At(s.gpu, l.x1 - dx, l.y1 - dy), bg) << "before the start";
        EXPECT_EQ(At(s.gpu, l.x2 + dx, l.y2 + dy), bg) << "beyond the end";
        // The same pixels as the 2D line.
        EXPECT_GE(AreaPsnr(s, Rect(0, 0, kWidth, kHeight)), 40.0);
    }
}

// A polygon cut by a clip rectangle fills exactly the clip rectangle's pixels,
// whatever its shape, winding and offset.
TEST(D3DOnDisplay, AClippedPolygonFillsTheWholeClip)
{
    struct Case {
        const char* name;
        std::vector<Point> points;
        // Offset passed to FillPolygon with the points.
        int tx, ty;
        Rect clip;
    };
    // Each polygon covers its clip entirely: the triangle moved by (5, 3) fills x + y up to about
    // 148, and the clip's far corner (26, 42) sums to 68.
    const Case cases[] = {
        {"square", {Point(150, 50), Point(300, 50), Point(300, 190), Point(150, 190)}, 0, 0, Rect(200, 100, 30, 30)},
        {"square, the other way round", {Point(150, 50), Point(150, 190), Point(300, 190), Point(300, 50)}, 0, 0,
         Rect(200, 100, 30, 30)},
        {"diamond", {Point(215, 40), Point(290, 115), Point(215, 190), Point(140, 115)}, 0, 0, Rect(200, 100, 30, 30)},
        {"triangle, moved", {Point(0, 0), Point(140, 0), Point(0, 140)}, 5, 3, Rect(10, 20, 17, 23)},
        {"hexagon", {Point(180, 60), Point(250, 60), Point(280, 115), Point(250, 170), Point(180, 170),
                     Point(150, 115)}, 0, 0, Rect(200, 100, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TwoScreens s = DrawBoth([&](DDImage* screen) {
            screen->FillPolygon(c.points.data(), static_cast<int>(c.points.size()), &c.clip, Color(255, 0, 0),
                                DRAWMODE_NORMAL, c.tx, c.ty);
        });
        ASSERT_TRUE(s.error.empty()) << s.error;
        ASSERT_FALSE(s.gpu.empty());
        const Rect& r = c.clip;
        int inside = 0, outside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Only pure red counts: all of the clip must be lit, 30 * 30 = 900 pixels for most
                // cases, and nothing outside it.
                if (At(s.gpu, x, y) != 0xFF0000u)
                    continue;
                if (x >= r.mX && x < r.mX + r.mWidth && y >= r.mY && y < r.mY + r.mHeight)
                    ++inside;
                else
                    ++outside;
            }
        EXPECT_EQ(inside, r.mWidth * r.mHeight);
        EXPECT_EQ(outside, 0);
    }
}

// ---------------------------------------------------------------------------
// The same tests on OpenGL: Mesa's llvmpipe under a private X server, in a
// child run of this program (the display's renderer is chosen when SDL's video
// starts, which has happened here already).

std::string RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env, int& status)
{
    // Returns the child's stdout and stderr together and sets status; if the pipe cannot be made
    // it returns empty and leaves status untouched.
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        // Both output streams go to the write end of the pipe.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        // putenv keeps the pointer rather than a copy; the strings live until execv, which passes
        // the environment on.
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv takes a path and does no PATH search; _exit skips the exit handlers and stdio
        // buffers of the forked copy.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write end so read sees end of file once the child is gone.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    // Reaped only after all output is read, so a child that fills the pipe is not left blocked.
    waitpid(pid, &status, 0);
    return out;
}

TEST(D3DOpenGL, TheDisplayTestsPassOnMesa)
{
    // A private X server; its display number comes back through a pipe.
    int fds[2];
    // Xvfb writes its display number and a newline to the fd given to -displayfd.
    ASSERT_EQ(pipe(fds), 0);
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // Xvfb's stderr goes to /dev/null.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the write end closed here, read returns 0 if Xvfb exits without writing, leaving
    // display empty.
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start (it is installed by script/setup)";

    char self[4096];
    // readlink does not terminate the string, hence room for the terminator below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    int status = 0;
    // This same program, limited to the D3DOnDisplay tests, on the private display with SDL's X11
    // driver and Mesa software rendering forced.
    const std::string out = RunChild({self, "--gtest_filter=D3DOnDisplay.*"},
                                     {"DISPLAY=:" + display, "SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1"},
                                     status);
    // Xvfb is stopped and reaped once the child has finished.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::printf("%s", out.c_str());
    // The scene test's closing line must name an OpenGL renderer.
    EXPECT_NE(out.find("renderer: opengl"), std::string::npos) << "the child did not draw through OpenGL";
    // Exit status 0 means every child test passed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the display tests failed on OpenGL";
}

} // namespace
