// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/Scalable.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Preset
{
void Scalable::setScale(float scale)
{
    m_scale = scale;
    auto* component = dynamic_cast<juce::Component*>(this);
    if (component == nullptr)
        return;
    // A child that isn't scalable ends the spread there, even if its own children are scalable.
    for (auto* child : component->getChildren())
        if (auto* scalable = dynamic_cast<Scalable*>(child))
            scalable->setScale(scale);
    // Called directly because a new scale leaves the bounds unchanged; the children already hold
    // it here.
    component->resized();
}
} // namespace Velmo::UI::Preset
