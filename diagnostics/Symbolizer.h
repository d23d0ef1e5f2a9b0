#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Kivo {

// Function names and source lines from a module's own debug information.
class Symbolizer {
public:
    Symbolizer();
    ~Symbolizer();
    Symbolizer(const Symbolizer&) = delete;
    Symbolizer& operator=(const Symbolizer&) = delete;

    struct Result {
        std::string function;     // demangled; empty when unknown
        uint64_t displacement = 0; // from the function's start
        std::string sourceFile;   // empty when there is no line information
        int line = 0;
    };
    // Looks an address of the module's file (as its sections give it) up.
    bool Lookup(const std::string& modulePath, uint64_t fileAddress, Result& out);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace Kivo
