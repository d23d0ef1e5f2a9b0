// loader: resources from a manifest, loaded by group, the bigger group on the
// loading thread while the window shows a progress bar. Click a tile to place
// a ball on it; the pop is panned to where you clicked.
#include <kivo/kivo.h>

#include <cstdio>
#include <memory>
#include <vector>

// Resources bound by id once their group is loaded. The resource manager owns them.
struct Res {
    Kivo::Font* font = nullptr;
    Kivo::Image* arrow = nullptr;
    Kivo::Image* goal = nullptr;
    Kivo::Image* ball = nullptr;
    int pop = -1; // a sound id, 0-255
};

class Board : public Kivo::Widget {
public:
    Board(Kivo::KivoAppBase* app, Res& res) : mApp(app), mRes(res), mBalls(kCols * kRows, false) {}

    void Update() override // 100 times a second, on the main thread
    {
        Widget::Update();
        if (!mApp->mLoadingHandled)
            MarkDirty(); // the progress bar moves
    }

    void Draw(Kivo::Graphics* g) override
    {
        g->SetColor(Kivo::Color(20, 24, 48));
        g->FillRect(0, 0, mWidth, mHeight);
        g->SetFont(mRes.font);
        g->SetColor(Kivo::Color::White);
        if (!mApp->mLoadingHandled) { // still loading: a progress bar
            int done = static_cast<int>(mApp->GetLoadingProgress() * 400);
            g->DrawString("Loading...", 120, 220);
            g->FillRect(120, 240, done, 16);
            return;
        }
        for (int i = 0; i < kCols * kRows; ++i) {
            int x = kLeft + (i % kCols) * 32, y = kTop + (i / kCols) * 32;
            g->DrawImage((i % 7 == 3) ? mRes.goal : mRes.arrow, x, y);
            if (mBalls[i])
                g->DrawImage(mRes.ball, x + 8, y + 8);
        }
        g->DrawString("Click a tile", kLeft, kTop - 12);
    }

    void MouseDown(int x, int y, int clickCode) override
    {
        if (!mApp->mLoadingHandled || x < kLeft || y < kTop)
            return;
        int col = (x - kLeft) / 32, row = (y - kTop) / 32;
        if (col >= kCols || row >= kRows)
            return;
        mBalls[row * kCols + col] = !mBalls[row * kCols + col];
        mApp->PlaySound(mRes.pop, (x - mWidth / 2) * 20); // pan: -10000 left .. 10000 right
        MarkDirty();
    }

    static constexpr int kCols = 16, kRows = 12, kLeft = 64, kTop = 48;
    Kivo::KivoAppBase* mApp;
    Res& mRes;
    std::vector<bool> mBalls;
};

class Loader : public Kivo::KivoAppBase {
public:
    Loader()
    {
        mTitle = "Kivo loader example";
        mRegistryKey = "KivoExamples\\Loader"; // settings and user files live under this key
        mWidth = 640;
        mHeight = 480;
    }

    void Initialize() override
    {
        KivoAppBase::Initialize();
        // The "Init" group now, on the main thread: the progress screen needs its font.
        if (!mResourceManager->ReadManifest("properties/resources.xml") ||
            !mResourceManager->LoadWholeGroup("Init")) {
            ShowFatalError(mResourceManager->ErrorMessage());
            Kivo::ExitProcessWithCode(0);
        }
        mRes.font = mResourceManager->FontById("FONT_MAIN");
        mLoadingTotal = mResourceManager->CountGroup("Game"); // for GetLoadingProgress
        mBoard = std::make_unique<Board>(this, mRes);
        mBoard->Resize(0, 0, mWidth, mHeight);
        mWidgetManager->AddWidget(mBoard.get());
    }

    // Runs on the loading thread, started by Run(). Only load here: widgets
    // belong to the main thread.
    void LoadInBackground() override
    {
        mResourceManager->StartGroup("Game");
        while (mResourceManager->LoadNext())
            ++mLoadingCount;
    }

    // Back on the main thread once the loading thread is done.
    void OnLoadingComplete() override
    {
        if (mResourceManager->HasError()) {
            ShowFatalError(mResourceManager->ErrorMessage());
            Shutdown();
            return;
        }
        mRes.arrow = mResourceManager->ImageById("IMAGE_ARROW");
        mRes.goal = mResourceManager->ImageById("IMAGE_GOAL");
        mRes.ball = mResourceManager->ImageById("IMAGE_BALL");
        mRes.pop = mResourceManager->SoundById("SOUND_POP");
        std::printf("loaded %d resources\n", mLoadingCount.load());
        std::fflush(stdout);
        mBoard->MarkDirty();
    }

    ~Loader() override
    {
        mWidgetManager->RemoveWidget(mBoard.get());
    }

    Res mRes;
    std::unique_ptr<Board> mBoard;
};

int main(int argc, char** argv)
{
    return Kivo::RunApp<Loader>(argc, argv);
}
