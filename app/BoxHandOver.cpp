#include "app/BoxHandOver.h"

namespace Kivo {

bool BoxHandOver::Hand(const std::function<void()>& show)
{
    std::unique_lock<std::mutex> guard(mLock);
    if (!mOpen)
        return false;
    Request request;
    request.show = &show;
    mWaiting.push_back(&request);
    mChanged.wait(guard, [&request] { return request.done || request.refused; });
    return request.done;
}

void BoxHandOver::Serve()
{
    std::unique_lock<std::mutex> guard(mLock);
    while (!mWaiting.empty()) {
        Request* request = mWaiting.front();
        mWaiting.pop_front();
        // The box is shown without the lock: other threads may hand over more
        // boxes, and the main thread may close, while it is up.
        guard.unlock();
        (*request->show)();
        guard.lock();
        request->done = true;
        mChanged.notify_all();
    }
}

void BoxHandOver::Open()
{
    std::lock_guard<std::mutex> guard(mLock);
    mOpen = true;
}

void BoxHandOver::Close()
{
    std::lock_guard<std::mutex> guard(mLock);
    mOpen = false;
    for (Request* request : mWaiting)
        request->refused = true;
    mWaiting.clear();
    mChanged.notify_all();
}

bool BoxHandOver::IsOpen()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mOpen;
}

size_t BoxHandOver::WaitingCount()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mWaiting.size();
}

} // namespace Kivo
