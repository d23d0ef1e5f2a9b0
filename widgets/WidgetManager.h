#pragma once

namespace Kivo {

class KivoAppBase;

// Holds the widgets, routes input to them and redraws what is dirty.
// (First form: only what the application's loop needs; the widget system
// replaces it.)
class WidgetManager {
public:
    explicit WidgetManager(KivoAppBase* app) : mApp(app) {}
    virtual ~WidgetManager() = default;

    void Resize(int width, int height)
    {
        mWidth = width;
        mHeight = height;
    }
    bool UpdateFrame()
    {
        ++mUpdateNumber;
        return false;
    }
    bool UpdateFrameFraction(float) { ++mUpdateNumber; return false; }
    bool DrawScreen() { return false; }
    void MarkAllDirty() {}

    int mUpdateNumber = 0;
    KivoAppBase* mApp;
    int mWidth = 0;
    int mHeight = 0;
};

} // namespace Kivo
