/*
 * Reads a file byte by byte into a stream of start tags, end tags, text runs, directives and
 * comments. NextByte serves bytes from the push-back stack before the file, turns CR LF into one
 * line feed and counts lines. ReadItem runs a small state machine over those bytes, driven by
 * item.kind, and keeps openPath in step with matched start and end tags from call to call. A
 * self-closing tag is returned as its start tag, and its end tag is pushed back so that the next
 * call returns it.
 */
#include "resources/XMLParser.h"

#include "platform/FileSystem.h"

namespace Kivo {

namespace {

bool IsWhitespace(int c)
{
    // Space plus tab, line feed, vertical tab, form feed and carriage return (0x09 to 0x0D).
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

void ResetItem(XMLItem& item, const std::string& openPath)
{
    // item.openPath takes the path as it stands before the item, so a start tag's own name is not
    // in it while an end tag's name still is.
    item.kind = ITEM_NONE;
    item.openPath = openPath;
    item.text.clear();
    item.tail.clear();
    item.attrs.clear();
}

} // namespace

XMLParser::~XMLParser()
{
    if (stream)
        std::fclose(stream);
}

bool XMLParser::Open(const std::string& fileName)
{
    // Reopening drops the previous file and any pushed-back bytes, so nothing from the old file is
    // read into the new one.
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    unread.clear();
    stream = OpenFile(fileName, "rb");
    if (!stream) {
        line = 0;
        hasError = true;
        message = "Unable to open file " + fileName;
        return false;
    }
    sourceName = fileName;
    openPath.clear();
    message.clear();
    line = 1;
    hasError = false;
    return true;
}

int XMLParser::NextByte()
{
    int c;
    // Pushed-back bytes come first, the last one pushed being read first.
    if (!unread.empty()) {
        c = unread.back();
        unread.pop_back();
    } else {
        if (!stream)
            return -1;
        c = std::fgetc(stream);
        if (c == EOF)
            return -1;
        // The files are read as text: a CR LF pair is one line feed, so that
        // files saved on Windows read the same (quoted values included).
        if (c == '\r') {
            // A CR not followed by LF is returned unchanged, and the byte read ahead goes back to
            // the file, not to the push-back stack.
            int next = std::fgetc(stream);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, stream);
        }
    }
    if (c == '\n')
        ++line;
    return c;
}

bool XMLParser::Fail(const char* text)
{
    // Overwrites any earlier message; callers return its false directly.
    hasError = true;
    message = text;
    return false;
}

bool XMLParser::ReadItem(XMLItem& item)
{
    // The parse state below lasts for one item only, while openPath and the push-back stack carry
    // over between calls.
    ResetItem(item, openPath);
    bool inQuotes = false;
    bool pendingSpace = false;
    bool inAttributes = false;
    bool inValue = false;
    bool valueWasQuoted = false;
    std::string attrName;
    std::string attrValue;
    std::string lastAttrName;

    // Flushes the attribute being built; a repeated name overwrites the earlier value.
    auto addPendingAttribute = [&]() {
        item.attrs[DecodeEntities(attrName)] = DecodeEntities(attrValue);
    };

    for (;;) {
        int c = NextByte();
        // End of file between items is a normal end; inside an item, including text not followed
        // by '<', it is an error.
        if (c < 0) {
            if (item.kind != ITEM_NONE)
                Fail("Unexpected End of File");
            return false;
        }

        bool finish = false;

        // Comment bodies are taken raw, quotes and '<' included, up to the first '-->'; for
        // example 'a--b-->' gives tail 'a--b'.
        if (item.kind == ITEM_COMMENT) {
            item.tail += static_cast<char>(c);
            size_t n = item.tail.size();
            if (c == '>' && n >= 3 && item.tail[n - 2] == '-' && item.tail[n - 3] == '-') {
                item.tail.resize(n - 3);
                finish = true;
            } else {
                continue;
            }
        } else if (item.kind == ITEM_DIRECTIVE) {
            // The directive name goes to text until the first whitespace, then every byte, that
            // whitespace included, goes to tail: '<?xml version=1?>' gives text 'xml' and tail '
            // version=1'.
            std::string& target = (!item.tail.empty() || IsWhitespace(c)) ? item.tail : item.text;
            target += static_cast<char>(c);
            size_t n = target.size();
            if (c == '>' && n >= 2 && target[n - 2] == '?') {
                target.resize(n - 2);
                finish = true;
            } else {
                continue;
            }
        } else {
            bool ordinary = true;
            // Quotes switch on a mode in which '<', '>', '=', '/' and whitespace are plain
            // characters. Inside a tag the quote marks are dropped; in text they are kept.
            // valueWasQuoted lets an empty quoted value such as x="" still count as a finished
            // value.
            if (c == '"') {
                inQuotes = !inQuotes;
                if (!inQuotes)
                    valueWasQuoted = true;
                if (item.kind != ITEM_NONE && item.kind != ITEM_TEXT)
                    continue; // tag quotes only delimit
            } else if (!inQuotes) {
                if (c == '<') {
                    if (item.kind == ITEM_TEXT) {
                        // The '<' that ends a text run is pushed back, so the next call starts the
                        // tag with it.
                        unread.push_back('<');
                        finish = true;
                        ordinary = false;
                    } else if (item.kind == ITEM_NONE) {
                        item.kind = ITEM_OPEN;
                        continue;
                    } else {
                        return Fail("Unexpected '<'");
                    }
                } else if (c == '>') {
                    ordinary = false;
                    // A start tag ends: the last attribute is flushed, then a self-closing tag is
                    // recognised in one of three shapes: a lone '/' attribute ('<a />'), a last
                    // value ending in '/' ('<a x=1/>'), or a name ending in '/' when there are no
                    // attributes ('<a/>').
                    if (item.kind == ITEM_OPEN) {
                        valueWasQuoted = false;
                        bool selfClosing = false;
                        if (attrName != "/") {
                            if (!attrName.empty()) {
                                lastAttrName = DecodeEntities(attrName);
                                item.attrs[lastAttrName] = DecodeEntities(attrValue);
                                attrName.clear();
                                attrValue.clear();
                            }
                            if (!lastAttrName.empty()) {
                                std::string& value = item.attrs[lastAttrName];
                                if (!value.empty() && value.back() == '/') {
                                    value = DecodeEntities(value.substr(0, value.size() - 1));
                                    selfClosing = true;
                                }
                            } else if (!item.text.empty() && item.text.back() == '/') {
                                item.text.pop_back();
                                selfClosing = true;
                            }
                        } else {
                            selfClosing = true;
                        }
                        if (selfClosing) {
                            // The end tag is pushed in reverse so that it pops in order; the next
                            // ReadItem returns it as ITEM_CLOSE, which removes the name added to
                            // openPath just below.
                            std::string end = "</" + item.text + ">";
                            for (auto it = end.rbegin(); it != end.rend(); ++it)
                                unread.push_back(static_cast<uint8_t>(*it));
                            attrName.clear();
                        }
                        openPath = openPath.empty() ? item.text : openPath + "/" + item.text;
                        finish = true;
                    } else if (item.kind == ITEM_CLOSE) {
                        // An end tag must match the last name on openPath: with path 'a/b', '</b>'
                        // leaves 'a', while '</a>' fails with a mismatch naming 'b'.
                        size_t slash = openPath.rfind('/');
                        if (slash == std::string::npos && openPath.empty())
                            return Fail("Unexpected End");
                        std::string last =
                            slash == std::string::npos ? openPath : openPath.substr(slash + 1);
                        if (last != item.text) {
                            hasError = true;
                            message = "End '" + item.text + "' Doesn't Match Start '" + last + "'";
                            return false;
                        }
                        if (slash == std::string::npos)
                            openPath.clear();
                        else
                            openPath.resize(slash);
                        finish = true;
                    } else {
                        return Fail("Unexpected '>'");
                    }
                } else if (c == '/' && item.kind == ITEM_OPEN && item.text.empty()) {
                    item.kind = ITEM_CLOSE;
                    continue;
                } else if (c == '?' && item.kind == ITEM_OPEN && item.text.empty()) {
                    item.kind = ITEM_DIRECTIVE;
                    continue;
                } else if (IsWhitespace(c)) {
                    // Whitespace is never stored directly. It sets pendingSpace, and only after
                    // the first stored character, so leading whitespace is dropped and trailing
                    // whitespace never lands.
                    if (!item.text.empty())
                        pendingSpace = true;
                    // A comment is recognised only when '<!--' is followed by whitespace; '<!--x'
                    // stays a start tag named '!--x'.
                    if (item.kind == ITEM_OPEN && item.text == "!--")
                        item.kind = ITEM_COMMENT;
                    continue;
                } else if (c <= 0x20) {
                    return Fail("Illegal Character");
                }
            }

            if (ordinary) {
                if (item.kind == ITEM_NONE)
                    item.kind = ITEM_TEXT;
                if (item.kind == ITEM_OPEN) {
                    // An '=' inside quotes is content, not the start of a value.
                    bool isEquals = c == '=' && !inQuotes;
                    // A space inside a tag separates parts. It finishes the current attribute
                    // unless the next character continues it, so 'a = b' still reads as a=b: the
                    // space before '=' keeps the name open, and the space after it keeps the empty
                    // value open.
                    if (pendingSpace) {
                        if (!inAttributes) {
                            inAttributes = true;
                            inValue = false;
                        } else if ((inValue && (!attrValue.empty() || valueWasQuoted)) ||
                                   (!inValue && !isEquals)) {
                            addPendingAttribute();
                            attrName.clear();
                            attrValue.clear();
                            lastAttrName.clear();
                            inValue = false;
                        }
                        pendingSpace = false;
                    }
                    if (!inAttributes) {
                        item.text += static_cast<char>(c);
                    } else if (isEquals) {
                        inValue = true;
                        valueWasQuoted = false;
                    } else if (inValue) {
                        attrValue += static_cast<char>(c);
                    } else {
                        attrName += static_cast<char>(c);
                    }
                } else {
                    // ITEM_CLOSE and ITEM_TEXT: whitespace runs become one space.
                    if (pendingSpace) {
                        item.text += ' ';
                        pendingSpace = false;
                    }
                    item.text += static_cast<char>(c);
                }
                continue;
            }
        }

        if (finish) {
            // A name still being built when the item ends is flushed here, since a start tag has
            // already flushed its own.
            if (!attrName.empty())
                addPendingAttribute();
            item.text = DecodeEntities(item.text);
            // A skipped comment restarts the loop with fresh state, so the caller gets the item
            // that follows it.
            if (item.kind == ITEM_COMMENT && !keepComments) {
                ResetItem(item, openPath);
                inQuotes = pendingSpace = inAttributes = inValue = valueWasQuoted = false;
                attrName.clear();
                attrValue.clear();
                lastAttrName.clear();
                continue;
            }
            return true;
        }
    }
}

// Decodes one character for each '&name;'. An '&' with no later ';' stays as it is. '&nbsp;'
// becomes a plain space and '&cr;' a line feed, so 'a&lt;b&cr;' gives 'a<b' followed by a line
// feed.
std::string XMLParser::DecodeEntities(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        size_t semi = text.find(';', i);
        if (semi == std::string::npos) {
            out += c;
            ++i;
            continue;
        }
        std::string name = text.substr(i + 1, semi - i - 1);
        char decoded = '&';
        if (name == "lt")
            decoded = '<';
        else if (name == "amp")
            decoded = '&';
        else if (name == "gt")
            decoded = '>';
        else if (name == "quot")
            decoded = '"';
        else if (name == "apos")
            decoded = '\'';
        else if (name == "nbsp")
            decoded = ' ';
        else if (name == "cr")
            decoded = '\n';
        out += decoded;
        i = semi + 1;
    }
    return out;
}

} // namespace Kivo
