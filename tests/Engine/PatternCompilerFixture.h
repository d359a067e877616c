#pragma once

#include "Engine/PatternCompiler.h"
#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"

#include <initializer_list>
#include <vector>

/*  A pattern to compile: interval steps (the Fundamental's entry first), the
    lane's settings and one bank's step lists. The defaults start the walk on
    middle C (60) without a trigger note and play a range of two octaves with
    method Once.
*/
struct CompileInput
{
    std::vector<int> intervals;
    std::vector<IntervalEntry> steps;
    int fundamental = 0;
    SequenceSettings settings = defaultSettings();
    PatternRuntimeState runtime;
    int bankMode = 0;
    std::vector<IntervalEntry> rows;
    int stepCount = 0;
    bool usesDirection = false;
    int fold = 0;
    int cut = 0;
    bool perStepDirection = false;
    bool velocityThrough = false;
    std::vector<IntervalEntry> alt2, alt3, alt4;

    static SequenceSettings defaultSettings()
    {
        SequenceSettings s;
        s.rangeOctaves = 2;
        return s;
    }

    /** Interval steps from semitones, after a Fundamental entry. */
    CompileInput& withIntervals (std::initializer_list<int> semitones)
    {
        steps.assign (1, IntervalEntry());

        for (auto s : semitones)
        {
            IntervalEntry e;
            e.semitones = s;
            steps.push_back (e);
        }

        return *this;
    }

    CompileInput& withMethod (int loopState)
    {
        settings.dirBanks[0].loopState = loopState;
        return *this;
    }

    /** `count` default bank rows, used by bank modes 1 and 2. */
    CompileInput& withRows (int bankModeToUse, int count)
    {
        bankMode = bankModeToUse;
        rows.assign ((size_t) count, IntervalEntry());
        stepCount = count;
        return *this;
    }

    CompiledStepSequence compile() const
    {
        return compilePattern (PatternCompileArguments { intervals, steps, fundamental, settings, runtime, bankMode, &rows, stepCount, usesDirection, fold, cut, perStepDirection, velocityThrough, { &alt2, &alt3, &alt4 } });
    }
};

template <typename Field>
std::vector<int> motionValues (const CompiledStepSequence& s, Field field)
{
    std::vector<int> values;

    for (const auto& m : s.motions)
        values.push_back ((int) (m.*field));

    return values;
}

template <typename Field>
std::vector<int> stepValues (const CompiledStepSequence& s, Field field)
{
    std::vector<int> values;

    for (const auto& step : s.compiledSteps)
        values.push_back ((int) (step.*field));

    return values;
}
