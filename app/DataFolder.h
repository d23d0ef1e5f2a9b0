#pragma once
#include "app/KivoApi.h"
#include <string>
#include <vector>

namespace Kivo {

// Where a program's read-only data lives: beside the program (the build tree,
// or a game unpacked into one folder), else PREFIX/share/NAME when
// the program is installed as PREFIX/bin/NAME.
KIVO_API std::vector<std::string> DataFolderCandidates(const std::string& programPath);

// The first candidate that holds `probeFile` (a path relative to the data
// folder, e.g. "properties/resources.xml"); empty when none does. `lookedIn`
// receives every folder tried, for the error message.
KIVO_API std::string FindDataFolder(const std::string& programPath, const std::string& probeFile,
                           std::vector<std::string>& lookedIn);

// The same for the running program, found from its own file name.
KIVO_API std::string FindProgramDataFolder(const std::string& probeFile, std::vector<std::string>& lookedIn);

} // namespace Kivo
