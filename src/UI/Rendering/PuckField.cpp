// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/PuckField.h"

#include "UI/Rendering/Easing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Velmo::UI::Rendering
{
namespace
{
// Simulates the field: a new puck takes a gap in the top row, or starts a new row when none is
// wide enough, and pushes the older ones down. Each frame runs through advance, which regenerates
// on request, drops a puck when one is due and then moves everything. Motion is kept as relative
// tweens on each puck, so that an entry and several pushes can overlap and add up. The list of all
// pucks and the top row share the same objects, and the settings are read anew at each step.
constexpr float k_landingTolerance = 1e-5f;

int roundedCount(float value)
{
    return std::max(0, static_cast<int>(std::lround(value)));
}

// A movement that cannot run its course (no length, no speed) completes at once, so that no
// position is ever divided by zero.
bool completesAtOnce(const Tween& tween, float length)
{
    // The negated comparisons also catch NaN, which a plain length <= 0 would let through.
    return !(length > 0.0f) || !(tween.rate > 0.0f) || !std::isfinite(length) || !std::isfinite(tween.rate);
}
} // namespace

PuckField::PuckField(RendererSettings& settings, std::uint32_t seed) : m_settings(settings), m_random(seed) {}

float PuckField::uniform(float low, float high)
{
    // An empty or reversed range gives low and draws nothing from the generator; the distribution
    // requires low not to exceed high.
    if (!(high > low))
        return low;
    return std::uniform_real_distribution<float>(low, high)(m_random);
}

void PuckField::advance(float dtMs)
{
    // Reading and clearing are one atomic step, so a request made just afterwards is kept for the
    // next frame.
    if (m_settings.regenerate.exchange(false))
        regenerate();
    m_timeSinceLastDrop += dtMs;
    // With audio active the interval decides, in seconds against a time in milliseconds: 0.5 means
    // a drop after more than 500 ms. Otherwise a drop waits for a request. Either kind of drop
    // clears a pending request.
    const auto due = m_settings.audioActive ? m_timeSinceLastDrop > m_settings.spawnInterval * 1000.0f
                                            : m_settings.spawnRequest.load();
    if (due)
    {
        m_timeSinceLastDrop = 0.0f;
        m_settings.spawnRequest.store(false);
        spawnShape(true);
    }
    updateTweens(dtMs);
}

bool PuckField::isAtRest() const
{
    // Finished tweens are erased in updateTweens, so an empty list means a still puck. An empty
    // field counts as at rest.
    return std::all_of(m_shapes.begin(), m_shapes.end(), [](const ShapePtr& shape) { return shape->tweens.empty(); });
}

void PuckField::regenerate()
{
    clear();
    for (int i = roundedCount(m_settings.puckCount); i > 0; --i)
        spawnShape(false);
}

void PuckField::clear()
{
    m_shapes.clear();
    m_topRow.clear();
    m_timeSinceLastDrop = 0.0f;
    m_topRowHeight = 0.0f;
}

void PuckField::place(const Shape& shape, bool inTopRow)
{
    auto placed = std::make_shared<Shape>(shape);
    m_shapes.push_back(placed);
    if (inTopRow)
    {
        m_topRow.push_back(placed);
        m_topRowHeight = std::max(m_topRowHeight, shape.height);
    }
}

void PuckField::spawnShape(bool animate)
{
    const auto& s = m_settings;
    const auto height = uniform(std::max(s.heightMean - s.heightSpread, 0.0f), s.heightMean + s.heightSpread);
    const auto width = uniform(std::max(s.widthMean - s.widthSpread, 0.0f), s.widthMean + s.widthSpread);
    const auto kind = std::uniform_int_distribution<int>(0, 4)(m_random);

    // The left and right edges of the top row's pucks, sorted by left edge so that neighbours in
    // the list enclose the gaps.
    std::vector<std::pair<float, float>> occupied;
    occupied.reserve(m_topRow.size());
    for (const auto& shape : m_topRow)
        occupied.emplace_back(shape->x - shape->width, shape->x + shape->width);
    std::sort(occupied.begin(), occupied.end());

    // Ranges for the new centre, not the gaps themselves: each end is drawn in by the radius. With
    // radius 0.1 and one puck from 0.5 to 0.7, the centre may lie from 0.1 to 0.4 or from 0.8 to
    // 0.9. An empty top row gives no range and so starts a new row.
    std::vector<std::pair<float, float>> free;
    if (!occupied.empty())
    {
        if (const auto start = occupied.front().first; start > 0.0f && start > 2.0f * width)
            free.emplace_back(width, start - width);
        for (std::size_t i = 1; i < occupied.size(); ++i)
            if (const auto previousEnd = occupied[i - 1].second; occupied[i].first - previousEnd > 2.0f * width)
                free.emplace_back(previousEnd + width, occupied[i].first - width);
        if (const auto end = occupied.back().second; end < 1.0f && 1.0f - end > 2.0f * width)
            free.emplace_back(end + width, 1.0f - width);
    }

    const auto entry = [&] { return Tween{0.0f, -s.entryDrop, 0.0f, s.tweenRate, s.entryEasing}; };
    Shape shape{width, height, kind, 0.0f, 0.0f, {}};
    auto push = s.minimumPush;
    if (free.empty())
    {
        // No room left: a new row begins.
        shape.x = uniform(0.0f, 1.0f);
        shape.y = 1.0f;
        // With height 0.2 and gap 0.05, older tops at 1 go to 0.75, while the new puck's bottom
        // edge is at 0.8.
        push = height + s.rowGap;
        m_topRowHeight = height;
        m_topRow.clear();
    }
    else
    {
        if (height > m_topRowHeight)
        {
            // A taller puck deepens the row, and the others sink by the difference to keep the
            // shared bottom edge: from 0.2 to 0.3 their bottoms go from 0.8 to 0.7, unless
            // minimumPush is larger.
            push = std::max(s.minimumPush, height - m_topRowHeight);
            m_topRowHeight = height;
        }
        const auto& range = free.size() == 1 ? free.front()
                                             : free[static_cast<std::size_t>(std::uniform_int_distribution<int>(
                                                   0, static_cast<int>(free.size()) - 1)(m_random))];
        shape.x = uniform(range.first, range.second);
        // The pucks of a row share their bottom edge.
        shape.y = 1.0f - (m_topRowHeight - height);
    }
    if (animate)
    {
        // Starts above its place by just the distance that the entry tween brings it down.
        shape.y += s.entryDrop;
        shape.tweens.push_back(entry());
    }

    if (push > 0.0f)
    {
        // The new puck is not in the list yet, so it does not push itself.
        for (const auto& older : m_shapes)
        {
            if (animate)
                older->tweens.push_back(Tween{0.0f, -push, 0.0f, s.tweenRate, s.pushEasing});
            else
                older->y -= push;
        }
        std::erase_if(m_shapes, [](const ShapePtr& older) { return older->y <= 0.0f; });
    }

    ++m_spawned;
    auto added = std::make_shared<Shape>(std::move(shape));
    m_shapes.push_back(added);
    m_topRow.push_back(std::move(added));
}

void PuckField::updateTweens(float dtMs)
{
    for (const auto& shape : m_shapes)
    {
        for (auto& tween : shape->tweens)
        {
            const auto length = std::hypot(tween.dx, tween.dy);
            auto from = tween.progress;
            auto to = 1.0f;
            if (!completesAtOnce(tween, length))
            {
                // The length cancels out below, so the rate alone sets the duration: length 0.5 at
                // rate 2 over 100 ms advances 0.1, which is 0.2 of the progress.
                const auto advance = length * tween.rate * dtMs / 1000.0f;
                const auto done = tween.progress * length;
                // Steps that add up to the whole length in floats may fall a rounding short of it.
                if (done + advance < length * (1.0f - k_landingTolerance))
                    to = from + advance / length;
            }
            // A finished movement lands exactly where it leads.
            const auto moved = (to >= 1.0f ? 1.0f : ease(tween.easing, to)) - ease(tween.easing, from);
            // Adds only the step between two eased positions, so the other tweens of the same puck
            // keep their effect.
            shape->x += tween.dx * moved;
            shape->y += tween.dy * moved;
            tween.progress = to;
        }
        std::erase_if(shape->tweens, [](const Tween& tween) { return tween.progress >= 1.0f; });
    }
}

// Field heights set the fade: with entryDrop 0.5 and topFade 0.2, a puck at y = 1.4 gets (1.5 -
// 1.4) / 0.2 = 0.5. The bottom is tested first and wins if both ranges overlap.
float shapeAlpha(const Shape& shape, const RendererSettings& settings)
{
    const auto entryTop = 1.0f + settings.entryDrop;
    if (shape.y <= settings.bottomFade)
        return shape.y / settings.bottomFade;
    if (shape.y >= entryTop - settings.topFade)
        return (entryTop - shape.y) / settings.topFade;
    return 1.0f;
}
} // namespace Velmo::UI::Rendering
