#pragma once

namespace Kivo {

// Moments of the run that a host watching the program may wait for (a web
// page's script, a browser test): "title-shown", the first frame presented
// once the background loading has been handled. On the desktop nothing
// listens.
void HostNote(const char* event);

} // namespace Kivo
