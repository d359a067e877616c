#include <benchmark/benchmark.h>

#include "Panels/StepEffects/StepKnobRows.h"

// One step of a knob drag: the anchor of a curve over 64 steps moves, every
// follower changes, and the prime cue bank is copied into the other three.

namespace
{
    void dragAnAnchorOver64StepsWithAPrimeBank (benchmark::State& state)
    {
        StepFxPattern pattern;
        pattern.primeBank = 0;

        for (auto& bank : pattern.banks)
            for (auto* list : { &bank.PatternEntries, &bank.PatternAlt2Entries, &bank.PatternAlt3Entries, &bank.PatternAlt4Entries })
                list->resize (64);

        StepKnobRows rows;
        rows.setModel (&pattern);
        rows.setStepCount (64);
        rows.loadRowsFromBank();
        rows.cell (StepRow::velocity, 0).state = StepKnobState::Anchor;
        rows.cell (StepRow::velocity, 0).curve = StepCurve::Linear;
        rows.cell (StepRow::velocity, 63).state = StepKnobState::Own;
        rows.cell (StepRow::velocity, 63).value = 127;

        int value = 0;

        for (auto _ : state)
        {
            value = (value + 7) % 120;
            rows.knobEdited (StepRow::velocity, 0, value);
            benchmark::DoNotOptimize (pattern.banks[3].PatternEntries[32].velocity);
        }
    }
}

BENCHMARK (dragAnAnchorOver64StepsWithAPrimeBank)->Unit (benchmark::kMicrosecond);
