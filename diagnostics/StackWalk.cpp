/*
 * Turns code addresses into module, section and offset at a crash, writes stack walks into a
 * ReportText, and later replaces SSSS:OOOOOOOO pairs in a finished report with linker map-file
 * symbols. RefreshModuleTable copies /proc/self/maps into a static buffer, and FindMapping scans
 * that buffer. GetLogicalAddress then loads the module's ELF section table, cached in statics for
 * the last path, and finds the allocated section that holds the file offset. The walkers share
 * these statics, so each lookup overwrites the results of the one before it. The map-file half
 * uses std::string and std::map and works on the finished text.
 */
#include "diagnostics/StackWalk.h"

#include "platform/CrashSignals.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <vector>

namespace Kivo {

namespace {

// /proc/self/maps as read at the crash.
char gMaps[512 * 1024];
// The count of valid bytes in gMaps; a failed read leaves 0, and FindMapping then finds nothing.
long gMapsLength = 0;

// The section table of the module looked at last.
struct SectionEntry {
    uint32_t type;
    uint64_t flags, address, fileOffset, size;
};
// The path whose table is in gSections; LoadSections compares against it to skip a reread, and
// RefreshModuleTable empties it.
char gSectionsOf[512];
// At most 128 sections are kept; any after those are ignored.
SectionEntry gSections[128];
int gSectionCount = 0;

// Reads little-endian byte by byte, so unaligned header bytes work and the host's byte order does
// not matter.
uint64_t Read64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t Read32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

uint16_t Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Loads the section table of an ELF file (64-bit, little-endian).
bool LoadSections(const char* path)
{
    // A repeated path returns the cached outcome, including a failed load (count 0), without
    // trying again.
    if (std::strncmp(gSectionsOf, path, sizeof(gSectionsOf)) == 0)
        return gSectionCount > 0;
    size_t n = strnlen(path, sizeof(gSectionsOf) - 1);
    std::memcpy(gSectionsOf, path, n);
    gSectionsOf[n] = 0;
    gSectionCount = 0;
    unsigned char header[64];
    // Needs the ELF magic, class 2 (64-bit) and data 1 (little-endian); any other file gives no
    // sections.
    if (!CrashReadFileAt(path, 0, header, sizeof(header)) || std::memcmp(header, "\x7f" "ELF", 4) != 0 ||
        header[4] != 2 || header[5] != 1)
        return false;
    // e_shoff, e_shentsize and e_shnum, at their places in the ELF64 header.
    uint64_t tableAt = Read64(header + 0x28);
    uint16_t entrySize = Read16(header + 0x3A);
    uint16_t count = Read16(header + 0x3C);
    // An entry smaller than the 64-byte ELF64 section header cannot hold the fields read below.
    if (entrySize < 64)
        return false;
    static unsigned char entry[64 * 128];
    int sections = std::min<int>(count, 128);
    // With the standard 64-byte entry the whole table comes in one read; a larger entry size is
    // read one entry at a time, at its own stride, below.
    if (sections == 0 ||
        (entrySize == 64 && !CrashReadFileAt(path, tableAt, entry, static_cast<size_t>(sections) * 64)))
        return false;
    for (int i = 0; i < sections; ++i) {
        unsigned char one[64];
        const unsigned char* e = entry + i * 64;
        if (entrySize != 64) {
            if (!CrashReadFileAt(path, tableAt + static_cast<uint64_t>(i) * entrySize, one, 64))
                return false;
            e = one;
        }
        // sh_type, sh_flags, sh_addr, sh_offset and sh_size of an ELF64 section header.
        gSections[i] = {Read32(e + 4), Read64(e + 8), Read64(e + 0x10), Read64(e + 0x18), Read64(e + 0x20)};
    }
    gSectionCount = sections;
    return true;
}

// Reads hex digits until a non-digit or end and leaves p on that character; no digits gives 0, and
// overlong fields keep the low 64 bits.
uint64_t ParseHexField(const char*& p, const char* end)
{
    uint64_t v = 0;
    while (p < end) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        v = (v << 4) | static_cast<uint64_t>(d);
        ++p;
    }
    return v;
}

// The mapping that holds an address: its file offset there, its path and
// its permissions ("rwxp").
bool FindMapping(uint64_t address, uint64_t* fileOffset, const char** path, size_t* pathLength, char perms[4])
{
    const char* p = gMaps;
    const char* end = gMaps + gMapsLength;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const char* q = p;
        uint64_t start = ParseHexField(q, lineEnd);
        // Steps over the '-' between the start and the end of the range.
        ++q;
        uint64_t stop = ParseHexField(q, lineEnd);
        // The length check makes sure the line goes on past the four permission letters and the
        // blank after them.
        if (address >= start && address < stop && q + 6 < lineEnd) {
            ++q;
            if (perms)
                std::memcpy(perms, q, 4);
            q += 5;
            uint64_t offset = ParseHexField(q, lineEnd);
            // Skip the device and the inode, then blanks up to the path.
            for (int field = 0; field < 2 && q < lineEnd; ++field) {
                while (q < lineEnd && *q == ' ')
                    ++q;
                while (q < lineEnd && *q != ' ')
                    ++q;
            }
            while (q < lineEnd && *q == ' ')
                ++q;
            // Example: for the mapping 7f0000-7f8000 at file offset 0x1000, address 0x7f0010 has
            // file offset 0x1010.
            if (fileOffset)
                *fileOffset = offset + (address - start);
            if (path) {
                *path = q;
                *pathLength = static_cast<size_t>(lineEnd - q);
            }
            return true;
        }
        // After the last line this moves past end, which ends the loop.
        p = lineEnd + 1;
    }
    return false;
}

class RealMemory : public MemoryView {
public:
    bool ReadWord(uint64_t address, uint64_t& value) override { return SafeReadMemory(address, &value, 8); }
    bool IsWritable(uint64_t address, size_t length) override
    {
        char perms[4];
        // Checks the mappings of the first and the last byte only; both need 'w' as the second
        // permission letter.
        if (!FindMapping(address, nullptr, nullptr, nullptr, perms) || perms[1] != 'w')
            return false;
        char last[4];
        return FindMapping(address + length - 1, nullptr, nullptr, nullptr, last) && last[1] == 'w';
    }
};

char gPathScratch[512];

} // namespace

// Must run before GetLogicalAddress at a crash, because it rereads the module list and drops the
// cached section table.
void RefreshModuleTable()
{
    long n = CrashReadFile("/proc/self/maps", gMaps, sizeof(gMaps));
    gMapsLength = n < 0 ? 0 : n;
    gSectionsOf[0] = 0;
    gSectionCount = 0;
}

// Returns a pointer into path itself, just after its last '/', or path when there is no '/'.
const char* ModuleFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

bool GetLogicalAddress(uint64_t address, LogicalAddress& out)
{
    out = LogicalAddress();
    uint64_t fileOffset = 0;
    const char* path = nullptr;
    size_t pathLength = 0;
    // Counts only file-backed mappings, whose path starts with '/'; anonymous or bracketed names
    // give false.
    if (!FindMapping(address, &fileOffset, &path, &pathLength, nullptr) || pathLength == 0 || path[0] != '/')
        return false;
    // out.modulePath points at the shared scratch buffer, so the next lookup overwrites it and
    // callers that keep it must copy it.
    size_t n = std::min(pathLength, sizeof(gPathScratch) - 1);
    std::memcpy(gPathScratch, path, n);
    gPathScratch[n] = 0;
    out.modulePath = gPathScratch;
    if (!LoadSections(gPathScratch))
        return false;
    // SHT_NOBITS (8) sections have no bytes in the file, and only SHF_ALLOC (2) sections are
    // mapped; index 0 is the null section. Example: a section at file offset 0x1000, address
    // 0x401000 and size 0x5000 takes file offset 0x1234 to offset 0x234 and fileAddress 0x401234.
    const uint32_t kNoBits = 8;
    const uint64_t kAlloc = 2;
    for (int i = 1; i < gSectionCount; ++i) {
        const SectionEntry& s = gSections[i];
        if (s.type == kNoBits || !(s.flags & kAlloc) || s.size == 0)
            continue;
        if (fileOffset >= s.fileOffset && fileOffset < s.fileOffset + s.size) {
            out.section = static_cast<unsigned>(i);
            out.offset = fileOffset - s.fileOffset;
            out.fileAddress = s.address + out.offset;
            return true;
        }
    }
    // An offset in no such section, such as one in the headers, gives false with section 0 but a
    // module path set.
    return false;
}

MemoryView& ProcessMemory()
{
    static RealMemory memory;
    return memory;
}

void WalkFrameChain(uint64_t pc, uint64_t framePointer, MemoryView& memory, ReportText& out)
{
    uint64_t f = framePointer;
    // A frame pointer must rise on every step, so the walk ends; the bound
    // only caps the text.
    for (int depth = 0; depth < 256; ++depth) {
        LogicalAddress where;
        // A failed lookup still prints the line, with section 0, offset 0 and an empty module
        // name.
        GetLogicalAddress(pc, where);
        out.AddHex(pc, 8).Add("  ").AddHex(f, 8).Add("  ");
        out.AddHex(where.section, 4).AddChar(':').AddHex(where.offset, 8).AddChar(' ');
        out.Add(ModuleFileName(where.modulePath)).Add("\r\n");
        // 64-bit words: the return address sits one word above the saved
        // frame pointer, and frames are word-aligned.
        uint64_t next = 0;
        if (!memory.ReadWord(f + 8, pc) || !memory.ReadWord(f, next))
            break;
        // next <= f ends loops and descending chains; IsWritable(next, 16) needs the saved frame
        // pointer and the return-address word of the next frame in writable mappings.
        if (next % 8 != 0 || next <= f || !memory.IsWritable(next, 16))
            break;
        f = next;
    }
}

int WalkStackWithSymbols(const CrashContext& context, ReportText& out, StackFrame* frames, int maxFrames)
{
    static uint64_t pcs[128], sps[128];
    // frames must hold min(maxFrames, 128) entries; the unwinder fills static arrays capped at
    // 128.
    int count = UnwindCrashStack(context, pcs, sps, std::min(maxFrames, 128));
    if (count <= 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        StackFrame& fr = frames[i];
        fr.pc = pcs[i];
        fr.frame = sps[i];
        // A return address points after its call: look up the call itself.
        GetLogicalAddress(i == 0 ? fr.pc : fr.pc - 1, fr.where);
        // Adding 1 back makes the printed offset match the return address itself: pc 0x401005
        // looks up 0x401004, and offset 0x4 is shown as 0x5.
        if (i > 0 && fr.where.section)
            fr.where.offset += 1, fr.where.fileAddress += 1;
        // Copies the path out of the shared scratch buffer into the frame and points
        // where.modulePath at the copy, so later lookups leave it intact.
        size_t n = strnlen(fr.where.modulePath, sizeof(fr.modulePath) - 1);
        std::memcpy(fr.modulePath, fr.where.modulePath, n);
        fr.modulePath[n] = 0;
        fr.where.modulePath = fr.modulePath;
        // The line is built in the frame's own 160-byte buffer, cut to fit, and then appended to
        // the report.
        ReportText line(fr.line, sizeof(fr.line));
        line.AddHex(fr.frame, 8).AddChar(' ').AddHex(fr.pc, 8).AddChar(' ');
        line.AddHex(fr.where.section, 4).AddChar(':').AddHex(fr.where.offset, 8).AddChar(' ');
        line.Add(ModuleFileName(fr.modulePath));
        out.Add(fr.line).Add("\r\n");
        // The four words at the frame (where a 32-bit caller left its
        // parameters; here whatever the frame keeps there).
        out.Add("Params:");
        for (int k = 0; k < 4; ++k) {
            uint64_t word = 0;
            SafeReadMemory(fr.frame + 8 * static_cast<uint64_t>(k), &word, 8);
            out.AddChar(' ').AddHex(word, 8);
        }
        out.Add("\r\n\r\n");
    }
    return count;
}

// ---------------------------------------------------------------------------
// Map files.

namespace {

// Parses up to length hex digits from at, cut at the text's end; a non-hex character fails, and at
// == size gives true with 0.
bool HexField(const std::string& text, size_t at, size_t length, uint64_t& value)
{
    value = 0;
    if (at > text.size())
        return false;
    size_t end = std::min(text.size(), at + length);
    for (size_t i = at; i < end; ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

// atoi of the slice: leading blanks are skipped and text that is not a number gives 0.
int DecimalField(const std::string& text, size_t at, size_t length)
{
    return std::atoi(text.substr(at, length).c_str());
}

// Finds the entry with the largest key not above (section, offset), and only in the same section.
// Example: with keys (1,0x100) and (1,0x200), offset 0x250 finds 0x200, while (2,0x10) finds
// nothing.
template <typename Table>
typename Table::const_iterator Covering(const Table& table, unsigned section, uint64_t offset)
{
    auto it = table.upper_bound({section, offset});
    if (it == table.begin())
        return table.end();
    --it;
    return it->first.first == section ? it : table.end();
}

} // namespace

bool UndecorateSymbolName(const std::string& decorated, std::string& out)
{
    // Only mangled names: a plain "f" would otherwise read as the type float.
    if (decorated.compare(0, 2, "_Z") != 0)
        return false;
    int status = 0;
    // __cxa_demangle returns malloc'd memory, hence free; status 0 means success.
    char* plain = abi::__cxa_demangle(decorated.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !plain)
        return false;
    out = plain;
    std::free(plain);
    return true;
}

void ReadMapFile(const char* data, size_t length, MapFileTables& tables)
{
    std::string source;
    size_t at = 0;
    while (at < length) {
        // Lines as a text-mode read of at most 4095 characters gives them.
        size_t end = at;
        while (end < length && data[end] != '\n' && end - at < 4095)
            ++end;
        std::string line(data + at, end - at);
        // A longer line is split, and its rest becomes the next line.
        at = end < length && data[end] == '\n' ? end + 1 : end;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        uint64_t section = 0, offset = 0;
        // A symbol line needs ':' at 5, hex digits at 1-4 and 6-13, a blank at 20, and a name from
        // 21 up to the next blank; a later line with the same key replaces the earlier one.
        if (line.size() > 22 && line[5] == ':') {
            if (HexField(line, 1, 4, section) && HexField(line, 6, 8, offset) && line[20] == ' ') {
                size_t space = line.find(' ', 21);
                if (space != std::string::npos)
                    tables.mapSymbols[{static_cast<unsigned>(section), offset}] = line.substr(21, space - 21);
            }
        } else if (line.compare(0, 12, "Line numbers") == 0) {
            // The source is the text between the first '(' and the last ')'; with no '(' it is
            // empty, which stops line rows from being read.
            size_t open = line.find('(');
            size_t close = line.rfind(')');
            size_t from = open == std::string::npos ? line.size() : open + 1;
            source = line.substr(from, close == std::string::npos || close < from ? std::string::npos : close - from);
        } else if (!source.empty() && line.size() == 80) {
            // An 80-character row holds four 20-wide cells, each with a line number in its first
            // six characters, the section at 7-10 and the offset at 12-19.
            for (size_t k = 0; k < 4; ++k) {
                if (HexField(line, 20 * k + 7, 4, section) && HexField(line, 20 * k + 12, 8, offset))
                    tables.mapLines[{static_cast<unsigned>(section), offset}] = {source, DecimalField(line, 20 * k, 6)};
            }
        }
    }
}

void ApplyMapFileSymbols(std::string& text, const MapFileTables& tables)
{
    // Starting at 4 keeps p - 4 at or above zero; each ':' with four hex digits before it and up
    // to eight after it is a candidate.
    for (size_t p = 4; p < text.size(); ++p) {
        if (text[p] != ':')
            continue;
        uint64_t section = 0, offset = 0;
        if (!HexField(text, p - 4, 4, section) || !HexField(text, p + 1, 8, offset))
            continue;
        auto symbol = Covering(tables.mapSymbols, static_cast<unsigned>(section), offset);
        if (symbol == tables.mapSymbols.end())
            continue;
        std::string name;
        if (!UndecorateSymbolName(symbol->second, name))
            name = symbol->second;
        // Example: a symbol at (1,0x1000) and offset 0x1024 give name+0x24; an exact match adds
        // nothing.
        uint64_t displacement = offset - symbol->first.second;
        char number[32];
        if (displacement != 0) {
            std::snprintf(number, sizeof(number), "+0x%llX", static_cast<unsigned long long>(displacement));
            name += number;
        }
        auto line = Covering(tables.mapLines, static_cast<unsigned>(section), offset);
        if (line != tables.mapLines.end()) {
            std::snprintf(number, sizeof(number), " +0x%llX",
                          static_cast<unsigned long long>(offset - line->first.second));
            name += "\r\n    " + line->second.first + " line " + std::to_string(line->second.second) + number;
        }
        // Replaces the 13 characters of SSSS:OOOOOOOO, or fewer at the text's end.
        size_t count = std::min<size_t>(13, text.size() - (p - 4));
        text.replace(p - 4, count, name);
        // Go on after the examined position, in the text as it is now.
        p = p - 4 + name.size() - 1;
    }
}

void AddMapFileSymbols(std::string& text)
{
    std::vector<DirEntry> entries;
    if (!ListDirectory(".", entries))
        return;
    std::vector<std::string> maps;
    // Names exactly ".map" fail the size check; after sorting, only the alphabetically first map
    // file is read, and any failure leaves the text unchanged.
    for (const auto& e : entries)
        if (!e.isDirectory && e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".map") == 0)
            maps.push_back(e.name);
    if (maps.empty())
        return;
    std::sort(maps.begin(), maps.end());
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(maps.front(), bytes))
        return;
    MapFileTables tables;
    ReadMapFile(reinterpret_cast<const char*>(bytes.data()), bytes.size(), tables);
    ApplyMapFileSymbols(text, tables);
}

} // namespace Kivo
