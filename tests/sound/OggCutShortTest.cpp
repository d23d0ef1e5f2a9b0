/*
 * Tests OggFileCutShort on hand-built sequences of Ogg pages, each written over the same temporary
 * file and checked against its expected answer. Page builds one page: a 27-byte header with the
 * capture tag, the end-of-stream flag and the segment count, then the lacing values, then a body
 * as long as their sum. Join concatenates pieces and Cut drops bytes from the end, so that pages
 * can be truncated at chosen points. A missing file is also expected to read as not cut short.
 */
#include "sound/OggDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Kivo;
namespace fs = std::filesystem;

namespace {

// One Ogg page: the 27-byte header (only the fields the check reads are
// meaningful), the lacing values and a body of their sum.
std::vector<uint8_t> Page(const std::vector<uint8_t>& lacing, bool lastOfStream)
{
    // Byte 5 is the header-type field, where 0x04 marks the last page of a stream; bytes 6 to 25
    // stay zero.
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, static_cast<uint8_t>(lastOfStream ? 0x04 : 0)};
    page.resize(26, 0);
    // Byte 26 is the number of lacing values that follow.
    page.push_back(static_cast<uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    size_t body = 0;
    for (uint8_t l : lacing)
        body += l;
    for (size_t i = 0; i < body; ++i)
        page.push_back(static_cast<uint8_t>(i * 7));
    return page;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

} // namespace

TEST(OggCutShort, PagesAreWalkedToTheEndOfTheStream)
{
    const std::vector<uint8_t> first = Page({255, 255, 10}, false);
    const std::vector<uint8_t> last = Page({40}, true);
    const std::vector<uint8_t> whole = Join({first, last});
    // 255 lacing values of 255 give the largest body a page can hold, 65025 bytes.
    const std::vector<uint8_t> big = Page(std::vector<uint8_t>(255, 255), false);
    const std::vector<uint8_t> garbage(40, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool cutShort;
    } cases[] = {
        {"whole stream", whole, false},
        {"largest page, then the last", Join({big, last}), false},
        {"no page closes the stream", Join({first, Page({40}, false)}), true},
        {"cut in the last body", Cut(whole, 1), true},
        {"cut in the lacing values", Join({first, std::vector<uint8_t>(last.begin(), last.begin() + 27)}), true},
        {"cut in a header", Join({first, std::vector<uint8_t>(last.begin(), last.begin() + 20)}), true},
        {"a few bytes after the last page", Join({whole, std::vector<uint8_t>(5, 0)}), true},
        {"something else after the pages", Join({whole, garbage}), false},
        {"not Ogg at all", garbage, false},
        {"shorter than a header", std::vector<uint8_t>(whole.begin(), whole.begin() + 26), false},
        {"empty", {}, false},
    };
    // The process id in the folder name keeps concurrent test runs apart.
    const fs::path dir = fs::temp_directory_path() / ("ogg_cut_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        const std::string file = (dir / "song.ogg").string();
        // trunc rewrites the file for each case, and the temporary stream is closed at the end of
        // the statement, before the check reads the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(OggFileCutShort(file), c.cutShort) << c.what;
    }
    EXPECT_FALSE(OggFileCutShort((dir / "missing.ogg").string()));
    fs::remove_all(dir);
}
