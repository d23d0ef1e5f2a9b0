/*
 * Converts between text bytes and Unicode characters. DecodeCharAt reads one strictly well-formed
 * UTF-8 sequence and otherwise takes its lead byte alone as a Windows-1252 character, through the
 * 32-entry table for bytes 0x80-0x9F. EncodeUtf8 writes characters back as UTF-8, and
 * UnicodeToCp1252 maps them to code-page bytes using the same table. SingleChar uses DecodeCharAt
 * to tell whether a word is exactly one character.
 */
#include "fonts/Unicode.h"

namespace Kivo {

namespace {

// Windows-1252 bytes 0x80-0x9F; the rest of the code page is Latin-1. The
// five bytes it leaves undefined stand for the C1 controls of their value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

char32_t Cp1252ToUnicode(uint8_t byte)
{
    // Bytes below 0x80 and from 0xA0 up are their own code points.
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

int UnicodeToCp1252(char32_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<int>(ch);
    // Other characters are searched for by value in the table; a hit gives its byte.
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == ch)
            return 0x80 + i;
    }
    return -1;
}

char32_t DecodeCharAt(const std::string& text, size_t pos, size_t& length)
{
    const uint8_t lead = static_cast<uint8_t>(text[pos]);
    length = 1;
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t value;
    // The smallest second byte a well-formed sequence may have, and the largest.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // 0xC0, 0xC1 and 0xF5 and above start no valid sequence, so they fall to the code page like
    // lone continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong below
        else if (lead == 0xED)
            high = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF above
    } else {
        return Cp1252ToUnicode(lead);
    }
    // All extra bytes must lie inside the text: an E2 lead at the last or second-to-last byte
    // decodes as one code-page character.
    if (pos + static_cast<size_t>(extra) >= text.size())
        return Cp1252ToUnicode(lead);
    const uint8_t second = static_cast<uint8_t>(text[pos + 1]);
    if (second < low || second > high)
        return Cp1252ToUnicode(lead);
    for (int i = 1; i <= extra; ++i) {
        const uint8_t byte = static_cast<uint8_t>(text[pos + i]);
        if (!IsContinuation(byte))
            return Cp1252ToUnicode(lead);
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (byte & 0x3F);
    }
    // length stays 1 on every fallback, so decoding resumes at the very next byte.
    length = static_cast<size_t>(extra) + 1;
    return value;
}

std::string EncodeUtf8(char32_t ch)
{
    // Surrogates and values past U+10FFFF become U+FFFD, so the output is always well-formed
    // UTF-8.
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        ch = 0xFFFD;
    std::string out;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

bool SingleChar(const std::string& word, char32_t& ch)
{
    if (word.empty())
        return false;
    size_t length = 0;
    ch = DecodeCharAt(word, 0, length);
    // True only when the first character spans all of word: "ab" fails, the pair C3 A9 succeeds,
    // and a lone 0xE9 byte succeeds as one code-page character.
    return length == word.size();
}

} // namespace Kivo
