// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Analysis/AnalysisMath.h"

#include <array>
#include <type_traits>
#include <variant>

namespace ondrel
{
// The engine's thirteen typed parameters, each checked where it comes in.
class ProcessorParameters
{
public:
    enum Id : int
    {
        FftSizeId = 0,
        WindowId = 1,
        OverlapId = 2,
        TempoId = 3,
        NumeratorId = 4,
        FirstCycleFactorId = 5,
        SecondCycleFactorId = 6,
        SampleRateId = 7,
        MixModeId = 10,
    };

    static constexpr int k_count = 13;

    // Empty, or one of the types a parameter can hold.
    using Value = std::variant<std::monostate, int, float, bool, FtSize, Window, MixMode>;

    // The defaults of every id; the sample rate stays empty until it is set.
    ProcessorParameters();

    // The stored value, or zero of the asked type when the entry is empty or of another type.
    // An id outside 0 to 12 throws std::out_of_range.
    template <typename T>
    T get(int id) const
    {
        const Value& value = entry(id);
        if (const T* stored = std::get_if<T>(&value))
            return *stored;
        return T{};
    }

    const Value& getValue(int id) const { return entry(id); }
    bool isEmpty(int id) const { return std::holds_alternative<std::monostate>(entry(id)); }
    bool hasEmptyEntry() const noexcept;

    // Stores the value when it is of the id's type and in its range; false leaves the entry.
    bool set(int id, const Value& value);

    static bool isValid(int id, const Value& value) noexcept;

private:
    const Value& entry(int id) const;

    std::array<Value, k_count> m_values;
};
} // namespace ondrel
