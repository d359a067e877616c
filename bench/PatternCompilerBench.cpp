#include <benchmark/benchmark.h>

#include "Engine/PatternCompiler.h"

#include <vector>

// The cost of one pattern compile. Every trigger and every matrix change
// recompiles, so a typical pattern should compile in well under 20 us and the
// largest pattern the editor allows in under 2 ms.

namespace
{
    struct BenchPattern
    {
        std::vector<int> intervals;
        std::vector<IntervalEntry> steps;
        SequenceSettings settings;
        PatternRuntimeState runtime;
        int bankMode = 1;
        std::vector<IntervalEntry> rows, alt2, alt3, alt4;

        CompiledStepSequence compile() const
        {
            return compilePattern (intervals, steps, 0, settings, runtime, bankMode, &rows, (int) rows.size(),
                                   false, 0, 0, false, true, &alt2, &alt3, &alt4);
        }
    };

    std::vector<IntervalEntry> intervalSteps (int count)
    {
        static constexpr int scale[] { 2, 2, 1, 2, 2, 2, 1 };
        std::vector<IntervalEntry> steps (1);

        for (int k = 0; k < count; ++k)
        {
            IntervalEntry e;
            e.semitones = scale[k % 7];
            e.velocity = 80 + k;
            steps.push_back (e);
        }

        return steps;
    }

    // 8 interval rows, 2 octaves, a 16-step bank in fold mode with a few
    // values of its own and a two-note stack.
    BenchPattern typicalPattern()
    {
        BenchPattern p;
        p.steps = intervalSteps (8);
        p.settings.rangeOctaves = 2;
        p.runtime.currentNote = 60;
        p.settings.stkBanks[0].entries = { { 4, true }, { 7, true } };
        p.rows.resize (16);

        for (size_t r = 0; r < p.rows.size(); ++r)
        {
            p.rows[r].velocity = 70 + (int) r;
            p.rows[r].noteLengthOverride = r % 2 == 0 ? 0.5f : -1.0f;
            p.rows[r].ratchetCount = r % 4 == 0 ? 2 : 1;
        }

        return p;
    }

    // 32 interval rows walked with Fill over the whole keyboard, a 64-step
    // user list whose rows choose among four alternatives and two clock banks
    // at random (the list repeats to the 4,096-step limit), and stacks of
    // eight notes in every stack bank.
    /** Eight stack notes in every stack bank, Reach and Stay in turn. */
    void fillStackBanksWithEightNotes (SequenceSettings& settings)
    {
        for (size_t b = 0; b < settings.stkBanks.size(); ++b)
        {
            auto& bank = settings.stkBanks[b];
            bank.method = (int) (b % 2);

            for (int k = 0; k < 8; ++k)
                bank.entries.push_back ({ k + 1, b % 3 == 0 });
        }
    }

    BenchPattern largestPattern()
    {
        BenchPattern p;
        p.steps = intervalSteps (32);
        p.settings.rangeOctaves = 8;
        p.settings.dirBanks[0].loopState = 2;
        p.runtime.currentNote = 60;
        p.bankMode = 2;

        fillStackBanksWithEightNotes (p.settings);

        p.rows.resize (64);

        for (size_t r = 0; r < p.rows.size(); ++r)
        {
            auto& row = p.rows[r];
            row.alternateActiveMask = 15;
            row.alternatePlaybackMode = 1;
            row.clockBanks = { { 0, 1, -1, -1 } };
            row.clockBankModes = { { 1, 1, 0, 0 } };
            row.clockBankCount = 2;
            row.clockRelation = 1;
            row.stackBanks = { { (int) r % 12, (int) (r + 5) % 12, -1, -1 } };
            row.stackBankCount = 2;
            row.midiCcLaneCount = 12;
        }

        p.alt2 = p.alt3 = p.alt4 = p.rows;
        return p;
    }

    // A Fill walk that goes up a fourth and back never reaches the range edge,
    // so it runs to the 10,000-step bound of the walk: 10,001 steps, each with
    // eight-note stacks in every stack bank.
    BenchPattern boundedWalkPattern()
    {
        BenchPattern p;
        p.steps.resize (3);
        p.steps[1].semitones = 5;
        p.steps[2].semitones = -5;
        p.settings.rangeOctaves = 2;
        p.settings.dirBanks[0].loopState = 2;
        p.runtime.currentNote = 60;

        fillStackBanksWithEightNotes (p.settings);

        p.rows.resize (64);
        return p;
    }

    void compileTypicalPattern (benchmark::State& state)
    {
        const auto pattern = typicalPattern();

        for (auto _ : state)
            benchmark::DoNotOptimize (pattern.compile());

        state.counters["steps"] = (double) pattern.compile().compiledSteps.size();
    }

    void compileLargestPattern (benchmark::State& state)
    {
        const auto pattern = largestPattern();

        for (auto _ : state)
            benchmark::DoNotOptimize (pattern.compile());

        state.counters["steps"] = (double) pattern.compile().compiledSteps.size();
    }

    void compileBoundedWalk (benchmark::State& state)
    {
        const auto pattern = boundedWalkPattern();

        for (auto _ : state)
            benchmark::DoNotOptimize (pattern.compile());

        state.counters["steps"] = (double) pattern.compile().compiledSteps.size();
    }
}

BENCHMARK (compileTypicalPattern)->Unit (benchmark::kMicrosecond);
BENCHMARK (compileLargestPattern)->Unit (benchmark::kMillisecond);
BENCHMARK (compileBoundedWalk)->Unit (benchmark::kMillisecond);
