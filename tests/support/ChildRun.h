#pragma once
// Runs a function in a forked child with its stderr kept: for code that
// says something once per run, or for faults that end the process.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace KivoTest {

struct ChildResult {
    bool exited = false; // ended by _exit/return rather than by a signal
    int code = -1;       // its exit code when exited
    std::string err;     // everything it wrote to stderr
};

// `fn` returns the child's exit code.
template <typename Fn>
ChildResult RunInChild(Fn fn)
{
    ChildResult result;
    char name[] = "/tmp/kivo_child_err_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return result;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 2);
        close(fd);
        int code = fn();
        std::fflush(stderr);
        _exit(code);
    }
    close(fd);
    int status = 0;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0) {
        }
    result.exited = pid > 0 && WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    result.err = text.str();
    unlink(name);
    return result;
}

// Lines of `text` that contain `part`.
inline int CountLinesWith(const std::string& text, const std::string& part)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace KivoTest
