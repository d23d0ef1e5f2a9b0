#include "game/TitleScreen.h"

#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/Color.h"
#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"
#include "widgets/WidgetManager.h"

namespace Quolt {

using namespace Kivo;

TitleScreen::TitleScreen(GameApp* app) : mApp(app) {}

void TitleScreen::OnAdded(WidgetManager* manager)
{
    Widget::OnAdded(manager);
}

bool TitleScreen::CanStart() const
{
    return mApp->mLoadingHandled && !mApp->mQuitAtNextStep;
}

void TitleScreen::Draw(Graphics* g)
{
    g->SetColor(Color::Black);
    g->FillRect(0, 0, mWidth, mHeight);
    if (imageTitle)
        g->DrawImage(imageTitle, 0, 0);

    if (CanStart()) {
        if (font1) {
            g->SetFont(font1);
            g->SetColor(Color::White);
            g->DrawTextLine("Click to start", 0, 300, 800, 0, true, 0, -1);
        }
        return;
    }

    // Loading: a bar in place of the prompt.
    const int barWidth = 320, barHeight = 14;
    int x = (mWidth - barWidth) / 2, y = 300;
    double progress = mApp->GetLoadingProgress();
    g->SetColor(Color(255, 255, 255, 60));
    g->FillRect(x - 2, y - 2, barWidth + 4, barHeight + 4);
    g->SetColor(Color(20, 24, 40, 200));
    g->FillRect(x, y, barWidth, barHeight);
    g->SetColor(Color(250, 200, 80));
    g->FillRect(x, y, static_cast<int>(barWidth * progress), barHeight);
}

void TitleScreen::Update()
{
    Widget::Update();
    // The loading thread only counts; the screen notices the change here, on
    // the main thread, and redraws the bar.
    double progress = CanStart() ? 2.0 : mApp->GetLoadingProgress();
    if (progress != mShownProgress) {
        mShownProgress = progress;
        MarkDirty();
    }
}

void TitleScreen::Start()
{
    if (!CanStart())
        return;
    mManager->RemoveWidget(this);
    mApp->DeleteWidgetLater(this);
    mApp->StartGame();
}

void TitleScreen::KeyDown(int key)
{
    if (key == VK_ESCAPE)
        mApp->Shutdown();
    else if (key == VK_RETURN || key == VK_SPACE)
        Start();
}

void TitleScreen::MouseDown(int x, int y, int clickCode)
{
    Start();
}

} // namespace Quolt
