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

// Turns exceptions from the JSON, YAML, file system and allocation libraries into messages for a
// person. rethrowAsRefusal sorts the exception in flight and passes standard ones to
// describeLibraryError, which picks the wording by dynamic type. JSON syntax errors go furthest:
// describeSyntaxError cuts the parser's message into parts, tries lexerErrorInWords and falls back
// on parserErrorInWords. All this matches the library's exact English texts, so wording it does
// not recognise ends in a more general sentence.
bool libraryTextStartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The parser's names of what it read or expected, as the refusal says them.
std::string tokenInWords(const std::string& token)
{
    static const std::pair<const char*, const char*> names[] = {
        {"string literal", "text in quotes"},
        {"number literal", "a number"},
        {"true literal", "true"},
        {"false literal", "false"},
        {"null literal", "null"},
        {"end of input", "the end of the document"},
        {"'[', '{', or a literal", "a value"},
    };
    for (const auto& [library, words] : names)
        if (token == library)
            return words;
    // An unlisted token, such as a quoted punctuation mark, is already readable and passes
    // through.
    return token;
}

// What the lexer found wrong, in words of our own; "" when its text is not one we know.
std::string lexerErrorInWords(const std::string& detail, const std::string& lastRead)
{
    // The last character read tells the cases apart, so these two tests must come before the
    // general one for an invalid literal.
    if (detail == "invalid literal" && !lastRead.empty() && lastRead.back() == '/')
        return "a comment, which JSON does not allow";
    if (detail == "invalid literal" && !lastRead.empty() && (lastRead.back() == 'N' || lastRead.back() == 'I'))
        return "NaN or Infinity, which are not JSON numbers";
    if (detail == "invalid literal")
        return "a word that is no value (values are text in quotes, numbers, true, false or null)";
    if (libraryTextStartsWith(detail, "invalid string: ill-formed UTF-8"))
        return "a byte that is not UTF-8 text";
    // Drops the 16 characters of "invalid string: " and keeps the rest, which names the character.
    if (libraryTextStartsWith(detail, "invalid string: control character"))
        return detail.substr(16) + " inside a string";
    if (detail == "invalid string: missing closing quote")
        return "text in quotes without its closing quote";
    if (libraryTextStartsWith(detail, "invalid string: '\\u'"))
        return "a \\u escape without its four hexadecimal digits";
    if (libraryTextStartsWith(detail, "invalid string: surrogate"))
        return "a \\u escape of half a character (an unpaired surrogate)";
    if (detail == "invalid string: forbidden character after backslash")
        return "a backslash before a character that has no escape";
    if (libraryTextStartsWith(detail, "invalid number"))
        return "a number not written the way JSON writes numbers";
    if (libraryTextStartsWith(detail, "invalid BOM"))
        return "a damaged byte order mark";
    return {};
}

// What the parser found out of place, in words of our own.
std::string parserErrorInWords(const std::string& detail, const std::string& expected)
{
    // After a comma the parser expects another value, so a closing bracket here points to a
    // trailing comma. The next test does the same for objects, where a member name is expected.
    if (detail == "unexpected ']'" && expected == "'[', '{', or a literal")
        return "a comma with no value after it before ']'";
    if (detail == "unexpected '}'" && expected == "string literal")
        return "a comma with no member after it before '}'";
    // Has to precede the general "unexpected " test, which would match this text too.
    if (libraryTextStartsWith(detail, "unexpected end of input"))
        return "the document ends too early";
    // Cuts the 11 characters of "unexpected ": "unexpected '}'" with "end of input" expected
    // becomes "'}' where the end of the document belongs".
    if (libraryTextStartsWith(detail, "unexpected "))
        return tokenInWords(detail.substr(11)) + " where " +
               (expected.empty() ? std::string("it does not belong") : tokenInWords(expected) + " belongs");
    return detail.empty() ? std::string("not JSON") : "not JSON: " + detail;
}

// "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error while parsing
// value - invalid literal; last read: '"a": N'" in words of our own.
std::string describeSyntaxError(const std::string& what)
{
    // Captures line, column and the remaining text. For the message above these are 1, 7 and
    // everything from "invalid literal" on; the "syntax error while parsing" part is optional and
    // is dropped.
    static const std::regex pattern(R"(at line (\d+), column (\d+): (?:syntax error while parsing [a-z ]+ - )?(.*))");
    std::smatch match;
    if (!std::regex_search(what, match, pattern))
        return "JSON syntax error";

    // "<what went wrong>[; last read: '<text>'][; expected <token>]"
    std::string detail = match[3].str();
    std::string expected;
    std::string lastRead;
    if (const auto cut = detail.find("; last read: '"); cut != std::string::npos)
    {
        // The example leaves "invalid literal" as detail and, once the closing quote is removed,
        // "a": N as lastRead. The final N then selects the NaN or Infinity wording.
        lastRead = detail.substr(cut + 14);
        detail.erase(cut);
        // Searched from the end because the text last read comes from the document and could
        // contain the same words.
        if (const auto close = lastRead.rfind("'; expected "); close != std::string::npos)
        {
            expected = lastRead.substr(close + 12);
            lastRead.erase(close);
        }
        else if (!lastRead.empty() && lastRead.back() == '\'')
            lastRead.pop_back();
    }
    else if (const auto expecting = detail.find("; expected "); expecting != std::string::npos)
    {
        expected = detail.substr(expecting + 11);
        detail.erase(expecting);
    }

    // The lexer's wording goes first because it is the more specific; an empty answer means the
    // text is none of its own.
    std::string words = lexerErrorInWords(detail, lastRead);
    if (words.empty())
        words = parserErrorInWords(detail, expected);
    return "JSON syntax error at line " + match[1].str() + ", column " + match[2].str() + ": " + words;
}

std::string describeJsonError(const json::exception& error)
{
    const std::string what = error.what();
    if (dynamic_cast<const json::parse_error*>(&error) != nullptr)
        return describeSyntaxError(what);

    // 406 is the JSON library's id for a number out of range.
    if (error.id == 406)
    {
        // "number overflow parsing '999...'": the number itself can be hundreds of digits long.
        std::string number;
        if (const auto open = what.find('\''); open != std::string::npos)
            number = what.substr(open + 1, what.size() - open - 2);
        // Shows at most 24 bytes of the number but states its full length.
        return "JSON number too large for any value: " + shownText(number, 24) + " (" + std::to_string(number.size()) +
               " characters)";
    }

    // Type and presence errors: the reading names its members itself, so these come only from
    // shapes no reading step expects.
    std::string detail = what;
    // Removes the library's bracketed exception name from the front.
    if (const auto close = detail.find("] "); close != std::string::npos)
        detail.erase(0, close + 2);
    return "a value of the document has an unexpected shape: " + detail;
}
} // namespace

std::string shownText(std::string_view text, std::size_t maxBytes)
{
    // If the cut falls inside a character, it moves back to that character's first byte. "aé"
    // takes three bytes; with maxBytes 2 the next byte is a continuation, so the length drops to 1
    // and the result is "a...".
    std::size_t length = std::min(text.size(), maxBytes);
    // Back off to the first byte of a UTF-8 sequence.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;

    std::string shown = "\"";
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass unchanged, which keeps multi-byte characters whole.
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

// Goes through the known types in turn and uses the exception's own text only when none fits.
std::string describeLibraryError(const std::exception& error)
{
    if (const auto* jsonError = dynamic_cast<const json::exception*>(&error))
        return describeJsonError(*jsonError);
    if (const auto* yamlError = dynamic_cast<const YAML::Exception*>(&error))
    {
        // Without a position there is no line or column to report.
        if (yamlError->mark.is_null())
            return "YAML error: " + yamlError->msg;
        // The parser's marks count from zero, while people count lines and columns from one.
        return "YAML error at line " + std::to_string(yamlError->mark.line + 1) + ", column " +
               std::to_string(yamlError->mark.column + 1) + ": " + yamlError->msg;
    }
    // Must be tested before std::system_error, its base class, or the path would be lost from the
    // message.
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
        // Throws the current exception again so that the handlers below can sort it by type. With
        // no exception being handled, this would end the program through std::terminate.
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
