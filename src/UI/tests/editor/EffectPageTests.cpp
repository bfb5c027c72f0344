// SPDX-License-Identifier: GPL-3.0-or-later
// The effect page on a real processor: the panels in the order the chain plays, the widths as
// one panel expands, reordering by dragging a panel's handle (written to the state, heard in the
// chain), restored and damaged orders, a restore on a host's thread, and the page made and
// destroyed while phrases play.

#include "EffectPageTesting.h"

#include "Plugin/Processor/InsertChain.h"
#include "UI/Layout/EditFXSection.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace EffectPageTesting;
using UiTesting::Mouse;
using Velmo::Plugin::InsertChain;
using Velmo::UI::Components::BaseEditPanel;
using Velmo::UI::Layout::EditFXSection;

namespace
{
const juce::Identifier k_order{"processor_order"};

juce::Array<juce::var> names(std::initializer_list<const char*> list)
{
    juce::Array<juce::var> order;
    for (const auto* name : list)
        order.add(juce::String(name));
    return order;
}

class PageBench : public Bench
{
public:
    // The edit page's place for it on the canvas.
    inline static const juce::Rectangle<int> k_place{8, 465, 1208, 181};

    explicit PageBench(bool withKit = false) : Bench(withKit) { open(); }

    ~PageBench()
    {
        page.reset();
        UiTesting::pump();
    }

    void open()
    {
        page = std::make_unique<EditFXSection>(processor());
        page->setBounds(k_place);
        canvas().addAndMakeVisible(*page);
        UiTesting::pump();
    }

    BaseEditPanel& panel(const char* name) { return *page->findPanel(name); }

    juce::var storedOrder() { return processor().getState()[k_order]; }

    // The panels' left edges in the page, in the order of names.
    std::vector<int> xOf(std::initializer_list<const char*> list)
    {
        std::vector<int> xs;
        for (const auto* name : list)
            xs.push_back(panel(name).getX());
        return xs;
    }

    bool settled()
    {
        for (const auto* name : {"Noise", "Dynamic", "Reverb"})
            if (panel(name).isAnimating() || panel(name).isDragging())
                return false;
        return !page->isOrderChangePending();
    }

    void waitUntilSettled()
    {
        ASSERT_TRUE(UiTesting::pumpUntil([this] { return settled(); }));
    }

    // What the chain plays once it has swapped.
    juce::Array<juce::var> chainOrder()
    {
        for (int i = 0; i < 400 && (processor().getInsertChain().isChangingOrder() || i < 2); ++i)
            block();
        EXPECT_FALSE(processor().getInsertChain().isChangingOrder());
        return InsertChain::namesOf(processor().getInsertChain().getArrangement());
    }

    // The pointer on a panel's handle, in the canvas's coordinates (the handle moves with the
    // panel, the canvas does not).
    juce::Point<float> handleOf(const char* name)
    {
        auto& handle = panel(name).getDragHandle();
        return canvas().getLocalPoint(&handle, handle.getLocalBounds().getCentre()).toFloat();
    }

    // Presses a panel's handle; the button stays down.
    void press(const char* name)
    {
        m_pointer = handleOf(name);
        Mouse::move(canvas(), m_pointer);
        hold(m_pointer);
    }

    // Moves the pressed pointer by dx in steps.
    void dragBy(float dx, int steps = 12, const std::function<void()>& betweenSteps = {})
    {
        const auto from = m_pointer;
        for (int i = 1; i <= steps; ++i)
        {
            m_pointer = from.translated(dx * static_cast<float>(i) / static_cast<float>(steps), 0.0f);
            hold(m_pointer);
            if (betweenSteps)
                betweenSteps();
        }
    }

    void release() { Mouse::up(canvas(), m_pointer); }

    void dragAndDrop(const char* name, float dx, const std::function<void()>& betweenSteps = {})
    {
        press(name);
        dragBy(dx, 12, betweenSteps);
        release();
    }

    void screenshot(const juce::String& name) { Bench::screenshot(*page, name); }

    std::unique_ptr<EditFXSection> page;

private:
    // The framework's drag repeat moves a dragged panel to where the display's own pointer is,
    // which the test's pointer leaves alone: while the button is held, only the test moves it.
    void hold(juce::Point<float> at)
    {
        Mouse::down(canvas(), at);
        juce::Desktop::getInstance().beginDragAutoRepeat(0);
    }

    juce::Point<float> m_pointer;
};
} // namespace

TEST(EffectPage, ShowsTheChainsOrderAndOneExpandedPanelAtATime)
{
    PageBench bench;
    auto& page = *bench.page;
    EXPECT_EQ(page.getShownOrder(), names({"Noise", "Dynamic", "Reverb"}));
    EXPECT_EQ(bench.xOf({"Noise", "Dynamic", "Reverb"}), (std::vector<int>{0, 264, 528}));
    for (const auto* name : {"Noise", "Dynamic", "Reverb"})
        EXPECT_EQ(bench.panel(name).getWidth(), 264) << name;
    EXPECT_EQ(page.getGlobalPanel().getBounds(), juce::Rectangle<int>(792, 0, 416, 181));
    bench.screenshot("effect-page");

    struct WidthCase
    {
        const char* expand;
        std::vector<int> widths; // Noise, Dynamic, Reverb
        std::vector<int> xs;
    };
    const std::vector<WidthCase> cases{
        {"Noise", {584, 105, 105}, {0, 584, 689}},
        // Another panel expanding collapses the first without a click on it.
        {"Reverb", {105, 105, 584}, {0, 105, 210}},
        {"Dynamic", {105, 584, 105}, {0, 105, 689}},
    };
    for (const auto& widthCase : cases)
    {
        SCOPED_TRACE(widthCase.expand);
        auto& expand = bench.panel(widthCase.expand).getExpandButton();
        Mouse::click(expand, expand.getLocalBounds().getCentre().toFloat());
        UiTesting::pump();
        std::vector<int> widths;
        for (const auto* name : {"Noise", "Dynamic", "Reverb"})
        {
            widths.push_back(bench.panel(name).getWidth());
            EXPECT_EQ(bench.panel(name).isExpanded(), juce::String(name) == widthCase.expand) << name;
            EXPECT_EQ(bench.panel(name).getExpandButton().getToggleState(), juce::String(name) == widthCase.expand)
                << name;
        }
        EXPECT_EQ(widths, widthCase.widths);
        EXPECT_EQ(bench.xOf({"Noise", "Dynamic", "Reverb"}), widthCase.xs);
        EXPECT_EQ(page.getGlobalPanel().getX(), 794);
    }
    bench.screenshot("effect-page-dynamics-expanded");

    // Collapsed again: all three at 264.
    auto& expand = bench.panel("Dynamic").getExpandButton();
    Mouse::click(expand, expand.getLocalBounds().getCentre().toFloat());
    UiTesting::pump();
    EXPECT_EQ(page.getExpanded(), EditFXSection::NoneExpanded);
    EXPECT_EQ(bench.xOf({"Noise", "Dynamic", "Reverb"}), (std::vector<int>{0, 264, 528}));
    EXPECT_EQ(page.getPanelWidth("Delay"), 0);
}

TEST(EffectPage, DraggingAHandlePastTheNeighboursMiddleSwapsThem)
{
    PageBench bench;
    auto& noise = bench.panel("Noise");
    auto& dynamics = bench.panel("Dynamic");

    // Noise's centre (132) just short of the second slot's middle (396): nothing yet.
    bench.press("Noise");
    bench.dragBy(250.0f);
    EXPECT_TRUE(noise.isDragging());
    EXPECT_EQ(bench.storedOrder(), juce::var(names({"Noise", "Dynamic", "Reverb"})));
    EXPECT_EQ(noise.getBounds().getCentreX(), 382) << "the panel follows the pointer";

    // Past it: Dynamic moves to the first slot, Noise stays under the pointer.
    bench.dragBy(30.0f, 3);
    EXPECT_EQ(bench.storedOrder(), juce::var(names({"Dynamic", "Noise", "Reverb"})));
    EXPECT_EQ(noise.getBounds().getCentreX(), 412);
    EXPECT_TRUE(dynamics.isAnimating());
    EXPECT_EQ(dynamics.getTargetBounds().getX(), 0);
    UiTesting::pumpUntil([&] { return !dynamics.isAnimating(); });
    EXPECT_EQ(dynamics.getX(), 0);
    EXPECT_EQ(noise.getBounds().getCentreX(), 412) << "still under the pointer";
    bench.screenshot("effect-page-mid-drag");

    // Released: Noise slides into the second slot; the chain plays the new order.
    bench.release();
    bench.waitUntilSettled();
    EXPECT_EQ(bench.xOf({"Dynamic", "Noise", "Reverb"}), (std::vector<int>{0, 264, 528}));
    EXPECT_EQ(noise.getY(), 0);
    EXPECT_EQ(bench.chainOrder(), names({"Dynamic", "Noise", "Reverb"}));
    bench.screenshot("effect-page-dynamic-noise-reverb");

    // Dropped over its own slot: no write, and it animates home.
    int writes = 0;
    struct Writes : juce::ValueTree::Listener
    {
        explicit Writes(int& count) : counted(count) {}
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
        {
            counted += property == k_order ? 1 : 0;
        }
        int& counted;
    } listener(writes);
    bench.processor().getState().addListener(&listener);
    bench.press("Reverb");
    bench.dragBy(-100.0f);
    EXPECT_EQ(bench.panel("Reverb").getX(), 428);
    bench.release();
    EXPECT_TRUE(bench.panel("Reverb").isAnimating());
    bench.waitUntilSettled();
    bench.processor().getState().removeListener(&listener);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(bench.panel("Reverb").getX(), 528);

    // An expanded panel keeps its width while it is dragged; Reverb at 584 over two narrow slots.
    auto& expand = bench.panel("Reverb").getExpandButton();
    Mouse::click(expand, expand.getLocalBounds().getCentre().toFloat());
    UiTesting::pump();
    bench.dragAndDrop("Reverb", -460.0f);
    bench.waitUntilSettled();
    EXPECT_EQ(bench.storedOrder(), juce::var(names({"Reverb", "Dynamic", "Noise"})));
    EXPECT_EQ(bench.panel("Reverb").getWidth(), 584);
    EXPECT_EQ(bench.xOf({"Reverb", "Dynamic", "Noise"}), (std::vector<int>{0, 584, 689}));
}

// With a hard gate and a long reverb: reverb first, the gate cuts the tail; gate first, the reverb
// rings on. The page's drag decides which the chain plays.
TEST(EffectPage, TheDraggedOrderIsWhatTheChainPlays)
{
    PageBench bench(true);
    auto& rig = bench.rig();
    rig.set("dry", 0.0f);
    rig.set("wet", 100.0f);
    rig.set("Noise_power", 0.0f);
    rig.set("Dynamic_power", 1.0f);
    rig.set("Dynamic_mix", 100.0f);
    rig.set("dynamics_gate", 90.0f);
    rig.set("Reverb_power", 1.0f);
    rig.set("Reverb_mix", 100.0f);
    rig.set("reverb_length", 100.0f);
    rig.set("Reverb_outGain", -6.0f);
    const auto tail = [&]
    {
        rig.render(144000, ProcessorTesting::k_block);
        const auto output = rig.render(48000, ProcessorTesting::k_block,
                                       {{0, juce::MidiMessage::noteOn(1, ProcessorTesting::k_toneNote1k, 1.0f)},
                                        {4800, juce::MidiMessage::noteOff(1, ProcessorTesting::k_toneNote1k)}});
        // 300 ms after the hit.
        return static_cast<double>(output.getRMSLevel(0, 4800 + 14400, 4800));
    };

    bench.processor().setProcessorOrder(names({"Noise", "Reverb", "Dynamic"}));
    bench.waitUntilSettled();
    EXPECT_EQ(bench.chainOrder(), names({"Noise", "Reverb", "Dynamic"}));
    const double reverbFirst = tail();

    // Dynamics' handle dragged left past the middle of Reverb's slot.
    bench.dragAndDrop("Dynamic", -280.0f);
    bench.waitUntilSettled();
    EXPECT_EQ(bench.storedOrder(), juce::var(names({"Noise", "Dynamic", "Reverb"})));
    EXPECT_EQ(bench.chainOrder(), names({"Noise", "Dynamic", "Reverb"}));
    const double gateFirst = tail();
    EXPECT_GT(gateFirst, 1.0e-4);
    EXPECT_GT(ProcessorTesting::toDecibels(gateFirst),
              ProcessorTesting::toDecibels(std::max(reverbFirst, 1.0e-9)) + 20.0)
        << "gate first " << gateFirst << ", reverb first " << reverbFirst;
}

TEST(EffectPage, ThirtyDragsWithBlocksBetweenEndOnTheLastOrder)
{
    PageBench bench;
    juce::Array<juce::var> last;
    for (int drag = 0; drag < 30; ++drag)
    {
        // Whatever stands first goes past the middle of the second slot.
        const auto first = bench.page->getShownOrder()[0].toString();
        bench.dragAndDrop(first.toRawUTF8(), 280.0f, [&] { bench.block(); });
        bench.waitUntilSettled();
        last = bench.page->getShownOrder();
        ASSERT_EQ(last[1].toString(), first) << drag;
    }
    EXPECT_EQ(bench.storedOrder(), juce::var(last));
    EXPECT_EQ(bench.chainOrder(), last);
    const auto& slots = bench.page->getSlots();
    for (int i = 0; i < last.size(); ++i)
        EXPECT_EQ(bench.panel(last[i].toString().toRawUTF8()).getBounds(), slots[i]) << i;
}

TEST(EffectPage, ARestoredOrderAnimatesThePanelsIntoTheirSlots)
{
    PageBench bench;
    juce::MemoryBlock saved;
    bench.processor().setProcessorOrder(names({"Reverb", "Noise", "Dynamic"}));
    bench.processor().getStateInformation(saved);
    bench.processor().setProcessorOrder(names({"Noise", "Dynamic", "Reverb"}));
    bench.waitUntilSettled();

    bench.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_TRUE(bench.panel("Reverb").isAnimating()) << "animated, not moved at once";
    bench.waitUntilSettled();
    EXPECT_EQ(bench.xOf({"Reverb", "Noise", "Dynamic"}), (std::vector<int>{0, 264, 528}));
    EXPECT_EQ(bench.page->getGlobalPanel().getX(), 792);
    bench.screenshot("effect-page-reverb-noise-dynamic");

    // Restored on a host's thread: nothing moves until the message loop runs.
    bench.processor().setProcessorOrder(names({"Dynamic", "Reverb", "Noise"}));
    bench.processor().getStateInformation(saved);
    bench.processor().setProcessorOrder(names({"Reverb", "Noise", "Dynamic"}));
    bench.waitUntilSettled();
    std::thread host([&]
                     { bench.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); });
    host.join();
    EXPECT_EQ(bench.xOf({"Reverb", "Noise", "Dynamic"}), (std::vector<int>{0, 264, 528}));
    EXPECT_FALSE(bench.panel("Reverb").isAnimating());
    EXPECT_TRUE(bench.page->isOrderChangePending());
    bench.waitUntilSettled();
    EXPECT_EQ(bench.xOf({"Dynamic", "Reverb", "Noise"}), (std::vector<int>{0, 264, 528}));
}

// A damaged state: the page shows what the chain makes of it.
TEST(EffectPage, AStoredOrderThatIsNoOrderShowsWhatTheChainPlays)
{
    PageBench bench;
    const std::vector<juce::var> damaged{juce::var(names({"Reverb", "Reverb", "Bogus"})), juce::var("Reverb"),
                                         juce::var(7), juce::var(names({"Dynamic"})), juce::var()};
    for (const auto& value : damaged)
    {
        SCOPED_TRACE(value.toString());
        bench.processor().setProcessorOrder(names({"Dynamic", "Reverb", "Noise"}));
        bench.waitUntilSettled();
        if (value.isVoid())
            bench.processor().getState().removeProperty(k_order, nullptr);
        else
            bench.processor().getState().setProperty(k_order, value, nullptr);
        bench.waitUntilSettled();
        const auto played = bench.chainOrder();
        EXPECT_EQ(bench.page->getShownOrder(), played);
        for (int i = 0; i < played.size(); ++i)
            EXPECT_EQ(bench.panel(played[i].toString().toRawUTF8()).getX(), 264 * i) << i;
    }
    EXPECT_EQ(bench.page->getShownOrder(), names({"Noise", "Dynamic", "Reverb"})) << "a missing order is the default";
}

// Made and destroyed while the audio thread starts and ends phrases whose switches are on, and
// the order changes.
TEST(EffectPage, MadeAndDestroyedWhilePhrasesStartAndEnd)
{
    PageBench bench;
    auto& processor = bench.processor();
    {
        const PhrasesPlayingElsewhere phrases(bench);
        for (int round = 0; round < 20; ++round)
        {
            bench.page.reset();
            bench.open();
            processor.setProcessorOrder(round % 2 == 0 ? names({"Reverb", "Noise", "Dynamic"})
                                                       : names({"Noise", "Dynamic", "Reverb"}));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(15);
        }
    }
    bench.waitUntilSettled();
    EXPECT_EQ(bench.page->getShownOrder(), names({"Noise", "Dynamic", "Reverb"}));
}
