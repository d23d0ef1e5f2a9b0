/*
 * Runs the font descriptor commands and builds a font's layers, character maps, define lists and
 * image cache. HandleCommand upper-cases the command word, looks it up in a fixed table that
 * checks the parameter count, and hands the statement to a Cmd method. Each Cmd method converts
 * its parameters through the Get helpers, which report a parameter error and return false on bad
 * input. Layers live in a std::list, so the pointers kept in layerNames and handed to commands
 * stay valid as more layers are added. LoadWidthList builds a single unnamed layer from a plain
 * width file instead of a descriptor.
 */
#include "fonts/FontData.h"
#include "resources/LoadReport.h"

#include "app/KivoAppBase.h"
#include "fonts/Unicode.h"
#include "graphics/MemoryImage.h"
#include "platform/FileSystem.h"
#include "resources/Common.h"

// The surface-backed image type arrives with the display code; until then
// the application cannot hand out images and layer images fail to load.
#if __has_include("graphics/DDImage.h")
#include "graphics/DDImage.h"
#define KIVO_HAVE_DDIMAGE 1
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>

namespace Kivo {

// Defaults to the application reader; it can be replaced, and a null loader makes CmdLayerSetImage
// report a load failure.
FontData::ImageLoader FontData::sImageLoader = &FontData::LoadImageThroughApp;

// Null when no application is given or the surface-image type was not available at build time.
MemoryImage* FontData::LoadImageThroughApp(KivoAppBase* app, const std::string& path)
{
#ifdef KIVO_HAVE_DDIMAGE
    if (app == nullptr)
        return nullptr;
    return app->LoadSurfaceImage(path);
#else
    return nullptr;
#endif
}

// Every byte starts mapped to itself, so MapKey leaves a character unchanged until SETCHARMAP or
// the width-list case fallback changes it.
FontData::FontData()
{
    for (int i = 0; i < 256; ++i)
        charMap[i] = static_cast<uint8_t>(i);
}

FontData::~FontData() = default;

namespace {

// Null for a null element and for a list, so callers treat both as the wrong parameter type.
const SingleDataElement* AsWord(const DataElement* element)
{
    if (element == nullptr || element->isList)
        return nullptr;
    return static_cast<const SingleDataElement*>(element);
}

} // namespace

bool FontData::HandleCommand(const ListDataElement& params)
{
    using Run = std::function<bool(FontData&, const Params&)>;
    struct Command {
        const char* name;
        size_t items;
        Run run;
    };
    // The count includes the command word: CREATELAYER with one name is 2 items. The lambdas bind
    // a flag or member pointer so that one handler serves several commands. The table is static
    // and built once.
    static const Command commands[] = {
        {"CREATEHORZSPANRECTLIST", 4, &FontData::CmdCreateHorzSpanRectList},
        {"SETDEFAULTPOINTSIZE", 2, &FontData::CmdSetDefaultPointSize},
        {"SETCHARMAP", 3, &FontData::CmdSetCharMap},
        {"CREATELAYER", 2, &FontData::CmdCreateLayer},
        {"CREATELAYERFROM", 3, &FontData::CmdCreateLayerFrom},
        {"LAYERREQUIRETAGS", 3, [](FontData& f, const Params& p) { return f.CmdLayerTags(p, true); }},
        {"LAYEREXCLUDETAGS", 3, [](FontData& f, const Params& p) { return f.CmdLayerTags(p, false); }},
        {"LAYERPOINTRANGE", 4, &FontData::CmdLayerPointRange},
        {"LAYERSETPOINTSIZE", 3,
         [](FontData& f, const Params& p) { return f.CmdLayerSetInt(p, &LayerSpec::pointSize); }},
        {"LAYERSETIMAGE", 3, &FontData::CmdLayerSetImage},
        {"LAYERSETDRAWMODE", 3, &FontData::CmdLayerSetDrawMode},
        {"LAYERSETCOLORMULT", 3, [](FontData& f, const Params& p) { return f.CmdLayerSetColor(p, true); }},
        {"LAYERSETCOLORADD", 3, [](FontData& f, const Params& p) { return f.CmdLayerSetColor(p, false); }},
        {"LAYERSETASCENT", 3,
         [](FontData& f, const Params& p) { return f.CmdLayerSetInt(p, &LayerSpec::ascent); }},
        {"LAYERSETASCENTPADDING", 3,
         [](FontData& f, const Params& p) { return f.CmdLayerSetInt(p, &LayerSpec::ascentPadding); }},
        {"LAYERSETLINESPACINGOFFSET", 3,
         [](FontData& f, const Params& p) { return f.CmdLayerSetInt(p, &LayerSpec::lineSpacingOffset); }},
        {"LAYERSETOFFSET", 3, &FontData::CmdLayerSetOffset},
        {"LAYERSETCHARWIDTHS", 4,
         [](FontData& f, const Params& p) { return f.CmdLayerSetCharInts(p, &GlyphData::advance); }},
        {"LAYERSETSPACING", 3,
         [](FontData& f, const Params& p) { return f.CmdLayerSetInt(p, &LayerSpec::spacing); }},
        {"LAYERSETIMAGEMAP", 4, &FontData::CmdLayerSetImageMap},
        {"LAYERSETCHAROFFSETS", 4, &FontData::CmdLayerSetCharOffsets},
        {"LAYERSETKERNINGPAIRS", 4, &FontData::CmdLayerSetKerningPairs},
        {"LAYERSETBASEORDER", 3,
         [](FontData& f, const Params& p) { return f.CmdLayerSetInt(p, &LayerSpec::baseOrder); }},
        {"LAYERSETCHARORDERS", 4,
         [](FontData& f, const Params& p) { return f.CmdLayerSetCharInts(p, &GlyphData::order); }},
    };

    // Command words match in any case: "createLayer" and "CREATELAYER" both find the same entry.
    std::string name = ToUpper(AsWord(params.items[0].get())->word);
    for (const Command& command : commands) {
        if (name != command.name)
            continue;
        // A count mismatch stops the statement before any parameter is read, so each handler may
        // index items up to the table's count.
        if (!CheckParamCount(params, command.items))
            return false;
        return command.run(*this, params);
    }
    // "Define" and the unknown-command report.
    return DescParser::HandleCommand(params);
}

// ---- parameter conversion ----

bool FontData::GetLayer(const DataElement* param, LayerSpec*& layer)
{
    const SingleDataElement* word = AsWord(param);
    if (word != nullptr) {
        auto it = layerNames.find(ToUpper(word->word));
        if (it != layerNames.end()) {
            layer = it->second;
            return true;
        }
        ReportError("Undefined Layer");
    }
    ReportError("Invalid Paramater Type");
    return false;
}

// With metric true, which is the default, values outside ±65536 are refused as well as
// non-integers.
bool FontData::GetInt(const DataElement* param, int32_t& value, bool metric)
{
    const SingleDataElement* word = AsWord(param);
    int parsed = 0;
    if (word == nullptr || !ParseInt(word->word, &parsed) || (metric && !IsMetric(parsed))) {
        ReportError("Invalid Paramater Type");
        return false;
    }
    value = parsed;
    return true;
}

bool FontData::GetWord(const DataElement* param, std::string& result)
{
    const SingleDataElement* word = AsWord(param);
    if (word == nullptr) {
        ReportError("Invalid Paramater Type");
        return false;
    }
    result = word->word;
    return true;
}

bool FontData::GetCheckedStringList(const DataElement* param, std::vector<std::string>& result)
{
    if (GetStringList(param, result))
        return true;
    ReportError("Invalid Paramater Type");
    return false;
}

// A size of 0 accepts a list of any length; every value must still lie within the metric range.
bool FontData::GetCheckedIntList(const DataElement* param, std::vector<int32_t>& result, size_t size)
{
    if (GetIntList(param, result) && (size == 0 || result.size() == size) &&
        std::all_of(result.begin(), result.end(), [](int32_t v) { return IsMetric(v); }))
        return true;
    ReportError("Invalid Paramater Type");
    return false;
}

// Unlike the integer version, the exact size is always required.
bool FontData::GetCheckedDoubleList(const DataElement* param, std::vector<double>& result, size_t size)
{
    if (GetDoubleList(param, result) && result.size() == size &&
        std::all_of(result.begin(), result.end(), [](double v) { return IsMetric(v); }))
        return true;
    ReportError("Invalid Paramater Type");
    return false;
}

bool FontData::GetCheckedListValue(const DataElement* param, ListDataElement& result)
{
    if (GetListValue(param, result))
        return true;
    ReportError("Invalid Paramater Type");
    return false;
}

bool FontData::CheckSameSize(size_t a, size_t b)
{
    if (a == b)
        return true;
    ReportError("List Size Mismatch");
    return false;
}

// A source layer is copied whole (glyphs, tags, image pointer and so on); otherwise a fresh layer
// is built for this font.
LayerSpec* FontData::AddLayer(const std::string& name, const LayerSpec* source)
{
    if (source != nullptr)
        layers.push_back(*source);
    else
        layers.emplace_back(this);
    LayerSpec* layer = &layers.back();
    // Set after the copy as well, so the result always points back at this font.
    layer->owner = this;
    std::string key = ToUpper(name);
    // A second layer of the same name is kept, only unnamed.
    if (layerNames.count(key) != 0)
        ReportError("Layer Already Exists");
    else
        layerNames[key] = layer;
    // The layer is returned even after a duplicate-name report, and CmdCreateLayer still succeeds
    // with it.
    return layer;
}

// ---- commands ----

bool FontData::CmdCreateHorzSpanRectList(const Params& params)
{
    std::string name;
    std::vector<int32_t> rect;
    std::vector<int32_t> widths;
    if (!GetWord(params.items[1].get(), name) || !GetCheckedIntList(params.items[2].get(), rect, 4) ||
        !GetCheckedIntList(params.items[3].get(), widths))
        return false;

    // Each entry is a four-word list of x, y, width, height. Example: rect {10, 5, 100, 20} with
    // widths {3, 4} gives "10 5 3 20" then "13 5 4 20".
    auto list = std::make_unique<ListDataElement>();
    // Each span starts where the last ended; a run of widths that would carry
    // x past what an int holds cannot describe a picture.
    int64_t x = rect[0];
    for (int32_t width : widths) {
        if (x < INT32_MIN || x > INT32_MAX) {
            ReportError("Invalid Paramater Type");
            return false;
        }
        auto entry = std::make_unique<ListDataElement>();
        for (int64_t value : {x, int64_t(rect[1]), int64_t(width), int64_t(rect[3])})
            entry->items.push_back(std::make_unique<SingleDataElement>(std::to_string(value)));
        list->items.push_back(std::move(entry));
        x += width;
    }
    // Stored in the same table as Define, upper-cased, replacing any earlier define of that name.
    defines[ToUpper(name)] = std::move(list);
    return true;
}

bool FontData::CmdSetDefaultPointSize(const Params& params)
{
    return GetInt(params.items[1].get(), defaultPointSize);
}

uint32_t FontData::CharKey(char32_t ch)
{
    const int byte = UnicodeToCp1252(ch);
    if (byte >= 0)
        return static_cast<uint32_t>(byte);
    // Example: U+20AC has a Windows-1252 byte and is stored under it; U+0081 has none and is below
    // 0x100, so it gets 0xFFFD; U+4E2D stays 0x4E2D.
    return ch < 0x100 ? 0xFFFD : static_cast<uint32_t>(ch);
}

bool FontData::WordKey(const std::string& word, uint32_t& key)
{
    char32_t ch = 0;
    if (!SingleChar(word, ch))
        return false;
    key = CharKey(ch);
    return true;
}

// A pair whose word is not a single character fails the command but the remaining pairs are still
// applied.
bool FontData::CmdSetCharMap(const Params& params)
{
    std::vector<std::string> from;
    std::vector<std::string> to;
    if (!GetCheckedStringList(params.items[1].get(), from) ||
        !GetCheckedStringList(params.items[2].get(), to) || !CheckSameSize(from.size(), to.size()))
        return false;
    bool ok = true;
    for (size_t i = 0; i < from.size(); ++i) {
        uint32_t source = 0;
        uint32_t target = 0;
        if (!WordKey(from[i], source) || !WordKey(to[i], target)) {
            ok = false;
            continue;
        }
        // The extra entry is erased because MapKey consults extraCharMap first and would otherwise
        // shadow the new byte mapping.
        if (source < 256 && target < 256) {
            charMap[source] = static_cast<uint8_t>(target);
            extraCharMap.erase(source);
        } else {
            extraCharMap[source] = target;
        }
    }
    return ok;
}

bool FontData::CmdCreateLayer(const Params& params)
{
    std::string name;
    if (!GetWord(params.items[1].get(), name))
        return false;
    AddLayer(name, nullptr);
    return true;
}

bool FontData::CmdCreateLayerFrom(const Params& params)
{
    std::string name;
    LayerSpec* source = nullptr;
    if (!GetWord(params.items[1].get(), name) || !GetLayer(params.items[2].get(), source))
        return false;
    AddLayer(name, source);
    return true;
}

bool FontData::CmdLayerTags(const Params& params, bool required)
{
    LayerSpec* layer = nullptr;
    std::vector<std::string> tags;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedStringList(params.items[2].get(), tags))
        return false;
    // Tags are upper-cased and appended, so repeated commands add to the list rather than replace
    // it.
    std::vector<std::string>& target = required ? layer->requiredTags : layer->excludedTags;
    for (const std::string& tag : tags)
        target.push_back(ToUpper(tag));
    return true;
}

bool FontData::CmdLayerPointRange(const Params& params)
{
    LayerSpec* layer = nullptr;
    int32_t low = 0;
    int32_t high = 0;
    // Only compared, never summed: any int will do.
    if (!GetLayer(params.items[1].get(), layer) || !GetInt(params.items[2].get(), low, false) ||
        !GetInt(params.items[3].get(), high, false))
        return false;
    layer->minPointSize = low;
    layer->maxPointSize = high;
    return true;
}

bool FontData::CmdLayerSetImage(const Params& params)
{
    LayerSpec* layer = nullptr;
    std::string fileName;
    if (!GetLayer(params.items[1].get(), layer))
        return false;
    if (!GetString(params.items[2].get(), fileName)) {
        ReportError("Invalid Paramater Type");
        return false;
    }
    // A relative file name is resolved against the descriptor's own directory.
    std::string path = ResolvePath(fileName, DirectoryOf(descriptorPath));
    // Layers naming the same resolved file share one image and one load.
    auto cached = imageCache.find(path);
    if (cached != imageCache.end()) {
        layer->image = cached->second.get();
        return true;
    }
    // The cache owns the image; layers keep only a raw pointer, valid while this FontData lives.
    std::unique_ptr<MemoryImage> image(sImageLoader != nullptr ? sImageLoader(app, path) : nullptr);
    if (image == nullptr) {
        ReportError("Failed to Load Image");
        return false;
    }
    // Palletized once, before caching, so every layer sharing the file sees the same converted
    // image.
    image->Palletize();
    layer->image = image.get();
    imageCache[path] = std::move(image);
    return true;
}

bool FontData::CmdLayerSetDrawMode(const Params& params)
{
    LayerSpec* layer = nullptr;
    int32_t mode = 0;
    if (!GetLayer(params.items[1].get(), layer) || !GetInt(params.items[2].get(), mode))
        return false;
    // Only modes 0 and 1 are accepted, even though GetInt allowed any metric value.
    if (mode != 0 && mode != 1) {
        ReportError("Invalid Paramater Type");
        return false;
    }
    layer->drawMode = mode;
    return true;
}

bool FontData::CmdLayerSetColor(const Params& params, bool multiply)
{
    LayerSpec* layer = nullptr;
    std::vector<double> values;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedDoubleList(params.items[2].get(), values, 4))
        return false;
    // Components are scaled by 255 and truncated, not clamped: 0.5 gives 127, and 2.0 gives 510.
    Color color(static_cast<int>(values[0] * 255), static_cast<int>(values[1] * 255),
                static_cast<int>(values[2] * 255), static_cast<int>(values[3] * 255));
    (multiply ? layer->colorMult : layer->colorAdd) = color;
    return true;
}

bool FontData::CmdLayerSetInt(const Params& params, int32_t LayerSpec::*field)
{
    LayerSpec* layer = nullptr;
    int32_t value = 0;
    if (!GetLayer(params.items[1].get(), layer) || !GetInt(params.items[2].get(), value))
        return false;
    // Writes whichever LayerSpec field the dispatch table bound, such as pointSize or spacing.
    layer->*field = value;
    return true;
}

bool FontData::CmdLayerSetOffset(const Params& params)
{
    LayerSpec* layer = nullptr;
    std::vector<int32_t> offset;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedIntList(params.items[2].get(), offset, 2))
        return false;
    layer->offset = Point(offset[0], offset[1]);
    return true;
}

bool FontData::CmdLayerSetCharInts(const Params& params, int32_t GlyphData::*field)
{
    LayerSpec* layer = nullptr;
    std::vector<std::string> chars;
    std::vector<int32_t> values;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedStringList(params.items[2].get(), chars) ||
        !GetCheckedIntList(params.items[3].get(), values) || !CheckSameSize(chars.size(), values.size()))
        return false;
    bool ok = true;
    for (size_t i = 0; i < chars.size(); ++i) {
        uint32_t key = 0;
        if (!WordKey(chars[i], key)) {
            ok = false;
            continue;
        }
        // The same handler writes advance or order, chosen by the member pointer from the table.
        layer->GlyphFor(key).*field = values[i];
    }
    return ok;
}

bool FontData::CmdLayerSetImageMap(const Params& params)
{
    LayerSpec* layer = nullptr;
    std::vector<std::string> chars;
    ListDataElement rects;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedStringList(params.items[2].get(), chars) ||
        !GetCheckedListValue(params.items[3].get(), rects) ||
        !CheckSameSize(chars.size(), rects.items.size()))
        return false;
    // The image must come first: LAYERSETIMAGE has to run before this command on the same layer.
    if (layer->image == nullptr) {
        ReportError("Layer image not set");
        return false;
    }
    int imageWidth = layer->image->GetWidth();
    int imageHeight = layer->image->GetHeight();
    bool ok = true;
    for (size_t i = 0; i < chars.size(); ++i) {
        std::vector<int32_t> r;
        // A malformed rectangle stops the command at once, while a bad character word only marks
        // failure. Example: in an image 100 wide, {90, 0, 20, 10} reaches 110 and is rejected.
        if (!GetCheckedIntList(rects.items[i].get(), r, 4))
            return false;
        // Bounds in 64 bits so huge values cannot wrap into range.
        if (r[0] < 0 || r[1] < 0 || int64_t(r[0]) + r[2] > imageWidth || int64_t(r[1]) + r[3] > imageHeight) {
            ReportError("Image rectangle out of bounds");
            return false;
        }
        uint32_t key = 0;
        if (!WordKey(chars[i], key)) {
            ok = false;
            continue;
        }
        layer->GlyphFor(key).imageRect = Rect(r[0], r[1], r[2], r[3]);
    }
    // The layer height is the largest rectangle height plus vertical offset over every glyph,
    // using offsets as they stand when this runs; a glyph 20 high with offset y of -3 counts as
    // 17.
    int32_t height = layer->glyphs[0].imageRect.mHeight + layer->glyphs[0].offset.mY;
    for (const GlyphData& glyph : layer->glyphs)
        height = std::max(height, glyph.imageRect.mHeight + glyph.offset.mY);
    for (const auto& [key, glyph] : layer->extraGlyphs)
        height = std::max(height, glyph.imageRect.mHeight + glyph.offset.mY);
    layer->height = height;
    return ok;
}

bool FontData::CmdLayerSetCharOffsets(const Params& params)
{
    LayerSpec* layer = nullptr;
    std::vector<std::string> chars;
    ListDataElement offsets;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedStringList(params.items[2].get(), chars) ||
        !GetCheckedListValue(params.items[3].get(), offsets) ||
        !CheckSameSize(chars.size(), offsets.items.size()))
        return false;
    bool ok = true;
    for (size_t i = 0; i < chars.size(); ++i) {
        std::vector<int32_t> offset;
        if (!GetCheckedIntList(offsets.items[i].get(), offset, 2))
            return false;
        uint32_t key = 0;
        if (!WordKey(chars[i], key)) {
            ok = false;
            continue;
        }
        layer->GlyphFor(key).offset = Point(offset[0], offset[1]);
    }
    return ok;
}

bool FontData::CmdLayerSetKerningPairs(const Params& params)
{
    LayerSpec* layer = nullptr;
    std::vector<std::string> pairs;
    std::vector<int32_t> values;
    if (!GetLayer(params.items[1].get(), layer) || !GetCheckedStringList(params.items[2].get(), pairs) ||
        !GetCheckedIntList(params.items[3].get(), values) || !CheckSameSize(pairs.size(), values.size()))
        return false;
    bool ok = true;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Two characters, each one byte or one UTF-8 sequence.
        size_t firstLength = 0;
        size_t secondLength = 0;
        // The comma operators decode first, then test. The pair must be exactly two characters:
        // "AV" gives lengths 1 and 1, summing to 2, while "AVA" sums to 2 against a size of 3 and
        // is skipped.
        if (pairs[i].empty() || (DecodeCharAt(pairs[i], 0, firstLength), firstLength >= pairs[i].size()) ||
            (DecodeCharAt(pairs[i], firstLength, secondLength), firstLength + secondLength != pairs[i].size())) {
            ok = false;
            continue;
        }
        const uint32_t first = CharKey(DecodeCharAt(pairs[i], 0, firstLength));
        const uint32_t second = CharKey(DecodeCharAt(pairs[i], firstLength, secondLength));
        // Only the low byte is kept, read as signed: 200 becomes -56, and -3 stays -3.
        layer->SetKerning(first, second, static_cast<int8_t>(static_cast<uint8_t>(values[i] & 0xFF)));
    }
    return ok;
}

// ---- width-list fonts ----

namespace {

// Reads whitespace-separated integers and characters from raw file bytes, keeping position between
// calls.
struct TokenReader {
    const std::vector<uint8_t>& bytes;
    size_t position = 0;

    void SkipBlanks()
    {
        while (position < bytes.size() && std::isspace(bytes[position]))
            ++position;
    }
    // Example: "  -12x" gives -12 and leaves position at 'x'. Digits past the int range are still
    // consumed, and the result is clamped to 2147483647 (or its negative).
    bool ReadInt(int32_t& value)
    {
        SkipBlanks();
        size_t start = position;
        if (position < bytes.size() && (bytes[position] == '-' || bytes[position] == '+'))
            ++position;
        size_t digits = position;
        int64_t result = 0;
        while (position < bytes.size() && std::isdigit(bytes[position])) {
            // Accumulation stops once the limit is reached, so the int64 can never overflow
            // however many digits follow.
            if (result < 0x7FFFFFFF)
                result = result * 10 + (bytes[position] - '0');
            ++position;
        }
        // With no digits, position goes back to before any sign, so a lone "-" is not consumed.
        if (position == digits) {
            position = start;
            return false;
        }
        if (result > 0x7FFFFFFF)
            result = 0x7FFFFFFF;
        value = static_cast<int32_t>(bytes[start] == '-' ? -result : result);
        return true;
    }
    // One character: a UTF-8 sequence, or one byte read as Windows-1252.
    bool ReadChar(uint32_t& key)
    {
        SkipBlanks();
        if (position >= bytes.size())
            return false;
        // At most four bytes are decoded, the longest UTF-8 sequence, and position advances by the
        // length the decoder reports.
        const size_t end = std::min(bytes.size(), position + 4);
        const std::string window(bytes.begin() + static_cast<ptrdiff_t>(position),
                                 bytes.begin() + static_cast<ptrdiff_t>(end));
        size_t length = 0;
        key = FontData::CharKey(DecodeCharAt(window, 0, length));
        position += length;
        return true;
    }
};

} // namespace

// The file holds the space advance, then the ascent, then pairs of a character and its width.
// Example: "4 12 a 5 b 6" gives space 4, ascent 12, 'a' at x 0 width 5, and 'b' at x 5 width 6.
bool FontData::LoadWidthList(KivoAppBase* application, Image* image, const std::string& fileName)
{
    app = application;
    // The layer exists before the file is read, so a read failure still leaves it attached to this
    // font.
    LayerSpec* layer = AddLayer("", nullptr);
    layer->image = image;
    // Each glyph rectangle spans the full image height; the ascent defaults to it until the file
    // gives one.
    int imageHeight = image != nullptr ? image->GetHeight() : 0;
    layer->height = imageHeight;
    layer->ascent = imageHeight;

    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(fileName, bytes)) {
        ReportLoadFailure("font", fileName, LoadFailureReason(fileName, "width list"));
        return false;
    }

    TokenReader reader{bytes};
    int32_t value = 0;
    // A missing or out-of-range space advance or ascent skips everything after it, leaving the
    // defaults.
    if (reader.ReadInt(value) && IsMetric(value)) {
        layer->glyphs[static_cast<uint8_t>(' ')].advance = value;
        if (reader.ReadInt(value) && IsMetric(value)) {
            layer->ascent = value;
            int32_t x = 0;
            uint32_t c = 0;
            int32_t width = 0;
            // Malformed input ends the list; what was read so far stays.
            while (reader.ReadChar(c) && reader.ReadInt(width) && IsMetric(width)) {
                layer->GlyphFor(c).imageRect = Rect(x, 0, width, imageHeight);
                layer->GlyphFor(c).advance = width;
                // Summed in 64 bits so that a long run of widths cannot wrap the next x position.
                int64_t next = int64_t(x) + width;
                if (next < INT32_MIN || next > INT32_MAX)
                    break; // no picture is that wide: the list ends here
                x = static_cast<int32_t>(next);
            }
        }
    }

    // A font drawn with one case only still shows the other case.
    for (int upper = 'A'; upper <= 'Z'; ++upper) {
        int lower = upper - 'A' + 'a';
        // An advance of 0 counts as an undrawn letter. Example: if only 'A' has a width, 'a' is
        // mapped to 'A' in charMap.
        bool hasUpper = layer->glyphs[upper].advance != 0;
        bool hasLower = layer->glyphs[lower].advance != 0;
        if (!hasUpper && hasLower)
            charMap[upper] = static_cast<uint8_t>(lower);
        else if (!hasLower && hasUpper)
            charMap[lower] = static_cast<uint8_t>(upper);
    }
    // Set only when the file was read, even if its contents ended early.
    initialized = true;
    return true;
}

} // namespace Kivo
