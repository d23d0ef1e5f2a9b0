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
    ITEM_OPEN = 1,      // <name attr=value ...>, also the start half of <name/>
    ITEM_CLOSE = 2,     // </name>, also the synthesized end half of <name/>
    ITEM_TEXT = 3,      // a run of text between tags
    ITEM_DIRECTIVE = 4, // <?name ...?>
    ITEM_COMMENT = 5,   // <!-- ... --> (only returned when comments are kept)
};

// One element pulled by XMLParser::ReadItem. The caller owns it and may reuse
// it from call to call.
struct KIVO_API XMLItem {
    int32_t kind = ITEM_NONE;
    std::string openPath; // enclosing open start tags joined by "/"
    std::string text;     // tag name, text, or "!--"; entity-decoded
    std::string tail;     // directive rest or comment body; not decoded
    std::map<std::string, std::string> attrs;
};

// A small one-pass pull tokenizer for the framework's XML-like files. It is
// deliberately not a conforming XML parser: quotes, whitespace, comments and
// self-closing tags follow the framework's own rules, which existing data
// files rely on.
class KIVO_API XMLParser {
public:
    XMLParser() = default;
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    virtual ~XMLParser();

    bool Open(const std::string& fileName);
    // True when an element was produced; false at end of file or on an error
    // (told apart by Failed).
    bool ReadItem(XMLItem& item);

    bool Failed() const { return hasError; }
    std::string ErrorMessage() const { return message; }
    std::string FileName() const { return sourceName; }
    int LineNumber() const { return line; }

    static std::string DecodeEntities(const std::string& text);

    std::string sourceName;
    std::string message;
    int32_t line = 0;
    FILE* stream = nullptr;
    bool hasError = false;
    bool keepComments = false;
    std::vector<uint8_t> unread; // used as a stack: the last byte pushed is read first
    std::string openPath;

private:
    int NextByte(); // -1 when neither the push-back stack nor the file has a byte
    bool Fail(const char* text);
};

} // namespace Kivo
