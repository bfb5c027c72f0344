// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/Swing.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sequencer
{
namespace
{
// Bends time within a swing group so that steps start early or late. Two-step maps use a power
// curve, four-step maps straight pieces between three start points, and forType picks one from a
// style and amount. The free functions here are exact inverses and serve the display range, while
// fromFraction uses only the forward one. Points must rise strictly between 0 and 1, or a piece
// would divide by zero.
double fourStepFromFraction(double x, double p1, double p2, double p3)
{
    if (x < p1)
        return x / p1;
    // With points 0.3, 0.62 and 0.8, fraction 0.46 gives 1 + 0.16 / 0.32 = 1.5.
    if (x < p2)
        return 1.0 + (x - p1) / (p2 - p1);
    if (x < p3)
        return 2.0 + (x - p2) / (p3 - p2);
    return 3.0 + (x - p3) / (1.0 - p3);
}

double fourStepToFraction(double position, double p1, double p2, double p3)
{
    if (position < 1.0)
        return position * p1;
    if (position < 2.0)
        return p1 + (position - 1.0) * (p2 - p1);
    if (position < 3.0)
        return p2 + (position - 2.0) * (p3 - p2);
    return p3 + (position - 3.0) * (1.0 - p3);
}
} // namespace

SwingMap SwingMap::twoStep(double centre)
{
    // The range 0..2 skewed so that time fraction 0.5 lands on position centre.
    SwingMap map;
    // The centre must lie strictly between 0 and 2. Centre 1 yields exponent 1 exactly, which
    // isStraight depends on.
    const double skew = std::log(0.5) / std::log(centre / 2.0);
    map.m_exponent = 1.0 / skew;
    return map;
}

SwingMap SwingMap::fourStep(double p1, double p2, double p3)
{
    SwingMap map;
    map.m_fourStep = true;
    map.m_p1 = p1;
    map.m_p2 = p2;
    map.m_p3 = p3;
    return map;
}

SwingMap SwingMap::forType(int type, double amount, juce::Random& random)
{
    switch (type)
    {
        case Human:
            // nextFloat is in 0..1, so amount 1 draws centres from 0.5 to 1.5. No other style
            // advances the generator.
            return twoStep(1.0 + (static_cast<double>(random.nextFloat()) - 0.5) * amount);
        case Rushed:
            return twoStep(1.0 + amount / 2.0);
        case Shuffle:
            return twoStep(1.0 - amount / 2.0);
        case Vintage:
        {
            const auto points = getVintagePoints(amount);
            return fourStep(points.P1, points.P2, points.P3);
        }
        case Swing8:
        {
            const auto points = getSwing8Points(amount);
            return fourStep(points.P1, points.P2, points.P3);
        }
        default:
            return twoStep(1.0);
    }
}

double SwingMap::fromFraction(double fraction) const
{
    // A negative fraction would turn pow into NaN.
    const double x = std::clamp(fraction, 0.0, 1.0);
    if (m_fourStep)
        return fourStepFromFraction(x, m_p1, m_p2, m_p3);
    return m_exponent == 1.0 ? 2.0 * x : 2.0 * std::pow(x, m_exponent);
}

juce::NormalisableRange<double> getFourStepSwingRange(double p1, double p2, double p3)
{
    // The points are captured by value, so the range can outlive this call.
    return {0.0, 4.0,
            [p1, p2, p3](double, double, double fraction) { return fourStepFromFraction(fraction, p1, p2, p3); },
            [p1, p2, p3](double, double, double position) { return fourStepToFraction(position, p1, p2, p3); }};
}

FourStepPoints getVintagePoints(double amount)
{
    // The points stay in order for amounts -1..1; at 1 they are 0.43, 0.45 and 0.87.
    return {0.25 + 0.18 * amount, 0.5 - 0.04999999999999999 * amount, 0.75 + 0.12 * amount};
}

FourStepPoints getSwing8Points(double amount)
{
    return {0.25 + 0.09999999999999998 * amount, 0.5 + 0.24 * amount, 0.75 + 0.09999999999999998 * amount};
}
} // namespace Velmo::Core::Sequencer
