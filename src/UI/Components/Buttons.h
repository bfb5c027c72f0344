// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The editor's small buttons. Each paints itself completely; the bound ones keep their toggle
// state and their parameter in step both ways, one gesture per click.
namespace Velmo::UI::Components
{
// An icon toggle of the main page, the effect panels, the bank browser and the sample editor.
class VelmoIconButton : public juce::ToggleButton
{
public:
    explicit VelmoIconButton(int iconType);

    void paint(juce::Graphics&) override;

    int getIconType() const { return m_iconType; }
    const juce::Image& getOnImage() const { return m_onImage; }
    const juce::Image& getOffImage() const { return m_offImage; }

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    int m_iconType;
};

// An icon toggle that may be bound to a parameter: bypass, Loop, Pendulum, lock and link.
class VelmoIconButton2 : public juce::ToggleButton
{
public:
    VelmoIconButton2(int iconType, const ParameterManager::ParamData* param, ParameterManager* manager, bool boxed);

    void paint(juce::Graphics&) override;

    const ParameterManager::ParamData* getParamData() const { return m_param; }
    int getIconType() const { return m_iconType; }
    bool dimsOnHover() const { return m_hoverDimming; }
    const juce::Image& getOnImage() const { return m_onImage; }
    const juce::Image& getOffImage() const { return m_offImage; }

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    int m_iconType;
    bool m_hoverDimming;
    const ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ButtonAttachment> m_attachment;
    bool m_boxed;
};

// A squared icon button of the phrase editor; only its centred 32 x 32 square takes the mouse.
class VelmoSquaredButton : public juce::ToggleButton
{
public:
    VelmoSquaredButton(int iconType, juce::String paramId, ParameterManager* manager);

    void paint(juce::Graphics&) override;
    bool hitTest(int x, int y) override;

    int getIconType() const { return m_iconType; }
    const juce::Image& getOnImage() const { return m_onImage; }
    const juce::Image& getOffImage() const { return m_offImage; }
    const juce::Image& getShadowImage() const { return m_shadowImage; }

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    juce::Image m_shadowImage;
    int m_iconType;
    juce::String m_paramId;
    ParameterManager* m_manager;
    std::unique_ptr<ButtonAttachment> m_attachment;
};

// A pill-shaped text toggle bound to a parameter.
class VelmoTwoStateButton : public juce::ToggleButton
{
public:
    VelmoTwoStateButton(juce::String name, const ParameterManager::ParamData* param, ParameterManager* manager);

    void paint(juce::Graphics&) override;

private:
    juce::Font m_font;
    const ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ButtonAttachment> m_attachment;
    juce::Image m_shadowImage;
};

// The pill toggle with an icon in front of its text.
class VelmoFullscreenButton : public juce::ToggleButton
{
public:
    explicit VelmoFullscreenButton(juce::String name);

    void paint(juce::Graphics&) override;
    void enablementChanged() override;

    const juce::Drawable* getIcon() const { return m_icon.get(); }
    // Where the last paint drew the icon and the name's letters, and which letters.
    juce::Rectangle<float> getIconBounds() const { return m_drawnIcon; }
    juce::Rectangle<float> getTextBounds() const { return m_drawnText; }
    juce::String getDrawnText() const { return m_drawnLetters; }

private:
    juce::Font m_font;
    std::unique_ptr<juce::Drawable> m_icon;
    juce::Image m_shadowImage;
    juce::Rectangle<float> m_drawnIcon;
    juce::Rectangle<float> m_drawnText;
    juce::String m_drawnLetters;
};

// A switch drawn from four images (off, off hovered, on, on hovered), bound to a parameter.
class VelmoTwoStateSwitch : public juce::ToggleButton
{
public:
    VelmoTwoStateSwitch(juce::String name, const ParameterManager::ParamData* param, ParameterManager* manager);

    void paint(juce::Graphics&) override;

    const ParameterManager::ParamData* getParamData() const { return m_param; }

private:
    juce::Image m_offImage;
    juce::Image m_offHoverImage;
    juce::Image m_onImage;
    juce::Image m_onHoverImage;
    const ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ButtonAttachment> m_attachment;
};

// The velocity toggle of the phrase editor.
class VelmoVelocityToggleButton : public juce::ToggleButton
{
public:
    VelmoVelocityToggleButton(ParameterManager* manager, juce::String paramId);

    void paint(juce::Graphics&) override;
    void resized() override {}

private:
    ParameterManager* m_manager;
    juce::String m_paramId;
    juce::Image m_onImage;
    juce::Image m_offImage;
    std::unique_ptr<ButtonAttachment> m_attachment;
};

// A cross that calls onClick on every mouse-up on it.
class VelmoCloseButton : public juce::Component
{
public:
    VelmoCloseButton();

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent&) override;

    std::function<void()> onClick;

private:
    juce::Path m_cross;
};

// The octave buttons of the keyboard; their name is icon-font glyphs (see Style::k_iconPlus).
class OctaveButton : public juce::TextButton
{
public:
    explicit OctaveButton(juce::String glyphs);

    void paint(juce::Graphics&) override;

    static juce::Font getIconFont();
};

// A page tab drawn as its name.
class TabButton : public juce::TextButton
{
public:
    explicit TabButton(juce::String name);

    void paint(juce::Graphics&) override;
};
} // namespace Velmo::UI::Components
