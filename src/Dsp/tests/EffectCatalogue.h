// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// An effect parameter set's getParams written out row by row, as the host sees it.
namespace DspTesting
{
// Checks an effect's parameter list against a table of expected rows, entry by entry and in order.
// A test builds the rows with onOffRow, floatRow and choiceRow; what a builder does not set stays
// at the defaults given here. expectCatalogue then walks both lists in step, compares id, name,
// type and default for each entry, and looks at ranges, texts or choices only for the type that
// has them.
struct CatalogueRow
{
    std::string id;
    std::string name;
    ParameterManager::ParamType type = ParameterManager::ParamType::Float;
    // Range, interval, skew, label and texts are compared for Float rows only, so Bool and Choice
    // rows can leave these defaults alone.
    float start = 0.0f;
    float end = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    float defaultValue = 0.0f;
    std::string label;
    std::vector<std::string> choices;
    std::vector<std::pair<float, std::string>> texts;
};

// The skew that puts centre in the middle of the control: ln 0.5 / ln((c - start) / (end - start)).
inline float skewForCentre(double start, double end, double centre)
{
    // From 0 to 100 with a centre of 25 this is ln 0.5 / ln 0.25 = 0.5, and 0.25 to the power 0.5
    // is the wanted 0.5. The centre must lie strictly between the ends: at the end itself ln 1 = 0
    // would be the divisor.
    return static_cast<float>(std::log(0.5) / std::log((centre - start) / (end - start)));
}

// The default value stays 0, so a switch that starts on needs its row changed by the caller.
inline CatalogueRow onOffRow(std::string id, std::string name)
{
    CatalogueRow row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.type = ParameterManager::ParamType::Bool;
    return row;
}

inline CatalogueRow floatRow(std::string id, std::string name, float start, float end, float interval, float skew,
                             float defaultValue, std::string label, std::vector<std::pair<float, std::string>> texts)
{
    // The values go in by position and must follow the member order of CatalogueRow; two floats
    // swapped there would still compile. The empty braces are the choices.
    return {std::move(id),
            std::move(name),
            ParameterManager::ParamType::Float,
            start,
            end,
            interval,
            skew,
            defaultValue,
            std::move(label),
            {},
            std::move(texts)};
}

inline CatalogueRow choiceRow(std::string id, std::string name, std::vector<std::string> choices, float defaultValue)
{
    CatalogueRow row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.type = ParameterManager::ParamType::Choice;
    row.defaultValue = defaultValue;
    row.choices = std::move(choices);
    return row;
}

inline void expectCatalogue(const juce::Array<ParameterManager::ParamData*>& params,
                            const std::vector<CatalogueRow>& rows)
{
    // A fatal check, since the loop indexes params by the row count. It returns from this function
    // only; the calling test runs on.
    ASSERT_EQ(static_cast<size_t>(params.size()), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& d = *params[static_cast<int>(i)];
        const auto& row = rows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(d.id.toStdString(), row.id);
        EXPECT_EQ(d.name.toStdString(), row.name);
        EXPECT_EQ(d.type, row.type);
        EXPECT_EQ(d.defaultValue, row.defaultValue);
        ASSERT_TRUE(d.onChange);
        if (row.type == ParameterManager::ParamType::Float)
        {
            EXPECT_EQ(d.range.start, row.start);
            EXPECT_EQ(d.range.end, row.end);
            EXPECT_EQ(d.range.interval, row.interval);
            // The skew may come from logarithms, so it gets a tolerance, while the other range
            // values must match exactly.
            EXPECT_NEAR(d.range.skew, row.skew, 1e-6f);
            EXPECT_EQ(d.label.toStdString(), row.label);
            ASSERT_TRUE(d.floatToText);
            for (const auto& [value, text] : row.texts)
                EXPECT_EQ(d.floatToText(value, 0).toStdString(), text) << value;
        }
        if (row.type == ParameterManager::ParamType::Choice)
        {
            ASSERT_EQ(static_cast<size_t>(d.choices.size()), row.choices.size());
            for (size_t c = 0; c < row.choices.size(); ++c)
            {
                EXPECT_EQ(d.choices[static_cast<int>(c)].toStdString(), row.choices[c]);
                ASSERT_TRUE(d.intToText);
                EXPECT_EQ(d.intToText(static_cast<int>(c), 0).toStdString(), row.choices[c]);
            }
        }
    }
}
} // namespace DspTesting
