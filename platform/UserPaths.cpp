/*
 * Builds the per-user data and cache paths: an XDG base folder (or one under the home folder)
 * followed by a key path derived from the product key. The key path is shared state guarded by
 * gMutex and set by SetUserPathKey. File paths below it are normalised and have their parent
 * folders created. Separately, the folder the program started in is captured once and used to make
 * relative command-line paths absolute.
 */
#include "platform/UserPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kivo {

namespace {

std::mutex gMutex;
std::string gKeyPath = "Kivo";
std::string gLaunchDir;
bool gLaunchDirKnown = false;

// Splits on '\' or '/' and joins the kept parts with '/', dropping empty, "." and ".." parts. For
// example, "Quolt\\Game\\..\\x/" gives "Quolt/Game/x", and a key of only separators gives "". The
// loop runs while pos <= size so the part after the last separator is still seen.
std::string KeyToPath(const std::string& key)
{
    std::string rel;
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t next = key.find_first_of("\\/", pos);
        std::string part = key.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (!part.empty() && part != "." && part != "..")
            rel += (rel.empty() ? "" : "/") + part;
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    return rel;
}

std::string BaseDir(const char* variable, const char* homeRelative)
{
    const char* xdg = std::getenv(variable);
    // A relative XDG value is ignored, as if unset.
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home = HomeFolder();
    if (home.empty())
        return "";
    return home + "/" + homeRelative;
}

std::string Under(const char* variable, const char* homeRelative)
{
    std::string base = BaseDir(variable, homeRelative);
    if (base.empty())
        return "";
    std::lock_guard<std::mutex> lock(gMutex);
    return gKeyPath.empty() ? base : base + "/" + gKeyPath;
}

// mkdir -p for the folders leading to a file (private to the user).
bool MakeParents(const std::string& file)
{
    // The search starts at 1 so the root "/" is not passed to mkdir. Each prefix up to a '/' is
    // created with mode 0700. EEXIST is accepted, since most prefixes already exist.
    for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos) {
        std::string dir = file.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    size_t last = file.rfind('/');
    // EEXIST is also returned when a plain file has the name, so the final stat confirms the
    // parent really is a folder.
    return last == std::string::npos || (stat(file.substr(0, last).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::string PathBelow(const std::string& dir, const std::string& relative)
{
    if (dir.empty())
        return "";
    // The relative part goes through KeyToPath too, so ".." parts are dropped and the result stays
    // below dir.
    std::string rel = KeyToPath(relative);
    if (rel.empty())
        return "";
    std::string path = dir + "/" + rel;
    return MakeParents(path) ? path : "";
}

} // namespace

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // Services and some log-in paths start programs without HOME; the user
    // database still knows where the user keeps files.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    // call_once makes the warning print once per process, however many paths are asked for.
    static std::once_flag said;
    std::call_once(said, [] {
        std::fprintf(stderr, "No home folder (HOME is unset and the user database names none): settings "
                             "and high scores are not kept, demos are written to the folder the program "
                             "was started in, and converted sounds are not cached.\n");
    });
    return "";
}

void SetUserPathKey(const std::string& productKey)
{
    std::string rel = KeyToPath(productKey);
    std::lock_guard<std::mutex> lock(gMutex);
    // A key with no usable component falls back to "Kivo".
    gKeyPath = rel.empty() ? "Kivo" : rel;
}

std::string UserDataDir() { return Under("XDG_DATA_HOME", ".local/share"); }
std::string UserCacheDir() { return Under("XDG_CACHE_HOME", ".cache"); }

std::string UserDataPath(const std::string& relative) { return PathBelow(UserDataDir(), relative); }
std::string UserCachePath(const std::string& relative) { return PathBelow(UserCacheDir(), relative); }

void RememberLaunchDirectory()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gLaunchDirKnown)
        return;
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof(buf)))
        gLaunchDir = buf;
    // Marked known even when getcwd fails. Later calls then keep the empty result rather than
    // reading a directory the program may have changed to since.
    gLaunchDirKnown = true;
}

std::string LaunchDirectory()
{
    // A first call here captures whatever the current directory is at that moment.
    RememberLaunchDirectory();
    std::lock_guard<std::mutex> lock(gMutex);
    return gLaunchDir;
}

std::string ResolveUserArgumentPath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::string dir = LaunchDirectory();
    // With no launch directory known, the relative path is returned unchanged.
    return dir.empty() ? path : dir + "/" + path;
}

} // namespace Kivo
