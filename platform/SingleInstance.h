#pragma once
#include <string>

namespace Kivo {

// Single-instance guard: the first process holds a lock file and listens on a
// local socket; a later process finds the lock taken and sends a notify over
// the socket. Both live in $XDG_RUNTIME_DIR (or a private folder in /tmp).
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is now the only holder of `name`.
    bool Acquire(const std::string& name);
    // Sends the notify to the holder of `name`; true when it was delivered.
    static bool NotifyHolder(const std::string& name);
    // True once for every notify that arrived since the last call (holder only).
    bool TakeNotify();
    void Release();

private:
    int mLockFd = -1;
    int mListenFd = -1;
    std::string mSocketPath;
};

} // namespace Kivo
