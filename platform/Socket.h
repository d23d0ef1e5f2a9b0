#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Kivo {

// A TCP client socket of the platform: IPv4, non-blocking, waited on with a
// bounded poll. Handles are file descriptors; -1 is "no socket".

int SocketCreateTcp();
bool SocketSetNonBlocking(int socket);
void SocketClose(int socket);

// Resolves a host for IPv4: first as a dotted numeric address, otherwise by a
// name lookup taking the first address. The address is in network order.
// False when neither gives one.
bool SocketResolveHost(const std::string& host, uint32_t& address);

enum { SOCKET_CONNECTED, SOCKET_CONNECTING, SOCKET_CONNECT_FAILED };
int SocketConnect(int socket, uint32_t address, int port);

// Waits at most timeoutMs for the socket to become readable and/or writable
// (as asked) or to report an error. Returns -1 when the wait itself failed,
// else a mask of the SOCKET_* bits seen (0 on a time-out).
enum { SOCKET_READABLE = 1, SOCKET_WRITABLE = 2, SOCKET_EXCEPTION = 4 };
int SocketWait(int socket, bool readable, bool writable, int timeoutMs);

// Sends or receives what the socket takes now; the result is the byte count,
// 0 when the peer closed (receive), or below 0 on failure. A closed peer never
// raises a signal.
long SocketSend(int socket, const char* data, size_t length);
long SocketReceive(int socket, char* data, size_t length);

// For the tests: a listening socket on 127.0.0.1 (port 0 picks a free one),
// blocking; -1 on failure. The port actually bound is returned through port.
int SocketListenLoopback(int& port, int backlog = 8);
// Accepts one connection, waiting at most timeoutMs; -1 on time-out or failure.
int SocketAccept(int listener, int timeoutMs);

} // namespace Kivo
