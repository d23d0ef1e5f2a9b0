#pragma once
#include <string>

namespace Kivo {

// An installed font file chosen for a face name and style.
struct FontFileMatch {
    std::string mPath;
    int mIndex = 0;       // face index inside the file (collections hold several)
    bool mBold = false;   // the file's own style; what it lacks is synthesised
    bool mItalic = false;
};

// Asks the system's font configuration for the scalable face that best stands
// in for family in the given style ("Tahoma" becomes whatever sans face is
// installed). False when the configuration offers no scalable face at all.
// With a code point given, only faces that have a glyph for it are taken:
// the fallback for a character the chosen face lacks.
bool LookupFontFile(const std::string& family, bool bold, bool italic, FontFileMatch& out,
                    char32_t mustHave = 0);

} // namespace Kivo
