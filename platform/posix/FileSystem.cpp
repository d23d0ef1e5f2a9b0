/*
 * Renames a path atomically, failing instead of replacing when the target already exists.
 */
#include "platform/FileSystem.h"

#include <cstdio>
#include <fcntl.h>

namespace Kivo {

bool RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace Kivo
