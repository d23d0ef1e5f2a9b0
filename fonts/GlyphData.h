#pragma once
#include "graphics/Point.h"
#include "graphics/Rect.h"

#include <cstdint>

namespace Kivo {

// Metrics of one character in one font layer.
class GlyphData {
public:
    Rect imageRect;           // the glyph's cel in the layer image
    Point offset;             // drawing offset
    int8_t kerning[256] = {}; // indexed by the byte that follows this glyph
    int32_t advance = 0;
    int32_t order = 0;
};

} // namespace Kivo
