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
    virtual ~BaseRes() = default; // frees what the record owns
    // Frees what was loaded and keeps the record.
    virtual void Unload() {}

    std::string groupId;  // the manifest group it belongs to
    std::string filePath; // the file, with the group's path prefix, as written (extension optional)
    bool programSupplied = false; // path "!program": never loaded from a file
};

// An image entry of the manifest.
class KIVO_API ImageRes : public BaseRes {
public:
    ~ImageRes() override;   // deletes the loaded image
    void Unload() override; // deletes the loaded image; the record stays

    MemoryImage* loadedImage = nullptr; // owned; null until loaded
    std::string alphaFile;       // "alphaimage": a file whose blue channel is the alpha
    std::string alphaGridFile;   // "alphagrid": one alpha cel repeated over the cels
    bool searchAlphaFile = true; // look for "_name" / "name_" alpha companions (off: "noalpha")
    bool makePalette = true;     // allow the 256-colour form (off: "nopal")
    bool prefer4444 = false;     // "a4r4g4b4": a 16-bit 4444 texture on the 3D path
    bool prefer8888 = false;     // "a8r8g8b8": a 32-bit texture on the 3D path
    bool surfaceNow = false;     // "ddsurface": move to a display surface at once
    bool minimalTiles = false;   // "minsubdivide": fewest 3D tiles
    int32_t celRows = 1;         // "rows": cels down
    int32_t celCols = 1;         // "cols": cels across
    CelAnimation animation;      // "anim", "framedelays", ...: how the cels play
};

// A sound entry of the manifest.
class KIVO_API SoundRes : public BaseRes {
public:
    // The sound manager keeps the sample; only the slot is forgotten.
    void Unload() override { slot = -1; }

    int32_t slot = -1;        // -1: not loaded
    double baseVolume = -1.0; // below 0: not set
    int32_t basePan = 0;      // -10000 (left) to 10000 (right)
};

// A font entry of the manifest: an image font (a descriptor) or a system font.
class KIVO_API FontRes : public BaseRes {
public:
    ~FontRes() override;    // deletes the font and its image
    void Unload() override; // deletes the font and its image; the record stays

    Font* loadedFont = nullptr;     // owned
    MemoryImage* ownImage = nullptr; // owned; the image loaded for "image"
    std::string imageFile; // "image": the picture the descriptor's layers use
    std::string tagList;   // "tags": comma-separated tags to set on the font
};

// Thrown by ImageById, SoundById and FontById for an id that is unknown or
// not loaded.
class KIVO_API ResourceManagerException : public std::exception {
public:
    // An exception carrying text (the manager's first error).
    explicit ResourceManagerException(std::string text) : message(std::move(text)) {}
    // The message, as a C string.
    const char* what() const noexcept override { return message.c_str(); }

    std::string message; // the manager's first error
};

// Reads the resource manifest into tables of image, sound and font records
// keyed by id, and loads them a group at a time, all at once or one resource
// per call. The first error reported is kept in ErrorMessage.
class KIVO_API ResourceManager {
public:
    // Empty tables; app (not owned) supplies the display and sound manager.
    // The application makes its own (mResourceManager).
    explicit ResourceManager(KivoAppBase* app);
    ResourceManager(const ResourceManager&) = delete;            // owns the records
    ResourceManager& operator=(const ResourceManager&) = delete; // owns the records

    // ---- virtual operations, in slot order ----
    // Loads one image record (and its alpha files); false after reporting why.
    virtual bool LoadImageRecord(ImageRes* res);
    // Loads one font record; false after reporting why.
    virtual bool LoadFontRecord(FontRes* res);
    // Deletes every record and what it loaded.
    virtual ~ResourceManager();
    // Makes group the current one for LoadNext, from its first resource.
    virtual void StartGroup(const std::string& group);
    // Loads every resource of group; false when any failed (see ErrorMessage).
    // Any thread, one at a time (the loading thread usually).
    virtual bool LoadWholeGroup(const std::string& group);
    // The loaded image under id (owned by the manager). The look-ups throw
    // ResourceManagerException for an unknown or unloaded id.
    virtual MemoryImage* ImageById(const std::string& id);
    // The sound id (for PlaySound) of the loaded sound under id; throws as ImageById.
    virtual int SoundById(const std::string& id);
    // The loaded font under id (owned by the manager); throws as ImageById.
    virtual Font* FontById(const std::string& id);

    // Reads a resource manifest (XML) into the tables, loading nothing; false
    // with the file, line and reason in ErrorMessage (and on stderr).
    bool ReadManifest(const std::string& fileName);
    // Loads one resource of the current group; false when nothing is left or
    // after an error.
    bool LoadNext();
    int CountGroup(const std::string& group);        // resources in group (for a progress bar)
    void UnloadGroup(const std::string& group);      // Unload every record of group
    // True once an error was reported.
    bool HasError() const { return hasError; }
    // The first error reported (empty while none).
    std::string ErrorMessage() const { return message; }

    // Records by id, owned.
    template <typename Res>
    using ResMap = std::map<std::string, std::unique_ptr<Res>>;

    ResMap<ImageRes> images; // image records by id
    ResMap<SoundRes> sounds; // sound records by id
    ResMap<FontRes> fonts;   // font records by id
    ResMap<ImageRes>::iterator imageCursor; // LoadNext's place among the images
    ResMap<SoundRes>::iterator soundCursor; // LoadNext's place among the sounds
    ResMap<FontRes>::iterator fontCursor;   // LoadNext's place among the fonts
    int32_t nextSlot = 0;                   // sound id the next loaded sound gets
    std::unique_ptr<XMLParser> reader; // only while a manifest is read
    std::string message;      // the first error reported
    bool hasError = false;    // an error was reported
    KivoAppBase* app;         // not owned
    std::string currentGroup; // the group LoadNext works on
    std::string pathPrefix; // ends in "/" once set
    std::string idPrefix;   // put before every id that follows (SetDefaults)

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
