/*
 * Keeps one running process per name. The first caller takes a non-blocking flock on "<name>.lock"
 * in a per-user folder and listens on "<name>.sock" beside it. A later process is refused the lock
 * and connects to that socket to send a one-byte notify. The holder picks notifies up by calling
 * TakeNotify from its loop, and Release (also run by the destructor) closes both and removes the
 * socket.
 */
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Kivo {

namespace {

// Makes a name usable as one file name component: every byte outside [A-Za-z0-9._-] becomes '_',
// e.g. "Quolt\Game" -> "Quolt_Game". A leading '.' or an empty result gets a '_' prefix, so ".."
// becomes "_.." and "" becomes "_".
std::string SafeName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
        out += ok ? c : '_';
    }
    if (out.empty() || out[0] == '.')
        out = "_" + out;
    return out;
}

// A folder only this user can use: the runtime folder, or /tmp/kivo-<uid>.
std::string RuntimeDir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // XDG_RUNTIME_DIR is used only when it is absolute, is a directory and is owned by this user.
    if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
        return xdg;
    std::string dir = "/tmp/kivo-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    // lstat does not follow a symlink, so a link, a folder of another owner, or one with any group
    // or other permission bit makes the result empty.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return dir;
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, or the address is refused.
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

SingleInstance::~SingleInstance()
{
    Release();
}

bool SingleInstance::Acquire(const std::string& name)
{
    // Releasing first means a second Acquire on the same object does not leak the earlier
    // descriptors.
    Release();
    std::string dir = RuntimeDir();
    if (dir.empty())
        return true; // no private folder: behave as the only instance
    std::string base = dir + "/" + SafeName(name);
    int fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    // Non-blocking: when another process holds the lock this fails at once and the answer is "not
    // the only instance".
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    mLockFd = fd;
    mSocketPath = base + ".sock";
    // A socket file left behind would make bind fail with "address in use".
    unlink(mSocketPath.c_str()); // left by a process that died; we hold the lock now
    sockaddr_un addr;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // When the socket cannot be made, the lock is still held and true is returned; this process is
    // the holder but receives no notifies.
    if (s >= 0 && FillAddress(mSocketPath, addr) &&
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(s, 4) == 0) {
        mListenFd = s;
    } else if (s >= 0) {
        close(s);
    }
    return true;
}

bool SingleInstance::NotifyHolder(const std::string& name)
{
    std::string dir = RuntimeDir();
    if (dir.empty())
        return false;
    sockaddr_un addr;
    if (!FillAddress(dir + "/" + SafeName(name) + ".sock", addr))
        return false;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
              send(s, "N", 1, MSG_NOSIGNAL) == 1;
    close(s);
    return ok;
}

bool SingleInstance::TakeNotify()
{
    if (mListenFd < 0)
        return false;
    // Asked on every pass of the message loop: a failing accept costs a
    // socket allocation in the kernel, a poll does not.
    pollfd waiting{mListenFd, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0)
        return false;
    bool notified = false;
    // The listening socket is non-blocking, so accept4 fails once the queue is drained. Several
    // waiting connections yield one true.
    for (;;) {
        int c = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            break;
        // Only a process of the same user may raise our window.
        ucred cred;
        socklen_t len = sizeof(cred);
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid())
            notified = true;
        close(c);
    }
    return notified;
}

void SingleInstance::Release()
{
    if (mListenFd >= 0) {
        close(mListenFd);
        mListenFd = -1;
        // Only a holder that listened removes the socket file, so a refused process never deletes
        // the holder's socket.
        unlink(mSocketPath.c_str());
    }
    if (mLockFd >= 0) {
        close(mLockFd);
        mLockFd = -1;
    }
}

} // namespace Kivo
