#pragma once
#include "app/KivoApi.h"
#include <cstdarg>
#include <string>

namespace Kivo {

// printf-style formatting into a new string of any length.
KIVO_API std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
KIVO_API std::string FormatStringV(const char* format, va_list args);

KIVO_API std::string ToUpper(const std::string& text);
KIVO_API std::string ToLower(const std::string& text);
KIVO_API std::string Trim(const std::string& text);

// Strict number parsing: false (and 0) on anything but the accepted forms.
KIVO_API bool ParseInt(const std::string& text, int* result);
KIVO_API bool ParseDouble(const std::string& text, double* result);

KIVO_API std::string FileNameOf(const std::string& path, bool withoutExtension = false);
KIVO_API std::string DirectoryOf(const std::string& path, bool withSeparator = false);
KIVO_API std::string StripTrailingSeparator(const std::string& path);
KIVO_API std::string ResolvePath(const std::string& relativeName, const std::string& baseDirectory);
KIVO_API std::string GroupDigits(int value);
KIVO_API bool DeleteDirectoryTree(const std::string& path);

} // namespace Kivo
