#pragma once
#include "app/KivoApi.h"
#include <cstdarg>
#include <string>

namespace Kivo {

// printf-style formatting into a new string of any length.
KIVO_API std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
KIVO_API std::string FormatStringV(const char* format, va_list args); // FormatString with a va_list

KIVO_API std::string ToUpper(const std::string& text); // ASCII letters only; other bytes unchanged
KIVO_API std::string ToLower(const std::string& text); // ASCII letters only; other bytes unchanged
KIVO_API std::string Trim(const std::string& text);    // without leading and trailing blanks

// Strict number parsing: false (and 0) on anything but the accepted forms.
KIVO_API bool ParseInt(const std::string& text, int* result);
KIVO_API bool ParseDouble(const std::string& text, double* result); // as ParseInt, for a decimal number

KIVO_API std::string FileNameOf(const std::string& path, bool withoutExtension = false); // the last part of path
KIVO_API std::string DirectoryOf(const std::string& path, bool withSeparator = false);   // path without its last part
KIVO_API std::string StripTrailingSeparator(const std::string& path); // path without one final separator
KIVO_API std::string ResolvePath(const std::string& relativeName, const std::string& baseDirectory); // relativeName taken against baseDirectory
KIVO_API std::string GroupDigits(int value); // "1,234,567"; empty for a negative value
KIVO_API bool DeleteDirectoryTree(const std::string& path); // removes a folder and all it holds; false on any failure

} // namespace Kivo
