/*
 * Keeps the application's dialogs by id in mDialogs and in opening order in mDialogOrder, and
 * attaches them to the widget manager. ShowDialog replaces any dialog that already has the id.
 * Removing a dialog hands it to DeleteWidgetLater, and if no modal base is set afterwards, the
 * newest remaining modal dialog becomes the base. DeleteDialogs deletes every dialog at once.
 */
#include "app/KivoAppBase.h"

#include "widgets/Dialog.h"
#include "widgets/WidgetManager.h"

#include <algorithm>

namespace Kivo {

Widget* KivoAppBase::ShowDialog(int id, bool modal, const std::string& header, const std::string& lines,
                                const std::string& footer, int buttonMode)
{
    // The old dialog with this id is removed before the new one is created, so its OnModalClose
    // runs before the new dialog's OnModalOpen.
    RemoveDialog(id);
    Widget* w = CreateDialogWidget(id, modal, header, lines, footer, buttonMode);
    AddDialog(id, w);
    return w;
}

Widget* KivoAppBase::GetDialog(int id)
{
    auto it = mDialogs.find(id);
    return it == mDialogs.end() ? nullptr : it->second;
}

void KivoAppBase::AddDialog(int id, Widget* widget)
{
    RemoveDialog(id);
    if (!widget)
        return; // nothing to show: the game supplies no dialog of this kind
    mDialogs[id] = widget;
    mDialogOrder.push_back(widget);
    if (mWidgetManager)
        mWidgetManager->AddWidget(widget);
    auto* dialog = dynamic_cast<Dialog*>(widget);
    if (dialog && dialog->IsModal()) {
        if (mWidgetManager)
            mWidgetManager->SetModalBase(widget);
        OnModalOpen();
    }
}

void KivoAppBase::RemoveDialog(Widget* widget)
{
    for (auto& entry : mDialogs) {
        if (entry.second == widget) {
            RemoveDialog(entry.first);
            return;
        }
    }
}

bool KivoAppBase::RemoveDialog(int id)
{
    auto it = mDialogs.find(id);
    if (it == mDialogs.end())
        return false;
    Widget* w = it->second;
    auto* dialog = dynamic_cast<Dialog*>(w);
    // An unanswered dialog (-1) is set to 0 on removal, so code that still holds the widget until
    // its deferred delete reads 0 rather than -1.
    if (dialog && dialog->mResult == -1)
        dialog->mResult = 0;
    if (dialog && dialog->IsModal())
        OnModalClose();
    if (mWidgetManager)
        mWidgetManager->RemoveWidget(w);
    mDialogOrder.remove(w);
    DeleteWidgetLater(w);
    mDialogs.erase(it);

    // mDialogOrder is in opening order, so walking it from the back gives the newest modal dialog
    // that is still open.
    if (mWidgetManager && !mWidgetManager->mModalBase) {
        for (auto rit = mDialogOrder.rbegin(); rit != mDialogOrder.rend(); ++rit) {
            auto* d = dynamic_cast<Dialog*>(*rit);
            if (d && d->IsModal()) {
                mWidgetManager->SetModalBase(d);
                break;
            }
        }
    }
    return true;
}

int KivoAppBase::DialogResult(int id)
{
    auto* dialog = dynamic_cast<Dialog*>(GetDialog(id));
    return dialog ? dialog->mResult : -1;
}

void KivoAppBase::DeleteDialogs()
{
    for (auto& entry : mDialogs) {
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(entry.second);
        // Deletion here is immediate rather than deferred through DeleteWidgetLater.
        delete entry.second;
    }
    mDialogs.clear();
    mDialogOrder.clear();
}

void KivoAppBase::DeleteWidget(Widget* widget)
{
    delete widget;
}

} // namespace Kivo
