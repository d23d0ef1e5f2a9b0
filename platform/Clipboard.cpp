/*
 * Passes text to and from SDL's clipboard, refusing while SDL's video subsystem is not
 * initialised.
 */
#include "platform/Clipboard.h"

#include <SDL.h>

namespace Kivo {

bool SetClipboardText(const std::string& text)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string GetClipboardText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText())
        return "";
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    // SDL's buffer is freed once the string holds its own copy.
    SDL_free(text);
    return result;
}

} // namespace Kivo
