/*
 * Measures a code point through the kerned byte width when it and any previous code point both
 * have Windows-1252 bytes, else measures its UTF-8 encoding with StringWidth.
 */
#include "fonts/Font.h"

#include "fonts/Unicode.h"

namespace Kivo {

int Font::CodePointWidthKern(char32_t ch, char32_t previous)
{
    const int byte = UnicodeToCp1252(ch);
    const int previousByte = previous == 0 ? 0 : UnicodeToCp1252(previous);
    if (byte >= 0 && previousByte >= 0)
        return CharWidthKern(static_cast<char>(byte), static_cast<char>(previousByte));
    return StringWidth(EncodeUtf8(ch));
}

} // namespace Kivo
