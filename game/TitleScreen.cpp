/*
 * Draws the title screen with the high-score table. Until the application reports loading handled
 * it shows a loading bar; after that it waits for a key or click, removes itself and starts the
 * game. Update only notices changed progress and marks the screen for redrawing.
 */
#include "game/TitleScreen.h"

#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/Color.h"
#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"
#include "resources/Common.h"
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
    // Loading must be handled and no quit pending; Draw, Update and Start all check this.
    return mApp->mLoadingHandled && !mApp->mQuitAtNextStep;
}

void TitleScreen::Draw(Graphics* g)
{
    g->SetColor(Color::Black);
    g->FillRect(0, 0, mWidth, mHeight);
    if (imageTitle)
        g->DrawImage(imageTitle, 0, 0);

    DrawHighScoreTable(g, mApp->mHighScores, mApp->mNewScoreRank, 340);
    if (CanStart()) {
        if (Font* prompt = fontDisplay ? fontDisplay : font1) {
            g->SetFont(prompt);
            g->SetColor(Color::White);
            g->DrawTextLine("Click to start", 0, 300, 800, 0, true, 0, -1);
        }
        return;
    }

    // Loading: a bar in place of the prompt.
    const int barWidth = 320, barHeight = 14;
    // The bar is centred across the screen: a width of 800 puts it at x = 240.
    int x = (mWidth - barWidth) / 2, y = 300;
    double progress = mApp->GetLoadingProgress();
    g->SetColor(Color(255, 255, 255, 60));
    g->FillRect(x - 2, y - 2, barWidth + 4, barHeight + 4);
    g->SetColor(Color(20, 24, 40, 200));
    g->FillRect(x, y, barWidth, barHeight);
    g->SetColor(Color(250, 200, 80));
    // The filled part is the progress times 320 pixels, truncated: 0.5 fills 160.
    g->FillRect(x, y, static_cast<int>(barWidth * progress), barHeight);
}

void DrawHighScoreTable(Graphics* g, const HighScores& table, int highlight, int top)
{
    if (!font1 || table.mEntries.empty())
        return;
    const int rowHeight = 18, left = 230, width = 340;
    int rows = static_cast<int>(table.mEntries.size());
    g->SetColor(Color(10, 14, 30, 170));
    // The panel is 34 pixels of heading plus 18 per row, so ten entries make it 214 high.
    g->FillRect(left, top, width, 34 + rows * rowHeight);
    g->SetFont(font1);
    g->SetColor(Color(250, 200, 80));
    g->DrawTextLine("High Scores", left, top + 20, width, 0, true, 0, -1);
    for (int i = 0; i < rows; ++i) {
        const HighScoreEntry& entry = table.mEntries[i];
        int y = top + 40 + i * rowHeight;
        // Only the row whose index equals highlight is marked; a highlight outside the table's
        // rows marks none.
        bool fresh = i == highlight;
        if (fresh) {
            g->SetColor(Color(250, 200, 80, 90));
            g->FillRect(left + 4, y - 13, width - 8, rowHeight);
        }
        g->SetColor(fresh ? Color(255, 230, 140) : Color::White);
        g->DrawTextLine(FormatString("%i.", i + 1), left + 10, y, 30, 1, true, 0, -1);
        g->DrawTextLine(FormatString("%i", entry.score), left + 50, y, 90, 1, true, 0, -1);
        g->DrawTextLine(FormatString("level %i", entry.level), left + 160, y, 0, -1, true, 0, -1);
        g->DrawTextLine(entry.date, left + 240, y, 0, -1, true, 0, -1);
    }
}

void TitleScreen::Update()
{
    Widget::Update();
    // The loading thread only counts; the screen notices the change here, on
    // the main thread, and redraws the bar.
    double progress = CanStart() ? 2.0 : mApp->GetLoadingProgress();
    // Once the game can start, the compared value stays at 2.0, so the switch from loading
    // triggers one redraw and later updates none.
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
    // Start runs inside this widget's own key or mouse handler, so the widget is removed now but
    // deleted later, not while it is still running.
    mApp->DeleteWidgetLater(this);
    mApp->StartGame();
}

void TitleScreen::KeyDown(int key)
{
    // Escape quits even while loading; Return, Space and clicks do nothing until CanStart holds.
    if (key == VK_ESCAPE)
        mApp->Shutdown();
    else if (key == VK_RETURN || key == VK_SPACE)
        Start();
    else if (key == VK_TAB)
        Widget::KeyDown(key); // over to the Options button
}

void TitleScreen::MouseDown(int x, int y, int clickCode)
{
    Start();
}

} // namespace Quolt
