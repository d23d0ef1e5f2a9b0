/*
 * Builds the options dialog and fills its controls from the application's current settings. As
 * each control changes, the change is applied to the application and stored in the settings at
 * once.
 */
#include "game/OptionsDialog.h"

#include "game/GameApp.h"
#include "widgets/ButtonWidget.h"

namespace Quolt {

using namespace Kivo;

OptionsDialog::OptionsDialog(GameApp* app) : GameDialog(app, "Options", 400, 300)
{
    AddLabel("Music", 30, 80);
    mMusic = AddSlider(OPTIONS_MUSIC, this, 150, 64, 220, 20);
    AddLabel("Effects", 30, 116);
    mSfx = AddSlider(OPTIONS_SFX, this, 150, 100, 220, 20);
    mMute = AddCheckbox(OPTIONS_MUTE, this, "Mute", 30, 140, 200, 22);
    mFullScreen = AddCheckbox(OPTIONS_FULL_SCREEN, this, "Full screen", 30, 170, 200, 22);
    mCustomCursors = AddCheckbox(OPTIONS_CUSTOM_CURSORS, this, "Custom cursors", 30, 200, 200, 22);
    mDone = AddButton(OPTIONS_DONE, "Done", 150, 248, 100, 30);

    mMusic->SetValue(app->mMusicVolume);
    mSfx->SetValue(app->mSfxVolume);
    // The box shows only the player's own mutes: the total mute count minus the ones the
    // application added itself.
    mMute->SetChecked(app->mMuteCount - app->mAutoMuteCount > 0);
    mFullScreen->SetChecked(!app->mWantWindowed);
    mCustomCursors->SetChecked(app->mCustomCursors);

    // Escape and Done both just close the dialog; every change has already been applied.
    mOnEscape = [this] { Close(); };
    mOnButton = [this](int id) {
        if (id == OPTIONS_DONE)
            Close();
    };
}

void OptionsDialog::SliderValueChanged(int id, double value)
{
    if (id == OPTIONS_MUSIC) {
        mApp->SetMusicVolume(value);
        // The stored value is the volume the application kept after SetMusicVolume, as a truncated
        // percent: 0.755 is written as 75.
        mApp->RegistryWriteInteger("MusicVolume", static_cast<int>(mApp->mMusicVolume * 100));
    } else if (id == OPTIONS_SFX) {
        mApp->SetSfxVolume(value);
        mApp->RegistryWriteInteger("SfxVolume", static_cast<int>(mApp->mSfxVolume * 100));
    }
}

void OptionsDialog::CheckboxChecked(int id, bool checked)
{
    mApp->PlayMenuSound();
    switch (id) {
    case OPTIONS_MUTE:
        // Only the player's own muting; muting while the window is away stays.
        if (checked) {
            // Checking the box adds one mute of the player's own.
            mApp->Mute(false);
        } else {
            // Unchecking removes all the player's mutes, however many there are, and leaves the
            // automatic ones counted.
            while (mApp->mMuteCount - mApp->mAutoMuteCount > 0)
                mApp->Unmute(false);
        }
        mApp->RegistryWriteInteger("Muted", mApp->mMuteCount - mApp->mAutoMuteCount > 0 ? 1 : 0);
        break;
    case OPTIONS_FULL_SCREEN:
        mApp->SwitchScreenMode(!checked);
        // The mode may not be available; the box shows what we got.
        mFullScreen->SetChecked(!mApp->mWantWindowed);
        mApp->RegistryWriteInteger("ScreenMode", mApp->mWantWindowed ? 0 : 1);
        break;
    case OPTIONS_CUSTOM_CURSORS:
        mApp->mCustomCursors = checked;
        mApp->ApplyCursor();
        mApp->RegistryWriteBoolean("CustomCursors", mApp->mCustomCursors);
        break;
    }
}

} // namespace Quolt
