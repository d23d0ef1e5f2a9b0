// The linker map-file reader on arbitrary bytes, then the pass that puts its
// symbols and source lines into a report naming a few logical addresses.
#include "FuzzSupport.h"

#include "diagnostics/StackWalk.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kivo::MapFileTables tables;
    Kivo::ReadMapFile(reinterpret_cast<const char*>(data), size, tables);
    std::string report = "Logical Address: 0001:00001234\r\n0001:00000000 0002:FFFFFFFF 0001:00001300\r\n";
    Kivo::ApplyMapFileSymbols(report, tables);
    return 0;
}
