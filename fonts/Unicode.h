#pragma once
#include "app/KivoApi.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace Kivo {

// How text bytes become characters. Text is UTF-8; a byte that does not
// start a well-formed UTF-8 sequence (a stray continuation byte, a cut or
// overlong sequence, a surrogate, anything beyond U+10FFFF) is one
// Windows-1252 character instead. Older text written in Windows-1252
// therefore reads as it always did, unless a pair of its high bytes happens
// to spell a valid sequence.

// The character starting at pos, and its length in bytes (at least 1).
// pos must lie inside the text.
KIVO_API char32_t DecodeCharAt(const std::string& text, size_t pos, size_t& length);

// The character starting at pos; pos moves past it.
inline char32_t NextChar(const std::string& text, size_t& pos)
{
    size_t length = 0;
    const char32_t ch = DecodeCharAt(text, pos, length);
    pos += length;
    return ch;
}

// The Unicode character of a Windows-1252 byte.
KIVO_API char32_t Cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a character, or -1 when the code page has none.
KIVO_API int UnicodeToCp1252(char32_t ch);

// The character's UTF-8 bytes (U+FFFD for a value that is no character).
KIVO_API std::string EncodeUtf8(char32_t ch);

// The only character of word, when it holds exactly one.
KIVO_API bool SingleChar(const std::string& word, char32_t& ch);

} // namespace Kivo
