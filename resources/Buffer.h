#pragma once
#include "app/KivoApi.h"
#include <cstdint>
#include <string>
#include <vector>

namespace Kivo {

// Growable byte container with bit-level appending and reading. Bits are
// packed least significant first: bit n of the stream is bit (n mod 8) of
// byte n / 8.
class KIVO_API Buffer {
public:
    Buffer() = default;          // empty, read and write positions at 0
    virtual ~Buffer() = default; // frees the bytes

    void PutByte(uint8_t value);                // appends 8 bits
    void PutBits(uint32_t value, int numBits);  // appends the low numBits (1-32) of value
    void PutBool(bool flag);                    // appends 1 bit
    void PutInt32(int32_t value);               // appends 4 bytes, least significant first
    void PutString(const std::string& text);    // appends a 16-bit length, then the bytes
    void PutBytes(const void* data, int count); // appends count bytes from data

    uint8_t TakeByte();                              // reads 8 bits (0 past the end)
    uint32_t TakeBits(int numBits, bool signExtend); // reads numBits (1-32), optionally sign-extended
    bool TakeBool();                                 // reads 1 bit
    int32_t TakeInt32();                             // reads what PutInt32 wrote
    std::string TakeString();                        // reads what PutString wrote
    void TakeBytes(void* dest, int count);           // reads count bytes into dest

    // Reads again from the start.
    void Rewind() { readBit = 0; }
    void Reset();                             // empties it; both positions back to 0
    void Assign(const void* data, int count); // replaces the content with count bytes
    // Bytes in use, the last one perhaps partly.
    int ByteLength() const { return (bitLength + 7) / 8; }
    // True when the read position is at the end.
    bool Exhausted() const { return readBit >= bitLength; }

    std::vector<uint8_t> bytes; // the stream, bit n in bit (n mod 8) of bytes[n / 8]
    int32_t bitLength = 0;      // bits written
    int32_t readBit = 0;        // next bit to read
    int32_t writeBit = 0;       // kept for the file format; appending uses bitLength
};

} // namespace Kivo
