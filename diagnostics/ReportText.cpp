/*
 * Appends text and numbers to a fixed buffer that the caller supplies, and keeps that buffer
 * NUL-terminated. Every append goes through Add(text, length), which always leaves one byte for
 * the terminator. Numbers are built digit by digit in small stack arrays, so nothing here
 * allocates.
 */
#include "diagnostics/ReportText.h"

namespace Kivo {

ReportText& ReportText::Add(const char* text, size_t length)
{
    // Copies only while a byte stays free for the terminator: with capacity 8, at most 7
    // characters are kept and the rest is dropped.
    for (size_t i = 0; i < length && mLength + 1 < mCapacity; ++i)
        mData[mLength++] = text[i];
    if (mCapacity)
        mData[mLength] = 0;
    return *this;
}

ReportText& ReportText::Add(const char* text)
{
    size_t n = 0;
    while (text && text[n])
        ++n;
    return Add(text, n);
}

ReportText& ReportText::AddChar(char c)
{
    return Add(&c, 1);
}

namespace {
void Hex(ReportText& out, uint64_t value, int minDigits, const char* digits)
{
    char buf[16];
    int n = 0;
    // Puts the lowest nibble first, and the copy below reverses the order: 0x1A with minDigits 4
    // fills buf with "A100" and adds "001A".
    do {
        buf[n++] = digits[value & 15];
        value >>= 4;
    } while (value && n < 16);
    while (n < minDigits && n < 16)
        buf[n++] = '0';
    while (n > 0)
        out.AddChar(buf[--n]);
}
} // namespace

ReportText& ReportText::AddHex(uint64_t value, int minDigits)
{
    Hex(*this, value, minDigits, "0123456789ABCDEF");
    return *this;
}

ReportText& ReportText::AddHexLower(uint64_t value)
{
    Hex(*this, value, 1, "0123456789abcdef");
    return *this;
}

ReportText& ReportText::AddDecimal(int64_t value)
{
    char buf[24];
    int n = 0;
    // Negates in unsigned arithmetic, so INT64_MIN still has a magnitude: 0 - 2^63 as uint64_t is
    // 2^63.
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        AddChar('-');
    while (n > 0)
        AddChar(buf[--n]);
    return *this;
}

ReportText& ReportText::AddDecimal2(int64_t value)
{
    if (value >= 0 && value < 10)
        AddChar('0');
    return AddDecimal(value);
}

} // namespace Kivo
