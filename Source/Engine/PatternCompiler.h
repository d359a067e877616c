#pragma once

#include "Model/CompiledPattern.h"

#include <array>
#include <cstdint>
#include <vector>

struct ClockBankSettings;
struct IntervalEntry;
struct PatternRuntimeState;
struct SequenceSettings;

/*  The pattern compiler turns a block's interval steps, one lane's sequence
    settings and one bank's step lists into the steps an engine plays.

    It walks the intervals from a start note inside the pitch range (methods
    Once, Finish and Fill), reorders the walked notes by the direction bank and
    then resolves every walked note into a CompiledStep: its row of the bank,
    alternatives, persisted values, chances, clock bank, stack notes and
    controller lanes.

    Apart from the clock and stack slot choices (system randomness) and the
    random row moves of user-defined lists, two compiles with equal arguments
    give the same notes, motions and sequence fields. Every loop is bounded, so
    the compiler terminates on any input. It runs on the message thread and
    allocates freely.
*/

/** What a pattern is compiled from: the arguments of compilePattern, by name.
    The references and pointers must outlive the compile. */
struct PatternCompileArguments
{
    const std::vector<int32_t>& intervals;
    const std::vector<IntervalEntry>& intervalSteps;
    int fundamental;
    const SequenceSettings& settings;
    const PatternRuntimeState& runtime;
    int bankMode;
    const std::vector<IntervalEntry>* bankRows;
    int stepCount;
    bool usesDirection;
    int foldCount;
    int cutCount;
    bool perStepDirection;
    bool midiVelocityEnabled;
    std::array<const std::vector<IntervalEntry>*, 3> alternatives;   // alternatives 2, 3 and 4
};

/** Compiles a pattern.

    @param intervals            the intervals of the pattern, used only when
                                intervalSteps is empty
    @param intervalSteps        entry 0 is the Fundamental's, each further
                                entry one interval step
    @param fundamental          the root pitch class 0..11
    @param settings             the lane's sequence settings
    @param runtime              the current note (-1 = none) and reference note
    @param bankMode             0 = steps take the interval rows' articulation,
                                1 = the bank rows by step number (with fold),
                                2 = the bank rows as a user-defined list
    @param bankRows             the bank's own step list (may be null)
    @param stepCount            rows of the bank in use
    @param usesDirection        user-defined lists follow the direction bank
    @param foldCount            fold length of the bank rows, 0 = off
    @param cutCount             steps cut from the end of a cycle, 0 = off
    @param perStepDirection     the direction bank in use has no direction steps
    @param midiVelocityEnabled  the trigger velocity passes through
    @param alternative2, alternative3, alternative4
                                the bank's alternative step lists (may be null)
*/
CompiledStepSequence compilePattern (const std::vector<int32_t>& intervals,
                                     const std::vector<IntervalEntry>& intervalSteps,
                                     int32_t fundamental,
                                     const SequenceSettings& settings,
                                     const PatternRuntimeState& runtime,
                                     int32_t bankMode,
                                     const std::vector<IntervalEntry>* bankRows,
                                     int32_t stepCount,
                                     bool usesDirection,
                                     int32_t foldCount,
                                     int32_t cutCount,
                                     bool perStepDirection,
                                     bool midiVelocityEnabled,
                                     const std::vector<IntervalEntry>* alternative2,
                                     const std::vector<IntervalEntry>* alternative3,
                                     const std::vector<IntervalEntry>* alternative4);

/** Compiles a pattern from its arguments gathered in one record. */
CompiledStepSequence compilePattern (const PatternCompileArguments& args);

/** The step length in quarter notes of a clock bank for a pattern of
    `stepCount` steps: the note value in Step mode, beat unit / reads in LPB
    mode, the fit span spread over the set clock circles in Fit mode. */
double clockStepBeats (const ClockBankSettings& bank, int stepCount);
