/*
 * Turns a demo file's bytes into a readable report appended to out. Describe parses with DemoFile,
 * prints the header fields as far as parsing got, then walks the record stream with
 * DemoRecordReader, one line per record. It returns false at the first point that stops making
 * sense, after writing a line saying where.
 */
#include "app/DemoInspector.h"

#include "app/DemoFile.h"
#include "app/DemoRecordReader.h"
#include "resources/Common.h"

namespace Kivo {

namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // Quotes and backslashes are escaped, printable ASCII is kept, and every other byte is written
    // as a hex escape, so a newline becomes \x0A.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
            out += FormatString("\\x%02X", c);
    }
    return out + "\"";
}

// Updates as hours:minutes:seconds at 10 ms an update.
std::string Duration(int64_t updates)
{
    // Fractions of a second are dropped toward zero: 372500 updates are 3725 seconds, printed
    // 01:02:05; -6100 prints -00:01:01.
    int64_t seconds = updates / 100;
    const char* sign = seconds < 0 ? "-" : "";
    if (seconds < 0)
        seconds = -seconds;
    return FormatString("%s%02lld:%02lld:%02lld", sign, static_cast<long long>(seconds / 3600),
                        static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

} // namespace

bool DemoInspector::Describe(const std::vector<uint8_t>& bytes, std::string& out)
{
    out += FormatString("file size: %zu bytes\n", bytes.size());
    DemoFile file;
    std::string problem;
    DemoFile::Result result = file.Parse(bytes, &problem);
    // On DEMOFILE_BAD_MAGIC the magic was either missing or different, so none is printed.
    if (result != DemoFile::DEMOFILE_BAD_MAGIC)
        out += FormatString("magic: 0x%08X\n", file.mMagic);
    if (!file.HasProductVersion()) {
        out += "stops making sense " + problem + "\n";
        return false;
    }
    out += FormatString("version: %d\n", file.mVersion);
    out += FormatString("seed: %u\n", file.mSeed);
    out += FormatString("product version: %s (%zu bytes)\n", Quoted(file.mProductVersion).c_str(),
                        file.mProductVersion.size());
    // When the marker block failed, its size and count are not printed, yet any markers read
    // before the failure are still listed below.
    if (file.mVersion >= 2 && result != DemoFile::DEMOFILE_BAD_MARKER_BLOCK) {
        out += FormatString("markers: %d in %d bytes\n", file.mMarkerCount, file.mMarkerBlockSize);
    } else if (file.mVersion < 2) {
        out += "markers: none (no marker block before version 2)\n";
    }
    for (size_t i = 0; i < file.mMarkers.size(); ++i)
        out += FormatString("  marker %zu: %s at update %d\n", i, Quoted(file.mMarkers[i].first).c_str(),
                            file.mMarkers[i].second);
    // Printed only when the whole parse succeeded, since a failing checksum block gives a non-OK
    // result.
    if (file.mVersion >= DemoFile::DEMO_CHECKSUM_VERSION && result == DemoFile::DEMOFILE_OK)
        out += FormatString("checksums: %zu, every %d updates\n", file.mChecksums.size(), file.mChecksumInterval);
    if (result != DemoFile::DEMOFILE_OK) {
        out += "stops making sense " + problem + "\n";
        return false;
    }
    out += FormatString("length: %d updates (%s)\n", file.mLength, Duration(file.mLength).c_str());
    out += FormatString("records: %zu bytes from byte %zu\n", file.mRecords.size(), file.mRecordOffset);
    out += "update  record  kind                    details\n";

    DemoRecordReader reader(file.mRecords);
    DemoRecordReader::Record r;
    int count = 0;
    while (true) {
        DemoRecordReader::Result next = reader.Next(r);
        if (next == DemoRecordReader::DEMORECORD_END)
            break;
        if (next == DemoRecordReader::DEMORECORD_BAD) {
            // The file offset is the record stream's start plus the reader's bit position in whole
            // bytes.
            out += FormatString("stops making sense in the records (byte %zu of the file): %s\n",
                                file.mRecordOffset + static_cast<size_t>(reader.BitPosition() / 8),
                                reader.Problem().c_str());
            return false;
        }
        ++count;
        std::string line = FormatString("%6d  %6d  %-5s %-17s %s", r.mUpdate, r.mIndex, r.mIsShort ? "short" : "long",
                                        r.mName.c_str(), r.mDetails.c_str());
        // Trailing spaces from the padded columns are trimmed, as when a record has no details.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
        // The record is listed before this check, so the report shows the record that runs past
        // the demo's length.
        if (r.mUpdate > file.mLength) {
            out += FormatString("stops making sense in the records (byte %zu of the file): record %d is for update "
                                "%d, after the demo's length of %d\n",
                                file.mRecordOffset + static_cast<size_t>(r.mBitPosition / 8), r.mIndex, r.mUpdate,
                                file.mLength);
            return false;
        }
    }
    out += FormatString("end: %d records\n", count);
    return true;
}

} // namespace Kivo
