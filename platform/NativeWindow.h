#pragma once
#include "platform/WindowMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The desktop as the window layer sees it. All false or 0 when no video
// system can be started.
bool StartVideo();
bool GetWorkArea(ScreenArea& area);          // the desktop without panels
bool GetFullScreenArea(int& width, int& height);
int GetMonitorRefreshRate();                 // Hz, 0 when unknown

// The icon of the windows made from now on: 0xAARRGGBB pixels, rows from the
// top. An empty or mis-sized picture means no icon of our own.
void SetWindowIcon(int width, int height, const std::vector<uint32_t>& argb);

// Cursor kinds: 0 arrow, 1 hand, 2 drag, 3 text beam, 4 not allowed, 5 none.
enum { CURSOR_ARROW, CURSOR_HAND, CURSOR_DRAG, CURSOR_TEXT, CURSOR_NO, CURSOR_NONE };

// A top-level window with a presenting surface. Windowed, it has a client area
// of the frame size. Full screen, it covers the desktop and shows the frame
// scaled and letterboxed; mouse positions are mapped back to the frame.
class NativeWindow {
public:
    static NativeWindow* Create(const std::string& title, int frameWidth, int frameHeight, bool windowed,
                                bool vsync, std::string& error);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void Show(bool activate);
    void Hide();
    void Raise();
    bool IsMinimized() const;
    bool IsWindowed() const { return mWindowed; }
    // Outer frame (borders included) around the client area.
    void GetBorders(int& left, int& top, int& right, int& bottom) const;
    // Position of the outer window's top-left corner on the desktop.
    void GetOuterPosition(int& x, int& y) const;
    void SetOuterPosition(int x, int y);
    void GetClientOrigin(int& x, int& y) const;
    int FrameWidth() const { return mFrameWidth; }
    int FrameHeight() const { return mFrameHeight; }

    // Shows a frame of the given native pixel format (16-bit 5-6-5 or 32-bit
    // 8-8-8). False when the frame could not be shown.
    // With areas, only those parts of the frame are sent; the rest of the
    // window is taken to show the frame already (a new window surface gets
    // the whole frame anyway).
    bool Present(const void* pixels, int pitch, int bitsPerPixel, const std::vector<ScreenArea>* areas = nullptr);
    void SetVSync(bool vsync);

    void CaptureMouse(bool capture);
    // Last mouse position in frame coordinates and whether it is inside the
    // client area; updated from the window's events (safe from any thread).
    void GetMouse(int& x, int& y, bool& inside) const;
    void SetCursorKind(int kind);
    void SetTitle(const std::string& title);

    // Opaque handles for the renderer-based drawing paths.
    void* SdlWindow() const { return mWindow; }
    // (Whoever draws with the renderer may leave anything in the window: the
    // next 2D frame is then shown whole.)
    void* SdlRenderer() const
    {
        mRendererShown = false;
        return mRenderer;
    }
    // The window's accelerated renderer (the software one where there is no
    // GPU driver), made on first use for a window that has none; frames are
    // presented through it from then on. Null with the reason in error.
    void* EnsureRenderer(std::string& error);
    // Gives up a renderer EnsureRenderer made (the 3D path is not used): 2D
    // frames go back to the window surface (full screen: the software
    // renderer that scales them), which shows only what changed.
    void ReleaseGpuRenderer();

    // Translates every waiting platform event into window messages.
    static void PumpMessages(std::vector<WindowMessage>& out);
    // Whether the current keyboard state holds Alt (for system key messages).
    static bool AltHeld();

private:
    NativeWindow() = default;
    bool MapToFrame(int& x, int& y) const;

    void* mWindow = nullptr;
    void* mRenderer = nullptr;
    void* mTexture = nullptr;
    void* mShownSurface = nullptr; // the window surface that holds the last whole frame
    mutable bool mRendererShown = false; // the renderer has shown a whole frame
    int mTextureDepth = 0;
    bool mGpuRenderer = false; // the renderer was made for the 3D path
    int mFrameWidth = 0;
    int mFrameHeight = 0;
    bool mWindowed = true;
    bool mVSync = false;
    uint32_t mId = 0;
    struct MouseState;
    MouseState* mMouse = nullptr;
};

// Blocks the calling (window) thread until a window event is waiting or ms
// have passed; a plain sleep when no video system runs.
void WaitForWindowInput(uint32_t ms);

// Translates a key of the window system into a Windows virtual-key code
// (0 when it has none).
int VirtualKeyFromSdl(int sdlKeycode);

} // namespace Kivo
