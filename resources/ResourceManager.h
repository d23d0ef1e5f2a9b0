#pragma once
#include "app/KivoApi.h"
#include "graphics/CelAnimation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace Kivo {

class KivoAppBase;
class MemoryImage;
class Font;
class XMLParser;
struct XMLItem;

// One manifest entry. The manager owns every record.
class KIVO_API BaseRes {
public:
    virtual ~BaseRes() = default;
    // Frees what was loaded and keeps the record.
    virtual void Unload() {}

    std::string groupId;
    std::string filePath;
    bool programSupplied = false; // path "!program": never loaded from a file
};

class KIVO_API ImageRes : public BaseRes {
public:
    ~ImageRes() override;
    void Unload() override;

    MemoryImage* loadedImage = nullptr; // owned
    std::string alphaFile;
    std::string alphaGridFile;
    bool searchAlphaFile = true;
    bool makePalette = true;
    bool prefer4444 = false;
    bool prefer8888 = false;
    bool surfaceNow = false;
    bool minimalTiles = false;
    int32_t celRows = 1;
    int32_t celCols = 1;
    CelAnimation animation;
};

class KIVO_API SoundRes : public BaseRes {
public:
    // The sound manager keeps the sample; only the slot is forgotten.
    void Unload() override { slot = -1; }

    int32_t slot = -1;        // -1: not loaded
    double baseVolume = -1.0; // below 0: not set
    int32_t basePan = 0;
};

class KIVO_API FontRes : public BaseRes {
public:
    ~FontRes() override;
    void Unload() override;

    Font* loadedFont = nullptr;     // owned
    MemoryImage* ownImage = nullptr; // owned; the image loaded for "image"
    std::string imageFile;
    std::string tagList;
};

class KIVO_API ResourceManagerException : public std::exception {
public:
    explicit ResourceManagerException(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

// Reads the resource manifest into tables of image, sound and font records
// keyed by id, and loads them a group at a time, all at once or one resource
// per call. The first error reported is kept in ErrorMessage.
class KIVO_API ResourceManager {
public:
    explicit ResourceManager(KivoAppBase* app);
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // ---- virtual operations, in slot order ----
    virtual bool LoadImageRecord(ImageRes* res);
    virtual bool LoadFontRecord(FontRes* res);
    virtual ~ResourceManager();
    virtual void StartGroup(const std::string& group);
    virtual bool LoadWholeGroup(const std::string& group);
    // The look-ups throw ResourceManagerException for an unknown or unloaded id.
    virtual MemoryImage* ImageById(const std::string& id);
    virtual int SoundById(const std::string& id);
    virtual Font* FontById(const std::string& id);

    bool ReadManifest(const std::string& fileName);
    // Loads one resource of the current group; false when nothing is left or
    // after an error.
    bool LoadNext();
    int CountGroup(const std::string& group);
    void UnloadGroup(const std::string& group);
    bool HasError() const { return hasError; }
    std::string ErrorMessage() const { return message; }

    template <typename Res>
    using ResMap = std::map<std::string, std::unique_ptr<Res>>;

    ResMap<ImageRes> images;
    ResMap<SoundRes> sounds;
    ResMap<FontRes> fonts;
    ResMap<ImageRes>::iterator imageCursor;
    ResMap<SoundRes>::iterator soundCursor;
    ResMap<FontRes>::iterator fontCursor;
    int32_t nextSlot = 0;
    std::unique_ptr<XMLParser> reader; // only while a manifest is read
    std::string message;
    bool hasError = false;
    KivoAppBase* app;
    std::string currentGroup;
    std::string pathPrefix; // ends in "/" once set
    std::string idPrefix;

protected:
    // Keeps the first error (with line and file while a manifest is read).
    // Always false.
    bool Report(const std::string& text);

private:
    // Every image the manager loads is made here, so the kind of image can
    // change in one place.
    MemoryImage* NewImage();

    bool ReadGroup(XMLItem& item);
    bool ReadImageElement(const XMLItem& item);
    bool ReadSoundElement(const XMLItem& item);
    bool ReadFontElement(const XMLItem& item);
    bool ReadSetDefaults(const XMLItem& item);
    template <typename Res>
    bool AddRecord(const XMLItem& item, std::unique_ptr<Res> res, ResMap<Res>& map, Res** added);
    bool LoadSoundRecord(SoundRes* res);
    MemoryImage* LoadImageFile(const std::string& fileName);
};

} // namespace Kivo
