// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankDocument.h"

#include "Core/Exception.h"
#include "Core/InputLimits.h"
#include "Core/Sampler/BankErrors.h"

#include <algorithm>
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

// Compared as exact text, so an identifier written with capital hexadecimal digits is unknown here
// although isIdentifier accepts its form.
constexpr std::array<std::pair<const char*, int>, 4> k_formats = {{
    {"6a45fc85-302a-4016-86e5-faef19003a0d", 0},
    {"750fd217-520b-446e-a92c-5ecdf9d17f14", 1},
    {"57ffe978-5b51-4c1e-bf29-dd6a44e840cf", 2},
    {"43a96709-421e-4d30-9b00-ff6a6e9a2cec", 3},
}};

bool isIdentifier(const std::string& text)
{
    // Static, so the pattern is compiled on the first call only.
    static const std::regex pattern("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}",
                                    std::regex::ECMAScript);
    // regex_match has to cover the whole text: an identifier with spaces or braces around it
    // fails.
    return std::regex_match(text, pattern);
}

std::string memberPath(const std::string& parent, const std::string& name)
{
    // An empty parent stands for the top of the document: "" and "uuid" give "uuid", "samples[2]"
    // and "id" give "samples[2].id".
    return parent.empty() ? name : parent + "." + name;
}

// "Invalid property value `Name`", followed by where and why.
[[noreturn]] void refuseValue(const char* property, const std::string& path, const std::string& rule)
{
    throw Exception() << "Invalid property value `" << property << "` at " << path << ": " << rule;
}

const json& requireMember(const json& object, const char* name, const char* property, const std::string& parent)
{
    // find returns end() on a value that is no object, so without this test a wrong type would be
    // reported as a missing property.
    if (!object.is_object())
        refuseValue(property, parent.empty() ? std::string("the top") : parent,
                    "must be an object, not " + kindOf(object));
    const auto found = object.find(name);
    if (found == object.end())
        throw Exception() << "Missing property `" << property << "` at " << memberPath(parent, name);
    // A reference into the caller's document, valid only as long as that document is alive and
    // unchanged.
    return *found;
}

// YAML scalars that read as numbers or booleans are not text, even when quoted.
std::string readText(const json& object, const char* name, const char* property, const std::string& parent)
{
    const json& value = requireMember(object, name, property, parent);
    if (!value.is_string())
        refuseValue(property, memberPath(parent, name), "must be text, not " + kindOf(value));
    return value.get<std::string>();
}

KeyProperties readKey(const json& key, const std::string& path)
{
    const std::string root = readText(key, "root", "Root", path);
    const std::string scale = readText(key, "scale", "Scale", path);
    try
    {
        return KeyProperties(root, scale);
    }
    catch (const Exception& error)
    {
        // The message text is all that tells a bad root from a bad scale: if KeyProperties words
        // it without `Root` in backticks, the refusal blames the scale.
        const bool badRoot = error.getMessage().find("`Root`") != std::string::npos;
        if (badRoot)
            throw Exception() << error.getMessage() << " at " << memberPath(path, "root") << ": " << shownText(root)
                              << " is not a note name (A, ASharp, BFlat, B, C, CSharp, DFlat, D, DSharp, EFlat, E, F, "
                                 "FSharp, GFlat, G, GSharp or AFlat)";
        throw Exception() << error.getMessage() << " at " << memberPath(path, "scale") << ": " << shownText(scale)
                          << " is neither major nor minor";
    }
}

[[noreturn]] void refuseId(const std::string& path, const json& value)
{
    refuseValue("Id", path,
                "must be a whole number from 1 to 2147483647, not " +
                    (value.is_number() ? value.dump() : kindOf(value)));
}

// Integers as they are, floating values truncated toward zero, booleans as 0 or 1; anything that
// does not land in 1..2^31-1 is refused rather than narrowed, since samples are found by id.
std::int32_t readId(const json& value, const std::string& path)
{
    constexpr auto k_max = std::numeric_limits<std::int32_t>::max();

    // is_number_integer is true for unsigned values as well, so they are taken first and compared
    // without a conversion to signed.
    if (value.is_number_unsigned())
    {
        const auto id = value.get<std::uint64_t>();
        if (id < 1 || id > static_cast<std::uint64_t>(k_max))
            refuseId(path, value);
        return static_cast<std::int32_t>(id);
    }
    if (value.is_number_integer())
    {
        const auto id = value.get<std::int64_t>();
        if (id < 1 || id > k_max)
            refuseId(path, value);
        return static_cast<std::int32_t>(id);
    }
    if (value.is_number_float())
    {
        // 1.9 becomes 1 and is accepted; 0.9 becomes 0 and is refused.
        const double id = std::trunc(value.get<double>());
        // Written as a negated range because both comparisons are false for NaN, which is refused
        // this way too. The cast below then only sees values an int32 can hold.
        if (!(id >= 1.0 && id <= static_cast<double>(k_max)))
            refuseId(path, value);
        return static_cast<std::int32_t>(id);
    }
    // true is id 1; false would be 0, which is out of range, so it goes on to the refusal.
    if (value.is_boolean() && value.get<bool>())
        return 1;
    refuseId(path, value);
}

// A tempo divides time on the audio thread later: only a finite, positive value may pass.
double readBpm(const json& value, const std::string& path)
{
    // A boolean is not a number to the JSON library, so unlike a gain, a tempo written as true is
    // refused.
    if (!value.is_number())
        refuseValue("Bpm", path, "must be a number, not " + kindOf(value));

    const double bpm = value.get<double>();
    if (!std::isfinite(bpm) || bpm <= 0.0)
        refuseValue("Bpm", path, "must be a positive number of beats per minute");
    return bpm;
}

// YAML documents are converted, not validated: a gain written as a YAML boolean reads as 0 or 1.
// Beyond the range the instrument's own controls reach a gain only overloads the output: it is
// held to that range.
float readGain(const json& value, const std::string& path)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        refuseValue("Gain", path, "must be a number of decibels, not " + kindOf(value));
    const double gain = value.get<double>();
    // Tested while still a double, since converting a value beyond float's range is undefined
    // behaviour.
    if (!std::isfinite(gain) || std::abs(gain) > static_cast<double>(std::numeric_limits<float>::max()))
        refuseValue("Gain", path, "must be a finite number of decibels");
    return std::clamp(static_cast<float>(gain), InputLimits::k_minSampleGainDecibels,
                      InputLimits::k_maxSampleGainDecibels);
}

bool readPercussive(const json& value, const std::string& path)
{
    // No conversion from numbers: a YAML 1 has already become an integer and is refused.
    if (!value.is_boolean())
        refuseValue("Percussive", path, "must be true or false, not " + kindOf(value));
    return value.get<bool>();
}

// id, name and audio are required; key, bpm, gain and percussive are optional, and an absent one
// leaves the entry's initial value or the bank's key. path leads the messages, as in "samples[2]".
SampleEntry readEntry(const json& sample, const std::optional<KeyProperties>& defaultKey, const std::string& path)
{
    if (!sample.is_object())
        refuseValue("Samples", path, "must be a sample (an object), not " + kindOf(sample));

    SampleEntry entry;
    entry.Id = readId(requireMember(sample, "id", "Id", path), memberPath(path, "id"));
    entry.Name = readText(sample, "name", "Name", path);
    entry.Audio = readText(sample, "audio", "Audio", path);

    entry.Key = defaultKey;
    // An own key replaces the bank's key whole, since readKey requires both root and scale. A key
    // member that is present but null is refused, not treated as absent.
    if (const auto key = sample.find("key"); key != sample.end())
        entry.Key = readKey(*key, memberPath(path, "key"));

    if (const auto bpm = sample.find("bpm"); bpm != sample.end())
        entry.Bpm = readBpm(*bpm, memberPath(path, "bpm"));
    if (const auto gain = sample.find("gain"); gain != sample.end())
        entry.Gain = readGain(*gain, memberPath(path, "gain"));
    if (const auto percussive = sample.find("percussive"); percussive != sample.end())
        entry.Percussive = readPercussive(*percussive, memberPath(path, "percussive"));

    return entry;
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
    return readEntry(sample, defaultKey, "sample");
}

void checkDocumentSize(const json& document)
{
    if (!document.is_object())
        return;
    const auto samples = document.find("samples");
    // Other types pass here and are refused by readBankInfo, which knows the words for them. An
    // object counts by its members, in the same way as a list by its elements.
    if (samples != document.end() && (samples->is_array() || samples->is_object()) &&
        samples->size() > InputLimits::k_maxSamplesPerBank)
        refuseValue("Samples", "samples",
                    "lists " + std::to_string(samples->size()) + " samples, more than the " +
                        std::to_string(InputLimits::k_maxSamplesPerBank) + " a bank may hold");
}

BankInfo readBankInfo(const json& document)
{
    checkDocumentSize(document);

    BankInfo info;
    info.Uuid = readText(document, "uuid", "Uuid", "");
    info.Format = readText(document, "format", "Format", "");
    info.Name = readText(document, "name", "Name", "");

    // Has to be read before the samples, which take info.Key as their default. The document is
    // known to be an object here, because readText has refused anything else.
    if (const auto key = document.find("key"); key != document.end())
        info.Key = readKey(*key, "key");

    // An array's elements, or an object's member values in key order (YAML maps).
    const json& samples = requireMember(document, "samples", "Samples", "");
    if (samples.is_array())
    {
        for (std::size_t i = 0; i < samples.size(); ++i)
            info.Samples.push_back(readEntry(samples[i], info.Key, "samples[" + std::to_string(i) + "]"));
    }
    else if (samples.is_object())
    {
        for (const auto& [name, sample] : samples.items())
            info.Samples.push_back(readEntry(sample, info.Key, memberPath("samples", name)));
    }
    else
    {
        refuseValue("Samples", "samples", "must be a list of samples, not " + kindOf(samples));
    }

    // Only the form is checked here. A well-formed format that is not in k_formats passes and is
    // refused when a SampleBank is built from it.
    if (!isIdentifier(info.Uuid))
        refuseValue("Uuid", "uuid", shownText(info.Uuid) + " is not an identifier of 8-4-4-4-12 hexadecimal digits");
    if (!isIdentifier(info.Format))
        refuseValue("Format", "format",
                    shownText(info.Format) + " is not an identifier of 8-4-4-4-12 hexadecimal digits");

    return info;
}

json yamlScalarToJson(const YAML::Node& scalar)
{
    // Integer comes first because the double conversion would accept whole numbers as well. "120"
    // becomes an integer, "1.5" a double, and "3000000000", too big for 32 bits, a double that
    // readId later refuses.
    if (std::int32_t integer = 0; YAML::convert<std::int32_t>::decode(scalar, integer))
        return integer;
    if (double number = 0.0; YAML::convert<double>::decode(scalar, number))
        return number;
    if (bool boolean = false; YAML::convert<bool>::decode(scalar, boolean))
        return boolean;
    // Reached only by text that no conversion above accepts. A sample named 808 therefore arrives
    // as a number, and readText refuses it.
    return scalar.Scalar();
}
} // namespace Velmo::Core::Sampler
