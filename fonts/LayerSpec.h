#pragma once
#include "fonts/GlyphData.h"
#include "graphics/Color.h"
#include "graphics/Point.h"

#include <cstdint>
#include <map>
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

    // Characters beyond the 256 byte glyphs (code points Windows-1252 has
    // no byte for, named in UTF-8 by the descriptor), and kerning pairs in
    // which either character is one of them. Keys as FontData::CharKey.
    std::map<uint32_t, GlyphData> extraGlyphs;
    std::map<uint64_t, int8_t> extraKerning; // previous << 32 | next

    // The glyph of a character key, made when it is new.
    GlyphData& GlyphFor(uint32_t key) { return key < 256 ? glyphs[key] : extraGlyphs[key]; }
    // The glyph of a character key; an empty glyph when the layer has none.
    const GlyphData& FindGlyph(uint32_t key) const
    {
        static const GlyphData kNone;
        if (key < 256)
            return glyphs[key];
        auto it = extraGlyphs.find(key);
        return it == extraGlyphs.end() ? kNone : it->second;
    }
    int Kerning(uint32_t previous, uint32_t next) const
    {
        if (previous < 256 && next < 256)
            return glyphs[previous].kerning[next];
        auto it = extraKerning.find(uint64_t(previous) << 32 | next);
        return it == extraKerning.end() ? 0 : it->second;
    }
    void SetKerning(uint32_t previous, uint32_t next, int8_t value)
    {
        if (previous < 256 && next < 256)
            glyphs[previous].kerning[next] = value;
        else
            extraKerning[uint64_t(previous) << 32 | next] = value;
    }
};

} // namespace Kivo
