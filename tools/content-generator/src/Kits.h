// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Velmo::Content
{
constexpr double k_kitSampleRate = 44100.0;
constexpr int k_kitSampleBits = 24;
// Factory kits use the first of the bank format identifiers.
inline const std::string k_factoryFormat = "6a45fc85-302a-4016-86e5-faef19003a0d";
// Every sound of every kit sits this far below the peak its recipe gives it: single hits near full
// scale would clip as soon as a few of them sound together, and the default state plays a whole
// kit at unity.
constexpr double k_kitLevelDb = -9.0;
// Loops are written in 4/4 sixteenths.
constexpr int k_stepsPerBar = 16;

struct KitSample
{
    int id;
    std::string name;
    std::string audio;
    std::string category;
    std::optional<int> bpm;
    std::optional<std::string> keyRoot;
    std::optional<std::string> keyScale;
    std::optional<bool> percussive;
    std::function<Buffer(Random&)> render;
};

struct Kit
{
    std::string name;
    std::string folderName;
    std::string uuid;
    std::string format;
    std::vector<KitSample> samples;
};

// The factory kits: the default kit first, then drums, a tuned kit whose samples carry a key,
// loops that carry a tempo, and household and mechanical foley.
const std::vector<Kit>& factoryKits();

// The sample's audio at the kits' level.
Buffer renderKitSample(const KitSample& sample);

// The bank document, as the bank reader expects it inside a kit.
std::string bankDocument(const Kit& kit);
void writeBankDocument(const Kit& kit, const std::filesystem::path& path);

// A stable identifier in the 8-4-4-4-12 form, derived from the text.
std::string uuidFromName(const std::string& name);
} // namespace Velmo::Content
