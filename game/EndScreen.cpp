/*
 * Shows the end of a game, won or lost, with the level reached, the total, the place in the table
 * and the high score table itself over the dimmed title picture. The screen owns its two buttons:
 * the constructor makes them, OnAdded puts them in the manager and links them for Tab, OnRemoved
 * takes them out, and the destructor deletes them. Both buttons and the keys end in the app's
 * ButtonPress with the matching button id.
 */
#include "game/EndScreen.h"

#include "game/Board.h"
#include "game/GameApp.h"
#include "game/TitleScreen.h"
#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"
#include "resources/Common.h"
#include "widgets/ButtonWidget.h"
#include "widgets/TabStops.h"
#include "widgets/WidgetManager.h"

namespace Quolt {

using namespace Kivo;

EndScreen::EndScreen(GameApp* app, bool won, int level, int score, int rank)
    : mApp(app), mWon(won), mLevel(level), mScore(score), mRank(rank)
{
    mWidth = app->mWidth;
    mHeight = app->mHeight;
    // The button is made here but added to the manager only in OnAdded.
    mPlayAgain = new ButtonWidget(BUTTON_PLAY_AGAIN, app);
    mPlayAgain->mLabel = "Play again";
    mPlayAgain->mFont = font1;
    mPlayAgain->mKeyParent = this;
    mPlayAgain->Resize(250, 540, 140, 32);
    mTitle = new ButtonWidget(BUTTON_TITLE, app);
    mTitle->mLabel = "Title screen";
    mTitle->mFont = font1;
    mTitle->mKeyParent = this;
    mTitle->Resize(410, 540, 140, 32);
}

EndScreen::~EndScreen()
{
    // Each button still held by a manager is removed before it is deleted.
    for (ButtonWidget* b : {mPlayAgain, mTitle}) {
        if (b->mManager)
            b->mManager->RemoveWidget(b);
        delete b;
    }
}

void EndScreen::OnAdded(WidgetManager* manager)
{
    Widget::OnAdded(manager);
    manager->AddWidget(mPlayAgain);
    manager->AddWidget(mTitle);
    LinkTabStops({mPlayAgain, mTitle});
    // Tab from the screen goes to Play again, backward Tab to Title screen.
    mNextTabStop = mPlayAgain;
    mPrevTabStop = mTitle;
}

void EndScreen::OnRemoved(WidgetManager* manager)
{
    manager->RemoveWidget(mPlayAgain);
    manager->RemoveWidget(mTitle);
    Widget::OnRemoved(manager);
}

void EndScreen::Draw(Graphics* g)
{
    g->SetColor(Color(8, 10, 24));
    g->FillRect(0, 0, mWidth, mHeight);
    if (imageTitle) {
        // The title picture, dimmed: the table reads above it.
        g->DrawImage(imageTitle, 0, 0);
        g->SetColor(Color(8, 10, 24, 170));
        g->FillRect(0, 0, mWidth, mHeight);
    }
    Font* heading = fontDisplay ? fontDisplay : font1;
    if (heading) {
        g->SetFont(heading);
        g->SetColor(Color(250, 200, 80));
        g->DrawTextLine(mWon ? "Every level cleared!" : "Game over", 0, 110, mWidth, 0, true, 0, -1);
    }
    if (!font1)
        return;
    g->SetFont(font1);
    g->SetColor(Color::White);
    g->DrawTextLine(FormatString("Levels reached: %i", mLevel), 0, 160, mWidth, 0, true, 0, -1);
    g->DrawTextLine(FormatString("Total: %i", mScore), 0, 182, mWidth, 0, true, 0, -1);
    g->SetColor(Color(255, 230, 140));
    // mRank counts from 0, so rank 0 reads as place 1; a negative rank means the score is not in
    // the table.
    g->DrawTextLine(mRank >= 0 ? FormatString("Place in the table: %i", mRank + 1)
                               : std::string("Not in the table this time"),
                    0, 204, mWidth, 0, true, 0, -1);
    DrawHighScoreTable(g, mApp->mHighScores, mRank, 236);
}

void EndScreen::KeyDown(int key)
{
    // Escape acts as Title screen, Return or Space as Play again, Tab moves between the buttons,
    // and other keys do nothing.
    if (key == VK_ESCAPE)
        mApp->ButtonPress(BUTTON_TITLE);
    else if (key == VK_RETURN || key == VK_SPACE)
        mApp->ButtonPress(BUTTON_PLAY_AGAIN);
    else if (key == VK_TAB)
        Widget::KeyDown(key);
}

} // namespace Quolt
