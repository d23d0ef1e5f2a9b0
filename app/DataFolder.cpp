/*
 * Lists the folders where a program's read-only data may live, worked out from the program's path
 * alone, and picks the first one that holds a given probe file. Paths are split on '/' only.
 */
#include "app/DataFolder.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace Kivo {

namespace {

// Trailing slashes are skipped before the last separator is searched for. "/usr/bin/" gives
// "/usr", "/game" gives "/", a bare "game" gives "", and "///" gives "/".
std::string Parent(const std::string& path)
{
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    size_t sep = path.find_last_of('/', end);
    if (sep == std::string::npos)
        return "";
    return sep == 0 ? "/" : path.substr(0, sep);
}

std::string BaseName(const std::string& path)
{
    size_t sep = path.find_last_of('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

} // namespace

std::vector<std::string> DataFolderCandidates(const std::string& programPath)
{
    std::string dir = Parent(programPath);
    std::vector<std::string> out;
    // An empty parent means a bare program name, so the current folder is tried.
    out.push_back(dir.empty() ? "." : dir);
    std::string name = BaseName(programPath);
    if (!name.empty() && BaseName(dir) == "bin") {
        std::string prefix = Parent(dir);
        // "/usr/local/bin/mygame" adds "/usr/local/share/mygame"; "/bin/x" has the prefix "/"
        // dropped and adds "/share/x" rather than "//share/x".
        out.push_back((prefix == "/" ? "" : prefix) + "/share/" + name);
    }
    return out;
}

std::string FindDataFolder(const std::string& programPath, const std::string& probeFile,
                           std::vector<std::string>& lookedIn)
{
    lookedIn = DataFolderCandidates(programPath);
    // Order matters: the folder beside the program wins over the share folder.
    for (const std::string& dir : lookedIn)
        if (FileExists(dir + "/" + probeFile))
            return dir;
    return "";
}

std::string FindProgramDataFolder(const std::string& probeFile, std::vector<std::string>& lookedIn)
{
    return FindDataFolder(GetProgramPath(), probeFile, lookedIn);
}

} // namespace Kivo
