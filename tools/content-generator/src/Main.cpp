// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the factory content into a folder: the noise loops, the speaker impulse responses and
// the factory kits (each a folder holding its bank document and audio files).
//
//   velmo_content_generator <output folder> [noise-loops|impulse-responses|kits]...

#include "AudioFileWriter.h"
#include "ImpulseResponses.h"
#include "Kits.h"
#include "NoiseLoops.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace Velmo::Content;

// Runs the jobs on a few threads; every job seeds its own generator, so the order is free.
void runJobs(const std::vector<std::function<void()>>& jobs)
{
    // hardware_concurrency() may return 0 when the count is unknown, so the result is held between
    // 1 and 4: 0 gives one worker, 16 gives four.
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    // Holds the last exception caught. When several jobs fail, later ones overwrite earlier ones
    // and a single error reaches the caller.
    std::exception_ptr failure;
    std::mutex failureMutex;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(
            [&]
            {
                // The atomic increment hands an index to exactly one thread. A worker stops once
                // its index reaches jobs.size(), so an empty list ends at once.
                for (size_t job = next++; job < jobs.size(); job = next++)
                {
                    // An exception leaving a thread's function would terminate the program, so it
                    // is kept here and the worker goes on with the remaining jobs.
                    try
                    {
                        jobs[job]();
                    }
                    catch (...)
                    {
                        const std::lock_guard lock(failureMutex);
                        failure = std::current_exception();
                    }
                }
            });
    // Joining comes first: afterwards no worker can touch failure, so it is read without the lock,
    // and the captured references outlive the threads.
    for (auto& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Sums regular files in all subfolders; a folder that does not exist counts as 0.
std::uintmax_t folderSize(const fs::path& folder)
{
    std::uintmax_t total = 0;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                total += entry.file_size();
    return total;
}

void writeNoiseLoops(const fs::path& folder)
{
    std::vector<std::function<void()>> jobs;
    // The job keeps a reference to the recipe, which lives in a static list, and its own copy of
    // the folder.
    for (const auto& recipe : noiseLoopRecipes())
        jobs.emplace_back(
            [&recipe, folder]
            { writeFlac(folder / (recipe.name + ".flac"), renderNoiseLoop(recipe), k_noiseLoopRate, 16); });
    runJobs(jobs);
}

void writeImpulseResponses(const fs::path& folder)
{
    std::vector<std::function<void()>> jobs;
    for (const auto& recipe : impulseResponseRecipes())
        jobs.emplace_back(
            [&recipe, folder] {
                writeFlac(folder / (recipe.name + ".flac"), renderImpulseResponse(recipe), recipe.rate,
                          k_impulseResponseBits);
            });
    runJobs(jobs);
}

void writeKits(const fs::path& folder)
{
    std::vector<std::function<void()>> jobs;
    for (const auto& kit : factoryKits())
    {
        const fs::path kitFolder = folder / kit.folderName;
        // Clearing the kit's folder keeps audio of renamed or dropped samples from lingering
        // beside the new bank document. It has to happen before the jobs run, since they write
        // into this folder.
        fs::remove_all(kitFolder);
        fs::create_directories(kitFolder);
        writeBankDocument(kit, kitFolder / "SampleBank.json");
        for (const auto& sample : kit.samples)
            jobs.emplace_back(
                [&sample, kitFolder]
                { writeFlac(kitFolder / sample.audio, renderKitSample(sample), k_kitSampleRate, k_kitSampleBits); });
    }
    runJobs(jobs);
}

// One selectable section of the output, tying a command line name to its folder and writer.
struct Part
{
    std::string name;
    std::string folder;
    void (*write)(const fs::path&);
};

// The parts run one after another in this order, whatever the order of the arguments.
const std::vector<Part> k_parts = {
    {"noise-loops", "NoiseLoops", writeNoiseLoops},
    {"impulse-responses", "ImpulseResponses", writeImpulseResponses},
    {"kits", "Kits", writeKits},
};
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: velmo_content_generator <output folder> [noise-loops|impulse-responses|kits]...\n";
        return 2;
    }
    const fs::path output = argv[1];
    std::set<std::string> wanted;
    for (int i = 2; i < argc; ++i)
        wanted.insert(argv[i]);

    try
    {
        for (const auto& part : k_parts)
        {
            // With no names given the set is empty and all parts are written.
            if (!wanted.empty() && !wanted.contains(part.name))
                continue;
            const auto started = std::chrono::steady_clock::now();
            const fs::path folder = output / part.folder;
            fs::create_directories(folder);
            part.write(folder);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            // The size covers what the folder holds now, including files left there by earlier
            // runs.
            std::cout << part.name << ": " << folderSize(folder) << " bytes in " << took.count() << " s\n";
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "velmo_content_generator: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
