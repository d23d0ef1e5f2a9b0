#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <limits.h>

#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace Kivo {

namespace {

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A folder's names by their lower-case form, read once and read again only
// when the folder's modification time says it changed.
struct FolderNames {
    timespec changed{};
    std::unordered_map<std::string, std::string> byLower;
};

std::mutex gFoldersLock;
std::unordered_map<std::string, FolderNames> gFolders;

// The name in "folder" that equals "name" ignoring ASCII case; empty when none.
std::string FindIgnoringCase(const std::string& folder, const std::string& name)
{
    const std::string dir = folder.empty() ? std::string(".") : folder; // "/" stays the root
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "";
    std::lock_guard<std::mutex> lock(gFoldersLock);
    FolderNames& names = gFolders[dir];
    if (names.byLower.empty() || names.changed.tv_sec != st.st_mtim.tv_sec ||
        names.changed.tv_nsec != st.st_mtim.tv_nsec) {
        names.byLower.clear();
        names.changed = st.st_mtim;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string entry = e->d_name;
                if (entry == "." || entry == "..")
                    continue;
                // The first of several names that differ only in case wins,
                // in the order the folder lists them.
                names.byLower.emplace(LowerAscii(entry), entry);
            }
            closedir(d);
        }
    }
    auto it = names.byLower.find(LowerAscii(name));
    return it == names.byLower.end() ? std::string() : it->second;
}

// Our own changes to folders are forgotten at once; a folder's modification
// time can stay the same across quick changes.
void ForgetFolders()
{
    std::lock_guard<std::mutex> lock(gFoldersLock);
    gFolders.clear();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string NativePath(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    if (out.empty() || Exists(out))
        return out;
    // Data made on a case-insensitive system names its files in any case
    // ("Images/Ball" for "images/ball.png"): when the exact path is missing,
    // each missing component is matched ignoring case within its folder. What
    // matches nothing stays as written, so a new file keeps its name.
    std::string resolved;
    size_t pos = 0;
    if (out[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    bool matching = true;
    while (pos <= out.size()) {
        size_t slash = out.find('/', pos);
        std::string part = out.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        std::string next = resolved + part;
        if (matching && !part.empty() && part != "." && part != ".." && !Exists(next)) {
            const std::string folder = resolved.size() > 1 ? resolved.substr(0, resolved.size() - 1) : resolved;
            std::string found = FindIgnoringCase(folder, part);
            if (!found.empty())
                next = resolved + found;
            else
                matching = false;
        }
        resolved = next;
        if (slash == std::string::npos)
            break;
        resolved += '/';
        pos = slash + 1;
    }
    return resolved;
}

FILE* OpenFile(const std::string& path, const char* mode)
{
    FILE* f = std::fopen(NativePath(path).c_str(), mode);
    if (f && mode[0] != 'r')
        ForgetFolders();
    return f;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    FILE* f = OpenFile(path, "rb");
    if (!f)
        return false;
    // Sized once from the file: growing by doubling would write a large file
    // several times over into fresh memory.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

ReadRegularResult ReadRegularFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    out.clear();
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    int fd = open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EISDIR ? READREGULAR_NOT_REGULAR : READREGULAR_MISSING;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return READREGULAR_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return READREGULAR_NOT_REGULAR;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        close(fd);
        return READREGULAR_TOO_LARGE;
    }
    out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            out.clear();
            return READREGULAR_FAILED;
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the limit holds all the same.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            close(fd);
            out.clear();
            return READREGULAR_TOO_LARGE;
        }
        out.insert(out.end(), buf, buf + n);
    }
    close(fd);
    return READREGULAR_OK;
}

FILE* CreateRegularFile(const std::string& path)
{
    // Non-blocking open: a FIFO without a reader fails at once instead of
    // waiting; then only a regular file is kept and truncated.
    int fd = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return f;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path)
{
    const bool done = mkdir(NativePath(path).c_str(), 0755) == 0;
    ForgetFolders();
    return done;
}

bool RemoveFile(const std::string& path)
{
    const bool done = unlink(NativePath(path).c_str()) == 0;
    ForgetFolders();
    return done;
}

bool FileWriteTime(const std::string& path, uint64_t& fileTime)
{
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0)
        return false;
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
    const uint64_t kEpochDelta = 11644473600ULL;
    fileTime = (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDelta) * 10000000ULL +
               static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    return true;
}

bool ListDirectory(const std::string& path, std::vector<DirEntry>& entries)
{
    entries.clear();
    std::string native = NativePath(path);
    DIR* dir = opendir(native.c_str());
    if (!dir)
        return false;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry entry;
        entry.name = name;
        struct stat st;
        std::string full = native + (native.empty() || native.back() == '/' ? "" : "/") + name;
        if (lstat(full.c_str(), &st) == 0) {
            entry.isLink = S_ISLNK(st.st_mode);
            entry.isDirectory = S_ISDIR(st.st_mode);
        }
        entries.push_back(entry);
    }
    closedir(dir);
    return true;
}

bool RemoveEmptyDirectory(const std::string& path)
{
    const bool done = rmdir(NativePath(path).c_str()) == 0;
    ForgetFolders();
    return done;
}

std::string FileProblem(const std::string& path)
{
    const std::string native = NativePath(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_size == 0)
        return "the file is empty";
    return "";
}

std::string FolderLookedIn(const std::string& path)
{
    std::string native = NativePath(path);
    size_t sep = native.rfind('/');
    if (sep == 0)
        return "/";
    std::string folder = sep == std::string::npos ? std::string() : native.substr(0, sep);
    if (!folder.empty() && folder[0] == '/')
        return folder;
    char cwd[PATH_MAX];
    std::string base = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
    if (folder.empty() || folder == ".")
        return base;
    return base + "/" + folder;
}

} // namespace Kivo
