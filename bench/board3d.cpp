// The game's board frame drawn through the 3D path (the GPU renderer of the
// machine: a hidden window's renderer when there is a display, else SDL's
// software renderer) next to the same frame drawn by the 2D rasterizer, in one
// run. Run: build/bin/bench_board3d (see docs/performance.md).
#include "support/AppAccess.h"
#include "fonts/ImageFont.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/D3DInterface.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "platform/GpuRenderer.h"
#include "platform/NativeWindow.h"
#include "resources/ImageLib.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace Kivo;
using namespace Quolt;

namespace {

std::string gBase; // the program's folder, where the game's data is

std::unique_ptr<MemoryImage> Read(const std::string& name)
{
    std::unique_ptr<ImageLib::Image> file = ImageLib::ReadImage(gBase + "images/" + name + ".png");
    if (!file)
        return nullptr;
    auto image = std::make_unique<MemoryImage>();
    image->SetBits(file->pixels.data(), file->width, file->height);
    return image;
}

// The game's board in a fixed state with its pictures and font.
struct Scene {
    KivoTest::Exposed<Quolt::GameApp> app;
    std::unique_ptr<MemoryImage> board = Read("board"), ball = Read("ball"), arrow = Read("cell_arrow"),
                                 goal = Read("cell_goal"), empty = Read("cell_empty");
    std::unique_ptr<ImageFont> font;
    std::unique_ptr<Board> widget;

    Scene()
    {
        imageBoard = board.get();
        imageBall = ball.get();
        imageCellD = arrow.get();
        imageCellH = goal.get();
        imageCellN = empty.get();
        font = std::make_unique<ImageFont>(&app, gBase + "fonts/font1.txt");
        font1 = font.get();
        widget = std::make_unique<Board>(&app);
        widget->Resize(0, 0, 800, 600);
        static const int kinds[6] = {Board::CELL_EMPTY, Board::CELL_UP,   Board::CELL_RIGHT,
                                     Board::CELL_DOWN,  Board::CELL_LEFT, Board::CELL_GOAL};
        for (int i = 0; i < 18 * 18; ++i)
            widget->mCells[i] = kinds[(i * 7 + i / 18) % 6];
        for (int k = 0; k < 10; ++k) {
            Ball b;
            b.col = (k * 5) % 18;
            b.row = (k * 7 + 3) % 18;
            b.offsetX = static_cast<float>((k % 3) * 11);
            widget->mBalls.push_back(b);
        }
        widget->mState = Board::STATE_PLAYING;
    }
    bool Ok() const { return board && ball && arrow && goal && empty; }
};

// A display without a window (2D) or on the given window (3D).
class BenchDisplay : public DDInterface {
public:
    BenchDisplay() : DDInterface(nullptr)
    {
        mWidth = 800;
        mHeight = 600;
    }
    bool PresentFrame(const void*, int, int) override { return true; }
};

NativeWindow* gWindow = nullptr;
std::string gRendererName = "none";

void BoardFrame2D(benchmark::State& state)
{
    Scene scene;
    BenchDisplay display;
    if (!scene.Ok() || display.Init(nullptr, true) != DDInterface::RESULT_OK) {
        state.SkipWithError("no game data or display");
        return;
    }
    Graphics g(display.GetScreenImage());
    for (auto _ : state)
        scene.widget->Draw(&g);
    state.SetItemsProcessed(state.iterations());
}

void BoardFrame3D(benchmark::State& state)
{
    Scene scene;
    BenchDisplay display;
    display.mIs3D = true;
    if (!scene.Ok() || display.Init(gWindow, true) != DDInterface::RESULT_OK) {
        state.SkipWithError(("3D failed: " + display.mErrorText).c_str());
        return;
    }
    GpuRenderer* renderer = display.mD3DInterface->mRenderer.get();
    const GpuInfo& info = renderer->Info();
    gRendererName = info.mName + (info.mGLRenderer.empty() ? "" : " (" + info.mGLRenderer + ")");
    Graphics g(display.GetScreenImage());
    GpuReadback pixel;
    for (auto _ : state) {
        scene.widget->Draw(&g);
        // One pixel read back waits until the renderer has drawn the frame.
        renderer->ReadPixels(0, 0, 1, 1, pixel);
        display.mD3DInterface->EndScene();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    SDL_SetMainReady();
    if (char* base = SDL_GetBasePath()) {
        gBase = base;
        SDL_free(base);
    }
    std::string error;
    gWindow = NativeWindow::Create("bench", 800, 600, true, false, error);
    benchmark::RegisterBenchmark("BoardFrame/2D", BoardFrame2D)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BoardFrame/3D", BoardFrame3D)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("3D renderer: %s\n", gRendererName.c_str());
    delete gWindow;
    return 0;
}
