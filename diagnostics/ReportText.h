#pragma once
#include <cstddef>
#include <cstdint>

namespace Kivo {

// Text built in memory set aside beforehand: appending never allocates, so
// it can run after a fault. What does not fit is cut off.
class ReportText {
public:
    ReportText(char* storage, size_t capacity) : mData(storage), mCapacity(capacity) { Clear(); }

    void Clear()
    {
        mLength = 0;
        if (mCapacity)
            mData[0] = 0;
    }
    ReportText& Add(const char* text);
    ReportText& Add(const char* text, size_t length);
    ReportText& AddChar(char c);
    // Upper-case hexadecimal, at least minDigits wide with leading zeros
    // (the "%08X" of the report, widened to 64 bits where the value needs it).
    ReportText& AddHex(uint64_t value, int minDigits);
    ReportText& AddHexLower(uint64_t value);
    ReportText& AddDecimal(int64_t value);
    // Two decimal digits at least ("%02d").
    ReportText& AddDecimal2(int64_t value);

    const char* Data() const { return mData; }
    size_t Length() const { return mLength; }

private:
    char* mData;
    size_t mCapacity;
    size_t mLength = 0;
};

} // namespace Kivo
