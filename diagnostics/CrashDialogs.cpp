/*
 * Drives the reporter's dialogs as a small state machine over screen and finished: Send Report
 * opens the details screen, and Continue stores the comment and starts a thread that builds the
 * form and sends it through transfer. Timer0 polls that transfer, finishing on success or abort
 * and switching to the retry question on failure.
 */
#include "diagnostics/CrashDialogs.h"

namespace Kivo {

CrashDialogs::CrashDialogs(const CrashReportData& data) : mData(data) {}

CrashDialogs::~CrashDialogs()
{
    // Aborting first keeps the join from waiting on a transfer still in progress.
    transfer.Abort();
    if (mSubmission.joinable())
        mSubmission.join();
}

void CrashDialogs::SendReport()
{
    if (!SendReportVisible() || !SendReportEnabled())
        return;
    screen = SCREEN_ERROR_DETAILS;
}

void CrashDialogs::CloseNow()
{
    finished = true;
}

void CrashDialogs::AbortDetails()
{
    finished = true;
}

void CrashDialogs::Continue(const std::string& comment)
{
    if (!ContinueEnabled())
        return;
    // At most 8191 characters of the comment are kept.
    userText = comment.substr(0, 8191);
    screen = SCREEN_PROGRESS;
    StartSubmission();
}

void CrashDialogs::StartSubmission()
{
    // An earlier attempt is joined before mSubmission is reassigned, because assigning to a
    // joinable std::thread terminates the program.
    if (mSubmission.joinable())
        mSubmission.join();
    // The form reads the demo file: off the window's thread.
    mAbortRequested = false;
    mSubmission = std::thread([this] {
        std::string body = BuildReportForm(mData, userText);
        transfer.SendRequest(mData.reportHost, BuildReportRequest(mData.reportHost, body));
        // An Abort pressed while the form was being built still counts.
        if (mAbortRequested)
            transfer.Abort();
    });
}

void CrashDialogs::AbortProgress()
{
    mAbortRequested = true;
    transfer.Abort();
}

void CrashDialogs::Timer0()
{
    if (screen != SCREEN_PROGRESS || finished)
        return;
    transfer.PollStatus();
    int result = transfer.result;
    if (result == HTTPTransfer::Idle || result == HTTPTransfer::InProgress)
        return;
    if (result == HTTPTransfer::Done || result == HTTPTransfer::Aborted) {
        finished = true;
        return;
    }
    // Any other result is a failure: the thread is joined and transfer reset before the retry
    // question offers a new attempt.
    if (mSubmission.joinable())
        mSubmission.join();
    transfer.Reset();
    screen = SCREEN_RETRY_QUESTION;
}

void CrashDialogs::AnswerRetry(bool retry)
{
    if (screen != SCREEN_RETRY_QUESTION)
        return;
    if (retry) {
        screen = SCREEN_PROGRESS;
        StartSubmission();
    } else {
        finished = true;
    }
}

void CrashDialogs::Timer1()
{
    ++mTicks;
    progressText = "Please Wait";
    // Shows zero to nine dots in a cycle: after 13 ticks, three.
    for (int i = 0; i < mTicks % 10; ++i)
        progressText += " .";
}

} // namespace Kivo
