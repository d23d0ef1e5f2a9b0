#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

// Describes a demo file in text: the header fields, the markers, then one line
// per record starting with its update number. Where the file stops making
// sense it says so, with the offset, and stops.
class DemoInspector {
public:
    // Appends the description to `out`; true when the whole file made sense.
    static bool Describe(const std::vector<uint8_t>& bytes, std::string& out);
};

} // namespace Kivo
