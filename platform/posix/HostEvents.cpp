#include "platform/HostEvents.h"

namespace Kivo {

void HostNote(const char*)
{
}

} // namespace Kivo
