#pragma once

namespace Kivo {

class KivoAppBase;

// Finishes a demo being recorded when the program has faulted: appends the
// closing filler record (long 31) and writes the demo file to the given
// path, with plain system calls and without touching the heap. The file is
// the one WriteDemo would write after that record.
bool WriteDemoAfterFault(KivoAppBase& app, const char* path);

} // namespace Kivo
