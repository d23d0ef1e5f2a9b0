#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Kivo {

// Every file the program opens goes through these helpers: they accept '\' as
// well as '/' as a separator, so names such as "properties\resources.xml"
// work unchanged.
std::string NativePath(const std::string& path);
FILE* OpenFile(const std::string& path, const char* mode);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);
// Reads a whole regular file of at most maxBytes. A device, FIFO, socket or
// folder is refused without reading (and without waiting on a FIFO), and so
// is a larger file, before any of it is read.
enum ReadRegularResult {
    READREGULAR_OK,
    READREGULAR_MISSING,     // cannot be opened
    READREGULAR_NOT_REGULAR, // exists, but is not a regular file
    READREGULAR_TOO_LARGE,
    READREGULAR_FAILED,      // a read error
};
ReadRegularResult ReadRegularFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes);
// Creates or truncates a regular file for binary writing. Null when the path
// names anything else (a FIFO, which would block, or a device) or cannot be
// created.
FILE* CreateRegularFile(const std::string& path);
bool FileExists(const std::string& path);
// Why a file cannot be read, in words ("no such file", "permission denied",
// "it is a folder", "the file is empty"); empty when it opens and holds bytes.
std::string FileProblem(const std::string& path);
// The absolute folder a path is looked up in: its own folder, taken against
// the current directory when relative.
std::string FolderLookedIn(const std::string& path);
bool DirectoryExists(const std::string& path);
bool MakeDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
// Renames `from` to `to` unless `to` exists; false with errno set otherwise
// (EEXIST when it does). Atomic where the system offers it.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);
// Modification time as a Windows file time (100 ns units since 1601-01-01 UTC).
bool FileWriteTime(const std::string& path, uint64_t& fileTime);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    bool isLink = false;
};
// Lists a folder without "." and "..". False when it cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirEntry>& entries);
bool RemoveEmptyDirectory(const std::string& path);

} // namespace Kivo
