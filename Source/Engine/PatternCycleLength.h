#pragma once

struct PatternBlockState;

/** Steps until a block's pitch-class cycle returns to where it started, at
    least 1: the interval steps after the fundamental times 12 / gcd(12, r),
    r being their sum mod 12. A Void pattern counts 1; a pattern with no step
    after its fundamental counts its runtime step count. */
int getPatternCycleLength (const PatternBlockState& block);
