#pragma once
#include "diagnostics/CrashReporter.h"
#include "diagnostics/HTTPTransfer.h"

#include <atomic>
#include <string>
#include <thread>

namespace Kivo {

// What the reporter's three windows do, apart from drawing them: which one
// shows, what its buttons do, the progress text and the submission.
class CrashDialogs {
public:
    // The retry question ("Connection Failed") shows over the progress
    // window until it is answered.
    enum Screen { SCREEN_FATAL_ERROR, SCREEN_ERROR_DETAILS, SCREEN_PROGRESS, SCREEN_RETRY_QUESTION };

    // Settings of this program.
    bool showDialog = true;
    bool submitAllowed = true;
    std::string introText = "An unexpected error has occured!";
    std::string detailsPrompt = "Please help out by providing as much information as you can about this crash.";
    std::string connectFailedText = "Failed to connect to server.";

    explicit CrashDialogs(const CrashReportData& data);
    ~CrashDialogs();

    // "Send Report" is shown only with a report server and enabled only when
    // the program had its application; "Continue" likewise.
    bool SendReportVisible() const { return submitAllowed && !mData.reportHost.empty(); }
    bool SendReportEnabled() const { return mData.hasApp; }
    bool ContinueEnabled() const { return mData.hasApp; }

    // The buttons and the windows' close boxes.
    void SendReport();
    void CloseNow();
    void Continue(const std::string& comment);
    void AbortDetails();
    void AbortProgress();
    // The retry question's buttons: Retry sends again, Cancel ends.
    void AnswerRetry(bool retry);
    // The progress window's timers: 0 every 20 ms, 1 every second.
    void Timer0();
    void Timer1();

    Screen screen = SCREEN_FATAL_ERROR;
    bool finished = false;
    std::string progressText = "Please Wait";
    std::string userText;
    HTTPTransfer transfer;

    const CrashReportData& Data() const { return mData; }

private:
    void StartSubmission();

    CrashReportData mData;
    int mTicks = 0;
    std::atomic<bool> mAbortRequested{false};
    std::thread mSubmission;
};

} // namespace Kivo
