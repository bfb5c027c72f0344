// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Folders.h"

#include <gtest/gtest.h>

using Velmo::Core::FolderEnvironment;
using Velmo::Core::resolveProductFolders;

namespace
{
// Resolves the product folders from a hand-made environment, so that the expected paths do not
// depend on the machine, and once from the real one. A data root outranks the other settings and
// holds both the shared data and the user folder. Without it, shared data follows the XDG data
// home on Linux and FreeBSD, while the user folder stays under Documents. Each case starts from a
// fresh environment and overrides just the fields it is about.
FolderEnvironment environment()
{
    FolderEnvironment result;
    result.Home = "/home/ada";
    result.Documents = "/home/ada/Documents";
    result.CommonData = "/opt";
    return result;
}
} // namespace

TEST(ProductFolders, DataRootHoldsBothFolders)
{
    auto env = environment();
    env.DataRoot = "/tmp/velmo-root";
    // Gives the data root something to win over: no path below starts with this folder.
    env.XdgDataHome = "/home/ada/.data";

    const auto folders = resolveProductFolders(env);
    EXPECT_EQ(folders.SharedData, "/tmp/velmo-root/Ostrel Audio/Velmo Drum Ruvavirore");
    EXPECT_EQ(folders.User, "/tmp/velmo-root/Documents/Ostrel Audio/Velmo Drum Ruvavirore/User");
    EXPECT_EQ(folders.kitsFolder(), "/tmp/velmo-root/Ostrel Audio/Velmo Drum Ruvavirore/Content/Kits");
    EXPECT_EQ(folders.presetsFolder(), "/tmp/velmo-root/Ostrel Audio/Velmo Drum Ruvavirore/Presets");
    EXPECT_EQ(folders.preferencesFile(), "/tmp/velmo-root/Ostrel Audio/Velmo Drum Ruvavirore/settings.pref");
    EXPECT_EQ(folders.userBankFile(), "/tmp/velmo-root/Documents/Ostrel Audio/Velmo Drum Ruvavirore/User/user.json");

    // A relative data root counts from the current folder, unlike a relative XDG data home, which
    // is passed over.
    env.DataRoot = "relative/root";
    EXPECT_EQ(
        resolveProductFolders(env).SharedData,
        (std::filesystem::current_path() / "relative/root/Ostrel Audio/Velmo Drum Ruvavirore").lexically_normal());
}

#if defined(__linux__) || defined(__FreeBSD__)
TEST(ProductFolders, SharedDataFollowsTheXdgDataHome)
{
    struct Case
    {
        std::optional<std::string> dataRoot;
        std::optional<std::string> xdgDataHome;
        const char* sharedData;
    };
    // An absolute XDG data home is taken as it is; for "relative/xdg" the result falls back to
    // .local/share under Home.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/home/ada/.local/share/Ostrel Audio/Velmo Drum Ruvavirore"},
        {std::nullopt, "/data/xdg", "/data/xdg/Ostrel Audio/Velmo Drum Ruvavirore"},
        {std::nullopt, "relative/xdg", "/home/ada/.local/share/Ostrel Audio/Velmo Drum Ruvavirore"},
        {"", "", "/home/ada/.local/share/Ostrel Audio/Velmo Drum Ruvavirore"},
    };
    for (const auto& testCase : cases)
    {
        auto env = environment();
        env.DataRoot = testCase.dataRoot;
        env.XdgDataHome = testCase.xdgDataHome;
        const auto folders = resolveProductFolders(env);
        EXPECT_EQ(folders.SharedData, testCase.sharedData);
        // The same in each row, since the XDG data home moves the shared data only.
        EXPECT_EQ(folders.User, "/home/ada/Documents/Ostrel Audio/Velmo Drum Ruvavirore/User");
    }
}
#endif

TEST(ProductFolders, TheProcessEnvironmentIsRead)
{
    // The real paths differ between machines, so only their general shape is checked.
    const auto folders = resolveProductFolders();
    EXPECT_TRUE(folders.SharedData.is_absolute());
    EXPECT_EQ(folders.User.filename(), "User");
}
