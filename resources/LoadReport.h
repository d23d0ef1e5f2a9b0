#pragma once
#include <string>
#include <vector>

namespace Kivo {

// A file that could not be loaded is said on standard error, once per file
// for the life of the process, whether the failure is fatal or not:
//
//   Cannot load image "images/ball.png" (looked in /usr/share/quolt/images):
//   not a readable PNG image (damaged, cut short or of another format)
//
// "kind" names what was loaded ("image", "sound", "music", "font"...), "file"
// the name as the program asked for it, "reason" why it failed. The folders
// looked in are those of "file" and of every name in "alsoTried" (other
// extensions, a cache), without repeats. Any thread.
void ReportLoadFailure(const std::string& kind, const std::string& file, const std::string& reason,
                       const std::vector<std::string>& alsoTried = {});

// Why the file at "path" did not load, for a reader that refused it: what is
// wrong with the file itself when something is ("no such file", "the file is
// empty"), else "not a readable <format> (damaged, cut short or of another
// format)".
std::string LoadFailureReason(const std::string& path, const std::string& format);

// Whether "path" was reported already (tests), and forgetting every report.
bool LoadFailureReported(const std::string& kind, const std::string& file);
void ForgetLoadFailureReports();

} // namespace Kivo
