/*
 * Reads a font descriptor file into named defines. Load strips comments and carriage returns and
 * cuts the bytes into statements at unquoted semicolons; each statement is tokenized into a tree
 * of words and parenthesised lists, and the only command, Define, stores an expanded value under
 * an upper-cased name. The Get methods read parameters back, resolving bare words through the
 * defines and stripping quotes. ReportError prefixes the file name and the current statement, and
 * one failing statement stops the load.
 */
#include "fonts/DescParser.h"
#include "resources/LoadReport.h"

#include "app/KivoAppBase.h"
#include "platform/FileSystem.h"
#include "resources/Common.h"

namespace Kivo {

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == ',';
}

const SingleDataElement* AsWord(const DataElement* element)
{
    if (element == nullptr || element->isList)
        return nullptr;
    return static_cast<const SingleDataElement*>(element);
}

const ListDataElement* AsList(const DataElement* element)
{
    if (element == nullptr || !element->isList)
        return nullptr;
    return static_cast<const ListDataElement*>(element);
}

} // namespace

bool DescParser::Load(KivoAppBase* application, const std::string& fileName)
{
    // A parser loads one descriptor only; a second call after success fails without reporting
    // anything.
    if (initialized)
        return false;
    app = application;
    errorContext.clear();
    errorHeader = "Font Descriptor Error in " + fileName + "\r\n";

    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(fileName, bytes)) {
        ReportLoadFailure("font", fileName, LoadFailureReason(fileName, "font descriptor"));
        return false;
    }
    // Set only after a successful read, so ReportError logs against this path for descriptor
    // errors and not for the read failure already reported above.
    descriptorPath = fileName;
    int statements = 0;

    bool atLineStart = true;
    bool inComment = false;
    bool inSingle = false;
    bool inDouble = false;
    bool escape = false;
    int line = 0;
    bool failed = false;
    std::string statement;

    auto finishStatement = [&]() {
        if (statement.empty())
            return;
        ++statements;
        errorContext = FormatString("Line %d:\r\n\r\n", line + 1) + statement;
        if (!RunStatement(statement))
            failed = true;
        statement.clear();
    };
    // Stores a byte, putting back a backslash that turned out not to escape anything.
    auto store = [&](char c) {
        if (escape) {
            statement += '\\';
            escape = false;
        }
        statement += c;
    };

    for (size_t i = 0; i < bytes.size() && !failed; ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '\r')
            continue;
        if (c == '\n')
            ++line;
        // Blanks and line feeds at the start of a line or after a semicolon are dropped, so a '#'
        // after indentation still opens a comment.
        if (atLineStart) {
            if (c == ' ' || c == '\t' || c == '\n')
                continue;
            // The comment runs to the end of this line; leaving line-start here
            // lets the line feed close it even when nothing follows the '#'.
            atLineStart = false;
            if (c == '#') {
                inComment = true;
                continue;
            }
        }
        // A line feed ends a comment without entering the statement; outside a comment it is kept,
        // and Tokenize treats it as a separator.
        if (c == '\n') {
            atLineStart = true;
            if (inComment) {
                inComment = false;
                continue;
            }
            store(c);
            continue;
        }
        if (inComment)
            continue;
        bool inQuotes = inSingle || inDouble;
        // Inside quotes a backslash is held until the next byte shows whether it escapes a quote,
        // another backslash or nothing; escaped pairs stay in the text for Tokenize to resolve.
        if (c == '\\') {
            if (!inQuotes) {
                statement += c;
            } else if (escape) {
                statement += "\\\\";
                escape = false;
            } else {
                escape = true;
            }
            continue;
        }
        // An escaped quote keeps its backslash and does not toggle the quote state, so a semicolon
        // after it stays inside the string.
        if (c == '\'' && !inDouble) {
            if (escape) {
                statement += "\\'";
                escape = false;
            } else {
                inSingle = !inSingle;
                statement += c;
            }
            continue;
        }
        if (c == '"' && !inSingle) {
            if (escape) {
                statement += "\\\"";
                escape = false;
            } else {
                inDouble = !inDouble;
                statement += c;
            }
            continue;
        }
        // Only an unquoted semicolon ends a statement; going back to line-start lets blanks or a
        // comment follow it on the same line.
        if (c == ';' && !inQuotes) {
            finishStatement();
            atLineStart = true;
            continue;
        }
        store(c);
    }
    if (!failed)
        finishStatement();

    if (!failed && statements == 0) {
        // A font without a single statement has no layer to draw with.
        ReportLoadFailure("font", fileName,
                          bytes.empty() ? "the file is empty" : "the descriptor holds no statement, only blanks and comments");
        failed = true;
    }
    // On success a later Load is refused; after a failure the parser may load again.
    initialized = !failed;
    return initialized;
}

// Splits one statement into words and lists inside target, recursing at each '(' with the shared
// position so the inner call consumes text through its ')'. Quote characters stay in the word,
// separators inside quotes join it, and a backslash is dropped while the next byte is taken
// literally. Define Size (12 'a b') gives Define, Size and a list of 12 and 'a b'.
bool DescParser::Tokenize(const std::string& text, ListDataElement& target, bool listEndExpected,
                          size_t& position)
{
    bool inSingle = false;
    bool inDouble = false;
    bool escape = false;
    SingleDataElement* word = nullptr;

    auto append = [&](char c) {
        if (word == nullptr) {
            auto fresh = std::make_unique<SingleDataElement>();
            word = fresh.get();
            target.items.push_back(std::move(fresh));
        }
        word->word += c;
    };

    while (position < text.size()) {
        char c = text[position++];
        if (escape) {
            escape = false;
            append(c);
            continue;
        }
        if (c == '\\') {
            escape = true;
            continue;
        }
        if (c == '\'' && !inDouble)
            inSingle = !inSingle;
        else if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if (!inSingle && !inDouble) {
            if (c == ')') {
                if (listEndExpected)
                    return true;
                ReportError("Unexpected List End");
                return false;
            }
            if (c == '(') {
                // A '(' touching a word, as in size(1), is refused rather than splitting the word.
                if (word != nullptr) {
                    ReportError("Unexpected List Start");
                    return false;
                }
                auto list = std::make_unique<ListDataElement>();
                ListDataElement* inner = list.get();
                target.items.push_back(std::move(list));
                if (!Tokenize(text, *inner, true, position))
                    return false;
                continue;
            }
            if (IsSeparator(c)) {
                word = nullptr;
                continue;
            }
        }
        append(c);
    }

    if (inSingle) {
        ReportError("Unterminated Single Quotes");
        return false;
    }
    if (inDouble) {
        ReportError("Unterminated Double Quotes");
        return false;
    }
    if (listEndExpected) {
        ReportError("Unterminated List");
        return false;
    }
    return true;
}

bool DescParser::RunStatement(const std::string& statement)
{
    ListDataElement params;
    size_t position = 0;
    if (!Tokenize(statement, params, false, position))
        return false;
    if (params.items.empty())
        return true;
    if (params.items[0]->isList) {
        ReportError("Missing Command");
        return false;
    }
    return HandleCommand(params);
}

bool DescParser::HandleCommand(const ListDataElement& params)
{
    // RunStatement has already checked that the first item is a word. The command is matched
    // regardless of case, and Define takes exactly a name and a value.
    const std::string& command = AsWord(params.items[0].get())->word;
    if (ToUpper(command) == "DEFINE") {
        if (!CheckParamCount(params, 3))
            return false;
        return RunDefine(params);
    }
    ReportError("Unknown Command");
    return false;
}

bool DescParser::CheckParamCount(const ListDataElement& params, size_t count)
{
    if (params.items.size() == count)
        return true;
    ReportError("Invalid Number of Parameters");
    return false;
}

bool DescParser::RunDefine(const ListDataElement& params)
{
    // The name must be a plain word that does not open like a literal; it is stored upper-cased,
    // which makes every lookup through FindDefine case-insensitive.
    const SingleDataElement* nameWord = AsWord(params.items[1].get());
    if (nameWord == nullptr || IsLiteral(ToUpper(nameWord->word))) {
        ReportError("Invalid Paramater Type");
        return false;
    }
    std::string name = ToUpper(nameWord->word);
    defines.erase(name);

    const DataElement* value = params.items[2].get();
    if (const ListDataElement* list = AsList(value)) {
        auto expanded = std::make_unique<ListDataElement>();
        if (!ExpandList(*list, *expanded))
            return false;
        defines[name] = std::move(expanded);
        return true;
    }
    // A word naming a define takes a duplicate of that define's current value, so a later
    // redefinition of the source leaves it unchanged; any other word is stored as written, quotes
    // included.
    const SingleDataElement* word = AsWord(value);
    if (DataElement* existing = FindDefine(word->word))
        defines[name] = existing->Duplicate();
    else
        defines[name] = word->Duplicate();
    return true;
}

void DescParser::ReportError(const std::string& message)
{
    std::string text = errorHeader + message;
    if (!errorContext.empty())
        text += " on " + errorContext;
    // Said on standard error even when there is no application to show it.
    if (!descriptorPath.empty())
        ReportLoadFailure("font", descriptorPath, "descriptor error: " + message);
    ShowError(text);
}

void DescParser::ShowError(const std::string& text)
{
    if (app != nullptr)
        app->ShowFatalError(text);
}

void DescParser::ReportDereference(const std::string& name)
{
    ReportError("Unable to Dereference \"" + name + "\"");
}

DataElement* DescParser::FindDefine(const std::string& name) const
{
    auto it = defines.find(ToUpper(name));
    return it == defines.end() ? nullptr : it->second.get();
}

// Drops the enclosing quotes of a word opening with ' or ", keeping a doubled quote as one:
// 'it''s' becomes it's. Words not opening with a quote come back unchanged.
std::string DescParser::Unquote(const std::string& word)
{
    if (word.empty() || (word[0] != '\'' && word[0] != '"'))
        return word;
    char quote = word[0];
    std::string result;
    for (size_t i = 0; i < word.size(); ++i) {
        // A doubled quote stands for one quote character.
        if (word[i] != quote || (i > 0 && word[i - 1] == quote))
            result += word[i];
    }
    return result;
}

bool DescParser::IsLiteral(const std::string& word)
{
    if (word.empty())
        return false;
    char c = word[0];
    // Words opening with a digit, a sign or a quote are values, never define names.
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '\'' || c == '"';
}

// Builds target from list with each word resolved: quoted words unquoted, literals kept, any other
// word replaced by a duplicate of its define, nested lists recursed. An unknown word reports a
// dereference error and stops.
bool DescParser::ExpandList(const ListDataElement& list, ListDataElement& target)
{
    target.items.clear();
    for (const auto& item : list.items) {
        if (const ListDataElement* inner = AsList(item.get())) {
            auto expanded = std::make_unique<ListDataElement>();
            ListDataElement* into = expanded.get();
            target.items.push_back(std::move(expanded));
            if (!ExpandList(*inner, *into))
                return false;
            continue;
        }
        const std::string& word = AsWord(item.get())->word;
        if (word.empty())
            continue;
        if (word[0] == '\'' || word[0] == '"') {
            target.items.push_back(std::make_unique<SingleDataElement>(Unquote(word)));
        } else if (IsLiteral(word)) {
            target.items.push_back(std::make_unique<SingleDataElement>(word));
        } else if (DataElement* define = FindDefine(word)) {
            target.items.push_back(define->Duplicate());
        } else {
            ReportDereference(word);
            return false;
        }
    }
    return true;
}

// A word naming a define yields that define's text, which must be a word; otherwise the word
// itself, unquoted, is the string.
bool DescParser::GetString(const DataElement* param, std::string& result)
{
    const SingleDataElement* word = AsWord(param);
    if (word == nullptr)
        return false;
    if (DataElement* define = FindDefine(word->word)) {
        const SingleDataElement* value = AsWord(define);
        if (value == nullptr)
            return false;
        result = Unquote(value->word);
        return true;
    }
    result = Unquote(word->word);
    return true;
}

// The parameter must be a list, which is expanded, or a word naming a list define; every resulting
// item must be a word, and result changes only on success.
bool DescParser::GetStringList(const DataElement* param, std::vector<std::string>& result)
{
    ListDataElement expanded;
    const ListDataElement* source = nullptr;
    if (const ListDataElement* list = AsList(param)) {
        if (!ExpandList(*list, expanded))
            return false;
        source = &expanded;
    } else {
        const std::string& name = AsWord(param)->word;
        DataElement* define = FindDefine(name);
        if (define == nullptr) {
            ReportDereference(name);
            return false;
        }
        // A define holding a single word is refused here without a message.
        source = AsList(define);
        if (source == nullptr)
            return false;
    }
    std::vector<std::string> words;
    for (const auto& item : source->items) {
        const SingleDataElement* word = AsWord(item.get());
        if (word == nullptr)
            return false;
        words.push_back(word->word);
    }
    result = std::move(words);
    return true;
}

// Fails without a message on the first word ParseInt rejects, leaving result untouched.
bool DescParser::GetIntList(const DataElement* param, std::vector<int32_t>& result)
{
    std::vector<std::string> words;
    if (!GetStringList(param, words))
        return false;
    std::vector<int32_t> values;
    for (const std::string& word : words) {
        int value = 0;
        if (!ParseInt(word, &value))
            return false;
        values.push_back(value);
    }
    result = std::move(values);
    return true;
}

bool DescParser::GetDoubleList(const DataElement* param, std::vector<double>& result)
{
    std::vector<std::string> words;
    if (!GetStringList(param, words))
        return false;
    std::vector<double> values;
    for (const std::string& word : words) {
        double value = 0;
        if (!ParseDouble(word, &value))
            return false;
        values.push_back(value);
    }
    result = std::move(values);
    return true;
}

// A list parameter is expanded into target; a word must name a list define, which is copied in as
// stored. Failures here report nothing.
bool DescParser::GetListValue(const DataElement* param, ListDataElement& target)
{
    if (const ListDataElement* list = AsList(param))
        return ExpandList(*list, target);
    const SingleDataElement* word = AsWord(param);
    if (word == nullptr)
        return false;
    const ListDataElement* define = AsList(FindDefine(word->word));
    if (define == nullptr)
        return false;
    target = *define;
    return true;
}

} // namespace Kivo
