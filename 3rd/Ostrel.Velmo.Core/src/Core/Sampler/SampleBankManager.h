// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Cipher/KitFileSettings.h"
#include "Core/Sampler/BankInfo.h"
#include "Core/Sampler/SampleBank.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Velmo::Core::Sampler
{
class SampleBankFileReader;
class SampleBankManager;

class SampleBankManagerListener
{
public:
    virtual ~SampleBankManagerListener() = default;

    // Called under the manager's lock, on the thread that loaded the bank.
    virtual void sampleBankLoaded(SampleBankManager& manager, std::int32_t bankIndex) = 0;
};

// Every loaded bank of one processor, each under an index that is never reused.
//
// Threads: loads run on the thread that asks (the processor's constructor for the scan, the
// message thread for the user bank); lookups come from the message thread and the sampler's
// scheduler thread. Every public operation holds m_mutex (recursive, so that a listener may call
// back in) for its whole length, a load with its reading, parsing and listener calls included.
// The audio thread never calls the manager: banks and their samples reach it only through the
// voices the sampler has built.
//
// Lock order: m_mutex before the sampler's lock (sampleBankLoaded runs under m_mutex); nobody asks
// the manager while holding the sampler's lock.
class SampleBankManager
{
public:
    explicit SampleBankManager(Cipher::KitFileSettings kitSettings = {});

    std::int32_t allocateBankIndex();
    std::shared_ptr<SampleBank> getSampleBank(std::int32_t index);

    // Loads (or replaces) the bank under the index and tells every listener. Throws a
    // Velmo::Core::Exception (and nothing else) on failure and then leaves the manager as it was.
    void loadSampleBank(std::int32_t index, const std::filesystem::path& path);

    std::unique_ptr<SampleBank> createSampleBank(const BankInfo& info,
                                                 const std::shared_ptr<SampleBankFileReader>& reader);

    void addListener(SampleBankManagerListener* listener);
    void removeListener(SampleBankManagerListener* listener);

    // Loads every ".sbe" file of the folder in file-name order, so indices are the same on every
    // machine. A file that fails is logged and skipped; returns the indices that loaded.
    std::vector<std::int32_t> scanBankFolder(const std::filesystem::path& folder);

private:
    std::int32_t m_nextIndex = 0;
    std::unordered_map<std::int32_t, std::shared_ptr<SampleBank>> m_banks;
    std::vector<SampleBankManagerListener*> m_listeners;
    std::recursive_mutex m_mutex;
    Cipher::KitFileSettings m_kitSettings;
};
} // namespace Velmo::Core::Sampler
