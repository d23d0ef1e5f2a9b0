// hello: a window, a picture from a file, a line of text and a sound on every click.
#include <kivo/kivo.h>

#include <memory>

// Everything on screen is a widget: it draws itself and receives the mouse.
class Hello : public Kivo::Widget {
public:
    explicit Hello(Kivo::KivoAppBase* app)
        : mApp(app), mFont(app, "Sans", 14, Kivo::SysFont::ANSI_CHARSET, false, false, false)
    {
        mBall.reset(app->LoadSurfaceImage("ball.png")); // from the program's folder; null if missing
        app->mSoundManager->LoadSoundFile(0, "click");  // sound id 0: click.ogg (or .wav)
    }
    void Draw(Kivo::Graphics* g) override
    {
        g->SetColor(Kivo::Color(30, 40, 90));
        g->FillRect(0, 0, mWidth, mHeight);
        if (mBall)
            g->DrawImage(mBall.get(), mBallX - 32, mBallY - 32);
        g->SetFont(&mFont);
        g->SetColor(Kivo::Color::White);
        g->DrawString("Click anywhere", 20, 30);
    }
    void MouseDown(int x, int y, int clickCode) override // 1 left, -1 right, 3 middle
    {
        mBallX = x;
        mBallY = y;
        mApp->PlaySound(0);
        MarkDirty(); // frames are drawn only when something changed
    }
    Kivo::KivoAppBase* mApp;
    Kivo::SysFont mFont;
    std::unique_ptr<Kivo::DDImage> mBall;
    int mBallX = 320, mBallY = 240;
};

class HelloApp : public Kivo::KivoAppBase {
public:
    HelloApp() { mTitle = "Hello Kivo"; mWidth = 640; mHeight = 480; }
    void Initialize() override
    {
        KivoAppBase::Initialize(); // window, display, sound
        mHello = std::make_unique<Hello>(this);
        mHello->Resize(0, 0, mWidth, mHeight);
        mWidgetManager->AddWidget(mHello.get());
        mHello->MarkDirty();
    }
    ~HelloApp() override { mWidgetManager->RemoveWidget(mHello.get()); } // widgets are ours to delete
    std::unique_ptr<Hello> mHello;
};

int main(int argc, char** argv) { return Kivo::RunApp<HelloApp>(argc, argv); }
