#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace Kivo {

bool RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    // The page's file system has no atomic form; only this program's threads
    // write there, and they do so through one settings lock.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace Kivo
