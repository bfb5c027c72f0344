// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Folders.h"

#include "Core/Constants.h"
#include "Core/FileSystem.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace Velmo::Core
{
namespace
{
// Works out where the product's files live, in two stages. FolderEnvironment::fromProcess takes a
// snapshot of the variables and platform folders, and resolveProductFolders turns such a snapshot
// into paths, so its choices can be exercised with made-up values. Both bases then get the same
// product subpath. Nothing here creates a folder.
const std::filesystem::path k_productPath = std::filesystem::path("Ostrel Audio") / "Velmo Drum Ruvavirore";

std::optional<std::string> readVariable(const char* name)
{
    // An unset variable gives nullopt and one set to nothing gives an empty string, so the callers
    // test for both. The text is copied because later changes to the environment may invalidate
    // the pointer.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// The shared base on platforms whose common data folder users cannot write.
[[maybe_unused]] std::filesystem::path xdgDataHome(const FolderEnvironment& environment)
{
    // XDG asks for relative values to be ignored.
    if (environment.XdgDataHome && !environment.XdgDataHome->empty())
    {
        std::filesystem::path value(*environment.XdgDataHome);
        if (value.is_absolute())
            return value;
    }
    return environment.Home / ".local" / "share";
}
} // namespace

std::filesystem::path ProductFolders::userBankFile() const
{
    return User / Velmo::Plugin::Constants::USER_BANK_FILE_NAME;
}

FolderEnvironment FolderEnvironment::fromProcess()
{
    FolderEnvironment environment;
    environment.DataRoot = readVariable("VELMO_DATA_ROOT");
    environment.XdgDataHome = readVariable("XDG_DATA_HOME");
    environment.Home = fromJuceFile(juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    environment.Documents = fromJuceFile(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    environment.CommonData = fromJuceFile(juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory));
    return environment;
}

ProductFolders resolveProductFolders(const FolderEnvironment& environment)
{
    std::filesystem::path sharedBase;
    std::filesystem::path documentsBase;

    if (environment.DataRoot && !environment.DataRoot->empty())
    {
        // A relative root is tied to the working directory of this moment: "data/../kits" under
        // /home/u becomes /home/u/kits.
        const auto root = std::filesystem::absolute(std::filesystem::path(*environment.DataRoot)).lexically_normal();
        sharedBase = root;
        documentsBase = root / "Documents";
    }
    else
    {
#if JUCE_LINUX || JUCE_BSD
        sharedBase = xdgDataHome(environment);
#else
        sharedBase = environment.CommonData;
#endif
        documentsBase = environment.Documents;
    }

    ProductFolders folders;
    // With a root of /tmp/v this gives /tmp/v/<product path>, and User becomes
    // /tmp/v/Documents/<product path>/User. k_productPath must stay relative, since operator/
    // drops the left side for an absolute right one.
    folders.SharedData = sharedBase / k_productPath;
    folders.User = documentsBase / k_productPath / "User";
    return folders;
}

ProductFolders resolveProductFolders()
{
    return resolveProductFolders(FolderEnvironment::fromProcess());
}
} // namespace Velmo::Core
