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
    Buffer() = default;
    virtual ~Buffer() = default;

    void PutByte(uint8_t value);
    void PutBits(uint32_t value, int numBits);
    void PutBool(bool flag);
    void PutInt32(int32_t value);
    void PutString(const std::string& text);
    void PutBytes(const void* data, int count);

    uint8_t TakeByte();
    uint32_t TakeBits(int numBits, bool signExtend);
    bool TakeBool();
    int32_t TakeInt32();
    std::string TakeString();
    void TakeBytes(void* dest, int count);

    void Rewind() { readBit = 0; }
    void Reset();
    void Assign(const void* data, int count);
    int ByteLength() const { return (bitLength + 7) / 8; }
    bool Exhausted() const { return readBit >= bitLength; }

    std::vector<uint8_t> bytes;
    int32_t bitLength = 0;
    int32_t readBit = 0;
    int32_t writeBit = 0;
};

} // namespace Kivo
