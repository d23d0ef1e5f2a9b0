/*
 * Runs the reporter side: RunCrashReporter reads all of standard input, and ParseCrashReportData
 * splits it into the tagged fields HandleCrash sent. AddDebugSymbols rewrites the frame lines in
 * the report with function names and source lines. The result is saved again and shown when a
 * desktop exists. BuildReportForm and BuildReportRequest turn the parsed data into the multipart
 * HTTP POST that the dialogs send.
 */
#include "diagnostics/CrashReporter.h"

#include "diagnostics/CrashWindows.h"
#include "diagnostics/StackWalk.h"
#include "diagnostics/Symbolizer.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

namespace Kivo {

namespace {

// Reads decimal digits starting at at and moves at past them; fails on no digits or once the value
// exceeds the text's length, which also keeps it from overflowing. "12 ab" gives 12 and leaves at
// on the space.
bool TakeNumber(const std::string& text, size_t& at, size_t& value)
{
    size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<size_t>(text[at] - '0');
        if (value > text.size())
            return false;
        ++at;
    }
    return at > start;
}

} // namespace

bool ParseCrashReportData(const std::string& bytes, CrashReportData& out)
{
    out = CrashReportData();
    bool haveReport = false;
    size_t at = 0;
    // Input is a series of "tag length\n" headers, each followed by exactly length bytes; parsing
    // stops at the first malformed header, keeps the fields already read and skips unknown tags.
    // Only a "report" field makes the result true.
    while (at < bytes.size()) {
        size_t space = bytes.find(' ', at);
        if (space == std::string::npos)
            break;
        std::string tag = bytes.substr(at, space - at);
        at = space + 1;
        size_t length = 0;
        // The length must fit in the bytes after the newline, so substr never runs past the input.
        if (!TakeNumber(bytes, at, length) || at >= bytes.size() || bytes[at] != '\n' ||
            length > bytes.size() - at - 1)
            break;
        std::string value = bytes.substr(at + 1, length);
        at += 1 + length;
        if (tag == "report") {
            out.errorText = value;
            haveReport = true;
        } else if (tag == "title") {
            out.errorTitle = value;
        } else if (tag == "path") {
            out.reportPath = value;
        } else if (tag == "app") {
            out.hasApp = value == "1";
        } else if (tag == "playing") {
            out.playing = value == "1";
        } else if (tag == "symbols") {
            out.symbolLibrary = value == "1";
        } else if (tag == "attachdemo") {
            out.attachDemo = value == "1";
        } else if (tag == "attachedfile") {
            out.attachedFile = value;
        } else if (tag == "reporthost") {
            out.reportHost = value;
        } else if (tag == "prod") {
            out.productName = value;
        } else if (tag == "version") {
            out.productVersion = value;
        } else if (tag == "fields") {
            // "length name" pairs: name, then value.
            size_t p = 0;
            std::string name;
            bool isName = true;
            // Example: "2 os5 linux" yields extraFields["os"] = "linux"; a trailing name with no
            // value is dropped.
            while (p < value.size()) {
                size_t n = 0;
                if (!TakeNumber(value, p, n) || p >= value.size() || value[p] != ' ' || n > value.size() - p - 1)
                    break;
                std::string part = value.substr(p + 1, n);
                p += 1 + n;
                if (isName)
                    name = part;
                else
                    out.extraFields[name] = part;
                isName = !isName;
            }
        } else if (tag == "frame") {
            CrashReportData::Frame frame;
            size_t p = 0;
            // The address is read as hex digits 0-9 and A-F up to the space; then p + 1 holds the
            // first-frame flag and the line text starts at p + 3, as in "1A2B 1 text\tmod".
            while (p < value.size() && value[p] != ' ') {
                char c = value[p++];
                int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (d < 0)
                    break;
                frame.fileAddress = (frame.fileAddress << 4) | static_cast<uint64_t>(d);
            }
            // Frames too short to hold the flag are skipped.
            if (p + 3 > value.size())
                continue;
            frame.first = value[p + 1] == '1';
            std::string rest = value.substr(p + 3);
            size_t tab = rest.find('\t');
            frame.line = rest.substr(0, tab);
            if (tab != std::string::npos)
                frame.modulePath = rest.substr(tab + 1);
            out.frames.push_back(frame);
        }
    }
    return haveReport;
}

void AddDebugSymbols(CrashReportData& data)
{
    Symbolizer symbols;
    size_t searchFrom = 0;
    for (const auto& frame : data.frames) {
        // Frames are matched in report order: each search starts after the previous match, so
        // repeated lines map to successive occurrences.
        size_t at = data.errorText.find(frame.line + "\r\n", searchFrom);
        if (at == std::string::npos)
            continue;
        searchFrom = at + frame.line.size();
        // Frames without a module or address stay as written, though the search still moves past
        // them.
        if (frame.modulePath.empty() || frame.fileAddress == 0)
            continue;
        // A caller's frame holds the address after its call: the call itself
        // is looked up, the displacement counts to the return address.
        uint64_t lookup = frame.first ? frame.fileAddress : frame.fileAddress - 1;
        Symbolizer::Result found;
        if (!symbols.Lookup(frame.modulePath, lookup, found) || found.function.empty())
            continue;
        // "FRAME PC " stays; the logical address and module give way.
        size_t second = frame.line.find(' ');
        // The line is kept up to its second space-separated word, then the function and
        // displacement follow; a line with fewer than two spaces is left alone.
        size_t third = second == std::string::npos ? std::string::npos : frame.line.find(' ', second + 1);
        if (third == std::string::npos)
            continue;
        // Example: a caller frame at 0x1005 is looked up at 0x1004, and a displacement of 3 from
        // there prints as +4.
        char displacement[32];
        std::snprintf(displacement, sizeof(displacement), "+%llX",
                      static_cast<unsigned long long>(found.displacement + (frame.first ? 0 : 1)));
        std::string text = frame.line.substr(0, third + 1) + found.function + displacement;
        if (!found.sourceFile.empty())
            text += "\r\n    " + found.sourceFile + " line " + std::to_string(found.line);
        data.errorText.replace(at, frame.line.size(), text);
        // The next search starts after the inserted text, so it never matches inside it.
        searchFrom = at + text.size();
    }
}

std::string BuildReportForm(const CrashReportData& data, const std::string& userText)
{
    std::string body;
    auto part = [&](const std::string& name, const std::string& value) {
        body += std::string("--") + kReportBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    };
    // Extra fields go first, then the fixed fields; the demo part, when requested, carries the
    // attached file's raw bytes.
    for (const auto& field : data.extraFields)
        part(field.first, field.second);
    part("prod", data.productName);
    part("version", data.productVersion);
    part("usertext", userText);
    part("errortitle", data.errorTitle);
    part("errortext", data.errorText);
    if (data.attachDemo) {
        std::vector<uint8_t> bytes;
        ReadFileBytes(data.attachedFile, bytes); // an unreadable file sends no bytes
        body += std::string("--") + kReportBoundary +
                "\r\nContent-Disposition: form-data; name=\"demofile\"; filename=\"trovik.dmo\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n";
        body.append(bytes.begin(), bytes.end());
        body += "\r\n";
    }
    body += std::string("--") + kReportBoundary + "--\r\n";
    return body;
}

std::string BuildReportRequest(const std::string& reportHost, const std::string& body)
{
    // Content-Length is the body's byte count, including any attached file.
    return std::string("POST /velmar_error.php HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=") +
           kReportBoundary + "\r\nUser-Agent: Mozilla/4.0 (compatible; trovik)\r\n" + "Host: " + reportHost + "\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + "Connection: close\r\n" + "\r\n" + body;
}

bool WriteCrashReportFile(const CrashReportData& data)
{
    // Rewrites the report file with the symbolized text; false for an empty path, an open failure,
    // a short write or a failed close.
    if (data.reportPath.empty())
        return false;
    FILE* f = OpenFile(data.reportPath, "wb");
    if (!f)
        return false;
    std::string text = data.errorText + "\r\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int RunCrashReporter()
{
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    CrashReportData data;
    // Exit status 1 when no report field arrived.
    if (!ParseCrashReportData(input, data))
        return 1;
    AddDebugSymbols(data);
    // As without the symbol library: no map-file pass after a frame-chain walk.
    if (data.symbolLibrary)
        AddMapFileSymbols(data.errorText);
    WriteCrashReportFile(data);
    // The windows appear only with a desktop; the report file is written either way.
    if (DesktopAvailable())
        ShowCrashWindows(data);
    return 0;
}

} // namespace Kivo
