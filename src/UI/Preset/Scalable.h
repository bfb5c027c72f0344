// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace Velmo::UI::Preset
{
// A component that lays itself out by a scale factor. Setting the scale spreads it to every
// direct child that is scalable too, then lays the component out again.
class Scalable
{
public:
    virtual ~Scalable() = default;

    virtual void setScale(float scale);
    float getScale() const { return m_scale; }

protected:
    float m_scale = 1.0f;
};
} // namespace Velmo::UI::Preset
