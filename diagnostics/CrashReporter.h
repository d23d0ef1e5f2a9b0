#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Kivo {

// What the faulting process hands to the reporter.
struct CrashReportData {
    std::string errorText;  // the report as written to crash.txt (without its last CR LF)
    std::string errorTitle;
    std::string reportPath; // crash.txt
    bool hasApp = false;
    bool playing = false;
    bool attachDemo = false;
    bool symbolLibrary = false; // the unwinder walked the stack (else the frame chain did)
    std::string attachedFile;
    std::string reportHost;
    std::string productName;
    std::string productVersion;
    std::map<std::string, std::string> extraFields;
    struct Frame {
        uint64_t fileAddress = 0; // of the code address looked up (a return address's call)
        bool first = false;       // the faulting frame (its address is the instruction itself)
        std::string line;         // its line in the report
        std::string modulePath;
    };
    std::vector<Frame> frames;
};

// Reads the tagged fields the crash catcher sent. False when the bytes hold
// no report.
bool ParseCrashReportData(const std::string& bytes, CrashReportData& out);

// Rewrites each frame line of the report with the function's name and
// displacement ("FRAME PC name+DISP") and adds its source file and line on
// the next line ("    file line N").
void AddDebugSymbols(CrashReportData& data);

// The form posted to the report server and the request around it.
const char* const kReportBoundary = "---------------------------7d3e1f30eec";
std::string BuildReportForm(const CrashReportData& data, const std::string& userText);
std::string BuildReportRequest(const std::string& reportHost, const std::string& body);

// Writes crash.txt as the report now reads (with one more CR LF).
bool WriteCrashReportFile(const CrashReportData& data);

// The reporter process: reads the catcher's fields from standard input,
// finishes the report, and shows it when a desktop is there. Returns the
// exit code.
int RunCrashReporter();

} // namespace Kivo
