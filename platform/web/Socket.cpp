#include "platform/Socket.h"
#include "platform/web/SayOnce.h"

namespace Kivo {

// A page cannot open TCP connections; whatever needs one fails as a
// connection that could not be made.
int SocketCreateTcp()
{
    SayMissingInBrowser("A TCP socket", "crash reports and update checks are not sent");
    return -1;
}

bool SocketSetNonBlocking(int)
{
    return false;
}

void SocketClose(int)
{
}

bool SocketResolveHost(const std::string&, uint32_t&)
{
    return false;
}

int SocketConnect(int, uint32_t, int)
{
    return SOCKET_CONNECT_FAILED;
}

int SocketWait(int, bool, bool, int)
{
    return -1;
}

long SocketSend(int, const char*, size_t)
{
    return -1;
}

long SocketReceive(int, char*, size_t)
{
    return -1;
}

int SocketListenLoopback(int&, int)
{
    SayMissingInBrowser("A TCP socket", "nothing can listen");
    return -1;
}

int SocketAccept(int, int)
{
    return -1;
}

} // namespace Kivo
