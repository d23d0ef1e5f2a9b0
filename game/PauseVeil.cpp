/*
 * Draws the pause veil over the board and manages its five buttons. It creates them, adds them to
 * the widget manager along with itself, and links them with the board into one Tab ring. On
 * removal it takes them out again, and its destructor deletes them.
 */
#include "game/PauseVeil.h"

#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/Graphics.h"
#include "widgets/ButtonWidget.h"
#include "widgets/TabStops.h"
#include "widgets/WidgetManager.h"

namespace Quolt {

using namespace Kivo;

PauseVeil::PauseVeil(GameApp* app) : mApp(app)
{
    mWidth = app->mWidth;
    mHeight = app->mHeight;
    mSeeThrough = true; // redrawing it redraws the board below first
    const struct {
        int id;
        const char* label;
    } buttons[] = {{BUTTON_RESUME, "Resume"},
                   {BUTTON_NEW_GAME, "New game"},
                   {BUTTON_OPTIONS, "Options"},
                   {BUTTON_HELP, "How to play"},
                   {BUTTON_ABOUT, "About"}};
    // Buttons are 30 pixels high and 38 apart, stacked from y = 330 down to 482 for the fifth.
    int y = 330;
    for (const auto& b : buttons) {
        auto* button = new ButtonWidget(b.id, app);
        button->mLabel = b.label;
        button->mFont = font1;
        button->Resize(230, y, 140, 30);
        mButtons.push_back(button);
        y += 38;
    }
    // The third entry of the list above is Options, so reordering the list changes which button
    // this names.
    mOptions = mButtons[2];
}

PauseVeil::~PauseVeil()
{
    for (ButtonWidget* button : mButtons) {
        // A button still in a manager is taken out first, so the manager keeps no pointer to a
        // deleted widget.
        if (button->mManager)
            button->mManager->RemoveWidget(button);
        delete button;
    }
}

void PauseVeil::OnAdded(WidgetManager* manager)
{
    Widget::OnAdded(manager);
    std::vector<Widget*> ring;
    // The board goes first in the ring, so Tab from the board reaches Resume, and Tab past About
    // leads back to the board.
    if (mApp->mBoard)
        ring.push_back(mApp->mBoard);
    for (ButtonWidget* button : mButtons) {
        manager->AddWidget(button);
        // Keys that reach a button (after Tab or a click) still pause and leave.
        button->mKeyParent = mApp->mBoard;
        ring.push_back(button);
    }
    LinkTabStops(ring);
}

void PauseVeil::OnRemoved(WidgetManager* manager)
{
    for (ButtonWidget* button : mButtons)
        manager->RemoveWidget(button);
    if (mApp->mBoard)
        mApp->mBoard->mNextTabStop = mApp->mBoard->mPrevTabStop = nullptr;
    Widget::OnRemoved(manager);
}

void PauseVeil::Draw(Graphics* g)
{
    g->SetColor(Color(0, 0, 16, 150));
    g->FillRect(0, 0, mWidth, mHeight);
    Font* heading = fontDisplay ? fontDisplay : font1;
    if (!heading)
        return;
    g->SetFont(heading);
    g->SetColor(Color(250, 200, 80));
    g->DrawTextLine("Paused", Board::kGridOrigin, 276, Board::kColumns * Board::kCellSize, 0, true, 0, -1);
    if (!font1)
        return;
    g->SetFont(font1);
    g->SetColor(Color::White);
    g->DrawTextLine("P to go on, Tab for the buttons", Board::kGridOrigin, 308, Board::kColumns * Board::kCellSize,
                    0, true, 0, -1);
}

} // namespace Quolt
