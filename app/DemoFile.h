#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Kivo {

class Buffer;

// The parts of a ".dmo" file: a header (magic number, format version, random
// seed, product version, marker block, from version 3 a block of state
// checksums, length in updates) followed by the record stream. Reading never
// looks past the bytes it is given; it stops at the first field that does not
// fit and says where.
class DemoFile {
public:
    enum : uint32_t { DEMO_MAGIC = 0x42BEEF78 };
    // Version 3 adds the checksum block; a demo without checksums is still
    // written as version 2, so players that know only that read it.
    enum : int32_t { DEMO_VERSION = 2, DEMO_CHECKSUM_VERSION = 3 };
    // Hours of play make a few megabytes; a file beyond this is refused
    // unread.
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

    // Record commands: short records have two, long records 32.
    enum {
        DEMO_SHORT_MOUSE_MOVE = 0, // relative
        DEMO_SHORT_MOUSE_BUTTON = 1,
    };
    enum {
        DEMO_LONG_MOUSE_MOVE = 0, // absolute
        DEMO_LONG_ACTIVATE = 1,
        DEMO_LONG_MINIMIZE = 2,
        DEMO_LONG_KEY_DOWN = 3,
        DEMO_LONG_KEY_UP = 4,
        DEMO_LONG_CHAR = 5,
        DEMO_LONG_CLOSE = 6,
        DEMO_LONG_MOUSE_ENTER = 7,
        DEMO_LONG_MOUSE_LEAVE = 8,
        DEMO_LONG_LOADING_DONE = 9,
        DEMO_LONG_REGISTRY_READ = 11,
        DEMO_LONG_REGISTRY_WRITE = 12,
        DEMO_LONG_FILE_READ = 15,
        DEMO_LONG_HTTP_RESULT = 17,
        DEMO_LONG_SYNC = 18,
        DEMO_LONG_MOUSE_WHEEL = 21,
        DEMO_LONG_DISPLAY = 23,
        DEMO_LONG_FILLER = 31,
    };
    // A record header: 4-bit update delta, kind bit, 1- or 5-bit command.
    enum { DEMO_SHORT_HEADER_BITS = 6, DEMO_LONG_HEADER_BITS = 10, DEMO_MAX_DELTA = 15 };

    enum Result {
        DEMOFILE_OK,
        DEMOFILE_BAD_MAGIC,        // too short for a magic number, or another one
        DEMOFILE_TRUNCATED_HEADER, // ends inside the version, seed or product version
        DEMOFILE_BAD_MARKER_BLOCK, // the block does not fit or holds fewer markers than it says
        DEMOFILE_BAD_CHECKSUM_BLOCK, // the block does not fit, or its interval or count is impossible
        DEMOFILE_NO_RECORD_DATA,   // no length, or nothing after it
    };

    // Reads `bytes`. The fields are filled as far as reading got; `problem`
    // (when given) receives a sentence naming the byte offset where it stopped.
    Result Parse(const std::vector<uint8_t>& bytes, std::string* problem = nullptr);

    // The file's bytes for the fields below; the marker block is written for
    // version 2 and later only, the checksum block for version 3 and later,
    // the product version's length is cut to 16 bits.
    std::vector<uint8_t> Build() const;

    // Whether a whole record header can still be read from `stream`. The
    // last byte of a stream is padded with zero bits, which would read as the
    // start of a long record that does not fit: that is the end, not a record.
    static bool RecordHeaderFits(const Buffer& stream);

    // True once Parse got past the product version (magic, version, seed and
    // product version are then valid).
    bool HasProductVersion() const { return mHeaderRead; }

    uint32_t mMagic = DEMO_MAGIC;
    int32_t mVersion = DEMO_VERSION;
    uint32_t mSeed = 0;
    std::string mProductVersion;
    int32_t mMarkerBlockSize = 0;
    int32_t mMarkerCount = 0; // as stated by the block
    std::vector<std::pair<std::string, int>> mMarkers;
    // State checksums: mChecksums[i] was taken after update
    // (i + 1) * mChecksumInterval. None (interval 0) before version 3.
    int32_t mChecksumInterval = 0;
    std::vector<uint32_t> mChecksums;
    int32_t mLength = 0; // updates in the recording
    size_t mRecordOffset = 0; // where the record stream starts in the file
    std::vector<uint8_t> mRecords;

private:
    bool mHeaderRead = false;
};

} // namespace Kivo
