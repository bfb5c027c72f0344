// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace Velmo::Core::Sample
{
// The time-stretching and pitch-shifting engine of one voice: the operations the renderer relies
// on, over Rubber Band in real-time mode on the caller's thread. After every reset the stream
// starts at its factors (by prime, off the audio thread, or by the first call) and the start delay
// is discarded, so that output frame k belongs to input frame k.
class TimeStretcher
{
public:
    enum class Engine
    {
        // The finer engine with its single short window: about the cost of the faster one, keeps
        // steady tones in tune, lands onsets closer and is the only one that moves formants.
        FinerShortWindow,
        // The faster engine: cannot move formants.
        Faster,
    };

    // Largest input passed to one engine call.
    static constexpr int k_maxProcessFrames = 8192;
    // The factors the engine is given: the upper ends keep a whole call's output within the
    // renderer's queues; below the lower ends the engine switches to a larger window and
    // reallocates on the audio thread.
    static constexpr float k_maxStretch = 8.0f;
    static constexpr float k_minStretch = 0.25f;
    static constexpr float k_maxPitch = 16.0f;
    static constexpr float k_minPitch = 0.25f;
    static constexpr float k_minCombined = 0.1875f;

    // engineChannels below numChannels: the engine stretches only the first ones, and the others
    // are copies of the first (a mono sample played in stereo costs a one-channel engine).
    TimeStretcher(int numChannels, double sampleRate, float minimumCombinedFactor,
                  Engine engine = Engine::FinerShortWindow, int engineChannels = 0);
    ~TimeStretcher();

    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Instances alive in the process.
    static int getNumAlive() noexcept { return s_alive.load(); }

    // Never 0, never more than k_maxProcessFrames.
    int getFramesNeeded() const;

    // Feeds the input and writes what is ready, at most outputCapacity frames; returns that count.
    int process(const float* const* input, int numFrames, float* const* output, int outputCapacity);

    // Takes the input for the processing steps that follow; returns 0.
    int preProcess(const float* const* input, int numFrames);
    int getStepsNeeded() const;
    void processStep();
    // Runs the steps still pending, then writes what is ready.
    int getProcessedData(float* const* output, int outputCapacity);

    // Drains the engine after the last input; less than 1 when nothing is left.
    int flush(float* const* output, int outputCapacity);

    // Stretch is output duration over input duration; pitch is raised when the product falls
    // below the minimum combined factor. Both are clamped to the supported ranges. Returns 0.
    int setStretchAndPitch(float stretch, float& pitch);
    // The factors the engine really runs at, for a stretcher made with this minimum.
    static void clampFactors(float& stretch, float& pitch, float minimumCombinedFactor = k_minCombined);
    static float validEnvelopeFactor(float factor);
    // 1 leaves the formants where the pitch shift puts them; below 1 moves them up. Returns 0.
    int setEnvelopeFactor(float factor);

    void reset();
    // After a reset, off the audio thread: feeds the start pad at the factors the next stream
    // most likely starts with, so that the engine meets them there rather than on a note-on.
    void prime(float stretch, float pitch, float envelopeFactor);
    std::int64_t getInputPosition() const { return m_inputPosition; }

    Engine getEngine() const { return m_engine; }
    int getEngineChannels() const { return m_engineChannels; }

private:
    static std::unique_ptr<RubberBand::RubberBandStretcher> makeEngine(int numChannels, double sampleRate,
                                                                       Engine engine);

    void sizeResamplerStates();
    void feedStartPadIfDue();
    void startStream();
    int retrieve(float* const* output, int outputCapacity);
    void applyFormant();

    int m_numChannels;
    int m_engineChannels;
    double m_sampleRate;
    float m_minimumCombinedFactor;

    Engine m_engine;
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;

    float m_stretch = 1.0f;
    float m_pitch = 1.0f;
    float m_envelopeFactor = 1.0f;
    // The pitch both resampler states were last sized at; 0 once the pitch has moved since.
    float m_sizedPitch = 0.0f;

    bool m_startPadDue = true;
    bool m_finalSent = false;
    int m_startDelayToDiscard = 0;
    // Primed with the start pad at these factors, until the stream's first call.
    bool m_primed = false;
    float m_primedStretch = 1.0f;
    float m_primedPitch = 1.0f;
    std::int64_t m_inputPosition = 0;

    // Input taken by preProcess, handed to the engine slice by slice.
    std::vector<std::vector<float>> m_pending;
    std::vector<const float*> m_pendingPointers;
    int m_pendingFrames = 0;
    int m_pendingOffset = 0;

    std::vector<float> m_silence;
    std::vector<const float*> m_silencePointers;
    std::vector<float*> m_outputPointers;

    static inline std::atomic<int> s_alive{0};
};
} // namespace Velmo::Core::Sample
