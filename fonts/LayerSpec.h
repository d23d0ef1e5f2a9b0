#pragma once
#include "fonts/GlyphData.h"
#include "graphics/Color.h"
#include "graphics/Point.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

class FontData;
class Image;

// One layer of a font descriptor: its glyph image, metrics, colour and
// drawing settings, and the point sizes and tags it is used for.
class LayerSpec {
public:
    explicit LayerSpec(FontData* ownerData) : owner(ownerData) {}

    FontData* owner;
    std::vector<std::string> requiredTags; // upper case
    std::vector<std::string> excludedTags; // upper case
    GlyphData glyphs[256];
    Color colorMult{255, 255, 255, 255};
    Color colorAdd{0, 0, 0, 0};
    Image* image = nullptr; // held in the owner's image cache, or a width-list font's image
    int32_t drawMode = -1;  // -1: the graphics context's own mode
    Point offset;
    int32_t spacing = 0;
    int32_t minPointSize = -1; // -1: unbounded
    int32_t maxPointSize = -1;
    int32_t pointSize = 0; // 0: not scaled by point size
    int32_t ascent = 0;
    int32_t ascentPadding = 0;
    int32_t height = 0;
    int32_t lineSpacingOffset = 0;
    int32_t baseOrder = 0;
};

} // namespace Kivo
