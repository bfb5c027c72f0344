// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts the framework's own widgets draw, each with the colour its look-and-feel gives it and
// the ground it lands on, as those widgets paint them (disabled texts faded as the framework fades
// them), and the contrast between the two as the accessibility guidelines measure it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

namespace UiTesting
{
inline double relativeLuminance(juce::Colour colour)
{
    const auto linear = [](juce::uint8 channel)
    {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.getRed()) + 0.7152 * linear(colour.getGreen()) + 0.0722 * linear(colour.getBlue());
}

inline double contrastRatio(juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextOnGround
{
    juce::String where;
    juce::Colour text;
    juce::Colour ground;

    double ratio() const { return contrastRatio(text, ground); }
};

// The opaque colour c is seen as, over ground.
inline juce::Colour over(juce::Colour c, juce::Colour ground)
{
    return ground.overlaidWith(c).withAlpha(1.0f);
}

// What a component paints behind its children and its text, over what lies below it.
inline juce::Colour groundOf(juce::Component& c, juce::Colour windowGround)
{
    juce::Colour below = windowGround;
    if (auto* parent = c.getParentComponent())
        below = groundOf(*parent, windowGround);
    if (auto* list = dynamic_cast<juce::ListBox*>(&c))
        return over(list->findColour(juce::ListBox::backgroundColourId), below);
    if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
        return over(box->findColour(juce::ComboBox::backgroundColourId), below);
    if (auto* button = dynamic_cast<juce::TextButton*>(&c))
    {
        const auto id =
            button->getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId;
        return over(button->findColour(id).withMultipliedAlpha(button->isEnabled() ? 1.0f : 0.5f), below);
    }
    if (auto* label = dynamic_cast<juce::Label*>(&c))
        return over(label->findColour(juce::Label::backgroundColourId), below);
    if (auto* window = dynamic_cast<juce::ResizableWindow*>(&c))
        return over(window->getBackgroundColour(), below);
    return below;
}

inline juce::String describe(juce::Component& c, const juce::String& text)
{
    return juce::String(typeid(c).name()) + " \"" + text + "\"";
}

// Every text drawn by the labels, buttons and lists under root, root included.
inline void collectTexts(juce::Component& root, juce::Colour windowGround, std::vector<TextOnGround>& texts,
                         const juce::Component* skipped = nullptr)
{
    if (!root.isVisible() || &root == skipped)
        return;
    const auto ground = groundOf(root, windowGround);
    const float enabledAlpha = root.isEnabled() ? 1.0f : 0.5f;
    if (auto* label = dynamic_cast<juce::Label*>(&root); label != nullptr && label->getText().isNotEmpty())
        texts.push_back({describe(root, label->getText()),
                         over(label->findColour(juce::Label::textColourId).withMultipliedAlpha(enabledAlpha), ground),
                         ground});
    if (auto* button = dynamic_cast<juce::TextButton*>(&root);
        button != nullptr && button->getButtonText().isNotEmpty())
    {
        const auto id = button->getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
        texts.push_back({describe(root, button->getButtonText()),
                         over(button->findColour(id).withMultipliedAlpha(enabledAlpha), ground), ground});
    }
    if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&root);
        toggle != nullptr && toggle->getButtonText().isNotEmpty())
        texts.push_back(
            {describe(root, toggle->getButtonText()),
             over(toggle->findColour(juce::ToggleButton::textColourId).withMultipliedAlpha(enabledAlpha), ground),
             ground});
    if (auto* list = dynamic_cast<juce::ListBox*>(&root))
    {
        auto* model = list->getModel();
        if (model != nullptr && model->getNumRows() > 0)
            // Rows of items switched off are drawn at 0.6 of the text colour.
            texts.push_back({describe(root, "rows"),
                             over(list->findColour(juce::ListBox::textColourId).withMultipliedAlpha(0.6f), ground),
                             ground});
        else
            // The framework's lists say they have nothing in a grey of their own.
            texts.push_back({describe(root, "no items"), juce::Colours::grey, ground});
    }
    if (auto* window = dynamic_cast<juce::DocumentWindow*>(&root);
        window != nullptr && !window->isUsingNativeTitleBar() && window->getName().isNotEmpty())
        texts.push_back({describe(root, window->getName()),
                         over(window->findColour(juce::DocumentWindow::textColourId), ground), ground});
    for (auto* child : root.getChildren())
        collectTexts(*child, windowGround, texts, skipped);
}

// skipped, with everything below it, is left out: an editor whose texts stand on its own pictures.
inline std::vector<TextOnGround> textsUnder(juce::Component& root, juce::Colour windowGround,
                                            const juce::Component* skipped = nullptr)
{
    std::vector<TextOnGround> texts;
    collectTexts(root, windowGround, texts, skipped);
    return texts;
}
} // namespace UiTesting
