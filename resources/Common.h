#pragma once
#include <cstdarg>
#include <string>

namespace Kivo {

// printf-style formatting into a new string of any length.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);
std::string Trim(const std::string& text);

// Strict number parsing: false (and 0) on anything but the accepted forms.
bool ParseInt(const std::string& text, int* result);
bool ParseDouble(const std::string& text, double* result);

std::string FileNameOf(const std::string& path, bool withoutExtension = false);
std::string DirectoryOf(const std::string& path, bool withSeparator = false);
std::string StripTrailingSeparator(const std::string& path);
std::string ResolvePath(const std::string& relativeName, const std::string& baseDirectory);
std::string GroupDigits(int value);
bool DeleteDirectoryTree(const std::string& path);

} // namespace Kivo
