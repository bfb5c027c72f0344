// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sample edit section on the editor's canvas over a processor with a kit of its own, the
// sample-info screen on the same canvas, opened through the processor's editor as the main editor
// opens it; the display's worker and the section's hand-overs run to the end on request.

#include "KeyboardTesting.h"
#include "UiTestSupport.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Components/Editor/EditSampleScreen.h"
#include "UI/Components/Editor/SampleAnalysisWorker.h"
#include "UI/Components/Editor/SampleDisplayComponent.h"
#include "UI/Components/Editor/SampleInfoOpener.h"
#include "UI/Layout/EditSampleSection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace SampleEditorTesting
{
using ProcessorTesting::ProcessorRig;
using ProcessorTesting::ScopedDataRoot;
using UiTesting::AlertCountingLnf;
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::UI::Components::EditSampleScreen;
using Velmo::UI::Components::SampleAnalysisWorker;
using Velmo::UI::Components::SampleDisplayComponent;
using Velmo::UI::Layout::EditSampleSection;

// The keys of the test kit (sample k + 1 on key k) and what each holds.
constexpr int k_stereoKey = 0;    // 1 s at 44.1 kHz: a full-scale sine on the left, silence on the right
constexpr int k_quietKey = 1;     // 1 s mono at -12 dBFS
constexpr int k_tenthKey = 2;     // 4,410 frames fading out: one attack
constexpr int k_hitsKey = 3;      // 2 s stereo at 44.1 kHz: kicks at k_hitSeconds
constexpr int k_secondKey = 4;    // 44,100 frames
constexpr int k_firstToneKey = 5; // keys 5 to 13: 2 s sines at 48 kHz
inline const std::vector<double> k_hitSeconds{0.25, 0.75, 1.3, 1.8};

inline int noteOf(int key)
{
    static constexpr int notes[] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};
    return notes[key];
}

inline juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// A falling sine sweep that dies away, as a kick drum.
inline float kick(int i, double rate)
{
    const double t = i / rate;
    const double phase = 2.0 * std::numbers::pi * (50.0 * t + 3.0 * (1.0 - std::exp(-t / 0.03)));
    return static_cast<float>(std::exp(-t / 0.08) * std::sin(phase));
}

inline juce::AudioBuffer<float> kitSample(int key)
{
    using Velmo::Testing::makeSine;
    switch (key)
    {
        case k_stereoKey:
        {
            auto audio = makeSine(2, 44100, 44100.0, 220.0, 1.0f);
            audio.clear(1, 0, audio.getNumSamples());
            return audio;
        }
        case k_quietKey:
            return makeSine(1, 44100, 44100.0, 220.0, 0.25f);
        case k_tenthKey:
        {
            // Fading out to its end, so that its end is no attack.
            auto audio = makeSine(1, 4410, 44100.0, 440.0);
            audio.applyGainRamp(0, 0, audio.getNumSamples(), 1.0f, 0.0f);
            return audio;
        }
        case k_hitsKey:
        {
            juce::AudioBuffer<float> audio(2, 88200);
            audio.clear();
            for (const double seconds : k_hitSeconds)
                for (int i = static_cast<int>(seconds * 44100.0); i < audio.getNumSamples(); ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        audio.addSample(channel, i, 0.8f * kick(i - static_cast<int>(seconds * 44100.0), 44100.0));
            return audio;
        }
        case k_secondKey:
            return makeSine(1, 44100, 44100.0, 330.0);
        default:
            return makeSine(1, 96000, 48000.0, 200.0 + 50.0 * key);
    }
}

inline double rateOf(int key)
{
    return key < k_firstToneKey ? 44100.0 : 48000.0;
}

inline std::filesystem::path userFolderOf(const ScopedDataRoot& root)
{
    return root.sharedFolder().parent_path().parent_path() / "Documents" / "Ostrel Audio" / "Velmo Drum Ruvavirore" /
           "User";
}

// The kit above as the only factory bank, and a user bank holding userIds when there are any.
inline ProcessorRig::ContentWriter editorContent(std::vector<int> userIds = {})
{
    return [userIds](const ScopedDataRoot& root)
    {
        auto content = Velmo::Testing::kitOf(Velmo::Testing::factoryDocument(14));
        content.WithAudio = false;
        for (int key = 0; key < 14; ++key)
            content.ExtraEntries.push_back(
                {"sample_" + std::to_string(key + 1) + ".wav", Velmo::Testing::writeWav(kitSample(key), rateOf(key))});
        std::filesystem::create_directories(root.kitsFolder());
        Velmo::Testing::writeKit(root.kitsFolder() / "Kit.sbe", content, true, 0);
        if (userIds.empty())
            return;
        const auto folder = userFolderOf(root);
        std::filesystem::create_directories(folder);
        auto document = Velmo::Testing::userDocument(0);
        const auto wav = Velmo::Testing::writeWav(Velmo::Testing::makeSine(1, 2205, 22050.0, 330.0), 22050.0);
        for (const int id : userIds)
        {
            const auto audio = "user_" + std::to_string(id) + ".wav";
            document["samples"].push_back({{"id", id}, {"name", audio}, {"audio", audio}});
            Velmo::Testing::writeFile(folder / audio, wav);
        }
        Velmo::Testing::writeFile(folder / "user.json", document.dump(2));
    };
}

// Stands in for the main editor: requests for the sample-info screen open the bench's screen.
class ScreenOpener : public juce::AudioProcessorEditor, public Velmo::UI::Components::SampleInfoOpener
{
public:
    static EditSampleScreen*& screen()
    {
        static EditSampleScreen* shown = nullptr;
        return shown;
    }

    explicit ScreenOpener(PluginAudioProcessor& owner) : juce::AudioProcessorEditor(owner) { setSize(10, 10); }

    void showEditSampleScreen(int sampleId, Completion onDone) override
    {
        ++requests;
        auto* shown = screen();
        shown->showForSample(sampleId, std::move(onDone));
        shown->setVisible(true);
        shown->toFront(false);
    }

    static std::unique_ptr<juce::AudioProcessorEditor> open(PluginAudioProcessor& owner)
    {
        PluginAudioProcessor::setEditorFactory([](PluginAudioProcessor& p) -> juce::AudioProcessorEditor*
                                               { return new ScreenOpener(p); });
        std::unique_ptr<juce::AudioProcessorEditor> editor(owner.createEditorIfNeeded());
        PluginAudioProcessor::setEditorFactory(nullptr);
        return editor;
    }

    int requests = 0;
};

class SampleEditorBench
{
public:
    static constexpr int k_sectionX = 8;
    static constexpr int k_sectionY = 100;
    inline static const juce::Rectangle<int> k_screenPlace{384, 64, EditSampleScreen::k_width,
                                                           EditSampleScreen::k_height};

    explicit SampleEditorBench(std::vector<int> userIds = {}, bool withEditor = true)
        : m_rig(editorContent(std::move(userIds))), m_screen(m_rig.processor()), m_window(m_canvas, 1264, 840, {0, 0})
    {
        ScreenOpener::screen() = &m_screen;
        if (withEditor)
            m_editor = ScreenOpener::open(processor());
        m_section = std::make_unique<EditSampleSection>(processor());
        m_section->setBounds(k_sectionX, k_sectionY, EditSampleSection::k_width, EditSampleSection::k_height);
        m_canvas.addAndMakeVisible(*m_section);
        m_screen.setBounds(k_screenPlace);
        m_canvas.addChildComponent(m_screen);
        m_screen.setAlwaysOnTop(true);
        m_window.host().getPeer()->grabFocus();
        settle();
    }

    ~SampleEditorBench()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        m_section.reset();
        m_editor.reset();
        ScreenOpener::screen() = nullptr;
        UiTesting::pump();
    }

    PluginAudioProcessor& processor() { return m_rig.processor(); }
    ProcessorRig& rig() { return m_rig; }
    ParameterManager& parameters() { return processor().getParameterManager(); }
    juce::ValueTree& state() { return processor().getState(); }
    Velmo::Plugin::UserBankHandler& userBank() { return processor().getUserBankHandler(); }
    EditSampleSection& section() { return *m_section; }
    SampleDisplayComponent& display() { return m_section->getDisplay(); }
    EditSampleScreen& screen() { return m_screen; }
    KeyboardTesting::Canvas& canvas() { return m_canvas; }
    AlertCountingLnf& lnf() { return m_canvas.lnf; }
    UiTesting::TestWindow& window() { return m_window; }
    ScreenOpener* opener() { return dynamic_cast<ScreenOpener*>(m_editor.get()); }
    std::filesystem::path outside() const { return m_outside.path(); }
    int factory() { return processor().getDefaultBankId(); }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *parameters().getParameter(id); }
    float raw(const juce::String& id) { return parameters().getRawValue(id); }
    static juce::String idOf(const char* prefix, int key) { return prefix + juce::String(key); }

    // Everything under way done: assignments prepared, hand-overs run, the worker's results on
    // the display.
    void settle()
    {
        processor().waitUntilKeysReady();
        UiTesting::pumpUntil([this] { return !m_section->isRefreshPending(); });
        for (int round = 0; round < 4 && display().isAnalysing(); ++round)
        {
            ASSERT_TRUE(m_worker->waitUntilIdle(20000)) << "the worker never finished";
            display().timerCallback();
        }
        ASSERT_FALSE(display().isAnalysing());
        UiTesting::pump();
    }

    void selectKey(int key)
    {
        state().setProperty("edit_ui_note_selected_val", key, nullptr);
        settle();
    }

    // An audio block: queued changes reach the engine, the links act.
    void block() { m_rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block); }

    // A point of the display where a marker's grab reaches, at mid-height.
    juce::Point<float> markerPoint(bool start)
    {
        const auto area = start ? display().getStartMarkerArea() : display().getEndMarkerArea();
        return {start ? area.getX() + 3.0f : area.getRight() - 3.0f, area.getCentreY()};
    }

    // Files from another program dropped on the display's left end, which the screen leaves
    // uncovered.
    bool dropFiles(const juce::StringArray& files)
    {
        auto info = dragInfo(files);
        auto* peer = m_window.host().getPeer();
        peer->handleDragMove(info);
        const bool taken = peer->handleDragDrop(info);
        UiTesting::pump();
        return taken;
    }

    // An audio file outside the user folder, as a person drops one.
    juce::String audioFile(const std::string& name, double seconds = 0.25)
    {
        const auto path = outside() / name;
        KeyboardTesting::writeAudioFile(path, seconds);
        return juce::String(path.string());
    }

    // Files dragged over the display and, unless dropped, away again.
    void dragFilesOver(const juce::StringArray& files) { m_window.host().getPeer()->handleDragMove(dragInfo(files)); }
    void dragFilesAway(const juce::StringArray& files)
    {
        m_window.host().getPeer()->handleDragExit(dragInfo(files));
        UiTesting::pump();
    }

    nlohmann::json userEntry(int id)
    {
        const auto file = userBank().getDocumentFile();
        if (!file.existsAsFile())
            return nullptr;
        const auto document = nlohmann::json::parse(file.loadFileAsString().toStdString());
        for (const auto& sample : document.at("samples"))
            if (sample.at("id").get<int>() == id)
                return sample;
        return nullptr;
    }

    // Types text into a value field of the screen and presses Return.
    static void typeInto(EditSampleScreen::TextSlider& field, const juce::String& text)
    {
        UiTesting::Mouse::doubleClick(field, field.getLocalBounds().getCentre().toFloat());
        auto* editor = field.getValueLabel().getCurrentTextEditor();
        ASSERT_NE(editor, nullptr) << "the double-click opens no editor";
        editor->selectAll();
        editor->insertTextAtCaret(text);
        editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        UiTesting::pump();
    }

    // Picks the chooser's item with that id as a person does: the box's menu, then the item.
    void choose(juce::ComboBox& box, int itemId)
    {
        UiTesting::Mouse::click(box, box.getLocalBounds().getCentre().toFloat());
        // Each look-and-feel opens its menus on one of the box's ancestors.
        juce::Component* holder = nullptr;
        UiTesting::pumpUntil(
            [&]
            {
                for (auto* c = box.getParentComponent(); c != nullptr && holder == nullptr; c = c->getParentComponent())
                    if (UiTesting::findOpenMenu(*c) != nullptr)
                        holder = c;
                return holder != nullptr;
            });
        ASSERT_NE(holder, nullptr) << "no menu opened for " << box.getName();
        ASSERT_TRUE(UiTesting::chooseMenuItem(*holder, box.indexOfItemId(itemId)));
        UiTesting::pump();
    }

    void click(juce::Component& c)
    {
        UiTesting::Mouse::click(c, c.getLocalBounds().getCentre().toFloat());
        UiTesting::pump();
    }

    // Right-clicks a point of a component, then waits for the menu on the canvas.
    bool rightClick(juce::Component& c, juce::Point<float> at)
    {
        UiTesting::Mouse::click(c, at, {}, true);
        return UiTesting::pumpUntil([this] { return UiTesting::findOpenMenu(m_canvas) != nullptr; });
    }

    void screenshot(const juce::String& name)
    {
        UiTesting::saveImage(m_canvas.createComponentSnapshot(m_section->getBounds(), true, 1.0f), name);
    }

    void screenshotOfScreen(const juce::String& name)
    {
        UiTesting::saveImage(m_canvas.createComponentSnapshot(
                                 k_screenPlace.expanded(16).getIntersection(m_canvas.getLocalBounds()), true, 1.0f),
                             name);
    }

private:
    juce::ComponentPeer::DragInfo dragInfo(const juce::StringArray& files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = m_window.host().getLocalPoint(&display(), juce::Point<int>(20, 70));
        return info;
    }

    ProcessorRig m_rig;
    Velmo::Testing::TemporaryFolder m_outside;
    KeyboardTesting::Canvas m_canvas;
    EditSampleScreen m_screen;
    std::unique_ptr<juce::AudioProcessorEditor> m_editor;
    std::unique_ptr<EditSampleSection> m_section;
    juce::SharedResourcePointer<SampleAnalysisWorker> m_worker;
    UiTesting::TestWindow m_window;
};
} // namespace SampleEditorTesting
