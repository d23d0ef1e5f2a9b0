#pragma once
#include "fonts/DescParser.h"
#include "fonts/LayerSpec.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Kivo {

class Image;
class KivoAppBase;
class MemoryImage;

// A parsed font: its layers and the images they use. Built once per
// descriptor (or width-list file) and shared by every copy of the font.
class FontData : public DescParser {
public:
    // Reads a layer image file; the result is owned by the caller. Null when
    // nothing could be read.
    using ImageLoader = MemoryImage* (*)(KivoAppBase* app, const std::string& path);
    // The one place layer images come from: the application's surface-image
    // reader unless replaced (tests hand in generated images).
    static ImageLoader sImageLoader;
    static MemoryImage* LoadImageThroughApp(KivoAppBase* app, const std::string& path);

    FontData();
    ~FontData() override;

    // Builds a one-layer font from an image of glyphs laid side by side and a
    // text file of their widths. False when the file cannot be read.
    bool LoadWidthList(KivoAppBase* application, Image* image, const std::string& fileName);

    int32_t refCount = 0;
    int32_t defaultPointSize = 0;
    uint8_t charMap[256];
    // Mappings in which either side is beyond the 256 byte characters.
    std::map<uint32_t, uint32_t> extraCharMap;

    // The key a character is stored under: its Windows-1252 byte when the
    // code page has one (so every older descriptor and string finds the
    // glyphs it always did), else its code point. The C1 controls that
    // Windows-1252 lacks share U+FFFD.
    static uint32_t CharKey(char32_t ch);
    // The key of a word holding exactly one character; false otherwise.
    static bool WordKey(const std::string& word, uint32_t& key);
    // A key through charMap and extraCharMap.
    uint32_t MapKey(uint32_t key) const
    {
        if (!extraCharMap.empty()) {
            auto it = extraCharMap.find(key);
            if (it != extraCharMap.end())
                return it->second;
        }
        return key < 256 ? charMap[key] : key;
    }
    std::map<std::string, std::unique_ptr<MemoryImage>> imageCache; // by resolved file name
    std::list<LayerSpec> layers;                                     // creation order
    std::map<std::string, LayerSpec*> layerNames;                    // upper-case names

protected:
    bool HandleCommand(const ListDataElement& params) override;

private:
    using Params = ListDataElement;

    // Parameter conversions; each reports "Invalid Paramater Type" on failure
    // (after any report of the lookup itself).
    bool GetLayer(const DataElement* param, LayerSpec*& layer);
    // Metrics, offsets and positions end up summed and scaled while text is
    // measured and drawn; no real font comes near this, so larger values are
    // refused as a parameter error rather than left to overflow.
    static constexpr int32_t kMaxMetric = 1 << 16;
    static bool IsMetric(double value) { return value >= -kMaxMetric && value <= kMaxMetric; }
    bool GetInt(const DataElement* param, int32_t& value, bool metric = true);
    bool GetWord(const DataElement* param, std::string& word);
    bool GetCheckedStringList(const DataElement* param, std::vector<std::string>& result);
    bool GetCheckedIntList(const DataElement* param, std::vector<int32_t>& result, size_t size = 0);
    bool GetCheckedDoubleList(const DataElement* param, std::vector<double>& result, size_t size);
    bool GetCheckedListValue(const DataElement* param, ListDataElement& result);
    bool CheckSameSize(size_t a, size_t b);
    LayerSpec* AddLayer(const std::string& name, const LayerSpec* source);

    bool CmdCreateHorzSpanRectList(const Params& params);
    bool CmdSetDefaultPointSize(const Params& params);
    bool CmdSetCharMap(const Params& params);
    bool CmdCreateLayer(const Params& params);
    bool CmdCreateLayerFrom(const Params& params);
    bool CmdLayerTags(const Params& params, bool required);
    bool CmdLayerPointRange(const Params& params);
    bool CmdLayerSetImage(const Params& params);
    bool CmdLayerSetDrawMode(const Params& params);
    bool CmdLayerSetColor(const Params& params, bool multiply);
    bool CmdLayerSetInt(const Params& params, int32_t LayerSpec::*field);
    bool CmdLayerSetOffset(const Params& params);
    bool CmdLayerSetCharInts(const Params& params, int32_t GlyphData::*field);
    bool CmdLayerSetImageMap(const Params& params);
    bool CmdLayerSetCharOffsets(const Params& params);
    bool CmdLayerSetKerningPairs(const Params& params);
};

} // namespace Kivo
