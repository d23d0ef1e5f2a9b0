#include "diagnostics/Symbolizer.h"

#include "diagnostics/StackWalk.h"

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <map>

namespace Kivo {

namespace {
char* gDebugInfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {
    dwfl_build_id_find_elf,
    dwfl_standard_find_debuginfo,
    dwfl_offline_section_address,
    &gDebugInfoPath,
};

// dwfl_module_getsrc finds the unit through .debug_aranges alone in the
// libdw we build against, and clang writes that table only when asked
// (-gdwarf-aranges), so for its units it finds nothing. Each unit's own
// address ranges (low/high pc or a range list, DWARF 4 or 5) say the same.
void FindLineByUnitRanges(Dwfl_Module* module, uint64_t fileAddress, Symbolizer::Result& out)
{
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = nullptr;
    while ((unit = dwfl_module_nextcu(module, unit, &bias)) != nullptr) {
        if (fileAddress < bias || dwarf_haspc(unit, fileAddress - bias) <= 0)
            continue;
        Dwarf_Line* line = dwarf_getsrc_die(unit, fileAddress - bias);
        int lineNo = 0;
        const char* file = line ? dwarf_linesrc(line, nullptr, nullptr) : nullptr;
        if (file && dwarf_lineno(line, &lineNo) == 0) {
            out.sourceFile = file;
            out.line = lineNo;
        }
        return;
    }
}
} // namespace

struct Symbolizer::Impl {
    // One session per module, each placed at 0 so that file addresses are
    // looked up as they are.
    std::map<std::string, Dwfl*> sessions;
    ~Impl()
    {
        for (auto& s : sessions)
            if (s.second)
                dwfl_end(s.second);
    }
    Dwfl_Module* ModuleFor(const std::string& path)
    {
        auto it = sessions.find(path);
        if (it == sessions.end()) {
            Dwfl* dwfl = dwfl_begin(&kCallbacks);
            if (dwfl) {
                dwfl_report_begin(dwfl);
                if (!dwfl_report_elf(dwfl, ModuleFileName(path.c_str()), path.c_str(), -1, 0, false)) {
                    dwfl_end(dwfl);
                    dwfl = nullptr;
                } else {
                    dwfl_report_end(dwfl, nullptr, nullptr);
                }
            }
            it = sessions.emplace(path, dwfl).first;
        }
        if (!it->second)
            return nullptr;
        Dwfl_Module* found = nullptr;
        dwfl_getmodules(
            it->second,
            [](Dwfl_Module* m, void**, const char*, Dwarf_Addr, void* arg) -> int {
                *static_cast<Dwfl_Module**>(arg) = m;
                return DWARF_CB_ABORT;
            },
            &found, 0);
        return found;
    }
};

Symbolizer::Symbolizer() : mImpl(std::make_unique<Impl>()) {}
Symbolizer::~Symbolizer() = default;

bool Symbolizer::Lookup(const std::string& modulePath, uint64_t fileAddress, Result& out)
{
    out = Result();
    Dwfl_Module* module = mImpl->ModuleFor(modulePath);
    if (!module)
        return false;
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name = dwfl_module_addrinfo(module, fileAddress, &offset, &sym, nullptr, nullptr, nullptr);
    if (name) {
        if (!UndecorateSymbolName(name, out.function))
            out.function = name;
        out.displacement = offset;
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, fileAddress)) {
        int lineNo = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
        if (file) {
            out.sourceFile = file;
            out.line = lineNo;
        }
    } else {
        FindLineByUnitRanges(module, fileAddress, out);
    }
    return name != nullptr;
}

} // namespace Kivo
