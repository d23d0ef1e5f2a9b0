#include "platform/GpuProbe.h"
#include "platform/web/SayOnce.h"

namespace Kivo {

// The hardware test runs in a child process on the desktop; a page can start
// none, so the test gives its "no 3D" verdict and the game draws in 2D on the
// canvas (the same rasterizer as the desktop's 2D, so frames match it).
namespace {
const char* const kNoProbe = "GPU probe: a page has no child process to test the GPU in; drawing in 2D";
bool gStarted = false;
} // namespace

void SetGpuProbeCommand(const std::string&, const std::string&)
{
}

bool RunGpuProbe(int, std::string& answer, std::string& reason)
{
    answer.clear();
    reason = kNoProbe;
    return false;
}

void StartGpuProbe(int)
{
    gStarted = true;
}

bool GpuProbeStarted()
{
    return gStarted;
}

bool GpuProbeFinished()
{
    return gStarted;
}

bool TakeGpuProbe(bool& answered, std::string& answer, std::string& reason)
{
    if (!gStarted)
        return false;
    gStarted = false;
    answered = RunGpuProbe(0, answer, reason);
    return true;
}

} // namespace Kivo
