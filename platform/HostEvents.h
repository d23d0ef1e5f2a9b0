#pragma once

namespace Kivo {

// Moments of the run that a host watching the program may wait for (a web
// page's script, a browser test): "title-shown", the first frame presented
// once the background loading has been handled. On the desktop nothing
// listens.
void HostNote(const char* event);

// A host that shows a presented frame, and delivers input, only while the
// program hands control back to it (the browser) is told of each frame, and
// gets control at the end of each pass of the message loop when a frame was
// presented since it last had it. On the desktop both do nothing.
void FramePresented();
void HandControlToHost();

} // namespace Kivo
