// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace Velmo::Core::Sequencer
{
enum SwingType : int
{
    Human = 0,
    Rushed = 1,
    Shuffle = 2,
    Vintage = 3,
    Swing8 = 4,
};

// Maps the time fraction of one swing group (0..1) to a step position inside it (0..group length).
// Rebuilt at group boundaries on the audio thread, so it holds plain numbers only.
class SwingMap
{
public:
    SwingMap() = default;

    // Two steps; the middle of the group's time lands on step position centre (1 is straight).
    static SwingMap twoStep(double centre);
    // Four steps starting at time fractions 0, p1, p2 and p3.
    static SwingMap fourStep(double p1, double p2, double p3);
    // The map of a swing type and amount (-1..1); random draws one Human centre.
    static SwingMap forType(int type, double amount, juce::Random& random);

    int getGroupLength() const { return m_fourStep ? 4 : 2; }
    bool isStraight() const { return !m_fourStep && m_exponent == 1.0; }
    double fromFraction(double fraction) const;

private:
    bool m_fourStep = false;
    double m_exponent = 1.0;
    double m_p1 = 0.25, m_p2 = 0.5, m_p3 = 0.75;
};

// The four-step map as a range for display: fraction 0..1 to step 0..4 and back.
juce::NormalisableRange<double> getFourStepSwingRange(double p1, double p2, double p3);

// Step start fractions of the two four-step styles for an amount.
struct FourStepPoints
{
    double P1, P2, P3;
};
FourStepPoints getVintagePoints(double amount);
FourStepPoints getSwing8Points(double amount);
} // namespace Velmo::Core::Sequencer
