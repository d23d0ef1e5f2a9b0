/*
 * Builds and runs the game's modal dialogs. The Add methods create controls at offsets from the
 * dialog and keep them in mControls; they reach the widget manager only in Open, which also saves
 * the modal base and focus it found. Close takes them down, restores whatever of that is still on
 * screen, queues the dialog for deferred deletion and then runs mOnClosed. Draw paints the panel,
 * title and labels; Escape and button presses go to callbacks the owner sets.
 */
#include "game/GameDialog.h"

#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/Graphics.h"
#include "platform/WindowMessages.h"
#include "widgets/ButtonWidget.h"
#include "widgets/CheckboxWidget.h"
#include "widgets/SliderWidget.h"
#include "widgets/TabStops.h"
#include "widgets/WidgetManager.h"

namespace Quolt {

using namespace Kivo;

GameDialog::GameDialog(GameApp* app, const std::string& title, int width, int height) : mApp(app), mTitle(title)
{
    // Centred in the window: an 800-wide window and a 620-wide dialog give mX = 90.
    mX = (app->mWidth - width) / 2;
    mY = (app->mHeight - height) / 2;
    mWidth = width;
    mHeight = height;
}

GameDialog::~GameDialog()
{
    for (Widget* control : mControls) {
        if (control->mManager)
            control->mManager->RemoveWidget(control);
        delete control;
    }
}

ButtonWidget* GameDialog::AddButton(int id, const std::string& label, int x, int y, int width, int height)
{
    auto* button = new ButtonWidget(id, this);
    button->mLabel = label;
    button->mFont = font1;
    button->mKeyParent = this;
    // The offset becomes a window position here; controls keep it even if the dialog later moves.
    button->Resize(mX + x, mY + y, width, height);
    mControls.push_back(button);
    return button;
}

SliderWidget* GameDialog::AddSlider(int id, SliderListener* listener, int x, int y, int width, int height)
{
    auto* slider = new SliderWidget(id, listener);
    slider->mKeyParent = this;
    slider->Resize(mX + x, mY + y, width, height);
    mControls.push_back(slider);
    return slider;
}

CheckboxWidget* GameDialog::AddCheckbox(int id, CheckboxListener* listener, const std::string& label, int x, int y,
                                        int width, int height)
{
    auto* checkbox = new CheckboxWidget(id, listener);
    checkbox->mLabel = label;
    checkbox->mFont = font1;
    checkbox->mKeyParent = this;
    checkbox->Resize(mX + x, mY + y, width, height);
    mControls.push_back(checkbox);
    return checkbox;
}

void GameDialog::AddLabel(const std::string& text, int x, int y)
{
    mLabels.push_back({text, x, y});
}

void GameDialog::Open(Widget* focus)
{
    WidgetManager* manager = mApp->mWidgetManager;
    // A second Open, or one without a widget manager, does nothing.
    if (mOpen || !manager)
        return;
    mOpen = true;
    // Saved before SetModalBase replaces them, so Close can hand them back.
    mPrevModalBase = manager->mModalBase;
    mPrevFocus = manager->mFocusWidget;
    manager->AddWidget(this);
    for (Widget* control : mControls)
        manager->AddWidget(control);
    LinkTabStops(mControls);
    mNextTabStop = mControls.empty() ? nullptr : mControls.front();
    manager->SetModalBase(this);
    if (!focus)
        focus = mControls.empty() ? static_cast<Widget*>(this) : mControls.front();
    manager->SetFocus(focus);
}

void GameDialog::Close()
{
    if (!mOpen)
        return;
    mOpen = false;
    WidgetManager* manager = mApp->mWidgetManager;
    for (Widget* control : mControls)
        manager->RemoveWidget(control);
    manager->RemoveWidget(this);
    // Only what is still on screen gets the modal base and the focus back.
    manager->SetModalBase(mPrevModalBase && manager->HasWidget(mPrevModalBase) ? mPrevModalBase : nullptr);
    manager->SetFocus(mPrevFocus && manager->HasWidget(mPrevFocus) ? mPrevFocus : nullptr);
    // Deferred so Close can run from a control's own handler; mOnClosed runs after, with the
    // dialog object still alive.
    mApp->DeleteWidgetLater(this);
    if (mOnClosed)
        mOnClosed();
}

std::string GameDialog::Text() const
{
    std::string text = mTitle;
    for (const Label& label : mLabels)
        text += "\n" + label.text;
    return text;
}

void GameDialog::Draw(Graphics* g)
{
    g->SetColor(Color(16, 20, 40));
    g->FillRect(0, 0, mWidth, mHeight);
    g->SetColor(Color(250, 200, 80));
    g->FillRect(0, 0, mWidth, 2);
    g->FillRect(0, mHeight - 2, mWidth, 2);
    g->FillRect(0, 2, 2, mHeight - 4);
    g->FillRect(mWidth - 2, 2, 2, mHeight - 4);
    if (!font1)
        return;
    g->SetFont(fontDisplay ? fontDisplay : font1);
    g->SetColor(Color(250, 200, 80));
    g->DrawTextLine(mTitle, 0, 34, mWidth, 0, true, 0, -1);
    g->SetFont(font1);
    g->SetColor(Color::White);
    for (const Label& label : mLabels) {
        // A negative x centres the label across the panel; otherwise it is drawn at x.
        if (label.x < 0)
            g->DrawTextLine(label.text, 0, label.y, mWidth, 0, true, 0, -1);
        else
            g->DrawTextLine(label.text, label.x, label.y, 0, -1, true, 0, -1);
    }
}

void GameDialog::KeyDown(int key)
{
    if (key == VK_ESCAPE) {
        if (mOnEscape)
            mOnEscape();
    } else {
        Widget::KeyDown(key); // Tab
    }
}

void GameDialog::ButtonPress(int id)
{
    if (mOnButton)
        mOnButton(id);
}

} // namespace Quolt
