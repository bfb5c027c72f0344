// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/BankErrors.h"

#include "Core/Exception.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <new>
#include <regex>
#include <system_error>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

bool libraryTextStartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error while parsing
// value - invalid literal; last read: '"a": N'" in words of our own.
std::string describeSyntaxError(const std::string& what)
{
    static const std::regex pattern(R"(at line (\d+), column (\d+): (?:syntax error while parsing [a-z ]+ - )?(.*))");
    std::smatch match;
    if (!std::regex_search(what, match, pattern))
        return "JSON syntax error";

    std::string detail = match[3].str();
    std::string lastRead;
    if (const auto cut = detail.find("; last read: '"); cut != std::string::npos)
    {
        lastRead = detail.substr(cut + 14);
        if (!lastRead.empty() && lastRead.back() == '\'')
            lastRead.pop_back();
        detail.erase(cut);
    }

    std::string words;
    if (detail == "invalid literal" && !lastRead.empty() && lastRead.back() == '/')
        words = "a comment, which JSON does not allow";
    else if (detail == "invalid literal" && !lastRead.empty() && (lastRead.back() == 'N' || lastRead.back() == 'I'))
        words = "NaN or Infinity, which are not JSON numbers";
    else if (libraryTextStartsWith(detail, "invalid string: ill-formed UTF-8"))
        words = "a byte that is not UTF-8 text";
    else if (libraryTextStartsWith(detail, "invalid string: control character"))
        words = detail.substr(16) + " inside a string";
    else if (detail == "unexpected ']'; expected '[', '{', or a literal")
        words = "a comma with no value after it before ']'";
    else if (detail == "unexpected '}'; expected string literal")
        words = "a comma with no member after it before '}'";
    else if (libraryTextStartsWith(detail, "unexpected end of input"))
        words = "the document ends too early";
    else
        words = detail.empty() ? std::string("not JSON") : detail;

    return "JSON syntax error at line " + match[1].str() + ", column " + match[2].str() + ": " + words;
}

std::string describeJsonError(const json::exception& error)
{
    const std::string what = error.what();
    if (dynamic_cast<const json::parse_error*>(&error) != nullptr)
        return describeSyntaxError(what);

    if (error.id == 406)
    {
        // "number overflow parsing '999...'": the number itself can be hundreds of digits long.
        std::string number;
        if (const auto open = what.find('\''); open != std::string::npos)
            number = what.substr(open + 1, what.size() - open - 2);
        return "JSON number too large for any value: " + shownText(number, 24) + " (" + std::to_string(number.size()) +
               " characters)";
    }

    // Type and presence errors: the reading names its members itself, so these come only from
    // shapes no reading step expects.
    std::string detail = what;
    if (const auto close = detail.find("] "); close != std::string::npos)
        detail.erase(0, close + 2);
    return "a value of the document has an unexpected shape: " + detail;
}
} // namespace

std::string shownText(std::string_view text, std::size_t maxBytes)
{
    std::size_t length = std::min(text.size(), maxBytes);
    // Back off to the first byte of a UTF-8 sequence.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;

    std::string shown = "\"";
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        shown += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
    }
    if (length < text.size())
        shown += "...";
    return shown + "\"";
}

std::string kindOf(const json& value)
{
    switch (value.type())
    {
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "a list";
        case json::value_t::string:
            return "a string";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "a number";
        case json::value_t::null:
            return "null";
        default:
            return "binary data";
    }
}

std::string describeLibraryError(const std::exception& error)
{
    if (const auto* jsonError = dynamic_cast<const json::exception*>(&error))
        return describeJsonError(*jsonError);
    if (const auto* yamlError = dynamic_cast<const YAML::Exception*>(&error))
    {
        if (yamlError->mark.is_null())
            return "YAML error: " + yamlError->msg;
        return "YAML error at line " + std::to_string(yamlError->mark.line + 1) + ", column " +
               std::to_string(yamlError->mark.column + 1) + ": " + yamlError->msg;
    }
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return "cannot read " + fileError->path1().string() + ": " + fileError->code().message();
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return "not enough memory to read it";
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error))
        return "the system refused: " + systemError->code().message();
    return std::string("unexpected error: ") + error.what();
}

void rethrowAsRefusal()
{
    try
    {
        throw;
    }
    catch (const Exception&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        throw Exception() << describeLibraryError(error);
    }
    catch (...)
    {
        throw Exception() << "unexpected error";
    }
}
} // namespace Velmo::Core::Sampler
