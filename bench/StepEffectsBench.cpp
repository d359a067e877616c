/*
 * Times two costs of the panel: building it up to its steps tab, and one timer callback on a panel
 * already built. In both, the pattern and the step list are declared before the panel, so they
 * outlive the pointer and the by-reference getter it is given.
 */
#include <benchmark/benchmark.h>

#include "Panels/StepEffects/StepEffects.h"

#include <memory>

// The step-effects panel builds every knob of its 64 step rows when the editor
// opens (more than a thousand): the whole panel, bound to a pattern of 64 steps.

namespace
{
    void constructStepEffectsWith64Steps (benchmark::State& state)
    {
        StepFxPattern pattern;
        pattern.banks[0].PatternEntries.resize (64);
        std::vector<int> steps;

        // 5 and 12 share no factor, so the values run 0, 5, 10, 3, 8 and so on through all of 0 to
        // 11 before repeating at i = 12.
        for (int i = 0; i < 64; ++i)
            steps.push_back ((i * 5) % 12);

        for (auto _ : state)
        {
            auto panel = std::make_unique<StepEffects> (&pattern);
            panel->setIntervalStepsGetter ([&steps] { return steps; });
            panel->setBounds (0, 0, 600, 330);
            panel->setTab (StepFxTab::steps);
            benchmark::DoNotOptimize (panel.get());

            // Destroyed here, while the clock is stopped; left to the end of the scope, the
            // panel's destruction would count as building time.
            state.PauseTiming();
            panel.reset();
            state.ResumeTiming();
        }
    }

    void stepEffectsTimerTickWhileNothingChanges (benchmark::State& state)
    {
        StepFxPattern pattern;
        std::vector<int> steps (64, 3);
        StepEffects panel (&pattern);
        panel.setIntervalStepsGetter ([&steps] { return steps; });
        // Counts cycle from 0 to 4: row 7 gives 2.
        panel.setStackNoteCountGetter ([] (int row) { return row % 5; });
        panel.setBounds (0, 0, 600, 330);
        panel.setTab (StepFxTab::steps);

        for (auto _ : state)
            panel.timerCallback();
    }
}

BENCHMARK (constructStepEffectsWith64Steps)->Unit (benchmark::kMillisecond);
BENCHMARK (stepEffectsTimerTickWhileNothingChanges)->Unit (benchmark::kMicrosecond);
