// The XML reader on arbitrary bytes: every item until the end or an error,
// with comments kept and not.
#include "FuzzSupport.h"

#include "resources/XMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = KivoFuzz::WriteInput("input.xml", data, size);
    for (bool keepComments : {false, true}) {
        Kivo::XMLParser parser;
        parser.keepComments = keepComments;
        if (!parser.Open(path))
            continue;
        Kivo::XMLItem item;
        while (parser.ReadItem(item)) {
        }
    }
    return 0;
}
