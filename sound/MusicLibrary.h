#pragma once
#include <string>
#include <vector>

namespace Kivo {

// Stands in for loading a music library at run time and looking up its entry
// points by name. The libraries are our own (bass.dll and fmod.dll with the
// entry points of BassLibrary.h and FModLibrary.h), linked in; "loading" one
// resets its state and "freeing" the last reference shuts it down.
class MusicLibrary {
public:
    struct Export {
        const char* name;
        void* entry;
    };

    // Null when there is no library of that name (names compare without case).
    static MusicLibrary* Load(const std::string& fileName);
    static void Free(MusicLibrary* library);
    // The entry point of that exact name, or null.
    void* Find(const std::string& name) const;

    // For tests: make a library, or one entry of it, look missing.
    static void SetMissing(const std::string& fileName, bool missing);
    static void SetEntryMissing(const std::string& fileName, const std::string& entry, bool missing);

private:
    std::string mFileName;
    std::vector<Export> mExports;
};

} // namespace Kivo
