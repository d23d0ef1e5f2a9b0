/*
 * Packs values into the bytes vector bit by bit: Put calls append at writeBit, Take calls read
 * from readBit, and bitLength records how far writing has reached. Values must be taken back in
 * the order and widths they were put, since nothing in the stream marks where one ends. Multi-byte
 * values go through PutByte and TakeByte least significant byte first, so they may start at any
 * bit offset that PutBits left.
 */
#include "resources/Buffer.h"

namespace Kivo {

void Buffer::PutByte(uint8_t value)
{
    // At a bit offset a byte straddles two: with writeBit 3 and value 0xAB, 0x58 is ORed into the
    // last byte and 0x05 starts the next one.
    int shift = writeBit % 8;
    if (shift == 0) {
        bytes.push_back(value);
    } else {
        bytes.back() |= static_cast<uint8_t>(value << shift);
        bytes.push_back(static_cast<uint8_t>(value >> (8 - shift)));
    }
    writeBit += 8;
    if (writeBit > bitLength)
        bitLength = writeBit;
}

void Buffer::PutBits(uint32_t value, int numBits)
{
    for (int i = 0; i < numBits; ++i) {
        // A zero byte is added at each byte boundary; bit i of value then lands at the current
        // position, so the low bit goes first.
        if (writeBit % 8 == 0)
            bytes.push_back(0);
        if ((value >> i) & 1)
            bytes.back() |= static_cast<uint8_t>(1 << (writeBit % 8));
        ++writeBit;
    }
    if (writeBit > bitLength)
        bitLength = writeBit;
}

void Buffer::PutBool(bool flag)
{
    // The flag takes a whole byte, read back by TakeBool through TakeByte.
    PutByte(flag ? 1 : 0);
}

void Buffer::PutInt32(int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        PutByte(static_cast<uint8_t>(v >> (8 * i)));
}

void Buffer::PutString(const std::string& text)
{
    size_t len = text.size();
    PutByte(static_cast<uint8_t>(len & 0xFF));
    PutByte(static_cast<uint8_t>((len >> 8) & 0xFF));
    for (char c : text)
        PutByte(static_cast<uint8_t>(c));
}

void Buffer::PutBytes(const void* data, int count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < count; ++i)
        PutByte(p[i]);
}

uint8_t Buffer::TakeByte()
{
    // Gives 0 without moving readBit when the byte holding the eighth bit is not stored: with 2
    // bytes and readBit 12, (12 + 7) / 8 is 2.
    if (static_cast<size_t>((readBit + 7) / 8) >= bytes.size())
        return 0;
    int index = readBit / 8;
    int shift = readBit % 8;
    uint8_t result;
    if (shift == 0)
        result = bytes[index];
    else
        result = static_cast<uint8_t>((bytes[index] >> shift) | (bytes[index + 1] << (8 - shift)));
    readBit += 8;
    return result;
}

uint32_t Buffer::TakeBits(int numBits, bool signExtend)
{
    uint32_t result = 0;
    int lastBit = 0;
    for (int i = 0; i < numBits; ++i) {
        if (static_cast<size_t>(readBit / 8) >= bytes.size())
            break;
        lastBit = (bytes[readBit / 8] >> (readBit % 8)) & 1;
        if (lastBit)
            result |= 1u << i;
        ++readBit;
    }
    // The last bit read fills every higher bit: bits 1, 0, 1, 1 read as 4 bits give 13, extended
    // to 0xFFFFFFFD, which is -3.
    if (signExtend && lastBit && numBits < 32)
        result |= ~0u << numBits;
    return result;
}

bool Buffer::TakeBool()
{
    return TakeByte() != 0;
}

int32_t Buffer::TakeInt32()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(TakeByte()) << (8 * i);
    return static_cast<int32_t>(v);
}

std::string Buffer::TakeString()
{
    int lo = TakeByte();
    int hi = TakeByte();
    // A negative 16-bit count gives an empty string, with only the two length bytes consumed.
    int16_t len = static_cast<int16_t>(lo | (hi << 8));
    std::string out;
    if (len < 0)
        return out;
    out.reserve(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i)
        out += static_cast<char>(TakeByte());
    return out;
}

void Buffer::TakeBytes(void* dest, int count)
{
    uint8_t* p = static_cast<uint8_t*>(dest);
    for (int i = 0; i < count; ++i)
        p[i] = TakeByte();
}

void Buffer::Reset()
{
    bytes.clear();
    bitLength = readBit = writeBit = 0;
}

void Buffer::Assign(const void* data, int count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.assign(p, p + count);
    // readBit and writeBit keep their values; only bitLength follows the new content.
    bitLength = 8 * count;
}

} // namespace Kivo
