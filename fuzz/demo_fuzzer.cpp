// The demo file: header, marker block and the whole record stream, as the
// demo inspector walks them.
#include "app/DemoFile.h"
#include "app/DemoInspector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    Kivo::DemoFile file;
    std::string problem;
    file.Parse(bytes, &problem);
    std::string text;
    Kivo::DemoInspector::Describe(bytes, text);
    return 0;
}
