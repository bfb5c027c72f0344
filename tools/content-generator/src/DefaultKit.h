// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Kits.h"

#include <array>
#include <string>
#include <vector>

namespace Velmo::Content
{
// The bank the instrument opens with: 112 samples, fourteen to a browser row.
inline const std::string k_defaultKitName = "Ruvavirore Essentials";
constexpr int k_defaultKitSize = 112;
constexpr int k_samplesPerRow = 14;

// The browser's eight rows, in row order.
inline const std::array<std::string, 8> k_defaultKitRowCategories = {"Hand & Struck Ruvavirore",
                                                                     "Hand & Struck Ruvavirore",
                                                                     "Hand & Struck Ruvavirore",
                                                                     "Shakers & Scrapers",
                                                                     "Misc & Tuned Ruvavirore",
                                                                     "Single Loops",
                                                                     "Single Loops",
                                                                     "Mixed Loops"};

const std::string& defaultKitCategory(int id);

// Saved projects name samples by id, so every name keeps its id for good: a new sound takes a
// new id, and an improved one keeps the id it had.
struct DefaultKitId
{
    int id;
    std::string name;
};
const std::vector<DefaultKitId>& defaultKitIds();

Kit defaultKit();
} // namespace Velmo::Content
