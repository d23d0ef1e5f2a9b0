#pragma once
#include "app/KivoApi.h"
#include "fonts/ActiveFontLayer.h"
#include "fonts/Font.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Kivo {

class FontData;
class Graphics;
class Image;
class KivoAppBase;

// A font drawn from pictures of characters: a stack of layers from a font
// descriptor, of which those fitting the point size and tags are used.
class KIVO_API ImageFont : public Font {
public:
    // Reads the descriptor; a failed descriptor leaves data not initialized.
    ImageFont(KivoAppBase* app, const std::string& descriptorFile);
    // A one-layer font from an image of glyphs side by side and a width list.
    ImageFont(Image* image, const std::string& widthListFile);
    ImageFont& operator=(const ImageFont&) = delete;

    // ---- Font operations ----
    ~ImageFont() override;
    int StringWidth(const std::string& text) override;
    int CharWidth(char ch) override;
    int CharWidthKern(char ch, char previous) override;
    void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                    const Rect& clip) override;
    Font* Duplicate() override;
    // Characters a descriptor names beyond the 256 bytes measure with their
    // own glyphs; any other character measures as the font has it.
    int CodePointWidthKern(char32_t ch, char32_t previous) override;

    // ---- virtual operations added, in slot order ----
    virtual void RebuildActiveLayers();
    // Draws the string with its baseline at y. glyphRects receives where each
    // placed glyph went, width the distance the pen moved.
    virtual void RenderString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                              const Rect& clip, std::vector<Rect>* glyphRects = nullptr,
                              int* width = nullptr);
    virtual void SetPointSize(int size);
    virtual int GetPointSize();
    virtual void SetScale(double newScale);
    virtual int GetDefaultPointSize();
    virtual bool AddTag(const std::string& tag);
    virtual bool RemoveTag(const std::string& tag);
    virtual bool HasTag(const std::string& tag);
    virtual std::string GetDefineText(const std::string& name);
    virtual void EnsureActiveLayers();

    // Most glyph placements one RenderString call can make.
    static constexpr int kMaxPlacements = 4096;

    FontData* data;
    int pointSize = 0;
    std::vector<std::string> tags; // upper case
    bool layersCurrent = false;
    std::list<ActiveFontLayer> activeLayers;
    double scale = 1.0;

protected:
    // Shares the other font's data (Duplicate).
    ImageFont(const ImageFont& other);

private:
    void BuildScaledImage(ActiveFontLayer& active, double ratio);
    // Width and kerning by character key (FontData::CharKey), before mapping.
    int KeyWidthKern(uint32_t ch, uint32_t previous);
};

} // namespace Kivo
