#pragma once

#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"

#include <initializer_list>
#include <vector>

namespace velto::test
{
    /** Interval steps: the Fundamental's entry, then one entry per interval. */
    inline std::vector<IntervalEntry> intervalSteps (std::initializer_list<int> semitones)
    {
        std::vector<IntervalEntry> steps (1);

        for (auto s : semitones)
        {
            IntervalEntry e;
            e.semitones = s;
            steps.push_back (e);
        }

        return steps;
    }

    /** The focused pattern's settings and runtime state, as the editor's getters give them. */
    struct FocusedPattern
    {
        SequenceSettings settings;
        PatternRuntimeState runtime;

        FocusedPattern()
        {
            settings.rangeOctaves = 2;   // walks from middle C (60) in method Once
        }

        /** Method Finish inside a range of `semitones`: the walk folds back into it. */
        FocusedPattern& folding (int semitones)
        {
            settings.dirBanks[0].loopState = 1;
            settings.rangeOctaves = 0;
            settings.rangeSemitones = semitones;
            return *this;
        }
    };
}
