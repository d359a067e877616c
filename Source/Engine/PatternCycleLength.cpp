/*
 * Counts the steps until a block's pitch classes repeat; without active intervals it uses the
 * runtime step count, and it never returns below 1.
 */
#include "Engine/PatternCycleLength.h"

#include "Engine/IntervalSequence.h"
#include "Model/PatternBlockState.h"

#include <algorithm>

int getPatternCycleLength (const PatternBlockState& block)
{
    if (block.patternType == patternTypeVoid)
        return 1;

    const auto intervals = activeRowIntervals (block.intervalInput);

    if (intervals.empty())
        return std::max (1, block.runtimeState.stepCount);

    return std::max (1, computeIntervalCycleLength (intervals));
}
