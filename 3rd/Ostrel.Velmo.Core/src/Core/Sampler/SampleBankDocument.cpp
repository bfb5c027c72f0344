// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankDocument.h"

#include "Core/Exception.h"

#include <array>
#include <cmath>
#include <limits>
#include <regex>
#include <utility>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

constexpr std::array<std::pair<const char*, int>, 4> k_formats = {{
    {"6a45fc85-302a-4016-86e5-faef19003a0d", 0},
    {"750fd217-520b-446e-a92c-5ecdf9d17f14", 1},
    {"57ffe978-5b51-4c1e-bf29-dd6a44e840cf", 2},
    {"43a96709-421e-4d30-9b00-ff6a6e9a2cec", 3},
}};

bool isIdentifier(const std::string& text)
{
    static const std::regex pattern("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}",
                                    std::regex::ECMAScript);
    return std::regex_match(text, pattern);
}

KeyProperties readKey(const json& key)
{
    return KeyProperties(key.at("root").get<std::string>(), key.at("scale").get<std::string>());
}

[[noreturn]] void throwInvalid(const char* member)
{
    throw Exception() << "Invalid property value `" << member << "`";
}

// Integers as they are, floating values truncated toward zero, booleans as 0 or 1; anything that
// does not land in 1..2^31-1 is refused rather than narrowed, since samples are found by id.
std::int32_t readId(const json& value)
{
    constexpr auto k_max = std::numeric_limits<std::int32_t>::max();

    if (value.is_number_unsigned())
    {
        const auto id = value.get<std::uint64_t>();
        if (id < 1 || id > static_cast<std::uint64_t>(k_max))
            throwInvalid("Id");
        return static_cast<std::int32_t>(id);
    }
    if (value.is_number_integer())
    {
        const auto id = value.get<std::int64_t>();
        if (id < 1 || id > k_max)
            throwInvalid("Id");
        return static_cast<std::int32_t>(id);
    }
    if (value.is_number_float())
    {
        const double id = std::trunc(value.get<double>());
        if (!(id >= 1.0 && id <= static_cast<double>(k_max)))
            throwInvalid("Id");
        return static_cast<std::int32_t>(id);
    }

    // Booleans convert, everything else raises the library's own type error.
    const auto id = value.get<std::int32_t>();
    if (id < 1)
        throwInvalid("Id");
    return id;
}

// A tempo divides time on the audio thread later: only a finite, positive value may pass.
double readBpm(const json& value)
{
    if (!value.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);

    const double bpm = value.get<double>();
    if (!std::isfinite(bpm) || bpm <= 0.0)
        throwInvalid("Bpm");
    return bpm;
}

// YAML documents are converted, not validated: a gain written as a YAML boolean reads as 0 or 1.
float readGain(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    const double gain = value.get<double>();
    if (!std::isfinite(gain) || std::abs(gain) > static_cast<double>(std::numeric_limits<float>::max()))
        throwInvalid("Gain");
    return static_cast<float>(gain);
}
} // namespace

std::optional<int> bankFormatKind(const std::string& format)
{
    for (const auto& [identifier, kind] : k_formats)
        if (format == identifier)
            return kind;
    return std::nullopt;
}

SampleEntry readSampleEntry(const json& sample, const std::optional<KeyProperties>& defaultKey)
{
    SampleEntry entry;
    entry.Id = readId(sample.at("id"));
    entry.Name = sample.at("name").get<std::string>();
    entry.Audio = sample.at("audio").get<std::string>();

    entry.Key = defaultKey;
    if (sample.contains("key"))
        entry.Key = readKey(sample.at("key"));

    if (sample.contains("bpm"))
        entry.Bpm = readBpm(sample.at("bpm"));
    if (sample.contains("gain"))
        entry.Gain = readGain(sample.at("gain"));
    if (sample.contains("percussive"))
        entry.Percussive = sample.at("percussive").get<bool>();

    return entry;
}

BankInfo readBankInfo(const json& document)
{
    BankInfo info;
    info.Uuid = document.at("uuid").get<std::string>();
    info.Format = document.at("format").get<std::string>();
    info.Name = document.at("name").get<std::string>();

    if (document.contains("key"))
        info.Key = readKey(document.at("key"));

    for (const auto& sample : document.at("samples"))
        info.Samples.push_back(readSampleEntry(sample, info.Key));

    if (!isIdentifier(info.Uuid))
        throwInvalid("Uuid");
    if (!isIdentifier(info.Format))
        throwInvalid("Format");

    return info;
}

json yamlScalarToJson(const YAML::Node& scalar)
{
    if (std::int32_t integer = 0; YAML::convert<std::int32_t>::decode(scalar, integer))
        return integer;
    if (double number = 0.0; YAML::convert<double>::decode(scalar, number))
        return number;
    if (bool boolean = false; YAML::convert<bool>::decode(scalar, boolean))
        return boolean;
    return scalar.Scalar();
}
} // namespace Velmo::Core::Sampler
