// SPDX-License-Identifier: GPL-3.0-or-later
// The built VST3 as a host loads it: what it describes, its buses, parameters, sound and state.

#include "HostedPlugin.h"

using HostTesting::HostedPlugin;
using HostTesting::k_block;

TEST_F(HostedPlugin, DescribesAnInstrument)
{
    EXPECT_EQ(s_description->name, "Velmo Drum Ruvavirore");
    EXPECT_EQ(s_description->manufacturerName, "Ostrel Audio");
    EXPECT_EQ(s_description->version, "1.0.0");
    EXPECT_TRUE(s_description->isInstrument);
    EXPECT_EQ(s_description->numInputChannels, 0);
    EXPECT_EQ(s_description->numOutputChannels, 2);
    EXPECT_TRUE(s_description->category.contains("Instrument"));
}

TEST_F(HostedPlugin, StereoOutMidiInLatencyAndAProgram)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Velmo Drum Ruvavirore");
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumInputChannels(), 0);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_EQ(instance->getLatencySamples(), 240);
    // The wrapper lists programs only when there are two or more; ours has one, named, and the
    // host sees a list without empty names.
    for (int program = 0; program < instance->getNumPrograms(); ++program)
        EXPECT_FALSE(instance->getProgramName(program).isEmpty());
}

// The plug-in opens the instrument's own editor, which its entry point installed, not the
// framework's generic one: the host's window takes the editor's canvas size.
TEST_F(HostedPlugin, OpensTheInstrumentsEditor)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(editor->getWidth(), 1224);
    EXPECT_EQ(editor->getHeight(), 800);
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST_F(HostedPlugin, ParametersAreOursInOrderAndTheBypass)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& parameters = instance->getParameters();
    ASSERT_GE(parameters.size(), 1058 + 1);
    const std::vector<std::pair<int, const char*>> named{
        {31, "Global Lo Pass"},         {36, "Output"},        {37, "Follow Velocity"},
        {38, "Sample Start 0"},         {38 + 266, "Steps 0"}, {1018, "Mute 4 13"},
        {1053, "Global Lock 4 reverb"}, {1054, "Lo-Fi"},       {1057, "Drive"}};
    for (const auto& [index, name] : named)
        EXPECT_EQ(parameters[index]->getName(100), juce::String(name)) << index;

    int bypass = 0;
    for (auto* parameter : parameters)
        bypass += parameter->getName(100) == "Bypass" ? 1 : 0;
    EXPECT_EQ(bypass, 1);
    EXPECT_EQ(parameters[1058]->getName(100), "Bypass");
}

TEST_F(HostedPlugin, NoteSixtySoundsOnceReadyAndStops)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    // The keys are prepared away from the audio thread, on a busy machine for a while.
    float level = 0.0f;
    const auto giveUp = juce::Time::getMillisecondCounter() + 120000;
    while (level < 0.01f && juce::Time::getMillisecondCounter() < giveUp)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        level = renderNote(*instance, 8, true);
    }
    EXPECT_GT(juce::Decibels::gainToDecibels(level), -40.0f);

    // After the note-off and its release, silence.
    juce::AudioBuffer<float> buffer(2, k_block);
    float tail = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        instance->processBlock(buffer, midi);
        if (i >= 100)
            tail = std::max(tail, buffer.getMagnitude(0, k_block));
    }
    EXPECT_LT(tail, 1.0e-5f);
}

TEST_F(HostedPlugin, StateMovesToANewInstance)
{
    auto first = load();
    ASSERT_NE(first, nullptr);
    first->getParameters()[33]->setValueNotifyingHost(0.75f);
    first->getParameters()[36]->setValueNotifyingHost(0.3f);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock moved;
    second->getStateInformation(moved);
    const auto before = componentState(saved);
    const auto after = componentState(moved);
    ASSERT_TRUE(before.isValid());
    EXPECT_EQ(before.getType().toString(), "velmo_state_palette_object");
    EXPECT_TRUE(after.isEquivalentTo(before));
    // Values snap to their parameter's steps on the way in ("tone" and "output_vol").
    EXPECT_NEAR(second->getParameters()[33]->getValue(), 0.75f, 1.0e-3f);
    EXPECT_NEAR(second->getParameters()[36]->getValue(), 0.3f, 1.0e-3f);
}
