// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/AudioFormats.h"

#include "Core/Sample/WindowsMediaAudioFormat.h"

namespace Velmo::Core::Sample
{
void registerSampleFormats(juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    // Windows registers its own Media Foundation reader among the basic formats.
    if (manager.findFormatForFileExtension(WindowsMediaAudioFormat::k_extension) == nullptr)
        manager.registerFormat(new WindowsMediaAudioFormat(), false);
}
} // namespace Velmo::Core::Sample
