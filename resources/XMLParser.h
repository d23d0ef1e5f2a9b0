#pragma once
#include "app/KivoApi.h"
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Kivo {

enum XMLItemKind : int32_t {
    ITEM_NONE = 0,      // nothing read yet (never returned)
    ITEM_OPEN = 1,      // `<name attr=value ...>`, also the start half of `<name/>`
    ITEM_CLOSE = 2,     // `</name>`, also the synthesized end half of `<name/>`
    ITEM_TEXT = 3,      // a run of text between tags
    ITEM_DIRECTIVE = 4, // <?name ...?>
    ITEM_COMMENT = 5,   // <!-- ... --> (only returned when comments are kept)
};

// One element pulled by XMLParser::ReadItem. The caller owns it and may reuse
// it from call to call.
struct KIVO_API XMLItem {
    int32_t kind = ITEM_NONE; // ITEM_*
    std::string openPath; // enclosing open start tags joined by "/"
    std::string text;     // tag name, text, or "!--"; entity-decoded
    std::string tail;     // directive rest or comment body; not decoded
    std::map<std::string, std::string> attrs; // a start tag's attributes, values entity-decoded
};

// A small one-pass pull tokenizer for the framework's XML-like files. It is
// deliberately not a conforming XML parser: quotes, whitespace, comments and
// self-closing tags follow the framework's own rules, which existing data
// files rely on.
class KIVO_API XMLParser {
public:
    XMLParser() = default; // not open; Open a file before reading
    XMLParser(const XMLParser&) = delete;            // owns its open file
    XMLParser& operator=(const XMLParser&) = delete; // owns its open file
    virtual ~XMLParser(); // closes the file

    // Opens fileName for reading; false (with the reason in ErrorMessage)
    // when it cannot be opened.
    bool Open(const std::string& fileName);
    // True when an element was produced; false at end of file or on an error
    // (told apart by Failed).
    bool ReadItem(XMLItem& item);

    // True when an error stopped the reading.
    bool Failed() const { return hasError; }
    // The first error, with its line.
    std::string ErrorMessage() const { return message; }
    // The file name as given to Open.
    std::string FileName() const { return sourceName; }
    // The line being read, from 1.
    int LineNumber() const { return line; }

    static std::string DecodeEntities(const std::string& text); // text with the named entities (&amp;, &lt;, ...) replaced

    std::string sourceName;     // as given to Open
    std::string message;        // the error text (empty while none)
    int32_t line = 0;           // line being read
    FILE* stream = nullptr;     // the open file (owned)
    bool hasError = false;      // an error was met
    bool keepComments = false;  // return comments as ITEM_COMMENT (set before reading)
    std::vector<uint8_t> unread; // used as a stack: the last byte pushed is read first
    std::string openPath; // the open start tags, joined by "/"

private:
    int NextByte(); // -1 when neither the push-back stack nor the file has a byte
    bool Fail(const char* text);
};

} // namespace Kivo
