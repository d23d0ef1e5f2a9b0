#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace Kivo {

// One outline face opened at one pixel size: its line metrics and its glyphs
// rendered as 8-bit coverage. Styles the file lacks are synthesised.
class FreeTypeFace {
public:
    // A rendered glyph; (mLeft, mTop) place the bitmap's top-left corner
    // relative to the pen on the baseline (mTop counts rows above it).
    struct Glyph {
        int mAdvance = 0;
        int mLeft = 0;
        int mTop = 0;
        int mWidth = 0;
        int mHeight = 0;
        std::vector<uint8_t> mCoverage; // mWidth x mHeight, 0 = none, 255 = full
    };

    // Opens face index of the file with an em of pixelSize pixels. Null when
    // the file cannot be opened or the face has no outlines.
    static std::unique_ptr<FreeTypeFace> Open(const std::string& path, int index, int pixelSize,
                                              bool emboldens, bool slants);

    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    ~FreeTypeFace();

    int mAscent = 0;             // pixels above the baseline
    int mDescent = 0;            // pixels below it
    int mUnderlineOffset = 0;    // rows from the first row below the baseline to the underline
    int mUnderlineThickness = 1; // rows

    // Renders the glyph of a Unicode code point (the face's missing-glyph
    // shape when it has none). False when FreeType refuses it.
    bool Render(uint32_t codePoint, Glyph& out);
    // Whether the face has a glyph of its own for the code point.
    bool HasGlyph(uint32_t codePoint) const;

private:
    FreeTypeFace() = default;

    FT_FaceRec_* mFace = nullptr;
    bool mEmboldens = false;
    bool mSlants = false;
};

} // namespace Kivo
