// Opens a framework window with one widget that reports what reaches it, one
// line per event on standard output, so a test driving the real window can
// see what the program saw.
#include "app/KivoAppBase.h"
#include "graphics/Color.h"
#include "graphics/Graphics.h"
#include "platform/Process.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <cstdio>

namespace {

// Counts clicks so that Draw can alternate the face colour, and remembers the last windowed flag
// it reported so that Update prints only changes.
class ProbeWidget : public Kivo::Widget {
public:
    explicit ProbeWidget(Kivo::KivoAppBase* app) : mApp(app) {}
    bool WantsFocus() override { return true; }
    void Draw(Kivo::Graphics* g) override
    {
        // An odd click count paints red and an even one blue, so the first frame is blue and each
        // click flips the colour.
        g->SetColor(mClicks % 2 ? Kivo::Color(200, 60, 60) : Kivo::Color(40, 90, 200));
        g->FillRect(0, 0, mWidth, mHeight);
    }
    void MouseDown(int x, int y, int code) override
    {
        ++mClicks;
        std::printf("click %d %d %d\n", x, y, code);
        // Each line is flushed at once, so a test reading the pipe sees the event without waiting
        // for the buffer to fill.
        std::fflush(stdout);
        // The face colour just changed with mClicks, so it must be drawn again.
        MarkDirty();
    }
    void KeyDown(int key) override
    {
        std::printf("key %d\n", key);
        std::fflush(stdout);
    }
    void Update() override
    {
        Widget::Update();
        // Report the screen mode whenever it changes.
        int mode = mApp->mIsWindowed ? 1 : 0;
        if (mode != mLastMode) {
            mLastMode = mode;
            std::printf("windowed %d\n", mode);
            std::fflush(stdout);
        }
    }

    Kivo::KivoAppBase* mApp;
    int mClicks = 0;
    // Starting at -1 matches neither 0 nor 1, so the first Update always prints the starting mode.
    int mLastMode = -1;
};

class ProbeApp : public Kivo::KivoAppBase {
public:
    ProbeApp()
    {
        mProductName = "Kivo Probe";
        mTitle = "Kivo Probe";
        mRegistryKey = "Kivo\\Probe";
        mWidth = 640;
        mHeight = 480;
        mNoSound = true;
    }
    void Initialize() override
    {
        KivoAppBase::Initialize();
        // The probe covers the whole window and takes the focus, so every click lands on it and
        // keys reach its KeyDown.
        mProbe = new ProbeWidget(this);
        mProbe->Resize(0, 0, mWidth, mHeight);
        mWidgetManager->AddWidget(mProbe);
        mWidgetManager->SetFocus(mProbe);
        // "ready" is printed only after the widget is added and focused, so a test that waits for
        // this line does not send input too early.
        std::printf("ready\n");
        std::fflush(stdout);
    }
    ~ProbeApp() override
    {
        // The widget is taken out of the manager before it is deleted, so the manager keeps no
        // pointer to freed memory; without a manager there is nothing to remove.
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(mProbe);
        delete mProbe;
    }
    ProbeWidget* mProbe = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    Kivo::SetProcessArguments(argc, argv);
    auto* app = new ProbeApp();
    app->Initialize();
    app->Run();
    delete app;
    // Printed only after the app is deleted, so this line tells a test that Run returned and
    // teardown finished.
    std::printf("closed\n");
    return 0;
}
