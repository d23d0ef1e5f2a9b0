#pragma once
#include "diagnostics/ReportText.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace Kivo {

struct CrashContext;

// Where a code address lies: the module's file, the section (its number in
// the module's section table, counted from 1) and the offset in it; the
// address as the module's own file gives it (for the debug information).
struct LogicalAddress {
    const char* modulePath = ""; // points into the module table; "" when unknown
    unsigned section = 0;
    uint64_t offset = 0;
    uint64_t fileAddress = 0;
};

// The modules of this process, read from the system when a crash begins
// (into memory set aside beforehand). Safe after a fault.
void RefreshModuleTable();
bool GetLogicalAddress(uint64_t address, LogicalAddress& out);
// The file name of a path without its folder.
const char* ModuleFileName(const char* path);

// Reads the walked process's memory; the real one never faults, a test one
// serves a made-up stack.
class MemoryView {
public:
    virtual ~MemoryView() = default;
    virtual bool ReadWord(uint64_t address, uint64_t& value) = 0;
    virtual bool IsWritable(uint64_t address, size_t length) = 0;
};
MemoryView& ProcessMemory();

// The frame-pointer walk: one line per frame, "PC  FRAME  SSSS:OOOOOOOO
// module". It stops at a frame pointer that is not word-aligned, not above
// the current one, or whose two words are not writable.
void WalkFrameChain(uint64_t pc, uint64_t framePointer, MemoryView& memory, ReportText& out);

// One frame of the unwinder's walk, kept for the symbol pass that the
// reporter makes afterwards.
struct StackFrame {
    uint64_t pc = 0;
    uint64_t frame = 0;
    LogicalAddress where;
    char line[160] = {};      // the frame's line of the report, without CR LF
    char modulePath[512] = {};
};
// The unwinder's walk ("the symbol library"): per frame "FRAME PC
// SSSS:OOOOOOOO module", the four stack words of the frame and an empty
// line. The frames are stored too; returns their count, 0 when the walk gave
// nothing (the caller then walks the frame chain).
int WalkStackWithSymbols(const CrashContext& context, ReportText& out, StackFrame* frames, int maxFrames);

// Linker map files: symbols and source lines by (section, offset).
struct MapFileTables {
    std::map<std::pair<unsigned, uint64_t>, std::string> mapSymbols;
    std::map<std::pair<unsigned, uint64_t>, std::pair<std::string, int>> mapLines;
};
// Reads a map file's bytes into the tables (no file access: the fuzz target
// calls it directly).
void ReadMapFile(const char* data, size_t length, MapFileTables& tables);
// Replaces every SSSS:OOOOOOOO of the text that a map symbol covers by the
// symbol (and its source line when known).
void ApplyMapFileSymbols(std::string& text, const MapFileTables& tables);
// The pass over a finished report: the first "*.map" of the current folder.
void AddMapFileSymbols(std::string& text);
// A decorated name made readable; false when it is not one we can read.
bool UndecorateSymbolName(const std::string& decorated, std::string& out);

} // namespace Kivo
