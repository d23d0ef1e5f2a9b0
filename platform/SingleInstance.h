#pragma once
#include <string>

namespace Kivo {

// Single-instance guard. The first process holds a lock on a file beside the
// data it protects (the settings folder), so two log-ins that share one home
// never run at once, and listens on a local socket in its runtime folder; the
// lock file names that socket and the holder's process. A later process
// finds the lock taken, learns the holder and can send it a notify.
//
// The lock is an fcntl record lock: it belongs to this process alone, so a
// child made by fork (SDL shows its X11 message box from one) never keeps it.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is now the only holder of `name`. The lock file
    // is made in `folder` (created when missing), or in the runtime folder
    // when `folder` is empty.
    bool Acquire(const std::string& name, const std::string& folder = "");
    // After Acquire refused: the holder's process id, 0 when unknown.
    int HolderPid() const { return mHolderPid; }
    // After Acquire refused: sends the notify to the holder; true when it
    // was delivered.
    bool NotifyHolder() const;
    // True once for every notify that arrived since the last call (holder only).
    bool TakeNotify();
    void Release();

    // Every child forked from the main thread from now on is ended when this
    // process ends, however it ends (a library's forked message box must not
    // outlive the game). Children of those children are left alone.
    static void EndForkedChildrenWithProgram();

private:
    int mLockFd = -1;
    int mListenFd = -1;
    std::string mLockPath;
    std::string mSocketPath;
    int mHolderPid = 0;
    std::string mHolderSocket;
};

} // namespace Kivo
