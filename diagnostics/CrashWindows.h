#pragma once
#include "diagnostics/CrashReporter.h"

namespace Kivo {

// Shows "Fatal Error!" (and, from it, "Error Details" and the progress
// window) until the user is done. Puts the report on the clipboard first
// when the program had its application and was not playing a demo.
void ShowCrashWindows(const CrashReportData& data);

} // namespace Kivo
