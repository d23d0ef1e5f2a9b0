/*
 * Exercises HTTPTransfer from URL parsing through live transfers against a local TestServer,
 * connect and lookup failures, Abort and Reset, and demo recording and replay. Each live test
 * starts a worker with SendRequest and polls busy through WaitDone before reading result and
 * GetContent. ParseHttpResponse is also fed whole byte strings directly, the same way a fuzzer
 * would feed it. After each scripted answer, the tests check that the worker has cleared
 * threadRunning and set socketHandle back to -1.
 */
#include "diagnostics/HTTPTransfer.h"

#include "app/AppTestSupport.h"
#include "app/DemoFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Socket.h"
#include "diagnostics/TestServer.h"

#include <gtest/gtest.h>

using namespace Kivo;
using KivoTest::TestServer;

namespace {

// A minimal GET, used wherever the request bytes themselves are not under test.
const char kRequest[] = "GET /x HTTP/1.1\r\nHost: test\r\n\r\n";

// Waits (without a time limit of its own: ctest's ends a hung test) until
// the worker has ended.
void WaitDone(HTTPTransfer& t)
{
    // Checking busy every 5 ms keeps this thread from spinning while the worker runs.
    while (t.busy)
        SleepMs(5);
}

// One scripted reply: pieces go to TestServer in order, so splits can fall mid-header or
// mid-chunk; content is compared only when result is 0.
struct Answer {
    const char* name;
    std::vector<std::string> pieces;
    int result;
    const char* content;
};

} // namespace

// With no scheme, protocol stays empty; a missing port gives 80 and a missing path gives "/"; an
// oversized port clamps to 2147483647.
TEST(HTTPTransferUrl, HostPortAndPath)
{
    struct Case {
        const char* url;
        const char* protocol;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"host.example:8080/x/y", "", "host.example", 8080, "/x/y"},
        {"host.example", "", "host.example", 80, "/"},
        {"http://report.example/a?b", "http", "report.example", 80, "/a?b"},
        {"https://report.example:81", "https", "report.example", 81, "/"},
        {"h:12ab/x", "", "h", 12, "/x"},     // digits only, the rest ignored
        {"h:/x", "", "h", 0, "/x"},          // no digits
        {"h:99999999999999/", "", "h", 2147483647, "/"},
    };
    for (const auto& c : cases) {
        HTTPTransfer t;
        // Ids keep counting across instances, so the check is relative to the id held before
        // parsing.
        int before = t.transferId;
        t.ParseURL(c.url);
        EXPECT_EQ(t.protocol, c.protocol) << c.url;
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.path, c.path) << c.url;
        EXPECT_EQ(t.result, HTTPTransfer::InProgress) << c.url;
        // Reset hands out one id and parsing one more.
        EXPECT_EQ(t.transferId, before + 2) << c.url;
    }
}

TEST(HTTPTransfer, AnswersFromServer)
{
    // Only 404 maps to NotFound, other non-2xx codes to HttpError; any Transfer-Encoding except
    // identity is read as chunked; a missing or zero Content-Length reads until close; header
    // names must match case exactly.
    const Answer answers[] = {
        {"404 with a body", {"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!"}, HTTPTransfer::NotFound, ""},
        {"302", {"HTTP/1.0 302 Found\r\nLocation: /y\r\n\r\n"}, HTTPTransfer::HttpError, ""},
        {"chunked hello", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}, 0, "hello"},
        {"chunked in pieces",
         {"HTTP/1.1 200 OK\r\nTransfer-", "Encoding: chunked\r\n\r\n3\r", "\nhel\r", "\n 2 \r\nlo\r\n", "0\r\n\r\n"},
         0,
         "hello"},
        {"other encoding reads as chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n2\r\nok\r\n0\r\n"}, 0, "ok"},
        {"identity", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n2\r\nok"}, 0, "2\r\nok"},
        {"no length reads until close", {"HTTP/1.1 200 OK\r\n\r\nall ", "of ", "this"}, 0, "all of this"},
        {"length 0 reads until close", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nmore"}, 0, "more"},
        {"length stops early", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}, 0, "abc"},
        {"no status line", {"garbage\r\nmore garbage\r\n"}, 0, ""},
        {"nothing at all", {}, 0, ""},
        {"chunk size that does not parse", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\ncd"}, 0, "ab"},
        {"header names are case-sensitive", {"HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nabc"}, 0, "abc"},
    };
    for (const auto& a : answers) {
        TestServer server(a.pieces);
        HTTPTransfer t;
        t.SendRequest(server.Address(), kRequest);
        WaitDone(t);
        EXPECT_EQ(t.result, a.result) << a.name;
        // Error answers are checked only by result; their bodies are not compared.
        if (a.result == 0) {
            EXPECT_EQ(t.GetContent(), a.content) << a.name;
        }
        // Whatever the outcome, the finished worker must leave no thread flag set and no socket
        // open.
        EXPECT_FALSE(t.threadRunning) << a.name;
        EXPECT_EQ(t.socketHandle, -1) << a.name;
    }
}

TEST(HTTPTransfer, SendsTheRequestWholeAndUsesOnlyHostAndPort)
{
    std::string body(100000, 'b'); // larger than one send takes
    // Content-Length is built from body.size(), so the length is 100000 and the server sees one
    // complete POST.
    std::string request = "POST /velmar HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    TestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    HTTPTransfer t;
    // The scheme and path in the URL are dropped; the request string is sent as given, so
    // server.Request() must match it byte for byte.
    t.SendRequest("http://" + server.Address() + "/ignored/path", request);
    WaitDone(t);
    EXPECT_EQ(t.result, HTTPTransfer::Done);
    EXPECT_EQ(t.GetContent(), "ok");
    EXPECT_EQ(server.Request(), request);
}

TEST(HTTPTransfer, FailuresBeforeTheAnswer)
{
    // A port nobody listens on: bound, then closed again.
    int port = 0;
    // Port 0 in, chosen port out; closing the listener leaves that port with nobody listening, so
    // the connect is refused.
    int s = SocketListenLoopback(port);
    ASSERT_GE(s, 0);
    SocketClose(s);
    HTTPTransfer refused;
    refused.SendRequest("127.0.0.1:" + std::to_string(port), kRequest);
    WaitDone(refused);
    EXPECT_EQ(refused.result, HTTPTransfer::ConnectFailed);

    // The all-ones address is refused as unresolvable (no lookup is made).
    HTTPTransfer broadcast;
    broadcast.SendRequest("255.255.255.255:80", kRequest);
    WaitDone(broadcast);
    EXPECT_EQ(broadcast.result, HTTPTransfer::HostNotFound);
}

TEST(HTTPTransfer, AbortWhileConnecting)
{
    // A listener that never accepts, its queue filled: a further connect
    // stays pending.
    int port = 0;
    // Backlog 0 keeps the accept queue as small as possible, so a few connects fill it.
    int listener = SocketListenLoopback(port, 0);
    ASSERT_GE(listener, 0);
    std::vector<int> fillers;
    uint32_t loopback = 0;
    ASSERT_TRUE(SocketResolveHost("127.0.0.1", loopback));
    for (int i = 0; i < 16; ++i) {
        int c = SocketCreateTcp();
        SocketSetNonBlocking(c);
        SocketConnect(c, loopback, port);
        fillers.push_back(c);
        // A result of 0 means the socket did not become writable within 200 ms, so this connect is
        // stuck pending.
        if (SocketWait(c, false, true, 200) == 0)
            break; // this one is left waiting: the queue is full
    }
    // A zero timeout re-checks the last filler; if all 16 connected, the queue never filled and
    // the test cannot proceed.
    ASSERT_EQ(SocketWait(fillers.back(), false, true, 0), 0) << "the queue did not fill";

    HTTPTransfer t;
    t.SendRequest("127.0.0.1:" + std::to_string(port), kRequest);
    // 50 ms lets the worker reach its connect, which cannot finish, so Abort lands in the connect
    // stage.
    SleepMs(50);
    EXPECT_EQ(t.result, HTTPTransfer::InProgress);
    t.Abort();
    WaitDone(t);
    EXPECT_EQ(t.result, HTTPTransfer::Aborted);
    for (int c : fillers)
        SocketClose(c);
    SocketClose(listener);
}

TEST(HTTPTransfer, AbortWhileTheServerSaysNothing)
{
    // The header line never ends and no more bytes follow, so the worker sits waiting in its
    // header read.
    TestServer server({"HTTP/1.1 200 OK\r\nX-Endless: "}, false);
    HTTPTransfer t;
    t.SendRequest(server.Address(), kRequest);
    while (!server.Served())
        SleepMs(5);
    EXPECT_EQ(t.result, HTTPTransfer::InProgress);
    t.Abort();
    WaitDone(t);
    EXPECT_EQ(t.result, HTTPTransfer::Aborted);
}

TEST(HTTPTransfer, ResetAbortsAndReturnsToIdle)
{
    // The status line arrives but the headers never finish, so Reset must stop a worker that is
    // still waiting.
    TestServer server({"HTTP/1.1 200 OK\r\n"}, false);
    HTTPTransfer t;
    t.SendRequest(server.Address(), kRequest);
    while (!server.Served())
        SleepMs(5);
    int id = t.transferId;
    t.Reset();
    EXPECT_FALSE(t.busy);
    EXPECT_FALSE(t.threadRunning);
    EXPECT_EQ(t.result, HTTPTransfer::Idle);
    EXPECT_EQ(t.transferId, id + 1);
    EXPECT_TRUE(t.url.empty());
}

// Huge chunk sizes (FFFFFFFF, 600 digits) yield empty content, while an overflowing Content-Length
// still returns the "xy" that is present.
TEST(HTTPResponseParser, WholeAnswersAsTheFuzzerFeedsThem)
{
    struct Case {
        std::string bytes;
        int result;
        const char* content;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0, "hello"},
        {"HTTP/1.1 404 Not Found\r\n\r\nbody", HTTPTransfer::NotFound, ""},
        {"HTTP/1.1 500 Oops\r\n\r\n", HTTPTransfer::HttpError, ""},
        {"HTTP/1.1\r\n\r\n", HTTPTransfer::HttpError, ""}, // a status line too short to hold a code
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nabc", 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(600, '1') + "\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nxy", 0, "xy"},
        {std::string(1000, 'h'), 0, ""},
        // A header line far longer than one read, then a length.
        {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(5000, 'x') + "\r\nContent-Length: 3\r\n\r\nabcd", 0, "abc"},
        // CR and LF in different reads (the first slice ends with the CR).
        {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(256 - 17 - 7 - 1, 'p') + "\r\nContent-Length: 2\r\n\r\nokEXTRA", 0, "ok"},
    };
    for (const auto& c : cases) {
        std::string content;
        EXPECT_EQ(ParseHttpResponse(c.bytes.data(), c.bytes.size(), content), c.result) << c.bytes.substr(0, 60);
        EXPECT_EQ(content, c.content) << c.bytes.substr(0, 60);
    }
}

// While a demo is recorded every result change goes into it; played back,
// no connection is made and the same results come out of the demo.
TEST(HTTPTransferDemo, RecordedResultsReplayWithoutAConnection)
{
    // The demo is written by the first block and read back by the second; both use the same name
    // and product version.
    const std::string demo = "http_transfer.dmo";
    int recordedId = 0;
    {
        KivoTest::FakeClock clock;
        KivoTest::TestApp app(&clock);
        app.mRecording = true;
        app.mDemoFileName = demo;
        app.mProductVersion = "1.0";
        app.Initialize();
        // The server holds its answer until Release, so the first poll can record InProgress.
        TestServer server({"HTTP/1.1 200 OK\r\n\r\nrecorded answer"}, true, true);
        HTTPTransfer t;
        t.SendRequest(server.Address(), kRequest);
        // Playback matches results by id, so the recorded id is kept for the second block.
        recordedId = t.transferId;
        t.PollStatus(); // InProgress: the server holds its answer
        EXPECT_EQ(t.result, HTTPTransfer::InProgress);
        server.Release();
        t.WaitForCompletion();
        t.PollStatus();
        EXPECT_EQ(t.result, HTTPTransfer::Done);
    }
    {
        KivoTest::FakeClock clock;
        KivoTest::TestApp app(&clock);
        app.mPlaying = true;
        app.mDemoFileName = demo;
        app.mProductVersion = "1.0";
        app.Initialize();
        // Nothing listens at this address: a connection would fail.
        HTTPTransfer t;
        // While playing, no worker starts: threadRunning stays false even though busy is set.
        t.SendRequest("127.0.0.1:1", kRequest);
        EXPECT_FALSE(t.threadRunning);
        EXPECT_TRUE(t.busy);
        EXPECT_EQ(t.result, HTTPTransfer::InProgress);
        // A replayed run hands out the same ids in the same order; this test
        // process has handed out others in between.
        t.transferId = recordedId;
        // The first poll replays the InProgress recorded by the first block's first poll.
        t.PollStatus();
        EXPECT_EQ(t.result, HTTPTransfer::InProgress);
        EXPECT_TRUE(t.busy);
        // Completion comes from the demo: Done and the recorded content, with no thread ever
        // started.
        t.WaitForCompletion();
        EXPECT_EQ(t.result, HTTPTransfer::Done);
        EXPECT_EQ(t.GetContent(), "recorded answer");
        EXPECT_FALSE(t.threadRunning);
    }
    // The demo file is removed so a later run does not replay stale results.
    RemoveFile(demo);
}
