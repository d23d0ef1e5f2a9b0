/*
 * Reads and writes the byte layout of a demo file. Parse walks the header fields in file order
 * with ByteCursor, a bounds-checked little-endian reader. It hands the marker block to
 * ReadMarkers, validates the checksum block and keeps every byte after the length as the record
 * stream. Build writes the same fields in the same order with Put32 and Buffer. RecordHeaderFits
 * works on the bit-level record stream instead.
 */
#include "app/DemoFile.h"

#include "resources/Buffer.h"
#include "resources/Common.h"

#include <algorithm>
#include <cstdint>

namespace Kivo {

namespace {

// Little-endian fields read from a byte array; a read that does not fit takes
// nothing and fails.
class ByteCursor {
public:
    // Holds a reference, so the vector must outlive the cursor; mPos never passes its size because
    // every Take checks Remaining first.
    explicit ByteCursor(const std::vector<uint8_t>& bytes) : mBytes(bytes) {}

    size_t Position() const { return mPos; }
    size_t Remaining() const { return mBytes.size() - mPos; }

    bool Take32(uint32_t& value)
    {
        if (Remaining() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(mBytes[mPos + i]) << (8 * i);
        mPos += 4;
        return true;
    }
    bool Take16(uint32_t& value)
    {
        if (Remaining() < 2)
            return false;
        value = mBytes[mPos] | (mBytes[mPos + 1] << 8);
        mPos += 2;
        return true;
    }
    bool TakeBytes(size_t count, std::vector<uint8_t>& out)
    {
        if (Remaining() < count)
            return false;
        out.assign(mBytes.begin() + static_cast<long>(mPos), mBytes.begin() + static_cast<long>(mPos + count));
        mPos += count;
        return true;
    }

private:
    const std::vector<uint8_t>& mBytes;
    size_t mPos = 0;
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads the marker block as the player does: a count, then names and update
// numbers until the count is reached or the block runs out. A marker that
// does not fit completely is not counted.
void ReadMarkers(const std::vector<uint8_t>& block, int32_t& count,
                 std::vector<std::pair<std::string, int>>& markers)
{
    Buffer b;
    b.Assign(block.data(), static_cast<int>(block.size()));
    // A negative or zero count leaves the loop unentered and the list empty; the stated count is
    // returned either way so Parse can compare.
    count = b.TakeInt32();
    markers.clear();
    while (static_cast<int32_t>(markers.size()) < count && !b.Exhausted()) {
        int available = (b.bitLength - b.readBit) / 8;
        if (available < 2)
            break;
        // The name's 16-bit length is peeked straight from the block at the read position, so the
        // whole marker can be checked to fit before any Take call consumes it.
        int nameLength = static_cast<int16_t>(block[b.readBit / 8] | (block[b.readBit / 8 + 1] << 8));
        if (nameLength < 0)
            nameLength = 0; // read back as an empty name
        // Two length bytes, the name and a 4-byte update number: with 9 bytes left, a 5-byte name
        // needs 11 and ends the list.
        if (available < 2 + nameLength + 4)
            break;
        std::string name = b.TakeString();
        int update = b.TakeInt32();
        markers.emplace_back(name, update);
    }
}

} // namespace

DemoFile::Result DemoFile::Parse(const std::vector<uint8_t>& bytes, std::string* problem)
{
    // Every field is reset first, so a DemoFile parsed twice keeps nothing from the earlier input.
    mHeaderRead = false;
    mMarkers.clear();
    mMarkerCount = 0;
    mMarkerBlockSize = 0;
    mChecksumInterval = 0;
    mChecksums.clear();
    mLength = 0;
    mRecordOffset = 0;
    mRecords.clear();
    // Each failure returns its Result and, when asked, the offset and reason as one sentence.
    auto fail = [&](Result result, size_t offset, const std::string& why) {
        if (problem)
            *problem = FormatString("at byte %zu: %s", offset, why.c_str());
        return result;
    };

    ByteCursor in(bytes);
    uint32_t v;
    if (!in.Take32(mMagic))
        return fail(DEMOFILE_BAD_MAGIC, 0, "the file is too short for a magic number");
    if (mMagic != DEMO_MAGIC)
        return fail(DEMOFILE_BAD_MAGIC, 0, FormatString("magic number 0x%08X is not 0x%08X", mMagic,
                                                        static_cast<uint32_t>(DEMO_MAGIC)));
    if (!in.Take32(v))
        return fail(DEMOFILE_TRUNCATED_HEADER, in.Position(), "the file ends inside the version");
    mVersion = static_cast<int32_t>(v);
    if (!in.Take32(mSeed))
        return fail(DEMOFILE_TRUNCATED_HEADER, in.Position(), "the file ends inside the random seed");
    uint32_t n;
    if (!in.Take16(n))
        return fail(DEMOFILE_TRUNCATED_HEADER, in.Position(), "the file ends inside the product version's length");
    std::vector<uint8_t> text;
    size_t versionAt = in.Position();
    if (!in.TakeBytes(n, text))
        return fail(DEMOFILE_TRUNCATED_HEADER, versionAt,
                    FormatString("the product version of %u bytes runs past the end of the file", n));
    mProductVersion.assign(text.begin(), text.end());
    mHeaderRead = true;

    if (mVersion >= 2) {
        size_t blockAt = in.Position();
        uint32_t m;
        if (!in.Take32(m))
            return fail(DEMOFILE_BAD_MARKER_BLOCK, blockAt, "the file ends inside the marker block's size");
        // A negative size, or one equal to or larger than what remains, is refused: with 20 bytes
        // left after the size, a 20-byte block fails.
        mMarkerBlockSize = static_cast<int32_t>(m);
        // The block must leave room after it: at least the length and a record.
        if (mMarkerBlockSize < 0 || static_cast<size_t>(mMarkerBlockSize) >= in.Remaining())
            return fail(DEMOFILE_BAD_MARKER_BLOCK, blockAt,
                        FormatString("a marker block of %d bytes does not fit in the %zu bytes after it",
                                     mMarkerBlockSize, in.Remaining()));
        std::vector<uint8_t> block;
        // Cannot fail, as the size was just checked against what remains.
        in.TakeBytes(static_cast<size_t>(mMarkerBlockSize), block);
        ReadMarkers(block, mMarkerCount, mMarkers);
        // Spare bytes after the markers are accepted; only a shortfall fails, reported at the
        // count, which follows the 4-byte size.
        if (static_cast<int32_t>(mMarkers.size()) < mMarkerCount)
            return fail(DEMOFILE_BAD_MARKER_BLOCK, blockAt + 4,
                        FormatString("the marker block says %d markers but holds %zu", mMarkerCount,
                                     mMarkers.size()));
    }

    if (mVersion >= DEMO_CHECKSUM_VERSION) {
        // Size, interval, count, then count checksums; it too must leave room
        // for the length and a record after it.
        size_t blockAt = in.Position();
        uint32_t k, interval, count;
        if (!in.Take32(k))
            return fail(DEMOFILE_BAD_CHECKSUM_BLOCK, blockAt, "the file ends inside the checksum block's size");
        // Fewer than 8 bytes cannot hold the interval and count; as with the marker block, some
        // bytes must remain after it.
        if (k < 8 || k >= in.Remaining())
            return fail(DEMOFILE_BAD_CHECKSUM_BLOCK, blockAt,
                        FormatString("a checksum block of %u bytes does not fit in the %zu bytes after it", k,
                                     in.Remaining()));
        in.Take32(interval);
        in.Take32(count);
        // The upper bound keeps the interval positive once stored as int32_t.
        if (interval == 0 || interval > static_cast<uint32_t>(INT32_MAX))
            return fail(DEMOFILE_BAD_CHECKSUM_BLOCK, blockAt + 4,
                        FormatString("a checksum interval of %u updates is impossible", interval));
        // Multiplying in 64 bits stops a huge count from wrapping: 0x40000001 times 4 would give 4
        // in 32 bits. A 20-byte block must say 3.
        if (static_cast<uint64_t>(count) * 4 != k - 8)
            return fail(DEMOFILE_BAD_CHECKSUM_BLOCK, blockAt + 8,
                        FormatString("the checksum block says %u checksums but holds %u bytes of them", count, k - 8));
        mChecksumInterval = static_cast<int32_t>(interval);
        mChecksums.resize(count);
        for (uint32_t& sum : mChecksums)
            in.Take32(sum);
    }

    size_t lengthAt = in.Position();
    if (!in.Take32(v))
        return fail(DEMOFILE_NO_RECORD_DATA, lengthAt, "the file ends inside the demo length");
    mLength = static_cast<int32_t>(v);
    // A length with no records after it fails, so a successful parse always has a non-empty
    // mRecords.
    if (in.Remaining() == 0)
        return fail(DEMOFILE_NO_RECORD_DATA, in.Position(), "there is no record data after the demo length");
    // Positions in the stream are counted in bits by a 32-bit number.
    if (in.Remaining() > static_cast<size_t>(INT32_MAX / 8))
        return fail(DEMOFILE_NO_RECORD_DATA, in.Position(),
                    FormatString("a record stream of %zu bytes is more than a demo can hold", in.Remaining()));
    mRecordOffset = in.Position();
    in.TakeBytes(in.Remaining(), mRecords);
    return DEMOFILE_OK;
}

bool DemoFile::RecordHeaderFits(const Buffer& stream)
{
    int left = stream.bitLength - stream.readBit;
    // A negative read position counts as no room.
    if (left < DEMO_SHORT_HEADER_BITS || stream.readBit < 0)
        return false;
    int kindBit = stream.readBit + 4;
    // The kind bit is the fifth header bit, after the 4-bit delta, read least significant bit
    // first within each byte; at readBit 6 it is bit 2 of byte 1.
    bool isShort = (stream.bytes[static_cast<size_t>(kindBit / 8)] >> (kindBit % 8)) & 1;
    // Seven zero-padded bits left read as a long header needing 10, so the stream ends there; a
    // short header needs only the 6 already checked.
    return isShort || left >= DEMO_LONG_HEADER_BITS;
}

std::vector<uint8_t> DemoFile::Build() const
{
    std::vector<uint8_t> out;
    Put32(out, mMagic);
    Put32(out, static_cast<uint32_t>(mVersion));
    Put32(out, mSeed);
    // Longer text is cut to 0xFFFF bytes, and only the first n bytes are written, so the length
    // field matches the text that follows.
    size_t n = std::min<size_t>(mProductVersion.size(), 0xFFFF);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.insert(out.end(), mProductVersion.begin(), mProductVersion.begin() + static_cast<long>(n));
    // The gates use mVersion, so markers or checksums set on an older version are left out.
    if (mVersion >= 2) {
        Buffer block;
        block.PutInt32(static_cast<int32_t>(mMarkers.size()));
        for (const auto& marker : mMarkers) {
            block.PutString(marker.first);
            block.PutInt32(marker.second);
        }
        Put32(out, static_cast<uint32_t>(block.ByteLength()));
        out.insert(out.end(), block.bytes.begin(), block.bytes.begin() + block.ByteLength());
    }
    if (mVersion >= DEMO_CHECKSUM_VERSION) {
        // 8 bytes for interval and count plus 4 per checksum, the size Parse requires.
        Put32(out, static_cast<uint32_t>(8 + 4 * mChecksums.size()));
        Put32(out, static_cast<uint32_t>(mChecksumInterval));
        Put32(out, static_cast<uint32_t>(mChecksums.size()));
        for (uint32_t sum : mChecksums)
            Put32(out, sum);
    }
    Put32(out, static_cast<uint32_t>(mLength));
    out.insert(out.end(), mRecords.begin(), mRecords.end());
    return out;
}

} // namespace Kivo
