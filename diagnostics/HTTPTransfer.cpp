/*
 * Sends one HTTP request and collects the body, either on a worker thread over a non-blocking
 * socket or, while a demo replays, from results the application plays back. SendRequest parses the
 * URL, stores the request and starts WorkerThread, which connects, sends, and feeds received bytes
 * to an HttpResponseParser, copying the growing body into content under mContentLock. The thread
 * and the caller share result, busy, threadRunning, stopRequested and aborted; Abort and Fail set
 * stopRequested, which each wait slice checks. The caller polls with PollStatus or
 * WaitForCompletion, and Reset and the destructor wait for the thread to finish.
 */
#include "diagnostics/HTTPTransfer.h"

#include "app/KivoAppBase.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "resources/Common.h"

#include <algorithm>
#include <climits>

namespace Kivo {

namespace {
// Shared by all transfers so each gets a distinct id, starting at 1, under which results are
// recorded and played back.
std::atomic<int> gTransferCounter{0};
const size_t kReceiveChunk = 256;
const int kWaitSliceMs = 100;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The leading decimal digits of a text; 0 when there are none. Saturates.
long long LeadingDecimal(const std::string& text, size_t from)
{
    long long value = 0;
    for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), LLONG_MAX / 16);
    return value;
}
} // namespace

int NextTransferId()
{
    return ++gTransferCounter;
}

// ---------------------------------------------------------------------------
// The answer.

bool HttpResponseParser::TakeLine(std::string& line)
{
    // Only the bytes not searched yet (and the one before, which may be
    // the CR of a CR LF split between reads): a line that never ends costs
    // no more than its length.
    size_t end = mBuffer.find("\r\n", mScanned > 0 ? mScanned - 1 : 0);
    // Remembers how far the buffer was searched: "HTTP/1.1 200\r" marks 13 bytes scanned, and when
    // "\n" arrives the search restarts at 12 and finds the pair.
    if (end == std::string::npos) {
        mScanned = mBuffer.size();
        return false;
    }
    // The line excludes the CR LF; the rest of the buffer is kept and scanning starts over.
    line.assign(mBuffer, 0, end);
    mBuffer.erase(0, end + 2);
    mScanned = 0;
    return true;
}

HttpResponseParser::Step HttpResponseParser::Feed(const char* data, size_t length)
{
    // Once a result code is set, later bytes are ignored.
    if (result >= 0)
        return STEP_FINISHED;
    mBuffer.append(data, length);
    return Consume();
}

HttpResponseParser::Step HttpResponseParser::Consume()
{
    // Loops over the phases so that a read holding the headers and part of the body is consumed in
    // one call.
    while (true) {
        switch (phase) {
        case PHASE_HEADERS: {
            std::string line;
            if (!TakeLine(line))
                return STEP_NEED_MORE;
            if (line.compare(0, 7, "HTTP/1.") == 0) {
                // The status code sits at columns 9 to 11, so "HTTP/1.1 200 OK" gives "200"; a 200
                // sets no result, and other header lines are ignored.
                std::string status = line.size() > 9 ? line.substr(9, 3) : std::string();
                if (status == "404") {
                    result = HTTPTransfer::NotFound;
                    return STEP_FINISHED;
                }
                if (status != "200") {
                    result = HTTPTransfer::HttpError;
                    return STEP_FINISHED;
                }
            } else if (line == "Transfer-Encoding: chunked") {
                chunked = true;
            } else if (StartsWith(line, "Transfer-Encoding: ")) {
                if (line.compare(19, std::string::npos, "identity") != 0)
                    chunked = true;
            } else if (StartsWith(line, "Content-Length: ")) {
                expectedLength = LeadingDecimal(line, 16);
            } else if (line.empty()) {
                // The blank line ends the headers: chunked wins over a length, and a length of 0
                // or none means reading until the server closes.
                phase = chunked ? PHASE_CHUNKED : expectedLength > 0 ? PHASE_LENGTH : PHASE_UNTIL_CLOSE;
            }
            break;
        }
        case PHASE_CHUNKED: {
            // mSkipLeft counts the CR LF after each chunk's data, dropped even when it arrives
            // split across reads.
            if (mSkipLeft > 0) {
                size_t skip = std::min<size_t>(static_cast<size_t>(mSkipLeft), mBuffer.size());
                mBuffer.erase(0, skip);
                mScanned = 0;
                mSkipLeft -= static_cast<int>(skip);
                if (mSkipLeft > 0)
                    return STEP_NEED_MORE;
            }
            if (mChunkLeft == 0) {
                std::string line;
                if (!TakeLine(line))
                    return STEP_NEED_MORE;
                // The size line is hexadecimal: "1a" is read as 0x1a, 26 bytes.
                int size = 0;
                // A size that does not convert ends the transfer, and so
                // does the last chunk; a size past 31 bits (read back as
                // negative) cannot be a chunk and ends it too.
                if (!ParseInt("0x" + Trim(line), &size) || size <= 0)
                    return STEP_FINISHED;
                mChunkLeft = size;
            }
            // Takes as much of the chunk as has arrived, up to its remaining size.
            size_t take = static_cast<size_t>(std::min<long long>(mChunkLeft, static_cast<long long>(mBuffer.size())));
            content.append(mBuffer, 0, take);
            mBuffer.erase(0, take);
            mScanned = 0;
            mChunkLeft -= static_cast<long long>(take);
            if (mChunkLeft > 0)
                return STEP_NEED_MORE;
            mSkipLeft = 2;
            break;
        }
        case PHASE_LENGTH: {
            // Takes no more than Content-Length, so bytes after the body stay in the buffer.
            long long left = expectedLength - static_cast<long long>(content.size());
            size_t take = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(mBuffer.size())));
            content.append(mBuffer, 0, take);
            mBuffer.erase(0, take);
            mScanned = 0;
            if (static_cast<long long>(content.size()) >= expectedLength)
                return STEP_FINISHED;
            return STEP_NEED_MORE;
        }
        case PHASE_UNTIL_CLOSE:
            // This phase never finishes by itself; the worker ends it when a receive returns no
            // bytes.
            content += mBuffer;
            mBuffer.clear();
            return STEP_NEED_MORE;
        }
    }
}

int ParseHttpResponse(const char* data, size_t length, std::string& content)
{
    // Runs a whole response held in memory through the same parser; the result is Done unless a
    // 404 or other non-200 status gave a code, and content holds whatever was read.
    HttpResponseParser parser;
    size_t at = 0;
    // In the slices the transfer receives, so that lines and chunks split
    // across reads are exercised as on the wire.
    while (at < length) {
        size_t n = std::min(kReceiveChunk, length - at);
        if (parser.Feed(data + at, n) == HttpResponseParser::STEP_FINISHED)
            break;
        at += n;
    }
    content = parser.content;
    return parser.result >= 0 ? parser.result : HTTPTransfer::Done;
}

// ---------------------------------------------------------------------------
// The transfer.

HTTPTransfer::HTTPTransfer()
{
    // Each transfer gets a fresh id as it is built.
    transferId = NextTransferId();
}

HTTPTransfer::~HTTPTransfer()
{
    // Stops the worker at its next wait slice and waits for it to clear threadRunning before
    // joining, so the thread has finished before the object goes away.
    aborted = true;
    stopRequested = true;
    while (threadRunning)
        SleepMs(20);
    if (mWorker.joinable())
        mWorker.join();
}

void HTTPTransfer::Abort()
{
    aborted = true;
    stopRequested = true;
}

std::string HTTPTransfer::GetContent()
{
    std::lock_guard<std::mutex> lock(mContentLock);
    return content;
}

void HTTPTransfer::WaitForCompletion()
{
    // Polls before each check so that a replayed final result can clear busy; otherwise it waits,
    // in 20 ms steps, for the worker to clear it.
    while (busy) {
        PollStatus();
        if (!busy)
            break;
        SleepMs(20);
    }
}

void HTTPTransfer::Reset()
{
    // A running worker is told to stop and waited on; the new id keeps the old request's recorded
    // or replayed results from matching this one.
    if (threadRunning) {
        aborted = true;
        stopRequested = true;
        WaitForCompletion();
    }
    if (mWorker.joinable())
        mWorker.join();
    // A request replayed from a demo has no worker to end it.
    busy = false;
    transferId = NextTransferId();
    result = Idle;
    lastReportedResult = Idle;
    {
        std::lock_guard<std::mutex> lock(mContentLock);
        content.clear();
    }
    url.clear();
    requestText.clear();
    path.clear();
    aborted = false;
    stopRequested = false;
}

void HTTPTransfer::ParseURL(const std::string& text)
{
    Reset();
    // Takes a second id after Reset's, and this one is the id the request uses.
    transferId = NextTransferId();
    url = text;
    aborted = false;
    stopRequested = false;
    result = InProgress;
    content.clear();
    port = 80;

    size_t start = 0;
    size_t slashes = text.find("//");
    if (slashes != std::string::npos) {
        protocol = slashes > 0 ? text.substr(0, slashes - 1) : std::string();
        start = slashes + 2;
    }
    size_t slash = text.find('/', start);
    std::string hostPart = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    path = slash == std::string::npos ? "/" : text.substr(slash);
    size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        port = static_cast<int>(std::min<long long>(LeadingDecimal(hostPart, colon + 1), INT_MAX));
        hostPart.erase(colon);
    }
    host = hostPart;
}

void HTTPTransfer::SendRequest(const std::string& address, const std::string& request)
{
    ParseURL(address);
    requestText = request;
    // busy stays set until the worker or a replayed final result clears it.
    busy = true;
    // A replayed run makes no connection: the results come from the demo.
    if (gKivoApp && gKivoApp->mPlaying)
        return;
    // threadRunning is set before the thread starts, so a Reset or destructor called at once still
    // waits for it.
    threadRunning = true;
    mWorker = std::thread(&HTTPTransfer::WorkerThread, this);
}

void HTTPTransfer::PollStatus()
{
    KivoAppBase* app = gKivoApp;
    if (!app)
        return;
    // While playing, the recorded code and text for this id replace the live ones; busy clears
    // only for a final code with no worker running.
    if (app->mPlaying) {
        int code = 0;
        std::string text;
        if (app->PlaybackHttpResult(transferId, code, text)) {
            result = code;
            lastReportedResult = code;
            {
                std::lock_guard<std::mutex> lock(mContentLock);
                content = text;
            }
            if (code != InProgress && !threadRunning)
                busy = false;
        }
    } else if (app->mRecording) {
        // While recording, a result is logged only when it changes, with the content only once it
        // is no longer InProgress.
        int now = result;
        if (now != lastReportedResult) {
            app->RecordHttpResult(transferId, now, now == InProgress ? std::string() : GetContent());
            lastReportedResult = now;
        }
    }
}

void HTTPTransfer::Fail(int code)
{
    // Setting stopRequested makes the worker skip its later steps; the code can still be replaced
    // by a later Fail, or by Aborted at the end.
    result = code;
    stopRequested = true;
}

bool HTTPTransfer::WaitOnSocket(bool readable, bool writable)
{
    // Waits in 100 ms slices so a stop request is seen within one slice; an error or exception
    // fails the transfer, while a stop returns true, so callers check stopRequested themselves.
    while (!stopRequested) {
        int seen = SocketWait(socketHandle, readable, writable, kWaitSliceMs);
        if (seen < 0 || (seen & SOCKET_EXCEPTION)) {
            Fail(SocketError);
            return false;
        }
        if ((readable && (seen & SOCKET_READABLE)) || (writable && (seen & SOCKET_WRITABLE)))
            return true;
    }
    return true;
}

void HTTPTransfer::WorkerThread()
{
    // Each later stage runs only while nothing has failed or been aborted.
    socketHandle = SocketCreateTcp();
    if (socketHandle < 0 || !SocketSetNonBlocking(socketHandle))
        Fail(SocketError);

    uint32_t address = 0;
    if (!stopRequested && !SocketResolveHost(host, address))
        Fail(HostNotFound);

    if (!stopRequested) {
        int connected = SocketConnect(socketHandle, address, port);
        if (connected == SOCKET_CONNECT_FAILED)
            Fail(ConnectFailed);
        else if (connected == SOCKET_CONNECTING && !WaitOnSocket(false, true))
            Fail(ConnectFailed);
    }

    // Sends may be partial: the sent part is erased and the rest waits for the socket to become
    // writable again.
    while (!stopRequested && !requestText.empty()) {
        if (!WaitOnSocket(false, true) || stopRequested)
            break;
        long sent = SocketSend(socketHandle, requestText.data(), requestText.size());
        if (sent < 1) {
            Fail(SendFailed);
            break;
        }
        requestText.erase(0, static_cast<size_t>(sent));
    }

    if (!stopRequested) {
        HttpResponseParser parser;
        char chunk[kReceiveChunk];
        while (!stopRequested) {
            if (!WaitOnSocket(true, false) || stopRequested)
                break;
            long n = SocketReceive(socketHandle, chunk, sizeof(chunk));
            // A zero or failed receive ends reading; for a body read until close, this is how it
            // ends and becomes Done.
            if (n <= 0)
                break;
            HttpResponseParser::Step step = parser.Feed(chunk, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> lock(mContentLock);
                // content mirrors parser.content, so only the part past its current length is
                // appended; the lock lets GetContent read while the worker appends.
                content.append(parser.content, content.size(), std::string::npos);
            }
            // A 404 or other non-200 status becomes the transfer's result and stops it.
            if (parser.result >= 0)
                Fail(parser.result);
            if (step == HttpResponseParser::STEP_FINISHED)
                break;
        }
    }

    SocketClose(socketHandle);
    socketHandle = -1;
    // An abort overrides whatever result was reached, and a transfer that never failed ends as
    // Done; threadRunning clears before busy.
    if (aborted) {
        result = Aborted;
        stopRequested = true;
    } else if (result == InProgress) {
        result = Done;
    }
    threadRunning = false;
    busy = false;
}

} // namespace Kivo
