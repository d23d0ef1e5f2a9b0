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
    ImageFont& operator=(const ImageFont&) = delete; // not assignable

    /* ---- Font operations ---- */
    // Lets go of the shared descriptor data (freed with its last font).
    ~ImageFont() override;
    int StringWidth(const std::string& text) override; // advances, spacing and kerning of the active layers
    int CharWidth(char ch) override;                   // CharWidthKern with no previous character
    int CharWidthKern(char ch, char previous) override; // from the active layers' glyph advances and kerning
    // RenderString without the two optional outputs.
    void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                    const Rect& clip) override;
    // A copy sharing the descriptor data, with its own size, scale and tags.
    Font* Duplicate() override;
    // Characters a descriptor names beyond the 256 bytes measure with their
    // own glyphs; any other character measures as the font has it.
    int CodePointWidthKern(char32_t ch, char32_t previous) override;

    /* ---- virtual operations added, in slot order (keep it) ---- */
protected:
    // Chooses and scales the layers for the point size, scale and tags; EnsureActiveLayers runs it.
    virtual void RebuildActiveLayers();

public:
    // Draws the string with its baseline at y. glyphRects receives where each
    // placed glyph went, width the distance the pen moved.
    virtual void RenderString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                              const Rect& clip, std::vector<Rect>* glyphRects = nullptr,
                              int* width = nullptr);
    // Sets the point size; the layers fitting it are chosen (and scaled) at the next measure or draw.
    virtual void SetPointSize(int size);
    // The point size in use.
    virtual int GetPointSize();
    // Scales every layer by newScale (1.0 is as drawn) on top of the point size.
    virtual void SetScale(double newScale);
    // The point size the descriptor sets, in use after construction.
    virtual int GetDefaultPointSize();
    // Adds a tag (upper-cased) that selects layers; false when it is already there.
    virtual bool AddTag(const std::string& tag);
    // Removes a tag (upper-cased); false when it was not there.
    virtual bool RemoveTag(const std::string& tag);
    // Whether tags holds exactly this string (not upper-cased: pass upper case).
    virtual bool HasTag(const std::string& tag);
    // A define of the descriptor as text ("(a, b)" for a list), or "" when there is none.
    virtual std::string GetDefineText(const std::string& name);
    // Rebuilds the active layers when the size, scale or tags changed since they were chosen.
    virtual void EnsureActiveLayers();

    // Most glyph placements (characters times layers) one RenderString call
    // makes; text beyond it is not drawn.
    static constexpr int kMaxPlacements = 4096;

    FontData* data; // the parsed descriptor, shared by the copies of the font and counted
    int pointSize = 0; // see SetPointSize
    std::vector<std::string> tags; // upper case
    bool layersCurrent = false; // activeLayers fit the size, scale and tags
    std::list<ActiveFontLayer> activeLayers; // the layers chosen, in drawing order
    double scale = 1.0; // see SetScale

protected:
    // Shares the other font's data (Duplicate).
    ImageFont(const ImageFont& other);

private:
    void BuildScaledImage(ActiveFontLayer& active, double ratio);
    // Width and kerning by character key (FontData::CharKey), before mapping.
    int KeyWidthKern(uint32_t ch, uint32_t previous);
};

} // namespace Kivo
