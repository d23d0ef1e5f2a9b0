// A report server for trying the crash reporter out: listens on 127.0.0.1,
// takes one request, writes it to a file, answers "200 OK" and ends.
//
//   reportsink REQUEST_FILE PORT_FILE
//
// The port it listens on (picked freely) is written to PORT_FILE first.
#include "platform/Socket.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: reportsink REQUEST_FILE PORT_FILE\n");
        return 2;
    }
    int port = 0;
    int listener = Kivo::SocketListenLoopback(port);
    if (listener < 0)
        return 1;
    if (FILE* f = std::fopen(argv[2], "w")) {
        std::fprintf(f, "%d\n", port);
        std::fclose(f);
    }
    // One minute for the request to come, then give up.
    int c = Kivo::SocketAccept(listener, 60000);
    if (c < 0)
        return 1;
    std::string request;
    char buf[4096];
    while (true) {
        size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t at = request.find("Content-Length: ");
            size_t length = at != std::string::npos && at < end ? std::stoul(request.substr(at + 16)) : 0;
            if (request.size() >= end + 4 + length)
                break;
        }
        if (Kivo::SocketWait(c, true, false, 10000) <= 0)
            break;
        long n = Kivo::SocketReceive(c, buf, sizeof(buf));
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    Kivo::SocketSend(c, answer.data(), answer.size());
    Kivo::SocketClose(c);
    Kivo::SocketClose(listener);
    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    std::fwrite(request.data(), 1, request.size(), out);
    std::fclose(out);
    return 0;
}
