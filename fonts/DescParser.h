#pragma once
#include "fonts/ListDataElement.h"
#include "fonts/SingleDataElement.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kivo {

class KivoAppBase;

// Reader of the font descriptor language: splits a file into statements,
// statements into word/list trees, resolves named values and converts
// parameters. The commands themselves belong to the class built on it.
class DescParser {
public:
    DescParser() = default;
    DescParser(const DescParser&) = delete;
    DescParser& operator=(const DescParser&) = delete;
    virtual ~DescParser() = default;

    // Reads and runs the whole file; false when it cannot be opened, when it
    // was already read, or when a statement fails (reading stops there).
    bool Load(KivoAppBase* application, const std::string& fileName);
    // Runs one statement; false stops the file.
    bool RunStatement(const std::string& statement);
    // Splits text into items of target; nested lists share the position.
    bool Tokenize(const std::string& text, ListDataElement& target, bool listEndExpected,
                  size_t& position);
    void ReportError(const std::string& message);

    DataElement* FindDefine(const std::string& name) const;
    static std::string Unquote(const std::string& word);
    // A word that can never name a define: numbers and quoted strings.
    static bool IsLiteral(const std::string& word);
    bool ExpandList(const ListDataElement& list, ListDataElement& target);

    bool GetString(const DataElement* param, std::string& result);
    bool GetStringList(const DataElement* param, std::vector<std::string>& result);
    bool GetIntList(const DataElement* param, std::vector<int32_t>& result);
    bool GetDoubleList(const DataElement* param, std::vector<double>& result);
    bool GetListValue(const DataElement* param, ListDataElement& target);

    bool initialized = false;
    KivoAppBase* app = nullptr;
    std::string descriptorPath;
    std::string errorHeader;
    std::string errorContext;
    std::map<std::string, std::unique_ptr<DataElement>> defines;

protected:
    // Dispatches on the command word (params.items[0], a word). This level
    // knows only "Define"; anything else is an unknown command.
    virtual bool HandleCommand(const ListDataElement& params);
    // Where a finished report goes: the application's fatal-error box. Tests
    // override it to see the exact texts.
    virtual void ShowError(const std::string& text);

    // Reports "Invalid Number of Parameters" unless params has count items.
    bool CheckParamCount(const ListDataElement& params, size_t count);
    bool RunDefine(const ListDataElement& params);
    void ReportDereference(const std::string& name);
};

} // namespace Kivo
