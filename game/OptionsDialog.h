#pragma once
#include "game/GameDialog.h"
#include "widgets/CheckboxWidget.h"
#include "widgets/SliderWidget.h"

namespace Quolt {

// The options: music and effects volume, mute, full screen and custom
// cursors. Every change is applied at once and written to the settings
// ("MusicVolume", "SfxVolume", "Muted", "ScreenMode", "CustomCursors") the
// way the application writes them at exit.
class OptionsDialog : public GameDialog, public Kivo::SliderListener, public Kivo::CheckboxListener {
public:
    enum {
        OPTIONS_MUSIC = 1,
        OPTIONS_SFX,
        OPTIONS_MUTE,
        OPTIONS_FULL_SCREEN,
        OPTIONS_CUSTOM_CURSORS,
        OPTIONS_DONE,
    };

    explicit OptionsDialog(GameApp* app);

    void SliderValueChanged(int id, double value) override;
    void CheckboxChecked(int id, bool checked) override;

    Kivo::SliderWidget* mMusic;
    Kivo::SliderWidget* mSfx;
    Kivo::CheckboxWidget* mMute;
    Kivo::CheckboxWidget* mFullScreen;
    Kivo::CheckboxWidget* mCustomCursors;
    Kivo::ButtonWidget* mDone;
};

} // namespace Quolt
