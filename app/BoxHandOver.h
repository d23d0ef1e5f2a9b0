#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace Kivo {

// Message boxes asked for on other threads (a resource the loading thread
// cannot load) are shown by the main thread, which owns the window and the
// display: the asking thread hands the box over and waits until it has been
// shown and answered. Only while the main thread serves (its message loop
// runs) is a box taken; before that and once it closes, handing over fails at
// once, so no thread ever waits for a main thread that will not come.
class BoxHandOver {
public:
    // Has "show" run by the serving thread and waits for it to return. False,
    // without running it, when nobody serves or serving ends first.
    bool Hand(const std::function<void()>& show);

    // The serving (main) thread: runs every box handed over so far, in order.
    void Serve();
    // Boxes are taken from now on.
    void Open();
    // Ends serving: boxes waiting to be shown fail, as does every later one;
    // a box being shown right now finishes.
    void Close();

    bool IsOpen();
    // Boxes handed over and not yet taken by Serve.
    size_t WaitingCount();

private:
    struct Request {
        const std::function<void()>* show = nullptr;
        bool done = false;
        bool refused = false;
    };
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Request*> mWaiting;
    bool mOpen = false;
};

} // namespace Kivo
