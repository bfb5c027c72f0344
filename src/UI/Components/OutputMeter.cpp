// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/OutputMeter.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Draws a two-channel level meter with a volume handle below it, and a small caret button. The
// refresh timer polls the level source, turns levels into positions from 0 to 1 and moves the
// bars; four more timers end the hold marks and clip lamps, and the bars are repainted only when
// their drawn state changes. Volume takes a separate path: drags and double clicks write the
// parameter through the manager inside change gestures, and the attachment calls followVolume() to
// bring the handle back in line with the parameter.
juce::NormalisableRange<float> meterScale()
{
    juce::NormalisableRange<float> scale(-60.0f, 0.0f, 0.01f);
    // Puts -18 dB at the middle of the bar, which gives the louder levels more room than a linear
    // decibel scale would.
    scale.setSkewForCentre(-18.0f);
    return scale;
}

// Fills the whole pill but clips it to one part, so the ends stay round while a cut inside the
// pill is straight. The clip grows outward to whole pixels: an edge at 17.25 is drawn up to 18.
void fillPillWithin(juce::Graphics& g, juce::Rectangle<float> pill, juce::Rectangle<float> clip, juce::Colour colour)
{
    if (clip.isEmpty())
        return;
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(clip.getSmallestIntegerContainer());
    g.setColour(colour);
    g.fillRoundedRectangle(pill, 3.0f);
}

// A tip below the base gives a triangle that points down.
juce::Path triangle(float left, float width, float tipY, float baseY)
{
    juce::Path path;
    path.addTriangle(left + width / 2.0f, tipY, left + width, baseY, left, baseY);
    return path;
}
} // namespace

// The release coefficient closes all but e^-4.605, about 1%, of the gap to a lower level within
// k_refreshRate * 0.2 refreshes, roughly 0.2 seconds. Without a level source the bars stay empty;
// without a manager and volume parameter the handle does not respond.
OutputMeterSlider::OutputMeterSlider(Velmo::Plugin::Meter::MeterSource* levels,
                                     ParameterManager::ParamData* outputVolume, ParameterManager* manager)
    : m_barColour(Palette::DARK_SLATE),
      m_releaseCoefficient(1.0 - std::exp(-4.605 / (k_refreshRate * 0.2))),
      m_levels(levels),
      m_manager(manager),
      m_outputVolume(outputVolume)
{
    setLookAndFeel(&m_lnf);
    if (m_manager != nullptr && m_outputVolume != nullptr)
    {
        m_handleValue = m_manager->getNormalisedValue(m_outputVolume->id);
        m_volumeAttachment = std::make_unique<ParameterManagerAttachment>(*m_manager, m_outputVolume->id,
                                                                          [this](float) { followVolume(); });
    }
    startTimer(Refresh, 1000 / k_refreshRate);
    // It stands on the background, which shows through its gaps; it draws only within its bounds.
    setPaintingIsUnclipped(true);
    // The handle and the value text follow the pointer.
    setRepaintsOnMouseActivity(true);
}

// The open gesture is ended while the manager is still in use, and the attachment goes next so
// that it cannot call back into a half-destroyed slider. The look and feel is a member and must be
// detached before it is destroyed. The loop needs the timer ids to be consecutive, from Refresh to
// RightClip.
OutputMeterSlider::~OutputMeterSlider()
{
    endGesture();
    m_volumeAttachment.reset();
    setLookAndFeel(nullptr);
    for (int id = Refresh; id <= RightClip; ++id)
        stopTimer(id);
}

float OutputMeterSlider::meterPosition(float linearLevel)
{
    // A block's signed maximum may be negative, and a NaN is no sound at all.
    const auto magnitude = std::isnan(linearLevel) ? 0.0f : std::abs(linearLevel);
    // Silence gives minus infinity, which the limit turns into -60 dB and so position 0. A level
    // of 1.0 or more gives position 1, and 0.126, about -18 dB, gives 0.5.
    const auto decibels = juce::jlimit(-60.0f, 0.0f, 20.0f * std::log10(magnitude));
    static const auto scale = meterScale();
    return scale.convertTo0to1(decibels);
}

void OutputMeterSlider::timerCallback(int timerId)
{
    const auto before = drawnBars();
    switch (timerId)
    {
        case Refresh:
            refresh();
            break;
        case LeftHold:
        case RightHold:
            // -1 lies below every position, so the next refresh takes the current level as the new
            // hold, even in silence.
            m_channels[timerId == LeftHold ? 0u : 1u].hold = -1.0f;
            stopTimer(timerId);
            break;
        case LeftClip:
        case RightClip:
            m_channels[timerId == LeftClip ? 0u : 1u].clip = false;
            stopTimer(timerId);
            break;
        default:
            break;
    }
    // In silence the holds come and go at nothing, which shows nothing.
    if (drawnBars() != before)
        repaintBars();
}

void OutputMeterSlider::refresh()
{
    if (m_levels == nullptr)
        return;
    const std::array<float, 2> levels{m_levels->getLeftLevel(), m_levels->getRightLevel()};
    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& channel = m_channels[c];
        const auto n = static_cast<double>(meterPosition(levels[c]));
        // Only a higher peak restarts the hold time; a steady level lets it run out.
        if (n > static_cast<double>(channel.hold))
        {
            channel.hold = static_cast<float>(n);
            startTimer(c == 0 ? LeftHold : RightHold, k_holdTimeMs);
        }
        // Restarted on each refresh at full scale, so the lamp stays lit for k_holdTimeMs after
        // the last one.
        if (n >= 1.0)
        {
            channel.clip = true;
            startTimer(c == 0 ? LeftClip : RightClip, k_holdTimeMs);
        }
        // The bar jumps up at once and falls by a share of the gap: with a coefficient of 0.3, a
        // bar at 1.0 over a level of 0.2 drops to 0.76.
        if (n > channel.shown)
            channel.shown = n;
        else
            channel.shown += (n - channel.shown) * m_releaseCoefficient;
    }
}

// A snapshot of what paint() would show, compared before and after each timer call to decide on a
// repaint.
OutputMeterSlider::DrawnBars OutputMeterSlider::drawnBars() const
{
    DrawnBars drawn{};
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& channel = m_channels[c];
        // An eighth of a logical pixel: finer steps of a falling bar change nothing one sees.
        drawn.eighths[c] = std::lround(channel.shown * k_barWidth * 8.0);
        // Only a hold above nothing is drawn.
        drawn.holds[c] = std::max(channel.hold, 0.0f);
        drawn.clips[c] = channel.clip;
    }
    return drawn;
}

// Has to cover whatever paint() draws from m_channels, since repaintBars() invalidates nothing
// beyond it.
juce::Rectangle<int> OutputMeterSlider::getBarsArea() const
{
    juce::Rectangle<float> area;
    for (const auto& channel : m_channels)
    {
        const auto pill = channel.bar.withRight(channel.lamp.getRight());
        area = area.isEmpty() ? pill : area.getUnion(pill);
    }
    return area.getSmallestIntegerContainer().expanded(1);
}

void OutputMeterSlider::repaintBars()
{
    // Only the bars move with the sound: the handle and the text around them stay as they are.
    repaint(getBarsArea());
}

void OutputMeterSlider::resized()
{
    const auto b = getLocalBounds();
    const auto a = std::min(b.getHeight(), 24);
    m_controlArea = {b.getX() + 5, b.getY(), std::max(b.getWidth() - 10, 0), a};
    m_textArea = {b.getX() + 5, b.getY() + a, std::max(b.getWidth() - 10, 0), b.getHeight() - a};
    // The two bars are 3 high with a gap of 2, so 8 in all: in a strip 24 high they start at 8 and
    // 13. The 96 below is the lamp's offset of 80 plus its width of 16.
    const auto yc = b.getY() + (a - 8) / 2;
    const auto x0 = m_controlArea.getX() + (m_controlArea.getWidth() - 96) / 2;
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto y = static_cast<float>(yc + (c == 0 ? 0 : 5));
        m_channels[c].bar = {static_cast<float>(x0), y, static_cast<float>(k_barWidth), 3.0f};
        m_channels[c].lamp = {static_cast<float>(x0 + 80), y, 16.0f, 3.0f};
    }
}

juce::Rectangle<float> OutputMeterSlider::getHandleBounds() const
{
    const auto hovered = isMouseOver(true);
    const auto width = hovered ? 10.0f : 6.0f;
    const auto height = hovered ? 7.0f : 5.0f;
    const auto a = m_controlArea.getHeight();
    const auto left = static_cast<float>(m_controlArea.getX()) +
                      std::trunc(static_cast<float>(k_barWidth) * m_handleValue) - width / 2.0f;
    // The tip sits 7 above the bottom of the strip, at 17 of 24, which just holds the taller
    // hovered handle. In a strip lower than 14 it moves closer to the bottom instead.
    const auto tip = static_cast<float>(m_controlArea.getY() + a - std::min(a - std::min(a, 7), 7));
    return {left, tip, width, height};
}

juce::String OutputMeterSlider::getShownText() const
{
    if (!isMouseOver(true) || m_manager == nullptr || m_outputVolume == nullptr)
        return {};
    const auto raw = m_manager->getRawValue(m_outputVolume->id);
    if (m_outputVolume->floatToText)
        return m_outputVolume->floatToText(raw, 100);
    return m_manager->getParameter(m_outputVolume->id)->getCurrentValueAsText();
}

void OutputMeterSlider::paint(juce::Graphics& g)
{
    // Order matters here: the tint lies underneath, then the level, the hold mark and the lit
    // lamp.
    for (const auto& channel : m_channels)
    {
        const auto pill = channel.bar.withRight(channel.lamp.getRight());
        fillPillWithin(g, pill, channel.bar, Palette::DARK_SLATE_TINT);
        fillPillWithin(g, pill, channel.lamp, Palette::DARK_SLATE_TINT);
        fillPillWithin(
            g, pill, channel.bar.withWidth(std::max(channel.bar.getWidth() * static_cast<float>(channel.shown), 0.0f)),
            m_barColour);
        if (channel.hold > 0.0f)
        {
            const auto x = channel.bar.getX() + channel.bar.getWidth() * channel.hold;
            // Cut to the bar, so a hold near full scale does not spill into the lamp.
            fillPillWithin(g, pill, channel.bar.getIntersection(channel.bar.withX(x).withWidth(2.0f)), m_barColour);
        }
        if (channel.clip)
            fillPillWithin(g, pill, channel.lamp, Palette::METER_RED);
    }

    const auto handle = getHandleBounds();
    g.setColour(Palette::DARK_SLATE);
    g.fillPath(triangle(handle.getX(), handle.getWidth(), handle.getY(), handle.getBottom()));
    if (isMouseOver(true))
    {
        const auto top = static_cast<float>(m_controlArea.getY());
        // While hovered, a mirrored triangle hangs from the top edge, pointing down at the handle.
        g.fillPath(triangle(handle.getX(), handle.getWidth(), top + handle.getHeight(), top));
    }

    g.setColour(Palette::DARK_SLATE.withAlpha(0.75f));
    g.setFont(Style::getFont(Style::Face::NexaRegular, 14.0f));
    g.drawFittedText(getShownText(), m_textArea, juce::Justification::centred, 1);
}

// A press alone does not move the volume; it records where the drag starts from.
void OutputMeterSlider::mouseDown(const juce::MouseEvent& e)
{
    m_lastMouseX = e.position.x;
    m_fineDrag = e.mods.isShiftDown();
    if (m_manager == nullptr || m_outputVolume == nullptr || !isEnabled())
        return;
    // The drag that may follow is one gesture, up to the release.
    endGesture();
    m_manager->beginChangeGesture(m_outputVolume->id);
    m_gestureOpen = true;
}

void OutputMeterSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_gestureOpen)
        return;
    m_fineDrag = e.mods.isShiftDown();
    // Dragging across k_barWidth covers the whole range, or a fifth of it with Shift. As each
    // event measures from the previous one, pressing Shift in mid-drag causes no jump.
    const auto step = (e.position.x - m_lastMouseX) / static_cast<float>(k_barWidth) * (m_fineDrag ? 0.2f : 1.0f);
    m_lastMouseX = e.position.x;
    const auto& id = m_outputVolume->id;
    // Limited on every step, so dragging past an end is not stored up and turning back takes
    // effect at once.
    const auto value = juce::jlimit(0.0f, 1.0f, m_manager->getNormalisedValue(id) + step);
    m_manager->setValueNormalised(id, value, true);
    m_handleValue = m_manager->getNormalisedValue(id);
    repaint();
}

void OutputMeterSlider::mouseUp(const juce::MouseEvent&)
{
    endGesture();
}

void OutputMeterSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    if (m_manager == nullptr || m_outputVolume == nullptr || !isEnabled())
        return;
    // The reset forms a gesture of its own, so one still open must end first.
    endGesture();
    const auto& id = m_outputVolume->id;
    m_manager->beginChangeGesture(id);
    m_manager->resetToDefault(id);
    m_manager->endChangeGesture(id);
    m_handleValue = m_manager->getNormalisedValue(id);
    repaint();
}

void OutputMeterSlider::enablementChanged()
{
    // A slider disabled in mid-drag ends its gesture, and mouseDrag() then ignores the rest of the
    // movement.
    if (!isEnabled())
        endGesture();
}

void OutputMeterSlider::endGesture()
{
    if (!m_gestureOpen)
        return;
    // The flag is set only in mouseDown() after its null checks, so the pointers below are valid
    // whenever it is true. Clearing it first keeps a nested call from ending the gesture twice.
    m_gestureOpen = false;
    m_manager->endChangeGesture(m_outputVolume->id);
}

void OutputMeterSlider::followVolume()
{
    m_handleValue = m_manager->getNormalisedValue(m_outputVolume->id);
    // Repaints everything, because the handle and the value text lie outside the bars' area.
    repaint();
}

CaretButton::CaretButton(int direction)
    : m_direction(direction), m_image(Style::Artwork::getImage(direction != 0 ? "caret_up_png" : "caret_down_png"))
{
    setRepaintsOnMouseActivity(true);
}

void CaretButton::resized()
{
    m_bounds = getLocalBounds().toFloat();
}

// Acts on the press, without waiting for the release.
void CaretButton::mouseDown(const juce::MouseEvent&)
{
    if (action)
        action();
}

void CaretButton::paint(juce::Graphics& g)
{
    const auto hovered = isMouseOver();
    g.setColour(Palette::DARK_SLATE.withAlpha(hovered ? 0.2f : 0.1f));
    g.fillRoundedRectangle(m_bounds, 4.0f);
    // Must follow the fill: the image is drawn with the current opacity, which the faint
    // background colour would otherwise set.
    g.setOpacity(hovered ? 1.0f : 0.8f);
    const auto inner = m_bounds.reduced(7.0f);
    g.drawImage(m_image,
                inner.withWidth(std::max(inner.getWidth(), 0.0f)).withHeight(std::max(inner.getHeight(), 0.0f)),
                juce::RectanglePlacement::centred);
}
} // namespace Velmo::UI::Components
