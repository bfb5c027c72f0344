// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// The GLSL sources of the animated background, compiled into the editor as text: one vertex
// shader shared by the three programs (flat colour, noise, soft circle).
namespace Velmo::UI::Rendering::ShaderSources
{
inline constexpr std::string_view k_sharedVertex = "background_vertex_glsl";
inline constexpr std::string_view k_flatColourFragment = "flat_colour_fragment_glsl";
inline constexpr std::string_view k_noiseFragment = "noise_fragment_glsl";
inline constexpr std::string_view k_softCircleFragment = "soft_circle_fragment_glsl";

// The source embedded under a resource name; empty for an unknown one.
juce::String get(std::string_view resourceName);
} // namespace Velmo::UI::Rendering::ShaderSources
