// SPDX-License-Identifier: GPL-3.0-or-later
// Validation lives in its own file: GCC 12 reports a false -Wrestrict inside valijson's string
// handling, which the build silences for this file alone.

#include "Core/Sampler/SampleBankFileReader.h"

#include "Core/Exception.h"
#include "Core/Sampler/BankErrors.h"

#include <stdexcept>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

// Draft-07 counts 14.0 as an integer; the validator's strong typing would not, so numbers with
// a zero fraction are validated as the integers they are.
json withIntegralNumbersAsIntegers(const json& value)
{
    // Builds a new value from the bottom up and leaves the caller's document unchanged, so
    // messages can still show numbers as they were written.
    switch (value.type())
    {
        case json::value_t::object:
        {
            json result = json::object();
            for (const auto& [key, member] : value.items())
                result[key] = withIntegralNumbersAsIntegers(member);
            return result;
        }
        case json::value_t::array:
        {
            json result = json::array();
            for (const auto& element : value)
                result.push_back(withIntegralNumbersAsIntegers(element));
            return result;
        }
        case json::value_t::number_float:
        {
            const double number = value.get<double>();
            constexpr double k_limit = 9.2233720368547758e18; // 2^63
            // The range is checked before the cast, which is undefined for a value that does not
            // fit. The lower bound is included because -2^63 fits in 64 bits, the upper is not
            // because 2^63 does not. 14.0 becomes 14, while 14.5 stays a float.
            if (std::isfinite(number) && std::trunc(number) == number && number >= -k_limit && number < k_limit)
                return static_cast<std::int64_t>(number);
            return value;
        }
        default:
            return value;
    }
}

// valijson names a place as "<root>", "[samples]", "[2]", "[id]".
std::vector<std::string> placeOf(const valijson::ValidationResults::Error& error)
{
    std::vector<std::string> pieces;
    // Only bracketed pieces are kept, so "<root>" drops out and an error at the top gives an empty
    // list.
    for (const auto& piece : error.context)
        if (piece.size() >= 2 && piece.front() == '[' && piece.back() == ']')
            pieces.push_back(piece.substr(1, piece.size() - 2));
    return pieces;
}

bool isIndex(const std::string& piece)
{
    // The empty check is needed because all_of is true for an empty string.
    return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "samples[2].id"
std::string pathText(const std::vector<std::string>& pieces)
{
    std::string path;
    // Indices attach without a dot, and the first name has none before it.
    for (const auto& piece : pieces)
        path += isIndex(piece) ? "[" + piece + "]" : (path.empty() ? "" : ".") + piece;
    return path.empty() ? std::string("the top") : path;
}

// Follows "$ref" links into the schema's own definitions: "#/definitions/x" leads to the member
// "x". Any other kind of reference, or an unknown name, gives null. The result points into the
// schema, which must outlive it.
const json* resolved(const json* node, const json& schema)
{
    // The limit of eight hops ends the loop when definitions refer to each other in a circle.
    for (int hops = 0; node != nullptr && node->is_object() && node->contains("$ref") && hops < 8; ++hops)
    {
        const auto& reference = node->at("$ref");
        const std::string prefix = "#/definitions/";
        if (!reference.is_string() || reference.get_ref<const std::string&>().rfind(prefix, 0) != 0)
            return nullptr;
        const auto name = reference.get<std::string>().substr(prefix.size());
        const auto definitions = schema.find("definitions");
        if (definitions == schema.end() || !definitions->contains(name))
            return nullptr;
        node = &definitions->at(name);
    }
    return node;
}

// The part of the schema that describes the place, or null where the schema says nothing.
const json* schemaAt(const json& schema, const std::vector<std::string>& pieces)
{
    // Each step is resolved before the next one, so "properties" and "items" are looked up in the
    // definition and not in the object holding the reference.
    const json* node = resolved(&schema, schema);
    for (const auto& piece : pieces)
    {
        if (node == nullptr || !node->is_object())
            return nullptr;
        // For samples, 2, id the walk goes through properties.samples, then its items, then
        // properties.id; the index itself does not matter, as one items schema serves the whole
        // list.
        if (isIndex(piece) && node->contains("items"))
            node = resolved(&node->at("items"), schema);
        else if (node->contains("properties") && node->at("properties").contains(piece))
            node = resolved(&node->at("properties").at(piece), schema);
        else
            return nullptr;
    }
    return node;
}

const json* valueAt(const json& document, const std::vector<std::string>& pieces)
{
    const json* node = &document;
    for (const auto& piece : pieces)
    {
        // The array and digit tests come first so that stoull sees digits only, and the size test
        // keeps at() from throwing.
        if (node->is_array() && isIndex(piece) && std::stoull(piece) < node->size())
            node = &node->at(std::stoull(piece));
        else if (node->is_object() && node->contains(piece))
            node = &node->at(piece);
        else
            return nullptr;
    }
    return node;
}

std::string typeWords(const json& type)
{
    // A "type" that is a list of names is not a string, so it ends at the general wording below.
    const std::string name = type.is_string() ? type.get<std::string>() : std::string();
    if (name == "integer")
        return "a whole number";
    if (name == "number")
        return "a number";
    if (name == "string")
        return "text";
    if (name == "boolean")
        return "true or false";
    if (name == "object")
        return "an object";
    if (name == "array")
        return "a list";
    return "of another type";
}

std::string joined(const json& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // The last value is joined with "or": a, b and c give "a, b or c", and a single value
        // stands alone.
        if (i > 0)
            text += i + 1 == values.size() ? " or " : ", ";
        text += values[i].is_string() ? values[i].get<std::string>() : values[i].dump();
    }
    return text;
}

// What the first error of a failed validation says, in the reader's words: the place and the rule.
ValidationFailure describe(const valijson::ValidationResults::Error& error, const json& schema, const json& document)
{
    const auto pieces = placeOf(error);
    // Either pointer may be null, when the schema or the document has nothing at that place; the
    // branches below test for it before using them.
    const json* rule = schemaAt(schema, pieces);
    const json* value = valueAt(document, pieces);
    const std::string& description = error.description;
    const auto quotedName = [&description]
    {
        // Searches from the end for the last quoted name: a description ending in 'id' gives id.
        // With no pair of quotes the result is empty.
        const auto last = description.rfind('\'');
        const auto first = last == std::string::npos ? last : description.rfind('\'', last - 1);
        return first == std::string::npos ? std::string() : description.substr(first + 1, last - first - 1);
    };
    // Takes the text from the end of the prefix to the next space or dot. The callers have already
    // checked that the description starts with that prefix.
    const auto numberAfter = [&description](const std::string& prefix)
    { return description.substr(prefix.size(), description.find_first_of(" .", prefix.size()) - prefix.size()); };

    std::string words;
    // A missing or forbidden member is reported at the object around it, so those cases add one
    // level. A missing id in samples[2] counts as depth 3, the same as a wrong value at
    // samples[2].id.
    std::size_t depth = pieces.size();
    // The branches recognise valijson's own English messages by their opening words. A message
    // with other wording, or one whose rule was not found in the schema, falls through to the end
    // and is passed on unchanged.
    if (description.rfind("Value type not permitted", 0) == 0 && rule != nullptr && rule->contains("type"))
        words = "must be " + typeWords(rule->at("type")) +
                (value == nullptr ? "" : ", not " + (value->is_number() ? value->dump() : kindOf(*value)));
    else if (description.rfind("Missing required property", 0) == 0)
    {
        words = "the member \"" + quotedName() + "\" is missing";
        ++depth;
    }
    else if (description.rfind("Object contains a property that could not be validated", 0) == 0)
    {
        words = "the member \"" + quotedName() + "\" is not allowed here";
        ++depth;
    }
    else if (description.rfind("Failed to match against any enum values", 0) == 0 && rule != nullptr &&
             rule->contains("enum"))
        words = "must be one of " + joined(rule->at("enum")) +
                (value != nullptr && value->is_string() ? ", not " + shownText(value->get<std::string>()) : "");
    else if (description.rfind("Failed to match expected value set by 'const'", 0) == 0 && rule != nullptr &&
             rule->contains("const"))
        words = "must be " + rule->at("const").dump() + " (the user bank's own)";
    else if (const std::string atLeast = "Expected number greater than or equal to ";
             description.rfind(atLeast, 0) == 0)
        words = "must be at least " + numberAfter(atLeast);
    else if (const std::string atMost = "Expected number less than or equal to "; description.rfind(atMost, 0) == 0)
        words = "must be at most " + numberAfter(atMost);
    else if (const std::string fewest = "Array should contain no fewer than "; description.rfind(fewest, 0) == 0)
        words = "must list at least " + numberAfter(fewest) + " entries";
    else if (const std::string most = "Array should contain no more than "; description.rfind(most, 0) == 0)
        words = "must list at most " + numberAfter(most) + " entries";
    else
        words = description;

    return {depth, pathText(pieces) + ": " + words};
}
} // namespace

// An empty result means the document passed. A document that breaks the schema comes back as a
// value with its depth, so several schemas can be tried and their reasons compared; only a schema
// that cannot be loaded throws.
std::optional<ValidationFailure> SampleBankFileReader::checkAgainst(const json& document, const json& schema)
{
    valijson::Schema schemaModel;
    try
    {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        valijson::adapters::NlohmannJsonAdapter schemaAdapter(schema);
        parser.populateSchema(schemaAdapter, schemaModel);
    }
    catch (const std::exception& error)
    {
        throw Exception() << "Schema is invalid:" << error.what();
    }

    // Kept in a named variable because target reads from it for as long as validation runs.
    const json normalised = withIntegralNumbersAsIntegers(document);
    const valijson::adapters::NlohmannJsonAdapter target(normalised);
    // Strong types keep the text "14" from passing as a number.
    valijson::Validator validator(valijson::Validator::kStrongTypes);
    valijson::ValidationResults results;

    try
    {
        if (validator.validate(schemaModel, target, &results))
            return std::nullopt;
    }
    catch (const std::exception& error)
    {
        // valijson throws on some shapes (a "format" checked on a non-string): a failed check.
        return ValidationFailure{0, std::string("the validator refused it: ") + error.what()};
    }

    // Only the first queued error is put into words; the rest are dropped with results.
    valijson::ValidationResults::Error first;
    if (!results.popError(first))
        return ValidationFailure{0, "the top: not a bank document"};
    // Gets the original document, not the normalised copy, so the message quotes the value as it
    // came in.
    return describe(first, schema, document);
}

void SampleBankFileReader::validate(const json& document, const json& schema)
{
    // Turns the returned reason into an exception for callers that check against one schema; the
    // depth is not passed on.
    if (const auto failure = checkAgainst(document, schema))
        throw Exception() << "JSON is invalid: " << failure->Text;
}

} // namespace Velmo::Core::Sampler
