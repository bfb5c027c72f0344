// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/RendererSettings.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace Velmo::UI::Rendering
{
// One movement of a puck: the whole distance, how much of it is done, and how fast it goes.
struct Tween
{
    float dx = 0.0f;
    float dy = 0.0f;
    float progress = 0.0f;
    // Fraction of the movement per second.
    float rate = 1.0f;
    int easing = 0;
};

// One puck, in field units where the top row sits at y = 1: x is its centre, y its top.
struct Shape
{
    float width = 0.0f; // the radius
    float height = 0.0f;
    int kind = 0; // 0 to 4, the colour pair
    float x = 0.0f;
    float y = 0.0f;
    std::vector<Tween> tweens;
};

// The rows of pucks and their motion, without drawing: new pucks drop into the top row, and a
// new row pushes the older ones down until they leave at the bottom.
class PuckField
{
public:
    using ShapePtr = std::shared_ptr<Shape>;

    PuckField(RendererSettings& settings, std::uint32_t seed);

    // One frame of dtMs milliseconds: a requested regeneration, a drop when one is due, then every
    // movement.
    void advance(float dtMs);

    // Replaces all pucks by puck count still ones, row by row.
    void regenerate();
    // A new puck in the top row, dropping in when animate is set, with the push it gives.
    void spawnShape(bool animate);
    void updateTweens(float dtMs);

    // Places a puck as it is, optionally as part of the top row (the next pucks fit around it).
    void place(const Shape& shape, bool inTopRow);
    void clear();

    const std::vector<ShapePtr>& shapes() const { return m_shapes; }
    const std::vector<ShapePtr>& topRow() const { return m_topRow; }
    float topRowHeight() const { return m_topRowHeight; }
    float timeSinceLastDrop() const { return m_timeSinceLastDrop; }
    // No puck moves: frames from now on show the field as it is, until a drop.
    bool isAtRest() const;
    // Every puck made since the field was, still or dropping.
    std::int64_t spawnedCount() const { return m_spawned; }

private:
    float uniform(float low, float high);

    RendererSettings& m_settings;
    std::mt19937 m_random;
    std::vector<ShapePtr> m_shapes;
    std::vector<ShapePtr> m_topRow;
    float m_topRowHeight = 0.0f;
    float m_timeSinceLastDrop = 0.0f;
    std::int64_t m_spawned = 0;
};

// How opaque a puck is drawn: it fades in below its entry height and out near the bottom.
float shapeAlpha(const Shape& shape, const RendererSettings& settings);
} // namespace Velmo::UI::Rendering
