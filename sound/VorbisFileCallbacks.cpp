/*
 * Builds the vorbisfile callback table over a stdio FILE* passed as the source pointer: each
 * callback casts it back and forwards to fread, fseek, fclose or ftell, so the close callback is
 * what closes the file.
 */
#include "sound/VorbisFileCallbacks.h"

#include <cstdio>

namespace Kivo {

namespace {

size_t ReadCallback(void* ptr, size_t size, size_t count, void* source)
{
    return std::fread(ptr, size, count, static_cast<FILE*>(source));
}

int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    return std::fseek(static_cast<FILE*>(source), static_cast<long>(offset), whence);
}

int CloseCallback(void* source)
{
    return std::fclose(static_cast<FILE*>(source));
}

long TellCallback(void* source)
{
    return std::ftell(static_cast<FILE*>(source));
}

} // namespace

ov_callbacks VorbisFileCallbacks()
{
    ov_callbacks callbacks;
    callbacks.read_func = ReadCallback;
    callbacks.seek_func = SeekCallback;
    callbacks.close_func = CloseCallback;
    callbacks.tell_func = TellCallback;
    return callbacks;
}

} // namespace Kivo
