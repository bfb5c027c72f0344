// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Preset/FavoriteBinding.h"
#include "UI/Preset/Scalable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The small buttons of the preset bar: the heart of the preset combo, the save toggle and the
// tooltip switch, and the catcher that closes the bar's pop-ups on a click elsewhere.
namespace Velmo::UI::Preset
{
// A toggle drawn from four images: off, off with the pointer over it, on, on with the pointer
// over it. A pressed button shows its normal image. With a base size set, the images are drawn
// that size times the scale, centred.
class FourStateButton : public juce::Button, public Scalable
{
public:
    explicit FourStateButton(const juce::String& name);

    void paintButton(juce::Graphics&, bool isHighlighted, bool isDown) override;

    // Where the image goes, in the button's coordinates.
    juce::Rectangle<float> getImageArea() const;
    // The image that paints now, by the state and the pointer.
    const juce::Image& imageFor(bool isHighlighted, bool isDown) const;

protected:
    juce::Image m_offNormal;
    juce::Image m_offOver;
    juce::Image m_onNormal;
    juce::Image m_onOver;
    float m_baseWidth = 0.0f;
    float m_baseHeight = 0.0f;
};

// The heart of the preset combo: it marks the shown preset (every preset of its name) as a
// favourite and follows the favourites however they change.
class FavoriteButton : public FourStateButton
{
public:
    using Preset = Velmo::Plugin::PresetManager::Preset;

    FavoriteButton(const Preset& preset, Velmo::Plugin::FavoritesManager& favorites);

    void setPreset(const Preset& preset) { m_binding.setPreset(preset); }
    const Preset& getPreset() const { return m_binding.getPreset(); }

private:
    FavoriteBinding m_binding;
};

// A toggle drawn as one of two white icons recoloured: the outline one or the filled one.
class IconToggle : public juce::ToggleButton
{
public:
    IconToggle(const char* outlineName, const char* filledName, float iconSize);

    void paintButton(juce::Graphics&, bool isHighlighted, bool isDown) override;

    // The icon box: the bounds less 5 each side, at most the icon size, centred.
    juce::Rectangle<float> getIconArea() const;

    virtual juce::Colour colourFor(bool isHighlighted) const = 0;
    virtual bool showsFilled(bool isHighlighted, bool isDown) const = 0;

private:
    std::unique_ptr<juce::Drawable> m_outline;
    std::unique_ptr<juce::Drawable> m_filled;
    float m_iconSize;
};

// The tooltip switch.
class InfoButton : public IconToggle
{
public:
    InfoButton();

    juce::Colour colourFor(bool isHighlighted) const override;
    bool showsFilled(bool isHighlighted, bool isDown) const override;
};

// The toggle that opens and closes the save screen (not the dialog's own Save button).
class SaveButton : public IconToggle
{
public:
    SaveButton();

    juce::Colour colourFor(bool isHighlighted) const override;
    bool showsFilled(bool isHighlighted, bool isDown) const override;
};

// Covers the canvas while the preset browser or the save screen is open: a click anywhere else
// hides the catcher and then closes them through the callback.
class WindowCloserComponent : public juce::Component
{
public:
    WindowCloserComponent() = default;

    void mouseDown(const juce::MouseEvent&) override;

    std::function<void()> onClose;
};
} // namespace Velmo::UI::Preset
