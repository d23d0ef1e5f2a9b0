#include "platform/SingleInstance.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Kivo {

namespace {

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
    if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
        return xdg;
    std::string dir = "/tmp/kivo-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return dir;
}

bool MakeFolders(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        pos = dir.find('/', pos);
        if (pos == std::string::npos)
            pos = dir.size();
        if (mkdir(dir.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Record locks belong to the process: a second lock on the same file from
// this process would succeed, and closing any descriptor of the file would
// drop the lock. Locks held here are therefore also kept in this table.
std::mutex gHeldMutex;
std::map<std::string, std::string> gHeld; // lock file -> its socket

// "pid\nsocket\n", as the holder writes it into the lock file.
void ReadHolder(int fd, int& pid, std::string& socketPath)
{
    char buf[512];
    ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
    if (n <= 0)
        return;
    buf[n] = 0;
    char* nl = std::strchr(buf, '\n');
    if (!nl)
        return;
    *nl = 0;
    pid = std::atoi(buf);
    char* end = std::strchr(nl + 1, '\n');
    if (end)
        socketPath.assign(nl + 1, end);
}

pid_t gProgramPid = 0;
// Set just before each fork, read in the child (which has a copy). Per thread:
// the GPU probe forks from a thread of its own while the main thread may fork
// a message box, and a child is a copy of the thread that forked it.
thread_local bool gForkedByProgram = false;

void BeforeFork()
{
    // Only forks of the program's main thread: a child's own children (a
    // detached opener of a web address) have parents of their own.
    gForkedByProgram = getpid() == gProgramPid && gettid() == gProgramPid;
}

void InForkedChild()
{
    if (!gForkedByProgram)
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != gProgramPid) // the program ended before the line above
        raise(SIGKILL);
}

} // namespace

SingleInstance::~SingleInstance()
{
    Release();
}

bool SingleInstance::Acquire(const std::string& name, const std::string& folder)
{
    Release();
    mHolderPid = 0;
    mHolderSocket.clear();
    std::string dir = folder;
    if (dir.empty() || !MakeFolders(dir))
        dir = RuntimeDir();
    if (dir.empty())
        return true; // no private folder: behave as the only instance
    const std::string lockPath = dir + "/" + SafeName(name) + ".lock";
    {
        std::lock_guard<std::mutex> guard(gHeldMutex);
        auto held = gHeld.find(lockPath);
        if (held != gHeld.end()) {
            mHolderPid = getpid();
            mHolderSocket = held->second;
            return false;
        }
    }
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        if (errno != EACCES && errno != EAGAIN) {
            close(fd); // a file system without locks: behave as the only instance
            return true;
        }
        struct flock holder {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        int pidInFile = 0;
        ReadHolder(fd, pidInFile, mHolderSocket);
        if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
            mHolderPid = holder.l_pid;
        else
            mHolderPid = pidInFile;
        close(fd); // this process holds no lock on the file: closing drops nothing
        return false;
    }
    // The socket a holder that died left behind goes.
    int oldPid = 0;
    std::string oldSocket;
    ReadHolder(fd, oldPid, oldSocket);
    struct stat st;
    if (!oldSocket.empty() && lstat(oldSocket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
        unlink(oldSocket.c_str());

    mLockFd = fd;
    mLockPath = lockPath;
    std::string runtime = RuntimeDir();
    if (!runtime.empty()) {
        // One socket per holder: holders of locks in other folders may share
        // the runtime folder.
        mSocketPath = runtime + "/" + SafeName(name) + "-" + std::to_string(getpid()) + ".sock";
        unlink(mSocketPath.c_str());
        sockaddr_un addr;
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s >= 0 && FillAddress(mSocketPath, addr) &&
            bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(s, 4) == 0) {
            mListenFd = s;
        } else {
            if (s >= 0)
                close(s);
            mSocketPath.clear();
        }
    }
    std::string text = std::to_string(getpid()) + "\n" + mSocketPath + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        // Without the text a later start still finds the lock (and the
        // holder's process id through it); only the notify is lost.
    }
    std::lock_guard<std::mutex> guard(gHeldMutex);
    gHeld[mLockPath] = mSocketPath;
    return true;
}

bool SingleInstance::NotifyHolder() const
{
    sockaddr_un addr;
    if (mHolderSocket.empty() || !FillAddress(mHolderSocket, addr))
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
        unlink(mSocketPath.c_str());
    }
    mSocketPath.clear();
    if (mLockFd >= 0) {
        {
            std::lock_guard<std::mutex> guard(gHeldMutex);
            gHeld.erase(mLockPath);
        }
        if (ftruncate(mLockFd, 0) != 0) {
            // The text only helps a later start find the socket; the lock
            // itself ends with the close below.
        }
        close(mLockFd);
        mLockFd = -1;
        mLockPath.clear();
    }
}

void SingleInstance::EndForkedChildrenWithProgram()
{
    // The handlers are inherited by forked children; the process they
    // protect is the last one that asked.
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(BeforeFork, nullptr, InForkedChild); });
    gProgramPid = getpid();
}

} // namespace Kivo
