/*
 * Prints each failed load once per kind and file for the life of the process, with each folder
 * looked in named once. A set of keys under one mutex decides whether ReportLoadFailure prints.
 * LoadFailureReason builds the reason text, and the last two functions query and clear the set.
 */
#include "resources/LoadReport.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <mutex>
#include <set>

namespace Kivo {

namespace {
std::mutex gReportLock;
std::set<std::string> gReported; // kind + '\n' + absolute path

// Joins the kind, the folder FolderLookedIn gives and the part of NativePath(file) after its last
// '/', so names that give the same folder and last part share one report.
std::string ReportKey(const std::string& kind, const std::string& file)
{
    std::string native = NativePath(file);
    size_t sep = native.rfind('/');
    std::string name = sep == std::string::npos ? native : native.substr(sep + 1);
    return kind + "\n" + FolderLookedIn(file) + "/" + name;
}
} // namespace

void ReportLoadFailure(const std::string& kind, const std::string& file, const std::string& reason,
                       const std::vector<std::string>& alsoTried)
{
    {
        std::lock_guard<std::mutex> lock(gReportLock);
        // The key is inserted under the lock, and the lock is released before the text is built
        // and printed; a repeat returns here.
        if (!gReported.insert(ReportKey(kind, file)).second)
            return;
    }
    std::vector<std::string> folders;
    auto addFolder = [&folders](const std::string& path) {
        std::string folder = FolderLookedIn(path);
        for (const std::string& f : folders)
            if (f == folder)
                return;
        folders.push_back(folder);
    };
    addFolder(file);
    for (const std::string& other : alsoTried)
        addFolder(other);
    std::string text = "Cannot load " + kind + " \"" + file + "\" (looked in ";
    for (size_t i = 0; i < folders.size(); ++i)
        text += (i ? ", " : "") + folders[i];
    text += "): " + reason + "\n";
    DebugOutput(text);
}

std::string LoadFailureReason(const std::string& path, const std::string& format)
{
    std::string problem = FileProblem(path);
    if (!problem.empty())
        return problem;
    // Reached only when FileProblem finds nothing wrong with the file itself.
    return "not a readable " + format + " (damaged, cut short or of another format)";
}

bool LoadFailureReported(const std::string& kind, const std::string& file)
{
    std::lock_guard<std::mutex> lock(gReportLock);
    return gReported.count(ReportKey(kind, file)) != 0;
}

void ForgetLoadFailureReports()
{
    std::lock_guard<std::mutex> lock(gReportLock);
    gReported.clear();
}

} // namespace Kivo
