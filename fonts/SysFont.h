#pragma once
#include "app/KivoApi.h"
#include "fonts/Font.h"

#include <memory>
#include <string>

namespace Kivo {

class FreeTypeFace;
class Graphics;
class KivoAppBase;

// A system font (the name comes from the Windows text renderer; here an
// installed outline face found through fontconfig and drawn with FreeType),
// measured with its advances and drawn anti-aliased straight onto a display
// surface. It never draws into plain memory images. Text is UTF-8: every
// character the face has is drawn from it, the rest from whichever installed
// face fontconfig offers for that character. Main thread.
//
//     SysFont font(app, "Sans", 14);  // 14 points, regular
//     g->SetFont(&font);
//     g->DrawString("Score: 10 ✓", 20, 40);
class KIVO_API SysFont : public Font {
public:
    // Character sets as the font mapper numbers them. Kept for older callers;
    // strings are read as UTF-8 (Windows-1252 where not valid) whichever is
    // given.
    enum {
        ANSI_CHARSET = 0,    // Windows' Western code page
        DEFAULT_CHARSET = 1, // the system's default
    };

    // The pixel size is pointSize at 96 pixels per inch. Without any face
    // the font measures 0 and draws nothing.
    SysFont(KivoAppBase* app, const std::string& faceName, int pointSize, int charSet = ANSI_CHARSET,
            bool bold = false, bool italic = false, bool underline = false);
    // Opens its own face from what other was asked for.
    SysFont(const SysFont& other);
    SysFont& operator=(const SysFont&) = delete; // not assignable

    /* ---- Font operations ---- */
    // Closes the face and the fallback faces.
    ~SysFont() override;
    // The widest line in pixels; '&' is an ordinary character.
    int StringWidth(const std::string& text) override;
    // Only onto a surface-backed image: the baseline at y, clipped to clip
    // (destination coordinates), coloured by the colour's red, green and blue.
    void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                    const Rect& clip) override;
    // A new SysFont like this one (the caller owns it).
    Font* Duplicate() override;

    std::unique_ptr<FreeTypeFace> fontHandle; // null when no face could be opened
    KivoAppBase* app = nullptr; // the application; not owned

    // What the face was asked for; a copy opens its own face from it.
    std::string mFaceName;
    int mPointSize = 0;          // the size asked for, in points
    int mCharSet = ANSI_CHARSET; // kept as given; the text is UTF-8 regardless
    bool mBold = false;          // a bold face was asked for
    bool mItalic = false;        // an italic face was asked for
    bool mUnderline = false;     // text is underlined
    int mPixelHeight = 0; // the em height in pixels asked of the face

    // Where the face came from (empty without one).
    std::string mFacePath;

    // The file a character is drawn from: mFacePath when the face has it,
    // else the fallback face found for it (mFacePath again when none has it,
    // which then draws its missing-glyph shape).
    std::string FacePathFor(char32_t ch);

private:
    struct CachedGlyph;
    struct GlyphCache;
    const CachedGlyph& GlyphOf(char32_t ch);
    void OpenFace();

    // Rendered glyphs by character, made on first use, and the fallback
    // faces opened for them.
    std::unique_ptr<GlyphCache> mGlyphs;
};

} // namespace Kivo
