// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/BaseEditPanel.h"

#include "Dsp/DspParamSet.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <numbers>
#include <stdexcept>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Milliseconds between the repeated drag events requested while a panel is dragged. With them
// mouseDrag keeps running, and so keeps telling the parent where the panel is, even while the
// pointer rests.
constexpr int k_dragRepeatMs = 33;

// Turns an unknown effect name into an exception, so m_paramSet is never null in a constructed
// panel. It runs in the initializer list, where a throw ends construction before any child or
// listener has been added.
DspParamSet& paramSetOf(Plugin::PluginAudioProcessor& processor, const juce::Identifier& effectName)
{
    auto* set = processor.getDspParamSet(effectName.toString());
    if (set == nullptr)
        throw std::invalid_argument("no insert effect " + effectName.toString().toStdString());
    return *set;
}
} // namespace

// m_effectName takes over the argument and is then used to look up m_paramSet. That works because
// the class declares m_effectName before m_paramSet, and members initialize in declaration order.
BaseEditPanel::BaseEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectName)
    : juce::Component(title),
      m_processor(processor),
      m_parameters(processor.getParameterManager()),
      m_effectName(std::move(effectName)),
      m_paramSet(&paramSetOf(processor, m_effectName)),
      m_edge(Style::Artwork::getImage("effect_edge_png")),
      m_locks(processor)
{
    m_dragHandle.setTooltip("Draggable Handle : Click and drag this to reorder the effects in the signal chain.");
    m_dragHandle.setClickingTogglesState(false);
    // The handle's mouse events also arrive at this panel's own mouse methods, which tell the
    // sources apart by eventComponent.
    m_dragHandle.addMouseListener(this, false);
    addAndMakeVisible(m_dragHandle);

    m_title.setText(title, juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, Palette::MID_GREY);
    m_title.setFont(Style::getFont(Style::Face::NexaHeavy, 16.0f));
    m_title.setJustificationType(juce::Justification::left);
    m_title.setTooltip("Bypass Toggle : Turn the effect on or off.");
    addAndMakeVisible(m_title);

    m_expandButton.setTooltip("Expand/Collapse Effect Window : Click this to expand and collapse each effect panel "
                              "to display or hide additional controls.");
    m_expandButton.onClick = [this] { expandClicked(); };
    addAndMakeVisible(m_expandButton);

    auto& power = m_paramSet->getParam(DspParamSet::Power);
    m_bypass = std::make_unique<VelmoIconButton2>(5, &power, &m_parameters, false);
    m_bypass->setTooltip("Bypass Toggle : Turn the effect on or off.");
    addAndMakeVisible(*m_bypass);
    m_bound.emplace_back(m_bypass.get(), power.id);

    const auto addFader = [this](std::unique_ptr<VelmoLinearSlider>& fader, const char* caption,
                                 DspParamSet::Parameter which, const char* help)
    {
        auto& param = m_paramSet->getParam(which);
        fader = std::make_unique<VelmoLinearSlider>(caption, &param, &m_parameters);
        fader->setTooltip(help);
        // Lets mouseMove and mouseExit notice when the pointer is over a fader. The destructor
        // takes this listener off again.
        fader->addMouseListener(this, false);
        addAndMakeVisible(*fader);
        m_bound.emplace_back(fader.get(), param.id);
    };
    addFader(m_input, "In", DspParamSet::InputGain, "In : Adjust the input level in dB.");
    addFader(m_output, "Out", DspParamSet::OutputGain, "Out : Adjust the output level in dB.");

    // Later changes of the power parameter reach the title through this attachment. The direct
    // call after it gives the title the shade for the value the parameter already has.
    m_powerFollower =
        std::make_unique<ParameterManagerAttachment>(m_parameters, power.id, [this](float value) { showPower(value); });
    showPower(m_parameters.getRawValue(power.id));
}

BaseEditPanel::~BaseEditPanel()
{
    // The animator moves this panel itself, so it has to stop before the children go. Passing
    // false leaves the panel where it is and does not jump it to the final bounds.
    m_animator.cancelAllAnimations(false);
    m_dragHandle.removeMouseListener(this);
    m_input->removeMouseListener(this);
    m_output->removeMouseListener(this);
}

// Changes no bounds: the panel keeps its width, and the expand button its place, until the parent
// resizes it.
void BaseEditPanel::collapse()
{
    m_expanded = false;
    m_expandButton.setToggleState(false, juce::dontSendNotification);
    updateVisibility();
}

void BaseEditPanel::animateToBounds(juce::Rectangle<int> bounds)
{
    // Stored before the held check, so that a panel still in the hand finds its newest target in
    // mouseUp.
    m_targetBounds = bounds;
    if (isHeld())
        return;
    // Ends fully opaque and moves the panel itself, not a proxy image. The end speed of 0.25
    // against a start speed of 1.0 makes it slow down on arrival.
    m_animator.animateComponent(this, bounds, 1.0f, k_animationMs, false, 1.0, 0.25);
}

bool BaseEditPanel::isAnimating() const
{
    // The animator takes a non-const pointer but only compares it with the components it is
    // moving.
    return m_animator.isAnimating(const_cast<BaseEditPanel*>(this));
}

bool BaseEditPanel::isHeld() const
{
    // Children count too, because the press that drags the panel lands on the handle, a child.
    return isMouseButtonDown(true);
}

void BaseEditPanel::registerModulatedControl(juce::Component& control, SequencerParamSet::Params target)
{
    m_locks.add(control, target);
}

// Scans the bindings in the order they were added. A control bound to two parameters has two
// entries and is found by either id.
juce::Component* BaseEditPanel::getControlFor(const juce::String& paramId) const
{
    const auto found =
        std::find_if(m_bound.begin(), m_bound.end(), [&paramId](const auto& bound) { return bound.second == paramId; });
    return found != m_bound.end() ? found->first : nullptr;
}

VelmoRotarySlider2& BaseEditPanel::addKnob(Area area, juce::String caption, ParameterManager::ParamData& param,
                                           bool small, const juce::String& help)
{
    auto knob = std::make_unique<VelmoRotarySlider2>(std::move(caption), &param, m_parameters, true);
    knob->setKnobStyle(small ? 1 : 0);
    knob->setTooltip(help);
    return addControl(area, std::move(knob), param.id);
}

// m_mode stays null in a panel that never calls this, which is why resized checks it.
void BaseEditPanel::addModeSelector(const juce::String& help)
{
    auto& mode = m_paramSet->getParam(DspParamSet::Mode);
    m_mode = &addControl(Area::Main, std::make_unique<FXModeComboBox>(juce::String(), &mode, &m_parameters), mode.id);
    m_mode->setTooltip(help);
}

void BaseEditPanel::keep(Area area, std::unique_ptr<juce::Component> control, const juce::String& paramId)
{
    // Added hidden; updateVisibility at the end shows it if its area is showing. The area list and
    // the bindings hold plain pointers, which stay valid because m_controls owns the object and
    // moving the unique_ptr does not move the control.
    addChildComponent(*control);
    (area == Area::Main ? m_mainControls : m_expandedControls).push_back(control.get());
    if (paramId.isNotEmpty())
        m_bound.emplace_back(control.get(), paramId);
    m_controls.push_back(std::move(control));
    updateVisibility();
}

void BaseEditPanel::expandClicked()
{
    // The state flips before the callback, which may resize the panel at once. The button is
    // placed afterwards, from whatever width the panel then has.
    m_expanded = !m_expanded;
    if (onExpandChanged)
        onExpandChanged(this, m_expanded);
    m_expandButton.setBounds(expandButtonBounds());
    updateVisibility();
    repaint();
}

juce::Rectangle<int> BaseEditPanel::expandButtonBounds() const
{
    if (m_narrow)
        return {57, 12, 32, 32};
    // Only the exact expanded width moves the button to the far right. At 400 px, halfway through
    // an animation, it still sits at x 216, inside the normal 264 px.
    return getWidth() == k_expandedWidth ? juce::Rectangle<int>{532, 12, 32, 32}
                                         : juce::Rectangle<int>{216, 12, 32, 32};
}

void BaseEditPanel::updateVisibility()
{
    for (auto* control : m_mainControls)
        control->setVisible(!m_narrow);
    for (auto* control : m_expandedControls)
        control->setVisible(!m_narrow && m_expanded);
}

void BaseEditPanel::showPower(float power)
{
    // The parameter is a float used as a switch: 1.0 gives the full title colour, 0.0 the same
    // colour at half opacity.
    m_title.setColour(juce::Label::textColourId, Palette::MID_GREY.withAlpha(power > 0.5f ? 1.0f : 0.5f));
}

void BaseEditPanel::resized()
{
    const int width = getWidth();
    // A width of 263 is already narrow and 264 is not, so a shrinking panel switches layout at its
    // first step below the normal width.
    m_narrow = width <= k_normalWidth - 1;
    // At 584 px the area covers x 264 to 584. At other widths it is empty and far to the left, so
    // nothing placed by it can show.
    m_expandedArea = width == k_expandedWidth ? juce::Rectangle<int>(k_normalWidth, 0, 320, getHeight())
                                              : juce::Rectangle<int>(-1000, 0, 0, 0);
    m_expandButton.setBounds(expandButtonBounds());
    if (m_narrow)
    {
        m_dragHandle.setBounds(15, 18, 20, 20);
        m_title.setBounds(41, 140, 120, 24);
        // A quarter turn anticlockwise about the label's top left corner. The 120 x 24 label then
        // covers x 41 to 65 and y 20 to 140 and reads upwards, ending right above the bypass
        // button at y 140.
        m_title.setTransform(juce::AffineTransform::rotation(-std::numbers::pi_v<float> / 2.0f, 41.0f, 140.0f));
        m_bypass->setBounds(41, 140, 24, 24);
        m_expandButton.setToggleState(false, juce::dontSendNotification);
    }
    else
    {
        m_dragHandle.setBounds(10, 18, 20, 20);
        // The rotation from the narrow layout has to go, or the title would stay upright beside
        // the handle.
        m_title.setTransform({});
        m_title.setBounds(50, 16, 120, 24);
        m_bypass->setBounds(28, 16, 24, 24);
    }
    if (m_mode != nullptr)
        m_mode->setBounds(73, 47, 121, 34);
    // Both faders lie beyond x 264, so at normal width the panel's edge clips them away without
    // hiding them. They are 50 px wide but only 28 px apart, so they share the strip from x 523 to
    // 545.
    m_input->setBounds(495, 50, 50, 121);
    m_output->setBounds(523, 50, 50, 121);
    // The subclass places its controls after the frame, and visibility follows last because it
    // depends on m_narrow, set above.
    layoutControls();
    updateVisibility();
}

void BaseEditPanel::paint(juce::Graphics& g)
{
    const auto height = static_cast<float>(getHeight());
    g.setOpacity(1.0f);
    g.drawImage(m_edge, {0.0f, 0.0f, 1.0f, height});
    g.drawImage(m_edge, {static_cast<float>(getWidth() - 1), 0.0f, 1.0f, height});
    if (m_expanded && !m_narrow)
    {
        g.setColour(juce::Colours::black.withAlpha(0.05f));
        // A faint divider 107 px high, centred on the left edge of the expanded area. While that
        // area is parked at x -1000 the line falls outside the panel.
        g.fillRect(juce::Rectangle<int>(m_expandedArea.getX(), 0, 1, 107)
                       .withCentre({m_expandedArea.getX(), m_expandedArea.getCentreY()}));
    }
}

void BaseEditPanel::mouseDown(const juce::MouseEvent& e)
{
    // The dragger notes which point of the panel was pressed, so that dragComponent can keep that
    // point under the pointer.
    if (e.eventComponent == &m_dragHandle)
        m_dragger.startDraggingComponent(this, e.getEventRelativeTo(this));
}

void BaseEditPanel::mouseDrag(const juce::MouseEvent& e)
{
    // Only the first event has to come from the handle. Drags that start on a fader return here
    // without lifting the panel.
    if (!m_dragging)
    {
        // The lift: the panel moves from the next event on.
        if (e.eventComponent != &m_dragHandle)
            return;
        m_dragging = true;
        beginDragAutoRepeat(k_dragRepeatMs);
        // Puts the lifted panel above its neighbours without giving it keyboard focus.
        toFront(false);
        return;
    }
    const auto relative = e.getEventRelativeTo(this);
    m_dragger.dragComponent(this, relative, nullptr);
    beginDragAutoRepeat(k_dragRepeatMs);
    // The event is converted again because dragComponent has just moved the panel, and the earlier
    // position was measured from its old place.
    if (auto* parent = getParentComponent())
        parent->mouseDrag(e.getEventRelativeTo(this));
}

void BaseEditPanel::mouseUp(const juce::MouseEvent& e)
{
    // Read before m_dragging is cleared. A plain click on the handle counts as well, so a panel
    // whose animation was held back by the press still travels to its target. An empty target
    // means none was set, and the panel stays.
    const bool endsDrag = m_dragging || e.eventComponent == &m_dragHandle;
    m_dragging = false;
    if (endsDrag && !isHeld() && !m_targetBounds.isEmpty())
        animateToBounds(m_targetBounds);
}

void BaseEditPanel::mouseMove(const juce::MouseEvent& e)
{
    // The faders' text boxes overlap: over one, the other hides its text.
    m_output->setActive(e.eventComponent != m_input.get());
    m_input->setActive(e.eventComponent != m_output.get());
    m_input->repaint();
    m_output->repaint();
}

void BaseEditPanel::mouseExit(const juce::MouseEvent& e)
{
    // Leaving another component changes nothing; leaving either fader makes both active again.
    if (e.eventComponent != m_input.get() && e.eventComponent != m_output.get())
        return;
    m_input->setActive(true);
    m_output->setActive(true);
    m_input->repaint();
    m_output->repaint();
}
} // namespace Velmo::UI::Components
