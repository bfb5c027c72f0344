// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/EditorCanvas.h"

namespace Velmo::UI::Style
{
namespace
{
// Finds the editor canvas by component ID: findEditorCanvas climbs the parents first, then
// findBelow searches the whole tree depth first.
juce::Component* findBelow(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == k_editorComponentId)
            return child;
        if (auto* found = findBelow(*child))
            return found;
    }
    return nullptr;
}
} // namespace

juce::Component* findEditorCanvas(juce::Component& from)
{
    for (auto* c = &from; c != nullptr; c = c->getParentComponent())
        if (c->getComponentID() == k_editorComponentId)
            return c;
    // findBelow does not test the root it is given; the climb above has already done so.
    return findBelow(*from.getTopLevelComponent());
}
} // namespace Velmo::UI::Style
