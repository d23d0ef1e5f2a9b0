#include "platform/NativeWindow.h"
#include "platform/HostEvents.h"
#include "platform/Screen.h"

#include "platform/Clock.h"
#include "platform/GpuRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace Kivo {

struct NativeWindow::MouseState {
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    std::atomic<bool> inside{false};
};

namespace {

// The program's icon, given once and put on every window made after that
// (a switch between window and full screen makes a new one).
std::mutex gIconMutex;
std::vector<uint32_t> gIconPixels;
int gIconWidth = 0;
int gIconHeight = 0;

void ApplyWindowIcon(SDL_Window* window)
{
    std::lock_guard<std::mutex> lock(gIconMutex);
    if (gIconPixels.empty())
        return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(gIconPixels.data(), gIconWidth, gIconHeight, 32,
                                                              gIconWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

std::mutex gWindowsLock;
std::map<uint32_t, NativeWindow*> gWindows;
bool gVideoStarted = false;

// Our two cursors, drawn for this program: 'X' black, '.' white, ' ' clear.
const char* const kHandCursor[32] = {
    "", "", "", "",
    "          XXX",
    "         X...X",
    "         X...X",
    "         X...X",
    "         X...X",
    "         X...XXX",
    "         X...X..XXX",
    "         X...X..X..XX",
    "     XX  X...X..X..X.X",
    "    X..X X...........X",
    "    X...XX...........X",
    "     X...X...........X",
    "      X..............X",
    "      X.............X",
    "       X............X",
    "        X...........X",
    "        X..........X",
    "         X.........X",
    "         XXXXXXXXXXX",
    "", "", "", "", "", "", "", "", "",
};

const char* const kDragCursor[32] = {
    "", "",
    "               X",
    "              X.X",
    "             X...X",
    "            XXX.XXX",
    "              X.X",
    "         X    X.X    X",
    "        XX    X.X    XX",
    "       X.XXXXXX.XXXXXX.X",
    "      X.................X",
    "       X.XXXXXX.XXXXXX.X",
    "        XX    X.X    XX",
    "         X    X.X    X",
    "              X.X",
    "            XXX.XXX",
    "             X...X",
    "              X.X",
    "               X",
    "", "", "", "", "", "", "", "", "", "", "", "", "",
};

SDL_Cursor* MakeCursor(const char* const rows[32], int hotX, int hotY)
{
    // SDL's monochrome cursors: data 1 + mask 1 is black, data 0 + mask 1 white.
    Uint8 data[128] = {};
    Uint8 mask[128] = {};
    for (int y = 0; y < 32; ++y) {
        const char* row = rows[y];
        for (int x = 0; x < 32 && row[x]; ++x) {
            int byte = y * 4 + x / 8;
            Uint8 bit = static_cast<Uint8>(0x80 >> (x % 8));
            if (row[x] == 'X') {
                data[byte] |= bit;
                mask[byte] |= bit;
            } else if (row[x] == '.') {
                mask[byte] |= bit;
            }
        }
    }
    return SDL_CreateCursor(data, mask, 32, 32, hotX, hotY);
}

SDL_Cursor* CursorFor(int kind)
{
    static SDL_Cursor* cursors[6] = {};
    if (kind < 0 || kind > 4)
        kind = CURSOR_ARROW;
    if (!cursors[kind]) {
        switch (kind) {
        case CURSOR_HAND: cursors[kind] = MakeCursor(kHandCursor, 11, 4); break;
        case CURSOR_DRAG: cursors[kind] = MakeCursor(kDragCursor, 15, 10); break;
        case CURSOR_TEXT: cursors[kind] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM); break;
        case CURSOR_NO: cursors[kind] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO); break;
        default: cursors[kind] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW); break;
        }
    }
    return cursors[kind];
}

NativeWindow* FindWindow(uint32_t id)
{
    std::lock_guard<std::mutex> lock(gWindowsLock);
    auto it = gWindows.find(id);
    return it == gWindows.end() ? nullptr : it->second;
}

uintptr_t MouseKeyFlags()
{
    uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    SDL_Keymod mod = SDL_GetModState();
    uintptr_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
    if (mod & KMOD_CTRL) flags |= MK_CONTROL;
    return flags;
}

} // namespace

int VirtualKeyFromSdl(int key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 0x70 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return 0x61 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
    }
}

bool StartVideo()
{
    if (gVideoStarted)
        return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Frames are drawn in software; presenting them is one copy to the
    // window. The software renderer does that without loading a GL driver
    // (tens of megabytes). SDL_RENDER_DRIVER in the environment still wins.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // When no display answers, SDL quietly falls back to its offscreen driver
    // and the game would run where nobody can see it. Unless a driver was
    // asked for by name, a display that refuses us for a moment (an X server
    // starting over after its last client left) is tried again for a while;
    // none at all is an error, given once.
    static std::string noDisplay;
    if (!noDisplay.empty()) {
        SDL_SetError("%s", noDisplay.c_str());
        return false;
    }
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool anyDriver = !asked || !*asked;
    for (int attempt = 1;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!anyDriver || !driver || std::strcmp(driver, "offscreen") != 0)
            break;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (attempt == 30) {
            const char* display = SDL_getenv("DISPLAY");
            const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
            noDisplay = std::string("No display could be opened (DISPLAY=") + (display ? display : "") +
                        ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
            SDL_SetError("%s", noDisplay.c_str());
            return false;
        }
        SDL_Delay(100);
    }
    GuardWindowSystemErrors();
    gVideoStarted = true;
    return true;
}

bool GetWorkArea(ScreenArea& area)
{
    if (!StartVideo())
        return false;
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0)
        return false;
    area = {r.x, r.y, r.w, r.h};
    return true;
}

bool GetFullScreenArea(int& width, int& height)
{
    if (!StartVideo())
        return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return false;
    width = mode.w;
    height = mode.h;
    return true;
}

int GetMonitorRefreshRate()
{
    if (!StartVideo())
        return 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

NativeWindow* NativeWindow::Create(const std::string& title, int frameWidth, int frameHeight, bool windowed,
                                   bool vsync, std::string& error)
{
    if (!StartVideo()) {
        error = SDL_GetError();
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED, width = frameWidth, height = frameHeight;
    if (!windowed) {
        // Full screen is a borderless, top-most window covering the desktop;
        // this needs no mode change and no help from a window manager.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(0, &bounds) == 0) {
            x = bounds.x;
            y = bounds.y;
            width = bounds.w;
            height = bounds.h;
        }
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
    } else {
        // The player may resize or maximise it; the frame is then scaled
        // and letterboxed as in full screen (ScaleToClient).
        flags |= SDL_WINDOW_RESIZABLE;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window) {
        error = SDL_GetError();
        return nullptr;
    }
    ApplyWindowIcon(window);
    // A window shows the frame one to one: it goes straight into the window's
    // own surface. Full screen scales it, which the renderer does.
    SDL_Renderer* renderer = nullptr;
    if (!windowed) {
        Uint32 rflags = SDL_RENDERER_TARGETTEXTURE;
        if (vsync)
            rflags |= SDL_RENDERER_PRESENTVSYNC;
        renderer = SDL_CreateRenderer(window, -1, rflags);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        if (!renderer) {
            error = SDL_GetError();
            SDL_DestroyWindow(window);
            return nullptr;
        }
        // The frame scaled to fit, with bars; SDL maps mouse positions back
        // to frame coordinates.
        SDL_RenderSetLogicalSize(renderer, frameWidth, frameHeight);
    }

    auto* w = new NativeWindow();
    w->mWindow = window;
    w->mRenderer = renderer;
    w->mFrameWidth = frameWidth;
    w->mFrameHeight = frameHeight;
    w->mWindowed = windowed;
    w->mVSync = vsync;
    w->mId = SDL_GetWindowID(window);
    w->mMouse = new MouseState();
    std::lock_guard<std::mutex> lock(gWindowsLock);
    gWindows[w->mId] = w;
    return w;
}

NativeWindow::~NativeWindow()
{
    {
        std::lock_guard<std::mutex> lock(gWindowsLock);
        gWindows.erase(mId);
    }
    if (mTexture)
        SDL_DestroyTexture(static_cast<SDL_Texture*>(mTexture));
    GpuRendererWindowClosing(mRenderer);
    if (mRenderer)
        SDL_DestroyRenderer(static_cast<SDL_Renderer*>(mRenderer));
    if (mWindow)
        SDL_DestroyWindow(static_cast<SDL_Window*>(mWindow));
    delete mMouse;
}

void* NativeWindow::EnsureRenderer(std::string& error)
{
    SDL_Window* window = static_cast<SDL_Window*>(mWindow);
    if (mRenderer) {
        // Full screen presents through the software renderer; the 3D path
        // wants the GPU one, which takes the window over from it.
        SDL_RendererInfo info;
        const char* chosen = SDL_getenv("SDL_RENDER_DRIVER");
        if (mGpuRenderer || (chosen && *chosen) ||
            SDL_GetRendererInfo(static_cast<SDL_Renderer*>(mRenderer), &info) != 0 ||
            !(info.flags & SDL_RENDERER_SOFTWARE))
            return mRenderer;
        if (mTexture)
            SDL_DestroyTexture(static_cast<SDL_Texture*>(mTexture));
        mTexture = nullptr;
        mTextureDepth = 0;
        GpuRendererWindowClosing(mRenderer);
        SDL_DestroyRenderer(static_cast<SDL_Renderer*>(mRenderer));
        mRenderer = nullptr;
    }
    Uint32 flags = SDL_RENDERER_TARGETTEXTURE | (mVSync ? SDL_RENDERER_PRESENTVSYNC : 0);
    // The 3D path wants the GPU: the software default for presenting steps
    // aside (SDL_RENDER_DRIVER in the environment still wins).
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | flags);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_RenderSetLogicalSize(renderer, mFrameWidth, mFrameHeight);
    mRenderer = renderer;
    mGpuRenderer = true;
    mRendererShown = false;
    return mRenderer;
}

void NativeWindow::ReleaseGpuRenderer()
{
    if (!mGpuRenderer || !mRenderer)
        return;
    if (mTexture)
        SDL_DestroyTexture(static_cast<SDL_Texture*>(mTexture));
    mTexture = nullptr;
    mTextureDepth = 0;
    GpuRendererWindowClosing(mRenderer);
    SDL_DestroyRenderer(static_cast<SDL_Renderer*>(mRenderer));
    mRenderer = nullptr;
    mGpuRenderer = false;
    mRendererShown = false;
    mShownSurface = nullptr;
    int clientWidth = 0, clientHeight = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(mWindow), &clientWidth, &clientHeight);
    // Full screen, or a window the player resized: scaled through the renderer.
    if (!mWindowed || clientWidth != mFrameWidth || clientHeight != mFrameHeight) {
        SDL_Renderer* renderer = SDL_CreateRenderer(static_cast<SDL_Window*>(mWindow), -1,
                                                    SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        if (renderer)
            SDL_RenderSetLogicalSize(renderer, mFrameWidth, mFrameHeight);
        mRenderer = renderer;
    }
}

void NativeWindow::Show(bool activate)
{
    SDL_Window* w = static_cast<SDL_Window*>(mWindow);
    SDL_ShowWindow(w);
    if (activate)
        SDL_RaiseWindow(w);
}

void NativeWindow::Hide()
{
    SDL_HideWindow(static_cast<SDL_Window*>(mWindow));
}

void NativeWindow::Raise()
{
    SDL_Window* w = static_cast<SDL_Window*>(mWindow);
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(w);
    SDL_RaiseWindow(w);
}

bool NativeWindow::IsMinimized() const
{
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(mWindow)) & SDL_WINDOW_MINIMIZED) != 0;
}

void NativeWindow::GetBorders(int& left, int& top, int& right, int& bottom) const
{
    left = top = right = bottom = 0;
    if (mWindowed)
        SDL_GetWindowBordersSize(static_cast<SDL_Window*>(mWindow), &top, &left, &bottom, &right);
}

void NativeWindow::GetOuterPosition(int& x, int& y) const
{
    int left, top, right, bottom;
    GetBorders(left, top, right, bottom);
    SDL_GetWindowPosition(static_cast<SDL_Window*>(mWindow), &x, &y);
    x -= left;
    y -= top;
}

void NativeWindow::SetOuterPosition(int x, int y)
{
    int left, top, right, bottom;
    GetBorders(left, top, right, bottom);
    SDL_SetWindowPosition(static_cast<SDL_Window*>(mWindow), x + left, y + top);
}

void NativeWindow::GetClientOrigin(int& x, int& y) const
{
    SDL_GetWindowPosition(static_cast<SDL_Window*>(mWindow), &x, &y);
}

bool NativeWindow::Present(const void* pixels, int pitch, int bitsPerPixel, const std::vector<ScreenArea>* areas)
{
    const int bytes = bitsPerPixel / 8;
    // The parts to send, cut to the frame; all of it when not told otherwise.
    std::vector<SDL_Rect> parts;
    if (areas) {
        parts.reserve(areas->size());
        for (const ScreenArea& a : *areas) {
            SDL_Rect r{std::max(a.x, 0), std::max(a.y, 0), 0, 0};
            r.w = std::min(a.x + a.width, mFrameWidth) - r.x;
            r.h = std::min(a.y + a.height, mFrameHeight) - r.y;
            if (r.w > 0 && r.h > 0)
                parts.push_back(r);
        }
    }
    if (!mRenderer) {
        SDL_Window* window = static_cast<SDL_Window*>(mWindow);
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface || surface->w < mFrameWidth || surface->h < mFrameHeight)
            return false;
        if (!areas || surface != mShownSurface)
            parts.assign(1, SDL_Rect{0, 0, mFrameWidth, mFrameHeight});
        if (parts.empty())
            return true;
        // The frame's alpha byte means nothing on screen: read as XRGB it is
        // a plain row copy into the usual window format.
        Uint32 format = bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
            return false;
        const int destBytes = surface->format->BytesPerPixel;
        int ok = 0;
        for (const SDL_Rect& r : parts) {
            const uint8_t* from = static_cast<const uint8_t*>(pixels) + static_cast<intptr_t>(r.y) * pitch + r.x * bytes;
            uint8_t* to = static_cast<uint8_t*>(surface->pixels) + static_cast<intptr_t>(r.y) * surface->pitch +
                          r.x * destBytes;
            ok |= SDL_ConvertPixels(r.w, r.h, format, from, pitch, surface->format->format, to, surface->pitch);
        }
        if (SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        if (ok != 0 || SDL_UpdateWindowSurfaceRects(window, parts.data(), static_cast<int>(parts.size())) != 0) {
            mShownSurface = nullptr;
            return false;
        }
        mShownSurface = surface;
        return true;
    }
    SDL_Renderer* r = static_cast<SDL_Renderer*>(mRenderer);
    bool fresh = false;
    if (!mTexture || mTextureDepth != bitsPerPixel) {
        if (mTexture)
            SDL_DestroyTexture(static_cast<SDL_Texture*>(mTexture));
        Uint32 format = bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888;
        mTexture = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STREAMING, mFrameWidth, mFrameHeight);
        mTextureDepth = bitsPerPixel;
        if (!mTexture)
            return false;
        SDL_SetTextureBlendMode(static_cast<SDL_Texture*>(mTexture), SDL_BLENDMODE_NONE);
        fresh = true;
    }
    SDL_Texture* t = static_cast<SDL_Texture*>(mTexture);
    if (!areas || fresh) {
        if (SDL_UpdateTexture(t, nullptr, pixels, pitch) != 0)
            return false;
    } else {
        for (const SDL_Rect& part : parts) {
            const uint8_t* from =
                static_cast<const uint8_t*>(pixels) + static_cast<intptr_t>(part.y) * pitch + part.x * bytes;
            if (SDL_UpdateTexture(t, &part, from, pitch) != 0)
                return false;
        }
    }
    // The software renderer draws into the window's own surface, which keeps
    // the last frame: only the changed parts are scaled into it. A renderer
    // with its own buffers redraws the whole frame (on the GPU).
    SDL_RendererInfo info{};
    const bool keeps = SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (areas && !fresh && keeps && mRendererShown) {
        if (parts.empty())
            return true;
        for (const SDL_Rect& part : parts) {
            // A pixel of margin: scaled edges sample the same source pixels
            // as the whole frame's do.
            SDL_Rect grown{std::max(part.x - 1, 0), std::max(part.y - 1, 0), 0, 0};
            grown.w = std::min(part.x + part.w + 1, mFrameWidth) - grown.x;
            grown.h = std::min(part.y + part.h + 1, mFrameHeight) - grown.y;
            if (SDL_RenderCopy(r, t, &grown, &grown) != 0)
                return false;
        }
        SDL_RenderPresent(r);
        FramePresented();
        return true;
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (SDL_RenderCopy(r, t, nullptr, nullptr) != 0)
        return false;
    SDL_RenderPresent(r);
    FramePresented();
    mRendererShown = true;
    return true;
}

void NativeWindow::SetVSync(bool vsync)
{
    if (vsync != mVSync) {
        mVSync = vsync;
        if (mRenderer)
            SDL_RenderSetVSync(static_cast<SDL_Renderer*>(mRenderer), vsync ? 1 : 0);
    }
}

void NativeWindow::CaptureMouse(bool capture)
{
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void NativeWindow::GetMouse(int& x, int& y, bool& inside) const
{
    x = mMouse->x;
    y = mMouse->y;
    inside = mMouse->inside;
}

void NativeWindow::SetCursorKind(int kind)
{
    if (kind == CURSOR_NONE) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    if (SDL_Cursor* c = CursorFor(kind))
        SDL_SetCursor(c);
}

void NativeWindow::SetTitle(const std::string& title)
{
    SDL_SetWindowTitle(static_cast<SDL_Window*>(mWindow), title.c_str());
}

bool NativeWindow::MapToFrame(int& x, int& y) const
{
    // Mouse events are already in frame coordinates (logical size); this only
    // tells whether the point lies on the frame.
    return x >= 0 && y >= 0 && x < mFrameWidth && y < mFrameHeight;
}

void WaitForWindowInput(uint32_t ms)
{
    if (!gVideoStarted) {
        SleepMs(ms);
        return;
    }
    // The event stays queued for the message pump.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

bool NativeWindow::AltHeld()
{
    return (SDL_GetModState() & KMOD_ALT) != 0;
}

void NativeWindow::PumpMessages(std::vector<WindowMessage>& out)
{
    if (!gVideoStarted)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        WindowMessage m;
        switch (e.type) {
        case SDL_QUIT: {
            // The last window was closed by the desktop: a close request for
            // the first window we know.
            std::lock_guard<std::mutex> lock(gWindowsLock);
            if (!gWindows.empty()) {
                m.window = gWindows.begin()->second;
                m.message = WM_CLOSE;
                out.push_back(m);
            }
            break;
        }
        case SDL_WINDOWEVENT: {
            NativeWindow* w = FindWindow(e.window.windowID);
            if (!w)
                break;
            m.window = w;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: m.message = WM_CLOSE; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: m.message = WM_ACTIVATEAPP; m.wParam = 1; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: m.message = WM_ACTIVATEAPP; m.wParam = 0; break;
            case SDL_WINDOWEVENT_MINIMIZED: m.message = WM_SIZE; m.wParam = SIZE_MINIMIZED; break;
            case SDL_WINDOWEVENT_RESTORED: m.message = WM_SIZE; m.wParam = SIZE_RESTORED; break;
            case SDL_WINDOWEVENT_MOVED: m.message = WM_MOVE; m.lParam = MakePointParam(e.window.data1, e.window.data2); break;
            case SDL_WINDOWEVENT_EXPOSED: m.message = WM_PAINT; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // Resized or maximised: at the frame's own size a window keeps
                // the one-to-one path; at any other it presents as full screen
                // does, through the renderer, which scales with bars and maps
                // the mouse back to the frame. The next frame is sent whole;
                // the exposure that follows a resize asks for it at once.
                // (No paint request here: a window that is being made gets
                // its size too, before the display is ready to present.)
                if (w->mWindowed && !w->mRenderer &&
                    (e.window.data1 != w->mFrameWidth || e.window.data2 != w->mFrameHeight)) {
                    SDL_Renderer* renderer = SDL_CreateRenderer(static_cast<SDL_Window*>(w->mWindow), -1,
                                                                SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
                    if (renderer) {
                        SDL_RenderSetLogicalSize(renderer, w->mFrameWidth, w->mFrameHeight);
                        w->mRenderer = renderer;
                        w->mShownSurface = nullptr;
                    } else {
                        std::fprintf(stderr, "The window cannot be scaled to %dx%d: %s\n", e.window.data1,
                                     e.window.data2, SDL_GetError());
                    }
                }
                w->mRendererShown = false;
                break;
            case SDL_WINDOWEVENT_ENTER: w->mMouse->inside = true; break;
            case SDL_WINDOWEVENT_LEAVE: w->mMouse->inside = false; break;
            default: break;
            }
            if (m.message)
                out.push_back(m);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            NativeWindow* w = FindWindow(e.key.windowID);
            int vk = VirtualKeyFromSdl(e.key.keysym.sym);
            // Keys typed into a window of someone else (a message box) are not ours.
            if (!vk || (!w && e.key.windowID != 0))
                break;
            bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            // As on Windows, keys pressed with Alt, and F10, are system keys.
            bool sys = alt || vk == VK_F10;
            m.window = w;
            m.wParam = static_cast<uintptr_t>(vk);
            if (e.type == SDL_KEYDOWN) {
                m.message = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
                m.lParam = e.key.repeat ? (1 << 30) : 0;
                out.push_back(m);
                // Keys that type a control character, which text input does
                // not report.
                if (!alt && (vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE)) {
                    WindowMessage c;
                    c.window = w;
                    c.message = WM_CHAR;
                    c.wParam = static_cast<uintptr_t>(vk == VK_RETURN ? 13 : vk);
                    out.push_back(c);
                }
            } else {
                m.message = sys ? WM_SYSKEYUP : WM_KEYUP;
                m.lParam = static_cast<intptr_t>(0xC0000000u);
                out.push_back(m);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            NativeWindow* w = FindWindow(e.text.windowID);
            if (!w && e.text.windowID != 0)
                break;
            // Characters are 8-bit: decode UTF-8 and keep what fits.
            const unsigned char* s = reinterpret_cast<const unsigned char*>(e.text.text);
            while (*s) {
                unsigned code;
                int len;
                if (*s < 0x80) { code = *s; len = 1; }
                else if ((*s & 0xE0) == 0xC0 && s[1]) { code = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F); len = 2; }
                else { code = 0x100; len = 1; while (s[len] && (s[len] & 0xC0) == 0x80) ++len; }
                if (code < 0x100) {
                    WindowMessage c;
                    c.window = w;
                    c.message = WM_CHAR;
                    c.wParam = code;
                    out.push_back(c);
                }
                s += len;
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            NativeWindow* w = FindWindow(e.motion.windowID);
            if (!w)
                break;
            w->mMouse->x = e.motion.x;
            w->mMouse->y = e.motion.y;
            m.window = w;
            m.message = WM_MOUSEMOVE;
            m.wParam = MouseKeyFlags();
            m.lParam = MakePointParam(e.motion.x, e.motion.y);
            out.push_back(m);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            NativeWindow* w = FindWindow(e.button.windowID);
            if (!w)
                break;
            w->mMouse->x = e.button.x;
            w->mMouse->y = e.button.y;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Windows reports every second click of a quick pair as a double click.
            bool dbl = down && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT: m.message = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
            case SDL_BUTTON_RIGHT: m.message = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
            case SDL_BUTTON_MIDDLE: m.message = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP; break;
            default: break;
            }
            if (m.message) {
                m.window = w;
                m.wParam = MouseKeyFlags();
                m.lParam = MakePointParam(e.button.x, e.button.y);
                out.push_back(m);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            NativeWindow* w = FindWindow(e.wheel.windowID);
            if (!w)
                break;
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            if (notches == 0)
                break;
            m.window = w;
            m.message = WM_MOUSEWHEEL;
            int16_t delta = static_cast<int16_t>(notches * static_cast<int>(WHEEL_DELTA));
            m.wParam = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | (MouseKeyFlags() & 0xFFFF);
            m.lParam = MakePointParam(w->mMouse->x, w->mMouse->y);
            out.push_back(m);
            break;
        }
        default:
            break;
        }
    }
}

void SetWindowIcon(int width, int height, const std::vector<uint32_t>& argb)
{
    std::lock_guard<std::mutex> lock(gIconMutex);
    if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height) {
        gIconPixels.clear();
        return;
    }
    gIconPixels = argb;
    gIconWidth = width;
    gIconHeight = height;
}

} // namespace Kivo
