// crashclick: a game with a bug a player can trigger. The window shows a
// grey field with a red square; clicks elsewhere move a marker there, a click
// on the red square looks up a trap that was never set and dereferences it
// (a null pointer).
// Used to show that a crash report's demo, replayed, crashes the same way.
#include "app/KivoAppBase.h"
#include "app/RunApp.h"
#include "graphics/Graphics.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <map>
#include <memory>

namespace {

struct Trap {
    int mSprung = 0;
};

// The bug: no trap was ever put in the table, so the lookup gives null.
std::map<int, Trap*> gTraps;

class Field : public Kivo::Widget {
public:
    static constexpr int kSpotX = 400, kSpotY = 300, kSpotSize = 40;

    void Draw(Kivo::Graphics* g) override
    {
        g->SetColor(Kivo::Color(90, 90, 90));
        g->FillRect(0, 0, mWidth, mHeight);
        g->SetColor(Kivo::Color(220, 30, 30));
        g->FillRect(kSpotX, kSpotY, kSpotSize, kSpotSize);
        g->SetColor(Kivo::Color(255, 255, 255));
        g->FillRect(mMarkX - 4, mMarkY - 4, 8, 8);
    }
    void Update() override
    {
        // Something that changes every update, so each update's state differs.
        ++mTicks;
    }
    // The trap springs when the click on the square ends: a fault while the
    // button is held would leave the pointer captured by the frozen window,
    // so the report window could not be clicked.
    void MouseUp(int x, int y, int clickCode) override
    {
        if (OnSpot(x, y))
            SpringTrap(x - kSpotX);
    }
    void MouseDown(int x, int y, int clickCode) override
    {
        if (OnSpot(x, y))
            return;
        mMarkX = x;
        mMarkY = y;
        ++mClicks;
        MarkDirty();
    }
    static bool OnSpot(int x, int y)
    {
        return x >= kSpotX && x < kSpotX + kSpotSize && y >= kSpotY && y < kSpotY + kSpotSize;
    }
    // Kept out of line so the crash report names it.
    [[gnu::noinline]] void SpringTrap(int where)
    {
        Trap* volatile trap = gTraps[where];
        trap->mSprung += mClicks;
    }

    int mMarkX = 100, mMarkY = 100;
    int mClicks = 0;
    int mTicks = 0;
};

class CrashClickApp : public Kivo::KivoAppBase {
public:
    CrashClickApp()
    {
        mTitle = "Crash Click";
        mProductName = "Crash Click";
        mRegistryKey = "Kivo\\CrashClick";
        mDemoPrefix = "crashclick";
        mDemoFileName = "crashclick.dmo";
        mWidth = 640;
        mHeight = 480;
        mNoSound = true;
    }
    ~CrashClickApp() override
    {
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(&mField);
    }
    void Initialize() override
    {
        KivoAppBase::Initialize();
        mField.Resize(0, 0, mWidth, mHeight);
        mWidgetManager->AddWidget(&mField);
        mField.MarkDirty();
    }
    void AddReplayState(Kivo::Buffer& state) override
    {
        state.PutInt32(mField.mMarkX);
        state.PutInt32(mField.mMarkY);
        state.PutInt32(mField.mClicks);
        state.PutInt32(mField.mTicks);
    }
    Field mField;
};

} // namespace

int main(int argc, char** argv)
{
    return Kivo::RunApp<CrashClickApp>(argc, argv);
}
