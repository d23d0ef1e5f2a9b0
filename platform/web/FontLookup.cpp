#include "platform/FontLookup.h"

#include <cstdio>
#include <sys/stat.h>

namespace Kivo {

// The page carries one outline font (DejaVu Sans) in its data package; every
// family resolves to it and bold or italic are synthesised.
static const char* const kPageFont = "/kivo-fonts/DejaVuSans.ttf";

bool LookupFontFile(const std::string& family, bool bold, bool italic, FontFileMatch& out, char32_t mustHave)
{
    struct stat st;
    if (stat(kPageFont, &st) != 0) {
        static bool said = false;
        if (!said) {
            said = true;
            std::fprintf(stderr, "Font %s not found: the page's data package lacks it (looked for %s)\n",
                         family.c_str(), kPageFont);
        }
        return false;
    }
    out.mPath = kPageFont;
    out.mIndex = 0;
    out.mBold = false;
    out.mItalic = false;
    return true;
}

} // namespace Kivo
