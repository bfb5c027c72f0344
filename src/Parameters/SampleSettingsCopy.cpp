// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/SampleSettingsCopy.h"

// Carries the current plain values of one slot to another, reading and writing through the manager
// alone: the two sets merely supply the ids, and their descriptors stay as they are. Both sets
// must be registered with this manager, since an unknown source id would read as 0.
void copySampleSettings(ParameterManager& manager, SampleParamSet& target, SampleParamSet& source)
{
    const auto copy = [&](SampleParamSet::Parameter index)
    { manager.setValueAsGesture(target.getParam(index).id, manager.getRawValue(source.getParam(index).id)); };

    // Starts after SampleStart and SampleEnd, the first two enumerators, which are written
    // separately below.
    for (int index = SampleParamSet::Playback; index < SampleParamSet::NumParameters; ++index)
        copy(static_cast<SampleParamSet::Parameter>(index));

    const auto& startId = target.getParam(SampleParamSet::SampleStart).id;
    const auto& endId = target.getParam(SampleParamSet::SampleEnd).id;
    const bool endFirst =
        manager.getRawValue(endId) < manager.getRawValue(source.getParam(SampleParamSet::SampleEnd).id) ||
        manager.getRawValue(startId) > manager.getRawValue(source.getParam(SampleParamSet::SampleStart).id);
    if (endFirst)
    {
        copy(SampleParamSet::SampleEnd);
        copy(SampleParamSet::SampleStart);
    }
    else
    {
        copy(SampleParamSet::SampleStart);
        copy(SampleParamSet::SampleEnd);
    }
}
