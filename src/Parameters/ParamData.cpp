// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParameterManager.h"

#include <cmath>

namespace
{
// Places a frequency by octaves: from 20 to 20000, the value 200 sits at log2(10) / log2(1000), a
// third of the way. Start must be above zero and differ from end, since both divide here.
float positionOfFrequency(float start, float end, float value)
{
    const float clamped = juce::jlimit(start, end, value);
    return std::log2(clamped / start) / std::log2(end / start);
}

// The inverse of positionOfFrequency: equal steps of position multiply the frequency by equal
// ratios, so a third of the way from 20 to 20000 gives back 200.
float frequencyAtPosition(float start, float end, float position)
{
    return start * std::exp2(std::log2(end / start) * position);
}
} // namespace

juce::NormalisableRange<float> ParameterManager::ParamData::generateFrequencyRange(float start, float end,
                                                                                   float minimumPosition,
                                                                                   float maximumPosition)
{
    return {
        start, end,
        [](float rangeStart, float rangeEnd, float position)
        { return frequencyAtPosition(rangeStart, rangeEnd, position); },
        [](float rangeStart, float rangeEnd, float value) { return positionOfFrequency(rangeStart, rangeEnd, value); },
        [minimumPosition, maximumPosition](float rangeStart, float rangeEnd, float value)
        {
            // The limits are positions, not hertz, so the value is converted, limited and
            // converted back. With a minimum of 0.1 on 20 to 20000, a value of 20 becomes 20 *
            // 1000^0.1, about 39.9.
            const float position = positionOfFrequency(rangeStart, rangeEnd, value);
            const float limited = position < minimumPosition ? minimumPosition : std::min(position, maximumPosition);
            return frequencyAtPosition(rangeStart, rangeEnd, limited);
        }};
}

ParameterManager::ParamLink::ParamLink(juce::String a, juce::String b, juce::String lock, int linkMode, int linkUnits,
                                       float linkGap)
    : paramA(std::move(a)),
      paramB(std::move(b)),
      lockParam(std::move(lock)),
      mode(linkMode),
      units(linkUnits),
      gap(linkGap)
{
}

juce::Identifier ParameterManager::ParamLink::deltaPropertyName() const
{
    // Built from the lock parameter's id alone, so links that share a lock share this property
    // name.
    return lockParam + "_delta";
}
