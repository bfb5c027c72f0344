// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

#include <array>
#include <functional>

// The nineteen host parameters of one key slot: trim, playback mode, speed, choke group,
// direction, snapping, fade, envelope, pan, volume, tempo warp and pitch. Descriptors only;
// whoever registers them installs the change callbacks first.
class SampleParamSet
{
public:
    enum Parameter : int
    {
        SampleStart = 0,
        SampleEnd,
        Playback,
        Speed,
        Choke,
        Direction,
        Pendulum,
        DirectionLoop,
        Snap,
        Grid,
        Fade,
        Attack,
        Release,
        Pan,
        Volume,
        Warp,
        Pitch,
        Fine,
        Formant,
        NumParameters
    };

    explicit SampleParamSet(int slotIndex);

    ParameterManager::ParamData& getParam(Parameter index);
    void setParamCallback(Parameter index, std::function<void(float)> callback);

private:
    std::array<ParameterManager::ParamData, NumParameters> m_params;
};
