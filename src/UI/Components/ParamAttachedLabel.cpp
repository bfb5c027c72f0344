// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/ParamAttachedLabel.h"

#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

// A label that rests on a parameter's name and shows its value text while hovered. mouseEnter and
// mouseExit switch the text, the m_hovered flag and a 30 Hz timer together. parameterChanged does
// nothing unless hovered; otherwise it triggers an async update on the message thread or, on
// another thread, sets a flag the timer collects, and both routes end in handleAsyncUpdate. When
// the text editor closes, valueForTypedText parses the typed text and a match is written to the
// parameter as one gesture. LabelWithPaths is independent of all this and just draws a caption
// with a bracket.
ParamAttachedLabel::ParamAttachedLabel(ParameterManager& manager, const juce::String& paramId, int textJustification,
                                       const juce::String& displayName)
    : m_manager(manager), m_paramId(paramId), m_displayName(displayName)
{
    // The parameter is used without a null check, so paramId has to name an existing one. The
    // large length limit keeps its name from being cut short.
    if (m_displayName.isEmpty())
        m_displayName = m_manager.getParameter(m_paramId)->getName(10000);
    m_manager.getValueTreeState()->addParameterListener(m_paramId, this);
    setFont(Style::getDefaultTypeface().withPointHeight(14.0f));
    setColour(juce::Label::textColourId, Palette::MID_GREY);
    setColour(juce::Label::textWhenEditingColourId, Palette::MID_GREY);
    // Arguments in order: no editing on a single click, editing on a double-click, and losing
    // focus keeps the typed text instead of discarding it.
    setEditable(false, true, false);
    setText(m_displayName, juce::sendNotificationSync);
    setJustificationType(juce::Justification(textJustification));
    setLookAndFeel(&m_lnf);
}

ParamAttachedLabel::~ParamAttachedLabel()
{
    // Unregistered before the timer and the pending update are stopped, so that no later parameter
    // change can start a new update behind them.
    m_manager.getValueTreeState()->removeParameterListener(m_paramId, this);
    // A change still waiting for the message thread is dropped with the label.
    stopTimer();
    cancelPendingUpdate();
    // m_lnf is a member and dies before the Label base does, so the label has to let go of it
    // here.
    setLookAndFeel(nullptr);
}

void ParamAttachedLabel::mouseEnter(const juce::MouseEvent&)
{
    if (!isBeingEdited())
        showValueText();
}

void ParamAttachedLabel::mouseExit(const juce::MouseEvent&)
{
    if (!isBeingEdited())
        showName();
}

void ParamAttachedLabel::showValueText()
{
    // Set before the value is read below: parameterChanged ignores changes while this is false, so
    // one arriving in between would otherwise be lost.
    m_hovered = true;
    // A flag left from an earlier hover is stale, as the text is read afresh below.
    m_changedElsewhere = false;
    startTimerHz(30);
    setText(m_manager.getParameter(m_paramId)->getCurrentValueAsText(), juce::sendNotificationSync);
}

void ParamAttachedLabel::showName()
{
    // An async update that is already posted finds this false and leaves the name in place.
    m_hovered = false;
    stopTimer();
    setText(m_displayName, juce::sendNotificationSync);
}

void ParamAttachedLabel::parameterChanged(const juce::String&, float)
{
    if (!m_hovered.load(std::memory_order_relaxed))
        return;
    // triggerAsyncUpdate merges a burst of changes into one callback, so the text is built once
    // for several of them.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        m_changedElsewhere.store(true, std::memory_order_relaxed);
}

void ParamAttachedLabel::timerCallback()
{
    // Reading and clearing in one step keeps a change that lands while the text is being fetched:
    // it sets the flag again and the next tick shows it.
    if (m_changedElsewhere.exchange(false, std::memory_order_relaxed))
        handleAsyncUpdate();
}

void ParamAttachedLabel::handleAsyncUpdate()
{
    if (m_hovered && !isBeingEdited())
        setText(m_manager.getParameter(m_paramId)->getCurrentValueAsText(), juce::sendNotificationSync);
}

std::optional<float> ParamAttachedLabel::valueForTypedText(const juce::RangedAudioParameter& parameter,
                                                           const juce::String& text)
{
    const auto typed = text.trim();
    if (typed.isEmpty())
        return std::nullopt;
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        // The plain value of a choice parameter is its index: with the choices Off, Slow and Fast,
        // typing " slow " returns 1.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].trim().equalsIgnoreCase(typed))
                return static_cast<float>(i);
        return std::nullopt;
    }
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        // The parameter's own texts for 1 and 0 count beside the common words, without regard to
        // case. The on list is tested first, so a word in both lists means on.
        const juce::StringArray onWords{"on", "true", "yes", "1", parameter.getText(1.0f, 100).trim()};
        const juce::StringArray offWords{"off", "false", "no", "0", parameter.getText(0.0f, 100).trim()};
        if (onWords.contains(typed, true))
            return 1.0f;
        if (offWords.contains(typed, true))
            return 0.0f;
        return std::nullopt;
    }
    // Number parsing commonly turns a word without digits into 0, which would move the parameter
    // on a typing slip.
    if (!typed.containsAnyOf("0123456789"))
        return std::nullopt;
    // getValueForText returns a normalised value, while the other branches and setValue use plain
    // ones. On a linear range of 0 to 200, "50" becomes 0.25 and then 50 again.
    return parameter.convertFrom0to1(parameter.getValueForText(typed));
}

juce::TextEditor* ParamAttachedLabel::createEditorComponent()
{
    auto* textEditor = new juce::TextEditor(getName());
    textEditor->applyFontToAllText(getFont());
    copyAllExplicitColoursTo(*textEditor);
    textEditor->setBorder(juce::BorderSize<int>(0, 1, 2, 0));
    textEditor->setJustification(getJustificationType());
    textEditor->applyColourToAllText(Palette::MID_GREY);
    return textEditor;
}

void ParamAttachedLabel::editorAboutToBeHidden(juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden(textEditor);
    // Has to be read before the label's own text is put back into the editor below.
    const auto typed = textEditor->getText();
    // The typed text never becomes the label's text.
    textEditor->setText(getText(), true);
    auto* parameter = m_manager.getParameter(m_paramId);
    // Text that names no value leaves the parameter untouched and opens no gesture.
    if (const auto value = valueForTypedText(*parameter, typed))
    {
        // One complete gesture, as hosts expect of every edit.
        m_manager.beginChangeGesture(m_paramId);
        m_manager.setValue(m_paramId, *value, true);
        m_manager.endChangeGesture(m_paramId);
    }
    // The name returns even with the pointer still on the label; showName also clears m_hovered,
    // so the value stays hidden until the next mouseEnter or showValueText.
    if (!isBeingEdited())
        showName();
}

LabelWithPaths::LabelWithPaths(const juce::String& text)
{
    setEditable(false, false, false);
    setText(text, juce::dontSendNotification);
    setJustificationType(juce::Justification::centred);
}

void LabelWithPaths::paint(juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The caption takes the top 20 px, or the whole height of a lower label; the bracket starts
    // beneath it and needs another 16 px.
    const auto s = std::min(20, h);
    g.setColour(Palette::MID_GREY);
    g.setFont(Style::getDefaultTypeface().withPointHeight(12.0f));
    g.drawText(getText(), juce::Rectangle<int>(0, 0, w, s), juce::Justification::centred, true);

    const auto half = static_cast<float>(w / 2);
    const auto top = static_cast<float>(s);
    const auto right = static_cast<float>(w - 1);
    juce::Path left;
    // The left path also carries the middle stem. The right one starts at the junction, since
    // stroking the stem twice in a translucent colour would darken it. At 100 by 40 the stem runs
    // from y 19 to 28 at x 50, and the arms end at y 36.
    left.startNewSubPath(half, top - 1.0f);
    left.lineTo(half, top + 8.0f);
    left.lineTo(1.0f, top + 8.0f);
    left.lineTo(1.0f, top + 16.0f);
    juce::Path rightPath;
    rightPath.startNewSubPath(half, top + 8.0f);
    rightPath.lineTo(right, top + 8.0f);
    rightPath.lineTo(right, top + 16.0f);
    g.setColour(juce::Colours::black.withAlpha(0.1f));
    g.strokePath(left, juce::PathStrokeType(1.0f));
    g.strokePath(rightPath, juce::PathStrokeType(1.0f));
}
} // namespace Velmo::UI::Components
