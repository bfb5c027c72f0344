// SPDX-License-Identifier: GPL-3.0-or-later
// What guarding the bank reader against hostile input costs, in the calling thread's CPU time:
//
// 1. Refusing each hostile document of the shared table beside reading the largest factory
//    document: a refusal should cost no more than a good read.
// 2. Reading the default kit whole (document, every audio entry opened and decoded) with the
//    decoder's header checks, and with the framework's readers alone as before them.
//
// velmo_input_benchmarks [factory kits folder]; run by hand, never by the tests.

#include "HostileFiles.h"
#include "ThreadCpuTime.h"

#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/Sample/AudioFormats.h"
#include "Core/Sample/AudioHeaderCheck.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBankDocument.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Velmo::Core::Sampler::SampleBankFileReader;
namespace Hostile = Velmo::Testing::Hostile;

// The median of the repetitions' CPU times, in microseconds.
double medianMicroseconds(const std::function<void()>& work, int repetitions)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
    {
        const double start = Velmo::Testing::threadCpuSeconds();
        work();
        times.push_back((Velmo::Testing::threadCpuSeconds() - start) * 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void readDocument(const std::string& text)
{
    try
    {
        SampleBankFileReader(text, "SampleBank.json").read();
    }
    catch (const Velmo::Core::Exception&)
    {
    }
}

void readYamlDocument(const std::string& text)
{
    try
    {
        Velmo::Core::Sampler::readBankInfo(SampleBankFileReader::parseYaml(text, "SampleBank.yaml"));
    }
    catch (const Velmo::Core::Exception&)
    {
    }
}

// The decoding as it was before the header checks: the framework's reader, believed.
void decodeWithoutChecks(const std::vector<std::uint8_t>& bytes)
{
    juce::AudioFormatManager formats;
    Velmo::Core::Sample::registerSampleFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false)));
    if (reader == nullptr)
        return;
    const auto numChannels = static_cast<int>(std::min(reader->numChannels, 2u));
    juce::AudioBuffer<float> buffer(numChannels, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
}

void readKitWhole(const std::filesystem::path& kit, bool withChecks)
{
    SampleBankFileReader reader(kit);
    const auto info = reader.read();
    std::set<std::string> decoded;
    for (const auto& sample : info.Samples)
    {
        if (!decoded.insert(sample.Audio).second)
            continue;
        const auto bytes = reader.openEntry(sample.Audio);
        if (withChecks)
            Velmo::Core::Sample::decodeAudio(bytes.data(), bytes.size(), 120.0, 0.0f);
        else
            decodeWithoutChecks(bytes);
    }
}

std::string documentOf(const std::filesystem::path& kit)
{
    SampleBankFileReader reader(kit);
    const auto bytes = reader.openEntry("SampleBank.json");
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path kits = argc > 1 ? argv[1] : VELMO_FACTORY_KITS_DIR;
    const auto defaultKit = kits / Velmo::Plugin::Constants::DEFAULT_KIT_FILE_NAME;
    if (!std::filesystem::is_regular_file(defaultKit))
    {
        std::fprintf(stderr, "no default kit at %s: build the content first (target velmo_factory_kit_files)\n",
                     defaultKit.c_str());
        return 1;
    }

    // The largest factory document: the one with the most bytes.
    std::string factory;
    std::string factoryName;
    for (const auto& entry : std::filesystem::directory_iterator(kits))
        if (entry.path().extension() == ".sbe")
            if (const auto text = documentOf(entry.path()); text.size() > factory.size())
            {
                factory = text;
                factoryName = entry.path().filename().string();
            }

    constexpr int k_repetitions = 41;
    const double good = medianMicroseconds([&] { readDocument(factory); }, k_repetitions);
    std::printf("Bank documents (thread CPU, median of %d)\n", k_repetitions);
    std::printf("%-52s %10s %8s\n", "document", "us", "ratio");
    std::printf("%-52s %10.1f %8.2f\n", ("read: largest factory document, " + factoryName).c_str(), good, 1.0);
    double worst = 0.0;
    for (const auto& document : Hostile::documentCases())
    {
        const bool yaml = document.EntryName == "SampleBank.yaml";
        const double refusal = medianMicroseconds(
            [&] { yaml ? readYamlDocument(document.Text) : readDocument(document.Text); }, k_repetitions);
        worst = std::max(worst, refusal);
        std::printf("%-52s %10.1f %8.2f\n", ("refused: " + document.Name).c_str(), refusal, refusal / good);
    }
    std::printf("the costliest refusal takes %.2f times the factory read\n\n", worst / good);

    // Before and after alternate, so that a drift of the machine's speed falls on both alike.
    constexpr int k_kitRepetitions = 15;
    std::vector<double> befores, afters;
    for (int i = 0; i < k_kitRepetitions; ++i)
    {
        befores.push_back(medianMicroseconds([&] { readKitWhole(defaultKit, false); }, 1));
        afters.push_back(medianMicroseconds([&] { readKitWhole(defaultKit, true); }, 1));
    }
    std::sort(befores.begin(), befores.end());
    std::sort(afters.begin(), afters.end());
    const double before = befores[befores.size() / 2];
    const double after = afters[afters.size() / 2];

    // The checks by themselves, on every audio entry of the kit.
    SampleBankFileReader kitReader(defaultKit);
    std::vector<std::vector<std::uint8_t>> audio;
    {
        std::set<std::string> seen;
        for (const auto& sample : kitReader.read().Samples)
            if (seen.insert(sample.Audio).second)
                audio.push_back(kitReader.openEntry(sample.Audio));
    }
    const double checksAlone = medianMicroseconds(
        [&]
        {
            for (const auto& bytes : audio)
            {
                juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
                (void)Velmo::Core::Sample::findAudioHeaderFault(stream);
            }
        },
        k_repetitions);
    std::printf("The default kit read whole: document, every audio entry opened and decoded (thread CPU, median of "
                "%d)\n",
                k_kitRepetitions);
    std::printf("  the framework's readers alone (before) %10.1f ms\n", before / 1000.0);
    std::printf("  with the header checks (after)         %10.1f ms\n", after / 1000.0);
    std::printf("  added by the checks                    %10.2f %%\n", (after - before) / before * 100.0);
    std::printf("  the header checks alone, %zu files      %10.3f ms (%.3f %% of the read)\n", audio.size(),
                checksAlone / 1000.0, checksAlone / before * 100.0);
    return 0;
}
