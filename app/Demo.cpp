/*
 * Records and replays demos of a run. While recording, input messages and the outcomes of settings
 * reads, file reads, synchronised data and transfer results are appended as bit-packed records to
 * mDemoBuffer. Each record's header holds its update delta, a short flag and a command. WriteDemo
 * packs these records, with the seed, product version, markers and state checksums, through
 * DemoFile and replaces the file whole. On playback OpenDemo loads the stream, and ProcessDemo
 * executes the records due at the current update. Mirrored operations take their own records
 * through AppInternals::TakeRecordHeader, and periodic state checksums compare the replay with the
 * recording.
 */
#include "app/KivoAppBase.h"
#include "app/AppInternals.h"

#include "app/DemoFile.h"
#include "app/DemoJumpBox.h"
#include "app/DemoMarkerBox.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "resources/Common.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Kivo {

namespace {

int BitsLeft(const Buffer& b)
{
    return b.bitLength - b.readBit;
}

// Whether `bits` more bits of payload are there. A record whose payload runs
// past the end means the stream is corrupt from here on: it ends, rather than
// feeding zeros into the game.
bool Fits(Buffer& b, int64_t bits)
{
    // A negative count, such as one from a corrupt length, fails as well.
    if (bits >= 0 && bits <= BitsLeft(b))
        return true;
    // With the read position at the end, BitsLeft is 0, so every later Fits of a nonzero count
    // fails and the stream counts as ended.
    b.readBit = b.bitLength;
    return false;
}

// Takes a 32-bit length and that many bytes, when they are all there.
bool TakeSizedBytes(Buffer& b, std::vector<uint8_t>& out)
{
    if (!Fits(b, 32))
        return false;
    int32_t length = b.TakeInt32();
    // The length is widened before it is multiplied. A length near INT_MAX times 8 would overflow
    // an int. A negative length fails here instead of reaching resize.
    if (!Fits(b, static_cast<int64_t>(length) * 8))
        return false;
    out.resize(static_cast<size_t>(length));
    if (length > 0)
        b.TakeBytes(out.data(), length);
    return true;
}

void AssignBytes(Buffer& buffer, const std::vector<uint8_t>& data)
{
    buffer.Reset();
    buffer.Assign(data.data(), static_cast<int>(data.size()));
    // The assigned bytes count as written, so the buffer's write position matches its content.
    buffer.writeBit = buffer.bitLength;
}

// Milliseconds taken back from the end of the demo by the keys 4 to 9.
const int kJumpBackMs[] = {120000, 90000, 60000, 30000, 10000, 5000};

// The leading integer of a text as atoi reads it (blanks, a sign, digits);
// 0 when there is none. Saturates instead of overflowing.
int64_t LeadingInteger(const std::string& text)
{
    // " -12x" gives -12, "abc" gives 0 and "99999999999" gives INT_MAX; with a minus sign it gives
    // -INT_MAX.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
    return negative ? -value : value;
}

} // namespace

// ---------------------------------------------------------------------------
// Numbered files.

int KivoAppBase::FindDemoNumbers(const std::string& prefix, int keep, bool deleteOldest)
{
    // Looks in the prefix's folder for files named base, digits, ".dmo". It returns the largest
    // number, or 0 when there is none. With prefix "demos/run", files run3.dmo and run7.dmo, keep
    // 2 and deleteOldest, run3.dmo is removed and 7 is returned.
    std::string dir = DirectoryOf(prefix, true);
    std::string base = FileNameOf(prefix);
    std::vector<DirEntry> entries;
    ListDirectory(dir.empty() ? "." : dir, entries);
    std::vector<int> numbers;
    for (const auto& e : entries) {
        const std::string& name = e.name;
        // The name must be longer than base plus ".dmo", so at least one character lies between
        // them.
        if (e.isDirectory || name.size() <= base.size() + 4 || name.compare(0, base.size(), base) != 0 ||
            name.compare(name.size() - 4, 4, ".dmo") != 0)
            continue;
        std::string digits = name.substr(base.size(), name.size() - base.size() - 4);
        int n;
        // Only the names this program makes: digits and nothing else.
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
            ParseInt(digits, &n))
            numbers.push_back(n);
    }
    if (numbers.empty())
        return 0;
    int smallest = *std::min_element(numbers.begin(), numbers.end());
    int largest = *std::max_element(numbers.begin(), numbers.end());
    // The count is taken before any deletion: with keep 5, five matching files are enough to
    // remove the smallest-numbered one.
    if (deleteOldest && static_cast<int>(numbers.size()) >= keep)
        RemoveFile(prefix + std::to_string(smallest) + ".dmo");
    return largest;
}

// ---------------------------------------------------------------------------
// The file.

bool KivoAppBase::OpenDemo(std::string& error)
{
    std::vector<uint8_t> bytes;
    // The size cap keeps an oversized file from being read into memory at all.
    switch (ReadRegularFile(mDemoFileName, bytes, DemoFile::kMaxFileBytes)) {
    case READREGULAR_OK:
        break;
    case READREGULAR_TOO_LARGE:
        // Far beyond any recording; never read whole.
        error = "Invalid demo file.";
        return false;
    default:
        // A device, FIFO or folder is no demo file: refused before reading.
        error = "Demo file not found: " + mDemoFileName;
        return false;
    }
    DemoFile file;
    DemoFile::Result result = file.Parse(bytes);
    // A file that does not even yield a product version gets the generic message, whatever else
    // Parse found.
    if (!file.HasProductVersion()) {
        error = "Invalid demo file.";
        return false;
    }
    // The seed is applied as soon as the header holds a version, even when the file is refused
    // just below.
    mRandomSeed = file.mSeed;
    SeedRandom(mRandomSeed);
    if (file.mProductVersion != mProductVersion) {
        // The whole field is compared; the message shows at most 255 bytes of it.
        error = "This demo file appears to be for '" + file.mProductVersion.substr(0, 255) + "'";
        return false;
    }
    // The parse result is checked after the version, so a demo for another product reports that
    // product rather than "Invalid demo file."
    if (result != DemoFile::DEMOFILE_OK) {
        error = "Invalid demo file.";
        return false;
    }
    mDemoMarkers = file.mMarkers;
    mDemoChecksumInterval = file.mChecksumInterval;
    mDemoChecksums = file.mChecksums;
    mDemoLength = file.mLength;
    AssignBytes(mDemoBuffer, file.mRecords);
    // Playback state starts afresh. mRecordIndex -1 becomes 0 at the first header.
    // mNeedRecordHeader makes the first ReadRecordHeader take one. Mouse deltas count from (0,0),
    // as the recorder's do.
    mDemoBuffer.Rewind();
    mNeedRecordHeader = true;
    mLastRecordUpdate = 0;
    mRecordIndex = -1;
    mRecordBitPosition = 0;
    mDemoMouseX = mDemoMouseY = 0;
    mDemoLoadingDone = false;
    return true;
}

namespace {

// Puts the demo in place whole: the bytes go to a new file in the same
// folder, reach the disk, and only then take the demo's name. A kill or a
// full disk at any moment leaves the previous demo or the new one.
bool ReplaceDemoFile(std::string path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    struct stat st;
    // lstat sees the link itself; stat below then checks what it points at.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link stays a link: the file it names is the one replaced.
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            // When realpath fails, as for a dangling link, path stays the link, and the rename
            // replaces the link itself.
            path = real;
            std::free(real);
        }
    }
    // A FIFO, a device or a folder at that name is left alone.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "a folder has that name" : "not a regular file";
        return false;
    }
    // The temporary file sits in the same folder, so rename stays within one file system and swaps
    // the name in one step.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // fail closes the descriptor only while it is still open (fd is set to -1 after the close) and
    // removes the temporary file.
    auto fail = [&](int error) {
        reason = std::strerror(error);
        if (fd >= 0)
            close(fd);
        unlink(temp.c_str());
        return false;
    };
    // mkostemp creates the file readable by its owner only; the demo gets the usual 0644.
    fchmod(fd, 0644);
    size_t done = 0;
    // write may write fewer bytes than asked. The loop retries after EINTR, and a write of 0 bytes
    // is reported as EIO so the loop cannot spin.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    // The data reaches the disk before the rename, so the demo's name never points at unwritten
    // bytes.
    if (fsync(fd) != 0)
        return fail(errno);
    int closed = close(fd);
    fd = -1;
    // A failing close can report a delayed write error, so it is checked like the rename.
    if (closed != 0 || rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    size_t slash = path.rfind('/');
    // "/demo.dmo" gives the folder "/", and a bare "demo.dmo" gives ".".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd); // the new name itself survives a power cut
        close(dfd);
    }
    return true;
}

} // namespace

void KivoAppBase::WriteDemo()
{
    if (!mRecording)
        return;
    DemoFile file;
    file.mSeed = mRandomSeed;
    file.mProductVersion = mProductVersion;
    file.mMarkers = mDemoMarkers;
    // The checksum version and its fields are set only when checksums were taken; otherwise
    // DemoFile's own default version stays.
    if (mDemoChecksumInterval > 0) {
        file.mVersion = DemoFile::DEMO_CHECKSUM_VERSION;
        file.mChecksumInterval = mDemoChecksumInterval;
        file.mChecksums = mDemoChecksums;
    }
    file.mLength = mUpdateCount;
    // Records are copied up to ByteLength, so a last partial byte goes along with its unused bits.
    file.mRecords.assign(mDemoBuffer.bytes.begin(), mDemoBuffer.bytes.begin() + mDemoBuffer.ByteLength());
    std::vector<uint8_t> bytes = file.Build();
    std::string reason;
    // A lost recording is said so: the run cannot be replayed.
    if (!ReplaceDemoFile(NativePath(mDemoFileName), bytes, reason))
        DebugOutput("Demo file could not be written: " + mDemoFileName + ": " + reason + "\n");
}

void KivoAppBase::WriteDemoAfterCrash()
{
    if (!mRecording)
        return;
    // A long filler at the current update carries the stream up to the last update reached,
    // matching mLength, which WriteDemo sets to mUpdateCount.
    WriteRecordHeader(false, DemoFile::DEMO_LONG_FILLER);
    WriteDemo();
    // With recording off, any later WriteDemo returns at once and leaves this demo as written.
    mRecording = false;
    mPlaying = false;
}

// ---------------------------------------------------------------------------
// State checksums.

uint32_t KivoAppBase::ReplayStateChecksum()
{
    // Hashes the update count, the random state, every widget's geometry, update count and flags,
    // the focus, down and over widgets, the mouse, and whatever AddReplayState adds.
    Buffer state;
    state.bytes.reserve(1024);
    state.PutInt32(mUpdateCount);
    PutRandomState(state);
    if (mWidgetManager) {
        // What input and updates change; nothing drawing changes (a fast
        // replay draws once a second), so no dirty flags.
        const WidgetManager& wm = *mWidgetManager;
        int index = 0, focus = -1, down = -1, over = -1;
        // The focus, down and over widgets enter the hash as list positions rather than addresses,
        // since addresses differ between runs. Each stays -1 when no listed widget matches.
        for (const Widget* w : wm.mWidgets) {
            if (w == wm.mFocusWidget)
                focus = index;
            if (w == wm.mDownWidget)
                down = index;
            if (w == wm.mOverWidget)
                over = index;
            ++index;
            state.PutInt32(w->mX);
            state.PutInt32(w->mY);
            state.PutInt32(w->mWidth);
            state.PutInt32(w->mHeight);
            state.PutInt32(w->mUpdateCount);
            // One byte of flags: visible 1, disabled 2, focus 4, down 8, over 16.
            state.PutByte(static_cast<uint8_t>((w->mVisible ? 1 : 0) | (w->mDisabled ? 2 : 0) |
                                               (w->mHasFocus ? 4 : 0) | (w->mIsDown ? 8 : 0) | (w->mIsOver ? 16 : 0)));
        }
        state.PutInt32(index);
        state.PutInt32(focus);
        state.PutInt32(down);
        state.PutInt32(over);
        state.PutInt32(wm.mLastMouseX);
        state.PutInt32(wm.mLastMouseY);
        state.PutInt32(wm.mDownButtons);
    }
    AddReplayState(state);
    // FNV-1a over the bytes: quick, and any change shows.
    uint32_t sum = 2166136261u;
    for (int i = 0; i < state.ByteLength(); ++i)
        sum = (sum ^ state.bytes[static_cast<size_t>(i)]) * 16777619u;
    return sum;
}

void KivoAppBase::CheckReplayState()
{
    // Runs only at multiples of the interval. Recording appends a checksum, and playback compares
    // against the matching entry.
    if (mDemoChecksumInterval <= 0 || mUpdateCount % mDemoChecksumInterval != 0)
        return;
    if (mRecording) {
        mDemoChecksums.push_back(ReplayStateChecksum());
        return;
    }
    // With interval 60, update 120 checks entry 1. At update 0 the index wraps to the largest
    // size_t, and the bound check below skips it.
    size_t i = static_cast<size_t>(mUpdateCount / mDemoChecksumInterval) - 1;
    if (!mPlaying || !mVerifyReplay || i >= mDemoChecksums.size())
        return;
    uint32_t replayed = ReplayStateChecksum();
    if (replayed == mDemoChecksums[i]) {
        ++mVerifiedChecksums;
        return;
    }
    DebugOutput(FormatString("Replay differs from the recording at update %d: state checksum %08X recorded, "
                             "%08X replayed (%s)\n",
                             mUpdateCount, mDemoChecksums[i], replayed, mDemoFileName.c_str()));
    // A mismatch ends the process with the fatal code, so a replay test fails at the first
    // differing update.
    ExitProcessWithCode(EXIT_CODE_FATAL);
}

void KivoAppBase::ReportReplayEnd()
{
    if (mFastPlay && mFastPlayStarted) {
        // The rate is in updates per second: 6000 updates in 2000 ms gives 3000.
        const uint32_t ms = TickCount() - mFastPlayStart;
        DebugOutput(FormatString("Replay: %d updates in %u ms, %.0f updates per second\r\n", mUpdateCount, ms,
                                 ms > 0 ? mUpdateCount * 1000.0 / ms : 0.0));
    }
    if (!mVerifyReplay)
        return;
    // Under verification a replay that stops short of the recorded length is fatal as well.
    if (mUpdateCount < mDemoLength) {
        DebugOutput(FormatString("Replay ended at update %d, before the end of %s at update %d\n", mUpdateCount,
                                 mDemoFileName.c_str(), mDemoLength));
        ExitProcessWithCode(EXIT_CODE_FATAL);
    }
    // Said either way: a demo without checksums shows only that it plays.
    if (mDemoChecksumInterval > 0)
        DebugOutput(FormatString("Replay verified: %d state checksums match (every %d updates)\n",
                                 mVerifiedChecksums, mDemoChecksumInterval));
    else
        DebugOutput("Replay not verified: " + mDemoFileName + " carries no state checksums\n");
}

// ---------------------------------------------------------------------------
// Record headers.

void KivoAppBase::WriteRecordHeader(bool isShort, int command)
{
    Buffer& b = mDemoBuffer;
    // A header holds 4 bits of delta, then the short flag, then the command in 1 bit (short) or 5
    // bits (long). Gaps above DEMO_MAX_DELTA are bridged by long fillers, each worth
    // DEMO_MAX_DELTA updates. A gap of 2*DEMO_MAX_DELTA+3 writes two fillers and then this record
    // with delta 3.
    while (mUpdateCount - mLastRecordUpdate > DemoFile::DEMO_MAX_DELTA) {
        b.PutBits(DemoFile::DEMO_MAX_DELTA, 4);
        b.PutBits(0, 1);
        b.PutBits(DemoFile::DEMO_LONG_FILLER, 5);
        mLastRecordUpdate += DemoFile::DEMO_MAX_DELTA;
        ++mRecordIndex;
    }
    // A negative gap is written as 0 rather than wrapping in 4 bits.
    b.PutBits(static_cast<uint32_t>(std::max(mUpdateCount - mLastRecordUpdate, 0)), 4);
    b.PutBits(isShort ? 1 : 0, 1);
    b.PutBits(static_cast<uint32_t>(command), isShort ? 1 : 5);
    mLastRecordUpdate = mUpdateCount;
    ++mRecordIndex;
}

bool KivoAppBase::ReadRecordHeader()
{
    // Reads a header only when the previous record has been consumed, then keeps it pending. The
    // return value says whether the pending record is due now. Adding the deltas rebuilds the
    // absolute update just as WriteRecordHeader counted it.
    if (mNeedRecordHeader) {
        if (!DemoFile::RecordHeaderFits(mDemoBuffer)) {
            // Only padding (or a cut-off header) is left: no more records.
            mDemoBuffer.readBit = mDemoBuffer.bitLength;
            return false;
        }
        Buffer& b = mDemoBuffer;
        // Where the pending record begins in the stream.
        mRecordBitPosition = b.readBit;
        mLastRecordUpdate += static_cast<int>(b.TakeBits(4, false));
        mRecordIsShort = b.TakeBits(1, false) == 1;
        mRecordCommand = static_cast<int>(b.TakeBits(mRecordIsShort ? 1 : 5, false));
        ++mRecordIndex;
        mNeedRecordHeader = false;
    }
    return mLastRecordUpdate == mUpdateCount;
}

int KivoAppBase::PendingDemoRecordUpdate()
{
    if (!mPlaying)
        return -1;
    ReadRecordHeader();
    // -1 when not playing or when the stream has ended; otherwise the update the pending record is
    // due at, now or later.
    return mNeedRecordHeader ? -1 : mLastRecordUpdate;
}

// For the operations that consume their own records during playback: takes
// the header of whatever record comes next. False when the stream has ended.
bool AppInternals::TakeRecordHeader(KivoAppBase& app)
{
    // Neither the command nor the update is checked: the caller reads the payload of whatever
    // record comes next.
    app.ReadRecordHeader();
    if (app.mNeedRecordHeader)
        return false;
    // Marking the header consumed lets the next ReadRecordHeader move past this record once the
    // caller has taken its payload.
    app.mNeedRecordHeader = true;
    return true;
}

// Demo records are written and read by the main thread only; elsewhere the
// mirrored operations work directly.
bool AppInternals::OnMainThread(const KivoAppBase& app)
{
    // An id of 0 counts every thread as the main thread.
    return app.mMainThreadId == 0 || CurrentThreadId() == app.mMainThreadId;
}

// ---------------------------------------------------------------------------
// Playback.

void KivoAppBase::ReadDemoDisplayRecord()
{
    // Takes a display record waiting at the head of the stream without checking its update, so the
    // display settings are known before the first update.
    if (!mPlaying)
        return;
    ReadRecordHeader();
    // Anything else stays pending and runs at its own update.
    if (mNeedRecordHeader || mRecordIsShort || mRecordCommand != DemoFile::DEMO_LONG_DISPLAY)
        return;
    // Consumed before the size check, so a cut-off display record is not read again.
    mNeedRecordHeader = true;
    if (!Fits(mDemoBuffer, 16))
        return;
    // TakeBool uses 8 bits here, as the minimize record's Fits(b, 8) shows, and the refresh rate
    // uses 8 more.
    mWantWindowed = mDemoBuffer.TakeBool();
    mRefreshRate = mDemoBuffer.TakeByte();
}

void KivoAppBase::ProcessDemo()
{
    // Runs every record due at the current update, in order, until one belongs to a later update,
    // the stream ends, a payload is cut off, or shutdown begins.
    if (!mPlaying)
        return;
    Buffer& b = mDemoBuffer;
    while (!mShutdown) {
        // Compares with the update of the header read last.
        if (mUpdateCount != mLastRecordUpdate)
            break; // the next record belongs to a later update
        if (!ReadRecordHeader())
            break;
        // Executing a record may run a nested loop that plays on: nothing of
        // this record is kept across the call below.
        mNeedRecordHeader = true;
        if (mRecordIsShort) {
            if (mRecordCommand == DemoFile::DEMO_SHORT_MOUSE_MOVE) {
                if (!Fits(b, 12))
                    break;
                // A short move is two signed 6-bit deltas, -32 to 31, added to the last replayed
                // position.
                mDemoMouseX += static_cast<int32_t>(b.TakeBits(6, true));
                mDemoMouseY += static_cast<int32_t>(b.TakeBits(6, true));
                if (mWidgetManager)
                    mWidgetManager->MouseMove(mDemoMouseX, mDemoMouseY);
            } else {
                if (!Fits(b, 4))
                    break;
                bool down = b.TakeBits(1, false) == 1;
                // The code is a signed 3-bit value: 1 left, 2 left double click, -1 right, -2
                // right double click, 3 middle, as RecordInputMessage writes them.
                int code = static_cast<int32_t>(b.TakeBits(3, true));
                if (mWidgetManager) {
                    if (down)
                        mWidgetManager->MouseDown(mDemoMouseX, mDemoMouseY, code);
                    else
                        mWidgetManager->MouseUp(mDemoMouseX, mDemoMouseY, code);
                }
            }
            continue;
        }
        switch (mRecordCommand) {
        case DemoFile::DEMO_LONG_MOUSE_MOVE:
            if (!Fits(b, 24))
                return;
            // Absolute positions are 12 bits, 0 to 4095, matching the masking the recorder
            // applies.
            mDemoMouseX = static_cast<int>(b.TakeBits(12, false));
            mDemoMouseY = static_cast<int>(b.TakeBits(12, false));
            if (mWidgetManager)
                mWidgetManager->MouseMove(mDemoMouseX, mDemoMouseY);
            break;
        case DemoFile::DEMO_LONG_ACTIVATE:
            if (!Fits(b, 1))
                return;
            mActive = b.TakeBits(1, false) == 1;
            UpdateFocusState();
            if (mActive && !mIsWindowed && mWidgetManager)
                mWidgetManager->MarkAllDirty();
            if (mBrowserLaunched && !mActive)
                OnBrowserReturned(mBrowserUrl);
            break;
        case DemoFile::DEMO_LONG_MINIMIZE: {
            if (!Fits(b, 8))
                return;
            bool minimized = b.TakeBool();
            // Minimize records that arrive during shutdown are read but change nothing.
            if (!mShutdown) {
                if (minimized != mMinimized) {
                    mMinimized = minimized;
                    if (minimized) {
                        Mute(true);
                    } else {
                        Unmute(true);
                        if (mWidgetManager)
                            mWidgetManager->MarkAllDirty();
                    }
                }
                UpdateFocusState();
            }
            break;
        }
        case DemoFile::DEMO_LONG_KEY_DOWN:
        case DemoFile::DEMO_LONG_KEY_UP:
        case DemoFile::DEMO_LONG_CHAR: {
            if (!Fits(b, 8))
                return;
            // The key is read even without a widget manager, so the stream stays aligned for the
            // next record.
            int value = static_cast<int>(b.TakeBits(8, false));
            if (!mWidgetManager)
                break;
            if (mRecordCommand == DemoFile::DEMO_LONG_KEY_DOWN)
                mWidgetManager->KeyDown(value);
            else if (mRecordCommand == DemoFile::DEMO_LONG_KEY_UP)
                mWidgetManager->KeyUp(value);
            else
                mWidgetManager->KeyChar(static_cast<char>(value));
            break;
        }
        case DemoFile::DEMO_LONG_CLOSE:
            Shutdown();
            break;
        case DemoFile::DEMO_LONG_MOUSE_ENTER:
            mMouseInWindow = true;
            ApplyCursor();
            break;
        case DemoFile::DEMO_LONG_MOUSE_LEAVE:
            if (mWidgetManager)
                mWidgetManager->MouseExit(mDemoMouseX, mDemoMouseY);
            mMouseInWindow = false;
            ApplyCursor();
            break;
        case DemoFile::DEMO_LONG_LOADING_DONE:
            mDemoLoadingDone = true;
            break;
        case DemoFile::DEMO_LONG_MOUSE_WHEEL:
            if (!Fits(b, 8))
                return;
            // The two branches take the same 8 bits; the unsigned read only skips them.
            if (mWidgetManager)
                mWidgetManager->MouseWheel(static_cast<int32_t>(b.TakeBits(8, true)));
            else
                b.TakeBits(8, false);
            break;
        case DemoFile::DEMO_LONG_DISPLAY:
            if (!Fits(b, 16))
                return;
            mWantWindowed = b.TakeBool();
            mRefreshRate = b.TakeByte();
            break;
        default:
            // Fillers, and records whose owners take them: no payload here.
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Input.

void KivoAppBase::RecordInputMessage(const WindowMessage& m)
{
    // Each input message becomes one or two records stamped with the current update; playback
    // replays them through ProcessDemo.
    Buffer& b = mDemoBuffer;
    switch (m.message) {
    case WM_ACTIVATEAPP:
        // Activation is recorded for the main window only.
        if (m.window == mWindow) {
            WriteRecordHeader(false, DemoFile::DEMO_LONG_ACTIVATE);
            b.PutBits(m.wParam != 0 ? 1 : 0, 1);
        }
        return;
    case WM_SIZE:
        WriteRecordHeader(false, DemoFile::DEMO_LONG_MINIMIZE);
        // Every WM_SIZE is recorded: true when minimized, false for any other size change, which
        // ends a minimized state on replay.
        b.PutBool(m.wParam == SIZE_MINIMIZED);
        return;
    case WM_CLOSE:
        if (m.window == mWindow || m.window == mInvisibleWindow)
            WriteRecordHeader(false, DemoFile::DEMO_LONG_CLOSE);
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        WriteRecordHeader(false, DemoFile::DEMO_LONG_KEY_DOWN);
        // Only the low 8 bits of the key or character code are kept.
        b.PutBits(static_cast<uint32_t>(m.wParam) & 0xFF, 8);
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        WriteRecordHeader(false, DemoFile::DEMO_LONG_KEY_UP);
        b.PutBits(static_cast<uint32_t>(m.wParam) & 0xFF, 8);
        return;
    case WM_CHAR:
        WriteRecordHeader(false, DemoFile::DEMO_LONG_CHAR);
        b.PutBits(static_cast<uint32_t>(m.wParam) & 0xFF, 8);
        return;
    case WM_MOUSEWHEEL: {
        // The wheel delta is the signed high word and is written in notches. -240 becomes -2,
        // stored as 8 bits of two's complement and read back signed.
        int delta = static_cast<int16_t>((static_cast<uint32_t>(m.wParam) >> 16) & 0xFFFF);
        WriteRecordHeader(false, DemoFile::DEMO_LONG_MOUSE_WHEEL);
        b.PutBits(static_cast<uint32_t>(delta / static_cast<int>(WHEEL_DELTA)), 8);
        return;
    }
    default:
        break;
    }
    // Mouse messages from WM_MOUSEMOVE to WM_MBUTTONDBLCLK carry a position; any other message is
    // not recorded.
    if (m.message < WM_MOUSEMOVE || m.message > WM_MBUTTONDBLCLK)
        return;

    int x = ParamX(m.lParam), y = ParamY(m.lParam);
    int dx = x - mDemoMouseX, dy = y - mDemoMouseY;
    // Deltas within ±31 fit the short record's signed 6 bits. A move from (100,100) to (140,100)
    // has dx 40, so an absolute record is written. A delta of -32 also goes absolute.
    const bool absolute = std::abs(dx) > 31 || std::abs(dy) > 31;
    if (absolute) {
        WriteRecordHeader(false, DemoFile::DEMO_LONG_MOUSE_MOVE);
        // Coordinates outside 0 to 4095 lose their high bits: x = -5 is stored as 4091.
        b.PutBits(static_cast<uint32_t>(x), 12);
        b.PutBits(static_cast<uint32_t>(y), 12);
    } else {
        // Even without a change: the live input moves the widget manager's
        // mouse for every mouse message (a drag while a button is held, a
        // new widget under a still mouse), and the replay must do the same.
        WriteRecordHeader(true, DemoFile::DEMO_SHORT_MOUSE_MOVE);
        b.PutBits(static_cast<uint32_t>(dx), 6);
        b.PutBits(static_cast<uint32_t>(dy), 6);
    }
    // The codes match what ProcessDemo passes to MouseDown and MouseUp.
    int code = 0;
    bool down = true;
    switch (m.message) {
    case WM_LBUTTONDOWN: code = 1; break;
    case WM_LBUTTONDBLCLK: code = 2; break;
    case WM_RBUTTONDOWN: code = -1; break;
    case WM_RBUTTONDBLCLK: code = -2; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: code = 3; break;
    case WM_LBUTTONUP: code = 1; down = false; break;
    case WM_RBUTTONUP: code = -1; down = false; break;
    case WM_MBUTTONUP: code = 3; down = false; break;
    default: break;
    }
    if (code != 0) {
        // The button record follows the move record at the same update, so the replay moves the
        // mouse before pressing.
        WriteRecordHeader(true, DemoFile::DEMO_SHORT_MOUSE_BUTTON);
        b.PutBits(down ? 1 : 0, 1);
        b.PutBits(static_cast<uint32_t>(code), 3);
    }
    // The base of the next relative move is what the reader will have.
    mDemoMouseX = absolute ? x & 0xFFF : x;
    mDemoMouseY = absolute ? y & 0xFFF : y;
}

void KivoAppBase::RecordMouseEnter(bool entered)
{
    WriteRecordHeader(false, entered ? DemoFile::DEMO_LONG_MOUSE_ENTER : DemoFile::DEMO_LONG_MOUSE_LEAVE);
}

void KivoAppBase::RecordLoadingComplete()
{
    WriteRecordHeader(false, DemoFile::DEMO_LONG_LOADING_DONE);
}

// Recording writes the display's state; playback takes display records at
// the start (ReadDemoDisplayRecord) and at their own update (ProcessDemo).
void KivoAppBase::SyncDisplayRecord()
{
    if (!mRecording)
        return;
    WriteRecordHeader(false, DemoFile::DEMO_LONG_DISPLAY);
    mDemoBuffer.PutBool(mWantWindowed);
    mDemoBuffer.PutByte(static_cast<uint8_t>(mRefreshRate));
}

// ---------------------------------------------------------------------------
// Records taken where they are made: settings, files, synchronised data and
// transfer results.

void KivoAppBase::RecordRegistryWrite(bool ok)
{
    // One bit: whether the settings write succeeded.
    WriteRecordHeader(false, DemoFile::DEMO_LONG_REGISTRY_WRITE);
    mDemoBuffer.PutBits(ok ? 1 : 0, 1);
}

void KivoAppBase::RecordRegistryRead(bool ok, uint32_t type, const uint8_t* data, uint32_t length)
{
    // The success bit, then type, length and bytes only on success, in the order
    // PlaybackRegistryRead takes them.
    WriteRecordHeader(false, DemoFile::DEMO_LONG_REGISTRY_READ);
    mDemoBuffer.PutBits(ok ? 1 : 0, 1);
    if (!ok)
        return;
    mDemoBuffer.PutInt32(static_cast<int32_t>(type));
    mDemoBuffer.PutInt32(static_cast<int32_t>(length));
    mDemoBuffer.PutBytes(data, static_cast<int>(length));
}

bool KivoAppBase::PlaybackRegistryWrite()
{
    // With the stream at its end a write succeeds, as after the user closed.
    if (!AppInternals::TakeRecordHeader(*this) || !Fits(mDemoBuffer, 1))
        return true;
    return mDemoBuffer.TakeBits(1, false) == 1;
}

bool KivoAppBase::PlaybackRegistryRead(uint32_t& type, uint8_t* buffer, uint32_t& length)
{
    Buffer& b = mDemoBuffer;
    // A recorded failure, an ended stream or a cut-off record all give false.
    if (!AppInternals::TakeRecordHeader(*this) || !Fits(b, 1) || b.TakeBits(1, false) == 0)
        return false;
    if (!Fits(b, 32))
        return false;
    uint32_t recordedType = static_cast<uint32_t>(b.TakeInt32());
    std::vector<uint8_t> data;
    if (!TakeSizedBytes(b, data))
        return false;
    // More than the caller can hold: the live read fails the same way.
    if (data.size() > length)
        return false;
    type = recordedType;
    length = static_cast<uint32_t>(data.size());
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return true;
}

bool KivoAppBase::ReadBufferFromFile(const std::string& fileName, Buffer& buffer, bool dontRecord)
{
    // Reads with dontRecord, and reads off the main thread, go straight to the file during both
    // recording and playback.
    bool mirrored = !dontRecord && AppInternals::OnMainThread(*this);
    Buffer& b = mDemoBuffer;
    if (mPlaying && mirrored) {
        // On playback the recorded contents stand in for the file. After the user has closed,
        // reads fail without touching the stream.
        if (mClosedByUser || !AppInternals::TakeRecordHeader(*this) || !Fits(b, 1) || b.TakeBits(1, false) == 0)
            return false;
        std::vector<uint8_t> data;
        if (!TakeSizedBytes(b, data))
            return false;
        AssignBytes(buffer, data);
        return true;
    }
    std::vector<uint8_t> data;
    // A Buffer counts its bits in 32 bits.
    bool ok = ReadFileBytes(fileName, data) && data.size() <= static_cast<size_t>(INT_MAX / 8);
    if (ok)
        AssignBytes(buffer, data);
    if (mRecording && mirrored) {
        WriteRecordHeader(false, DemoFile::DEMO_LONG_FILE_READ);
        b.PutBits(ok ? 1 : 0, 1);
        if (ok) {
            // The length and bytes match what TakeSizedBytes reads back.
            b.PutInt32(static_cast<int32_t>(data.size()));
            b.PutBytes(data.data(), static_cast<int>(data.size()));
        }
    }
    return ok;
}

// While recording, the buffer's bytes are stored. On playback they are replaced by the recorded
// ones. Off the main thread, or when neither recording nor playing, the buffer is left as it is.
void KivoAppBase::SyncBuffer(Buffer& buffer)
{
    if (!AppInternals::OnMainThread(*this))
        return;
    Buffer& b = mDemoBuffer;
    if (mRecording) {
        int length = buffer.ByteLength();
        WriteRecordHeader(false, DemoFile::DEMO_LONG_SYNC);
        b.PutInt32(length);
        b.PutBytes(buffer.bytes.data(), length);
    } else if (mPlaying) {
        if (mClosedByUser || !AppInternals::TakeRecordHeader(*this))
            return;
        std::vector<uint8_t> data;
        // A cut-off record leaves the buffer unchanged.
        if (TakeSizedBytes(b, data))
            AssignBytes(buffer, data);
    }
}

// The string travels through a buffer so that one record form serves every type. While recording,
// the text comes back unchanged; on playback it becomes the recorded text.
void KivoAppBase::SyncString(std::string& text)
{
    Buffer b;
    b.PutString(text);
    SyncBuffer(b);
    b.Rewind();
    text = b.TakeString();
}

void KivoAppBase::SyncBool(bool& flag)
{
    Buffer b;
    b.PutBool(flag);
    SyncBuffer(b);
    b.Rewind();
    flag = b.TakeBool();
}

void KivoAppBase::RecordHttpResult(int transferId, int resultCode, const std::string& content)
{
    if (!mRecording || !AppInternals::OnMainThread(*this))
        return;
    WriteRecordHeader(false, DemoFile::DEMO_LONG_HTTP_RESULT);
    mDemoBuffer.PutInt32(transferId);
    mDemoBuffer.PutByte(static_cast<uint8_t>(resultCode));
    // For result code 2 no content is stored, and the replay hands back an empty string.
    mDemoBuffer.PutString(resultCode == 2 ? std::string() : content);
}

bool KivoAppBase::PlaybackHttpResult(int transferId, int& resultCode, std::string& content)
{
    if (!mPlaying || mClosedByUser || !AppInternals::OnMainThread(*this))
        return false;
    // Only a transfer result due in this update, and only our own: another
    // transfer's result stays pending for that transfer's poll.
    if (!ReadRecordHeader() || mRecordIsShort || mRecordCommand != DemoFile::DEMO_LONG_HTTP_RESULT)
        return false;
    Buffer& b = mDemoBuffer;
    int idAt = b.readBit;
    // 32 bits of transfer id, 8 of code, and 16 of string length are needed before anything is
    // taken.
    if (!Fits(b, 32 + 8 + 16))
        return false;
    if (b.TakeInt32() != transferId) {
        // Another transfer's record: the read position goes back to the id, so that transfer's
        // poll at this update reads it whole.
        b.readBit = idAt;
        return false;
    }
    int code = b.TakeByte();
    int textAt = b.readBit;
    // A negative length read here counts as 0 for the size check.
    int textLength = static_cast<int16_t>(b.TakeBits(16, false));
    if (!Fits(b, static_cast<int64_t>(std::max(textLength, 0)) * 8))
        return false;
    // Rewinds to the length, so TakeString reads the string with its own prefix.
    b.readBit = textAt;
    resultCode = code;
    content = b.TakeString();
    mNeedRecordHeader = true;
    return true;
}

// ---------------------------------------------------------------------------
// Playback controls.

void KivoAppBase::DemoPlaybackKey(char ch)
{
    // Playback keys control speed, pause, stepping and jumps, and open the jump and marker boxes.
    // They are ignored while a demo box is open.
    if (mDemoBox)
        return; // typing goes to the open box
    switch (ch) {
    case '+':
        // '+' multiplies the speed by 1.5 and '-' by 2/3, so one press of each returns it to where
        // it was: 1.0, then 1.5, then 1.0.
        mSpeed *= 1.5;
        break;
    case '-':
        mSpeed *= 0.6666666666666666;
        break;
    case '=':
        mSpeed = 1.0;
        break;
    case 'P':
    case 'p':
        mPaused = !mPaused;
        // Time that passed before the pause toggled is dropped, so the replay does not rush to
        // catch up.
        mTimeAccumulator = 0;
        mLastAccumulateTime = mClock->Ticks();
        break;
    case 'N':
    case 'n':
        mJumpTarget = mUpdateCount + 1;
        mStepOnce = true;
        break;
    case 'M':
    case 'm':
        mRunToEnd = true;
        break;
    case '0':
        mJumpTarget = mDemoLength;
        break;
    case '4': case '5': case '6': case '7': case '8': case '9':
        // mUpdateInterval is in milliseconds. With an interval of 10 and a demo of 50000 updates,
        // '7' goes back 30000 ms, giving a target of 47000.
        mJumpTarget = mDemoLength - kJumpBackMs[ch - '4'] / mUpdateInterval;
        break;
    case 'J':
    case 'j':
        ShowDemoJumpBox();
        break;
    case 'L':
    case 'l':
        ShowDemoMarkerBox();
        break;
    case 'S':
    case 's':
        // Each volume is muted when nonzero and restored from its saved value when already zero,
        // so 'S' toggles the sound.
        if (GetMusicVolume() != 0) {
            mSavedMusicVolume = GetMusicVolume();
            SetMusicVolume(0);
        } else {
            SetMusicVolume(mSavedMusicVolume);
        }
        if (GetSfxVolume() != 0) {
            mSavedSfxVolume = GetSfxVolume();
            SetSfxVolume(0);
        } else {
            SetSfxVolume(mSavedSfxVolume);
        }
        break;
    default:
        break;
    }
}

void KivoAppBase::JumpToDemoTime(const std::string& entered)
{
    // At most 500 characters are kept and stored, with a terminating NUL for REG_SZ.
    std::string text = entered.substr(0, 500);
    if (!mRegistryKey.empty()) {
        // Kept for the next time the box opens; this value is not part of the demo.
        std::string data = text + '\0';
        GetSettingsStore()->Write("SOFTWARE\\" + mRegistryKey, "DemoJumpTime", REG_SZ,
                                  reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    }
    // Hours:minutes:seconds, each part folded in; the time counts back from the end.
    int64_t t = 0;
    size_t start = 0;
    while (true) {
        size_t colon = text.find(':', start);
        // For the last part, colon is npos and substr takes the rest of the text. Each step is
        // clamped to ±INT_MAX, and signed parts are allowed.
        t = std::clamp<int64_t>(t * 60 + LeadingInteger(text.substr(start, colon - start)), -INT_MAX, INT_MAX);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // "1:02:03" gives t = 3723. With an interval of 10 and a length of 400000, the target is
    // 400000 - 3724*1000/10 = 27600. Empty text gives t = 0.
    int64_t target = mDemoLength - (t + 1) * 1000 / mUpdateInterval;
    mJumpTarget = static_cast<int>(std::clamp<int64_t>(target, INT_MIN, INT_MAX));
}

void KivoAppBase::ShowDemoJumpBox()
{
    if (!mPlaying || mDemoBox)
        return;
    // The last time entered, straight from the store: the box is a tool of
    // the player, not part of the game's settings, so it is not mirrored.
    std::string text;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!mRegistryKey.empty() &&
        GetSettingsStore()->Read("SOFTWARE\\" + mRegistryKey, "DemoJumpTime", type, data) && type == REG_SZ)
        text.assign(data.begin(), std::find(data.begin(), data.end(), 0));
    DemoJumpBox box(text);
    if (box.RunModal(this) == DemoBox::DEMOBOX_OK)
        JumpToDemoTime(box.mText);
}

void KivoAppBase::ShowDemoMarkerBox()
{
    if (!mPlaying || mDemoBox)
        return;
    std::vector<DemoMarkerBox::Entry> entries;
    for (const auto& marker : mDemoMarkers) {
        // Only markers still ahead of the current update are offered.
        if (marker.second <= mUpdateCount)
            continue;
        // Each label shows the time left before the end. With a length of 60000, a marker at 24000
        // and an interval of 10, that is 360 seconds, shown as 00:06:00.
        int64_t seconds = (static_cast<int64_t>(mDemoLength) - marker.second) * mUpdateInterval / 1000;
        entries.push_back({FormatString("%s (%02d:%02d:%02d)", marker.first.c_str(), static_cast<int>(seconds / 3600),
                                        static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)),
                           marker.second});
    }
    DemoMarkerBox box(std::move(entries));
    // A choice that is no longer ahead, or a cancelled box, leaves mJumpTarget alone.
    if (box.RunModal(this) == DemoBox::DEMOBOX_OK && box.mChosenUpdate > mUpdateCount)
        mJumpTarget = box.mChosenUpdate;
}

std::string KivoAppBase::GetDemoTimeText()
{
    // The time left before the end is clamped at zero once playback passes the recorded length.
    // 3723 seconds reads "01:02:03".
    int64_t ms = std::max<int64_t>(static_cast<int64_t>(mDemoLength) - mUpdateCount, 0) * mUpdateInterval;
    int64_t seconds = ms / 1000;
    return FormatString("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                        static_cast<int>(seconds % 60));
}

} // namespace Kivo
