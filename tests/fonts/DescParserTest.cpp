/*
 * Exercises DescParser on descriptor files written to the working folder. RecordingParser collects
 * each ShowError text instead of showing it, so tests compare the exact report: the file, the
 * message, the line and the statement as read. Load reads a file once, runs its statements in
 * order and stops at the first failing one. Defines are looked up without regard to case.
 * RunStatement, Tokenize and the Get* converters are also called directly on single statements,
 * and Element takes the first parsed item the way commands see a parameter.
 */
#include "fonts/DescParser.h"

#include "resources/LoadReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Keeps every report instead of showing a box.
class RecordingParser : public DescParser {
public:
    // Filled in report order. An empty vector means no report was made.
    std::vector<std::string> errors;

protected:
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

std::string WriteDescriptor(const std::string& text)
{
    // The name comes from the test, so each test writes and reads its own file. The file is opened
    // in binary mode so that "\r\n" endings reach the parser unchanged.
    std::string name = std::string("desc_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::ofstream out(name, std::ios::binary);
    out << text;
    return name;
}

std::string Report(const std::string& file, const std::string& message, int line,
                   const std::string& statement)
{
    // This gives the expected error text: a header line with the file, then the message, the line
    // number, a blank line and the statement.
    return "Font Descriptor Error in " + file + "\r\n" + message + " on Line " +
           std::to_string(line) + ":\r\n\r\n" + statement;
}

std::string WordOf(const DataElement* element)
{
    if (element == nullptr)
        return "<none>";
    if (element->isList)
        return "<list>";
    // The static_cast relies on isList being false only for a SingleDataElement.
    return static_cast<const SingleDataElement*>(element)->word;
}

std::vector<std::string> WordsOf(const DataElement* element)
{
    std::vector<std::string> words;
    if (element == nullptr || !element->isList)
        return {"<not a list>"};
    for (const auto& item : static_cast<const ListDataElement*>(element)->items)
        words.push_back(WordOf(item.get()));
    return words;
}

// The first element of a statement, as the commands see their parameters.
std::unique_ptr<DataElement> Element(DescParser& parser, const std::string& text)
{
    ListDataElement top;
    size_t position = 0;
    // The top list owns the parsed items. The first one is moved out so it outlives top. Text that
    // fails to tokenize, or yields nothing, gives null.
    if (!parser.Tokenize(text, top, false, position) || top.items.empty())
        return nullptr;
    return std::move(top.items[0]);
}

using Words = std::vector<std::string>;

} // namespace

TEST(DescParser, DefinesAreCaseInsensitiveAndCopiedByValue)
{
    RecordingParser p;
    std::string file = WriteDescriptor(
        "Define Colors (1 2 3);\n"
        "define copy colors;\n"
        "Define Single 'a b';\n"
        "Define Alias single;\n"
        "DEFINE colors 7;\n");
    // Load returns true only when every statement ran. It records the path and sets initialized.
    ASSERT_TRUE(p.Load(nullptr, file));
    EXPECT_TRUE(p.errors.empty());
    EXPECT_TRUE(p.initialized);
    EXPECT_EQ(p.descriptorPath, file);

    // "copy" took the items of "Colors" when it ran. Redefining "colors" as 7 later leaves the
    // copy at 1 2 3.
    EXPECT_EQ(WordsOf(p.FindDefine("COPY")), (Words{"1", "2", "3"}));
    EXPECT_EQ(WordsOf(p.FindDefine("Copy")), (Words{"1", "2", "3"}));
    // The later definition replaced the list; the copy kept its own items.
    EXPECT_EQ(WordOf(p.FindDefine("colors")), "7");
    EXPECT_EQ(WordOf(p.FindDefine("ALIAS")), "'a b'");

    // A descriptor is read once only.
    EXPECT_FALSE(p.Load(nullptr, file));
}

TEST(DescParser, DefineNameThatLooksLiteralIsRefused)
{
    // Each name starts the way a number, signed value or quoted word would, so it is refused as a
    // define name.
    for (std::string name : {"5x", "-a", "+a", "'a'", "\"a\""}) {
        RecordingParser p;
        std::string statement = "Define " + name + " 3";
        std::string file = WriteDescriptor(statement + ";\n");
        EXPECT_FALSE(p.Load(nullptr, file)) << name;
        EXPECT_FALSE(p.initialized);
        EXPECT_EQ(p.errors, (Words{Report(file, "Invalid Paramater Type", 1, statement)})) << name;
        // The refused define must not be stored.
        EXPECT_TRUE(p.defines.empty()) << name;
    }
}

TEST(DescParser, StatementOverSeveralLinesWithCommentLine)
{
    RecordingParser p;
    // Lines starting with '#' are skipped, even inside a statement. A statement may run over
    // several lines with either line ending.
    std::string file = WriteDescriptor(
        "#\n"
        "Define Good (1\r\n"
        "   # inside the statement\r\n"
        "\t2, 3);\r\n"
        "Define Bad\n"
        "  # the value follows\n"
        "  (1 2 Missing);\n"
        "Define Never 1;\n");
    EXPECT_FALSE(p.Load(nullptr, file));
    EXPECT_EQ(WordsOf(p.FindDefine("GOOD")), (Words{"1", "2", "3"}));
    // The report names the line of the ';' and shows the statement as read.
    EXPECT_EQ(p.errors, (Words{Report(file, "Unable to Dereference \"Missing\"", 7,
                                      "Define Bad\n(1 2 Missing)")}));
    // A failing Define stores nothing, and later statements are never run.
    EXPECT_EQ(p.FindDefine("BAD"), nullptr);
    EXPECT_EQ(p.FindDefine("NEVER"), nullptr);  // reading stopped at the failure
}

TEST(DescParser, StatementErrorsAreReportedWithHeaderAndContext)
{
    struct Case {
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"a(b)", "Unexpected List Start"},
        {"(a b", "Unterminated List"},
        {"a)", "Unexpected List End"},
        {"Define X (1 (2)", "Unterminated List"},
        {"Define X 'abc", "Unterminated Single Quotes"},
        {"Define X \"abc", "Unterminated Double Quotes"},
        {"Define X ('a b)", "Unterminated Single Quotes"},
        {"(a) b", "Missing Command"},
        {"Frobnicate 1", "Unknown Command"},
        {"'Define' X 1", "Unknown Command"},
        {"Define A", "Invalid Number of Parameters"},
        {"Define A 1 2", "Invalid Number of Parameters"},
        {"Define (A) 1", "Invalid Paramater Type"},
        {"Define A (1 B)", "Unable to Dereference \"B\""},
    };
    for (const Case& c : cases) {
        RecordingParser p;
        std::string file = WriteDescriptor(std::string(c.statement));
        EXPECT_FALSE(p.Load(nullptr, file)) << c.statement;
        EXPECT_EQ(p.errors, (Words{Report(file, c.message, 1, c.statement)})) << c.statement;
    }
}

TEST(DescParser, QuotesEscapesAndCommentsInStatements)
{
    RecordingParser p;
    std::string file = WriteDescriptor(
        "Define Semi 'x;y';\n"
        "Define Hash #x;   # a comment after a statement\n"
        "   # an indented comment line\n"
        "Define Escaped a\\ b;\n"
        "Define Comma \\,;\n"
        "Define Doubled 'it''s';\n"
        "Define Mixed \"a'b\";\n"
        "Define Last (Escaped, 'b c')");  // no ';' after the last statement
    ASSERT_TRUE(p.Load(nullptr, file)) << (p.errors.empty() ? "" : p.errors[0]);
    // A ';' inside quotes does not end the statement, and the stored value keeps its quotes.
    EXPECT_EQ(WordOf(p.FindDefine("SEMI")), "'x;y'");
    // A '#' inside a statement is part of a word. Only after the ';' does it start a comment.
    EXPECT_EQ(WordOf(p.FindDefine("HASH")), "#x");
    EXPECT_EQ(WordOf(p.FindDefine("ESCAPED")), "a b");
    EXPECT_EQ(WordOf(p.FindDefine("COMMA")), ",");
    EXPECT_EQ(WordsOf(p.FindDefine("LAST")), (Words{"a b", "b c"}));

    std::string text;
    // GetString resolves the define and then removes the quotes. For "Doubled", 'it''s' becomes
    // it's.
    ASSERT_TRUE(p.GetString(SingleDataElement("Semi").Duplicate().get(), text));
    EXPECT_EQ(text, "x;y");
    ASSERT_TRUE(p.GetString(SingleDataElement("doubled").Duplicate().get(), text));
    EXPECT_EQ(text, "it's");
    ASSERT_TRUE(p.GetString(SingleDataElement("Mixed").Duplicate().get(), text));
    EXPECT_EQ(text, "a'b");
    // A word that is no define is its own value.
    ASSERT_TRUE(p.GetString(SingleDataElement("\"plain\"").Duplicate().get(), text));
    EXPECT_EQ(text, "plain");
    // "Last" names a list, so GetString fails. It makes no report for that.
    EXPECT_FALSE(p.GetString(SingleDataElement("Last").Duplicate().get(), text));
    EXPECT_TRUE(p.errors.empty());
}

// A descriptor with no statement at all draws nothing: it fails, and says so.
TEST(DescParser, DescriptorWithoutStatementsFails)
{
    // An empty file and a file of only comments and blanks both count as having no statements.
    for (const char* text : {"", "# only a comment\n\n   \n"}) {
        RecordingParser p;
        std::string file = WriteDescriptor(text);
        ForgetLoadFailureReports();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(p.Load(nullptr, file)) << text;
        std::string err = ::testing::internal::GetCapturedStderr();
        // The failure goes to standard error rather than through ShowError.
        EXPECT_NE(err.find("Cannot load font \"" + file + "\""), std::string::npos) << err;
    }
}

TEST(DescParser, LastStatementWithoutSemicolonReportsItsLine)
{
    RecordingParser p;
    std::string file = WriteDescriptor("Define A 1;\n\nBogus 2");
    EXPECT_FALSE(p.Load(nullptr, file));
    // The last statement counts even without ';'. Its line is 3, after the blank line. The earlier
    // define still stands.
    EXPECT_EQ(p.errors, (Words{Report(file, "Unknown Command", 3, "Bogus 2")}));
    EXPECT_EQ(WordOf(p.FindDefine("A")), "1");
}

// No descriptor error box for a file that is not there; standard error names
// it, its folder and the reason.
TEST(DescParser, MissingFileFailsWithoutADescriptorError)
{
    RecordingParser p;
    ForgetLoadFailureReports();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(p.Load(nullptr, "no_such_descriptor.txt"));
    std::string err = ::testing::internal::GetCapturedStderr();
    // The message names the folder searched and ends with the reason.
    EXPECT_NE(err.find("Cannot load font \"no_such_descriptor.txt\" (looked in /"), std::string::npos) << err;
    EXPECT_NE(err.find("): no such file\n"), std::string::npos) << err;
    EXPECT_TRUE(p.errors.empty());
    // descriptorPath is left empty, but the header for later reports is already built from the
    // name given.
    EXPECT_EQ(p.descriptorPath, "");
    EXPECT_EQ(p.errorHeader, "Font Descriptor Error in no_such_descriptor.txt\r\n");
}

TEST(DescParser, UnquoteKeepsDoubledQuotesOnly)
{
    // Outer quotes are removed only when a word both starts and ends with one. Inside them, a
    // doubled quote of the same kind becomes one.
    EXPECT_EQ(DescParser::Unquote("'it''s'"), "it's");
    EXPECT_EQ(DescParser::Unquote("\"a\""), "a");
    // A quote in the middle of a word without outer quotes is kept.
    EXPECT_EQ(DescParser::Unquote("plain'word"), "plain'word");
    EXPECT_EQ(DescParser::Unquote("\"it's\""), "it's");
    EXPECT_EQ(DescParser::Unquote(""), "");
}

TEST(DescParser, ListsExpandDefinesAndConvert)
{
    RecordingParser p;
    // RunStatement runs one statement without a file, so no header or line number is involved.
    ASSERT_TRUE(p.RunStatement("Define A alpha"));
    ASSERT_TRUE(p.RunStatement("Define B 'be ta'"));
    ASSERT_TRUE(p.RunStatement("Define Nums (4 0x10 -2)"));
    ASSERT_TRUE(p.RunStatement("Define Nested ((1 2) (3 4))"));

    std::vector<std::string> words;
    ASSERT_TRUE(p.GetStringList(Element(p, "(1, 2,3)").get(), words));
    EXPECT_EQ(words, (Words{"1", "2", "3"}));
    ASSERT_TRUE(p.GetStringList(Element(p, "(A B 'c')").get(), words));
    EXPECT_EQ(words, (Words{"alpha", "'be ta'", "c"}));  // define values are not unquoted again

    std::vector<int32_t> ints;
    ASSERT_TRUE(p.GetIntList(Element(p, "nums").get(), ints));
    // "0x10" is read as hexadecimal 16. Defines inside lists are resolved before conversion.
    EXPECT_EQ(ints, (std::vector<int32_t>{4, 16, -2}));
    // 2.5 is not an integer, so the whole list fails. This check makes no report.
    EXPECT_FALSE(p.GetIntList(Element(p, "(1 2.5)").get(), ints));
    std::vector<double> reals;
    ASSERT_TRUE(p.GetDoubleList(Element(p, "(0.5, 1 -0.25)").get(), reals));
    EXPECT_EQ(reals, (std::vector<double>{0.5, 1.0, -0.25}));
    // Lists of lists cannot convert to numbers.
    EXPECT_FALSE(p.GetIntList(Element(p, "Nested").get(), ints));  // items are lists
    EXPECT_FALSE(p.GetStringList(Element(p, "A").get(), words));   // a word, not a list
    EXPECT_TRUE(p.errors.empty());

    ListDataElement value;
    ASSERT_TRUE(p.GetListValue(Element(p, "nested").get(), value));
    ASSERT_EQ(value.items.size(), 2u);
    EXPECT_EQ(WordsOf(value.items[1].get()), (Words{"3", "4"}));
    // GetListValue fails without a report for a word or an unknown name.
    EXPECT_FALSE(p.GetListValue(Element(p, "A").get(), value));
    EXPECT_FALSE(p.GetListValue(Element(p, "Unknown").get(), value));
    EXPECT_TRUE(p.errors.empty());

    // Unknown names inside lists, or naming a list, are reported.
    EXPECT_FALSE(p.GetStringList(Element(p, "(1 Who)").get(), words));
    EXPECT_FALSE(p.GetIntList(Element(p, "Nobody").get(), ints));
    // Unlike the failures above, an unresolved name inside a list, or as the list itself, is
    // reported. The reports carry only the message, with no header.
    EXPECT_EQ(p.errors, (Words{"Unable to Dereference \"Who\"", "Unable to Dereference \"Nobody\""}));
}
