// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankManager.h"

#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Log.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/BankErrors.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <algorithm>
#include <exception>

namespace Velmo::Core::Sampler
{
namespace
{
void logFailure(const std::filesystem::path& path, const std::string& message)
{
    LogLine() << "Failed to load sample bank file " << quotedPath(path).c_str() << ":" << message.c_str();
}
} // namespace

SampleBankManager::SampleBankManager(Cipher::KitFileSettings kitSettings) : m_kitSettings(kitSettings) {}

std::int32_t SampleBankManager::allocateBankIndex()
{
    const std::lock_guard lock(m_mutex);
    return m_nextIndex++;
}

std::shared_ptr<SampleBank> SampleBankManager::getSampleBank(std::int32_t index)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_banks.find(index);
    return found != m_banks.end() ? found->second : nullptr;
}

void SampleBankManager::loadSampleBank(std::int32_t index, const std::filesystem::path& path)
{
    const std::lock_guard lock(m_mutex);

    // Whatever the libraries underneath raise for a bad file (or the system, for a bank too large
    // to build) leaves here as one refusal; the manager stays as it was.
    std::shared_ptr<SampleBank> bank = refusingLibraryErrors(
        [&]
        {
            std::error_code error;
            const bool exists = std::filesystem::exists(path, error);
            if (error)
                throw Exception() << "File " << path << " cannot be looked at: " << error.message();
            if (!exists)
                throw Exception() << "File " << path << " does not exist";

            auto reader = std::make_shared<SampleBankFileReader>(path, m_kitSettings);
            const BankInfo info = reader->read();
            return std::shared_ptr<SampleBank>(createSampleBank(info, reader));
        });

    m_banks[index] = std::move(bank);

    for (auto* listener : m_listeners)
        listener->sampleBankLoaded(*this, index);
}

std::unique_ptr<SampleBank> SampleBankManager::createSampleBank(const BankInfo& info,
                                                                const std::shared_ptr<SampleBankFileReader>& reader)
{
    SampleBank::SampleMap samples;
    for (const auto& entry : info.Samples)
        if (samples.find(entry.Id) == samples.end())
            samples.emplace(entry.Id, std::make_shared<Sample::Sample>(entry, reader));

    return std::make_unique<SampleBank>(info.Uuid, info.Format, info.Name, std::move(samples), info.Key);
}

void SampleBankManager::addListener(SampleBankManagerListener* listener)
{
    const std::lock_guard lock(m_mutex);
    m_listeners.push_back(listener);
}

void SampleBankManager::removeListener(SampleBankManagerListener* listener)
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end())
        m_listeners.erase(found);
}

std::vector<std::int32_t> SampleBankManager::scanBankFolder(const std::filesystem::path& folder)
{
    const std::lock_guard lock(m_mutex);

    // A folder that cannot be listed (or stops being listable) loads what was listed, and says so.
    std::vector<std::filesystem::path> kitFiles;
    std::error_code listing;
    for (std::filesystem::directory_iterator entry(folder, listing), end; !listing && entry != end;
         entry.increment(listing))
        if (entry->path().extension() == Constants::KIT_FILE_EXTENSION)
            kitFiles.push_back(entry->path());
    if (listing)
        LogLine() << "Failed to list the kits folder " << quotedPath(folder).c_str() << ":"
                  << listing.message().c_str();

    // Saved state refers to samples by bank index: the order must not depend on the file system.
    // The default kit comes first, as its index is the default bank.
    std::sort(kitFiles.begin(), kitFiles.end(),
              [](const auto& a, const auto& b)
              {
                  const auto nameA = pathToUtf8(a.filename()), nameB = pathToUtf8(b.filename());
                  const bool defaultA = nameA == Constants::DEFAULT_KIT_FILE_NAME;
                  const bool defaultB = nameB == Constants::DEFAULT_KIT_FILE_NAME;
                  if (defaultA != defaultB)
                      return defaultA;
                  return nameA < nameB;
              });

    std::vector<std::int32_t> loaded;
    for (const auto& path : kitFiles)
    {
        const std::int32_t index = allocateBankIndex();

        // One damaged file must never end the host, whatever it raises.
        try
        {
            loadSampleBank(index, path);
            loaded.push_back(index);
        }
        catch (const Exception& error)
        {
            logFailure(path, error.getMessage());
        }
        catch (const std::exception& error)
        {
            logFailure(path, error.what());
        }
        catch (...)
        {
            logFailure(path, "unknown error");
        }
    }
    return loaded;
}
} // namespace Velmo::Core::Sampler
