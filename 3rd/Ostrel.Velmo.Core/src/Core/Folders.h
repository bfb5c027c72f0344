// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Velmo::Core
{
// Where the product keeps its files: one folder shared by every instance on the machine and the
// user's own folder. Resolve them with resolveProductFolders and derive the rest from here.
struct ProductFolders
{
    std::filesystem::path SharedData; // <shared base>/Ostrel Audio/Velmo Drum Ruvavirore
    std::filesystem::path User;       // <documents>/Ostrel Audio/Velmo Drum Ruvavirore/User

    std::filesystem::path preferencesFile() const { return SharedData / "settings.pref"; }
    std::filesystem::path presetsFolder() const { return SharedData / "Presets"; }
    std::filesystem::path kitsFolder() const { return SharedData / "Content" / "Kits"; }
    std::filesystem::path userBankFile() const;
};

// What the resolution reads from the environment, so that it can be tested.
struct FolderEnvironment
{
    std::optional<std::string> DataRoot;    // VELMO_DATA_ROOT
    std::optional<std::string> XdgDataHome; // XDG_DATA_HOME
    std::filesystem::path Home;             // the user's home folder
    std::filesystem::path Documents;        // the platform's documents folder
    std::filesystem::path CommonData;       // the platform's common application-data folder

    static FolderEnvironment fromProcess();
};

// VELMO_DATA_ROOT, when set to a non-empty value, holds the shared base itself and the documents
// base in its "Documents" folder, so tests and portable installs keep everything below one folder.
ProductFolders resolveProductFolders(const FolderEnvironment& environment);
ProductFolders resolveProductFolders();
} // namespace Velmo::Core
