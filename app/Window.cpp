#include "app/KivoAppBase.h"

#include "widgets/WidgetManager.h"

#include <algorithm>

// The window, the display and the cursors. A run without a window (before the
// display exists, or headless) keeps every step and simply has nothing to show.

namespace Kivo {

void KivoAppBase::CreateMainWindow()
{
    mIsWindowed = mWantWindowed;
}

void KivoAppBase::ShowMainWindow() {}

void KivoAppBase::HideMainWindow() {}

void KivoAppBase::RestoreDesktopMode() {}


void KivoAppBase::PresentScreen(const Rect* rect) {}

void KivoAppBase::SwitchScreenMode(bool windowed, bool is3D)
{
    mWantWindowed = windowed;
}

void KivoAppBase::SwitchScreenMode(bool windowed)
{
    SwitchScreenMode(windowed, false);
}

void KivoAppBase::SetVideoOnly(bool videoOnly) {}

void KivoAppBase::MoveSoftwareCursor() {}

bool KivoAppBase::SetDisplayCursorImage(Image* image)
{
    return false;
}

void KivoAppBase::PrepareOverlay() {}

void KivoAppBase::DrawOverlay() {}

bool KivoAppBase::OnDebugKey(int key)
{
    return false;
}

DDImage* KivoAppBase::LoadSurfaceImage(const std::string& file)
{
    return nullptr;
}

void KivoAppBase::DropImageNativeData() {}

void KivoAppBase::DropImageExtraData() {}

void KivoAppBase::ClearWidgetKeyStates()
{
    if (mWidgetManager)
        std::fill(std::begin(mWidgetManager->mKeyDown), std::end(mWidgetManager->mKeyDown), false);
}

} // namespace Kivo
