#include "graphics/DXResult.h"

#include <cstdio>

namespace Kivo {

std::string DirectXResultName(int32_t code)
{
    // Codes that DirectX names more than once keep the name the lookup has
    // always given them (E_FAIL reads "DSERR_GENERIC", E_OUTOFMEMORY itself).
    switch (code) {
    case DDERR_GENERIC: return "DSERR_GENERIC";
    case DDERR_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case DDERR_INVALIDPARAMS: return "DDERR_INVALIDPARAMS";
    case DDERR_NOTINITIALIZED: return "DDERR_NOTINITIALIZED";
    case DDERR_INVALIDPIXELFORMAT: return "DDERR_INVALIDPIXELFORMAT";
    case DDERR_INVALIDRECT: return "DDERR_INVALIDRECT";
    case DDERR_SURFACEBUSY: return "DDERR_SURFACEBUSY";
    case DDERR_SURFACELOST: return "DDERR_SURFACELOST";
    case DDERR_NOTLOCKED: return "DDERR_NOTLOCKED";
    default: break;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%x", static_cast<uint32_t>(code));
    return text;
}

} // namespace Kivo
