// demoinspect: prints a demo file's header, markers and records, one record
// a line with its update number, and where the file stops making sense.
//
//   demoinspect <file.dmo>
//
// Exit code: 0 when the whole file made sense, 1 when it did not (or could
// not be read), 2 for a wrong command line.

#include "app/DemoInspector.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demoinspect <file.dmo>\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!Kivo::ReadFileBytes(argv[1], bytes)) {
        std::fprintf(stderr, "demoinspect: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text;
    bool ok = Kivo::DemoInspector::Describe(bytes, text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return ok ? 0 : 1;
}
