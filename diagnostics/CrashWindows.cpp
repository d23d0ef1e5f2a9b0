#include "diagnostics/CrashWindows.h"

#include "diagnostics/CrashDialogs.h"

namespace Kivo {

void ShowCrashWindows(const CrashReportData& data)
{
    CrashDialogs dialogs(data);
    (void)dialogs;
}

} // namespace Kivo
