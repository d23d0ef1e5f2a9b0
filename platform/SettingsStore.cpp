#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kivo {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kRoot[] = "HKEY_LOCAL_MACHINE\\";

std::string ToLowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// One line of the file. Value lines remember their parsed name so that a write
// replaces exactly that line; anything else is kept as it was.
struct Line {
    std::string text;
    bool isValue = false;
    std::string name;
};

struct Section {
    std::string key; // as written in the file, without the root
    std::vector<Line> lines;
};

struct Document {
    std::vector<std::string> preamble;
    std::vector<Section> sections;
};

// Parses the quoted name at the start of a value line. Returns the index just
// past the closing quote, or npos when the line is not a value line.
size_t ParseQuoted(const std::string& s, size_t pos, std::string& out)
{
    if (pos >= s.size() || s[pos] != '"')
        return std::string::npos;
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (i + 1 >= s.size())
                return std::string::npos;
            out += s[++i];
        } else if (c == '"') {
            return i + 1;
        } else {
            out += c;
        }
    }
    return std::string::npos;
}

bool ParseValueName(const std::string& line, std::string& name, size_t& valuePos)
{
    if (!line.empty() && line[0] == '@') {
        name.clear();
        if (line.size() < 2 || line[1] != '=')
            return false;
        valuePos = 2;
        return true;
    }
    size_t end = ParseQuoted(line, 0, name);
    if (end == std::string::npos || end >= line.size() || line[end] != '=')
        return false;
    valuePos = end + 1;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHexBytes(const std::string& s, std::vector<uint8_t>& out)
{
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= s.size())
            break;
        if (i + 1 >= s.size())
            return false;
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i < s.size()) {
            if (s[i] != ',')
                return false;
            ++i;
        }
    }
    return true;
}

// Decodes the data part of a value line. False for anything malformed.
bool ParseValueData(const std::string& s, uint32_t& type, std::vector<uint8_t>& data)
{
    data.clear();
    if (!s.empty() && s[0] == '"') {
        std::string text;
        size_t end = ParseQuoted(s, 0, text);
        if (end != s.size())
            return false;
        type = REG_SZ;
        data.assign(text.begin(), text.end());
        return true;
    }
    if (s.compare(0, 6, "dword:") == 0) {
        std::string digits = s.substr(6);
        if (digits.size() != 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return true;
    }
    if (s.compare(0, 4, "hex:") == 0) {
        type = REG_BINARY;
        return ParseHexBytes(s.substr(4), data);
    }
    if (s.compare(0, 4, "hex(") == 0) {
        size_t close = s.find("):", 4);
        if (close == std::string::npos || close == 4 || close > 12)
            return false;
        uint32_t t = 0;
        for (size_t i = 4; i < close; ++i) {
            int d = HexDigit(s[i]);
            if (d < 0)
                return false;
            t = t * 16 + static_cast<uint32_t>(d);
        }
        type = t;
        return ParseHexBytes(s.substr(close + 2), data);
    }
    return false;
}

std::string QuoteText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string HexList(const uint8_t* data, uint32_t length)
{
    std::string out;
    char buf[4];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof(buf), i ? ",%02x" : "%02x", data[i]);
        out += buf;
    }
    return out;
}

bool PrintableText(const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (data[i] < 0x20 || data[i] >= 0x7F)
            return false;
    return true;
}

std::string FormatValueLine(const std::string& name, uint32_t type, const uint8_t* data,
                            uint32_t length)
{
    std::string line = name.empty() ? std::string("@") : QuoteText(name);
    line += '=';
    if (type == REG_DWORD && length == 4) {
        uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        char buf[16];
        std::snprintf(buf, sizeof(buf), "dword:%08x", v);
        line += buf;
    } else if (type == REG_SZ && PrintableText(data, length)) {
        line += QuoteText(std::string(reinterpret_cast<const char*>(data), length));
    } else if (type == REG_BINARY) {
        line += "hex:" + HexList(data, length);
    } else {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "hex(%x):", type);
        line += buf + HexList(data, length);
    }
    return line;
}

std::string StripLineEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

Document Parse(const std::string& content)
{
    Document doc;
    size_t pos = 0;
    Section* current = nullptr;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        std::string raw = StripLineEnd(content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? content.size() : nl + 1;
        if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
            std::string key = raw.substr(1, raw.size() - 2);
            if (ToLowerAscii(key.substr(0, std::strlen(kRoot))) == ToLowerAscii(kRoot)) {
                doc.sections.push_back({key.substr(std::strlen(kRoot)), {}});
                current = &doc.sections.back();
                continue;
            }
        }
        Line line;
        line.text = raw;
        size_t valuePos;
        std::string name;
        if (current && ParseValueName(raw, name, valuePos)) {
            line.isValue = true;
            line.name = name;
        }
        if (current)
            current->lines.push_back(line);
        else if (raw != kHeader)
            doc.preamble.push_back(raw);
    }
    return doc;
}

std::string Serialise(const Document& doc)
{
    std::string out = std::string(kHeader) + "\n";
    for (const auto& l : doc.preamble)
        if (!l.empty())
            out += l + "\n";
    for (const auto& s : doc.sections) {
        out += "\n[" + std::string(kRoot) + s.key + "]\n";
        for (const auto& l : s.lines)
            if (!l.text.empty())
                out += l.text + "\n";
    }
    return out;
}

Section* FindSection(Document& doc, const std::string& key)
{
    std::string lower = ToLowerAscii(key);
    for (auto& s : doc.sections)
        if (ToLowerAscii(s.key) == lower)
            return &s;
    return nullptr;
}

Line* FindValue(Section& s, const std::string& name)
{
    std::string lower = ToLowerAscii(name);
    Line* found = nullptr;
    for (auto& l : s.lines)
        if (l.isValue && ToLowerAscii(l.name) == lower)
            found = &l; // the last definition wins, as when importing
    return found;
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return errno == ENOENT;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool MakeDirs(const std::string& dir)
{
    if (dir.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = dir.find('/', pos + 1);
        partial = dir.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        pos = next;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Holds the advisory lock of a store for the lifetime of the object. The lock
// lives on a file of its own because the store file is replaced by rename.
class StoreLock {
public:
    StoreLock(const std::string& path, bool exclusive, bool create)
    {
        if (create)
            MakeDirs(DirOf(path));
        mFd = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (mFd >= 0) {
            while (flock(mFd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    ~StoreLock()
    {
        if (mFd >= 0)
            close(mFd); // releases the lock
    }
    bool Held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

bool WriteAtomically(const std::string& path, const std::string& content)
{
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    close(fd);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    int dfd = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

} // namespace

std::string SettingsStore::FileForKey(const std::string& productKey)
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return "";
        base = std::string(home) + "/.config";
    }
    // Each component of the key becomes a folder; components that could leave
    // the configuration folder are refused.
    std::string rel;
    size_t pos = 0;
    while (pos <= productKey.size()) {
        size_t next = productKey.find_first_of("\\/", pos);
        std::string part = productKey.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (!part.empty()) {
            if (part == "." || part == "..")
                return "";
            rel += "/" + part;
        }
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    if (rel.empty())
        return "";
    return base + rel + "/registry.reg";
}

SettingsStore::SettingsStore(std::string filePath) : mPath(std::move(filePath)) {}

namespace {

void SetValue(Document& doc, const std::string& keyPath, const std::string& name, uint32_t type,
              const uint8_t* data, uint32_t length)
{
    Section* section = FindSection(doc, keyPath);
    if (!section) {
        doc.sections.push_back({keyPath, {}});
        section = &doc.sections.back();
    }
    Line line;
    line.text = FormatValueLine(name, type, data, length);
    line.isValue = true;
    line.name = name;
    if (Line* existing = FindValue(*section, name))
        *existing = line;
    else
        section->lines.push_back(line);
}

bool EraseValue(Document& doc, const std::string& keyPath, const std::string& name)
{
    Section* section = FindSection(doc, keyPath);
    if (!section)
        return false;
    std::string lower = ToLowerAscii(name);
    bool erased = false;
    auto& lines = section->lines;
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].isValue && ToLowerAscii(lines[i].name) == lower) {
            lines.erase(lines.begin() + static_cast<long>(i));
            erased = true;
        } else {
            ++i;
        }
    }
    return erased;
}

} // namespace

bool SettingsStore::Commit(const std::vector<Change>& changes, bool* replaced)
{
    if (replaced)
        *replaced = false;
    StoreLock lock(mPath, true, true);
    if (!lock.Held())
        return false;
    std::string content;
    if (!ReadWholeFile(mPath, content))
        return false;
    Document doc = Parse(content);
    bool changed = false;
    for (const Change& c : changes) {
        if (c.erase) {
            changed = EraseValue(doc, c.keyPath, c.name) || changed;
        } else {
            SetValue(doc, c.keyPath, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size()));
            changed = true;
        }
    }
    if (!changed)
        return true;
    if (!WriteAtomically(mPath, Serialise(doc)))
        return false;
    if (replaced)
        *replaced = true;
    return true;
}

bool SettingsStore::Write(const std::string& keyPath, const std::string& name, uint32_t type,
                          const uint8_t* data, uint32_t length)
{
    if (mPath.empty())
        return false;
    Change change;
    change.keyPath = keyPath;
    change.name = name;
    change.type = type;
    change.data.assign(data, data + length);
    if (mBatchDepth > 0) {
        mPending.push_back(std::move(change));
        return true;
    }
    return Commit({change});
}

bool SettingsStore::Read(const std::string& keyPath, const std::string& name, uint32_t& type,
                         std::vector<uint8_t>& data)
{
    if (mPath.empty())
        return false;
    std::string content;
    {
        StoreLock lock(mPath, false, false);
        if (!ReadWholeFile(mPath, content))
            return false;
    }
    if (content.empty() && mPending.empty())
        return false;
    Document doc = Parse(content);
    // What this store's open batch has written already counts.
    for (const Change& c : mPending) {
        if (c.erase)
            EraseValue(doc, c.keyPath, c.name);
        else
            SetValue(doc, c.keyPath, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size()));
    }
    Section* section = FindSection(doc, keyPath);
    if (!section)
        return false;
    Line* line = FindValue(*section, name);
    if (!line)
        return false;
    std::string parsedName;
    size_t valuePos;
    if (!ParseValueName(line->text, parsedName, valuePos))
        return false;
    return ParseValueData(line->text.substr(valuePos), type, data);
}

bool SettingsStore::Erase(const std::string& keyPath, const std::string& name)
{
    if (mPath.empty())
        return false;
    Change change;
    change.erase = true;
    change.keyPath = keyPath;
    change.name = name;
    if (mBatchDepth > 0) {
        uint32_t type;
        std::vector<uint8_t> data;
        bool existed = Read(keyPath, name, type, data);
        mPending.push_back(std::move(change));
        return existed;
    }
    // Erasing from a store that has no file creates nothing.
    {
        StoreLock lock(mPath, false, false);
        if (!lock.Held())
            return false;
    }
    bool replaced = false;
    return Commit({change}, &replaced) && replaced;
}

void SettingsStore::BeginBatch()
{
    ++mBatchDepth;
}

bool SettingsStore::EndBatch()
{
    if (mBatchDepth <= 0 || --mBatchDepth > 0)
        return true;
    std::vector<Change> changes;
    changes.swap(mPending);
    if (changes.empty() || mPath.empty())
        return true;
    return Commit(changes);
}

} // namespace Kivo
