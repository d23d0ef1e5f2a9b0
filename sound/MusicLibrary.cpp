/*
 * Serves the linked-in bass.dll and fmod.dll export tables by name, with global load counters and
 * test switches guarded by one mutex. Load copies a table, counts one load and drops entries
 * marked missing. Free lowers the count and unloads that library when its last copy goes, so every
 * Load needs one Free.
 */
#include "sound/MusicLibrary.h"

#include "resources/Common.h"
#include "sound/BassLibrary.h"
#include "sound/FModLibrary.h"

#include <mutex>
#include <set>

namespace Kivo {

namespace {

std::mutex gLock;
std::set<std::string> gMissingLibraries;
std::set<std::pair<std::string, std::string>> gMissingEntries;
int gBassLoads = 0;
int gFModLoads = 0;

} // namespace

MusicLibrary* MusicLibrary::Load(const std::string& fileName)
{
    // File names are lowered before any lookup, so Load, SetMissing and SetEntryMissing match
    // regardless of case.
    std::string name = ToLower(fileName);
    std::lock_guard<std::mutex> guard(gLock);
    if (gMissingLibraries.count(name))
        return nullptr;
    auto library = new MusicLibrary;
    library->mFileName = name;
    if (name == "bass.dll") {
        library->mExports = BassLibraryExports();
        ++gBassLoads;
    } else if (name == "fmod.dll") {
        library->mExports = FModLibraryExports();
        ++gFModLoads;
    } else {
        delete library;
        return nullptr;
    }
    // Entries marked missing are removed from this copy only, and Find returns null for them.
    for (auto it = library->mExports.begin(); it != library->mExports.end();) {
        if (gMissingEntries.count({name, it->name}))
            it = library->mExports.erase(it);
        else
            ++it;
    }
    return library;
}

void MusicLibrary::Free(MusicLibrary* library)
{
    if (!library)
        return;
    bool unloadBass = false;
    bool unloadFMod = false;
    {
        std::lock_guard<std::mutex> guard(gLock);
        // The counter is lowered under the lock, but the unload runs after the lock is released
        // and the object is deleted.
        if (library->mFileName == "bass.dll")
            unloadBass = --gBassLoads == 0;
        else if (library->mFileName == "fmod.dll")
            unloadFMod = --gFModLoads == 0;
    }
    delete library;
    if (unloadBass)
        BassLibraryUnload();
    if (unloadFMod)
        FModLibraryUnload();
}

void* MusicLibrary::Find(const std::string& name) const
{
    for (const Export& e : mExports)
        if (name == e.name)
            return e.entry;
    return nullptr;
}

void MusicLibrary::SetMissing(const std::string& fileName, bool missing)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (missing)
        gMissingLibraries.insert(ToLower(fileName));
    else
        gMissingLibraries.erase(ToLower(fileName));
}

void MusicLibrary::SetEntryMissing(const std::string& fileName, const std::string& entry, bool missing)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (missing)
        gMissingEntries.insert({ToLower(fileName), entry});
    else
        gMissingEntries.erase({ToLower(fileName), entry});
}

} // namespace Kivo
