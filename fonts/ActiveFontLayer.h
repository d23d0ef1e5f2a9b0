#pragma once
#include "app/KivoApi.h"
#include "graphics/Rect.h"

#include <cstdint>
#include <map>

namespace Kivo {

class Image;
class LayerSpec;

// A layer chosen for a font's current point size, scale and tags, with the
// image its glyphs are drawn from (its own scaled copy, or the layer's).
class KIVO_API ActiveFontLayer {
public:
    // No layer, no image.
    ActiveFontLayer() = default;
    // A copy owns its own copy of an owned image.
    ActiveFontLayer(const ActiveFontLayer& other);
    // As the copy constructor: an owned image is copied.
    ActiveFontLayer& operator=(const ActiveFontLayer& other);
    // Deletes image when ownsImage.
    virtual ~ActiveFontLayer();

    LayerSpec* layer = nullptr; // the descriptor's layer; owned by the font's data
    Image* image = nullptr;     // the glyph image drawn from
    bool ownsImage = false;     // image is this layer's own scaled copy
    Rect glyphRects[256];       // the cel of each byte's glyph in image
    // Cels of the layer's characters beyond the 256 bytes, by character key.
    std::map<uint32_t, Rect> extraRects;

    // The cel of a character key in image (empty when there is none).
    Rect GlyphRect(uint32_t key) const
    {
        if (key < 256)
            return glyphRects[key];
        auto it = extraRects.find(key);
        return it == extraRects.end() ? Rect() : it->second;
    }

private:
    void ReleaseImage();
};

} // namespace Kivo
