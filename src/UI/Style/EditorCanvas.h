// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Style
{
// The component ID of the main editor component, the canvas every pop-up opens on.
inline const juce::String k_editorComponentId = "EditorComponent";

// The editor canvas as seen from any component: an ancestor with the canvas's ID, else the first
// component with it anywhere below the top-level component. The wrappers put the canvas at
// different depths, so a look among the top level's direct children is not enough. Null when
// the component is in no tree with a canvas.
juce::Component* findEditorCanvas(juce::Component& from);
} // namespace Velmo::UI::Style
