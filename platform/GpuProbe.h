#pragma once
#include <string>

namespace Kivo {

// The GPU is probed in a short-lived child: this program started again with
// this option and nothing else (no shell). The child loads the GPU driver,
// writes its answer as text on its standard output and ends, so the driver
// never comes into a game that draws in 2D, and a driver that crashes or
// hangs takes only the child down.
constexpr const char* kGpuProbeOption = "-gpuprobe";

// Where the probe runs: the program itself unless a test says otherwise
// (program plus arguments, the option among them).
void SetGpuProbeCommand(const std::string& program, const std::string& argument);

// Starts the probe and reads its whole answer. False when there is none, with
// the reason: it could not start, it ended by a signal or with a non-zero
// code, or it said nothing within timeoutMs (it is killed then).
bool RunGpuProbe(int timeoutMs, std::string& answer, std::string& reason);

// The same on a thread of its own, so that the game goes on meanwhile. At
// most one runs at a time; TakeGpuProbe waits for it and hands its result on
// (false when none was started).
void StartGpuProbe(int timeoutMs);
bool GpuProbeStarted();
bool GpuProbeFinished();
bool TakeGpuProbe(bool& answered, std::string& answer, std::string& reason);

} // namespace Kivo
