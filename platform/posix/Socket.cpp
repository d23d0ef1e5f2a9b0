/*
 * Wraps IPv4 TCP sockets in small functions that use the descriptor itself as the handle. A
 * connect may run non-blocking: SocketConnect then reports SOCKET_CONNECTING, and SocketWait polls
 * for writability and maps poll's result flags onto the SOCKET_* mask. Listening binds only to
 * loopback. Every socket made here is close-on-exec, so exec'd children do not inherit it.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Kivo {

int SocketCreateTcp()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

bool SocketSetNonBlocking(int socket)
{
    int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void SocketClose(int socket)
{
    if (socket >= 0)
        ::close(socket);
}

bool SocketResolveHost(const std::string& host, uint32_t& address)
{
    in_addr numeric{};
    // inet_aton also takes short dotted forms such as 10.1; numeric text never reaches name
    // lookup.
    if (inet_aton(host.c_str(), &numeric) != 0) {
        address = numeric.s_addr;
        return address != 0xFFFFFFFFu;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    // Only the first IPv4 answer is used.
    address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    // The all-ones address is what a failed lookup answered on the old socket
    // library; it is refused the same way.
    return address != 0xFFFFFFFFu;
}

int SocketConnect(int socket, uint32_t address, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = address;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
        return SOCKET_CONNECTED;
    // On a non-blocking socket EINPROGRESS means the connect goes on; waiting for writability
    // shows when it ends.
    return errno == EINPROGRESS || errno == EWOULDBLOCK ? SOCKET_CONNECTING : SOCKET_CONNECT_FAILED;
}

int SocketWait(int socket, bool readable, bool writable, int timeoutMs)
{
    pollfd p{};
    p.fd = socket;
    p.events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    int n = ::poll(&p, 1, timeoutMs);
    // An interrupted poll counts as a timeout (0), so callers simply wait again.
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    if (n == 0)
        return 0;
    int mask = 0;
    // A peer that closed after sending is still readable: its bytes come
    // first, the end shows as a receive of 0.
    if (p.revents & (POLLIN | POLLHUP))
        mask |= readable ? SOCKET_READABLE : 0;
    if (p.revents & POLLOUT)
        mask |= SOCKET_WRITABLE;
    if (p.revents & (POLLERR | POLLNVAL))
        mask |= SOCKET_EXCEPTION;
    else if ((p.revents & POLLHUP) && !readable)
        mask |= SOCKET_EXCEPTION; // a connection refused or reset while we wait to write
    return mask;
}

long SocketSend(int socket, const char* data, size_t length)
{
    // MSG_NOSIGNAL turns sending to a closed peer into an EPIPE error instead of a SIGPIPE.
    return ::send(socket, data, length, MSG_NOSIGNAL);
}

long SocketReceive(int socket, char* data, size_t length)
{
    return ::recv(socket, data, length, 0);
}

int SocketListenLoopback(int& port, int backlog)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return -1;
    int one = 1;
    // Lets a fixed port be bound again while old connections on it linger in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // A port of 0 lets the kernel choose; getsockname reads the chosen port back, and it is
    // returned through port.
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(at);
    if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(at.sin_port);
    return s;
}

int SocketAccept(int listener, int timeoutMs)
{
    pollfd p{};
    p.fd = listener;
    p.events = POLLIN;
    // A timeout and a poll error both give -1, as does a failed accept4.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace Kivo
