// SPDX-License-Identifier: GPL-3.0-or-later
#include "Synthesis.h"

#include <algorithm>

namespace Velmo::Content
{
namespace
{
// Every Biquad factory passes its frequency through here, because the coefficient formulas need
// one above zero and below half the rate. At 44100 Hz the ceiling is 19845 Hz, so a request for
// 22000 gives 19845 and a request for 0 gives 1.
double safeFrequency(double rate, double frequency)
{
    return std::clamp(frequency, 1.0, rate * 0.45);
}
} // namespace

Biquad::Biquad(const juce::IIRCoefficients& coefficients)
{
    m_filter.setCoefficients(coefficients);
}

Biquad Biquad::lowPass(double rate, double frequency, double q)
{
    return Biquad(juce::IIRCoefficients::makeLowPass(rate, safeFrequency(rate, frequency), q));
}

Biquad Biquad::highPass(double rate, double frequency, double q)
{
    return Biquad(juce::IIRCoefficients::makeHighPass(rate, safeFrequency(rate, frequency), q));
}

Biquad Biquad::bandPass(double rate, double frequency, double q)
{
    return Biquad(juce::IIRCoefficients::makeBandPass(rate, safeFrequency(rate, frequency), q));
}

Biquad Biquad::peak(double rate, double frequency, double q, double gainDb)
{
    // The framework takes a linear gain factor, not decibels: +6 dB goes in as about 1.995, and 0
    // dB as 1, which leaves the signal unchanged.
    return Biquad(juce::IIRCoefficients::makePeakFilter(rate, safeFrequency(rate, frequency), q,
                                                        static_cast<float>(std::pow(10.0, gainDb / 20.0))));
}

// Both shelves take the gain before q, whereas peak takes q first. All are doubles, so swapped
// arguments compile without a warning.
Biquad Biquad::lowShelf(double rate, double frequency, double gainDb, double q)
{
    return Biquad(juce::IIRCoefficients::makeLowShelf(rate, safeFrequency(rate, frequency), q,
                                                      static_cast<float>(std::pow(10.0, gainDb / 20.0))));
}

Biquad Biquad::highShelf(double rate, double frequency, double gainDb, double q)
{
    return Biquad(juce::IIRCoefficients::makeHighShelf(rate, safeFrequency(rate, frequency), q,
                                                       static_cast<float>(std::pow(10.0, gainDb / 20.0))));
}

Buffer makeBuffer(int channels, int frames)
{
    Buffer buffer(channels, frames);
    // The buffer's constructor leaves its samples uninitialised, and addPanned sums into what is
    // already there.
    buffer.clear();
    return buffer;
}

Buffer makeSeamlessLoop(const Buffer& source, int loopFrames)
{
    // The length of the source sets the crossfade: 1100 frames for a loop of 1000 leave a tail of
    // 100. With no tail the loop is a plain copy.
    const int crossfade = source.getNumSamples() - loopFrames;
    // A shorter source would be read past its end by the copy below, and a tail longer than the
    // loop would be written past the end of the output.
    jassert(crossfade >= 0 && crossfade <= loopFrames);
    Buffer loop(source.getNumChannels(), loopFrames);
    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        const float* in = source.getReadPointer(channel);
        float* out = loop.getWritePointer(channel);
        std::copy(in, in + loopFrames, out);
        for (int i = 0; i < crossfade; ++i)
        {
            // The tail is uncorrelated with the head, so the powers, not the amplitudes, add up.
            const double phase = (i + 0.5) / crossfade * std::numbers::pi * 0.5;
            // At the first frame the tail has nearly full weight, so the wrap goes from
            // in[loopFrames - 1] to almost exactly in[loopFrames], its natural successor. The
            // squared weights add up to 1 at each frame. With a crossfade of 4, the head's weights
            // are about 0.20, 0.56, 0.83 and 0.98.
            out[i] = static_cast<float>(static_cast<double>(in[i]) * std::sin(phase) +
                                        static_cast<double>(in[loopFrames + i]) * std::cos(phase));
        }
    }
    return loop;
}

// Pools the samples of all channels into one figure, so a silent channel lowers the result. An
// empty buffer gives 0.
float rootMeanSquare(const Buffer& buffer)
{
    double sum = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* data = buffer.getReadPointer(channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double>(data[i]) * static_cast<double>(data[i]);
    }
    const double count = static_cast<double>(buffer.getNumChannels()) * buffer.getNumSamples();
    return count > 0 ? static_cast<float>(std::sqrt(sum / count)) : 0.0f;
}

float peakLevel(const Buffer& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max(peak, buffer.getMagnitude(channel, 0, buffer.getNumSamples()));
    return peak;
}

void normalise(Buffer& buffer, double targetRmsDb, double peakCeilingDb)
{
    const float rms = rootMeanSquare(buffer);
    const float peak = peakLevel(buffer);
    // Silence has no level to scale from, and the divisions below need both values above zero.
    if (rms <= 0.0f || peak <= 0.0f)
        return;
    // The smaller gain wins, so the ceiling takes priority over the RMS target. With an RMS of
    // 0.1, a peak of 0.8, a target of -20 dB and a ceiling of -6 dB, the gains are 1 and about
    // 0.63; 0.63 is applied and the RMS ends below its target.
    const float gain = std::min(decibelsToGain(targetRmsDb) / rms, decibelsToGain(peakCeilingDb) / peak);
    buffer.applyGain(gain);
}

void normalisePeak(Buffer& buffer, double peakDb)
{
    const float peak = peakLevel(buffer);
    if (peak > 0.0f)
        buffer.applyGain(decibelsToGain(peakDb) / peak);
}

void addPanned(Buffer& buffer, const Mono& signal, int offset, float gain, float pan, bool wrap)
{
    // Maps the pan from [-1, 1] to an angle from 0 to a quarter turn. The centre gives both sides
    // about 0.707, so the total power is the same at every position.
    const double angle = (static_cast<double>(juce::jlimit(-1.0f, 1.0f, pan)) + 1.0) * std::numbers::pi * 0.25;
    const float gains[2] = {gain * static_cast<float>(std::cos(angle)), gain * static_cast<float>(std::sin(angle))};
    const int frames = buffer.getNumSamples();
    const int channels = std::min(2, buffer.getNumChannels());
    for (int i = 0; i < static_cast<int>(signal.size()); ++i)
    {
        int position = offset + i;
        if (position >= frames)
        {
            if (!wrap)
                break;
            // The modulo also covers a signal longer than the buffer, which goes round several
            // times and adds onto itself.
            position %= frames;
        }
        // With a negative offset the samples before the start are dropped, even when wrap is set.
        if (position < 0)
            continue;
        // A mono buffer gets the plain gain, since a pan gain would make centred signals 3 dB
        // quieter. Channels past the second stay untouched.
        for (int channel = 0; channel < channels; ++channel)
            buffer.addSample(channel, position,
                             signal[static_cast<size_t>(i)] * (channels == 1 ? gain : gains[channel]));
    }
}

// Raised-cosine ramp that starts at exactly 0: over 4 frames the gains are 0, 0.15, 0.5 and 0.85.
// A request longer than the buffer shortens to its length.
void fadeIn(Buffer& buffer, int frames)
{
    frames = std::min(frames, buffer.getNumSamples());
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(channel, i,
                             buffer.getSample(channel, i) *
                                 static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * i / frames)));
}

// Mirror of fadeIn: the i + 1 makes the very last frame exactly 0, so over 4 frames the gains are
// 0.85, 0.5, 0.15 and 0.
void fadeOut(Buffer& buffer, int frames)
{
    frames = std::min(frames, buffer.getNumSamples());
    const int start = buffer.getNumSamples() - frames;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(channel, start + i,
                             buffer.getSample(channel, start + i) *
                                 static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * (i + 1) / frames)));
}

void fadeOut(Mono& signal, int frames)
{
    frames = std::min(frames, static_cast<int>(signal.size()));
    const size_t start = signal.size() - static_cast<size_t>(frames);
    for (int i = 0; i < frames; ++i)
        signal[start + static_cast<size_t>(i)] *=
            static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * (i + 1) / frames));
}

void highPass(Buffer& buffer, double rate, double frequency)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // Each channel needs its own filter, because the filter's state would otherwise carry from
        // the end of one channel into the start of the next.
        auto filter = Biquad::highPass(rate, frequency);
        filter.process(buffer.getWritePointer(channel), buffer.getNumSamples());
    }
}
} // namespace Velmo::Content

namespace Velmo::Content
{
Mono renderModes(double rate, const std::vector<Mode>& modes, double lengthSeconds)
{
    const auto frames = static_cast<size_t>(std::max(1.0, lengthSeconds * rate));
    Mono out(frames, 0.0f);
    for (const auto& mode : modes)
    {
        // A mode this close to Nyquist or above it is left out rather than moved down, since it
        // would alias or sound at a wrong pitch.
        if (mode.frequency >= rate * 0.48)
            continue;
        // A rotating phasor is exact enough here and far cheaper than sin() per sample.
        const double step = k_twoPi * mode.frequency / rate;
        // The envelope falls to 1/e, not to silence, after decaySeconds; a drop of 60 dB takes
        // about 6.9 times as long.
        const double decay = std::exp(-1.0 / (mode.decaySeconds * rate));
        double re = 1.0, im = 0.0, envelope = mode.amplitude;
        const double cosStep = std::cos(step), sinStep = std::sin(step);
        for (size_t i = 0; i < frames; ++i)
        {
            out[i] += static_cast<float>(im * envelope);
            // The new real part waits in a temporary because the next line still needs the old
            // one.
            const double nextRe = re * cosStep - im * sinStep;
            im = re * sinStep + im * cosStep;
            re = nextRe;
            envelope *= decay;
            // Ends this mode only, once it is 140 dB below full scale; the remaining modes are
            // still added.
            if (envelope < 1e-7)
                break;
        }
    }
    return out;
}

Mono noiseBurst(double rate, Random& random, double lengthSeconds, double decaySeconds, double attackSeconds)
{
    const auto frames = static_cast<size_t>(std::max(1.0, lengthSeconds * rate));
    const auto attack = static_cast<size_t>(attackSeconds * rate);
    const double decay = std::exp(-1.0 / (decaySeconds * rate));
    Mono out(frames);
    double envelope = 1.0;
    for (size_t i = 0; i < frames; ++i)
    {
        // During the attack the envelope stays at 1, so the decay begins at full level when the
        // ramp ends. An attack of 4 frames gives 0, 0.25, 0.5, 0.75 and then 1; without an attack
        // the first frame is at full level.
        double gain = envelope;
        if (i < attack)
            gain = static_cast<double>(i) / static_cast<double>(attack);
        else
            envelope *= decay;
        // One draw per frame comes from the caller's generator, so a change of length or rate also
        // changes everything drawn from it afterwards.
        out[i] = static_cast<float>(random.gaussian() * gain);
    }
    return out;
}

// The filters run after the envelope, so they also soften the onset, and their ringing is cut off
// at lengthSeconds.
Mono bandBurst(double rate, Random& random, double lengthSeconds, double decaySeconds, double lowHz, double highHz,
               double attackSeconds)
{
    auto noise = noiseBurst(rate, random, lengthSeconds, decaySeconds, attackSeconds);
    auto high = Biquad::highPass(rate, lowHz);
    auto low = Biquad::lowPass(rate, highHz);
    high.process(noise);
    low.process(noise);
    return noise;
}
} // namespace Velmo::Content
