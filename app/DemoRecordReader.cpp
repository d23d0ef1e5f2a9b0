/*
 * Decodes the demo record stream bit by bit. Each record header holds a 4-bit step added to the
 * running update count, a short flag, and a 1-bit (short) or 5-bit (long) command, followed by a
 * payload whose layout depends on the command. Next turns one record into a Record with its
 * fields, payload bytes and a description. The reader keeps the update count, record index and
 * mouse position across calls, so records must be read in order from the start. Need checks each
 * read against the bits left; the first failure is stored in mProblem, and every later Next
 * returns DEMORECORD_BAD.
 */
#include "app/DemoRecordReader.h"

#include "app/DemoFile.h"
#include "resources/Common.h"

#include <algorithm>

namespace Kivo {

namespace {

// Names for the signed 3-bit click codes of a mouse button record; any other value is shown as a
// number.
std::string ClickName(int code)
{
    switch (code) {
    case 1: return "left";
    case 2: return "left double";
    case -1: return "right";
    case -2: return "right double";
    case 3: return "middle";
    default: return FormatString("code %d", code);
    }
}

std::string KeyText(int value)
{
    // Printable ASCII is also shown as the character; for example, 65 gives 0x41 'A'.
    if (value >= 32 && value < 127)
        return FormatString("0x%02X '%c'", value, value);
    return FormatString("0x%02X", value);
}

// The first bytes of a payload, in hex, and as text when they are printable.
std::string BytesText(const std::vector<uint8_t>& data)
{
    std::string text = FormatString("%zu bytes", data.size());
    if (data.empty())
        return text;
    text += ":";
    // At most 16 bytes are listed, then " ..." marks the rest. For example, a 20-byte payload
    // gives "20 bytes:", 16 hex pairs, and " ...".
    size_t shown = std::min<size_t>(data.size(), 16);
    for (size_t i = 0; i < shown; ++i)
        text += FormatString(" %02X", data[i]);
    if (shown < data.size())
        text += " ...";
    return text;
}

std::string QuotedText(const std::vector<uint8_t>& data)
{
    std::string text = "\"";
    // Up to 60 bytes are shown, with quotes and backslashes escaped and other non-printable bytes
    // as \xNN. A "..." after the closing quote marks a cut.
    size_t shown = std::min<size_t>(data.size(), 60);
    for (size_t i = 0; i < shown; ++i) {
        uint8_t c = data[i];
        if (c == '"' || c == '\\')
            text += std::string("\\") + static_cast<char>(c);
        else if (c >= 32 && c < 127)
            text += static_cast<char>(c);
        else
            text += FormatString("\\x%02X", c);
    }
    text += shown < data.size() ? "\"..." : "\"";
    return text;
}

std::string RegistryTypeName(uint32_t type)
{
    switch (type) {
    case 1: return "REG_SZ";
    case 3: return "REG_BINARY";
    case 4: return "REG_DWORD";
    default: return FormatString("type %u", type);
    }
}

} // namespace

DemoRecordReader::DemoRecordReader(const std::vector<uint8_t>& stream)
{
    mStream.Assign(stream.data(), static_cast<int>(stream.size()));
}

bool DemoRecordReader::Need(Record& record, int64_t bits, const char* what)
{
    // A negative count, which comes from a negative stored length, fails just like one longer than
    // the bits left. The message names the record, its update and the bit where its header starts.
    int left = mStream.bitLength - mStream.readBit;
    if (bits >= 0 && bits <= left)
        return true;
    if (bits < 0)
        mProblem = FormatString("record %d (%s, update %d) at bit %d: %s has a negative length", record.mIndex,
                                record.mName.c_str(), record.mUpdate, record.mBitPosition, what);
    else
        mProblem = FormatString("record %d (%s, update %d) at bit %d: %s needs %lld bits but only %d are left",
                                record.mIndex, record.mName.c_str(), record.mUpdate, record.mBitPosition, what,
                                static_cast<long long>(bits), left);
    return false;
}

bool DemoRecordReader::TakeSized(Record& record, const char* what)
{
    if (!Need(record, 32, "the length"))
        return false;
    int32_t length = mStream.TakeInt32();
    // The stored length is a signed 32-bit value. Multiplying in 64 bits keeps a large one from
    // overflowing, and Need rejects a negative one before resize sees it.
    if (!Need(record, static_cast<int64_t>(length) * 8, what))
        return false;
    record.mData.resize(static_cast<size_t>(length));
    if (length > 0)
        mStream.TakeBytes(record.mData.data(), length);
    return true;
}

DemoRecordReader::Result DemoRecordReader::Next(Record& r)
{
    // After the first problem no further record is decoded.
    if (!mProblem.empty())
        return DEMORECORD_BAD;
    r = Record();
    // When a full header does not fit, what is left counts as the end only if fewer than 8 bits
    // remain and all of them are zero. Anything else is a stream cut inside a header.
    if (!DemoFile::RecordHeaderFits(mStream)) {
        int left = mStream.bitLength - mStream.readBit;
        bool padding = left < 8;
        for (int bit = mStream.readBit; padding && bit < mStream.bitLength; ++bit)
            padding = ((mStream.bytes[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1) == 0;
        if (padding)
            return DEMORECORD_END;
        mProblem = FormatString("at bit %d: the stream ends inside a record header (%d bits left)", mStream.readBit,
                                left);
        return DEMORECORD_BAD;
    }

    r.mBitPosition = mStream.readBit;
    // The update number is cumulative: each header adds 0..15. For example, steps 0, 3 and 1 put
    // three records in updates 0, 3 and 4.
    mUpdate += static_cast<int>(mStream.TakeBits(4, false));
    r.mIsShort = mStream.TakeBits(1, false) == 1;
    r.mCommand = static_cast<int>(mStream.TakeBits(r.mIsShort ? 1 : 5, false));
    // mIndex starts at -1, so the first record is numbered 0.
    r.mIndex = ++mIndex;
    r.mUpdate = mUpdate;

    if (r.mIsShort) {
        // A short record's 1-bit command selects either a relative mouse move or a mouse button.
        if (r.mCommand == DemoFile::DEMO_SHORT_MOUSE_MOVE) {
            r.mName = "mouse move";
            if (!Need(r, 12, "the move"))
                return DEMORECORD_BAD;
            // Signed 6-bit deltas move the tracked mouse position; only the long move sets it
            // outright.
            int dx = static_cast<int32_t>(mStream.TakeBits(6, true));
            int dy = static_cast<int32_t>(mStream.TakeBits(6, true));
            mMouseX += dx;
            mMouseY += dy;
            r.mValues = {dx, dy};
            r.mDetails = FormatString("by (%d,%d) to (%d,%d)", dx, dy, mMouseX, mMouseY);
        } else {
            r.mName = "mouse button";
            if (!Need(r, 4, "the button"))
                return DEMORECORD_BAD;
            int down = static_cast<int>(mStream.TakeBits(1, false));
            // The click code is signed, so the right-button codes come out negative.
            int code = static_cast<int32_t>(mStream.TakeBits(3, true));
            r.mValues = {down, code};
            r.mDetails = FormatString("%s %s at (%d,%d)", ClickName(code).c_str(), down ? "down" : "up", mMouseX,
                                      mMouseY);
        }
        return DEMORECORD_OK;
    }

    switch (r.mCommand) {
    case DemoFile::DEMO_LONG_MOUSE_MOVE: {
        r.mName = "mouse move";
        if (!Need(r, 24, "the position"))
            return DEMORECORD_BAD;
        // Absolute 12-bit coordinates replace the tracked position, which later short moves and
        // button records build on.
        mMouseX = static_cast<int>(mStream.TakeBits(12, false));
        mMouseY = static_cast<int>(mStream.TakeBits(12, false));
        r.mValues = {mMouseX, mMouseY};
        r.mDetails = FormatString("to (%d,%d)", mMouseX, mMouseY);
        break;
    }
    case DemoFile::DEMO_LONG_ACTIVATE: {
        r.mName = "activation";
        if (!Need(r, 1, "the flag"))
            return DEMORECORD_BAD;
        int active = static_cast<int>(mStream.TakeBits(1, false));
        r.mValues = {active};
        r.mDetails = active ? "active" : "inactive";
        break;
    }
    case DemoFile::DEMO_LONG_MINIMIZE: {
        r.mName = "minimised";
        if (!Need(r, 8, "the flag"))
            return DEMORECORD_BAD;
        // This flag takes a whole byte through TakeBool, unlike the 1-bit activation flag, hence
        // the 8-bit check.
        int minimized = mStream.TakeBool() ? 1 : 0;
        r.mValues = {minimized};
        r.mDetails = minimized ? "yes" : "no";
        break;
    }
    case DemoFile::DEMO_LONG_KEY_DOWN:
    case DemoFile::DEMO_LONG_KEY_UP:
    case DemoFile::DEMO_LONG_CHAR: {
        r.mName = r.mCommand == DemoFile::DEMO_LONG_KEY_DOWN ? "key down"
                  : r.mCommand == DemoFile::DEMO_LONG_KEY_UP ? "key up"
                                                              : "character";
        if (!Need(r, 8, "the key"))
            return DEMORECORD_BAD;
        int value = static_cast<int>(mStream.TakeBits(8, false));
        r.mValues = {value};
        r.mDetails = KeyText(value);
        break;
    }
    case DemoFile::DEMO_LONG_CLOSE:
        r.mName = "window closed";
        break;
    case DemoFile::DEMO_LONG_MOUSE_ENTER:
        r.mName = "mouse entered";
        break;
    case DemoFile::DEMO_LONG_MOUSE_LEAVE:
        r.mName = "mouse left";
        r.mDetails = FormatString("at (%d,%d)", mMouseX, mMouseY);
        break;
    case DemoFile::DEMO_LONG_LOADING_DONE:
        r.mName = "loading complete";
        break;
    case DemoFile::DEMO_LONG_REGISTRY_READ: {
        r.mName = "registry read";
        if (!Need(r, 1, "the result"))
            return DEMORECORD_BAD;
        int ok = static_cast<int>(mStream.TakeBits(1, false));
        r.mValues = {ok};
        // A failed read stores no type or value, so the record ends after the flag.
        if (!ok) {
            r.mDetails = "failed";
            break;
        }
        if (!Need(r, 32, "the type"))
            return DEMORECORD_BAD;
        // The type goes into mValues after the flag; the value's bytes go to mData.
        uint32_t type = static_cast<uint32_t>(mStream.TakeInt32());
        r.mValues.push_back(static_cast<int>(type));
        if (!TakeSized(r, "the value"))
            return DEMORECORD_BAD;
        r.mDetails = RegistryTypeName(type) + ", " + BytesText(r.mData);
        break;
    }
    case DemoFile::DEMO_LONG_REGISTRY_WRITE: {
        r.mName = "registry write";
        if (!Need(r, 1, "the result"))
            return DEMORECORD_BAD;
        int ok = static_cast<int>(mStream.TakeBits(1, false));
        r.mValues = {ok};
        r.mDetails = ok ? "ok" : "failed";
        break;
    }
    case DemoFile::DEMO_LONG_FILE_READ: {
        r.mName = "file read";
        if (!Need(r, 1, "the result"))
            return DEMORECORD_BAD;
        int ok = static_cast<int>(mStream.TakeBits(1, false));
        r.mValues = {ok};
        if (!ok) {
            r.mDetails = "failed";
            break;
        }
        if (!TakeSized(r, "the contents"))
            return DEMORECORD_BAD;
        r.mDetails = BytesText(r.mData);
        break;
    }
    case DemoFile::DEMO_LONG_HTTP_RESULT: {
        r.mName = "transfer result";
        // The fixed part (32-bit id, 8-bit code, 16-bit text length) is checked in one go.
        if (!Need(r, 32 + 8 + 16, "the transfer id, code and text length"))
            return DEMORECORD_BAD;
        int id = mStream.TakeInt32();
        int code = mStream.TakeByte();
        int textAt = mStream.readBit;
        // The length is read as signed 16 bits, with a negative value taken as 0. It is used only
        // to check that the text fits.
        int length = std::max<int>(static_cast<int16_t>(mStream.TakeBits(16, false)), 0);
        if (!Need(r, static_cast<int64_t>(length) * 8, "the text"))
            return DEMORECORD_BAD;
        // Rewinding to the length lets TakeString read the length and text together, so the record
        // ends where TakeString leaves the stream.
        mStream.readBit = textAt;
        std::string text = mStream.TakeString();
        r.mValues = {id, code};
        r.mData.assign(text.begin(), text.end());
        r.mDetails = FormatString("transfer %d, code %d, %zu bytes ", id, code, text.size()) + QuotedText(r.mData);
        break;
    }
    case DemoFile::DEMO_LONG_SYNC:
        r.mName = "synchronised data";
        if (!TakeSized(r, "the data"))
            return DEMORECORD_BAD;
        r.mDetails = BytesText(r.mData);
        break;
    case DemoFile::DEMO_LONG_MOUSE_WHEEL: {
        r.mName = "mouse wheel";
        if (!Need(r, 8, "the delta"))
            return DEMORECORD_BAD;
        int delta = static_cast<int32_t>(mStream.TakeBits(8, true));
        r.mValues = {delta};
        r.mDetails = FormatString("%d", delta);
        break;
    }
    case DemoFile::DEMO_LONG_DISPLAY: {
        r.mName = "display";
        if (!Need(r, 16, "the display fields"))
            return DEMORECORD_BAD;
        int windowed = mStream.TakeBool() ? 1 : 0;
        int rate = mStream.TakeByte();
        r.mValues = {windowed, rate};
        r.mDetails = FormatString("%s, refresh rate %d", windowed ? "windowed" : "full screen", rate);
        break;
    }
    case DemoFile::DEMO_LONG_FILLER:
        r.mName = "filler";
        break;
    // With an unknown long command, the payload size is unknown too, so decoding cannot continue
    // past it.
    default:
        r.mName = FormatString("long %d", r.mCommand);
        mProblem = FormatString("record %d (update %d) at bit %d: unknown long record command %d", r.mIndex,
                                r.mUpdate, r.mBitPosition, r.mCommand);
        return DEMORECORD_BAD;
    }
    return DEMORECORD_OK;
}

} // namespace Kivo
