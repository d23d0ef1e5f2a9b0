#include "platform/MessageBox.h"

#include "platform/NativeWindow.h"
#include "platform/Process.h"

#include <SDL.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Kivo {

bool DesktopAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

namespace {

// Static objects are made on the main thread, before main runs.
const SDL_threadID gMainThread = SDL_ThreadID();
SDL_threadID MainThreadId() { return gMainThread; }

MessageBoxFallback gFallback;
std::function<NativeWindow*()> gOwner;

// While a box is up: the owner's full-screen window stops being top-most (so
// the system's box, which only knows the owner as its parent, shows above it)
// and the system pointer is visible, whatever the game had chosen.
class BoxScope {
public:
    explicit BoxScope(NativeWindow* owner)
    {
        mOwner = owner ? static_cast<SDL_Window*>(owner->SdlWindow()) : nullptr;
        if (mOwner && (SDL_GetWindowFlags(mOwner) & SDL_WINDOW_ALWAYS_ON_TOP)) {
            SDL_SetWindowAlwaysOnTop(mOwner, SDL_FALSE);
            mWasOnTop = true;
        }
        mCursorShown = SDL_ShowCursor(SDL_QUERY);
        SDL_ShowCursor(SDL_ENABLE);
        SDL_CaptureMouse(SDL_FALSE);
    }
    ~BoxScope()
    {
        SDL_ShowCursor(mCursorShown);
        if (mWasOnTop)
            SDL_SetWindowAlwaysOnTop(mOwner, SDL_TRUE);
    }

private:
    SDL_Window* mOwner = nullptr;
    bool mWasOnTop = false;
    int mCursorShown = SDL_ENABLE;
};

} // namespace

void SetMessageBoxHooks(MessageBoxFallback fallback, std::function<NativeWindow*()> owner)
{
    gFallback = std::move(fallback);
    gOwner = std::move(owner);
}

int ShowPlatformMessageBox(const std::string& text, const std::string& caption, unsigned flags, bool textOnStderr)
{
    auto sayOnStderr = [&] {
        if (textOnStderr)
            return;
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    };
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.flags = flags;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: request.buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNOCANCEL: request.buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: request.buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    default: request.buttons = {{IDOK, "OK"}}; break;
    }
    const auto& buttons = request.buttons;
    const size_t def = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    request.defaultButton = static_cast<int>(def);
    // Escape (and closing the box) is Cancel, or No where there is no Cancel.
    request.escapeButton = static_cast<int>(buttons.size() - 1);

    if (DesktopAvailable()) {
        NativeWindow* owner = gOwner ? gOwner() : nullptr;
        BoxScope scope(owner);
        ModalWaitScope wait; // SIGTERM still ends the program while the box is up
        std::vector<SDL_MessageBoxButtonData> data;
        for (size_t i = 0; i < buttons.size(); ++i) {
            SDL_MessageBoxButtonData b{};
            b.buttonid = buttons[i].first;
            b.text = buttons[i].second.c_str();
            if (i == def)
                b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (static_cast<int>(i) == request.escapeButton && buttons.size() > 1)
                b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data.push_back(b);
        }
        SDL_MessageBoxData box{};
        unsigned icon = flags & MB_ICONMASK;
        box.flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                    : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
        box.window = owner ? static_cast<SDL_Window*>(owner->SdlWindow()) : nullptr;
        box.title = caption.c_str();
        box.message = text.c_str();
        box.numbuttons = static_cast<int>(data.size());
        box.buttons = data.data();
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) == 0)
            return pressed >= 0 ? pressed : buttons[def].first;
        // The system's box is not there (under X11 SDL may need a helper
        // program): the text is kept on standard error and our own box asks.
        sayOnStderr();
        // Our box is a window of the program's own: window calls belong to
        // the main thread, so a box asked for elsewhere (the loading thread)
        // stays on standard error.
        if (gFallback && SDL_ThreadID() == MainThreadId()) {
            int answer = gFallback(request, owner);
            if (answer != -1)
                return answer;
        }
        return buttons[def].first;
    }
    sayOnStderr();
    return buttons[def].first;
}

struct PopupWindow::Inbox {
    uint32_t id = 0;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<WindowMessage> messages;
};

namespace {

// Turns the popup's events into window messages as they are queued, on the
// thread that reads them.
int PopupWatch(void* data, SDL_Event* e)
{
    auto* inbox = static_cast<PopupWindow::Inbox*>(data);
    WindowMessage m;
    switch (e->type) {
    case SDL_MOUSEMOTION:
        if (e->motion.windowID != inbox->id)
            return 1;
        m.message = WM_MOUSEMOVE;
        m.lParam = MakePointParam(e->motion.x, e->motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e->button.windowID != inbox->id || e->button.button != SDL_BUTTON_LEFT)
            return 1;
        m.message = e->type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        m.lParam = MakePointParam(e->button.x, e->button.y);
        break;
    case SDL_KEYDOWN: {
        const int key = VirtualKeyFromSdl(e->key.keysym.sym);
        if (e->key.windowID != inbox->id || key == 0)
            return 1;
        m.message = WM_KEYDOWN;
        m.wParam = static_cast<uintptr_t>(key);
        break;
    }
    case SDL_TEXTINPUT:
        if (e->text.windowID != inbox->id || e->text.text[0] == 0 || e->text.text[1] != 0)
            return 1;
        m.message = WM_CHAR;
        m.wParam = static_cast<uint8_t>(e->text.text[0]);
        break;
    case SDL_WINDOWEVENT:
        if (e->window.windowID != inbox->id)
            return 1;
        if (e->window.event == SDL_WINDOWEVENT_CLOSE)
            m.message = WM_CLOSE;
        else if (e->window.event == SDL_WINDOWEVENT_EXPOSED)
            m.message = WM_PAINT;
        else
            return 1;
        break;
    default:
        return 1;
    }
    {
        std::lock_guard<std::mutex> guard(inbox->lock);
        inbox->messages.push_back(m);
    }
    inbox->arrived.notify_all();
    return 1;
}

// The popup's own events leave the desktop's queue once they are in its inbox.
int NotForPopup(void* data, SDL_Event* e)
{
    const uint32_t id = static_cast<PopupWindow::Inbox*>(data)->id;
    switch (e->type) {
    case SDL_MOUSEMOTION: return e->motion.windowID != id;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e->button.windowID != id;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e->key.windowID != id;
    case SDL_TEXTINPUT: return e->text.windowID != id;
    case SDL_WINDOWEVENT: return e->window.windowID != id;
    default: return 1;
    }
}

} // namespace

std::unique_ptr<PopupWindow> PopupWindow::Open(const std::string& title, int width, int height, NativeWindow* owner,
                                               std::string& error)
{
    if (!StartVideo()) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Window* parent = owner ? static_cast<SDL_Window*>(owner->SdlWindow()) : nullptr;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (parent) {
        int px, py, pw, ph;
        SDL_GetWindowPosition(parent, &px, &py);
        SDL_GetWindowSize(parent, &pw, &ph);
        x = px + (pw - width) / 2;
        y = py + (ph - height) / 2;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height,
                                          SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
    if (!window) {
        error = SDL_GetError();
        return nullptr;
    }
    if (parent)
        SDL_SetWindowModalFor(window, parent); // a transient of the owner where the system has them
    SDL_RaiseWindow(window);
    std::unique_ptr<PopupWindow> popup(new PopupWindow());
    popup->mWindow = window;
    popup->mInbox = std::make_unique<Inbox>();
    popup->mInbox->id = SDL_GetWindowID(window);
    SDL_AddEventWatch(PopupWatch, popup->mInbox.get());
    return popup;
}

PopupWindow::~PopupWindow()
{
    SDL_DelEventWatch(PopupWatch, mInbox.get());
    SDL_FilterEvents(NotForPopup, mInbox.get());
    if (mWindow)
        SDL_DestroyWindow(static_cast<SDL_Window*>(mWindow));
}

bool PopupWindow::Show(const uint32_t* argb, int width, int height)
{
    SDL_Window* window = static_cast<SDL_Window*>(mWindow);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
        return false;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!frame)
        return false;
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    bool ok = SDL_BlitSurface(frame, nullptr, surface, nullptr) == 0;
    SDL_FreeSurface(frame);
    return ok && SDL_UpdateWindowSurface(window) == 0;
}

bool PopupWindow::NextMessage(WindowMessage& m, int timeoutMs)
{
    const bool mainThread = SDL_ThreadID() == MainThreadId();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (mainThread) {
            // Nobody else reads the desktop's events while we wait here.
            SDL_PumpEvents();
            SDL_FilterEvents(NotForPopup, mInbox.get());
        }
        std::unique_lock<std::mutex> guard(mInbox->lock);
        if (!mInbox->messages.empty()) {
            m = mInbox->messages.front();
            mInbox->messages.pop_front();
            return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // The main thread comes back to pump soon; another thread is woken
        // by the event as the main thread queues it.
        mInbox->arrived.wait_for(guard, std::chrono::milliseconds(mainThread ? 10 : 50));
    }
}

} // namespace Kivo
