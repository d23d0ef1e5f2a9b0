#include "diagnostics/CrashDemo.h"

#include "app/DemoFile.h"
#include "app/KivoAppBase.h"
#include "platform/CrashSignals.h"

#include <algorithm>
#include <cstring>

namespace Kivo {

namespace {

// Bytes gathered before they go to the file.
class FaultWriter {
public:
    explicit FaultWriter(int fd) : mFd(fd) {}
    void Byte(uint8_t b)
    {
        if (mLength == sizeof(mBuffer))
            Flush();
        mBuffer[mLength++] = b;
    }
    void Int32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Bytes(const void* data, size_t n)
    {
        Flush();
        mOk = mOk && CrashWriteAll(mFd, data, n);
    }
    bool Flush()
    {
        mOk = mOk && CrashWriteAll(mFd, mBuffer, mLength);
        mLength = 0;
        return mOk;
    }

private:
    int mFd;
    uint8_t mBuffer[4096];
    size_t mLength = 0;
    bool mOk = true;
};

// Appends bits least significant first after a partial last byte, as the
// demo's Buffer does.
class BitTail {
public:
    BitTail(FaultWriter& out, uint8_t partial, int used) : mOut(out), mByte(partial), mUsed(used) {}
    void Put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            if ((value >> i) & 1)
                mByte |= static_cast<uint8_t>(1 << mUsed);
            if (++mUsed == 8) {
                mOut.Byte(mByte);
                mByte = 0;
                mUsed = 0;
            }
        }
    }
    void Finish()
    {
        if (mUsed > 0)
            mOut.Byte(mByte);
    }

private:
    FaultWriter& mOut;
    uint8_t mByte;
    int mUsed;
};

} // namespace

bool WriteDemoAfterFault(KivoAppBase& app, const char* path)
{
    int fd = CrashCreateFile(path);
    if (fd < 0)
        return false;
    FaultWriter out(fd);
    const bool checksums = app.mDemoChecksumInterval > 0;
    out.Int32(DemoFile::DEMO_MAGIC);
    out.Int32(checksums ? DemoFile::DEMO_CHECKSUM_VERSION : DemoFile::DEMO_VERSION);
    out.Int32(app.mRandomSeed);
    size_t n = std::min<size_t>(app.mProductVersion.size(), 0xFFFF);
    out.Byte(static_cast<uint8_t>(n));
    out.Byte(static_cast<uint8_t>(n >> 8));
    out.Bytes(app.mProductVersion.data(), n);

    // The marker block: a count, then each name (16-bit length and bytes)
    // and update number.
    uint32_t blockSize = 4;
    for (const auto& marker : app.mDemoMarkers)
        blockSize += 2 + static_cast<uint32_t>(marker.first.size()) + 4;
    out.Int32(blockSize);
    out.Int32(static_cast<uint32_t>(app.mDemoMarkers.size()));
    for (const auto& marker : app.mDemoMarkers) {
        out.Byte(static_cast<uint8_t>(marker.first.size()));
        out.Byte(static_cast<uint8_t>(marker.first.size() >> 8));
        out.Bytes(marker.first.data(), marker.first.size());
        out.Int32(static_cast<uint32_t>(marker.second));
    }
    // The state checksums taken so far: a replay of the crash can check
    // its way up to the fault.
    if (checksums) {
        out.Int32(static_cast<uint32_t>(8 + 4 * app.mDemoChecksums.size()));
        out.Int32(static_cast<uint32_t>(app.mDemoChecksumInterval));
        out.Int32(static_cast<uint32_t>(app.mDemoChecksums.size()));
        for (uint32_t sum : app.mDemoChecksums)
            out.Int32(sum);
    }
    out.Int32(static_cast<uint32_t>(app.mUpdateCount));

    // The stream so far, then the closing record with the fillers that
    // bring its update count within reach.
    const Buffer& stream = app.mDemoBuffer;
    size_t fullBytes = static_cast<size_t>(stream.writeBit / 8);
    int used = stream.writeBit % 8;
    out.Bytes(stream.bytes.data(), std::min(fullBytes, stream.bytes.size()));
    uint8_t partial = used && fullBytes < stream.bytes.size() ? stream.bytes[fullBytes] : 0;
    BitTail tail(out, partial, used);
    int last = app.mLastRecordUpdate;
    while (app.mUpdateCount - last > DemoFile::DEMO_MAX_DELTA) {
        tail.Put(DemoFile::DEMO_MAX_DELTA, 4);
        tail.Put(0, 1);
        tail.Put(DemoFile::DEMO_LONG_FILLER, 5);
        last += DemoFile::DEMO_MAX_DELTA;
    }
    tail.Put(static_cast<uint32_t>(std::max(app.mUpdateCount - last, 0)), 4);
    tail.Put(0, 1);
    tail.Put(DemoFile::DEMO_LONG_FILLER, 5);
    tail.Finish();
    bool ok = out.Flush();
    CrashCloseFile(fd);
    return ok;
}

} // namespace Kivo
