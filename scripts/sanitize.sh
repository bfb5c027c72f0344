#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitizer stages of the test command. Every library's suite is built with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-asan/ and run: damaged kits, bank documents, saved
# states and effect settings must never read or write out of bounds nor reach undefined
# behaviour. Then the threaded suites are built alone with ThreadSanitizer into build-tsan/ and
# run: work on other threads while one thread renders must never race. Each stage builds only
# what it runs, and takes the framework modules it leaves uninstrumented and the tools that write
# the artwork and content from the plain build (scripts/build.sh) instead of compiling them again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
plain_build_dir=${VELMO_BUILD_DIR:-"$root/build"}
build_dir=${VELMO_ASAN_BUILD_DIR:-"$root/build-asan"}
tsan_build_dir=${VELMO_TSAN_BUILD_DIR:-"$root/build-tsan"}
jobs=(${VELMO_BUILD_JOBS:+--parallel "$VELMO_BUILD_JOBS"})

# suite target, then its path below the build folder
asan_suites=(
    velmo_core_tests 3rd/Ostrel.Velmo.Core/velmo_core_tests
    velmo_kit_tests tools/kit-tool/velmo_kit_tests
    velmo_parameters_tests src/Parameters/velmo_parameters_tests
    velmo_plugin_state_tests src/SequencerState/velmo_plugin_state_tests
    velmo_dsp_tests src/Dsp/velmo_dsp_tests
    velmo_analysis_tests src/Analysis/velmo_analysis_tests
)
tsan_suites=(
    velmo_sampler_stress_tests 3rd/Ostrel.Velmo.Core/velmo_sampler_stress_tests
    velmo_parameters_thread_tests src/Parameters/velmo_parameters_thread_tests
    velmo_plugin_state_thread_tests src/SequencerState/velmo_plugin_state_thread_tests
    velmo_noise_loop_stress_tests src/Dsp/velmo_noise_loop_stress_tests
    velmo_analysis_thread_tests src/Analysis/velmo_analysis_thread_tests
    velmo_plugin_stress_tests src/Plugin/Processor/velmo_plugin_stress_tests
    velmo_plugin_thread_tests src/Plugin/Processor/velmo_plugin_thread_tests
    velmo_ui_thread_tests src/UI/velmo_ui_thread_tests
)

# Framework modules the stages compile without instrumentation (see cmake/VelmoJuce.cmake).
all_modules="juce_core;juce_events;juce_data_structures;juce_audio_basics;juce_audio_formats;juce_audio_processors"
all_modules+=";juce_audio_devices;juce_audio_utils;juce_dsp;juce_graphics;juce_gui_basics;juce_gui_extra;juce_opengl"
editor_modules="juce_graphics;juce_gui_basics;juce_gui_extra;juce_opengl;juce_audio_utils;juce_audio_devices"

run_stage()
{
    local dir=$1 sanitizers=$2 uninstrumented=$3
    shift 3
    local suites=("$@") targets=() i
    for ((i = 0; i < ${#suites[@]}; i += 2)); do targets+=("${suites[i]}"); done
    # -O1 with line tables only: the reports keep their file and line, and the stage compiles in
    # about half the time of -O2 -g.
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZERS="$sanitizers" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DVELMO_UNINSTRUMENTED_MODULES="$uninstrumented" -DVELMO_PLAIN_BUILD_DIR="$plain_build_dir"
    cmake --build "$dir" --target "${targets[@]}" "${jobs[@]}"
    for ((i = 1; i < ${#suites[@]}; i += 2)); do
        echo "== ${suites[i - 1]} with -fsanitize=$sanitizers"
        run_sharded "$dir/${suites[i]}"
    done
}

# One suite split into shards, each its own process, as ctest runs the plain build: four per core,
# at most one per core at a time, so that the shards holding the longest tests do not leave the
# other cores idle at the end.
run_sharded()
{
    local binary=$1 cores shards logs running=0 failed=0 s
    cores=$(nproc)
    shards=$((cores * 4))
    logs=$(mktemp -d)
    for ((s = 0; s < shards; ++s)); do
        if ((running == cores)); then
            wait -n || failed=1
            running=$((running - 1))
        fi
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$s "$binary" --gtest_brief=1 > "$logs/$s.log" 2>&1 &
        running=$((running + 1))
    done
    for ((; running > 0; --running)); do
        wait -n || failed=1
    done
    for ((s = 0; s < shards; ++s)); do
        grep -v '^Running main()' "$logs/$s.log" || true
    done
    rm -rf "$logs"
    return $failed
}

bash "$root/scripts/setup.sh"

# What the stages take from the plain build; nothing to do after scripts/build.sh.
VELMO_BUILD_DIR="$plain_build_dir" bash "$root/scripts/build.sh" velmo_juce velmo-artwork-tool velmo_content_generator

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Every setting, signal, rate and block size of the effects' robustness runs, each for 50 ms:
# enough to take every path, while the plain build runs them for their whole length.
export VELMO_ROBUSTNESS_SECONDS=${VELMO_ROBUSTNESS_SECONDS:-0.05}
run_stage "$build_dir" address,undefined "$all_modules" "${asan_suites[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# The threads under test never run the editor's modules.
run_stage "$tsan_build_dir" thread "$editor_modules" "${tsan_suites[@]}"
