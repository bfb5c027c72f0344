// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's tests run with the framework's GUI up, on the display the test command starts.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start the binary again rather than fork a process with the display open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
