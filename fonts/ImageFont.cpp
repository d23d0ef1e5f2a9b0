/*
 * Measures and draws text from pictures of characters, layer by layer. Each font shares one
 * counted FontData with its copies and keeps its own point size, scale and tags. Setters only
 * clear layersCurrent; EnsureActiveLayers, run by every measure and draw, then picks the fitting
 * layers and builds a scaled image for each one not drawn at its own size. Widths come from the
 * widest layer per character. RenderString places every layer's glyph into 256 order buckets in a
 * shared pool under a lock, then draws bucket by bucket.
 */
#include "fonts/ImageFont.h"

#include "app/KivoAppBase.h"
#include "fonts/FontData.h"
#include "fonts/Unicode.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "resources/Common.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Kivo {

namespace {

// Descriptor values are bounded, but their products with the caller's point
// size and scale, and sums over long texts, are not: they saturate instead
// of overflowing.
int SaturatedInt(double value)
{
    // NaN is the only value unequal to itself, so a NaN product becomes 0. In-range values
    // truncate toward zero: 2.7 gives 2 and -2.7 gives -2.
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// For sums first formed in 64 bits: INT_MAX + 5 clamps back to INT_MAX.
int SaturatedInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// One glyph to draw, kept until the whole string is placed so that lower
// orders can be drawn beneath higher ones whatever their layer.
struct Placement {
    Image* image;
    int x;
    int y;
    Rect rect;
    int drawMode;
    Color color;
    int next; // following placement of the same bucket, -1 at the end
};

// A bucket is baseOrder + order + 128, clamped to 0..255, so orders -128..127 each get their own
// bucket and anything outside shares an end bucket.
constexpr int kBucketCount = 256;

// Shared by every RenderString call (under gRenderLock), so placing glyphs
// allocates nothing once the longest string has been drawn. It grows as used:
// a full array made at start-up costs a quarter megabyte of fresh memory.
std::mutex gRenderLock;
std::vector<Placement> gPlacements;
int gBucketHead[kBucketCount];
int gBucketTail[kBucketCount];

// Scales the caller's channel by mult/255 and then adds, capping only at 255. For example mult
// 128, given 200 and add 10 give 25600/255 = 100, plus 10, so 110.
int TintChannel(int mult, int given, int add)
{
    int value = mult * given / 255 + add;
    return value >= 255 ? 255 : value;
}

// Recurses through nested lists: a list holding a and the list (b, c) becomes "(a, (b, c))", and
// an empty list becomes "()".
std::string ElementText(const DataElement* element)
{
    if (!element->isList)
        return static_cast<const SingleDataElement*>(element)->word;
    std::string text = "(";
    const auto& items = static_cast<const ListDataElement*>(element)->items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += ElementText(items[i].get());
    }
    return text + ")";
}

bool Contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// The layers are chosen at once, so the font starts current. When Load leaves data uninitialized,
// RebuildActiveLayers returns early and the font has no layers.
ImageFont::ImageFont(KivoAppBase* app, const std::string& descriptorFile) : data(new FontData())
{
    data->refCount = 1;
    data->Load(app, descriptorFile);
    pointSize = data->defaultPointSize;
    RebuildActiveLayers();
    layersCurrent = true;
}

ImageFont::ImageFont(Image* image, const std::string& widthListFile) : data(new FontData())
{
    data->refCount = 1;
    data->LoadWidthList(gKivoApp, image, widthListFile);
    pointSize = data->defaultPointSize;
    RebuildActiveLayers();
    layersCurrent = true;
}

// layersCurrent is copied, and the layer list only along with it. A copy of a stale font therefore
// starts with no layers and builds its own at first use.
ImageFont::ImageFont(const ImageFont& other)
    : Font(other), data(other.data), pointSize(other.pointSize), tags(other.tags),
      layersCurrent(other.layersCurrent), scale(other.scale)
{
    ++data->refCount;
    if (layersCurrent)
        activeLayers = other.activeLayers;
}

ImageFont::~ImageFont()
{
    // The active layers point into the data; drop them first.
    activeLayers.clear();
    // The last font to let go of the shared data deletes it.
    if (--data->refCount == 0)
        delete data;
}

Font* ImageFont::Duplicate()
{
    return new ImageFont(*this);
}

// Does nothing until the data is initialized, keeping the previous layers and metrics. When no
// layer fits, the font ends with no layers and all four metrics at 0.
void ImageFont::RebuildActiveLayers()
{
    if (!data->initialized)
        return;
    activeLayers.clear();
    ascent = 0;
    ascentPadding = 0;
    height = 0;
    lineSpacingOffset = 0;

    bool first = true;
    for (LayerSpec& layer : data->layers) {
        // maxPointSize -1 sets no upper bound. minPointSize is always compared as given.
        if (pointSize < layer.minPointSize || (layer.maxPointSize != -1 && layer.maxPointSize < pointSize))
            continue;
        // Every required tag must be among the font's tags, and none of the font's tags may be
        // among the excluded ones.
        bool tagsFit = std::all_of(layer.requiredTags.begin(), layer.requiredTags.end(),
                                   [&](const std::string& tag) { return Contains(tags, tag); }) &&
                       std::none_of(tags.begin(), tags.end(),
                                    [&](const std::string& tag) { return Contains(layer.excludedTags, tag); });
        if (!tagsFit)
            continue;

        // For example scale 1, pointSize 18 and a layer drawn at 12 give 1.5. A layer pointSize of
        // 0 is scaled by scale alone.
        double ratio = scale * (layer.pointSize != 0 ? double(pointSize) / layer.pointSize : 1.0);
        activeLayers.emplace_back();
        ActiveFontLayer& active = activeLayers.back();
        active.layer = &layer;
        if (scale != 1.0 || (layer.pointSize != 0 && layer.pointSize != pointSize)) {
            BuildScaledImage(active, ratio);
        } else {
            active.image = layer.image;
            for (int i = 0; i < 256; ++i)
                active.glyphRects[i] = layer.glyphs[i].imageRect;
            for (const auto& [key, glyph] : layer.extraGlyphs)
                active.extraRects[key] = glyph.imageRect;
        }

        int layerAscent = SaturatedInt(ratio * layer.ascent);
        int layerHeight = SaturatedInt(ratio * layer.height);
        int layerPadding = SaturatedInt(ratio * layer.ascentPadding);
        int layerLineOffset = SaturatedInt(ratio * layer.lineSpacingOffset);
        ascent = std::max(ascent, layerAscent);
        height = std::max(height, layerHeight);
        // ascent and height start at 0, so a max never drops below it. The first layer seeds
        // padding and line offset, so the min and max there are over layer values only.
        if (first) {
            ascentPadding = layerPadding;
            lineSpacingOffset = layerLineOffset;
            first = false;
        } else {
            ascentPadding = std::min(ascentPadding, layerPadding);
            lineSpacingOffset = std::max(lineSpacingOffset, layerLineOffset);
        }
    }
}

// The cels are laid out in one row, each scaled and truncated: at ratio 1.5 a 10x7 cel becomes
// 15x10. All the rects must be known before the image is created, since its size is their total
// width and tallest height.
void ImageFont::BuildScaledImage(ActiveFontLayer& active, double ratio)
{
    const LayerSpec& layer = *active.layer;
    int totalWidth = 0;
    int maxHeight = 0;
    // The byte glyphs first, then those beyond, in key order.
    auto place = [&](const Rect& source) {
        int width = std::max(0, SaturatedInt(ratio * source.mWidth));
        int cellHeight = std::max(0, SaturatedInt(ratio * source.mHeight));
        const Rect cel(totalWidth, 0, width, cellHeight);
        totalWidth = SaturatedInt(int64_t(totalWidth) + width);
        maxHeight = std::max(maxHeight, cellHeight);
        return cel;
    };
    for (int i = 0; i < 256; ++i)
        active.glyphRects[i] = place(layer.glyphs[i].imageRect);
    for (const auto& [key, glyph] : layer.extraGlyphs)
        active.extraRects[key] = place(glyph.imageRect);

    MemoryImage* image = new MemoryImage();
    image->Create(totalWidth, maxHeight);
    Rect clip(0, 0, totalWidth, maxHeight);
    // Empty sources or targets are skipped. Without a layer image the scaled image stays blank but
    // keeps its layout.
    auto stretch = [&](const Rect& source, const Rect& target) {
        if (target.mWidth > 0 && target.mHeight > 0 && source.mWidth > 0 && source.mHeight > 0)
            image->StretchBlt(layer.image, target, source, clip, Color::White, DRAWMODE_NORMAL, false);
    };
    if (layer.image != nullptr) {
        for (int i = 0; i < 256; ++i)
            stretch(layer.glyphs[i].imageRect, active.glyphRects[i]);
        for (const auto& [key, glyph] : layer.extraGlyphs)
            stretch(glyph.imageRect, active.extraRects[key]);
    }
    image->Palletize();
    active.image = image;
    // Marks the image as belonging to this active layer rather than to the layer spec.
    active.ownsImage = true;
}

void ImageFont::EnsureActiveLayers()
{
    if (layersCurrent)
        return;
    RebuildActiveLayers();
    layersCurrent = true;
}

int ImageFont::CharWidthKern(char ch, char previous)
{
    return KeyWidthKern(static_cast<uint8_t>(ch), static_cast<uint8_t>(previous));
}

int ImageFont::CodePointWidthKern(char32_t ch, char32_t previous)
{
    // A previous of 0 stays 0, meaning no character before, so no kerning is added.
    return KeyWidthKern(FontData::CharKey(ch), previous == 0 ? 0 : FontData::CharKey(previous));
}

// Returns the largest of advance plus kerning plus spacing over the active layers, or 0 when there
// are none. For example pointSize 18, layer size 12, advance 8 and kerning -1 with spacing 1 give
// 12 + 0 = 12. The any flag keeps a negative first total instead of comparing it with 0.
int ImageFont::KeyWidthKern(uint32_t ch, uint32_t previous)
{
    EnsureActiveLayers();
    uint32_t c = data->MapKey(ch);
    uint32_t prev = previous == 0 ? 0 : data->MapKey(previous);

    int widest = 0;
    bool any = false;
    for (const ActiveFontLayer& active : activeLayers) {
        const LayerSpec& layer = *active.layer;
        // Kerning and spacing apply only when there is a previous character.
        int kerning = prev != 0 ? layer.Kerning(prev, c) + layer.spacing : 0;
        const int32_t advance = layer.FindGlyph(c).advance;
        int width;
        int kern;
        if (layer.pointSize != 0) {
            width = SaturatedInt(pointSize * scale * advance / layer.pointSize);
            kern = SaturatedInt(pointSize * scale * kerning / layer.pointSize);
        } else {
            width = SaturatedInt(scale * advance);
            kern = SaturatedInt(scale * kerning);
        }
        int total = SaturatedInt(int64_t(width) + kern);
        if (!any || total > widest)
            widest = total;
        any = true;
    }
    return widest;
}

int ImageFont::CharWidth(char ch)
{
    return CharWidthKern(ch, 0);
}

int ImageFont::StringWidth(const std::string& text)
{
    int64_t width = 0;
    uint32_t previous = 0;
    for (size_t pos = 0; pos < text.size();) {
        const uint32_t key = FontData::CharKey(NextChar(text, pos));
        // Each character is kerned against the key before it, and the running sum is clamped at
        // every step.
        width = std::clamp<int64_t>(width + KeyWidthKern(key, previous), INT_MIN, INT_MAX);
        previous = key;
    }
    return static_cast<int>(width);
}

void ImageFont::DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                           const Rect& clip)
{
    RenderString(g, x, y, text, color, clip, nullptr, nullptr);
}

// The lock covers the whole call, because the pool and bucket arrays are shared. The buckets are
// reset before the early return, so a later call starts clean.
void ImageFont::RenderString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                             const Rect& clip, std::vector<Rect>* glyphRects, int* width)
{
    std::lock_guard<std::mutex> lock(gRenderLock);
    std::fill(std::begin(gBucketHead), std::end(gBucketHead), -1);
    std::fill(std::begin(gBucketTail), std::end(gBucketTail), -1);
    if (glyphRects != nullptr)
        glyphRects->clear();
    if (!data->initialized) {
        if (width != nullptr)
            *width = 0;
        return;
    }

    EnsureActiveLayers();
    Color savedColor = g->GetColor();
    bool savedTint = g->GetTintImages();
    g->SetTintImages(true);

    int used = 0;
    bool poolFull = false;
    int pen = x;
    // Whole characters: a UTF-8 sequence, or one byte read as Windows-1252.
    auto keyAt = [&](size_t& pos) { return data->MapKey(FontData::CharKey(NextChar(text, pos))); };
    size_t pos = 0;
    bool haveChar = !text.empty();
    uint32_t next = haveChar ? keyAt(pos) : 0;
    while (haveChar && !poolFull) {
        const uint32_t c = next;
        haveChar = pos < text.size();
        next = haveChar ? keyAt(pos) : 0;
        int nextPen = pen;
        for (const ActiveFontLayer& active : activeLayers) {
            // When the pool fills partway through a character, that character's placements are
            // still drawn, but the pen stays before it, so width covers only whole characters.
            if (used == kMaxPlacements) {
                poolFull = true;
                break;
            }
            const LayerSpec& layer = *active.layer;
            const GlyphData& glyph = layer.FindGlyph(c);
            double ratio = scale * (layer.pointSize != 0 ? double(pointSize) / layer.pointSize : 1.0);
            int kerning = next != 0 ? layer.Kerning(c, next) + layer.spacing : 0;
            int drawX;
            int drawY;
            int advance;
            int extra;
            // At ratio 1 the descriptor values are used exactly. Otherwise each term is scaled and
            // truncated: ratio 1.5 with ascent 10 and no offsets puts drawY at y - 15.
            if (ratio == 1.0) {
                drawX = SaturatedInt(int64_t(pen) + layer.offset.mX + glyph.offset.mX);
                drawY = SaturatedInt(int64_t(y) + glyph.offset.mY + layer.offset.mY - layer.ascent);
                advance = glyph.advance;
                extra = kerning;
            } else {
                drawX = SaturatedInt(int64_t(pen) + SaturatedInt(ratio * (layer.offset.mX + glyph.offset.mX)));
                drawY = SaturatedInt(int64_t(y) - SaturatedInt(ratio * (layer.ascent - glyph.offset.mY - layer.offset.mY)));
                advance = SaturatedInt(ratio * glyph.advance);
                extra = next != 0 ? SaturatedInt(ratio * kerning) : 0;
            }

            // For example baseOrder 0 with order -3 gives bucket 125, which is drawn before the
            // glyphs of order 0 in bucket 128.
            int bucket = std::clamp(layer.baseOrder + glyph.order + 128, 0, kBucketCount - 1);
            // The pool grows by one only past its current size, so later calls reuse its entries.
            if (used == static_cast<int>(gPlacements.size()))
                gPlacements.emplace_back();
            Placement& placement = gPlacements[used];
            placement.image = active.image;
            placement.x = drawX;
            placement.y = drawY;
            placement.rect = active.GlyphRect(c);
            placement.drawMode = layer.drawMode;
            placement.color = Color(TintChannel(layer.colorMult.red, color.red, layer.colorAdd.red),
                                    TintChannel(layer.colorMult.green, color.green, layer.colorAdd.green),
                                    TintChannel(layer.colorMult.blue, color.blue, layer.colorAdd.blue),
                                    TintChannel(layer.colorMult.alpha, color.alpha, layer.colorAdd.alpha));
            placement.next = -1;
            // Appending at the tail keeps each bucket in placement order, so equal orders draw
            // left to right and, within a character, in layer order.
            if (gBucketTail[bucket] == -1)
                gBucketHead[bucket] = used;
            else
                gPlacements[gBucketTail[bucket]].next = used;
            gBucketTail[bucket] = used;
            ++used;

            if (glyphRects != nullptr)
                glyphRects->push_back(Rect(drawX, drawY, placement.rect.mWidth, placement.rect.mHeight));
            // The pen moves by the layer reaching furthest, and never backwards: nextPen starts at
            // pen.
            nextPen = std::max(nextPen, SaturatedInt(int64_t(pen) + advance + extra));
        }
        if (!poolFull)
            pen = nextPen;
    }
    if (width != nullptr)
        *width = SaturatedInt(int64_t(pen) - x);

    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        for (int index = gBucketHead[bucket]; index != -1; index = gPlacements[index].next) {
            const Placement& placement = gPlacements[index];
            if (placement.image == nullptr)
                continue;
            // Each placement sets its own mode and puts the previous one back, so -1 draws in
            // whatever mode the context had.
            int savedMode = g->GetDrawMode();
            if (placement.drawMode != -1)
                g->SetDrawMode(placement.drawMode);
            g->SetColor(placement.color);
            g->DrawImage(placement.image, placement.x, placement.y, placement.rect);
            g->SetDrawMode(savedMode);
        }
    }
    g->SetColor(savedColor);
    g->SetTintImages(savedTint);
}

// Nothing is rebuilt here; the next measure or draw picks the layers.
void ImageFont::SetPointSize(int size)
{
    pointSize = size;
    layersCurrent = false;
}

int ImageFont::GetPointSize()
{
    return pointSize;
}

void ImageFont::SetScale(double newScale)
{
    scale = newScale;
    layersCurrent = false;
}

int ImageFont::GetDefaultPointSize()
{
    return data->defaultPointSize;
}

bool ImageFont::AddTag(const std::string& tag)
{
    // The check compares the text as given, so "bold" twice stores BOLD twice.
    if (HasTag(tag))
        return false;
    // Stored upper case, so a later lookup must pass upper case to match.
    tags.push_back(ToUpper(tag));
    layersCurrent = false;
    return true;
}

bool ImageFont::RemoveTag(const std::string& tag)
{
    // Upper-cases its argument before searching, unlike HasTag.
    auto it = std::find(tags.begin(), tags.end(), ToUpper(tag));
    if (it == tags.end())
        return false;
    tags.erase(it);
    layersCurrent = false;
    return true;
}

bool ImageFont::HasTag(const std::string& tag)
{
    return Contains(tags, tag);
}

std::string ImageFont::GetDefineText(const std::string& name)
{
    // A name with no define gives an empty string rather than failing.
    DataElement* define = data->FindDefine(name);
    return define == nullptr ? std::string() : ElementText(define);
}

} // namespace Kivo
