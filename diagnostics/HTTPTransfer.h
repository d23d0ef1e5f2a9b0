#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace Kivo {

// Reads an HTTP answer as it arrives: the status line, the few headers that
// matter (chunked transfer, Content-Length) and the body. Bytes are handed in
// as they come; the parser says when the exchange is over. Nothing here
// touches a socket, so any byte sequence can be fed straight in.
class HttpResponseParser {
public:
    enum Phase { PHASE_HEADERS, PHASE_CHUNKED, PHASE_LENGTH, PHASE_UNTIL_CLOSE };
    enum Step { STEP_NEED_MORE, STEP_FINISHED };

    // Appends received bytes and consumes what can be consumed. Returns
    // STEP_FINISHED once the answer is complete or refused (then `result`
    // says which); STEP_NEED_MORE while more bytes are wanted.
    Step Feed(const char* data, size_t length);

    // -1 while no verdict, else the transfer result the answer decided
    // (NotFound or HttpError; Done is decided by the transfer).
    int result = -1;
    std::string content;
    Phase phase = PHASE_HEADERS;
    bool chunked = false;
    long long expectedLength = 0;

private:
    bool TakeLine(std::string& line);
    Step Consume();

    std::string mBuffer;     // received, not yet consumed (the read position is its start)
    size_t mScanned = 0;     // bytes of mBuffer already searched for a line end
    long long mChunkLeft = 0; // bytes of the current chunk still to come
    int mSkipLeft = 0;        // bytes of a chunk's closing CR LF still to skip
};

// The result of feeding a whole answer as if the server then closed: what a
// transfer would end with. Used by the fuzz target and the tests.
int ParseHttpResponse(const char* data, size_t length, std::string& content);

// One HTTP request over TCP on a worker thread; the owner polls `result`.
class HTTPTransfer {
public:
    enum {
        Done = 0,
        Idle = 1,
        InProgress = 2,
        NotFound = 3,
        HttpError = 4,
        Aborted = 5,
        SocketError = 6,
        HostNotFound = 7,
        ConnectFailed = 8,
        SendFailed = 9,
    };

    HTTPTransfer();
    virtual ~HTTPTransfer();
    HTTPTransfer(const HTTPTransfer&) = delete;
    HTTPTransfer& operator=(const HTTPTransfer&) = delete;

    // Starts sending the complete request text; only the host and port of
    // the URL are used. Returns at once.
    void SendRequest(const std::string& url, const std::string& request);
    // Exchanges the result with a demo being recorded or played back.
    void PollStatus();
    void WaitForCompletion();
    void Reset();
    // The owner's cancel: the worker ends with Aborted at its next check.
    void Abort();

    // The body received so far, safe to read while the worker runs.
    std::string GetContent();

    int transferId = 0;
    int socketHandle = -1; // -1 when there is no socket
    std::string requestText;
    std::string url;
    std::string protocol;
    std::string host;
    std::string path;
    int port = 80;
    std::string content;
    std::atomic<bool> busy{false};
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> aborted{false};
    std::atomic<int> result{Idle};
    int lastReportedResult = Idle;

    // Takes protocol, host, port and path from a URL (a new transfer id,
    // result InProgress); SendRequest starts with it.
    void ParseURL(const std::string& text);

private:
    void WorkerThread();
    // Waits until the socket is readable and/or writable; false on failure.
    bool WaitOnSocket(bool readable, bool writable);
    void Fail(int code);

    std::thread mWorker;
    std::mutex mContentLock;
};

// A fresh number from the process-wide counter of transfer ids.
int NextTransferId();

} // namespace Kivo
