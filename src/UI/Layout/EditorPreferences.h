// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Velmo
{
class Preferences;
} // namespace Velmo

namespace Velmo::UI::Layout
{
// The editor's settings in the machine's shared preferences, each access under their lock. A
// change saves the file, so the next editor of any instance opens with it.

// The stored value, void when there is none.
juce::var readPreference(Preferences& preferences, const juce::Identifier& name);
// The stored value; when there is none, fallback is stored first and given.
juce::var readOrCreatePreference(Preferences& preferences, const juce::Identifier& name, const juce::var& fallback);
void writePreference(Preferences& preferences, const juce::Identifier& name, const juce::var& value);

// The window's scale: a stored number that is finite, anything else 1.0.
double readEditorScale(Preferences& preferences);
void writeEditorScale(Preferences& preferences, double scale);

// Whether the background moves with the music.
bool readVisualiserOn(Preferences& preferences);
void writeVisualiserOn(Preferences& preferences, bool on);
} // namespace Velmo::UI::Layout
