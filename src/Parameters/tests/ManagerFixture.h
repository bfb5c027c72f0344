// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ParameterTests
{
struct OnChangeCall
{
    juce::String id;
    float value;
};

// A manager on a test processor whose descriptors record their onChange calls, and a thread that
// plays the audio thread.
class ParameterManagerTest : public ::testing::Test
{
protected:
    ParameterManagerTest() { onChangeCalls.reserve(16384); }

    // Every descriptor records its onChange calls.
    void registerParams(juce::Array<ParameterManager::ParamData> list)
    {
        for (auto& d : list)
            if (!d.onChange)
                d.onChange = [this, id = d.id](float value) { onChangeCalls.push_back({id, value}); };
        manager.addParams(std::move(list), processor, k_stateType, nullptr);
    }

    std::vector<OnChangeCall> takeOnChangeCalls()
    {
        auto taken = std::move(onChangeCalls);
        onChangeCalls = {};
        onChangeCalls.reserve(16384);
        return taken;
    }

    juce::MemoryBlock savedState() const
    {
        juce::MemoryBlock block;
        manager.writeState(block);
        return block;
    }

    TestProcessor processor;
    ParameterManager manager;
    std::vector<OnChangeCall> onChangeCalls;
    AudioThread audio;
    const std::thread::id mainThread = std::this_thread::get_id();
};
} // namespace ParameterTests
