// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/EditorPreferences.h"

#include "Plugin/Processor/Preferences.h"

#include <cmath>

namespace Velmo::UI::Layout
{
namespace
{
// Keeps the editor's scale and visualiser switch as named properties of one shared tree, through
// three helpers that hold the tree's lock for the whole call. The typed readers store a default
// when the name is missing, then check the type of what comes back, so a wrong kind of value gives
// the default but stays stored.
const juce::Identifier k_scale{"scale_id"};
const juce::Identifier k_visualiser{"render_gl"};
} // namespace

juce::var readPreference(Preferences& preferences, const juce::Identifier& name)
{
    // The result is copied out before the lock is released.
    const juce::ScopedWriteLock lock(preferences.getLock());
    return preferences.getTree().getProperty(name);
}

juce::var readOrCreatePreference(Preferences& preferences, const juce::Identifier& name, const juce::var& fallback)
{
    // One lock spans check, write and read, so no other holder can store a value in between.
    const juce::ScopedWriteLock lock(preferences.getLock());
    auto& tree = preferences.getTree();
    if (!tree.hasProperty(name))
        tree.setProperty(name, fallback, nullptr);
    return tree.getProperty(name);
}

void writePreference(Preferences& preferences, const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedWriteLock lock(preferences.getLock());
    preferences.getTree().setProperty(name, value, nullptr);
}

double readEditorScale(Preferences& preferences)
{
    // Another program's file may hold anything under the name: a text, NaN, infinity.
    const auto stored = readOrCreatePreference(preferences, k_scale, 1.0);
    // A text such as "1.5" would convert to a number in the cast below, so the type is tested
    // first.
    if (!(stored.isDouble() || stored.isInt() || stored.isInt64()))
        return 1.0;
    const auto scale = static_cast<double>(stored);
    return std::isfinite(scale) ? scale : 1.0;
}

void writeEditorScale(Preferences& preferences, double scale)
{
    writePreference(preferences, k_scale, scale);
}

bool readVisualiserOn(Preferences& preferences)
{
    const auto stored = readOrCreatePreference(preferences, k_visualiser, true);
    // A number counts as a switch: 0 reads as false, 1 or 0.5 as true.
    return stored.isBool() || stored.isInt() || stored.isInt64() || stored.isDouble() ? static_cast<bool>(stored)
                                                                                      : true;
}

void writeVisualiserOn(Preferences& preferences, bool on)
{
    writePreference(preferences, k_visualiser, on);
}
} // namespace Velmo::UI::Layout
