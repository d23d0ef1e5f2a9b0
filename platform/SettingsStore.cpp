/*
 * Keeps settings in a text file laid out like a registry export: a header line, free preamble
 * lines, then sections headed "[HKEY_LOCAL_MACHINE\key]" holding "name"=data value lines. Reads
 * and commits stat the file and reparse it only when its identity, size or times differ from the
 * cached parse. Commit takes an exclusive flock on a sibling ".lock" file, reloads, applies its
 * changes to the parsed Document and replaces the file through a temporary file and rename.
 * Changes made between BeginBatch and the outermost EndBatch wait in mPending and go out in one
 * commit, and Read consults that queue before the file.
 */
#include "platform/SettingsStore.h"

#include "platform/FileSystem.h"
#include "platform/UserPaths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace Kivo {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kRoot[] = "HKEY_LOCAL_MACHINE\\";

// Folds only A-Z, so key and value names match case-insensitively for ASCII while every other
// byte, including UTF-8 sequences, must match exactly.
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
    // Written back verbatim by Serialise, so comments and lines the parser does not understand
    // survive a rewrite.
    std::string text;
    bool isValue = false;
    // The unescaped name; empty for the default value written as "@=".
    std::string name;
};

// Lines looked at by parsing and lookups, for tests that check the work
// grows linearly with the file.
std::atomic<uint64_t> gLineVisits{0};

struct Section {
    std::string key; // as written in the file, without the root
    std::vector<Line> lines;
    // Lower-case value name -> its last line (the last definition wins, as
    // when importing), so that a lookup does not walk the section.
    std::unordered_map<std::string, size_t> values;

    void Reindex()
    {
        values.clear();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].isValue)
                values[ToLowerAscii(lines[i].name)] = i;
    }
};

// The header line itself is not stored; Serialise always writes it fresh.
struct Document {
    std::vector<std::string> preamble;
    std::vector<Section> sections;
    // Lower-case key -> its first section.
    std::unordered_map<std::string, size_t> index;
};

// Parses the quoted name at the start of a value line. Returns the index just
// past the closing quote, or npos when the line is not a value line.
size_t ParseQuoted(const std::string& s, size_t pos, std::string& out)
{
    // Backslash escapes whichever character follows it, so "a\"b" yields a"b; a backslash as the
    // last character or a missing closing quote makes the line not a value line.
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

// The quoted name must be followed directly by '=', with no blanks; valuePos is set to the first
// character of the data, e.g. 6 for "\"Vol\"=dword:...".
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

// Each byte is exactly two hex digits, blanks are allowed around it, and commas separate bytes:
// "0a, FF" gives {0x0a, 0xff}. An empty list gives no bytes and succeeds.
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
    // The quoted string must be the whole remainder; anything after its closing quote rejects the
    // line.
    if (!s.empty() && s[0] == '"') {
        std::string text;
        size_t end = ParseQuoted(s, 0, text);
        if (end != s.size())
            return false;
        type = REG_SZ;
        data.assign(text.begin(), text.end());
        return true;
    }
    // Exactly eight hex digits are required: "dword:0000002a" gives 42, stored little-endian as 2a
    // 00 00 00.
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
        // The type must have one to eight hex digits (close at most 12), so it always fits in 32
        // bits: "hex(b):01" gives type 11 and one byte.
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

// The inverse of ParseQuoted: only the quote and the backslash are escaped.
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
    // Room for ",xx" and the terminator.
    char buf[4];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof(buf), i ? ",%02x" : "%02x", data[i]);
        out += buf;
    }
    return out;
}

// Anything outside 0x20..0x7E, a zero byte or a line break included, sends REG_SZ data to the
// hex(type) form so it reads back byte for byte.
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
    // A DWORD of any other length than 4 falls through to the hex(type) form rather than being
    // truncated.
    if (type == REG_DWORD && length == 4) {
        // Little-endian, matching ParseValueData; the top byte is widened first so shifting it by
        // 24 stays unsigned.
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

// Removes the CR as well, so files with CRLF line ends parse the same.
std::string StripLineEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// One pass over the text. A bracketed line opens a section only when its key starts with the root,
// compared case-insensitively; any other bracketed line is kept as an ordinary line. Lines before
// the first section go to the preamble.
Document Parse(const std::string& content)
{
    Document doc;
    size_t pos = 0;
    Section* current = nullptr;
    while (pos < content.size()) {
        ++gLineVisits;
        size_t nl = content.find('\n', pos);
        std::string raw = StripLineEnd(content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? content.size() : nl + 1;
        if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
            std::string key = raw.substr(1, raw.size() - 2);
            if (ToLowerAscii(key.substr(0, std::strlen(kRoot))) == ToLowerAscii(kRoot)) {
                doc.sections.push_back({key.substr(std::strlen(kRoot)), {}, {}});
                // The pointer is only kept until the next push_back, which reassigns it at once.
                current = &doc.sections.back();
                doc.index.emplace(ToLowerAscii(current->key), doc.sections.size() - 1);
                continue;
            }
        }
        Line line;
        line.text = raw;
        size_t valuePos;
        std::string name;
        // Within a section, a later line with the same name overwrites the index entry, so the
        // last definition wins.
        if (current && ParseValueName(raw, name, valuePos)) {
            line.isValue = true;
            line.name = name;
            current->values[ToLowerAscii(name)] = current->lines.size();
        }
        if (current)
            current->lines.push_back(std::move(line));
        else if (raw != kHeader)
            doc.preamble.push_back(raw);
    }
    return doc;
}

std::string Serialise(const Document& doc)
{
    // Blank lines are dropped and exactly one blank line precedes each section header, so repeated
    // rewrites do not accumulate blank lines.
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

// Counts as one visit because the index answers without walking sections; the pointer stays valid
// only until sections is next appended to.
Section* FindSection(Document& doc, const std::string& key)
{
    ++gLineVisits;
    auto it = doc.index.find(ToLowerAscii(key));
    return it == doc.index.end() ? nullptr : &doc.sections[it->second];
}

Line* FindValue(Section& s, const std::string& name)
{
    ++gLineVisits;
    auto it = s.values.find(ToLowerAscii(name));
    return it == s.values.end() ? nullptr : &s.lines[it->second];
}

// Says a failure once per run and file: a store that fails keeps failing the
// same way at every write, and one line is enough to act on.
void SayOnce(const std::string& path, const char* what, const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Keyed by kind and path, so a read failure, a write failure and a set-aside on the same
        // file are each printed once; printing happens outside the lock.
        if (!said.insert(std::string(what) + '\n' + path).second)
            return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// Creates each prefix ending before a slash, then the whole path: "/a/b" creates "/a" and then
// "/a/b". The final stat is needed because EEXIST is also returned when a prefix is a plain file.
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
    // Without create, a missing lock file leaves the lock not held with ENOENT in Error.
    // O_NONBLOCK affects only the open; flock without LOCK_NB waits for other holders and is
    // retried when a signal interrupts it.
    StoreLock(const std::string& path, bool exclusive, bool create)
    {
        if (create)
            MakeDirs(DirOf(path));
        mFd = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0),
                   0600);
        mError = mFd < 0 ? errno : 0;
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
    int Error() const { return mError; }

private:
    int mFd = -1;
    int mError = 0;
};

// Replaces the file whole or not at all. On failure `error` holds errno.
bool WriteAtomically(const std::string& path, const std::string& content, int& error)
{
    std::string tmp = path + ".tmp";
    // Whatever a dead writer (or anyone else) left under the temporary name
    // goes; a new file is made, never a FIFO or link opened.
    unlink(tmp.c_str());
    // O_EXCL with O_NOFOLLOW fails if something reappears under the name between the unlink and
    // the open, instead of writing through it.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    auto fail = [&](int e) {
        error = e;
        close(fd);
        unlink(tmp.c_str());
        return false;
    };
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // A zero-byte write would otherwise loop forever.
        if (n == 0)
            return fail(EIO);
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0)
        return fail(errno);
    if (close(fd) != 0) {
        error = errno;
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        error = errno;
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

// The base is XDG_CONFIG_HOME only when it is absolute, else HOME/.config. "Vendor\\Game" maps to
// base/Vendor/Game/registry.reg; empty components are skipped, and an empty result makes Write,
// Read and Erase return false at once.
std::string SettingsStore::FileForKey(const std::string& productKey)
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return "";
        base = home + "/.config";
    }
    // Each component of the key becomes a folder; components that could leave
    // the configuration folder are refused.
    std::string rel;
    size_t pos = 0;
    // Runs while pos equals the size too, so a key ending in a separator still reaches the npos
    // check and stops.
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

SettingsStore::SettingsStore(std::string filePath) : mPath(std::move(filePath)), mCache(std::make_unique<Cache>()) {}

namespace {

// A missing section is appended at the end of the document. An existing value keeps its position
// and only its text changes; when the name occurs more than once, only the indexed last line is
// replaced. New values go at the end of the section.
void SetValue(Document& doc, const std::string& keyPath, const std::string& name, uint32_t type,
              const uint8_t* data, uint32_t length)
{
    Section* section = FindSection(doc, keyPath);
    if (!section) {
        doc.sections.push_back({keyPath, {}, {}});
        section = &doc.sections.back();
        doc.index.emplace(ToLowerAscii(keyPath), doc.sections.size() - 1);
    }
    Line line;
    line.text = FormatValueLine(name, type, data, length);
    line.isValue = true;
    line.name = name;
    if (Line* existing = FindValue(*section, name)) {
        *existing = std::move(line);
    } else {
        section->values[ToLowerAscii(name)] = section->lines.size();
        section->lines.push_back(std::move(line));
    }
}

// Removes every line with that name, earlier duplicates included, so no older definition
// reappears. Returns false when the name is absent, which lets Commit skip rewriting the file.
bool EraseValue(Document& doc, const std::string& keyPath, const std::string& name)
{
    Section* section = FindSection(doc, keyPath);
    if (!section)
        return false;
    std::string lower = ToLowerAscii(name);
    bool erased = false;
    auto& lines = section->lines;
    if (section->values.find(lower) == section->values.end())
        return false;
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].isValue && ToLowerAscii(lines[i].name) == lower) {
            lines.erase(lines.begin() + static_cast<long>(i));
            erased = true;
        } else {
            ++i;
        }
    }
    section->Reindex();
    return erased;
}

} // namespace

struct SettingsStore::Cache {
    Document doc;
    // False forces the next Load to reread the file even if it looks unchanged.
    bool valid = false;
    bool exists = false; // the file was there when last read or written
    // The status of the file as last parsed or written, compared with the current one by SameFile.
    struct stat st {};
};

namespace {

// A rename gives a new inode; size, nanosecond mtime and ctime catch edits made in place, even
// within the same second.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool Unusable(const struct stat& st)
{
    return !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > SettingsStore::kMaxFileSize;
}

std::string Describe(const struct stat& st)
{
    if (S_ISFIFO(st.st_mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device, not a regular file";
    if (S_ISSOCK(st.st_mode))
        return "a socket, not a regular file";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // kMaxFileSize in whole megabytes, rounded down.
    return "larger than " + std::to_string(SettingsStore::kMaxFileSize >> 20) + " MB";
}

} // namespace

SettingsStore::~SettingsStore() = default;

uint64_t SettingsStore::LineVisits()
{
    return gLineVisits.load();
}

// Called only with the exclusive lock held. Tries ".set-aside-1" up to ".set-aside-1000", moving
// past names that already exist; any other error stops the search. On success the cache holds an
// empty document marked missing, so defaults apply.
SettingsStore::LoadResult SettingsStore::SetAside(const struct stat& st)
{
    const std::string what = Describe(st);
    int error = 0;
    for (int n = 1; n <= 1000; ++n) {
        std::string aside = mPath + ".set-aside-" + std::to_string(n);
        if (RenameWithoutReplacing(mPath, aside)) {
            SayOnce(mPath, "aside",
                    "Settings file " + mPath + " is " + what + "; it was set aside as " + aside +
                        " and the game starts with default settings.");
            mCache->doc = Document();
            mCache->exists = false;
            mCache->valid = true;
            return LOAD_OK;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    mError = error;
    SayOnce(mPath, "aside",
            "Settings file " + mPath + " is " + what + " and cannot be set aside (" + Reason(error) +
                "); the game uses default settings and keeps none.");
    return LOAD_FAILED;
}

// Only a caller holding the exclusive lock may move the file aside; a shared caller gets
// LOAD_SET_ASIDE and must retry exclusively. A missing file loads as an empty document. forWrite
// keeps read failures from being reported, since the write reports them.
SettingsStore::LoadResult SettingsStore::Load(bool exclusive, bool forWrite)
{
    // A write that cannot read the file says so as a failed write instead.
    auto failed = [&](int error, const std::string& what) {
        mError = error;
        if (!forWrite)
            SayOnce(mPath, "read", "Settings file " + mPath + " " + what + "; default settings are used.");
        return LOAD_FAILED;
    };
    struct stat st;
    if (stat(mPath.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            mCache->doc = Document();
            mCache->exists = false;
            mCache->valid = true;
            return LOAD_OK;
        }
        int error = errno;
        return failed(error, "cannot be read: " + Reason(error));
    }
    if (S_ISDIR(st.st_mode)) {
        return failed(EISDIR, "is a folder");
    }
    // A FIFO, a device or a huge file would hang the start or fill memory;
    // it is moved out of the way (never deleted: it may be the user's).
    if (Unusable(st))
        return exclusive ? SetAside(st) : LOAD_SET_ASIDE;
    // The cached parse is reused only if it came from an existing file that still matches the
    // current status.
    if (mCache->valid && mCache->exists && SameFile(mCache->st, st))
        return LOAD_OK;
    // Non-blocking: should the name turn into a FIFO after the check, the
    // open still returns at once and the check after it refuses the file.
    int fd = open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        return failed(error, "cannot be read: " + Reason(error));
    }
    // Checks the file actually opened rather than the name, which may have been replaced since the
    // stat.
    if (fstat(fd, &st) != 0 || Unusable(st)) {
        close(fd);
        return exclusive ? SetAside(st) : LOAD_SET_ASIDE;
    }
    std::string content;
    // One byte more than the reported size, so a buffer filled to the end means the file grew: for
    // 100 bytes the buffer is 101, and reading 101 bytes doubles it to 202, never beyond
    // kMaxFileSize + 1.
    content.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == content.size()) {
            // Grown since fstat: read on, but never past the cap.
            if (content.size() > kMaxFileSize) {
                close(fd);
                // Makes Describe report the file as too large.
                st.st_size = static_cast<off_t>(content.size());
                return exclusive ? SetAside(st) : LOAD_SET_ASIDE;
            }
            content.resize(std::min<size_t>(content.size() * 2, kMaxFileSize + 1));
        }
        ssize_t n = read(fd, &content[got], content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            return failed(error, "cannot be read: " + Reason(error));
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    content.resize(got);
    mCache->doc = Parse(content);
    mCache->st = st;
    mCache->exists = true;
    mCache->valid = true;
    return LOAD_OK;
}

// Always returns false so callers can return its result directly.
bool SettingsStore::WriteFailed(int error)
{

    SayOnce(mPath, "write", "Settings could not be saved to " + mPath + ": " + Reason(error) +
                                "; the game goes on and the file keeps its last saved settings.");
    return false;
}

// Order: the in-process mutex, the exclusive file lock (creating the folder and lock file), then a
// reload so changes by other processes are kept. replaced becomes true only when the file was
// rewritten. When nothing changed (only erases of absent values), it returns true without writing.
bool SettingsStore::Commit(const std::vector<Change>& changes, bool* replaced)
{
    if (replaced)
        *replaced = false;
    // Recursive, since an Erase inside a batch calls Read, which takes the same mutex.
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    StoreLock lock(mPath, true, true);
    if (!lock.Held())
        return WriteFailed(lock.Error());
    if (Load(true, true) != LOAD_OK)
        return WriteFailed(mError);
    Document& doc = mCache->doc;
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
    int error = 0;
    if (!WriteAtomically(mPath, Serialise(doc), error)) {
        mCache->valid = false; // holds changes the file does not
        return WriteFailed(error);
    }
    struct stat st;
    if (stat(mPath.c_str(), &st) == 0) {
        mCache->st = st;
        mCache->exists = true;
    } else {
        // The write succeeded but its status is unknown, so the next Load rereads instead of
        // trusting the cache.
        mCache->valid = false;
    }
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
    // Inside a batch the change is only queued and true is returned; a failure to save surfaces at
    // EndBatch.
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
    // What this store's open batch has written already counts; the latest
    // change of a value decides.
    const std::string lowerKey = ToLowerAscii(keyPath), lowerName = ToLowerAscii(name);
    // Newest first, so a later erase or write of the same value hides earlier ones; the file is
    // not consulted for a value found here.
    for (auto it = mPending.rbegin(); it != mPending.rend(); ++it) {
        if (ToLowerAscii(it->keyPath) != lowerKey || ToLowerAscii(it->name) != lowerName)
            continue;
        if (it->erase)
            return false;
        type = it->type;
        data = it->data;
        return true;
    }
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    LoadResult result;
    {
        // Does not create the lock file; if none exists the lock is not held and the load proceeds
        // without it.
        StoreLock lock(mPath, false, false);
        result = Load(false);
    }
    // Retries with the exclusive lock, which allows SetAside; if that succeeds the document is
    // empty and the read returns false.
    if (result == LOAD_SET_ASIDE) {
        StoreLock lock(mPath, true, true);
        result = Load(true);
    }
    if (result != LOAD_OK || !mCache->exists)
        return false;
    Section* section = FindSection(mCache->doc, keyPath);
    if (!section)
        return false;
    Line* line = FindValue(*section, name);
    if (!line)
        return false;
    std::string parsedName;
    size_t valuePos;
    // The data is parsed at read time, so a malformed line reads as absent rather than failing the
    // whole file.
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
    // Inside a batch the result tells whether the value was visible, through pending changes or
    // the file, before this erase.
    if (mBatchDepth > 0) {
        uint32_t type;
        std::vector<uint8_t> data;
        bool existed = Read(keyPath, name, type, data);
        mPending.push_back(std::move(change));
        return existed;
    }
    // Erasing from a store that has no file creates nothing.
    {
        // A missing lock file means no store was ever written, so false is returned before Commit
        // could create folders and files.
        StoreLock lock(mPath, false, false);
        if (!lock.Held())
            return false;
    }
    bool replaced = false;
    // True only when the file was rewritten, which happens only when the value existed.
    return Commit({change}, &replaced) && replaced;
}

void SettingsStore::BeginBatch()
{
    // Batches nest; only the outermost EndBatch commits.
    ++mBatchDepth;
}

bool SettingsStore::EndBatch()
{
    // An EndBatch without a matching BeginBatch does nothing and returns true.
    if (mBatchDepth <= 0 || --mBatchDepth > 0)
        return true;
    std::vector<Change> changes;
    changes.swap(mPending);
    if (changes.empty() || mPath.empty())
        return true;
    // All queued changes go out in one commit, so the file is rewritten at most once per batch.
    return Commit(changes);
}

} // namespace Kivo
