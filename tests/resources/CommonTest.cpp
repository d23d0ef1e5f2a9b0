/*
 * Table-driven checks of the number parsers, the path and text helpers, and a recursive delete.
 * Each parse case gives the input, whether it is accepted and the value written. On failure the
 * value written is 0, even though the output starts at 99.
 */
#include "platform/FileSystem.h"
#include "resources/Common.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace Kivo;

TEST(Common, ParseInt)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"42", true, 42}, {"-7", true, -7}, {"0x1F", true, 31}, {"0X1f", true, 31}, {"-x1F", true, -31},
        {"-", true, 0},   {"-0x1F", false, 0}, {"+5", false, 0}, {"", false, 0},   {"12a", false, 0},
        {"4294967297", true, 1}, // overflow wraps
    };
    // Accepted: decimal digits with an optional leading '-', and hex with 0x or with a bare x
    // after the minus. Refused: '+', "-0x", trailing characters and an empty string. 4294967297 is
    // 2^32 + 1, which wraps to 1 in 32 bits.
    for (const auto& c : cases) {
        int v = 99;
        EXPECT_EQ(ParseInt(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(Common, ParseDouble)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.25", true, 1.25}, {"-.5", true, -0.5}, {"3.", true, 3.0},  {"1e5", false, 0},
        {"", false, 0},       {"1.2.3", false, 0}, {"0.001", true, 0.001},
    };
    // Only digits with at most one point and an optional leading '-' are accepted; exponents are
    // refused.
    for (const auto& c : cases) {
        double v = 99;
        EXPECT_EQ(ParseDouble(c.text, &v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(Common, FileNamesAndPaths)
{
    // With true the extension is cut off. Both '/' and '\' count as separators, and only a dot in
    // the last part counts as an extension.
    EXPECT_EQ(FileNameOf("a/b.c/d", true), "d");
    EXPECT_EQ(FileNameOf("a\\b/c.txt", true), "c");
    EXPECT_EQ(FileNameOf("c.txt", false), "c.txt");
    EXPECT_EQ(DirectoryOf("a/b\\c.txt", false), "a/b");
    // With true the trailing separator is kept; a name with no folder gives an empty string.
    EXPECT_EQ(DirectoryOf("a/b\\c.txt", true), "a/b\\");
    EXPECT_EQ(DirectoryOf("c.txt", true), "");
    EXPECT_EQ(StripTrailingSeparator("dir\\"), "dir");
    EXPECT_EQ(StripTrailingSeparator("dir"), "dir");

    // Each '..' removes the last folder of the base. The joining separator follows the base's own
    // style. A drive letter, a leading '/' or an empty base leaves the name as it is.
    EXPECT_EQ(ResolvePath("../img/x.png", "fonts/big/"), "fonts/img/x.png");
    EXPECT_EQ(ResolvePath("x.png", "data\\fonts"), "data\\fonts\\x.png");
    EXPECT_EQ(ResolvePath("C:\\x.png", "anything"), "C:\\x.png");
    EXPECT_EQ(ResolvePath("./a/b.png", "base"), "base/a/b.png");
    EXPECT_EQ(ResolvePath("/abs/b.png", "base"), "/abs/b.png");
    EXPECT_EQ(ResolvePath("x.png", "D:data"), "D:data/x.png");
    EXPECT_EQ(ResolvePath("x.png", ""), "x.png");
}

TEST(Common, TextHelpers)
{
    EXPECT_EQ(GroupDigits(1234567), "1,234,567");
    EXPECT_EQ(GroupDigits(999), "999");
    EXPECT_EQ(GroupDigits(1000), "1,000");
    EXPECT_EQ(GroupDigits(0), "0");
    // A negative number gives an empty string.
    EXPECT_EQ(GroupDigits(-5), "");
    EXPECT_EQ(Trim(" \t\r\nab c\v\f "), "ab c");
    EXPECT_EQ(Trim("   "), "");
    // Bytes above 0x7F are left unchanged.
    EXPECT_EQ(ToUpper("abC\xe9"), "ABC\xe9");
    EXPECT_EQ(ToLower("ABc"), "abc");
    // At 5000 characters, the result checks that long output is not cut short.
    std::string longText(5000, 'x');
    EXPECT_EQ(FormatString("%s|%d", longText.c_str(), 7), longText + "|7");
    EXPECT_EQ(FormatString("%03d", 5), "005");
}

TEST(Common, DeleteDirectoryTreeNeverFollowsLinks)
{
    std::string base = "deltree_case";
    DeleteDirectoryTree(base);
    ASSERT_TRUE(MakeDirectory(base));
    ASSERT_TRUE(MakeDirectory(base + "/outside"));
    std::ofstream(base + "/outside/keep.txt") << "precious";
    ASSERT_TRUE(MakeDirectory(base + "/tree"));
    ASSERT_TRUE(MakeDirectory(base + "/tree/sub"));
    std::ofstream(base + "/tree/sub/a.txt") << "a";
    std::ofstream(base + "/tree/b.txt") << "b";
    // A link inside the tree points to a sibling folder; the delete must remove the link and leave
    // what it points to.
    ASSERT_EQ(symlink("../outside", (base + "/tree/link").c_str()), 0);

    EXPECT_TRUE(DeleteDirectoryTree(base + "/tree"));
    EXPECT_FALSE(DirectoryExists(base + "/tree"));
    EXPECT_TRUE(FileExists(base + "/outside/keep.txt"));

    // A folder that does not exist gives false.
    EXPECT_FALSE(DeleteDirectoryTree(base + "/missing"));
    EXPECT_FALSE(DeleteDirectoryTree("a"));
    EXPECT_TRUE(DeleteDirectoryTree(base));
}
