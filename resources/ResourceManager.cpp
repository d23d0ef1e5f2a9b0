/*
 * Reads an XML resource manifest into image, sound and font records, each kept under an id and the
 * id of its Resources group, then loads the files those records name. ReadManifest must run first.
 * StartGroup sets cursors that LoadNext advances by one loaded record per call, and LoadWholeGroup
 * repeats LoadNext until the group is done. Report keeps only the first error, and while that
 * error is set no further loading happens. The ById look-ups throw for records that are missing or
 * unloaded, and UnloadGroup frees loaded data but keeps the records.
 */
#include "resources/ResourceManager.h"
#include "resources/LoadReport.h"

#include "app/KivoAppBase.h"
#include "platform/FileSystem.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"

#include "app/KivoAppBase.h"
#include "fonts/FontData.h"
#include "fonts/ImageFont.h"
#include "graphics/MemoryImage.h"
#include "resources/Common.h"
#include "resources/ImageLib.h"
#include "resources/XMLParser.h"
#include "sound/SoundManager.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace Kivo {

namespace {

bool Has(const XMLItem& item, const char* name)
{
    return item.attrs.find(name) != item.attrs.end();
}

// The attribute's value, or empty when absent.
std::string Value(const XMLItem& item, const char* name)
{
    auto it = item.attrs.find(name);
    return it == item.attrs.end() ? std::string() : it->second;
}

// Lenient decimal: leading whitespace, an optional sign, digits; anything
// else ends the number, and no digits give 0.
int32_t LenientInt(const std::string& text, size_t pos = 0)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    // "  -12abc" gives -12, "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
    int64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos++] - '0');
        // The cap is INT_MAX + 1 rather than INT_MAX so that "-2147483648" still reaches INT_MIN
        // once negated; a positive INT_MAX + 1 is brought back to INT_MAX below.
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1; // saturate instead of overflowing
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int32_t>(value);
}

// A number at the start and after every ','.
std::vector<int> LenientIntList(const std::string& text)
{
    std::vector<int> values;
    size_t pos = 0;
    for (;;) {
        // The first number is read before any comma is looked for: "5, 7,,x" gives 5, 7, 0, 0, and
        // an empty text gives a single 0.
        values.push_back(LenientInt(text, pos));
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return values;
}

std::string WithoutTrailingSeparator(const std::string& path)
{
    return StripTrailingSeparator(path);
}


} // namespace

// ---------------------------------------------------------------------------
// Records.

ImageRes::~ImageRes()
{
    // The record owns the MemoryImage it hands out; it is freed here and in Unload, so pointers
    // from ImageById dangle after either.
    delete loadedImage;
}

void ImageRes::Unload()
{
    delete loadedImage;
    // A null pointer marks the record as unloaded, so LoadNext loads it again on the next pass
    // over its group.
    loadedImage = nullptr;
}

FontRes::~FontRes()
{
    // Owns both the font and, when the font came from an "image" attribute, that image.
    delete loadedFont;
    delete ownImage;
}

void FontRes::Unload()
{
    delete loadedFont;
    loadedFont = nullptr;
    delete ownImage;
    ownImage = nullptr;
}

// ---------------------------------------------------------------------------
// Manager.

ResourceManager::ResourceManager(KivoAppBase* application)
    : imageCursor(images.end()), soundCursor(sounds.end()), fontCursor(fonts.end()),
      app(application)
{
}

ResourceManager::~ResourceManager() = default;

// Only the first error is kept; later calls change nothing. It always returns false so that
// parsers can write "return Report(...)". The line and file are added only while the manifest
// reader exists, so errors met while loading carry no position.
bool ResourceManager::Report(const std::string& text)
{
    if (hasError)
        return false;
    hasError = true;
    message = text;
    if (reader) {
        if (reader->LineNumber() > 0)
            message += " on Line " + std::to_string(reader->LineNumber());
        if (!reader->FileName().empty())
            message += " in File '" + reader->FileName() + "'";
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reading the manifest.

bool ResourceManager::ReadManifest(const std::string& fileName)
{
    reader = std::make_unique<XMLParser>();
    if (!reader->Open(fileName))
        Report("Resource file not found: " + fileName);

    XMLItem item;
    // The first opening tag decides whether the file is accepted: anything but ResourceManifest is
    // refused, and non-tag items before it are skipped.
    bool foundRoot = false;
    if (!reader->Failed()) {
        for (;;) {
            if (!reader->ReadItem(item)) {
                if (reader->Failed())
                    Report(reader->ErrorMessage());
                break;
            }
            if (item.kind == ITEM_OPEN) {
                foundRoot = item.text == "ResourceManifest";
                break;
            }
        }
    }
    if (!foundRoot)
        Report("Expecting ResourceManifest tag");

    if (!reader->Failed()) {
        while (reader->ReadItem(item)) {
            if (item.kind == ITEM_OPEN) {
                if (item.text != "Resources") {
                    Report("Invalid Section '" + item.text + "'");
                    break;
                }
                // currentGroup is set before ReadGroup so that AddRecord tags every record of this
                // section with it.
                currentGroup = Value(item, "id");
                if (currentGroup.empty()) {
                    Report("No id specified.");
                    break;
                }
                if (!ReadGroup(item))
                    break;
            } else if (item.kind == ITEM_TEXT) {
                Report("Element Not Expected '" + item.text + "'");
                break;
            }
            // End tags and directives are skipped: the root need not be closed.
        }
    }

    if (reader->Failed())
        Report(reader->ErrorMessage());
    reader.reset();
    // A failed manifest is also reported through ReportLoadFailure, which gives what is wrong with
    // the file itself ahead of the parse message.
    if (hasError) {
        std::string problem = FileProblem(fileName);
        ReportLoadFailure("resource manifest", fileName, problem.empty() ? ErrorMessage() : problem);
    }
    return !hasError;
}

bool ResourceManager::ReadGroup(XMLItem& item)
{
    // Each Image, Sound, Font or SetDefaults tag must be followed directly by its close tag, so
    // elements hold no children. The call returns true at the close of the section and false when
    // the reader runs out or fails; ReadManifest reports a reader failure.
    for (;;) {
        if (!reader->ReadItem(item))
            return false;
        if (item.kind == ITEM_OPEN) {
            bool ok;
            if (item.text == "Image")
                ok = ReadImageElement(item);
            else if (item.text == "Sound")
                ok = ReadSoundElement(item);
            else if (item.text == "Font")
                ok = ReadFontElement(item);
            else if (item.text == "SetDefaults")
                ok = ReadSetDefaults(item);
            else
                return Report("Invalid Section '" + item.text + "'");
            if (!ok || !reader->ReadItem(item))
                return false;
            if (item.kind != ITEM_CLOSE)
                return Report("Unexpected element found.");
        } else if (item.kind == ITEM_TEXT) {
            return Report("Element Not Expected '" + item.text + "'");
        } else if (item.kind == ITEM_CLOSE) {
            return true;
        }
    }
}

bool ResourceManager::ReadSetDefaults(const XMLItem& item)
{
    if (Has(item, "path"))
        pathPrefix = WithoutTrailingSeparator(Value(item, "path")) + "/";
    if (Has(item, "idprefix"))
        idPrefix = WithoutTrailingSeparator(Value(item, "idprefix"));
    return true;
}

template <typename Res>
bool ResourceManager::AddRecord(const XMLItem& item, std::unique_ptr<Res> res, ResMap<Res>& map,
                                Res** added)
{
    std::string path = Value(item, "path");
    if (path.empty())
        return Report("No path specified.");
    // A path starting with '!' is kept as written, without pathPrefix. "!program" marks a resource
    // the program supplies, which LoadNext never loads; LoadFontRecord reads "!ref:" paths.
    if (path[0] == '!') {
        res->filePath = path;
        res->programSupplied = path == "!program";
    } else {
        res->filePath = pathPrefix + path;
    }
    // Without an id attribute the id comes from FileNameOf(filePath, true); idPrefix is added
    // either way.
    std::string id = idPrefix + (Has(item, "id") ? Value(item, "id") : FileNameOf(res->filePath, true));
    res->groupId = currentGroup;
    // try_emplace with a null placeholder checks and inserts in one look-up; on a duplicate the
    // new record is destroyed with "res" and the first definition stays.
    auto [it, inserted] = map.try_emplace(id, nullptr);
    if (!inserted)
        return Report("Resource already defined.");
    it->second = std::move(res);
    *added = it->second.get();
    return true;
}

bool ResourceManager::ReadImageElement(const XMLItem& item)
{
    ImageRes* res = nullptr;
    if (!AddRecord(item, std::make_unique<ImageRes>(), images, &res))
        return false;

    // Explicit alpha files take pathPrefix too, and either one turns off the companion search in
    // LoadImageRecord.
    if (Has(item, "alphaimage"))
        res->alphaFile = pathPrefix + Value(item, "alphaimage");
    if (Has(item, "alphagrid"))
        res->alphaGridFile = pathPrefix + Value(item, "alphagrid");
    // These flags depend only on whether the attribute is present; its value is never read.
    res->searchAlphaFile = !Has(item, "noalpha");
    res->makePalette = !Has(item, "nopal");
    res->prefer4444 = Has(item, "a4r4g4b4");
    res->prefer8888 = Has(item, "a8r8g8b8");
    res->surfaceNow = Has(item, "ddsurface");
    res->minimalTiles = Has(item, "minsubdivide");
    if (Has(item, "rows"))
        res->celRows = LenientInt(Value(item, "rows"));
    if (Has(item, "cols"))
        res->celCols = LenientInt(Value(item, "cols"));

    CelAnimation& anim = res->animation;
    std::string kind = ToLower(Value(item, "anim"));
    // "anim" is compared after ToLower. When it is absent or "none", the delay and frame
    // attributes are not read.
    if (!Has(item, "anim") || kind == "none") {
        anim.kind = 0;
        return true;
    }
    if (kind == "once")
        anim.kind = 1;
    else if (kind == "pingpong")
        anim.kind = 2;
    else if (kind == "loop")
        anim.kind = 3;
    else
        return Report("Invalid animation type.");

    if (Has(item, "framedelay"))
        anim.defaultDelay = LenientInt(Value(item, "framedelay"));
    // These give 0 when absent, and 0 applies nothing below.
    int32_t beginDelay = LenientInt(Value(item, "begindelay"));
    int32_t endDelay = LenientInt(Value(item, "enddelay"));
    if (Has(item, "perframedelay"))
        anim.delays = LenientIntList(Value(item, "perframedelay"));
    if (Has(item, "framemap"))
        anim.celOrder = LenientIntList(Value(item, "framemap"));

    // The larger of rows and cols counts the cels, so a strip in either direction gives one frame
    // per cel: rows=1 and cols=8 give 8 frames.
    int cels = std::max(res->celRows, res->celCols);
    anim.frameCount = std::max(cels, 1);
    if (anim.defaultDelay < 1)
        anim.defaultDelay = 1;
    // Ping-pong replaces any framemap with a forward run and then a backward run that skips both
    // ends: 4 cels give 0,1,2,3,2,1, which is six frames.
    if (anim.kind == 2 && cels > 1) {
        anim.celOrder.clear();
        for (int i = 0; i < cels; ++i)
            anim.celOrder.push_back(i);
        for (int i = cels - 2; i >= 1; --i)
            anim.celOrder.push_back(i);
    }
    if (!anim.celOrder.empty())
        anim.frameCount = static_cast<int>(anim.celOrder.size());
    // begindelay overrides the first frame's delay and enddelay the last frame's, growing the list
    // as needed.
    if (beginDelay > 0) {
        if (anim.delays.empty())
            anim.delays.resize(1, 0);
        anim.delays[0] = beginDelay;
    }
    if (endDelay > 0) {
        if (static_cast<int>(anim.delays.size()) < anim.frameCount)
            anim.delays.resize(anim.frameCount, 0);
        anim.delays[anim.frameCount - 1] = endDelay;
    }
    // The list is cut or padded to frameCount, and each delay below 1 becomes defaultDelay. With
    // frameCount 3, framedelay 10 and perframedelay "5,0", the delays become 5, 10, 10 and
    // totalTime is 25. Without per-frame delays totalTime is frameCount * defaultDelay; both
    // totals are capped at INT_MAX.
    if (!anim.delays.empty()) {
        anim.delays.resize(anim.frameCount, 0);
        int64_t total = 0;
        for (int& d : anim.delays) {
            if (d < 1)
                d = anim.defaultDelay;
            total += d;
        }
        anim.totalTime = static_cast<int>(std::min<int64_t>(total, INT_MAX));
    } else {
        anim.totalTime = static_cast<int>(
            std::min<int64_t>(int64_t(anim.frameCount) * anim.defaultDelay, INT_MAX));
    }
    return true;
}

bool ResourceManager::ReadSoundElement(const XMLItem& item)
{
    SoundRes* res = nullptr;
    if (!AddRecord(item, std::make_unique<SoundRes>(), sounds, &res))
        return false;
    if (Has(item, "volume"))
        std::sscanf(Value(item, "volume").c_str(), "%lf", &res->baseVolume);
    if (Has(item, "pan"))
        res->basePan = LenientInt(Value(item, "pan"));
    return true;
}

bool ResourceManager::ReadFontElement(const XMLItem& item)
{
    FontRes* res = nullptr;
    if (!AddRecord(item, std::make_unique<FontRes>(), fonts, &res))
        return false;
    res->imageFile = Value(item, "image");
    res->tagList = Value(item, "tags");
    return true;
}

// ---------------------------------------------------------------------------
// Loading.

void ResourceManager::StartGroup(const std::string& group)
{
    // An empty group name selects every record (see inGroup in LoadNext); all three cursors
    // restart at the beginning.
    currentGroup = group;
    imageCursor = images.begin();
    soundCursor = sounds.begin();
    fontCursor = fonts.begin();
}

bool ResourceManager::LoadWholeGroup(const std::string& group)
{
    // Clearing the error here is what lets loading resume after a failure, since LoadNext refuses
    // to run while hasError is set.
    message.clear();
    hasError = false;
    StartGroup(group);
    while (LoadNext()) {
    }
    return !hasError;
}

bool ResourceManager::LoadNext()
{
    if (hasError)
        return false;
    auto inGroup = [this](const BaseRes& res) {
        return currentGroup.empty() || res.groupId == currentGroup;
    };

    // Images of the group first, then its sounds, then its fonts, each in id
    // order. A successful load moves the cursor on; a failed one leaves it.
    for (; imageCursor != images.end(); ++imageCursor) {
        ImageRes* res = imageCursor->second.get();
        // Loaded and program-supplied records are skipped, so after UnloadGroup only what was
        // unloaded is loaded again.
        if (!inGroup(*res) || res->loadedImage || res->programSupplied)
            continue;
        // Every false return of the loaders goes through Report, so the cursor stays on the failed
        // record and later calls stop at hasError.
        if (!LoadImageRecord(res))
            return false;
        ++imageCursor;
        return true;
    }
    for (; soundCursor != sounds.end(); ++soundCursor) {
        SoundRes* res = soundCursor->second.get();
        // A slot of -1 means no sound slot has been assigned yet.
        if (!inGroup(*res) || res->slot != -1 || res->programSupplied)
            continue;
        if (!LoadSoundRecord(res))
            return false;
        ++soundCursor;
        return true;
    }
    for (; fontCursor != fonts.end(); ++fontCursor) {
        FontRes* res = fontCursor->second.get();
        if (!inGroup(*res) || res->loadedFont || res->programSupplied)
            continue;
        if (!LoadFontRecord(res))
            return false;
        ++fontCursor;
        return true;
    }
    // False also means nothing is left to load, so callers tell the end from an error by hasError,
    // as LoadWholeGroup does.
    return false;
}

bool ResourceManager::LoadSoundRecord(SoundRes* res)
{
    // Slots come from nextSlot, which only grows. The base volume is applied only when it is not
    // negative, and the pan only when it is non-zero.
    SoundManager* soundManager = app ? app->mSoundManager : nullptr;
    if (!soundManager || !soundManager->LoadSoundFile(nextSlot, res->filePath))
        return Report(FormatString("Failed to load sound: %s", res->filePath.c_str()));
    if (res->baseVolume >= 0)
        soundManager->SetSoundBaseVolume(nextSlot, res->baseVolume);
    if (res->basePan != 0)
        soundManager->SetSoundBasePan(nextSlot, res->basePan);
    res->slot = nextSlot++;
    return true;
}

MemoryImage* ResourceManager::NewImage()
{
    // Images live on display surfaces once there is a display; before it (and
    // in tools without one) they stay in memory.
    if (app && app->mDisplay)
        return new DDImage(app->mDisplay);
    return new MemoryImage();
}

bool ResourceManager::LoadImageRecord(ImageRes* res)
{
    // The companion search runs only when neither alphaimage nor alphagrid was given.
    bool lookForAlpha = res->searchAlphaFile && res->alphaFile.empty() && res->alphaGridFile.empty();
    std::unique_ptr<ImageLib::Image> pixels = ImageLib::ReadImageOrSay(res->filePath, lookForAlpha);
    if (!pixels)
        return Report(FormatString("Failed to load image: %s", res->filePath.c_str()));

    if (!res->alphaFile.empty()) {
        std::unique_ptr<ImageLib::Image> alpha = ImageLib::ReadImageOrSay(res->alphaFile, true);
        if (!alpha)
            return Report(FormatString("Failed to load image: %s", res->alphaFile.c_str()));
        if (alpha->width != pixels->width || alpha->height != pixels->height)
            return Report(FormatString("AlphaImage size mismatch between %s and %s",
                                       res->filePath.c_str(), res->alphaFile.c_str()));
        // The low byte of each alpha pixel, its blue channel, becomes that pixel's alpha; the two
        // sizes must match exactly.
        for (size_t i = 0; i < pixels->pixels.size(); ++i)
            pixels->pixels[i] = (pixels->pixels[i] & 0x00FFFFFFu) | (alpha->pixels[i] << 24);
    }

    if (!res->alphaGridFile.empty()) {
        std::unique_ptr<ImageLib::Image> grid = ImageLib::ReadImageOrSay(res->alphaGridFile, true);
        if (!grid)
            return Report(FormatString("Failed to load image: %s", res->alphaGridFile.c_str()));
        // Zero or negative cel counts cannot describe a grid: they count as a
        // size mismatch rather than a division by zero.
        bool fits = res->celCols >= 1 && res->celRows >= 1 &&
                    grid->width == pixels->width / res->celCols &&
                    grid->height == pixels->height / res->celRows;
        if (!fits)
            return Report(FormatString("GridAlphaImage size mismatch between %s and %s",
                                       res->filePath.c_str(), res->alphaGridFile.c_str()));
        // The grid holds one cel's alpha and is laid over every cel. A 256 x 64 image with cols=4
        // and rows=1 needs a 64 x 64 grid. Integer division lets a 250-wide image take a 62-wide
        // grid, and its last two columns keep their own alpha.
        const int celWidth = grid->width;
        const int celHeight = grid->height;
        for (int r = 0; r < res->celRows; ++r)
            for (int c = 0; c < res->celCols; ++c)
                for (int y = 0; y < celHeight; ++y)
                    for (int x = 0; x < celWidth; ++x) {
                        // This is row r * celHeight + y of the full image, at column c * celWidth
                        // + x.
                        uint32_t& p = pixels->pixels[static_cast<size_t>(r * celHeight + y) *
                                                         pixels->width +
                                                     c * celWidth + x];
                        p = (p & 0x00FFFFFFu) | (grid->pixels[y * celWidth + x] << 24);
                    }
    }

    MemoryImage* image = NewImage();
    image->TakeBits(std::move(pixels->pixels), pixels->width, pixels->height);
    res->loadedImage = image;

    if (res->surfaceNow) {
        image->UpdateAlphaFlags();
        // Only opaque images go to a surface. NewImage makes a DDImage only when app->mDisplay
        // exists, so a successful cast guarantees a display to read below.
        if (auto* surface = dynamic_cast<DDImage*>(image); surface && !image->mHasAlpha) {
            // In 3D the conversion waits for the display's next initialisation.
            if (app->mDisplay->mIs3D)
                surface->mSurfaceOnly = true;
            else
                surface->MakeSurfaceOnly();
        }
    }
    if (res->makePalette) {
        // Palettising reads the pixels back and lets the surface go, so an
        // image already on its surface is only marked for later (the display
        // converts it when it runs in 3D).
        auto* surfaceImage = dynamic_cast<DDImage*>(image);
        if (surfaceImage && surfaceImage->mSurface)
            surfaceImage->mPalletizeLater = true;
        else
            image->Palletize();
    }
    if (res->prefer4444)
        image->mTextureFlags |= MemoryImage::TEXFLAG_A4R4G4B4;
    if (res->prefer8888)
        image->mTextureFlags |= MemoryImage::TEXFLAG_A8R8G8B8;
    if (res->minimalTiles)
        image->mTextureFlags |= MemoryImage::TEXFLAG_MINSUBDIVIDE;
    // The animation is copied, so the image's CelAnimation does not depend on the record.
    if (res->animation.kind != 0)
        image->mAnimInfo = new CelAnimation(res->animation);
    image->mNumRows = res->celRows;
    image->mNumCols = res->celCols;
    return true;
}

MemoryImage* ResourceManager::LoadImageFile(const std::string& fileName)
{
    // Used for font images. The companion-alpha search always runs and no record options apply;
    // the caller owns the result.
    std::unique_ptr<ImageLib::Image> pixels = ImageLib::ReadImageOrSay(fileName, true);
    if (!pixels)
        return nullptr;
    MemoryImage* image = NewImage();
    image->TakeBits(std::move(pixels->pixels), pixels->width, pixels->height);
    return image;
}

bool ResourceManager::LoadFontRecord(FontRes* res)
{
    Font* font = nullptr;
    // Fonts come from one of three sources. An "image" attribute builds an ImageFont over that
    // image, and a "!ref:id" path duplicates another record's font. Any other path builds an
    // ImageFont from filePath through app.
    if (!res->imageFile.empty()) {
        MemoryImage* image = LoadImageFile(res->imageFile);
        if (!image)
            return Report(FormatString("Failed to load image: %s", res->imageFile.c_str()));
        // On a reload this replaces the image kept from the earlier load.
        delete res->ownImage;
        res->ownImage = image;
        font = new ImageFont(image, res->filePath);
    } else if (res->filePath.compare(0, 5, "!ref:") == 0) {
        std::string refId = res->filePath.substr(5);
        auto it = fonts.find(refId);
        // The referenced font must already be loaded, either by an earlier group or by a record
        // met earlier in this pass.
        if (it == fonts.end() || !it->second->loadedFont)
            return Report("Ref font not found: " + refId);
        font = it->second->loadedFont->Duplicate();
    } else {
        font = new ImageFont(app, res->filePath);
    }

    // A duplicate may be another kind of font; only image fonts carry
    // descriptor data and tags.
    ImageFont* imageFont = dynamic_cast<ImageFont*>(font);
    // An ImageFont whose descriptor data did not initialise counts as a failure, just like a null
    // font.
    if (!font || (imageFont && !imageFont->data->initialized)) {
        delete font;
        // The image is kept only with a working font.
        delete res->ownImage;
        res->ownImage = nullptr;
        return Report(FormatString("Failed to load font: %s", res->filePath.c_str()));
    }

    if (imageFont && !res->tagList.empty()) {
        std::string tag;
        // Commas and whitespace separate tags, and the ',' supplied past the end flushes the last
        // one: "big, bold" adds "big" and "bold", and empty pieces add nothing.
        for (size_t i = 0; i <= res->tagList.size(); ++i) {
            char c = i < res->tagList.size() ? res->tagList[i] : ',';
            if (c == ',' || c == ' ' || c == '\r' || c == '\n' || c == '\t') {
                if (!tag.empty())
                    imageFont->AddTag(tag);
                tag.clear();
            } else {
                tag += c;
            }
        }
    }
    res->loadedFont = font;
    return true;
}

// ---------------------------------------------------------------------------
// Look-ups and bookkeeping.

MemoryImage* ResourceManager::ImageById(const std::string& id)
{
    auto it = images.find(id);
    if (it != images.end() && it->second->loadedImage)
        return it->second->loadedImage;
    // Report sets the message only when no error is recorded yet; the exception carries whatever
    // the message then holds.
    Report(FormatString("Image resource not found: %s", id.c_str()));
    throw ResourceManagerException(message);
}

int ResourceManager::SoundById(const std::string& id)
{
    auto it = sounds.find(id);
    if (it != sounds.end() && it->second->slot != -1)
        return it->second->slot;
    Report(FormatString("Sound resource not found: %s", id.c_str()));
    throw ResourceManagerException(message);
}

Font* ResourceManager::FontById(const std::string& id)
{
    auto it = fonts.find(id);
    if (it != fonts.end() && it->second->loadedFont)
        return it->second->loadedFont;
    Report(FormatString("Font resource not found: %s", id.c_str()));
    throw ResourceManagerException(message);
}

int ResourceManager::CountGroup(const std::string& group)
{
    // An empty name counts every record, program-supplied ones included, while a named group
    // leaves those out.
    if (group.empty())
        return static_cast<int>(images.size() + sounds.size() + fonts.size());
    int count = 0;
    auto countIn = [&](const auto& map) {
        for (const auto& [id, res] : map)
            if (res->groupId == group && !res->programSupplied)
                ++count;
    };
    countIn(images);
    countIn(sounds);
    countIn(fonts);
    return count;
}

void ResourceManager::UnloadGroup(const std::string& group)
{
    // The records stay in their maps under their ids and only loaded data goes, so LoadNext can
    // load the group again.
    auto unloadIn = [&](auto& map) {
        for (auto& [id, res] : map)
            if (group.empty() || res->groupId == group)
                res->Unload();
    };
    unloadIn(images);
    unloadIn(sounds);
    unloadIn(fonts);
}

} // namespace Kivo
