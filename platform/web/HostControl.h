#pragma once

namespace Kivo {

// The browser gets control now (the page's thread sleeps): a frame presented
// before is shown, so no extra hand-over is due for it.
void HostHadControl();

} // namespace Kivo
