// SPDX-License-Identifier: GPL-3.0-or-later
// Changes the preferences in the file it is given as fast as it can, until it is killed: the
// tests kill it at random moments and read what it left.

#include "Plugin/Processor/Preferences.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <preferences file>\n", argv[0]);
        return 1;
    }
    Velmo::Preferences preferences(juce::File(juce::String(argv[1])), nullptr);
    auto& tree = preferences.getTree();
    for (int i = 0;; ++i)
    {
        const juce::ScopedWriteLock lock(preferences.getLock());
        tree.setProperty("scale_id", 1.0 + (i % 100) * 0.01, nullptr);
        auto favourites = tree.getOrCreateChildWithName("Your Favorites", nullptr);
        if (favourites.getNumChildren() > 40)
            favourites.removeAllChildren(nullptr);
        else
            favourites.appendChild(juce::ValueTree("Preset " + juce::String(i)), nullptr);
    }
}
