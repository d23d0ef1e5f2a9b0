#pragma once
#include "app/KivoAppBase.h"

#include <string>

namespace Kivo {

class DDImage;
class ReportText;
class SettingsStore;
class SysFont;

// The helpers of the framework's own sources that work on the application's
// protected state. Not installed: a game never sees them.
struct AppInternals {
    // Demo.cpp: the header of whatever record comes next; false at the end.
    static bool TakeRecordHeader(KivoAppBase& app);
    // Demo.cpp: demo records are written and read by the main thread only.
    static bool OnMainThread(const KivoAppBase& app);
    // DevDiagnostics.cpp: black box with white text for the overlay.
    static void RedrawTextImage(KivoAppBase* app, DDImage*& image, SysFont* font, const std::string& text);
    // CrashCatcher.cpp: the application's description after a fault.
    static void AddDescription(ReportText& out, KivoAppBase* app);
    // CrashCatcher.cpp: the demo written when a close request ends a box.
    static void WriteDemoBeforeEndInBox();
    // The in-tree game's high-score table keeps its own sub-key in the
    // application's store, outside what a demo mirrors.
    static SettingsStore* Settings(KivoAppBase& app) { return app.GetSettingsStore(); }
    // RunApp.cpp: what the process ends with once Run has returned.
    static int ExitCode(const KivoAppBase& app) { return app.ExitCode(); }
};

} // namespace Kivo
