#pragma once

#include "Engine/PlaybackEngine.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

// What the playback benchmarks share: a host that plays steadily at 200 BPM, 48 kHz, in
// 64-sample blocks; the one pattern they all play (16 steps of 4-hit ratchets on 3-note
// stacks); and the clocks and percentiles they report with.

namespace benchscene
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr double bpm = 200.0;

    /** A transport that plays on and is moved on by the benchmark, one block at a time. */
    class SteadyHost : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            const auto ppq = (double) samples * bpm / 60.0 / sampleRate;
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setTimeInSamples (samples);
            info.setPpqPosition (ppq);
            info.setTimeSignature (TimeSignature {});
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

        juce::int64 samples = 0;
    };

    /** 16 steps of 4-hit ratchets on 3-note stacks (a major triad), half-step gates, from
        `firstNote` up through `noteSpread` keys, on `outputChannel`. */
    inline CompiledStepSequence strikePattern (int firstNote, int noteSpread, int outputChannel = 1)
    {
        CompiledStepSequence sequence;

        for (int i = 0; i < 16; ++i)
        {
            CompiledStep step;
            step.note = firstNote + i % noteSpread;

            step.outputChannel = outputChannel;
            step.stackNotes = { step.note + 4, step.note + 7 };
            step.gate = 0.5f;
            step.ratchetCount = 4;
            step.ratchetTiming = 1;
            step.ratchetStackNotes = true;
            sequence.compiledSteps.push_back (step);
        }

        return sequence;
    }

    /** The calling thread's CPU time in seconds: what other processes on a busy machine
        take does not count. */
    inline double threadCpuSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    /** The value below which `fraction` of `values` lie. */
    inline double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;

        const auto index = (size_t) std::min ((double) values.size() - 1.0, std::ceil (fraction * (double) values.size()) - 1.0);
        std::nth_element (values.begin(), values.begin() + (long) index, values.end());
        return values[index];
    }
}
