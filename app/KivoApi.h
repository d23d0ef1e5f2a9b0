#pragma once

// Marks what a shared libkivo exports: the classes and functions of the
// public headers. The library is built with hidden visibility, so everything
// else stays inside it; in a static library the mark changes nothing.
#if defined(__GNUC__) || defined(__clang__)
#define KIVO_API __attribute__((visibility("default")))
#else
#define KIVO_API
#endif
