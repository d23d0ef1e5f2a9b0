/*
 * Checks the bit buffer. Writes pack values into bytes with the least significant bit first,
 * bitLength counts the bits written, and reads move readBit forward from the start. A run of Put
 * calls read back with the matching Take calls returns the same values.
 */
#include "resources/Buffer.h"

#include <gtest/gtest.h>

using namespace Kivo;

TEST(Buffer, BitsThenUnalignedByte)
{
    Buffer b;
    b.PutBits(5, 3);
    b.PutByte(0xFF);
    ASSERT_EQ(b.bytes.size(), 2u);
    // The value 5 fills bits 0-2 with 101, and 0xFF shifted left by 3 fills the rest of the byte,
    // giving 11111101 = 0xFD; the three high ones spill over into 0x07.
    EXPECT_EQ(b.bytes[0], 0xFD);
    EXPECT_EQ(b.bytes[1], 0x07);
    EXPECT_EQ(b.bitLength, 11);
    EXPECT_EQ(b.TakeBits(3, false), 5u);
    EXPECT_EQ(b.TakeByte(), 0xFF);
    EXPECT_TRUE(b.Exhausted());
}

TEST(Buffer, SignExtendedBits)
{
    Buffer b;
    b.PutBits(0b1001, 4);
    // Bit 3 is the sign bit, so 1001 extends to -7.
    EXPECT_EQ(b.TakeBits(4, true), 0xFFFFFFF9u);
    b.Rewind();
    EXPECT_EQ(b.TakeBits(4, false), 9u);
}

TEST(Buffer, TakeByteNeedsAWholeByte)
{
    Buffer b;
    b.PutByte(0xAB);
    b.PutBits(0x7F, 7);
    EXPECT_EQ(b.TakeBits(1, false), 1u);
    // 14 bits left: one whole byte can be read, then the 6 left are not enough.
    EXPECT_EQ(b.TakeByte(), 0xD5); // 0xAB >> 1 | 0x7F << 7
    int at = b.readBit;
    // Only 6 bits are left, so TakeByte returns 0 and leaves readBit where it was.
    EXPECT_EQ(b.TakeByte(), 0);
    EXPECT_EQ(b.readBit, at);
}

TEST(Buffer, StringsAndIntegers)
{
    Buffer b;
    b.PutString("abc");
    b.PutInt32(0x12345678);
    // The length comes first as 16 bits, little-endian, then the characters, then the 32-bit
    // integer, little-endian.
    std::vector<uint8_t> expected = {3, 0, 'a', 'b', 'c', 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(b.bytes, expected);
    EXPECT_EQ(b.TakeString(), "abc");
    EXPECT_EQ(b.TakeInt32(), 0x12345678);

    Buffer neg;
    const uint8_t data[] = {0x00, 0x80, 'x', 'y'};
    neg.Assign(data, 4);
    // A length of 0x8000 is taken as negative: the string is empty and only the two length bytes
    // are used up.
    EXPECT_EQ(neg.TakeString(), "");
    EXPECT_EQ(neg.readBit, 16);
    EXPECT_EQ(neg.ByteLength(), 4);
}

TEST(Buffer, UnalignedStringRoundTrip)
{
    Buffer b;
    b.PutBool(true);
    b.PutBits(3, 2);
    b.PutString("hello");
    b.PutInt32(-5);
    EXPECT_TRUE(b.TakeBool());
    EXPECT_EQ(b.TakeBits(2, true), 0xFFFFFFFFu);
    EXPECT_EQ(b.TakeString(), "hello");
    EXPECT_EQ(b.TakeInt32(), -5);
    EXPECT_TRUE(b.Exhausted());
    b.Reset();
    EXPECT_EQ(b.ByteLength(), 0);
}
