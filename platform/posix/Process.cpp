#include "platform/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Kivo {

uint64_t CurrentThreadId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

void SetCurrentThreadAboveNormal(bool aboveNormal)
{
    // Linux threads have their own nice value; lowering it needs privileges,
    // so a refusal is simply ignored.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), aboveNormal ? -2 : 0);
}

bool OpenUrlWithDesktop(const std::string& url)
{
    // A pipe with close-on-exec tells the parent whether exec succeeded.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // Detach: the grandchild runs the opener so that no zombie is left.
        pid_t inner = fork();
        if (inner != 0) {
            char ok = inner > 0 ? 1 : 0;
            if (!ok)
                (void)!write(fds[1], "x", 1);
            _exit(0);
        }
        setsid();
        const char* args[] = {"xdg-open", url.c_str(), nullptr};
        execvp("xdg-open", const_cast<char* const*>(args));
        (void)!write(fds[1], "x", 1);
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char c;
    ssize_t n;
    do {
        n = read(fds[0], &c, 1);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    return n == 0;
}

} // namespace Kivo
