#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct stat;

namespace Kivo {

// Registry value types kept by the store.
enum : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

// The settings store that stands in for the registry. One text file per product
// in the Windows ".reg" export format, with every sub-key as a section:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Quolt\Game]
//   "MusicVolume"=dword:00000055
//
// Every write (or batch of writes) rewrites the file atomically (temporary
// file, fsync, rename) while holding an advisory lock, and keeps every line it
// does not understand.
// A malformed line or a value of another type simply reads as missing.
// Only a regular file of at most kMaxFileSize bytes is read (without blocking);
// anything else at that name (a FIFO, a device, a huge file) is set aside under
// a new name and the store starts empty. The file is parsed once per change, in
// time linear in its size. Every failure is said once per run on stderr with
// the path and the reason; a failed write leaves the file as it was.
class SettingsStore {
public:
    // The file for a product key such as "Quolt\Game":
    // $XDG_CONFIG_HOME/Quolt/Game/registry.reg (XDG_CONFIG_HOME defaults to
    // ~/.config). Empty when the key has no usable component.
    static std::string FileForKey(const std::string& productKey);

    static constexpr uint64_t kMaxFileSize = 16u << 20;

    explicit SettingsStore(std::string filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::string& FilePath() const { return mPath; }

    // keyPath is the full path below HKEY_LOCAL_MACHINE, e.g.
    // "SOFTWARE\Quolt\Game\Test3D".
    bool Write(const std::string& keyPath, const std::string& name, uint32_t type,
               const uint8_t* data, uint32_t length);
    bool Read(const std::string& keyPath, const std::string& name, uint32_t& type,
              std::vector<uint8_t>& data);
    bool Erase(const std::string& keyPath, const std::string& name);

    // Writes and erases between BeginBatch and the matching EndBatch reach the
    // file together, in one atomic replace at the outermost EndBatch (values
    // other processes wrote in between are kept); reads in between already see
    // them. Until then the file stays as it was, so a kill at any moment leaves
    // the old or the new file whole. Batches nest.
    void BeginBatch();
    bool EndBatch();

    // A batch for the lifetime of the object.
    class Batch {
    public:
        explicit Batch(SettingsStore* store) : mStore(store)
        {
            if (mStore)
                mStore->BeginBatch();
        }
        ~Batch()
        {
            if (mStore)
                mStore->EndBatch();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SettingsStore* mStore;
    };

    bool InBatch() const { return mBatchDepth > 0; }

    // Lines of settings text looked at so far by every store of the process
    // (parsing and lookups), for tests of how the work grows.
    static uint64_t LineVisits();

private:
    struct Cache;
    enum LoadResult { LOAD_OK, LOAD_FAILED, LOAD_SET_ASIDE };

    // Brings the parsed file up to date. Setting the file aside needs the
    // exclusive lock; without it LOAD_SET_ASIDE asks the caller to take it.
    LoadResult Load(bool exclusive, bool forWrite = false);
    LoadResult SetAside(const struct stat& st);
    bool WriteFailed(int error);

    struct Change {
        bool erase = false;
        std::string keyPath;
        std::string name;
        uint32_t type = REG_NONE;
        std::vector<uint8_t> data;
    };

    // Applies the changes to the file's current content and replaces it once
    // (not at all when nothing changed; "replaced" tells which).
    bool Commit(const std::vector<Change>& changes, bool* replaced = nullptr);

    std::string mPath;
    int mBatchDepth = 0;
    std::vector<Change> mPending;
    std::unique_ptr<Cache> mCache;
    int mError = 0;
    std::recursive_mutex mMutex;
};

} // namespace Kivo
