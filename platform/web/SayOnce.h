#pragma once
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace Kivo {

// A desktop facility the browser lacks steps aside; the first use says so on
// the console, once per facility, so that its absence is never silent.
inline void SayMissingInBrowser(const std::string& facility, const std::string& consequence)
{
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(facility).second)
        return;
    std::fprintf(stderr, "%s does not exist in the browser: %s\n", facility.c_str(), consequence.c_str());
}

} // namespace Kivo
