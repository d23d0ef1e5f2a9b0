/*
 * Catches crash signals and uncaught C++ exceptions, turns the faulting context into a text
 * report, saves it with any demo being recorded, and passes everything to a reporter process over
 * a pipe. The constructor and AttachApplication copy every path, name and form field into fixed
 * global buffers while the program is sound. HandleCrash, reached from OnSignal or OnTerminate,
 * then works only in those buffers and other preallocated storage. It builds the report, writes it
 * to gReportPath, finishes the demo, spawns gReporterProgram with "-crashreporter" and streams
 * tagged fields that ParseCrashReportData reads back.
 */
#include "diagnostics/CrashCatcher.h"

#include "app/KivoAppBase.h"
#include "app/AppInternals.h"
#include "diagnostics/CrashDemo.h"
#include "diagnostics/ReportText.h"
#include "diagnostics/StackWalk.h"
#include "platform/CrashSignals.h"
#include "platform/Process.h"
#include "platform/UserPaths.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Kivo {

namespace {

struct ExceptionEntry {
    uint32_t code;
    const char* name;
};

// ExceptionName scans these rows in order and returns the first exact match; a code missing here
// makes the report say "Unknown exception".
const ExceptionEntry kExceptions[] = {
    {0x40000005, "Segment Notification"},
    {0x80000003, "Breakpoint"},
    {0x80000004, "Single step"},
    {0x00000000, "Wait 0"},
    {0x00000080, "Abandoned Wait 0"},
    {0x000000C0, "User APC"},
    {0x00000102, "Timeout"},
    {0x00000103, "Pending"},
    {0x80000001, "Guard Page Violation"},
    {0x80000002, "Data Type Misalignment"},
    {0xC0000005, "Access Violation"},
    {0xC0000006, "In Page Error"},
    {0xC0000017, "No Memory"},
    {0xC000001D, "Illegal Instruction"},
    {0xC0000025, "Noncontinuable Exception"},
    {0xC0000026, "Invalid Disposition"},
    {0xC000008C, "Array Bounds Exceeded"},
    {0xC000008D, "Float Denormal Operand"},
    {0xC000008E, "Divide by Zero"},
    {0xC000008F, "Float Inexact Result"},
    {0xC0000090, "Float Invalid Operation"},
    {0xC0000091, "Float Overflow"},
    {0xC0000092, "Float Stack Check"},
    {0xC0000093, "Float Underflow"},
    {0xC0000094, "Integer Divide by Zero"},
    {0xC0000095, "Integer Overflow"},
    {0xC0000096, "Privileged Instruction"},
    {0xC00000FD, "Stack Overflow"},
    {0xC000013A, "Ctrl+C Exit"},
};

// Everything the crash sequence uses is set aside here, filled while the
// program is sound.
const size_t kPathSize = 4096;
// Empty means no report file is written; filled by the constructor, AttachApplication or
// SetReportPath.
char gReportPath[kPathSize];
// Set by SetReportPath so that neither the constructor nor AttachApplication replaces an explicit
// path with the default one.
bool gReportPathFixed = false;
char gReporterProgram[kPathSize];
// Empty when no demo name was given or no user data folder is known; HandleCrash and
// WriteDemoBeforeEndInBox then skip the demo.
char gDemoPath[kPathSize];
char gAttachmentPath[kPathSize]; // the application's own attachment, if any
char gReportHost[1024];
char gProductName[1024];
char gProductVersion[1024];
char gExtraFields[16384]; // the application's extra form fields, already framed
// Byte count of gExtraFields, sent as the "fields" value's length; zero when the framed fields did
// not fit.
size_t gExtraFieldsLength = 0;

// Holds the whole report text; ReportText writes into it without allocating.
char gReportStorage[256 * 1024];
char gTitleStorage[64];
// Shared by SendField's header, each frame's text, the kernel description and the stderr lines, so
// each use must be finished before the next one starts.
char gScratch[8192];
const int kMaxFrames = 100;
// Filled by WalkStackWithSymbols with at most kMaxFrames entries and read back when the frames are
// sent to the reporter.
StackFrame gFrames[kMaxFrames];
// Saved by the constructor and reinstalled by the destructor.
std::terminate_handler gPreviousTerminate = nullptr;
CrashCatcher* gInstance = nullptr;

// Copies at most size - 1 bytes and always terminates, so longer text is cut: a 5000-byte path in
// a 4096-byte buffer keeps 4095 bytes.
void CopyText(char* to, size_t size, const std::string& text)
{
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

// Signal callback given to InstallCrashSignals: maps the captured signal to an exception code and
// runs the crash sequence.
void OnSignal(CrashContext& context)
{
    CrashCatcher::HandleCrash(context, CrashCatcher::ExceptionCode(context));
}

// The context lives in static storage and is captured as if SIGABRT had arrived, while the report
// carries kCppExceptionCode; the process then ends with signal number 6 and never returns to the
// runtime.
[[noreturn]] void OnTerminate()
{
    static CrashContext context;
    CaptureCrashContext(context, 6 /* SIGABRT */);
    CrashCatcher::HandleCrash(context, CrashCatcher::kCppExceptionCode);
    EndCrashedProcess(6);
}

// Sends one tagged value to the reporter: "tag length\n" then the bytes.
void SendField(int fd, const char* tag, const char* data, size_t length)
{
    // The header is built in gScratch, so data must not itself live in gScratch. Example:
    // SendField(fd, "app", "1") sends "app 1\n1".
    ReportText head(gScratch, sizeof(gScratch));
    head.Add(tag).AddChar(' ').AddDecimal(static_cast<int64_t>(length)).AddChar('\n');
    CrashWriteAll(fd, head.Data(), head.Length());
    CrashWriteAll(fd, data, length);
}

void SendField(int fd, const char* tag, const char* text)
{
    SendField(fd, tag, text, std::strlen(text));
}

} // namespace

// The application's description, as DescribeForCrashReport words it, from
// its fields (its own virtual operations are not called after a fault).
void AppInternals::AddDescription(ReportText& out, KivoAppBase* app)
{
    // Whole seconds since construction, printed as hh:mm:ss; 3725 seconds gives 01:02:05.
    uint32_t secs = (TickCount() - app->mConstructTime) / 1000;
    out.Add("Product: ").Add(app->mProductName.c_str()).Add("\r\n");
    out.Add("Version: ").Add(app->mProductVersion.c_str()).Add("\r\n");
    out.Add("Time Loaded: ").AddDecimal2(secs / 3600).AddChar(':').AddDecimal2((secs / 60) % 60).AddChar(':');
    out.AddDecimal2(secs % 60);
    // Fullscreen is reported as the opposite of mWantWindowed.
    out.Add("\r\nFullscreen: ").Add(app->mWantWindowed ? "No" : "Yes");
    out.Add("\r\nPrimary ThreadId: ").AddHex(app->mMainThreadId, 1).Add("\r\n");
    out.Add("Update Count: ").AddDecimal(app->mUpdateCount).Add("\r\n");
}

CrashCatcher::CrashCatcher()
{
    // Only one catcher is tracked; a second construction replaces gInstance.
    gInstance = this;
    // The default is crash.txt in the user data folder, or empty (no file) when that folder is
    // unknown.
    if (!gReportPathFixed)
        CopyText(gReportPath, sizeof(gReportPath), UserDataDir().empty() ? "" : UserDataDir() + "/crash.txt");
    CopyText(gReporterProgram, sizeof(gReporterProgram), GetProgramPath());
    // The handlers go in only after the reporter path is set, so a fault right after installation
    // can still start the reporter.
    InstallCrashSignals(OnSignal);
    gPreviousTerminate = std::set_terminate(OnTerminate);
}

CrashCatcher::~CrashCatcher()
{
    // Undoes the constructor's installs and clears the modal-wait hook that AttachApplication set.
    RestoreCrashSignals();
    std::set_terminate(gPreviousTerminate);
    SetLastStepInModalWait(nullptr);
    gInstance = nullptr;
}

void CrashCatcher::SetReporterProgram(const std::string& path)
{
    CopyText(gReporterProgram, sizeof(gReporterProgram), path);
}

void CrashCatcher::SetReportPath(const std::string& path)
{
    CopyText(gReportPath, sizeof(gReportPath), path);
    gReportPathFixed = true;
}

bool CrashCatcher::Installed()
{
    // True from construction until destruction of a catcher.
    return gInstance != nullptr;
}

// A close request while a box waits ends the process without the loop's
// orderly end, so the demo being recorded is written as after a fault.
void AppInternals::WriteDemoBeforeEndInBox()
{
    // Writes only while a demo is being recorded and AttachApplication has set a demo path.
    KivoAppBase* app = gKivoApp;
    if (app && app->mRecording && gDemoPath[0]) {
        CrashMakeParentDirs(gDemoPath);
        WriteDemoAfterFault(*app, gDemoPath);
    }
}

void CrashCatcher::AttachApplication(KivoAppBase* app)
{
    // Without an installed catcher nothing is stored, so the catcher must be constructed first; a
    // null app leaves the earlier values in place.
    if (!app || !gInstance)
        return;
    SetLastStepInModalWait(&AppInternals::WriteDemoBeforeEndInBox);
    // UserDataPath takes over from the constructor's default, but an empty result keeps the old
    // path.
    if (!gReportPathFixed) {
        std::string path = UserDataPath("crash.txt");
        if (!path.empty())
            CopyText(gReportPath, sizeof(gReportPath), path);
    }
    // A demo named without a folder goes with the report into the user's
    // data folder, never beside the program.
    std::string demo = app->mDemoFileName;
    // Example: "crash.dmo" becomes the data folder plus "/crash.dmo"; a name starting with "/"
    // stays as it is, and with no data folder the demo path becomes empty.
    if (!demo.empty() && demo[0] != '/') {
        std::string data = UserDataDir();
        demo = data.empty() ? "" : data + "/" + demo;
    }
    CopyText(gDemoPath, sizeof(gDemoPath), demo);
    CopyText(gAttachmentPath, sizeof(gAttachmentPath), app->CrashAttachmentPath());
    CopyText(gReportHost, sizeof(gReportHost), app->mReportHost);
    CopyText(gProductName, sizeof(gProductName), app->mProductName);
    CopyText(gProductVersion, sizeof(gProductVersion), app->mProductVersion);
    // A game's own form fields are taken now: after a fault its objects
    // cannot be asked.
    std::map<std::string, std::string> fields;
    app->AddCrashReportFields(fields);
    std::string framed;
    for (const auto& f : fields)
        framed += std::to_string(f.first.size()) + " " + f.first + std::to_string(f.second.size()) + " " + f.second;
    // Framing that would not fit along with the terminator is dropped entirely rather than cut, so
    // the reporter never gets half a pair.
    if (framed.size() >= sizeof(gExtraFields))
        framed.clear();
    CopyText(gExtraFields, sizeof(gExtraFields), framed);
    gExtraFieldsLength = framed.size();
}

uint32_t CrashCatcher::ExceptionCode(const CrashContext& c)
{
    switch (CrashSignalKind(c.signal)) {
    // Fault addresses from rsp - 65535 to rsp + 4095 count as stack overflow: with rsp 0x20000, a
    // fault at 0x1F800 gives 0xC00000FD, and a null fault address never does.
    case CRASHSIGNAL_SEGV:
        // A fault just below the stack pointer is the stack running out.
        if (c.faultAddress != 0 && c.faultAddress < c.rsp + 4096 && c.faultAddress + 65536 > c.rsp)
            return 0xC00000FD;
        return 0xC0000005;
    case CRASHSIGNAL_BUS:
        // Alignment bus errors map to Data Type Misalignment, all others to In Page Error.
        return CrashCodeKind(c) == CRASHCODE_BUS_ALIGNMENT ? 0x80000002 : 0xC0000006;
    case CRASHSIGNAL_ILL:
        return CrashCodeKind(c) == CRASHCODE_ILL_PRIVILEGED ? 0xC0000096 : 0xC000001D;
    case CRASHSIGNAL_FPE:
        // FPE sub-codes not listed fall back to Float Invalid Operation.
        switch (CrashCodeKind(c)) {
        case CRASHCODE_INT_DIVIDE: return 0xC0000094;
        case CRASHCODE_INT_OVERFLOW: return 0xC0000095;
        case CRASHCODE_FLT_DIVIDE: return 0xC000008E;
        case CRASHCODE_FLT_OVERFLOW: return 0xC0000091;
        case CRASHCODE_FLT_UNDERFLOW: return 0xC0000093;
        case CRASHCODE_FLT_INEXACT: return 0xC000008F;
        case CRASHCODE_FLT_SUBSCRIPT: return 0xC000008C;
        default: return 0xC0000090;
        }
    case CRASHSIGNAL_ABRT:
        return kAbortCode;
    // Any other signal kind is reported as an access violation.
    default:
        return 0xC0000005;
    }
}

const char* CrashCatcher::ExceptionName(uint32_t code)
{
    for (const auto& e : kExceptions)
        if (e.code == code)
            return e.name;
    return nullptr;
}

void CrashCatcher::HandleCrash(CrashContext& context, uint32_t code)
{
    // Refreshed before any address below is turned into a module and offset.
    RefreshModuleTable();
    KivoAppBase* app = gKivoApp;
    // What can be prepared safely after a fault: the sound stops. The main
    // window and the cursor belong to the window system's connection, which
    // the faulting process no longer trusts; the reporter's window comes on
    // top of them.
    if (app && app->mSoundManager)
        CrashSilenceAudio();
    ReportText report(gReportStorage, sizeof(gReportStorage));

    const char* name = ExceptionName(code);
    // Example header: "Exception: Access Violation (code 0xc0000005) at address ...", with the
    // code in lower-case hex.
    if (name)
        report.Add("Exception: ").Add(name).Add(" (code 0x").AddHexLower(code).Add(") at address ");
    else
        report.Add("Unknown exception: (code 0x").AddHexLower(code).Add(") at address ");
    report.AddHex(context.rip, 8).Add(" in thread ").AddHex(CrashThreadId(), 1).Add("\r\n");

    LogicalAddress where;
    // The section:offset pair goes into both the report and the 64-byte title.
    GetLogicalAddress(context.rip, where);
    report.Add("Module: ").Add(ModuleFileName(where.modulePath)).Add("\r\n");
    report.Add("Logical Address: ").AddHex(where.section, 4).AddChar(':').AddHex(where.offset, 8).Add("\r\n\r\n");
    ReportText title(gTitleStorage, sizeof(gTitleStorage));
    title.Add("Exception at ").AddHex(where.section, 4).AddChar(':').AddHex(where.offset, 8);

    // When the symbol walk finds no frames, a raw walk along the rbp chain writes frames into the
    // report instead; no frame fields are sent then, and the reporter gets symbols=0.
    int frameCount = WalkStackWithSymbols(context, report, gFrames, kMaxFrames);
    if (frameCount == 0)
        WalkFrameChain(context.rip, context.rbp, ProcessMemory(), report);
    report.Add("\r\n");

    // The 64-bit registers under the names of their 32-bit halves' places:
    // RAX for EAX, RBX for EBX, and so on, RIP, RSP and RBP for EIP, ESP, EBP.
    report.Add("RAX:").AddHex(context.rax, 8).Add(" RBX:").AddHex(context.rbx, 8);
    report.Add(" RCX:").AddHex(context.rcx, 8).Add(" RDX:").AddHex(context.rdx, 8);
    report.Add(" RSI:").AddHex(context.rsi, 8).Add(" RDI:").AddHex(context.rdi, 8).Add("\r\n");
    report.Add("RIP:").AddHex(context.rip, 8).Add(" RSP:").AddHex(context.rsp, 8);
    report.Add("  RBP:").AddHex(context.rbp, 8).Add("\r\n");
    report.Add("CS:").AddHex(context.cs, 4).Add(" SS:").AddHex(context.ss, 4).Add(" DS:").AddHex(context.ds, 4);
    report.Add(" ES:").AddHex(context.es, 4).Add(" FS:").AddHex(context.fs, 4).Add(" GS:").AddHex(context.gs, 4);
    report.Add("\r\nFlags:").AddHex(context.flags, 8).Add("\r\n\r\n");

    // The system: the kernel, and with an application the video and sound
    // drivers in use.
    CrashKernelDescription(gScratch, sizeof(gScratch));
    report.Add("Kernel: ").Add(gScratch).Add("\r\n");
    // Driver names and the application description appear only when an application exists.
    if (app) {
        report.Add("Video Driver: ").Add(CrashVideoDriverName()).Add("\r\n");
        report.Add("Audio Driver: ").Add(CrashAudioDriverName()).Add("\r\n");
        report.Add("\r\n");
        AppInternals::AddDescription(report, app);
    }

    // An empty path skips the file, a file that cannot be created is skipped silently, and the
    // path goes to stderr (fd 2) only after a write.
    if (gReportPath[0]) {
        CrashMakeParentDirs(gReportPath);
        int fd = CrashCreateFile(gReportPath);
        if (fd >= 0) {
            CrashWriteAll(fd, report.Data(), report.Length());
            CrashWriteAll(fd, "\r\n", 2);
            CrashCloseFile(fd);
            ReportText line(gScratch, sizeof(gScratch));
            line.Add("Crash report: ").Add(gReportPath).Add("\n");
            CrashWriteAll(2, line.Data(), line.Length());
        }
    }

    bool attachDemo = false;
    const char* attachedFile = "";
    bool playing = false;
    if (app) {
        playing = app->mPlaying;
        // The demo is offered as the attachment even if writing it failed; an application
        // attachment path, when set, replaces it.
        if (app->mRecording && gDemoPath[0]) {
            CrashMakeParentDirs(gDemoPath);
            if (WriteDemoAfterFault(*app, gDemoPath)) {
                ReportText line(gScratch, sizeof(gScratch));
                line.Add("Crash demo: ").Add(gDemoPath).Add("\n");
                CrashWriteAll(2, line.Data(), line.Length());
            }
            attachedFile = gDemoPath;
            attachDemo = true;
        }
        if (gAttachmentPath[0]) {
            attachedFile = gAttachmentPath;
            attachDemo = true;
        }
        // Cleared after the demo is written, so WriteDemoBeforeEndInBox, which checks mRecording,
        // does not write it again.
        app->mRecording = false;
        app->mPlaying = false;
    }

    // With no reporter program the sequence ends here, after the report file has been written.
    if (!gReporterProgram[0])
        return;
    char option[] = "-crashreporter";
    char* argv[] = {gReporterProgram, option, nullptr};
    int pipeFd = -1;
    // The fields below are what ParseCrashReportData reads in the reporter; if the spawn fails,
    // the sequence ends without them.
    int pid = CrashSpawnWithPipe(gReporterProgram, argv, pipeFd);
    if (pid < 0)
        return;
    SendField(pipeFd, "report", report.Data(), report.Length());
    SendField(pipeFd, "title", title.Data(), title.Length());
    SendField(pipeFd, "path", gReportPath);
    // Before the per-app fields, every field is sent, with or without an application; these four
    // only when one exists.
    SendField(pipeFd, "app", app ? "1" : "0");
    SendField(pipeFd, "playing", playing ? "1" : "0");
    SendField(pipeFd, "symbols", frameCount > 0 ? "1" : "0");
    SendField(pipeFd, "attachdemo", attachDemo ? "1" : "0");
    SendField(pipeFd, "attachedfile", attachedFile);
    if (app) {
        SendField(pipeFd, "reporthost", gReportHost);
        SendField(pipeFd, "prod", gProductName);
        SendField(pipeFd, "version", gProductVersion);
        SendField(pipeFd, "fields", gExtraFields, gExtraFieldsLength);
    }
    for (int i = 0; i < frameCount; ++i) {
        ReportText frame(gScratch, sizeof(gScratch));
        // Each frame is "ADDRESS FIRST LINE\tMODULE", with FIRST 1 only for the innermost frame,
        // as the reporter's frame parser expects.
        frame.AddHex(gFrames[i].where.fileAddress, 1).AddChar(' ').AddDecimal(i == 0 ? 1 : 0).AddChar(' ');
        frame.Add(gFrames[i].line).AddChar('\t').Add(gFrames[i].modulePath);
        // The scratch holds the frame; the field header needs its own room.
        static char frameCopy[sizeof(gScratch)];
        std::memcpy(frameCopy, frame.Data(), frame.Length());
        SendField(pipeFd, "frame", frameCopy, frame.Length());
    }
    // Closing the pipe ends the reporter's input, which RunCrashReporter reads to the end; the
    // faulting process then waits for the reporter to exit.
    CrashCloseFile(pipeFd);
    CrashWaitChild(pid);
}

} // namespace Kivo
