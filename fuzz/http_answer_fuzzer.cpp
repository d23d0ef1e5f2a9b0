// The HTTP answer parser on arbitrary bytes, as if a server sent them and then
// closed the connection: status line, headers, a body with a length, chunked
// or read until the close.
#include "FuzzSupport.h"

#include "diagnostics/HTTPTransfer.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string content;
    Kivo::ParseHttpResponse(reinterpret_cast<const char*>(data), size, content);
    return 0;
}
