// SPDX-License-Identifier: GPL-3.0-or-later
// Cost per stereo frame of the whole macro chain through its handler against its six modules in
// series, and per block on silence once the tails have died away. Prints figures; asserts nothing.

#include "EffectTiming.h"
#include "Plugin/Processor/MacroDspHandler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace EffectTiming;

namespace
{
// Microseconds per block of silence, timed after thirty seconds of it have let the reverb and
// delay tails die.
double silentBlockUs(const Process& process)
{
    juce::AudioBuffer<float> silence(2, k_block);
    const int blocks = static_cast<int>(30.0 * k_rate) / k_block;
    for (int b = 0; b < blocks; ++b)
    {
        silence.clear();
        process(silence.getArrayOfWritePointers(), k_block);
    }
    const juce::ScopedNoDenormals noDenormals;
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        silence.clear();
        process(silence.getArrayOfWritePointers(), k_block);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() * 1.0e6 / blocks;
}

// The whole macro chain through its handler against its own six modules called in series, and
// the chain's cost per block on silence once the tails have died away. The material never falls
// silent for long, so the handler never rests in it: its figure is the cost of watching for a
// rest. The two are timed in turns, so a change of clock speed falls on both.
void benchMacroChain(const juce::AudioBuffer<float>& material)
{
    using Velmo::Core::Macro::MacroDspHandler;
    std::printf("Macro chain\n");
    for (const float value : {0.0f, 100.0f})
    {
        MacroDspHandler::MacroValues values{};
        values.fill(value);
        MacroDspHandler direct;
        direct.registerChainCallbacks();
        direct.setUpMacroEffects(spec(2), values);
        const Process inSeries = [&direct](float* const* channels, int numSamples)
        {
            for (std::size_t i = 0; i < direct.getNumModules(); ++i)
                direct.getModule(i)->process(channels, 2, numSamples);
        };
        MacroDspHandler chain;
        chain.registerChainCallbacks();
        chain.setUpMacroEffects(spec(2), values);

        double series = 1.0e30;
        double handler = 1.0e30;
        for (int turn = 0; turn < 3; ++turn)
        {
            series = std::min(series, measure(material, inSeries));
            handler = std::min(handler, measure(material, effectProcess(chain)));
        }
        const auto referenceName =
            "reference: its six modules in series, macros at " + std::to_string(static_cast<int>(value));
        printReference(referenceName.c_str(), series);
        const auto name = "handler, every macro at " + std::to_string(static_cast<int>(value));
        printLine(name.c_str(), handler, series, 1.05);
        // Where that goes: each module the handler runs, timed alone on the material (the ones at
        // mix 0 that have faded out are left out, as the handler leaves them out).
        for (std::size_t i = 0; i < direct.getNumModules(); ++i)
        {
            auto* module = direct.getModule(i);
            if (module->isSilent())
                continue;
            double alone = 1.0e30;
            for (int turn = 0; turn < 3; ++turn)
                alone = std::min(alone, measure(material, effectProcess(*module)));
            const auto moduleName = "  of which " + module->getName().toStdString() + ", alone";
            printReference(moduleName.c_str(), alone);
        }

        std::printf("  %-52s %8.3f us/block\n", "the six in series on silence after the tails",
                    silentBlockUs(inSeries));
        const double perBlockUs = silentBlockUs(effectProcess(chain));
        std::printf("  %-52s %8.3f us/block (goal 1 us: %s, resting: %s)\n", "handler on silence after the tails",
                    perBlockUs, perBlockUs <= 1.0 ? "met" : "missed", chain.isResting() ? "yes" : "no");
    }
}

} // namespace

int main()
{
    const auto material = makeMaterial();
    std::printf("Cost per stereo frame at 48 kHz in blocks of 128 (best of %d runs over %.2f s)\n", k_runs,
                k_frames / k_rate);
    benchMacroChain(material);
    return 0;
}
