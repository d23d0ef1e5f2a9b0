#pragma once
#include <string>
#include <vector>

namespace Kivo {

// Where a program's read-only data lives: beside the program (the build tree,
// or a game unpacked into one folder), else <prefix>/share/<program name> when
// the program is installed as <prefix>/bin/<program name>.
std::vector<std::string> DataFolderCandidates(const std::string& programPath);

// The first candidate that holds `probeFile` (a path relative to the data
// folder, e.g. "properties/resources.xml"); empty when none does. `lookedIn`
// receives every folder tried, for the error message.
std::string FindDataFolder(const std::string& programPath, const std::string& probeFile,
                           std::vector<std::string>& lookedIn);

} // namespace Kivo
