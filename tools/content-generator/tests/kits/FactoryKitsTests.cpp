// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Constants.h"
#include "Core/Log.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "KitTool/Kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

// Checks the shipped kits from two sides: the kit tool's own check, file by file, and the bank
// manager scanning the whole folder. Both expect five kits, with 112 samples in the default one
// and 14 in the others, so adding a kit or changing its size means updating both tests.
const fs::path kitsFolder = fs::path(VELMO_CONTENT_DIR) / "Content" / "Kits";

// Sorted because directory iteration has no defined order.
std::vector<fs::path> kitFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kitsFolder))
        if (entry.path().extension() == ".sbe")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

TEST(FactoryKits, EveryKitPassesTheKitToolsCheck)
{
    const auto files = kitFiles();
    ASSERT_EQ(files.size(), 5u);
    for (const auto& file : files)
    {
        const auto check = Velmo::KitTool::checkKit(file);
        // Only the first problem is printed on failure, and the empty case is guarded because
        // front() on an empty vector is undefined.
        EXPECT_TRUE(check.passed()) << file << ": " << (check.Problems.empty() ? "" : check.Problems.front());
        const bool isDefault = file.filename() == Velmo::Plugin::Constants::DEFAULT_KIT_FILE_NAME;
        EXPECT_EQ(check.NumSamples, isDefault ? 112 : 14) << file;
        EXPECT_TRUE(Velmo::KitTool::listKit(file).Ciphered) << file;
    }
}

TEST(FactoryKits, TheBankManagerLoadsThemAll)
{
    std::ostringstream log;
    // The log stream is global, so it is put back before the first assertion: a failed ASSERT
    // returns at once and would leave the pointer on a destroyed local stream.
    std::ostream* const previous = Velmo::Core::logStream;
    Velmo::Core::logStream = &log;

    Velmo::Core::Sampler::SampleBankManager manager;
    const auto indices = manager.scanBankFolder(kitsFolder);

    Velmo::Core::logStream = previous;
    EXPECT_EQ(log.str(), "");
    ASSERT_EQ(indices.size(), 5u);

    std::vector<std::string> names;
    for (const auto index : indices)
    {
        const auto bank = manager.getSampleBank(index);
        ASSERT_NE(bank, nullptr);
        // No names collected yet means this is the first bank, which must be the default kit.
        const std::size_t size = names.empty() ? 112u : 14u;
        EXPECT_EQ(bank->getSamples().size(), size) << bank->getName();
        for (std::int32_t id = 1; id <= static_cast<std::int32_t>(size); ++id)
            EXPECT_EQ(bank->getSamples().count(id), 1u) << bank->getName() << " sample " << id;
        names.push_back(bank->getName());
    }
    // The default kit first, then the others in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"Ruvavirore Essentials", "Block Party Loops", "Foundry Drums",
                                               "Glass Garden", "Kitchen Drawer"}));
}
