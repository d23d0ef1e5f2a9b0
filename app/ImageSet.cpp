/*
 * Adds memory images to the application's image set and removes them from it, each change made
 * under the recursive display lock.
 */
#include "app/KivoAppBase.h"

namespace Kivo {

KivoAppBase* gKivoApp = nullptr;

void KivoAppBase::AddMemoryImage(MemoryImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
    mImages.insert(image);
}

void KivoAppBase::RemoveMemoryImage(MemoryImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
    mImages.erase(image);
}

} // namespace Kivo
