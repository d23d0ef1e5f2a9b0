#pragma once
#include "app/KivoApi.h"
#include "fonts/Font.h"

#include <array>
#include <memory>
#include <string>

namespace Kivo {

class FreeTypeFace;
class Graphics;
class KivoAppBase;

// A font drawn by the system's own text renderer rather than from glyph
// images: an installed outline face found by name, measured with its
// advances and drawn anti-aliased straight onto a display surface. It never
// draws into plain memory images.
class KIVO_API SysFont : public Font {
public:
    // Character sets as the font mapper numbers them. Strings are read as
    // Windows-1252 whichever is given: every caller asks for ANSI.
    enum { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1 };

    // The pixel size is pointSize at 96 pixels per inch. Without any face
    // the font measures 0 and draws nothing.
    SysFont(KivoAppBase* app, const std::string& faceName, int pointSize, int charSet, bool bold, bool italic,
            bool underline);
    SysFont(const SysFont& other);
    SysFont& operator=(const SysFont&) = delete;

    // ---- Font operations ----
    ~SysFont() override;
    // The widest line in pixels; '&' is an ordinary character.
    int StringWidth(const std::string& text) override;
    // Only onto a surface-backed image: the baseline at y, clipped to clip
    // (destination coordinates), coloured by the colour's red, green and blue.
    void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                    const Rect& clip) override;
    Font* Duplicate() override;

    std::unique_ptr<FreeTypeFace> fontHandle; // null when no face could be opened
    KivoAppBase* app = nullptr;

    // What the face was asked for; a copy opens its own face from it.
    std::string mFaceName;
    int mPointSize = 0;
    int mCharSet = ANSI_CHARSET;
    bool mBold = false;
    bool mItalic = false;
    bool mUnderline = false;
    int mPixelHeight = 0; // the em height in pixels asked of the face

    // Where the face came from (empty without one).
    std::string mFacePath;

private:
    struct CachedGlyph;
    const CachedGlyph& GlyphOf(unsigned char ch);
    void OpenFace();

    // One rendered glyph per byte value, made on first use.
    std::unique_ptr<std::array<CachedGlyph, 256>> mGlyphs;
};

} // namespace Kivo
