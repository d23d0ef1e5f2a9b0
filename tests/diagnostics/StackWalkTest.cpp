/*
 * Checks how crash-report text is rewritten and produced. MapPass runs a report line through a map
 * file: ReadMapFile fills MapFileTables, and ApplyMapFileSymbols replaces each section:offset
 * address with the nearest symbol and, where a line table covers it, a source line. FakeStack
 * gives WalkFrameChain a made-up stack. Each of its words is held in a map, and one address range
 * counts as writable. This shows where the walk stops on a bad next frame. The ReportText test
 * fixes the number formats and cutting off text at the buffer's end.
 */
#include "diagnostics/StackWalk.h"

#include "diagnostics/ReportText.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace Kivo;

namespace {

// Runs a map file and a report through both passes with a fresh MapFileTables. The report is
// copied, so the caller's text is left as it was.
std::string MapPass(const std::string& report, const std::string& map)
{
    MapFileTables tables;
    ReadMapFile(map.data(), map.size(), tables);
    std::string text = report;
    ApplyMapFileSymbols(text, tables);
    return text;
}

// A map-file line-number row: four entries of 20 characters.
std::string LineRow(const char* a, const char* b, const char* c, const char* d)
{
    // The entries are joined with no separator, so each one must already be 20 characters wide.
    // For example, "    56 0001:00001200" is a 6-character line number, a space and a 13-character
    // address.
    return std::string(a) + b + c + d;
}

// A stack of made-up words: frame pointer -> (saved frame pointer, return address).
class FakeStack : public MemoryView {
public:
    // Keyed by address, so any address not stored makes ReadWord fail just as unreadable memory
    // would.
    std::map<uint64_t, uint64_t> words;
    uint64_t writableFrom = 0, writableTo = 0;
    bool ReadWord(uint64_t address, uint64_t& value) override
    {
        auto it = words.find(address);
        if (it == words.end())
            return false;
        value = it->second;
        return true;
    }
    bool IsWritable(uint64_t address, size_t length) override
    {
        // The range runs from writableFrom up to but not including writableTo, and the whole
        // length must fit. With the range 0x1000–0x10000, a word at 0x20000 fails.
        return address >= writableFrom && address + length <= writableTo;
    }
};

int CountLines(const std::string& text)
{
    int n = 0;
    // Counts "\r\n" pairs, one per line of the walk. A lone "\n" is not counted.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++n;
    return n;
}

} // namespace

TEST(MapFile, SymbolAndLineReplaceTheLogicalAddress)
{
    std::string map = " 0001:00001200       ?Update@Board@@UAEXXZ   00401200 f   board.obj\r\n"
                      "Line numbers for board.obj(F) segment .text\r\n\r\n" +
                      LineRow("    56 0001:00001200", "    57 0001:00001230", "    58 0001:00001240",
                              "    59 0001:00001250") +
                      "\r\n";
    std::string out = MapPass("Logical Address: 0001:00001234\r\n", map);
    EXPECT_EQ(out, "Logical Address: ?Update@Board@@UAEXXZ+0x34\r\n    F line 57 +0x4\r\n");
}

TEST(MapFile, Cases)
{
    // Symbols exist in sections 1 and 2 only. Section 3 has none, so its addresses must stay as
    // they are.
    const std::string symbols = " 0001:00001200       _ZN5Quolt5Board6UpdateEv 00401200 f board.o\n"
                                " 0001:00001300       second                  00401300 f board.o\n"
                                " 0002:00000010       data_thing              00402010   board.o\n";
    struct Case {
        const char* name;
        std::string report;
        std::string map;
        std::string expected;
    } cases[] = {
        {"exact symbol, demangled, no line table", "at 0001:00001300 x", symbols, "at second x"},
        {"greatest offset not above", "0001:00001210", symbols, "Quolt::Board::Update()+0x10"},
        {"below every symbol of the section", "0001:00000010", symbols, "0001:00000010"},
        {"other section", "0002:00000018", symbols, "data_thing+0x8"},
        {"section without symbols", "0003:00001234", symbols, "0003:00001234"},
        {"not hexadecimal", "000G:00001234 Time Loaded: 00:00:01", symbols, "000G:00001234 Time Loaded: 00:00:01"},
        {"two addresses on a line", "0001:00001200 0001:00001301", symbols, "Quolt::Board::Update() second+0x1"},
        {"a later line replaces the name",
         "0001:00001300",
         symbols + " 0001:00001300       third                   00401300 f board.o\n",
         "third"},
        {"short line is not a symbol", "0001:00001300", " 0001:00001300       abc\n", "0001:00001300"},
        {"no space after the name", "0001:00001300", " 0001:00001300       nameuntiltheend\n", "0001:00001300"},
        {"line numbers need a file first", "0001:00001300",
         " 0001:00001300       s x\n" +
             LineRow("     9 0001:00001300", "    10 0001:00001310", "    11 0001:00001320", "    12 0001:00001330") +
             "\n",
         "s"},
    };
    // A fresh MapFileTables is used per case, so tables from one case never reach another.
    for (const auto& c : cases)
        EXPECT_EQ(MapPass(c.report, c.map), c.expected) << c.name;
}

TEST(MapFile, ShortLastRowOfABlockIsNotRead)
{
    std::string map = " 0001:00001000       f x\n"
                      "Line numbers for a.obj(src/a.cpp) segment .text\n" +
                      LineRow("    10 0001:00001000", "    11 0001:00001010", "    12 0001:00001020",
                              "    13 0001:00001030") +
                      "\n" + "    14 0001:00001040    15 0001:00001050\n";
    // 0x1050 would be line 15 if the short row were read; it is line 13.
    EXPECT_EQ(MapPass("0001:00001054", map), "f+0x54\r\n    src/a.cpp line 13 +0x24");
    EXPECT_EQ(MapPass("0001:00001011", map), "f+0x11\r\n    src/a.cpp line 11 +0x1");
}

TEST(MapFile, NoMapFileLeavesTheReport)
{
    // The pass reads the first *.map of the current folder; the tests' folder
    // has none.
    std::vector<DirEntry> entries;
    // The test depends on the working folder. If a .map file were there, AddMapFileSymbols would
    // read it and the result could change.
    ASSERT_TRUE(ListDirectory(".", entries));
    for (const auto& e : entries)
        ASSERT_FALSE(e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".map") == 0) << e.name;
    std::string report = "Module: quolt\r\nLogical Address: 0001:00001234\r\n";
    std::string text = report;
    // AddMapFileSymbols works on the text in place. With no map found, the text must come back
    // byte for byte the same.
    AddMapFileSymbols(text);
    EXPECT_EQ(text, report);
}

TEST(FrameChain, StopRules)
{
    struct Case {
        const char* name;
        uint64_t next;
        int lines;
    } cases[] = {
        {"next frame lower: ends after the current line", 0x7000, 1},
        {"next frame equal", 0x8000, 1},
        {"next frame not word-aligned", 0x8104, 1},
        {"next frame not writable", 0x20000, 1},
        {"next frame fine, then the chain ends", 0x8100, 2},
    };
    for (const auto& c : cases) {
        // Each case builds its own stack, so only the saved frame pointer at 0x8000 differs
        // between cases.
        FakeStack stack;
        stack.writableFrom = 0x1000;
        stack.writableTo = 0x10000;
        stack.words[0x8000] = c.next;   // saved frame pointer
        stack.words[0x8008] = 0x401234; // return address
        stack.words[0x8100] = 0x10;     // the next frame's saved pointer is lower: the end
        stack.words[0x8108] = 0x405678;
        char storage[4096];
        ReportText out(storage, sizeof(storage));
        // The walk starts at address 0x400000 with frame 0x8000. Each frame prints one line. A
        // next frame that is not higher, not 8-aligned or outside the writable range ends the
        // chain after the current line.
        WalkFrameChain(0x400000, 0x8000, stack, out);
        std::string text(out.Data(), out.Length());
        EXPECT_EQ(CountLines(text), c.lines) << c.name << "\n" << text;
        // The first 26 characters hold the start address and frame pointer, each padded to 8
        // hexadecimal digits and followed by two spaces.
        EXPECT_EQ(text.compare(0, 26, "00400000  00008000  0000:0"), 0) << c.name << "\n" << text;
        if (c.lines == 2) {
            // The second line takes the return address read at 0x8008 and the next frame, 0x8100.
            EXPECT_NE(text.find("\r\n00401234  00008100  "), std::string::npos) << text;
        }
    }
}

TEST(ReportText, FormatsAsTheReportNeeds)
{
    char storage[256];
    ReportText t(storage, sizeof(storage));
    // The width is a minimum. 0x123456789A needs 10 digits and gets all 10 despite the width of 8.
    t.AddHex(0x1B4, 8).AddChar(' ').AddHex(0xF, 4).AddChar(' ').AddHex(0x123456789AULL, 8).AddChar(' ');
    t.AddHexLower(0xC0000005).AddChar(' ').AddDecimal(-42).AddChar(' ').AddDecimal2(7).AddChar(' ').AddDecimal2(123);
    EXPECT_STREQ(t.Data(), "000001B4 000F 123456789A c0000005 -42 07 123");
    char tiny[6];
    // Six bytes hold five characters plus the terminator, so "abcdefgh" is cut to "abcde".
    ReportText cut(tiny, sizeof(tiny));
    cut.Add("abcdefgh");
    EXPECT_STREQ(cut.Data(), "abcde") << "what does not fit is cut off";
}
