// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "Parameters/SampleParamSet.h"

// One key slot's settings written over another's, as one paste: every write is a whole gesture
// for the host, and the trim is written in the order that keeps the end at or after the start
// throughout, so the link between the two never moves the other.
void copySampleSettings(ParameterManager& manager, SampleParamSet& target, SampleParamSet& source);
