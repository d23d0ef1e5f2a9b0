// Built in place of diagnostics/Symbolizer.cpp when Kivo is configured with
// -DKIVO_WITH_CRASH_SYMBOLS=OFF: crash reports keep addresses, modules and
// map-file names, but cannot read function names from debug information.
#include "diagnostics/Symbolizer.h"

#include "platform/Process.h"

#include <set>

namespace Kivo {

struct Symbolizer::Impl {
    std::set<std::string> told; // one line per module, not per frame
};

Symbolizer::Symbolizer() : mImpl(std::make_unique<Impl>()) {}
Symbolizer::~Symbolizer() = default;

bool Symbolizer::Lookup(const std::string& modulePath, uint64_t fileAddress, Result& out)
{
    out = Result();
    if (mImpl->told.insert(modulePath).second)
        DebugOutput("Kivo: cannot read function names from " + modulePath +
                    ": crash symbols are not in this build of Kivo (configured with -DKIVO_WITH_CRASH_SYMBOLS=OFF)\n");
    return false;
}

} // namespace Kivo
