/*
 * Finds a scalable font file for a family, weight and slant through fontconfig, and can require
 * that the face covers one given character. The configuration is loaded on the first lookup and
 * kept, and a single mutex serialises every lookup along with that load. A request becomes a
 * pattern completed by the configuration's and the default substitutions. The sorted candidates
 * are then walked for the first usable outline face, whose file, face index and actual style fill
 * the match.
 */
#include "platform/FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace Kivo {

namespace {

// Loading the configuration scans every font directory; it is done once and
// kept for the life of the process.
std::mutex sLookupLock;
FcConfig* sConfig = nullptr;
// Set even when loading fails, so a failed load is never retried and every later lookup returns
// false.
bool sConfigTried = false;

// Called only with sLookupLock held, which guards both statics.
FcConfig* Config()
{
    if (!sConfigTried) {
        sConfigTried = true;
        sConfig = FcInitLoadConfigAndFonts();
    }
    return sConfig;
}

} // namespace

bool LookupFontFile(const std::string& family, bool bold, bool italic, FontFileMatch& out, char32_t mustHave)
{
    std::lock_guard<std::mutex> lock(sLookupLock);
    FcConfig* config = Config();
    if (!config)
        return false;

    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    // The best candidates in order; the first outline face wins (a bitmap-only
    // face cannot be drawn at the size asked for).
    FcResult result = FcResultNoMatch;
    FcFontSet* candidates = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    bool found = false;
    if (candidates) {
        for (int i = 0; i < candidates->nfont && !found; ++i) {
            FcPattern* font = candidates->fonts[i];
            FcBool scalable = FcFalse;
            FcChar8* file = nullptr;
            if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            FcCharSet* chars = nullptr;
            // A mustHave of 0 skips the coverage check.
            if (mustHave != 0 && (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
                                  !FcCharSetHasChar(chars, mustHave)))
                continue;
            int index = 0;
            int weight = FC_WEIGHT_REGULAR;
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            out.mPath = reinterpret_cast<const char*>(file);
            out.mIndex = index;
            // Reports the face's own style, which can differ from the request: a regular face
            // found for a bold request gives mBold false, so the caller can synthesise it.
            out.mBold = weight >= FC_WEIGHT_DEMIBOLD;
            out.mItalic = slant != FC_SLANT_ROMAN;
            found = true;
        }
        FcFontSetDestroy(candidates);
    }
    FcPatternDestroy(pattern);
    return found;
}

} // namespace Kivo
