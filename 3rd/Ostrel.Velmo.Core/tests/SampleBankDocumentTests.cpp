// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankDocument.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Sampler/SampleBankSchemas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

using namespace Velmo::Testing;
using Velmo::Core::Sampler::SampleBankFileReader;
using Velmo::Core::Sampler::SampleBankSchemas;
using json = nlohmann::json;

namespace
{
// Tests how a sample bank description is accepted, in stages: YAML is converted to JSON, the JSON
// is validated against five schema versions, and `readBankInfo` turns it into typed values with
// checks of its own. Most cases start from a valid fixture document and change one detail, so a
// refusal can be traced to that detail. `coreMessageOf` supplies the error text, which is empty
// when nothing was thrown. Reading and schema validation are tested separately, because some
// documents pass one stage and are refused by a later one.
json withGroups(json document)
{
    for (auto& sample : document["samples"])
        sample["group"] = 1;
    return document;
}

// One document and the schema versions that accept it. Versions are numbered from 1, and an empty
// set means that no version accepts it.
struct SchemaCase
{
    const char* name;
    // A function rather than a value, so the document is built when the test runs and not during
    // static initialisation.
    std::function<json()> document;
    std::set<int> passingVersions;
};

const SchemaCase k_schemaCases[] = {
    {"fourteen samples with groups", [] { return withGroups(factoryDocument(14)); }, {1, 2, 3}},
    {"fifteen samples with groups", [] { return withGroups(factoryDocument(15)); }, {2, 3}},
    {"thirteen samples", [] { return factoryDocument(13); }, {}},
    {"a group that is not an integer",
     []
     {
         // Fifteen samples already rule out version 1, as the case above shows, so the text group
         // separates version 2, which refuses it, from version 3, which does not.
         auto document = factoryDocument(15);
         document["samples"][0]["group"] = "a";
         return document;
     },
     {3}},
    {"id 15 among fourteen",
     []
     {
         // The count still fits version 1, yet it refuses the document: it limits the id as well
         // as the number of samples.
         auto document = factoryDocument(14);
         document["samples"][13]["id"] = 15;
         return document;
     },
     {2, 3}},
    {"id 0",
     []
     {
         auto document = factoryDocument(14);
         document["samples"][0]["id"] = 0;
         return document;
     },
     {}},
    {"integral numbers written with a fraction",
     []
     {
         // The library stores 14.0 as a floating-point number, but JSON Schema draft-07 counts any
         // number without a fractional part as an integer. The tempo of 120.5 further down is
         // refused for its real fraction.
         auto document = factoryDocument(14);
         document["samples"][13]["id"] = 14.0;
         document["samples"][0]["bpm"] = 120.0;
         return document;
     },
     {1, 2, 3}},
    {"a factory bank with a bank key",
     []
     {
         // A key for the whole bank is refused here, although samples may carry their own and user
         // banks have one at the root.
         auto document = factoryDocument(14);
         document["key"] = {{"root", "C"}, {"scale", "major"}};
         return document;
     },
     {}},
    {"a factory bank with a fractional tempo",
     []
     {
         auto document = factoryDocument(14);
         document["samples"][0]["bpm"] = 120.5;
         return document;
     },
     {}},
    {"the blank user bank", [] { return json::parse(SampleBankSchemas::getBlankUserBank()); }, {5}},
    {"a user bank of fourteen with an integral tempo",
     []
     {
         // Paired with the next case: 120 passes versions 4 and 5, while 120.5 passes only 5, so
         // the fraction alone tells the two versions apart.
         auto document = userDocument(14);
         document["samples"][0]["bpm"] = 120;
         return document;
     },
     {4, 5}},
    {"a user bank of fourteen with a fractional tempo",
     []
     {
         auto document = userDocument(14);
         document["samples"][0]["bpm"] = 120.5;
         return document;
     },
     {5}},
    {"a user bank with a percussive flag that is not a boolean",
     []
     {
         // JSON has a separate boolean type, so the number 1 does not stand in for true.
         auto document = userDocument(2);
         document["samples"][0]["percussive"] = 1;
         return document;
     },
     {}},
    {"an unknown root member",
     []
     {
         // The root refuses members it does not know, while a sample tolerates them, as the next
         // case shows.
         auto document = factoryDocument(14);
         document["author"] = "someone";
         return document;
     },
     {}},
    {"an unknown sample member",
     []
     {
         auto document = factoryDocument(14);
         document["samples"][2]["colour"] = "red";
         return document;
     },
     {1, 2, 3}},
    {"a sample without audio",
     []
     {
         auto document = factoryDocument(14);
         document["samples"][2].erase("audio");
         return document;
     },
     {}},
    {"a key spelled Bb",
     []
     {
         // Flats are spelled out: the reading test below uses `BFlat` for the same note.
         auto document = factoryDocument(14);
         document["samples"][2]["key"] = {{"root", "Bb"}, {"scale", "major"}};
         return document;
     },
     {}},
    {"a key with another member",
     []
     {
         // Unlike a sample, a key object accepts no extra members.
         auto document = userDocument(1);
         document["key"]["mode"] = "dorian";
         return document;
     },
     {}},
    {"a format that is a number",
     []
     {
         auto document = factoryDocument(14);
         document["format"] = 5;
         return document;
     },
     {}},
    {"not an object",
     [] {
         return json::array({1, 2});
     },
     {}},
};
} // namespace

TEST(SampleBankSchemas, EachCaseValidatesUnderExactlyItsVersions)
{
    for (const auto& testCase : k_schemaCases)
    {
        SCOPED_TRACE(testCase.name);
        const json document = testCase.document();

        // Indexes start at 0 and versions at 1, hence the `+ 1`. Each version is tried, so a
        // document that passes one version too many fails the test just as one too few does.
        for (int index = 0; index < SampleBankSchemas::k_numVersions; ++index)
            EXPECT_EQ(SampleBankFileReader::tryValidate(document, index),
                      testCase.passingVersions.count(index + 1) == 1)
                << "version " << index + 1;

        // Refused with the place and the rule after the fixed words.
        const auto message = coreMessageOf([&] { SampleBankFileReader(document.dump(), "bank.json"); });
        // The reader needs just one version to accept the document. `rfind` with position 0 can
        // match only at the start of the text, so it works as a "starts with" check; the rest of
        // the message is left open.
        if (testCase.passingVersions.empty())
            EXPECT_EQ(message.rfind("JSON is invalid: ", 0), 0u) << message;
        else
            EXPECT_EQ(message, "");
    }
}

TEST(SampleBankSchemas, EmbeddedTextsAreTheFiveDraft07Schemas)
{
    for (int index = 0; index < SampleBankSchemas::k_numVersions; ++index)
    {
        // The number in `$id` ties each index to its version, so index 0 must hold
        // `SampleBank_v1`. Swapped or reordered schemas would show up here.
        const auto& schema = SampleBankSchemas::getSchema(index);
        EXPECT_EQ(schema.at("$id"), "SampleBank_v" + std::to_string(index + 1));
        EXPECT_EQ(schema.at("$schema"), "http://json-schema.org/draft-07/schema#");
        EXPECT_EQ(schema.at("title"), "Sample Bank");
    }

    const auto blank = SampleBankSchemas::getBlankUserBank();
    // The exact size and the `\r\n` pin the text byte for byte in length and line endings; a
    // conversion to bare `\n` would break both checks.
    EXPECT_EQ(blank.size(), 216u);
    EXPECT_NE(blank.find("\r\n  \"name\": \"User Sample Bank\""), std::string_view::npos);
}

TEST(SampleBankSchemas, AFailedValidationNamesTheFirstError)
{
    const auto message =
        coreMessageOf([] { SampleBankFileReader::validate(factoryDocument(13), SampleBankSchemas::getSchema(0)); });
    EXPECT_EQ(message.rfind("JSON is invalid: ", 0), 0u) << message;
    // Longer than the prefix alone, so some detail about the error has to follow it.
    EXPECT_GT(message.size(), std::string("JSON is invalid: ").size());

    // The document is valid but the schema is not, since `type` must be a string or a list of
    // strings. The different prefix keeps a broken schema from being reported as a bad document.
    const auto broken = coreMessageOf([] { SampleBankFileReader::validate(factoryDocument(14), json{{"type", 5}}); });
    EXPECT_EQ(broken.rfind("Schema is invalid:", 0), 0u) << broken;
}

TEST(SampleBankDocument, SamplesInheritTheBankKeyUnlessTheyHaveTheirOwn)
{
    auto document = userDocument(2);
    document["key"] = {{"root", "D"}, {"scale", "minor"}};
    document["samples"][1]["key"] = {{"root", "BFlat"}, {"scale", "major"}};
    document["samples"][1]["bpm"] = 120.5;
    document["samples"][1]["gain"] = -3.5;
    document["samples"][1]["percussive"] = true;
    // Text as a group does not stop the reading; only the schemas have a say about this member.
    document["samples"][1]["group"] = "ignored";

    const auto info = Velmo::Core::Sampler::readBankInfo(document);
    ASSERT_EQ(info.Samples.size(), 2u);
    ASSERT_TRUE(info.Key.has_value());
    EXPECT_EQ(info.Key->Root, "D");

    // This sample has no key of its own, so it takes both parts, D and minor, from the bank.
    const auto& first = info.Samples[0];
    ASSERT_TRUE(first.Key.has_value());
    EXPECT_EQ(first.Key->Root, "D");
    EXPECT_EQ(first.Key->Scale, "minor");
    EXPECT_FALSE(first.Bpm || first.Gain || first.Percussive);

    // A sample's own key replaces the bank's as a whole; nothing of D minor is left in it.
    const auto& second = info.Samples[1];
    EXPECT_EQ(second.Key->Root, "BFlat");
    EXPECT_EQ(second.Key->Scale, "major");
    EXPECT_EQ(second.Bpm, 120.5);
    EXPECT_EQ(second.Gain, -3.5f);
    EXPECT_EQ(second.Percussive, true);
}

TEST(SampleBankDocument, BadValuesAreRefusedWithTheMemberNamed)
{
    // `message` is the start of the expected error, and an empty one means that the document must
    // be read without complaint.
    struct Case
    {
        const char* name;
        std::function<void(json&)> change;
        const char* message;
    };
    // These documents skip the schemas, so the reader has to catch everything itself. Infinity and
    // NaN cannot be written in JSON text, but YAML can deliver them as `.inf` and `.nan`. A gain
    // of 1e300 is a finite double that overflows a float, and 3e9 is above the largest id,
    // 2147483647. The upper-case format passes at this stage and is refused later, when a
    // `SampleBank` is constructed.
    const Case cases[] = {
        {"uuid in braces", [](json& d) { d["uuid"] = "{0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b}"; },
         "Invalid property value `Uuid`"},
        {"uuid without hyphens", [](json& d) { d["uuid"] = "0b7d54a21c3e4f589a6b7c8d9e0f1a2b"; },
         "Invalid property value `Uuid`"},
        {"format without hyphens", [](json& d) { d["format"] = "6a45fc85302a401686e5faef19003a0d"; },
         "Invalid property value `Format`"},
        {"lower-case key root",
         [](json& d) {
             d["key"] = {{"root", "c"}, {"scale", "major"}};
         },
         "Invalid property value `Root`"},
        {"capital scale",
         [](json& d) {
             // Set on a sample, not the bank, so that keys are shown to be checked in both places.
             d["samples"][0]["key"] = {{"root", "C"}, {"scale", "Major"}};
         },
         "Invalid property value `Scale`"},
        {"tempo 0", [](json& d) { d["samples"][0]["bpm"] = 0; }, "Invalid property value `Bpm`"},
        {"negative tempo", [](json& d) { d["samples"][0]["bpm"] = -120.0; }, "Invalid property value `Bpm`"},
        {"infinite tempo", [](json& d) { d["samples"][0]["bpm"] = std::numeric_limits<double>::infinity(); },
         "Invalid property value `Bpm`"},
        {"tempo not a number", [](json& d) { d["samples"][0]["bpm"] = std::nan(""); }, "Invalid property value `Bpm`"},
        {"gain not a number", [](json& d) { d["samples"][0]["gain"] = std::nan(""); }, "Invalid property value `Gain`"},
        {"gain beyond a float", [](json& d) { d["samples"][0]["gain"] = 1e300; }, "Invalid property value `Gain`"},
        {"gain as text", [](json& d) { d["samples"][0]["gain"] = "loud"; }, "Invalid property value `Gain`"},
        {"samples as text", [](json& d) { d["samples"] = "many"; }, "Invalid property value `Samples`"},
        {"a sample as a number", [](json& d) { d["samples"][1] = 7; }, "Invalid property value `Samples`"},
        {"key as a list",
         [](json& d) {
             // The error names `Root`, not `Key`: a list is reported through the first member that
             // the reader looks for in a key.
             d["key"] = json::array({"C", "major"});
         },
         "Invalid property value `Root`"},
        {"id 0", [](json& d) { d["samples"][0]["id"] = 0; }, "Invalid property value `Id`"},
        {"id beyond 32 bits", [](json& d) { d["samples"][0]["id"] = 4294967296LL; }, "Invalid property value `Id`"},
        {"id false", [](json& d) { d["samples"][0]["id"] = false; }, "Invalid property value `Id`"},
        {"fractional id beyond 32 bits", [](json& d) { d["samples"][0]["id"] = 3e9; }, "Invalid property value `Id`"},
        {"upper-case identifiers pass reading", [](json& d) { d["format"] = "6A45FC85-302A-4016-86E5-FAEF19003A0D"; },
         ""},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        auto document = userDocument(2);
        testCase.change(document);
        // The fixed words first, then where and why.
        const auto message = coreMessageOf([&] { Velmo::Core::Sampler::readBankInfo(document); });
        // The added " at " demands that a location follows the fixed words.
        if (std::string(testCase.message).empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message.rfind(std::string(testCase.message) + " at ", 0), 0u) << message;
    }
}

TEST(SampleBankDocument, WrongTypesAreRefusedWithTheMemberAndTheRule)
{
    struct Case
    {
        const char* name;
        std::function<void(json&)> change;
        const char* what;
    };
    // Here the whole message is compared, including the path with its zero-based sample index and
    // the JSON type that was found. A member that is absent gives "Missing property", one of the
    // wrong type "Invalid property value".
    const Case cases[] = {
        {"id text", [](json& d) { d["samples"][0]["id"] = "abc"; },
         "Invalid property value `Id` at samples[0].id: must be a whole number from 1 to 2147483647, not a string"},
        {"tempo boolean", [](json& d) { d["samples"][0]["bpm"] = true; },
         "Invalid property value `Bpm` at samples[0].bpm: must be a number, not a boolean"},
        {"percussive text", [](json& d) { d["samples"][0]["percussive"] = "yes"; },
         "Invalid property value `Percussive` at samples[0].percussive: must be true or false, not a string"},
        {"percussive object", [](json& d) { d["samples"][1]["percussive"] = json::object(); },
         "Invalid property value `Percussive` at samples[1].percussive: must be true or false, not an object"},
        {"name number", [](json& d) { d["samples"][0]["name"] = 42; },
         "Invalid property value `Name` at samples[0].name: must be text, not a number"},
        {"no name", [](json& d) { d.erase("name"); }, "Missing property `Name` at name"},
        {"no audio", [](json& d) { d["samples"][1].erase("audio"); }, "Missing property `Audio` at samples[1].audio"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        auto document = userDocument(2);
        testCase.change(document);
        EXPECT_EQ(coreMessageOf([&] { Velmo::Core::Sampler::readBankInfo(document); }), testCase.what);
    }
}

TEST(SampleBankDocument, GainsAreHeldToTheRangeOfTheInstrumentsControls)
{
    // Finite gains are clamped to -120 to 12 dB instead of refused: 800 becomes 12 and -700
    // becomes -120. The values at 12 and -120 show that both ends belong to the range. Gains that
    // do not fit a float are still errors, as tested above.
    const std::pair<double, float> cases[] = {{800.0, 12.0f}, {12.5, 12.0f},     {12.0, 12.0f},
                                              {-3.5, -3.5f},  {-120.0, -120.0f}, {-700.0, -120.0f}};
    for (const auto& [written, read] : cases)
    {
        SCOPED_TRACE(written);
        auto document = userDocument(1);
        document["samples"][0]["gain"] = written;
        EXPECT_EQ(Velmo::Core::Sampler::readBankInfo(document).Samples[0].Gain, read);
    }
}

TEST(SampleBankDocument, FractionalIdsTruncateTowardZero)
{
    auto document = userDocument(1);
    // Rounding would give 4 here, so the value tells truncation from rounding.
    document["samples"][0]["id"] = 3.7;
    EXPECT_EQ(Velmo::Core::Sampler::readBankInfo(document).Samples[0].Id, 3);
}

TEST(SampleBankDocument, FormatIdentifiersMapToTheirKinds)
{
    using Velmo::Core::Sampler::bankFormatKind;
    EXPECT_EQ(bankFormatKind("6a45fc85-302a-4016-86e5-faef19003a0d"), 0);
    EXPECT_EQ(bankFormatKind("750fd217-520b-446e-a92c-5ecdf9d17f14"), 1);
    EXPECT_EQ(bankFormatKind("57ffe978-5b51-4c1e-bf29-dd6a44e840cf"), 2);
    EXPECT_EQ(bankFormatKind("43a96709-421e-4d30-9b00-ff6a6e9a2cec"), 3);
    // The comparison is case-sensitive: this is the identifier of kind 0 in capitals, and it
    // matches nothing.
    EXPECT_EQ(bankFormatKind("6A45FC85-302A-4016-86E5-FAEF19003A0D"), std::nullopt);

    // `readBankInfo` lets the capitals through, so the constructor is the step that refuses them.
    // Its identifier "u" is no UUID, and the last check shows that it is accepted all the same.
    EXPECT_EQ(
        coreMessageOf(
            []
            { Velmo::Core::Sampler::SampleBank("u", "6A45FC85-302A-4016-86E5-FAEF19003A0D", "n", {}, std::nullopt); }),
        "Invalid sample bank format");
    EXPECT_EQ(Velmo::Core::Sampler::SampleBank("u", k_userFormat, "n", {}, std::nullopt).getFormat(), 3);
}

TEST(SampleBankYaml, ScalarsConvertToTheFirstTypeThatReadsThem)
{
    using Velmo::Core::Sampler::yamlScalarToJson;
    struct Case
    {
        const char* text;
        json expected;
    };
    // Integers are tried first, then floating-point numbers, booleans and finally text. A leading
    // 0 means octal, so "010" is 8. 2147483648 is one more than a 32-bit integer holds and falls
    // through to a double. "yEs" stays text because its mixed case is not a recognised boolean
    // spelling, and " 5" because of its leading space.
    const Case cases[] = {
        {"010", 8},     {"0x1F", 31},       {"42", 42},
        {"-7", -7},     {"1.5", 1.5},       {"2147483648", 2147483648.0},
        {"yes", true},  {"True", true},     {"OFF", false},
        {"n", false},   {"12abc", "12abc"}, {" 5", " 5"},
        {"yEs", "yEs"}, {"hello", "hello"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.text);
        // A node made from a string holds it as a scalar without parsing, so the leading space in
        // " 5" survives.
        const auto converted = yamlScalarToJson(YAML::Node(std::string(testCase.text)));
        EXPECT_EQ(converted, testCase.expected);
        // The JSON library treats 8 and 8.0 as equal, so the type is compared as well.
        EXPECT_EQ(converted.type(), testCase.expected.type());
    }

    // Kept out of the table because NaN is not equal to itself and needs its own check.
    EXPECT_TRUE(std::isinf(yamlScalarToJson(YAML::Node(".inf")).get<double>()));
    EXPECT_TRUE(std::isnan(yamlScalarToJson(YAML::Node(".nan")).get<double>()));
}

TEST(SampleBankYaml, DocumentsConvertToJsonObjects)
{
    const auto converted = SampleBankFileReader::yamlToJson(YAML::Load(R"(
name: Kit
~: nothing
list: [1, two, 3.5]
empty:
repeated: first
repeated: second
)"));
    EXPECT_EQ(converted.at("name"), "Kit");
    // The YAML null `~` used as a key turns into the member name "null".
    EXPECT_EQ(converted.at("null"), "nothing");
    EXPECT_EQ(converted.at("list"), json::array({1, "two", 3.5}));
    EXPECT_TRUE(converted.at("empty").is_null());
    // A repeated key is not an error; the later value wins.
    EXPECT_EQ(converted.at("repeated"), "second");

    // A JSON member name has to be a string, so a list used as a key cannot be converted and
    // throws.
    EXPECT_THROW(SampleBankFileReader::yamlToJson(YAML::Load("[a, b]: 1")), YAML::Exception);
}

TEST(SampleBankYaml, ScalarsAreReadByTheirTextEvenWhenQuoted)
{
    const auto document = SampleBankFileReader::yamlToJson(YAML::Load(R"(
uuid: 0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b
format: 6a45fc85-302a-4016-86e5-faef19003a0d
name: Kit
samples:
  - {id: 1, name: "42", audio: a.wav}
)"));
    // The quotes are lost in conversion: "42" becomes the number 42, which the reader then refuses
    // as a name.
    EXPECT_EQ(coreMessageOf([&] { Velmo::Core::Sampler::readBankInfo(document); }),
              "Invalid property value `Name` at samples[0].name: must be text, not a number");

    // Each id fails by a different route: 0 and -3 are below 1, "no" becomes the boolean false,
    // and 4294967296 becomes a double above the 32-bit range.
    for (const char* id : {"0", "-3", "no", "4294967296"})
    {
        SCOPED_TRACE(id);
        auto withId = document;
        // Replaces the numeric name, which would be an error of its own, so that only the id is at
        // fault.
        withId["samples"][0]["name"] = "fine";
        withId["samples"][0]["id"] = Velmo::Core::Sampler::yamlScalarToJson(YAML::Node(std::string(id)));
        const auto message = coreMessageOf([&] { Velmo::Core::Sampler::readBankInfo(withId); });
        EXPECT_EQ(message.rfind("Invalid property value `Id` at samples[0].id: ", 0), 0u) << message;
    }
}

TEST(SampleBankSchemas, ProcessorsValidatingAtOnceAllSeeTheSameSchemas)
{
    const std::string factory = factoryDocument(14).dump();
    const std::string user = userDocument(2).dump();
    // Atomic because eight threads add to it at once.
    std::atomic<int> accepted{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&]
            {
                for (int round = 0; round < 10; ++round)
                {
                    // A factory and a user bank are validated in turn, so different schemas are in
                    // use at the same time across threads. An exception here would end the whole
                    // process, since nothing in the thread catches it.
                    SampleBankFileReader first(factory, "a.json");
                    SampleBankFileReader second(user, "b.json");
                    accepted += first.getDocument().is_object() && second.getDocument().is_object();
                }
            });
    for (auto& thread : threads)
        thread.join();
    // Eight threads times ten rounds, each adding 1 only when both documents were read as objects.
    EXPECT_EQ(accepted, 80);
}
