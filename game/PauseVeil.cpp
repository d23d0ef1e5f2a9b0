#include "game/PauseVeil.h"

#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/Graphics.h"
#include "widgets/ButtonWidget.h"
#include "widgets/WidgetManager.h"

namespace Quolt {

using namespace Kivo;

PauseVeil::PauseVeil(GameApp* app) : mApp(app)
{
    mWidth = app->mWidth;
    mHeight = app->mHeight;
    mSeeThrough = true; // redrawing it redraws the board below first
    mOptions = new ButtonWidget(BUTTON_OPTIONS, app);
    mOptions->mLabel = "Options";
    mOptions->mFont = font1;
    mOptions->Resize(240, 330, 120, 30);
}

PauseVeil::~PauseVeil()
{
    if (mOptions->mManager)
        mOptions->mManager->RemoveWidget(mOptions);
    delete mOptions;
}

void PauseVeil::OnAdded(WidgetManager* manager)
{
    Widget::OnAdded(manager);
    manager->AddWidget(mOptions);
    // Keys that reach the button (after a click on it) still pause and leave.
    mOptions->mKeyParent = mApp->mBoard;
}

void PauseVeil::OnRemoved(WidgetManager* manager)
{
    manager->RemoveWidget(mOptions);
    Widget::OnRemoved(manager);
}

void PauseVeil::Draw(Graphics* g)
{
    g->SetColor(Color(0, 0, 16, 150));
    g->FillRect(0, 0, mWidth, mHeight);
    if (!font1)
        return;
    g->SetFont(font1);
    g->SetColor(Color(250, 200, 80));
    g->DrawTextLine("Paused", Board::kGridOrigin, 284, Board::kColumns * Board::kCellSize, 0, true, 0, -1);
    g->SetColor(Color::White);
    g->DrawTextLine("P or Space to go on", Board::kGridOrigin, 308, Board::kColumns * Board::kCellSize, 0, true, 0,
                    -1);
}

} // namespace Quolt
