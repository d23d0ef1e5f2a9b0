#include "platform/HostEvents.h"

namespace Kivo {

// The desktop shows a presented frame at once and delivers input while the
// program runs; nothing listens for the moments of the run.
void HostNote(const char*)
{
}

void FramePresented()
{
}

void HandControlToHost()
{
}

} // namespace Kivo
