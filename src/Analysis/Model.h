// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/FreshPages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace ondrel
{
// Keeps analysis results in mutex-guarded rings that one writer fills and readers copy from. The
// base ring counts unread values, so a read returns what is new and uses it up for all readers;
// the copying variant returns the whole storage every time and uses nothing up. The concrete
// models at the end fix the value type and derive the ring's length and width from rates, bins or
// samples. Indices count values, not steps, and wrap at width times length. Copying is forbidden
// throughout, as the models own mutexes and atomics.
class NonCopyable
{
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};

struct MeteringValue
{
    float peak = 0.0f;
    float rms = 0.0f;
};

struct PhaseCorrelationValue
{
    float left = 0.0f;
    float right = 0.0f;
    float correlation = 0.0f;
};

struct SpectrumValue
{
    float level = 0.0f;
    float gate = 0.0f;
    float gateState = 0.0f;
    float hold = 0.0f;
};

struct WaveformBin
{
    float min = 0.0f;
    float max = 0.0f;
    float colour = 0.0f;
};

// What a read found. The values are the reader's own copy, taken under the model's mutex, so the
// writer may go on at once; the blocks are spans into that copy, oldest step first.
template <typename T>
struct ModelView
{
    // A run of steps that lies unbroken in the ring. Unread data that wraps past the ring's end
    // needs two of them.
    struct Block
    {
        // The step's index in the ring, not a running count since the start.
        std::uint64_t firstStep = 0;
        std::span<const T> values;
        std::uint64_t width = 0;
        std::uint64_t steps = 0;
    };

    // Moving a vector keeps its buffer, so the spans stay valid in the new view. A copy's spans
    // would still point into the source, which is why copying is deleted.
    ModelView() = default;
    ModelView(ModelView&&) noexcept = default;
    ModelView& operator=(ModelView&&) noexcept = default;
    ModelView(const ModelView&) = delete;
    ModelView& operator=(const ModelView&) = delete;

    // Set on a model's first read and on the first one after clear(). From Model::read() such a
    // view carries no blocks, and values written before it are passed over, so a reader should
    // start afresh here.
    bool reset = false;
    // More values were written since the previous read than the ring holds: the oldest are lost.
    bool overrun = false;
    bool hasFirstBlock = false;
    Block first;
    bool hasSecondBlock = false;
    Block second;
    std::vector<T> values;
};

// A ring of steps of width values each, one writer and any number of readers.
template <typename T>
class Model : private NonCopyable
{
public:
    // A length or width of 0 gives a capacity of 0; writes then store nothing and reads find no
    // blocks.
    Model(std::uint64_t length, std::uint64_t width)
        : m_width(width), m_length(length), m_storage(static_cast<std::size_t>(width * length))
    {
    }

    virtual ~Model() = default;

    // Appends the values; of more than the ring holds only the newest capacity values are kept.
    virtual float write(std::span<const T> values)
    {
        const std::lock_guard lock(m_mutex);
        const std::uint64_t capacity = getCapacity();
        if (capacity == 0)
            return 0.0f;
        // Keeps the position that was set before this write, so set the position first and then
        // write the values that belong to it.
        m_positionAtLastWrite.store(m_position.load());
        std::uint64_t index = m_writeIndex.load();
        m_previousWriteIndex.store(index);

        const std::uint64_t total = values.size();
        std::uint64_t count = total;
        if (count > capacity)
        {
            // Moving the index by the skipped values makes the end the same as if all had been
            // written. With capacity 8, index 6 and 11 values, 3 are skipped and the index becomes
            // 1; 7 values go to slots 1 to 7, the last to slot 0, and the index ends at 1, as (6 +
            // 11) % 8 does.
            const std::uint64_t skipped = count - capacity;
            values = values.subspan(static_cast<std::size_t>(skipped));
            index = (index + skipped) % capacity;
            count = capacity;
        }
        const std::uint64_t toEnd = std::min(count, capacity - index);
        std::copy_n(values.begin(), static_cast<std::ptrdiff_t>(toEnd), m_storage.data() + index);
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(toEnd), static_cast<std::ptrdiff_t>(count - toEnd),
                    m_storage.data());
        index = (index + count) % capacity;

        // Counts the skipped values too, so that one oversized write also shows as an overrun.
        m_unread += total;
        if (m_unread > capacity)
            m_overrun.store(true);
        m_writeIndex.store(index);
        // Each write is rounded down to whole steps, so values should come in multiples of the
        // width: two half steps written apart count as none.
        m_stepsWritten.fetch_add(m_width == 0 ? 0 : total / m_width);
        m_newData.store(true);
        // The new write index as a fraction of the ring, 0 when it has just wrapped.
        return static_cast<float>(index) / static_cast<float>(capacity);
    }

    // What is new since the previous read, copied out.
    virtual ModelView<T> read()
    {
        ModelView<T> view;
        const std::lock_guard lock(m_mutex);
        const std::uint64_t capacity = getCapacity();
        // A pending reset wins over new data; the unread values are then dropped below.
        if (m_reset.load())
        {
            view.reset = true;
        }
        else if (m_newData.load() && capacity > 0 && m_unread > 0)
        {
            view.overrun = m_overrun.load();
            const std::uint64_t count = std::min(m_unread, capacity);
            const std::uint64_t end = m_writeIndex.load();
            // The capacity is added first because the unsigned difference could fall below 0. With
            // capacity 8, write index 2 and 5 unread values, the start is 5: slots 5 to 7 form the
            // first block, slots 0 and 1 the second.
            const std::uint64_t start = (end + capacity - count) % capacity;
            view.values.resize(static_cast<std::size_t>(count));
            const std::uint64_t toEnd = std::min(count, capacity - start);
            std::copy_n(m_storage.data() + start, static_cast<std::ptrdiff_t>(toEnd), view.values.begin());
            std::copy_n(m_storage.data(), static_cast<std::ptrdiff_t>(count - toEnd),
                        view.values.begin() + static_cast<std::ptrdiff_t>(toEnd));
            // Taken after the resize, as a later change of the vector's size could leave the spans
            // dangling.
            const std::span<const T> all(view.values);
            view.hasFirstBlock = true;
            view.first = {start / m_width, all.first(static_cast<std::size_t>(toEnd)), m_width, toEnd / m_width};
            if (count > toEnd)
            {
                view.hasSecondBlock = true;
                view.second = {0, all.subspan(static_cast<std::size_t>(toEnd)), m_width, (count - toEnd) / m_width};
            }
        }
        // Runs for every outcome, so the news goes to whichever reader comes first; a second
        // reader calling right after finds nothing.
        m_newData.store(false);
        m_reset.store(false);
        m_overrun.store(false);
        m_unread = 0;
        m_readIndex.store(m_writeIndex.load());
        return view;
    }

    // The values of the most recently written step, oldest value first.
    virtual std::vector<T> getLatest() const
    {
        const std::lock_guard lock(m_mutex);
        const std::uint64_t capacity = getCapacity();
        std::vector<T> latest(static_cast<std::size_t>(m_width));
        if (capacity == 0)
            return latest;
        // With width 4, capacity 12 and a write index that has wrapped to 0, the latest step
        // starts at 8. Before the first write this finds the ring's zeros.
        const std::uint64_t start = (m_writeIndex.load() + capacity - m_width) % capacity;
        for (std::uint64_t i = 0; i < m_width; ++i)
            latest[static_cast<std::size_t>(i)] = m_storage[static_cast<std::size_t>((start + i) % capacity)];
        return latest;
    }

    // The width values of one step (empty for a step beyond the ring).
    virtual std::vector<T> getStep(std::uint64_t step) const
    {
        // The length never changes, so it can be checked without the lock. The step is a place in
        // the ring, not a number from getStepsWritten().
        if (step >= m_length)
            return {};
        const std::lock_guard lock(m_mutex);
        const auto* first = m_storage.data() + step * m_width;
        return std::vector<T>(first, first + static_cast<std::ptrdiff_t>(m_width));
    }

    std::uint64_t getWidth() const noexcept { return m_width; }
    std::uint64_t getLength() const noexcept { return m_length; }
    std::uint64_t getCapacity() const noexcept { return m_width * m_length; }

    // Where the last write began, taken before any skipping of surplus values.
    float getPreviousWritePosition() const noexcept
    {
        return getCapacity() == 0 ? 0.0f
                                  : static_cast<float>(m_previousWriteIndex.load()) / static_cast<float>(getCapacity());
    }

    std::uint64_t getPreviousWriteStep() const noexcept
    {
        return m_width == 0 ? 0 : m_previousWriteIndex.load() / m_width;
    }

    // Runs on past the ring's length and does not wrap; rewind() sets it to the step it goes to.
    std::uint64_t getStepsWritten() const noexcept { return m_stepsWritten.load(); }
    float getPositionAtLastWrite() const noexcept { return m_positionAtLastWrite.load(); }
    float getPosition() const noexcept { return m_position.load(); }
    std::uint64_t getWriteIndex() const noexcept { return m_writeIndex.load(); }
    std::uint64_t getReadIndex() const noexcept { return m_readIndex.load(); }
    bool hasOverrun() const noexcept { return m_overrun.load(); }

    float getWritePosition() const noexcept
    {
        return getCapacity() == 0 ? 0.0f : static_cast<float>(m_writeIndex.load()) / static_cast<float>(getCapacity());
    }

    // Starts the ring again at a fraction of its length, without clearing values.
    virtual void rewind(float fraction)
    {
        // The negated test turns away NaN as well as fractions outside 0 to 1.
        if (!(fraction >= 0.0f && fraction <= 1.0f))
            return;
        const std::lock_guard lock(m_mutex);
        // Computed in double so that long rings do not lose steps to float rounding. With length
        // 10, width 4 and fraction 0.5, the step is 5 and the index 20; a fraction of 1 gives step
        // 10 and wraps the index to 0.
        const auto step = static_cast<std::uint64_t>(static_cast<double>(m_length) * static_cast<double>(fraction));
        const std::uint64_t capacity = getCapacity();
        const std::uint64_t index = capacity == 0 ? 0 : (step * m_width) % capacity;
        m_writeIndex.store(index);
        m_stepsWritten.store(step);
        m_readIndex.store(index);
        // Unread values are given up, so the next read finds nothing new until something is
        // written.
        m_unread = 0;
        m_overrun.store(false);
        m_newData.store(false);
    }

    // NaN fails the comparison and becomes 0, like negative positions.
    void setPosition(float position) noexcept { m_position.store(position > 0.0f ? position : 0.0f); }

    // Only raises the flag: the stored values and the indices stay, and the next Model::read()
    // reports the reset.
    virtual void clear() { m_reset.store(true); }

protected:
    // Takes no lock itself; hold getMutex() for as long as the span is read.
    std::span<const T> storageForCopy() const noexcept { return {m_storage.data(), m_storage.size()}; }
    std::mutex& getMutex() const noexcept { return m_mutex; }

private:
    const std::uint64_t m_width;
    const std::uint64_t m_length;
    // Atomic so that the getters can look without the mutex. Values that must agree with each
    // other have to be read under it.
    std::atomic<bool> m_overrun{false};
    std::atomic<bool> m_newData{false};
    // Starts true, so that a new model's first read tells the reader to begin afresh.
    std::atomic<bool> m_reset{true};
    std::atomic<std::uint64_t> m_readIndex{0};
    std::atomic<std::uint64_t> m_writeIndex{0};
    std::atomic<std::uint64_t> m_previousWriteIndex{0};
    std::atomic<std::uint64_t> m_stepsWritten{0};
    std::atomic<float> m_position{0.0f};
    std::atomic<float> m_positionAtLastWrite{0.0f};
    // Zeros on fresh pages: a ring takes memory as the analysis first reaches its steps.
    Velmo::Core::FreshPages<T> m_storage;
    // Values written since the previous read; guarded by the mutex.
    std::uint64_t m_unread = 0;
    // Mutable because the const getters that copy values lock it too.
    mutable std::mutex m_mutex;
};

// A model whose reads give the whole ring as one stable snapshot.
template <typename T>
class ModelCopy : public Model<T>
{
public:
    ModelCopy(std::uint64_t length, std::uint64_t width)
        : Model<T>(length, width), m_copy(static_cast<std::size_t>(length * width))
    {
    }

    // The whole storage (first step 0), copied under the model's mutex; flags and read index stay.
    ModelView<T> read() override
    {
        ModelView<T> view;
        // Always taken before the model's mutex; keep that order, or two threads could block each
        // other.
        const std::lock_guard copyLock(m_copyMutex);
        {
            // Covers only the copy into memory that already exists. The view's own allocation
            // comes after it, so the writer is not held up by it.
            const std::lock_guard lock(this->getMutex());
            const auto storage = this->storageForCopy();
            std::copy(storage.begin(), storage.end(), m_copy.data());
        }
        view.values.assign(m_copy.data(), m_copy.data() + m_copy.size());
        view.hasFirstBlock = true;
        view.first = {0, std::span<const T>(view.values), this->getWidth(), this->getLength()};
        return view;
    }

    void clear() override
    {
        Model<T>::clear();
        const std::lock_guard copyLock(m_copyMutex);
        std::fill(m_copy.data(), m_copy.data() + m_copy.size(), T{});
    }

private:
    // Written by the first read: without a reader its pages are never taken.
    Velmo::Core::FreshPages<T> m_copy;
    std::mutex m_copyMutex;
};

// One step of one value: each write replaces the last, and of several values written at once only
// the newest stays.
class Metering : public ModelCopy<MeteringValue>
{
public:
    Metering() : ModelCopy(1, 1) {}
};

class PhaseCorrelation : public ModelCopy<PhaseCorrelationValue>
{
public:
    // 50 ms of samples.
    explicit PhaseCorrelation(float sampleRate) : ModelCopy(getLengthFor(sampleRate), 1) {}

    // Rounded down to whole samples: 48000 gives 2400 steps, and a rate below 20 gives none.
    static std::uint64_t getLengthFor(float sampleRate)
    {
        return static_cast<std::uint64_t>(static_cast<double>(sampleRate) * 0.05);
    }
};

// A single step as wide as the bins, so writing a full set replaces the previous one and returns
// the index to 0.
class Spectrum : public ModelCopy<SpectrumValue>
{
public:
    Spectrum(std::uint64_t bins, float lowestFrequency, float highestFrequency)
        : ModelCopy(1, bins), m_lowestFrequency(lowestFrequency), m_highestFrequency(highestFrequency)
    {
    }

    float getLowestFrequency() const noexcept { return m_lowestFrequency; }
    float getHighestFrequency() const noexcept { return m_highestFrequency; }

private:
    const float m_lowestFrequency;
    const float m_highestFrequency;
};

// Built on Model directly, so reads deliver only the columns written since the previous read.
class Spectrogram : public Model<float>
{
public:
    Spectrogram(std::uint64_t columns, std::uint64_t bins, float lowestFrequency, float highestFrequency,
                int stepsPerCycle)
        : Model(columns, bins),
          m_lowestFrequency(lowestFrequency),
          m_highestFrequency(highestFrequency),
          m_stepsPerCycle(stepsPerCycle)
    {
    }

    float getLowestFrequency() const noexcept { return m_lowestFrequency; }
    float getHighestFrequency() const noexcept { return m_highestFrequency; }
    int getStepsPerCycle() const noexcept { return m_stepsPerCycle; }

private:
    const float m_lowestFrequency;
    const float m_highestFrequency;
    const int m_stepsPerCycle;
};

class Waveform : public Model<WaveformBin>
{
public:
    // Only whole bins count: 1000 samples at 300 per bin make 3 steps. A bin size of 0 or less
    // gives an empty ring instead of a division by zero.
    Waveform(std::uint64_t samples, int samplesPerBin)
        : Model(samplesPerBin > 0 ? samples / static_cast<std::uint64_t>(samplesPerBin) : 0, 1),
          m_samplesPerBin(samplesPerBin)
    {
    }

    int getSamplesPerBin() const noexcept { return m_samplesPerBin; }

private:
    const int m_samplesPerBin;
};
} // namespace ondrel
