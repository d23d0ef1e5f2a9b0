#pragma once
// Faults put in front of the C library: a test program that includes
// FaultInjection.inc in one of its sources gets its own rename(), write() and
// getpwuid(), which pass every call on until a test arms them. Arm them in a
// forked child when the fault ends the process.
namespace FaultInjection {

// The exit code of a process ended by DieAtRename.
constexpr int kKilledCode = 86;

// Counts the successful renames onto a file whose name ends in `suffix`.
void CountRenamesTo(const char* suffix);
int RenameCount();

// The n-th rename onto a file whose name ends in `suffix` ends the process
// at once, before the rename happens, as a kill at that moment would. 0 disarms.
void DieAtRename(const char* suffix, int n);

// The n-th write to a file whose path contains `part` ends the process
// before writing; the n-th ftruncate of one ends it just after truncating.
// 0 disarms.
void DieAtWrite(const char* part, int n);
void DieAfterTruncate(const char* part, int n);

// Writes to files whose path contains `part` may put `bytes` more bytes on
// disk; after that they fail with ENOSPC, as on a full disk. -1 disarms.
void LimitWrites(const char* part, long bytes);

// getpwuid() finds no entry for anyone (true) or answers as usual (false).
void HideUserDatabase(bool hide);

} // namespace FaultInjection
