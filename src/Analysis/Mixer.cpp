// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/Mixer.h"

namespace ondrel
{
// Picks one fold function from the mode at construction and runs it over each pair of samples in
// mix(), leaving the result in a buffer that getOutput() views.
Mixer::Mixer(MixMode mode) : m_mode(mode), m_output(1000), m_length(m_output.size())
{
    switch (mode)
    {
        case MixMode::Mid:
        case MixMode::Mono:
            m_fold = [](float l, float r) { return (l + r) * 0.5f; };
            break;
        case MixMode::Left:
            m_fold = [](float l, float) { return l; };
            break;
        case MixMode::Right:
            m_fold = [](float, float r) { return r; };
            break;
        case MixMode::Side:
            m_fold = [](float l, float r) { return (l - r) * 0.5f; };
            break;
    }
}

bool Mixer::mix(std::span<const float> left, std::span<const float> right)
{
    if (m_fold == nullptr || left.size() != right.size())
        return false;
    // The buffer only grows, and growing may move it, so a span from getOutput() must not be kept
    // across mix().
    if (m_output.size() < left.size())
        m_output.resize(left.size());
    // Hides the stale tail that a longer chunk left behind.
    m_length = left.size();
    for (std::size_t i = 0; i < m_length; ++i)
        m_output[i] = m_fold(left[i], right[i]);
    return true;
}
} // namespace ondrel
