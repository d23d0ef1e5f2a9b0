/*
 * String and path helpers with no shared state: printf formatting into std::string, ASCII case
 * change and trimming, strict integer and decimal parsing, path splitting and resolving, thousands
 * grouping, and a recursive directory delete built on the platform file functions. The path
 * helpers treat '/' and '\' alike as separators.
 */
#include "resources/Common.h"

#include "platform/FileSystem.h"

#include <cstdio>
#include <vector>

namespace Kivo {

std::string FormatStringV(const char* format, va_list args)
{
    char small[160];
    va_list copy;
    // vsnprintf consumes the list it is given, so each attempt works on a fresh va_copy and args
    // stays usable for the retries.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n >= 0 && n < static_cast<int>(sizeof(small)))
        return std::string(small, static_cast<size_t>(n));
    // Grow by doubling, as far as the largest supported area.
    std::vector<char> area;
    // Sizes run 320, 640, and so on up to 1310720, the first at or above 1000000, which returns
    // its text cut to size - 1 characters; a negative n also ends there.
    for (size_t size = 320;; size *= 2) {
        area.resize(size);
        va_copy(copy, args);
        n = std::vsnprintf(area.data(), size, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < size)
            return std::string(area.data(), static_cast<size_t>(n));
        if (size >= 1000000)
            return std::string(area.data(), size - 1);
    }
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatStringV(format, args);
    va_end(args);
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string ToLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& text)
{
    size_t start = 0, end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

bool ParseInt(const std::string& text, int* result)
{
    *result = 0;
    if (text.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    unsigned value = 0;
    bool hex = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // 'x' or 'X' switches to hexadecimal only as the character at index 1 with nothing nonzero
        // read: "0x1F" gives 31 and "-x1F" gives -31, but "-0x1F" fails.
        if (!hex && i == 1 && (c == 'x' || c == 'X') && value == 0) {
            hex = true;
            continue;
        }
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            *result = 0;
            return false;
        }
        // Digits accumulate in unsigned arithmetic, which wraps modulo 2^32 on overflow instead of
        // failing; a '-' is applied afterwards as 0u - value.
        value = value * (hex ? 16u : 10u) + static_cast<unsigned>(digit);
    }
    if (negative)
        value = 0u - value;
    *result = static_cast<int>(value);
    return true;
}

bool ParseDouble(const std::string& text, double* result)
{
    *result = 0;
    if (text.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    double value = 0;
    bool fraction = false;
    double weight = 0.1;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // A second '.', an exponent or any other character fails; each fractional digit is scaled
        // by a weight that shrinks tenfold, so "1.25" adds 0.2 and then 0.05 to 1.
        if (c == '.' && !fraction) {
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            if (fraction) {
                value += (c - '0') * weight;
                weight *= 0.1;
            } else {
                value = value * 10 + (c - '0');
            }
        } else {
            *result = 0;
            return false;
        }
    }
    *result = negative ? -value : value;
    return true;
}

static size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

std::string FileNameOf(const std::string& path, bool withoutExtension)
{
    size_t sep = LastSeparator(path);
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    if (withoutExtension) {
        // The dot is looked for only in the name, so "a.b/c" keeps "c" and "x.tar.gz" loses only
        // ".gz".
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name = name.substr(0, dot);
    }
    return name;
}

std::string DirectoryOf(const std::string& path, bool withSeparator)
{
    size_t sep = LastSeparator(path);
    // A path with no separator has no directory part; "a/b/c" gives "a/b", or "a/b/" with the
    // separator.
    if (sep == std::string::npos)
        return "";
    return path.substr(0, withSeparator ? sep + 1 : sep);
}

std::string StripTrailingSeparator(const std::string& path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        return path.substr(0, path.size() - 1);
    return path;
}

std::string ResolvePath(const std::string& relativeName, const std::string& baseDirectory)
{
    // A second character ':' marks a drive-qualified name, which is returned as given.
    if (relativeName.size() >= 2 && relativeName[1] == ':')
        return relativeName;

    char sep = '/';
    // A backslash anywhere in either argument makes it the separator of the whole result.
    if (relativeName.find('\\') != std::string::npos || baseDirectory.find('\\') != std::string::npos)
        sep = '\\';

    std::string drive;
    std::string dir = baseDirectory;
    // The drive is set aside so that '..' steps never remove it.
    if (dir.size() >= 2 && dir[1] == ':') {
        drive = dir.substr(0, 2);
        dir = dir.substr(2);
    }
    // The directory is kept ending in a separator, which the '..' step relies on to cut off its
    // last element.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += sep;

    std::string rest = relativeName;
    // Leading '.' and '..' elements are consumed one at a time; the first other element ends the
    // loop, so later '..' stay in the text. Base "C:\games\kivo" with "..\data\x.png" gives
    // "C:\games\data\x.png".
    while (!dir.empty()) {
        size_t end = rest.find_first_of("/\\");
        std::string element = rest.substr(0, end);
        if (element == "..") {
            // Drop the directory's last element (it ends with a separator).
            std::string trimmed = dir.substr(0, dir.size() - 1);
            // When trimmed has no separator, dir becomes empty and the loop ends: base "a" with
            // "../../b" gives "../b".
            size_t prev = trimmed.find_last_of("/\\");
            std::string last = prev == std::string::npos ? trimmed : trimmed.substr(prev + 1);
            // A directory already ending in '..' cannot be shortened, so one more '..' is added.
            if (last == "..")
                dir += std::string("..") + sep;
            else
                dir = prev == std::string::npos ? std::string() : trimmed.substr(0, prev + 1);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        } else if (element == ".") {
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        } else if (element.empty() && end != std::string::npos) {
            // A relative name starting with a separator restarts from the root, keeping only the
            // drive.
            dir = std::string(1, sep);
            rest = rest.substr(end + 1);
            break;
        } else {
            dir += element;
            if (end != std::string::npos) {
                dir += sep;
                rest = rest.substr(end + 1);
            } else {
                rest.clear();
            }
            break;
        }
    }
    std::string result = drive + dir + rest;
    for (char& c : result)
        if (c == '/' || c == '\\')
            c = sep;
    return result;
}

std::string GroupDigits(int value)
{
    // Negative values, INT_MIN included, give an empty string.
    if (value == 0)
        return "0";
    if (value < 0)
        return "";
    std::string digits = std::to_string(value);
    std::string out;
    int count = 0;
    // Digits are taken from the right, with a comma before every third one that still has digits
    // to its left: 1234567 gives "1,234,567".
    for (size_t i = digits.size(); i-- > 0;) {
        out.insert(out.begin(), digits[i]);
        if (++count % 3 == 0 && i > 0)
            out.insert(out.begin(), ',');
    }
    return out;
}

bool DeleteDirectoryTree(const std::string& path)
{
    // Paths shorter than two characters, such as "" or "/", are refused before anything is listed.
    if (path.size() < 2)
        return false;
    std::vector<DirEntry> entries;
    if (!ListDirectory(path, entries))
        return false;
    std::string prefix = path;
    if (prefix.back() != '/' && prefix.back() != '\\')
        prefix += '/';
    // A failed entry does not stop the walk; the remaining entries are still removed, and removing
    // the folder itself is still tried at the end.
    bool ok = true;
    for (const auto& e : entries) {
        std::string full = prefix + e.name;
        // A link is removed itself and never followed, so nothing outside the
        // tree can be deleted through it.
        if (e.isDirectory && !e.isLink) {
            if (!DeleteDirectoryTree(full))
                ok = false;
        } else if (!RemoveFile(full)) {
            ok = false;
        }
    }
    if (!RemoveEmptyDirectory(path))
        ok = false;
    return ok;
}

} // namespace Kivo
