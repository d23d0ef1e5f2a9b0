/*
 * Tests the XML reader by writing each input to a small file, opening it with XMLParser and
 * draining ReadItem until it returns false. Failed, ErrorMessage and LineNumber are then read as
 * they stand at the point reading stopped. Each item carries a kind, a text, attributes or a raw
 * tail, and openPath, the slash-joined names of the elements enclosing it. The cases pin down
 * lenient forms such as bare, duplicate and single-quoted attributes, unknown entities and
 * whitespace folding, and which bytes are errors only outside quotes.
 */
#include "resources/XMLParser.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Binary mode keeps "\r\n" pairs as written, which the line-ending test depends on; the file goes
// in the working directory.
std::string WriteTemp(const std::string& name, const std::string& content)
{
    std::string path = "xml_" + name + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
}

struct Parsed {
    std::vector<XMLItem> items;
    bool failed = false;
    std::string message;
    int line = 0;
};

// The file is named after the running test, so repeated calls within one test reuse and truncate
// the same file, which is removed before returning.
Parsed ParseText(const std::string& content, bool keepComments = false)
{
    XMLParser parser;
    parser.keepComments = keepComments;
    std::string path = WriteTemp(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 content);
    EXPECT_TRUE(parser.Open(path));
    Parsed result;
    XMLItem item;
    // The error state is captured only after ReadItem returns false, so items read before a
    // failure are still kept.
    while (parser.ReadItem(item))
        result.items.push_back(item);
    result.failed = parser.Failed();
    result.message = parser.ErrorMessage();
    result.line = parser.LineNumber();
    std::remove(path.c_str());
    return result;
}

using Attrs = std::map<std::string, std::string>;

} // namespace

TEST(XMLParser, SelfClosingFormsGiveStartAndEndPair)
{
    struct Case {
        const char* input;
        Attrs attrs;
    };
    const Case cases[] = {
        {"<a/>", {}},
        {"<a x=\"1\"/>", {{"x", "1"}}},
        {"<a x=\"1\" />", {{"x", "1"}}},
        {"<a x=1 />", {{"x", "1"}}},
        {"<a x=\"\" />", {{"x", ""}}},
        // A last value ending in '/' right before '>' closes the tag and loses the slash.
        {"<a p=\"dir/\">", {{"p", "dir"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Parsed p = ParseText(c.input);
        EXPECT_FALSE(p.failed) << p.message;
        // The close item's openPath still includes "a" itself, so for a close the path is taken
        // before the element is popped.
        ASSERT_EQ(p.items.size(), 2u);
        EXPECT_EQ(p.items[0].kind, ITEM_OPEN);
        EXPECT_EQ(p.items[0].text, "a");
        EXPECT_EQ(p.items[0].openPath, "");
        EXPECT_EQ(p.items[0].attrs, c.attrs);
        EXPECT_EQ(p.items[1].kind, ITEM_CLOSE);
        EXPECT_EQ(p.items[1].text, "a");
        EXPECT_EQ(p.items[1].openPath, "a");
    }
}

TEST(XMLParser, SlashGluedToBareAttributeIsNotSelfClosing)
{
    // The slash belongs to the bare attribute name "b/", so no close item follows.
    Parsed p = ParseText("<a b/>");
    EXPECT_FALSE(p.failed);
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].text, "a");
    EXPECT_EQ(p.items[0].attrs, (Attrs{{"b/", ""}}));

    // "a" stays open, so a following end tag matches it.
    p = ParseText("<a b/></a>");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[1].kind, ITEM_CLOSE);
}

TEST(XMLParser, AttributeForms)
{
    // Later duplicates win (x becomes 3), spaces around '=' are allowed, single quotes stay part
    // of the value, and an unquoted value still has its entities decoded.
    Parsed p = ParseText("<a x=1 y = 2 flag z='q' x=3 e=\"k=v\" s=\"two  words\" m=&lt;&amp;>");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].attrs, (Attrs{{"x", "3"},
                                       {"y", "2"},
                                       {"flag", ""},
                                       {"z", "'q'"},
                                       {"e", "k=v"},
                                       {"s", "two  words"},
                                       {"m", "<&"}}));
}

TEST(XMLParser, CommentsNeedWhitespaceAfterTheOpener)
{
    Parsed p = ParseText("<!-- a comment -->\n<!--\tx-->\n<b/>");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].kind, ITEM_OPEN);
    EXPECT_EQ(p.items[0].text, "b");

    // Without whitespace after the opener this reads as an element named "!--x--" that is never
    // closed.
    p = ParseText("<!--x-->");
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].kind, ITEM_OPEN);
    EXPECT_EQ(p.items[0].text, "!--x--");
    EXPECT_EQ(p.items[0].openPath, "");

    // With keepComments the body is kept raw: no entity decoding, the leading space dropped and
    // the trailing space kept.
    p = ParseText("<!-- keep <this> &amp; -->", true);
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].kind, ITEM_COMMENT);
    EXPECT_EQ(p.items[0].text, "!--");
    EXPECT_EQ(p.items[0].tail, "keep <this> &amp; ");
}

TEST(XMLParser, Directive)
{
    // The directive tail is left undecoded, leading space included.
    Parsed p = ParseText("<?xml version=\"1.0\" a='&amp;'?><r/>");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_EQ(p.items[0].kind, ITEM_DIRECTIVE);
    EXPECT_EQ(p.items[0].text, "xml");
    EXPECT_EQ(p.items[0].tail, " version=\"1.0\" a='&amp;'");
    EXPECT_EQ(p.items[1].text, "r");
}

TEST(XMLParser, DecodeEntities)
{
    // Unknown, upper-case and numeric references shrink to a bare '&' without their name. In "a &
    // b; c" the name is " b", so the result is "a " + "&" + " c"; a lone '&' with no ';' is left
    // alone.
    const std::pair<const char*, const char*> cases[] = {
        {"&lt;&amp;&gt;&quot;&apos;", "<&>\"'"},
        {"a&nbsp;b&cr;c", "a b\nc"},
        {"&unknown;x", "&x"},
        {"&LT;", "&"},
        {"a & b", "a & b"},
        {"a & b; c", "a & c"},
        {"&#65;", "&"},
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ(XMLParser::DecodeEntities(in), out) << in;
}

TEST(XMLParser, TextWhitespaceFoldsOutsideQuotes)
{
    // Items are open a, text, close a, open b, text, close b. Runs of whitespace fold to one space
    // and are trimmed, but inside double quotes spaces and '<', '>' survive, and the byte 0xE9
    // passes through.
    Parsed p = ParseText("<a>\n   two \t\r\n  words   </a><b> say \"x  <y>\"  &amp;\xE9 </b>");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 6u);
    EXPECT_EQ(p.items[1].kind, ITEM_TEXT);
    EXPECT_EQ(p.items[1].text, "two words");
    EXPECT_EQ(p.items[1].openPath, "a");
    EXPECT_EQ(p.items[4].text, "say \"x  <y>\" &\xE9");
}

TEST(XMLParser, OpenPathAndLineNumbers)
{
    Parsed p = ParseText("<r>\n<g id=1>\n<i/>\n</g>\n</r>\n");
    EXPECT_FALSE(p.failed) << p.message;
    std::vector<std::pair<int, std::string>> seen;
    for (const XMLItem& item : p.items)
        seen.push_back({item.kind, item.text + "@" + item.openPath});
    std::vector<std::pair<int, std::string>> want = {
        {ITEM_OPEN, "r@"},      {ITEM_OPEN, "g@r"},    {ITEM_OPEN, "i@r/g"},
        {ITEM_CLOSE, "i@r/g/i"}, {ITEM_CLOSE, "g@r/g"}, {ITEM_CLOSE, "r@r"},
    };
    EXPECT_EQ(seen, want);
    // Lines count from 1, so five newlines leave the count at 6.
    EXPECT_EQ(p.line, 6);
}

TEST(XMLParser, Errors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<a>x>y</a>", "Unexpected '>'"},
        {"<a></b>", "End 'b' Doesn't Match Start 'a'"},
        {"<r><a></b></r>", "End 'b' Doesn't Match Start 'a'"},
        {"</a>", "Unexpected End"},
        {"<a>x\x01y</a>", "Illegal Character"},
        {"<a\x01>", "Illegal Character"},
        {"<a <b>", "Unexpected '<'"},
        {"<a", "Unexpected End of File"},
        {"<a>trailing text", "Unexpected End of File"},
        {"<!-- never closed", "Unexpected End of File"},
    };
    for (auto& [in, message] : cases) {
        Parsed p = ParseText(in);
        EXPECT_TRUE(p.failed) << in;
        EXPECT_EQ(p.message, message) << in;
    }
    // Inside quotes the same bytes are content.
    Parsed p = ParseText("<a v=\"x>\x01<\"/>");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].attrs.at("v"), "x>\x01<");
}

TEST(XMLParser, EmptyFileEndsCleanly)
{
    Parsed p = ParseText("");
    EXPECT_TRUE(p.items.empty());
    EXPECT_FALSE(p.failed);
    p = ParseText("  \n\t ");
    EXPECT_TRUE(p.items.empty());
    EXPECT_FALSE(p.failed);
}

TEST(XMLParser, MissingFileAndBackslashPaths)
{
    XMLParser parser;
    // A failed Open leaves the line at 0, the file name empty and ReadItem returning false.
    EXPECT_FALSE(parser.Open("no_such_dir\\missing.xml"));
    EXPECT_TRUE(parser.Failed());
    EXPECT_EQ(parser.ErrorMessage(), "Unable to open file no_such_dir\\missing.xml");
    EXPECT_EQ(parser.LineNumber(), 0);
    EXPECT_EQ(parser.FileName(), "");
    XMLItem item;
    EXPECT_FALSE(parser.ReadItem(item));

    // A name with '\' separators opens the same file, and a good Open clears the error.
    MakeDirectory("xml_dir");
    FILE* f = std::fopen("xml_dir/a.xml", "wb");
    std::fputs("<a/>", f);
    std::fclose(f);
    // Backslashes are read as '/' when opening, but FileName keeps the name as given. The line is
    // 1 before any item is read.
    EXPECT_TRUE(parser.Open("xml_dir\\a.xml"));
    EXPECT_FALSE(parser.Failed());
    EXPECT_EQ(parser.ErrorMessage(), "");
    EXPECT_EQ(parser.FileName(), "xml_dir\\a.xml");
    EXPECT_EQ(parser.LineNumber(), 1);
    EXPECT_TRUE(parser.ReadItem(item));
    EXPECT_EQ(item.text, "a");
}

TEST(XMLParser, WindowsLineEndsReadAsLineFeeds)
{
    // Inside the quoted value "\r\n" becomes "\n", and each of the three line ends counts once,
    // giving 4.
    Parsed p = ParseText("<a v=\"1\r\n2\">\r\n</a>\r\n");
    EXPECT_FALSE(p.failed) << p.message;
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].attrs.at("v"), "1\n2");
    EXPECT_EQ(p.line, 4);
}
