#pragma once
#include "app/KivoApi.h"
#include "graphics/Rect.h"

namespace Kivo {

class Image;
class LayerSpec;

// A layer chosen for a font's current point size, scale and tags, with the
// image its glyphs are drawn from (its own scaled copy, or the layer's).
class KIVO_API ActiveFontLayer {
public:
    ActiveFontLayer() = default;
    // A copy owns its own copy of an owned image.
    ActiveFontLayer(const ActiveFontLayer& other);
    ActiveFontLayer& operator=(const ActiveFontLayer& other);
    virtual ~ActiveFontLayer();

    LayerSpec* layer = nullptr;
    Image* image = nullptr;
    bool ownsImage = false;
    Rect glyphRects[256];

private:
    void ReleaseImage();
};

} // namespace Kivo
