// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/ProcessorParameters.h"

#include <cmath>
#include <stdexcept>

namespace ondrel
{
// Keeps one typed value per parameter id and lets in only values whose type and range suit that
// id. The constructor sends its defaults through set() like any other caller, and set() asks
// isValid() before it touches the table. The sample rate gets no default here, so it has to be set
// from outside.
ProcessorParameters::ProcessorParameters()
{
    set(FftSizeId, FtSize::Points4096);
    set(WindowId, Window::Blackman);
    set(OverlapId, 0.875f);
    set(TempoId, 120.0f);
    set(NumeratorId, 1);
    set(FirstCycleFactorId, 1.0f);
    set(SecondCycleFactorId, 1.0f);
    for (const int id : {8, 9, 11, 12})
        set(id, false);
    set(MixModeId, MixMode::Mono);
}

// Unlike set(), which answers false, this throws for an id outside the table.
const ProcessorParameters::Value& ProcessorParameters::entry(int id) const
{
    if (id < 0 || id >= k_count)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return m_values[static_cast<std::size_t>(id)];
}

bool ProcessorParameters::hasEmptyEntry() const noexcept
{
    for (const Value& value : m_values)
        if (std::holds_alternative<std::monostate>(value))
            return true;
    return false;
}

// The type must match exactly, with no conversion: an int 120 is refused as a tempo. Unknown ids
// are refused too, which keeps set() from indexing with them.
bool ProcessorParameters::isValid(int id, const Value& value) noexcept
{
    const auto positive = [&value]
    {
        const float* x = std::get_if<float>(&value);
        return x != nullptr && std::isfinite(*x) && *x > 0.0f;
    };
    switch (id)
    {
        case FftSizeId:
            return std::holds_alternative<FtSize>(value) && ondrel::isValid(std::get<FtSize>(value));
        case WindowId:
            return std::holds_alternative<Window>(value) && ondrel::isValid(std::get<Window>(value));
        case OverlapId:
        {
            const float* x = std::get_if<float>(&value);
            // NaN fails both comparisons and infinity the second, so no separate finite check is
            // needed.
            return x != nullptr && *x > 0.0f && *x < 1.0f;
        }
        case TempoId:
        case FirstCycleFactorId:
        case SecondCycleFactorId:
        case SampleRateId:
            return positive();
        case NumeratorId:
            return std::holds_alternative<int>(value) && std::get<int>(value) > 0;
        case MixModeId:
            return std::holds_alternative<MixMode>(value) && ondrel::isValid(std::get<MixMode>(value));
        case 8:
        case 9:
        case 11:
        case 12:
            return std::holds_alternative<bool>(value);
        default:
            return false;
    }
}

bool ProcessorParameters::set(int id, const Value& value)
{
    if (!isValid(id, value))
        return false;
    m_values[static_cast<std::size_t>(id)] = value;
    return true;
}
} // namespace ondrel
