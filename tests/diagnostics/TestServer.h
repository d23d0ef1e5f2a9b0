/*
 * Runs one HTTP exchange on a background thread for a test. The constructor opens a loopback
 * listener and starts Serve. Serve accepts one connection, reads until the headers and body are
 * complete, and stores the request. It waits for Release when the answer is held, sends the
 * pieces, sets mServed, and optionally keeps the socket open. The test thread reads the atomic
 * flags while Serve writes them. mStop, set by the destructor, ends every wait loop so the thread
 * can be joined.
 */
#pragma once
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace KivoTest {

// A one-connection HTTP server of the tests' own on 127.0.0.1: it reads the
// request (headers and a Content-Length body), answers with the given bytes
// in the given pieces and closes, or keeps the connection open until the
// test ends it.
class TestServer {
public:
    // With holdAnswer the answer waits for Release().
    explicit TestServer(std::vector<std::string> pieces, bool closeAfter = true, bool holdAnswer = false)
        : mPieces(std::move(pieces)), mCloseAfter(closeAfter), mReleased(!holdAnswer)
    {
        // SocketListenLoopback fills mPort. If it fails, no thread starts, and Request would then
        // wait forever because neither flag is ever set.
        mListener = Kivo::SocketListenLoopback(mPort);
        if (mListener >= 0)
            mThread = std::thread([this] { Serve(); });
    }
    ~TestServer()
    {
        mStop = true;
        // The join comes before closing the listener, so Serve has finished with it.
        if (mThread.joinable())
            mThread.join();
        Kivo::SocketClose(mListener);
    }

    void Release() { mReleased = true; }
    int Port() const { return mPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(mPort); }
    // The request as received; waits until the answer has gone out.
    std::string Request() const
    {
        // With holdAnswer, this returns only after Release. Release must therefore come first, or
        // from another thread. After a failed accept, mGaveUp ends the wait with an empty request.
        while (!mServed && !mGaveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return mRequest;
    }
    bool Served() const { return mServed; }

private:
    void Serve()
    {
        int c = -1;
        // Accept polls every 50 ms so that mStop can end the wait.
        while (!mStop && c < 0)
            c = Kivo::SocketAccept(mListener, 50);
        if (c < 0) {
            mGaveUp = true;
            return;
        }
        std::string request;
        char buf[4096];
        while (!mStop) {
            size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                size_t at = request.find("Content-Length: ");
                // A Content-Length is used only if it sits inside the headers. "Content-Length: "
                // is 16 characters long. If the headers end at index 100 with length 5, the loop
                // needs 109 bytes.
                if (at != std::string::npos && at < end)
                    length = std::stoul(request.substr(at + 16));
                if (request.size() >= end + 4 + length)
                    break;
            }
            int seen = Kivo::SocketWait(c, true, false, 50);
            if (seen <= 0)
                continue;
            long n = Kivo::SocketReceive(c, buf, sizeof(buf));
            // Zero or a negative count means the peer closed or failed. The request is kept as far
            // as it was read.
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
        // mRequest is written before mServed is set, and Request returns it only after seeing
        // mServed.
        mRequest = request;
        while (!mReleased && !mStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const auto& piece : mPieces) {
            size_t sent = 0;
            while (sent < piece.size() && !mStop) {
                long n = Kivo::SocketSend(c, piece.data() + sent, piece.size() - sent);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
        }
        mServed = true;
        // When mCloseAfter is false, the connection stays open until the destructor sets mStop.
        while (!mCloseAfter && !mStop)
            Kivo::SocketWait(c, true, false, 20);
        Kivo::SocketClose(c);
    }

    std::vector<std::string> mPieces;
    bool mCloseAfter;
    int mPort = 0;
    int mListener = -1;
    std::string mRequest;
    std::atomic<bool> mServed{false};
    std::atomic<bool> mGaveUp{false};
    std::atomic<bool> mReleased;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace KivoTest
