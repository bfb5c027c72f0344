// SPDX-License-Identifier: GPL-3.0-or-later
// Validation lives in its own file: GCC 12 reports a false -Wrestrict inside valijson's string
// handling, which the build silences for this file alone.

#include "Core/Sampler/SampleBankFileReader.h"

#include "Core/Exception.h"

#include <stdexcept>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <cmath>
#include <cstdint>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

// Draft-07 counts 14.0 as an integer; the validator's strong typing would not, so numbers with
// a zero fraction are validated as the integers they are.
json withIntegralNumbersAsIntegers(const json& value)
{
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
            if (std::isfinite(number) && std::trunc(number) == number && number >= -k_limit && number < k_limit)
                return static_cast<std::int64_t>(number);
            return value;
        }
        default:
            return value;
    }
}

std::string describe(const valijson::ValidationResults::Error& error)
{
    std::string context;
    for (const auto& piece : error.context)
        context += piece;
    return context + ": " + error.description;
}
} // namespace

void SampleBankFileReader::validate(const json& document, const json& schema)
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

    const json normalised = withIntegralNumbersAsIntegers(document);
    const valijson::adapters::NlohmannJsonAdapter target(normalised);
    valijson::Validator validator(valijson::Validator::kStrongTypes);
    valijson::ValidationResults results;

    bool valid = false;
    try
    {
        valid = validator.validate(schemaModel, target, &results);
    }
    catch (const std::exception& error)
    {
        // valijson throws on some shapes (a "format" checked on a non-string): a failed check.
        throw Exception() << "JSON is invalid: " << error.what();
    }

    if (!valid)
    {
        valijson::ValidationResults::Error first;
        results.popError(first);
        throw Exception() << "JSON is invalid: " << describe(first);
    }
}

} // namespace Velmo::Core::Sampler
