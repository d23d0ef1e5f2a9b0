/*
 * Tests the fault path end to end. CrashCatcher turns a signal into an exception code and name,
 * writes a text report, finishes the demo being recorded, and hands report and attachment to a
 * reporter program on its standard input. Death tests run each fault in a child process, and the
 * parent then reads what the child left on disk. The reporter side is tested through
 * ParseCrashReportData, the Symbolizer that names frames, and CrashDialogs, whose screens and
 * timer steps drive a multipart form post to a local TestServer. CloseRequest tests check that a
 * close signal during a ModalWaitScope exits at once and keeps the demo whole.
 */
#include "diagnostics/CrashCatcher.h"
#include "diagnostics/CrashDemo.h"
#include "diagnostics/CrashDialogs.h"
#include "diagnostics/CrashReporter.h"
#include "diagnostics/StackWalk.h"
#include "diagnostics/Symbolizer.h"

#include "app/DemoFile.h"
#include "app/DemoTestSupport.h"
#include "diagnostics/TestServer.h"
#include "platform/Clock.h"
#include "platform/CrashSignals.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace Kivo;
using namespace KivoTest;

namespace {

// Reads the whole file in binary, so the report's CRLF line ends arrive unchanged. A missing file
// gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An absolute path in the current directory, so the death-test child and the parent name the same
// file.
std::string Here(const std::string& name)
{
    return (std::filesystem::current_path() / name).string();
}

// Returns the text up to the first CRLF, or all of it when there is none, since npos as a length
// takes the rest.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find("\r\n"));
}

// Installs a catcher that writes its report to the given file and starts no
// reporter (the reporter is tested on its own below and end to end).
void InstallForTest(const std::string& report)
{
    // Lives until the process ends, as the program's own does.
    new CrashCatcher();
    CrashCatcher::SetReporterProgram("");
    CrashCatcher::SetReportPath(report);
}

// Volatile pointer and divisor keep the compiler from seeing the null or the zero and folding the
// faults away at build time.
int* volatile gNull = nullptr;
volatile int gZero = 0;

// noinline keeps the faulting instruction in a function of this program, so the report names
// test_diagnostics as the module.
__attribute__((noinline)) void FaultHere()
{
    *gNull = 7;
}

volatile int gQuotient = 0;

__attribute__((noinline)) void DivideHere()
{
    gQuotient = 10 / gZero;
}

// Runs the stack out on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int Recurse(int depth)
{
    // A 1 KiB volatile frame that is read after the call returns keeps every level on the stack,
    // so depth grows until the stack runs out.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

// A widget with a fault in it: the key K makes it write the update it is in
// and then dereference null.
class FaultyWidget : public Widget {
public:
    explicit FaultyWidget(std::string log) : mLog(std::move(log)) {}
    void KeyDown(int key) override
    {
        if (key != 'K')
            return;
        // The update count is written before the fault because the process dies straight after.
        // The parent compares the recorded and replayed counts from these files.
        FILE* f = std::fopen(mLog.c_str(), "w");
        if (f) {
            std::fprintf(f, "%d", static_cast<TestApp*>(gKivoApp)->mUpdateCount);
            std::fclose(f);
        }
        FaultHere();
    }
    std::string mLog;
};

void SetUpTestApp(TestApp& app, bool recording, const std::string& demo)
{
    // Recording and playing are always set opposite here. The version string shows up in the
    // report as Version: 1.0.
    app.mRecording = recording;
    app.mPlaying = !recording;
    app.mDemoFileName = demo;
    app.mProductVersion = "1.0";
    app.Initialize();
}

} // namespace

TEST(CrashCatcher, ExceptionTable)
{
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0xC0000005, "Access Violation"},      {0xC0000094, "Integer Divide by Zero"},
        {0xC000001D, "Illegal Instruction"},   {0xC00000FD, "Stack Overflow"},
        {0x00000000, "Wait 0"},                {0x80000004, "Single step"},
        {0xC000013A, "Ctrl+C Exit"},           {0x40000005, "Segment Notification"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CrashCatcher::ExceptionName(c.code), c.name) << std::hex << c.code;
    // Codes outside the table give null rather than a name, including the code reported for an
    // uncaught exception and the one for abort. That is why those reports begin with "Unknown
    // exception:".
    EXPECT_EQ(CrashCatcher::ExceptionName(0xE06D7363), nullptr);
    EXPECT_EQ(CrashCatcher::ExceptionName(0x40000015), nullptr);

    struct Signal {
        int signal;
        int code;
        uint32_t expected;
    } signals[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGFPE, FPE_INTDIV, 0xC0000094}, {SIGFPE, FPE_INTOVF, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, 0xC000008E},   {SIGFPE, FPE_FLTINV, 0xC0000090}, {SIGILL, ILL_ILLOPN, 0xC000001D},
        {SIGILL, ILL_PRVOPC, 0xC0000096},   {SIGBUS, BUS_ADRALN, 0x80000002}, {SIGBUS, BUS_ADRERR, 0xC0000006},
        {SIGABRT, 0, 0x40000015},
    };
    // Each signal with its sub-code maps to a code of its own, so for example the two SIGFPE
    // integer cases give different codes.
    for (const auto& s : signals) {
        CrashContext context;
        context.signal = s.signal;
        context.signalCode = s.code;
        EXPECT_EQ(CrashCatcher::ExceptionCode(context), s.expected) << s.signal << " " << s.code;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIVO_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KIVO_SANITIZER_BUILD 1
#endif
#endif

class CrashCatcherDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef KIVO_SANITIZER_BUILD
        // The sanitizer runtime takes the fault signals for its own report,
        // and UBSan stops at the deliberate faults before the catcher sees
        // them; these run in the plain build.
        GTEST_SKIP() << "the catcher's faults are left to the build without a sanitizer";
#endif
        // The fast style forks the child straight from this test instead of re-running the test
        // binary.
        GTEST_FLAG_SET(death_test_style, "fast");
    }
};

TEST_F(CrashCatcherDeathTest, FaultsGiveTheirReport)
{
    struct Case {
        const char* name;
        void (*fault)();
        int signal;
        const char* firstLine;
        const char* module;
    } cases[] = {
        {"access violation", [] { FaultHere(); }, SIGSEGV, "Exception: Access Violation (code 0xc0000005) at address ", "test_diagnostics"},
        {"divide by zero", [] { DivideHere(); }, SIGFPE, "Exception: Integer Divide by Zero (code 0xc0000094) at address ", "test_diagnostics"},
        {"illegal instruction", [] { __builtin_trap(); }, SIGILL, "Exception: Illegal Instruction (code 0xc000001d) at address ", "test_diagnostics"},
        {"stack overflow", [] { Recurse(0); }, SIGSEGV, "Exception: Stack Overflow (code 0xc00000fd) at address ", "test_diagnostics"},
        {"abort", [] { std::abort(); }, SIGABRT, "Unknown exception: (code 0x40000015) at address ", "libc.so.6"},
        // On a thread of its own: the test framework catches what its own
        // thread throws.
        {"uncaught exception", [] { std::thread([] { throw std::runtime_error("nobody catches this"); }).join(); },
         SIGABRT, "Unknown exception: (code 0xe06d7363) at address ", nullptr},
    };
    for (const auto& c : cases) {
        // The file name carries the signal and the case name, so each case writes its own report.
        std::string report = Here(std::string("fault_") + std::to_string(c.signal) + "_" + c.name + ".txt");
        RemoveFile(report);
        // The child installs the catcher and faults. It must die by the original signal, and its
        // stderr must mention the crash report.
        EXPECT_EXIT(
            {
                InstallForTest(report);
                c.fault();
            },
            ::testing::KilledBySignal(c.signal), "Crash report: ")
            << c.name;
        std::string text = ReadText(report);
        // Only the start of the first line is fixed; the address that follows varies from run to
        // run.
        EXPECT_EQ(FirstLine(text).compare(0, std::strlen(c.firstLine), c.firstLine), 0) << c.name << "\n" << text;
        if (c.module) {
            EXPECT_NE(text.find(std::string("\r\nModule: ") + c.module + "\r\nLogical Address: "), std::string::npos)
                << c.name << "\n" << text;
        }
        EXPECT_NE(text.find("\r\nRIP:"), std::string::npos) << c.name;
        EXPECT_NE(text.find("\r\nKernel: Linux "), std::string::npos) << c.name;
        // No app exists in these children, so no Product line may appear.
        EXPECT_EQ(text.find("Product: "), std::string::npos) << "no application, no description: " << c.name;
        // Every report ends with an empty line, that is CRLF twice.
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << c.name;
        RemoveFile(report);
    }
}

// A catcher that faults while running must still let the process die by SIGSEGV. No report is
// required in that case.
TEST_F(CrashCatcherDeathTest, FaultInsideTheCatcherEndsTheProcess)
{
    std::string report = Here("fault_in_handler.txt");
    EXPECT_EXIT(
        {
            InstallForTest(report);
            // An application pointer that leads nowhere: the catcher faults
            // when it reads the application.
            gKivoApp = reinterpret_cast<KivoAppBase*>(16);
            FaultHere();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    RemoveFile(report);
}

TEST_F(CrashCatcherDeathTest, CrashWhileRecordingLeavesADemoThatReplaysTheCrash)
{
    std::string demo = Here("crash_replay.dmo");
    std::string report = Here("crash_replay.txt");
    std::string recordedAt = Here("crash_replay.recorded");
    std::string replayedAt = Here("crash_replay.replayed");
    for (const auto& f : {demo, report, recordedAt, replayedAt})
        RemoveFile(f);

    // The child records while a script sends key A, a mouse move, then K at update 77, which makes
    // the widget fault. Exit code 3 would mean no crash happened.
    EXPECT_EXIT(
        {
            InstallForTest(report);
            FakeClock clock;
            TestApp app(&clock);
            SetUpTestApp(app, true, demo);
            FaultyWidget widget(recordedAt);
            widget.Resize(0, 0, 100, 100);
            app.mWidgetManager->AddWidget(&widget);
            app.mWidgetManager->SetFocus(&widget);
            RunScript(app, clock,
                      {{3, Message(WM_KEYDOWN, 'A')}, {4, MouseMessage(WM_MOUSEMOVE, 50, 60)},
                       {77, Message(WM_KEYDOWN, 'K')}, {90, Message(WM_KEYDOWN, 'B')}});
            std::exit(3); // no crash: the test fails on the exit status
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash report: ");

    // The demo is complete: it reads back whole, ends with the closing
    // filler, and its length is the update of the crash.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(demo, bytes));
    DemoFile file;
    ASSERT_EQ(file.Parse(bytes), DemoFile::DEMOFILE_OK);
    // crashUpdate is at least 77 because K arrives at update 77. The demo's length must equal the
    // count the widget wrote.
    int crashUpdate = std::stoi(ReadText(recordedAt));
    EXPECT_GE(crashUpdate, 77);
    EXPECT_EQ(file.mLength, crashUpdate);
    Buffer stream;
    stream.Assign(file.mRecords.data(), static_cast<int>(file.mRecords.size()));
    auto records = DecodeRecords(stream);
    ASSERT_FALSE(records.empty());
    // The last record must be a long DEMO_LONG_FILLER, which marks a demo that was closed rather
    // than cut off.
    EXPECT_FALSE(records.back().mIsShort);
    EXPECT_EQ(records.back().mCommand, DemoFile::DEMO_LONG_FILLER);

    EXPECT_EXIT(
        {
            InstallForTest(report);
            FakeClock clock;
            TestApp app(&clock);
            SetUpTestApp(app, false, demo);
            FaultyWidget widget(replayedAt);
            widget.Resize(0, 0, 100, 100);
            app.mWidgetManager->AddWidget(&widget);
            app.mWidgetManager->SetFocus(&widget);
            for (int i = 0; i < 100000 && !app.mShutdown; ++i)
                LoopStep(app, clock);
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash report: ");
    EXPECT_EQ(ReadText(replayedAt), ReadText(recordedAt)) << "the replay crashes in the same update";
    std::string text = ReadText(report);
    EXPECT_EQ(FirstLine(text).compare(0, 22, "Exception: Access Viol"), 0) << text;
    // With an app present the report carries product, version and load time; the version is the
    // 1.0 set by SetUpTestApp.
    EXPECT_NE(text.find("\r\nProduct: Product\r\nVersion: 1.0\r\nTime Loaded: "), std::string::npos) << text;
    for (const auto& f : {demo, report, recordedAt, replayedAt})
        RemoveFile(f);
}

TEST_F(CrashCatcherDeathTest, ReportThatCannotBeWrittenDoesNotStopTheDemo)
{
    std::string demo = Here("unwritable_report.dmo");
    RemoveFile(demo);
    // The report path lies under a folder that cannot be created, so writing the report fails. The
    // demo must still be written and must parse.
    EXPECT_EXIT(
        {
            InstallForTest("/proc/no_such_folder/crash.txt");
            FakeClock clock;
            TestApp app(&clock);
            SetUpTestApp(app, true, demo);
            RunScript(app, clock, {{5, Message(WM_KEYDOWN, 'A')}});
            FaultHere();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(demo, bytes));
    DemoFile file;
    EXPECT_EQ(file.Parse(bytes), DemoFile::DEMOFILE_OK);
    RemoveFile(demo);
}

// What the faulting process hands to the reporter, caught by a stand-in
// reporter that keeps its standard input.
TEST_F(CrashCatcherDeathTest, ReporterGetsTheReportAndTheAttachment)
{
    std::string demo = Here("handoff.dmo");
    std::string report = Here("handoff.txt");
    std::string script = Here("handoff_reporter.sh");
    std::string received = Here("handoff.received");
    {
        std::ofstream out(script);
        // The reporter here is a shell script that copies its standard input to the received file,
        // so the parent can parse exactly what was handed over.
        out << "#!/bin/sh\ncat > '" << received << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    struct Case {
        const char* name;
        bool recording;
    } cases[] = {{"recording", true}, {"playing", false}};
    for (const auto& c : cases) {
        RemoveFile(received);
        EXPECT_EXIT(
            {
                InstallForTest(report);
                CrashCatcher::SetReporterProgram(script);
                FakeClock clock;
                TestApp app(&clock);
                app.mReportHost = "127.0.0.1:9";
                app.mReportHostGiven = true;
                SetUpTestApp(app, c.recording, demo);
                RunScript(app, clock, {{4, Message(WM_KEYDOWN, 'A')}});
                FaultHere();
            },
            ::testing::KilledBySignal(SIGSEGV), "")
            << c.name;
        CrashReportData data;
        ASSERT_TRUE(ParseCrashReportData(ReadText(received), data)) << c.name;
        // The error text the reporter receives is the report file without its final CRLF.
        EXPECT_EQ(data.errorText + "\r\n", ReadText(report)) << c.name;
        EXPECT_EQ(data.errorTitle.compare(0, 13, "Exception at "), 0) << c.name;
        EXPECT_EQ(data.reportPath, report) << c.name;
        EXPECT_TRUE(data.hasApp) << c.name;
        EXPECT_EQ(data.reportHost, "127.0.0.1:9") << c.name;
        EXPECT_EQ(data.productName, "Product") << c.name;
        EXPECT_TRUE(data.symbolLibrary) << c.name;
        EXPECT_FALSE(data.frames.empty()) << c.name;
        EXPECT_EQ(data.playing, !c.recording) << c.name;
        // While recording the demo goes along; during a replay nothing does.
        EXPECT_EQ(data.attachDemo, c.recording) << c.name;
        EXPECT_EQ(data.attachedFile, c.recording ? demo : "") << c.name;
    }
    for (const auto& f : {demo, report, script, received})
        RemoveFile(f);
}

// A close request (SIGTERM, Ctrl+C) while a modal box waits for an answer
// ends the process with code 0: the loop that would take it is not running.
TEST(CloseRequest, EndsTheProcessWhileABoxWaits)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        void (*run)();
        int code;
    } cases[] = {
        {"signal during the wait",
         [] {
             InstallCloseRequestSignals();
             ModalWaitScope wait;
             // Raised inside the wait, the signal exits at once with 0, so exit(3) never runs.
             std::raise(SIGTERM);
             std::exit(3);
         },
         0},
        {"the last step runs first",
         [] {
             InstallCloseRequestSignals();
             // A last step set for the modal wait runs before the exit; this one exits with 7
             // itself.
             SetLastStepInModalWait([] { std::_Exit(7); });
             ModalWaitScope wait;
             std::raise(SIGINT);
             std::exit(3);
         },
         7},
        {"request pending when the wait begins",
         [] {
             InstallCloseRequestSignals();
             std::raise(SIGTERM);
             // A request raised before the wait is held, and beginning the wait ends the process.
             ModalWaitScope wait;
             std::exit(3);
         },
         0},
        {"request already taken by the loop when the wait begins",
         [] {
             InstallCloseRequestSignals();
             std::raise(SIGTERM);
             // Even after TakeCloseRequest has returned the request, beginning a wait ends the
             // process with 0. Exit 4 would mean the request was never seen.
             if (!TakeCloseRequest())
                 std::exit(4);
             ModalWaitScope wait;
             std::exit(3);
         },
         0},
        {"inside an outer wait after the inner one ended",
         [] {
             InstallCloseRequestSignals();
             ModalWaitScope outer;
             { ModalWaitScope inner; }
             // The outer wait is still open after the inner one closes, so the signal still ends
             // the process.
             std::raise(SIGTERM);
             std::exit(3);
         },
         0},
        {"after the wait the loop takes it",
         [] {
             InstallCloseRequestSignals();
             { ModalWaitScope wait; }
             std::raise(SIGTERM);
             // With no wait open, the signal only leaves a request for the loop to take, which
             // gives exit 5.
             std::exit(TakeCloseRequest() ? 5 : 4);
         },
         5},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(c.code), "") << c.name;
}

// Ended that way while recording, the program still leaves its demo, whole.
TEST(CloseRequest, InABoxWhileRecordingLeavesTheDemo)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string demo = Here("close_in_box.dmo");
    RemoveFile(demo);
    EXPECT_EXIT(
        {
            InstallForTest(Here("close_in_box.txt"));
            InstallCloseRequestSignals();
            FakeClock clock;
            TestApp app(&clock);
            SetUpTestApp(app, true, demo);
            RunScript(app, clock, {{3, Message(WM_KEYDOWN, 'A')}, {6, Message(WM_CHAR, 'x')}});
            ModalWaitScope wait;
            std::raise(SIGTERM);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // Exiting on the close request still leaves a demo that parses and covers at least the six
    // updates the script ran.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(demo, bytes));
    DemoFile file;
    ASSERT_EQ(file.Parse(bytes), DemoFile::DEMOFILE_OK);
    EXPECT_GE(file.mLength, 6);
    RemoveFile(demo);
}

// The report server: the "ReportHost" setting, unless "-reporthost" names one.
TEST(CrashCatcher, ReportHostFromTheSettingsOrTheCommandLine)
{
    const std::string key = "KivoTest\\CrashReportHost";
    SettingsStore store(SettingsStore::FileForKey(key));
    std::string host = "reports.example:8080";
    // The setting goes under SOFTWARE plus the key, and its size counts the string's terminating
    // zero.
    store.Write("SOFTWARE\\" + key, "ReportHost", REG_SZ, reinterpret_cast<const uint8_t*>(host.c_str()),
                static_cast<uint32_t>(host.size() + 1));
    CrashCatcher::SetReportPath(Here("report_host_crash.txt"));
    CrashCatcher catcher;
    CrashCatcher::SetReporterProgram("");
    struct Case {
        const char* commandLine;
        const char* expected;
    } cases[] = {{"", "reports.example:8080"}, {"-reporthost=127.0.0.1:81", "127.0.0.1:81"}, {"-reporthost=", ""}};
    // An empty command line keeps the stored host. -reporthost= with nothing after it overrides it
    // with an empty host.
    for (const auto& c : cases) {
        FakeClock clock;
        TestApp app(&clock);
        app.mRegistryKey = key;
        app.SplitCommandLine(c.commandLine);
        app.Initialize();
        EXPECT_EQ(app.mReportHost, c.expected) << c.commandLine;
    }
    RemoveFile(SettingsStore::FileForKey(key));
}

// The demo written after a fault is byte for byte the one the ordinary
// writer makes after the closing record, with state checksums or without.
TEST(CrashDemo, SameFileAsTheOrdinaryWriter)
{
    // Several gaps of plain updates after the script, each with checksums off and on, place the
    // closing record at different points.
    for (int interval : {0, 2})
    for (int gap : {0, 9, 15, 16, 47}) {
        std::string safe = Here("crash_demo_safe.dmo");
        std::string plain = Here("crash_demo_plain.dmo");
        FakeClock clock;
        TestApp app(&clock);
        SetUpTestApp(app, true, plain);
        app.mDemoMarkers = {{"start", 2}, {"later", 30}};
        app.mDemoChecksumInterval = interval;
        RunScript(app, clock, {{2, Message(WM_KEYDOWN, 'A')}, {5, MouseMessage(WM_MOUSEMOVE, 300, 200)},
                               {6, Message(WM_CHAR, 'x')}});
        for (int i = 0; i < gap; ++i)
            app.RunOneUpdate();
        // WriteDemoAfterFault writes its own copy to safe. WriteDemoAfterCrash then finishes plain
        // through the ordinary writer, and the two files must match.
        ASSERT_TRUE(WriteDemoAfterFault(app, safe.c_str()));
        app.WriteDemoAfterCrash();
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(ReadFileBytes(safe, a));
        ASSERT_TRUE(ReadFileBytes(plain, b));
        EXPECT_EQ(a, b) << "gap " << gap << " checksums every " << interval;
        // Byte 4 holds the version: 3 with checksums, 2 without.
        EXPECT_EQ(a.size() > 8 ? a[4] : 0, interval ? 3 : 2) << "version";
        EXPECT_EQ(app.mDemoChecksums.empty(), interval == 0);
        EXPECT_FALSE(app.mRecording);
        RemoveFile(safe);
        RemoveFile(plain);
    }
}

namespace {
__attribute__((noinline)) uint64_t KnownFunctionAddress()
{
    // Returns its own address, giving the test a known function to look up.
    return reinterpret_cast<uint64_t>(&KnownFunctionAddress);
}
} // namespace

TEST(Symbolizer, NamesAFunctionOfThisProgramWithItsSourceLine)
{
    RefreshModuleTable();
    LogicalAddress where;
    // Four bytes past the function's start must come back as displacement 4 from its symbol.
    ASSERT_TRUE(GetLogicalAddress(KnownFunctionAddress() + 4, where));
    EXPECT_STREQ(ModuleFileName(where.modulePath), "test_diagnostics");
    EXPECT_GT(where.section, 0u);
    Symbolizer symbols;
    Symbolizer::Result found;
    ASSERT_TRUE(symbols.Lookup(where.modulePath, where.fileAddress, found));
    EXPECT_NE(found.function.find("KnownFunctionAddress()"), std::string::npos) << found.function;
    EXPECT_EQ(found.displacement, 4u);
    EXPECT_NE(found.sourceFile.find("CrashReportTest.cpp"), std::string::npos) << found.sourceFile;
    EXPECT_GT(found.line, 0);
}

namespace KivoFixture {
int LineOfAUnitWithoutAddressRanges();
}

TEST(Symbolizer, FindsTheLineOfAUnitWithoutAnAddressRangeTable)
{
    RefreshModuleTable();
    LogicalAddress where;
    ASSERT_TRUE(GetLogicalAddress(reinterpret_cast<uint64_t>(&KivoFixture::LineOfAUnitWithoutAddressRanges), where));
    Symbolizer symbols;
    Symbolizer::Result found;
    ASSERT_TRUE(symbols.Lookup(where.modulePath, where.fileAddress, found));
    EXPECT_NE(found.function.find("LineOfAUnitWithoutAddressRanges()"), std::string::npos) << found.function;
    EXPECT_NE(found.sourceFile.find("NoAddressRanges.cpp"), std::string::npos) << found.sourceFile;
    EXPECT_EQ(found.line, KivoFixture::LineOfAUnitWithoutAddressRanges());

    // Data lies inside no unit's code: no line for it.
    static int notCode = 7; // in .data: .bss has no file address
    ASSERT_TRUE(GetLogicalAddress(reinterpret_cast<uint64_t>(&notCode), where));
    Symbolizer::Result none;
    // The lookup's return value is not checked; only the empty source file and zero line matter
    // here.
    symbols.Lookup(where.modulePath, where.fileAddress, none);
    EXPECT_TRUE(none.sourceFile.empty()) << none.sourceFile;
    EXPECT_EQ(none.line, 0);
}

TEST(CrashReporter, FramesGetNamesAndLines)
{
    RefreshModuleTable();
    LogicalAddress where;
    ASSERT_TRUE(GetLogicalAddress(KnownFunctionAddress(), where));
    // One frame line as the catcher writes it, and one with no module whose text must come through
    // unchanged.
    std::string line = "00007FF000000000 0000000000401000 0010:00000123 test_diagnostics";
    std::string unknown = "00007FF000000010 0000000000402000 0000:00000000 ";
    std::string report = line + "\r\n" + unknown + "\r\n" + "x\r\n\r\n";
    // The input is a series of records, each a keyword, a byte count, a newline, then that many
    // bytes. The report comes first, then the title and app records, then one frame record per
    // stack line, carrying the hex file address before the text and the module path after a tab.
    std::string input = "report " + std::to_string(report.size()) + "\n" + report +
                        "title 26\nException at 0010:00000123" + "app 1\n1" + "frame ";
    std::ostringstream address;
    address << std::uppercase << std::hex << where.fileAddress;
    std::string frame = address.str() + " 1 " + line + "\t" + where.modulePath;
    input += std::to_string(frame.size()) + "\n" + frame;
    std::string second = "0 0 " + unknown + "\t";
    input += "frame " + std::to_string(second.size()) + "\n" + second;
    CrashReportData data;
    ASSERT_TRUE(ParseCrashReportData(input, data));
    EXPECT_TRUE(data.hasApp);
    EXPECT_EQ(data.errorTitle, "Exception at 0010:00000123");
    ASSERT_EQ(data.frames.size(), 2u);
    // AddDebugSymbols rewrites errorText, adding function plus offset and the source line under
    // each frame it can resolve.
    AddDebugSymbols(data);
    std::string text = data.errorText;
    EXPECT_EQ(text.compare(0, 34, "00007FF000000000 0000000000401000 "), 0) << text;
    EXPECT_NE(text.find("KnownFunctionAddress()+0\r\n    "), std::string::npos) << text;
    EXPECT_NE(text.find("CrashReportTest.cpp line "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n" + unknown + "\r\n"), std::string::npos) << "a frame without a module stays: " << text;

    // Cut or broken input is refused or read as far as it goes.
    EXPECT_FALSE(ParseCrashReportData("", data));
    // A count larger than what follows is refused. A later record cut short keeps whatever was
    // read before it, so errorText is still abc.
    EXPECT_FALSE(ParseCrashReportData("report 999\nabc", data));
    EXPECT_TRUE(ParseCrashReportData("report 3\nabcframe 2\n", data));
    EXPECT_EQ(data.errorText, "abc");
}

// ---------------------------------------------------------------------------
// The windows' logic and the submission.

namespace {

CrashReportData SampleData(const std::string& host, const std::string& attached)
{
    // An attachment path turns attachDemo on. The extra fields are given out of order so the
    // form's sorting shows.
    CrashReportData data;
    data.errorText = "Exception: Access Violation (code 0xc0000005)\r\nreport";
    data.errorTitle = "Exception at 000F:000001B4";
    data.hasApp = true;
    data.reportHost = host;
    data.productName = "Quolt Game";
    data.productVersion = "1.0";
    data.extraFields = {{"zeta", "last"}, {"alpha", "first"}};
    data.attachDemo = !attached.empty();
    data.attachedFile = attached;
    return data;
}

void RunUntilFinished(CrashDialogs& dialogs)
{
    // Each Timer0 call advances the submission; polling every 20 ms continues until it finishes.
    while (!dialogs.finished) {
        dialogs.Timer0();
        SleepMs(20);
    }
}

std::string Part(const std::string& name, const std::string& value)
{
    // One form-data field, in the fixed boundary format the form builder uses.
    return "-----------------------------7d3e1f30eec\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

} // namespace

TEST(CrashDialogs, SendReportPostsTheForm)
{
    std::string demo = Here("submit_demo.dmo");
    // The demo bytes include a zero, CRLF and 0xFF, so the attached file must be copied byte for
    // byte.
    WriteBytes(demo, {0x78, 0xEF, 0xBE, 0x42, 0, '\r', '\n', 0xFF});
    TestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    CrashDialogs dialogs(SampleData(server.Address(), demo));
    EXPECT_TRUE(dialogs.SendReportVisible());
    EXPECT_EQ(dialogs.screen, CrashDialogs::SCREEN_FATAL_ERROR);
    dialogs.SendReport();
    EXPECT_EQ(dialogs.screen, CrashDialogs::SCREEN_ERROR_DETAILS);
    dialogs.Continue("It crashed when I clicked.");
    EXPECT_EQ(dialogs.screen, CrashDialogs::SCREEN_PROGRESS);
    RunUntilFinished(dialogs);
    EXPECT_EQ(dialogs.transfer.result, HTTPTransfer::Done);

    // Extra fields come first, sorted by name, then product, version, user text, title and error
    // text. The demo follows under a fixed file name.
    std::string body = Part("alpha", "first") + Part("zeta", "last") + Part("prod", "Quolt Game") + Part("version", "1.0") +
                       Part("usertext", "It crashed when I clicked.") + Part("errortitle", "Exception at 000F:000001B4") +
                       Part("errortext", "Exception: Access Violation (code 0xc0000005)\r\nreport") +
                       "-----------------------------7d3e1f30eec\r\nContent-Disposition: form-data; name=\"demofile\"; "
                       "filename=\"trovik.dmo\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                       std::string("\x78\xEF\xBE\x42\0\r\n\xFF", 8) + "\r\n" +
                       "-----------------------------7d3e1f30eec--\r\n";
    std::string expected = "POST /velmar_error.php HTTP/1.1\r\n"
                           "Content-Type: multipart/form-data; boundary=---------------------------7d3e1f30eec\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; trovik)\r\n"
                           "Host: " + server.Address() + "\r\n" +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n" + "Connection: close\r\n\r\n" + body;
    EXPECT_EQ(server.Request(), expected);
    RemoveFile(demo);
}

TEST(CrashDialogs, CommentIsCutAndAnUnreadableDemoSendsNoBytes)
{
    CrashReportData data = SampleData("127.0.0.1:1", Here("no_such_demo.dmo"));
    // The demo cannot be read, so its part is empty: the blank line after its headers is followed
    // at once by the part's CRLF and the next boundary.
    std::string form = BuildReportForm(data, std::string(9000, 'c'));
    EXPECT_NE(form.find("filename=\"trovik.dmo\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--"),
              std::string::npos);
    CrashDialogs dialogs(data);
    dialogs.SendReport();
    dialogs.Continue(std::string(9000, 'c'));
    // User text longer than 8191 characters is cut to 8191.
    EXPECT_EQ(dialogs.userText.size(), 8191u);
    dialogs.AbortProgress();
}

TEST(CrashDialogs, RefusedConnectionAsksToRetry)
{
    int port = 0;
    // Listening and then closing gives a port with nothing behind it, so the connection is
    // refused.
    int s = SocketListenLoopback(port);
    ASSERT_GE(s, 0);
    SocketClose(s);
    CrashDialogs dialogs(SampleData("127.0.0.1:" + std::to_string(port), ""));
    EXPECT_EQ(dialogs.connectFailedText, "Failed to connect to server.");
    dialogs.SendReport();
    dialogs.Continue("");
    for (int answer = 0; answer < 2; ++answer) {
        while (dialogs.screen == CrashDialogs::SCREEN_PROGRESS) {
            dialogs.Timer0();
            SleepMs(20);
        }
        ASSERT_EQ(dialogs.screen, CrashDialogs::SCREEN_RETRY_QUESTION);
        EXPECT_EQ(dialogs.transfer.result, HTTPTransfer::Idle) << "the transfer is reset before the question";
        EXPECT_FALSE(dialogs.finished);
        // Retry the first time: the submission runs again and fails again.
        dialogs.AnswerRetry(answer == 0);
    }
    EXPECT_TRUE(dialogs.finished) << "Cancel ends";
}

TEST(CrashDialogs, AbortEndsASubmissionTheServerNeverAnswers)
{
    // The server accepts but never answers; the loop below waits until the request has reached it.
    TestServer server({}, false);
    CrashDialogs dialogs(SampleData(server.Address(), ""));
    dialogs.SendReport();
    dialogs.Continue("x");
    while (!server.Served())
        SleepMs(5);
    // A timer step alone does not finish the submission while the server stays silent.
    dialogs.Timer0();
    EXPECT_FALSE(dialogs.finished);
    dialogs.AbortProgress();
    RunUntilFinished(dialogs);
    EXPECT_EQ(dialogs.transfer.result, HTTPTransfer::Aborted);
}

TEST(CrashDialogs, ButtonsAndProgressText)
{
    CrashDialogs hidden(SampleData("", ""));
    EXPECT_FALSE(hidden.SendReportVisible()) << "no report server: no Send Report";
    hidden.SendReport();
    EXPECT_EQ(hidden.screen, CrashDialogs::SCREEN_FATAL_ERROR);
    hidden.CloseNow();
    EXPECT_TRUE(hidden.finished);

    CrashReportData noApp = SampleData("host", "");
    noApp.hasApp = false;
    CrashDialogs disabled(noApp);
    EXPECT_TRUE(disabled.SendReportVisible());
    EXPECT_FALSE(disabled.SendReportEnabled());
    EXPECT_FALSE(disabled.ContinueEnabled());

    CrashDialogs progress(SampleData("host", ""));
    EXPECT_EQ(progress.progressText, "Please Wait");
    std::vector<std::string> seen;
    // Timer1 adds one dot per tick up to nine, then starts again with none, so one cycle is ten
    // ticks.
    for (int i = 0; i < 11; ++i) {
        progress.Timer1();
        seen.push_back(progress.progressText);
    }
    EXPECT_EQ(seen[0], "Please Wait .");
    EXPECT_EQ(seen[2], "Please Wait . . .");
    EXPECT_EQ(seen[8], "Please Wait . . . . . . . . .");
    EXPECT_EQ(seen[9], "Please Wait");
    EXPECT_EQ(seen[10], "Please Wait .");
}
