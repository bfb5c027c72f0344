// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

using Velmo::Core::Exception;

// Checks how an exception builds its message from streamed pieces, and how it is thrown and
// caught. Text is joined as it stands, paths go in quoted and escaped, and the result of the chain
// can be thrown directly. The type has no base in common with the standard exceptions, so code
// that also calls a library needs a handler for each family.
TEST(Exception, PiecesConcatenateWithoutSeparators)
{
    const Exception error = Exception() << "JSON is invalid: " << std::string("unexpected end") << "!";
    EXPECT_EQ(error.getMessage(), "JSON is invalid: unexpected end!");
    EXPECT_EQ(Exception().getMessage(), "");
}

TEST(Exception, PathsAreQuotedWithBackslashesDoubled)
{
    // The literal holds single backslashes, C:\a\b.sbe; the message holds two for each, the form
    // in which a standard path is streamed.
    const Exception error = Exception() << "File " << std::filesystem::path("C:\\a\\b.sbe") << " does not exist";
    EXPECT_EQ(error.getMessage(), "File \"C:\\\\a\\\\b.sbe\" does not exist");

    const Exception quoted = Exception() << std::filesystem::path("/kits/my \"best\".sbe");
    EXPECT_EQ(quoted.getMessage(), "\"/kits/my \\\"best\\\".sbe\"");
}

TEST(Exception, CarriesAWrappedLibraryMessage)
{
    try
    {
        throw std::runtime_error("bad file");
    }
    catch (const std::exception& error)
    {
        EXPECT_EQ((Exception() << "Schema is invalid:" << error.what()).getMessage(), "Schema is invalid:bad file");
    }
}

TEST(Exception, StaysOutsideTheStandardHierarchy)
{
    static_assert(!std::is_base_of_v<std::exception, Exception>);

    bool caughtAsStandard = false;
    bool caughtAsCore = false;
    try
    {
        // The inner handler must let the exception pass, or the outer one never sees it.
        try
        {
            throw Exception() << "Invalid sample bank format";
        }
        catch (const std::exception&)
        {
            caughtAsStandard = true;
        }
    }
    catch (Exception error) // by value works too
    {
        caughtAsCore = true;
        EXPECT_EQ(error.getMessage(), "Invalid sample bank format");
    }
    EXPECT_FALSE(caughtAsStandard);
    EXPECT_TRUE(caughtAsCore);

    bool jsonErrorCaughtAsCore = false;
    EXPECT_THROW(
        {
            try
            {
                // Parsing throws here, and the library's own type has to pass the handler below to
                // reach EXPECT_THROW.
                const auto parsed = nlohmann::json::parse("{ not json");
                EXPECT_TRUE(parsed.is_null());
            }
            catch (const Exception&)
            {
                jsonErrorCaughtAsCore = true;
            }
        },
        nlohmann::json::parse_error);
    EXPECT_FALSE(jsonErrorCaughtAsCore);
}
