#pragma once
#include <algorithm>
#include <list>

namespace Kivo {

class KivoAppBase;
class Widget;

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

    void AddWidget(Widget* w)
    {
        if (std::find(mWidgets.begin(), mWidgets.end(), w) == mWidgets.end())
            mWidgets.push_back(w);
    }
    void RemoveWidget(Widget* w)
    {
        mWidgets.remove(w);
        if (mModalBase == w)
            mModalBase = nullptr;
    }
    void SetModalBase(Widget* w) { mModalBase = w; }
    void MouseMove(int, int) {}
    void MouseDown(int, int, int) {}
    void MouseUp(int, int, int) {}
    void MouseExit(int, int) {}
    void MouseWheel(int) {}
    bool KeyDown(int) { return true; }
    bool KeyUp(int) { return true; }
    bool KeyChar(char) { return true; }
    void GotFocus() {}
    void LostFocus() {}
    void ReleaseMouseDown() {}
    int mDownButtons = 0;

    int mUpdateNumber = 0;
    std::list<Widget*> mWidgets;
    Widget* mModalBase = nullptr;
    bool mKeyDown[255] = {};
    KivoAppBase* mApp;
    int mWidth = 0;
    int mHeight = 0;
};

} // namespace Kivo
