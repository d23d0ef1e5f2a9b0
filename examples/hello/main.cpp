// hello: a window, a picture loaded from a file, a line of text, and a sound
// on every click. Build it against an installed Kivo (see CMakeLists.txt).
#include <kivo/kivo.h>

#include <memory>

// Everything on screen is a widget: it draws itself and receives the mouse.
class HelloWidget : public Kivo::Widget {
public:
    explicit HelloWidget(Kivo::KivoAppBase* app) : mApp(app)
    {
        // Files are read from the program's own folder (the data is copied there).
        mBall.reset(app->LoadSurfaceImage("ball.png")); // null when the file is missing
        mFont = std::make_unique<Kivo::SysFont>(app, "Sans", 14, Kivo::SysFont::ANSI_CHARSET, false, false, false);
        app->mSoundManager->LoadSoundFile(0, "click"); // sound id 0 = click.ogg (or .wav)
    }

    void Draw(Kivo::Graphics* g) override
    {
        g->SetColor(Kivo::Color(30, 40, 90));
        g->FillRect(0, 0, mWidth, mHeight);
        if (mBall)
            g->DrawImage(mBall.get(), mBallX - mBall->GetWidth() / 2, mBallY - mBall->GetHeight() / 2);
        g->SetFont(mFont.get());
        g->SetColor(Kivo::Color::White);
        g->DrawString("Click anywhere", 20, 30);
    }

    void MouseDown(int x, int y, int clickCode) override // clickCode: 1 left, -1 right, 3 middle
    {
        mBallX = x;
        mBallY = y;
        mApp->PlaySound(0);
        MarkDirty(); // ask for a redraw; frames are drawn only when something changed
    }

    Kivo::KivoAppBase* mApp;
    std::unique_ptr<Kivo::DDImage> mBall;
    std::unique_ptr<Kivo::SysFont> mFont;
    int mBallX = 320, mBallY = 240;
};

class Hello : public Kivo::KivoAppBase {
public:
    Hello()
    {
        mTitle = "Hello Kivo";
        mWidth = 640;
        mHeight = 480;
    }
    void Initialize() override
    {
        KivoAppBase::Initialize(); // window, display, sound
        mWidget = std::make_unique<HelloWidget>(this);
        mWidget->Resize(0, 0, mWidth, mHeight);
        mWidgetManager->AddWidget(mWidget.get());
        mWidget->MarkDirty(); // draw it once to begin with
    }
    ~Hello() override
    {
        mWidgetManager->RemoveWidget(mWidget.get()); // the manager does not own widgets
    }
    std::unique_ptr<HelloWidget> mWidget;
};

int main(int argc, char** argv)
{
    return Kivo::RunApp<Hello>(argc, argv);
}
