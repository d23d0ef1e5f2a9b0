#pragma once
#include "resources/Buffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

// Decodes a demo record stream one record at a time, payload included, and
// describes each in words. It never reads past the stream: a record whose
// payload does not fit, an unknown command, or a stream that ends inside a
// header stops it with a description of the problem.
class DemoRecordReader {
public:
    struct Record {
        int mIndex = -1;       // counts every record, fillers included
        int mUpdate = 0;       // update the record belongs to
        int mBitPosition = 0;  // where its header starts in the stream
        bool mIsShort = false;
        int mCommand = 0;
        std::string mName;     // "key down", "registry read", ...
        std::string mDetails;  // the payload in words
        std::vector<int> mValues;  // fixed payload fields in stream order
        std::vector<uint8_t> mData; // variable payload bytes (or the text of a transfer result)
    };

    enum Result {
        DEMORECORD_OK,
        DEMORECORD_END, // no further record (only padding bits were left)
        DEMORECORD_BAD, // the stream stops making sense; see Problem()
    };

    explicit DemoRecordReader(const std::vector<uint8_t>& stream);

    Result Next(Record& record);
    const std::string& Problem() const { return mProblem; }
    int BitPosition() const { return mStream.readBit; }
    int BitLength() const { return mStream.bitLength; }

    // Mouse position as playback would have it after the records read so far.
    int mMouseX = 0;
    int mMouseY = 0;

private:
    bool Need(Record& record, int64_t bits, const char* what);
    bool TakeSized(Record& record, const char* what);

    Buffer mStream;
    int mUpdate = 0;
    int mIndex = -1;
    std::string mProblem;
};

} // namespace Kivo
