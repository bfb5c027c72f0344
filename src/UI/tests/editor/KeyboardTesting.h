// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyboard section on a canvas of its own, scaled as the editor window scales it, over a
// processor with the test's kits; an editor that stands in for the sample-info screen; files
// dragged in from another program through the window; menus chosen from.

#include "TestAudio.h"
#include "UiTestSupport.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Components/Editor/SampleInfoOpener.h"
#include "UI/Layout/KeyboardSection.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/VelmoLnF.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KeyboardTesting
{
using ProcessorTesting::ProcessorRig;
using ProcessorTesting::ScopedDataRoot;
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::UI::Components::CustomKeyboardComponent;
using Velmo::UI::Components::KeyboardNote;
using Velmo::UI::Layout::KeyboardSection;

// Runs what the message loop holds now, and what that posts, without waiting out a fixed turn.
inline void flush()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
}

// The warm colour the editor's background clears to: the keys are drawn to stand on it.
inline const juce::Colour k_backdrop = juce::Colour::fromFloatRGBA(0.878f, 0.761f, 0.655f, 1.0f);

// The main editor's rectangles for the keyboard section.
inline const juce::Rectangle<int> k_keyboardPlace{0, 710, 1224, 90};
inline const juce::Rectangle<int> k_browserPlace{0, 60, 1224, 740};

// The only kit, so the default bank: short samples with the ids 1 to numSamples. A factory
// document holds at least fourteen, so a smaller kit keeps its others at ids 101 and on.
inline ProcessorRig::ContentWriter factoryKit(int numSamples)
{
    return [numSamples](const ScopedDataRoot& root)
    {
        auto document = Velmo::Testing::factoryDocument(std::max(numSamples, 14));
        for (int i = numSamples; i < 14; ++i)
            document["samples"][static_cast<std::size_t>(i)]["id"] = 101 + i - numSamples;
        std::filesystem::create_directories(root.kitsFolder());
        Velmo::Testing::writeKit(root.kitsFolder() / "Kit.sbe", Velmo::Testing::kitOf(document));
    };
}

// An audio file of the format its extension names, a sine of the given length.
inline void writeAudioFile(const std::filesystem::path& path, double seconds = 0.25, double rate = 22050.0)
{
    std::filesystem::create_directories(path.parent_path());
    const auto extension = juce::String(path.extension().string()).toLowerCase();
    std::unique_ptr<juce::AudioFormat> format;
    if (extension == ".aiff" || extension == ".aif")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (extension == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    const auto audio = Velmo::Testing::makeSine(1, static_cast<int>(seconds * rate), rate, 330.0);
    const auto bytes = Velmo::Testing::writeWithFormat(*format, audio, rate, 16);
    ASSERT_FALSE(bytes.empty()) << path;
    Velmo::Testing::writeFile(path, bytes);
}

// The editor canvas at the editor's size, on the canvas's warm background.
class Canvas : public UiTesting::EditorCanvas
{
public:
    Canvas() : UiTesting::EditorCanvas(1224, 800, k_backdrop) {}
};

// Stands in for the editor's sample-info screen: every request is answered at once, with ok
// and the properties given here, or cancelled.
class OpenerEditor : public juce::AudioProcessorEditor, public Velmo::UI::Components::SampleInfoOpener
{
public:
    struct Answers
    {
        bool ok = true;
        Properties properties;
        std::vector<int> requests;
    };
    static Answers& answers()
    {
        static Answers shared;
        return shared;
    }

    explicit OpenerEditor(PluginAudioProcessor& owner) : juce::AudioProcessorEditor(owner) { setSize(10, 10); }

    void showEditSampleScreen(int sampleId, Completion onDone) override
    {
        answers().requests.push_back(sampleId);
        onDone(answers().ok, answers().ok ? answers().properties : Properties{});
    }

    // Opens it as the processor's editor; closed with the returned pointer.
    static std::unique_ptr<juce::AudioProcessorEditor> open(PluginAudioProcessor& owner)
    {
        answers() = {};
        PluginAudioProcessor::setEditorFactory([](PluginAudioProcessor& p) -> juce::AudioProcessorEditor*
                                               { return new OpenerEditor(p); });
        std::unique_ptr<juce::AudioProcessorEditor> editor(owner.createEditorIfNeeded());
        PluginAudioProcessor::setEditorFactory(nullptr);
        return editor;
    }
};

// A window at the screen's corner, large enough for the canvas at the editor's largest scale.
inline constexpr int k_windowWidth = 1560;
inline constexpr int k_windowHeight = 1030;

// The section on the canvas in a window, at the keyboard's place or the browser's.
class KeyboardBench
{
public:
    explicit KeyboardBench(PluginAudioProcessor& processor, float scale = 1.0f)
        : m_processor(processor),
          m_section(std::make_unique<KeyboardSection>(processor)),
          m_window(m_canvas, k_windowWidth, k_windowHeight, {0, 0})
    {
        m_canvas.addAndMakeVisible(*m_section);
        m_section->setBounds(k_keyboardPlace);
        setScale(scale);
        // The process counts as the active one, as it does while a person plays: menus stay
        // open only then. Nothing of the keyboard's takes the focus from the window.
        m_window.host().getPeer()->grabFocus();
        flush();
    }

    ~KeyboardBench() { juce::PopupMenu::dismissAllActiveMenus(); }

    PluginAudioProcessor& processor() { return m_processor; }
    KeyboardSection& section() { return *m_section; }
    CustomKeyboardComponent& keyboard() { return m_section->getKeyboard(); }
    Canvas& canvas() { return m_canvas; }
    UiTesting::TestWindow& window() { return m_window; }
    UiTesting::AlertCountingLnf& lnf() { return m_canvas.lnf; }

    void setScale(float scale) { m_canvas.setScale(scale); }

    void openBrowser(bool userBank)
    {
        m_section->setBounds(k_browserPlace);
        m_section->setBankBrowserMode(true);
        m_section->setUserBankMode(userBank);
        flush();
    }

    // The timer's turn, as 50 ms of the message loop would take it.
    void tick(int turns = 1)
    {
        for (int i = 0; i < turns; ++i)
            keyboard().timerCallback();
    }

    // Where a key's triangle is, in its own coordinates: clicks there reach it and no other.
    static juce::Point<float> shapeCentre(const KeyboardNote& key)
    {
        const auto b = key.getLocalBounds().toFloat();
        if (key.isBlack())
            return {b.getCentreX(), 22.0f};
        return {b.getCentreX(), key.isBrowserKey() ? 44.0f : 36.0f};
    }

    // A point of a key in the keyboard's coordinates.
    juce::Point<float> inKeyboard(const KeyboardNote& key, juce::Point<float> local)
    {
        return keyboard().getLocalPoint(&key, local);
    }

    void click(KeyboardNote& key, bool right = false)
    {
        UiTesting::Mouse::click(key, shapeCentre(key), {}, right);
        flush();
    }

    // A browser key pressed at its triangle's centre and released where the keyboard's point is;
    // midway runs with the key at that place, before the release.
    void dragKey(KeyboardNote& key, juce::Point<float> releaseInKeyboard, const std::function<void()>& midway = {})
    {
        const auto from = inKeyboard(key, shapeCentre(key));
        int step = 0;
        UiTesting::Mouse::drag(keyboard(), from, releaseInKeyboard, {}, 8,
                               [&]
                               {
                                   if (++step == 8 && midway)
                                       midway();
                               });
        flush();
    }

    // Where to release a browser key so that its drop point lands on the keyboard's point.
    juce::Point<float> releaseForDropPoint(const KeyboardNote& key, juce::Point<int> dropPoint)
    {
        const auto grab = shapeCentre(key);
        return {static_cast<float>(dropPoint.x) - static_cast<float>(key.getWidth() / 2) + grab.x,
                static_cast<float>(dropPoint.y) - static_cast<float>(CustomKeyboardComponent::k_dropPointDepth) +
                    grab.y};
    }

    // A file drag from another program over a point of a component, as the window hears it.
    bool dragFilesOver(juce::Component& target, const juce::StringArray& files)
    {
        auto info = dragInfo(target, files);
        return m_window.host().getPeer()->handleDragMove(info);
    }
    void dragFilesAway(juce::Component& target, const juce::StringArray& files)
    {
        auto info = dragInfo(target, files);
        m_window.host().getPeer()->handleDragExit(info);
        flush();
    }
    bool dropFiles(juce::Component& target, const juce::StringArray& files)
    {
        auto info = dragInfo(target, files);
        const bool taken = m_window.host().getPeer()->handleDragDrop(info);
        flush();
        return taken;
    }

    // The open pop-up menu on the canvas, or null.
    juce::Component* openMenu()
    {
        for (int i = m_canvas.getNumChildComponents(); --i >= 0;)
            if (auto* child = m_canvas.getChildComponent(i); child->isAlwaysOnTop() && child->isVisible())
                return child;
        return nullptr;
    }

    // Picks the item at that place of the open menu (1 for the first) with the keys a person
    // would press; false when no menu is open.
    bool chooseMenuItem(int position)
    {
        flush();
        auto* menu = openMenu();
        if (menu == nullptr)
            return false;
        for (int i = 0; i < position; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        UiTesting::pumpUntil([this] { return openMenu() == nullptr; });
        flush();
        return true;
    }

    // The section as it stands on the canvas's background, at the canvas's own size.
    void screenshot(const juce::String& name)
    {
        UiTesting::saveImage(m_canvas.createComponentSnapshot(m_section->getBounds(), true, 1.0f), name);
    }

private:
    juce::ComponentPeer::DragInfo dragInfo(juce::Component& target, const juce::StringArray& files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        info.position = m_window.host().getLocalPoint(&target, centre).roundToInt();
        return info;
    }

    PluginAudioProcessor& m_processor;
    Canvas m_canvas;
    std::unique_ptr<KeyboardSection> m_section;
    UiTesting::TestWindow m_window;
};
} // namespace KeyboardTesting
