#pragma once

#include "Model/PlaybackModes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

/*  Step records: the interval rows that the interval editor edits and the
    playable steps that the step-effects banks, the modulation and the compiler
    work on.

    Output channels of a step are 1..16, 17 (send into the global matrix, no
    MIDI) or 18 (no output). 17 is kept as it is, in memory and in saved state,
    so that a step that feeds the matrix keeps doing so after a save and a load.
*/

/** One controller slot of a step. */
struct CcLane
{
    int ccNumber = 0;   // 0..127; 128 = the pattern's matrix value of this lane
    int ccShape = 0;    // 0..3
    int ccShapeMode = 0;
    int ccValue = 64;        // 0..127
    int ccValueInterp = 0;   // 0..3
    int ccSlew = 0;          // percent
    float ccProb = 1.0f;     // 0..1
};

/** The values of one alternative of a step, as the step-effects panel edits them. */
struct StepAltSnapshot
{
    int velocity = 100;
    float noteLengthOverride = -1.0f;
    float noteDurationOverride = 0.0f;
    int stackBankA = -1;
    int stackBankB = -1;
    std::array<int, 4> stackBanks { { -1, -1, -1, -1 } };
    std::array<int, 4> stackBankModes { { 0, 0, 0, 0 } };
    std::array<float, 4> probStackBanks { { 1.0f, 1.0f, 1.0f, 1.0f } };
    int stackBankCount = 1;
    int stackNoteGateOverride = -1;
    int stackRelation = 0;
    int ratchetCount = 1;
    int ratchetTiming = 1;
    int ratchetDelayMs = 0;
    int ratchetDelaySyncValue = 0;
    int ratchetCountMode = 0;
    int ratchetTimingMode = 0;
    int ratchetMode = 0;
    int stepDirection = 1;
    int stepRest = 0;
    int velocityMode = 0;
    int gateMode = 0;
    int velocityInterp = 0;
    int gateInterp = 0;
    int durationMode = 0;
    int restMode = 0;
    int stackBankMode = 0;
    int stackBankBMode = 0;
    int clockBankOverride = -1;
    int clockBankB = -1;
    std::array<int, 4> clockBanks { { -1, -1, -1, -1 } };
    std::array<int, 4> clockBankModes { { 0, 0, 0, 0 } };
    std::array<float, 4> probClockBanks { { 1.0f, 1.0f, 1.0f, 1.0f } };
    int clockBankCount = 1;
    int clockBankMode = 0;
    int clockBankBMode = 0;
    int clockRelation = -1;
    float probVelocity = 1.0f;
    float probGate = 1.0f;
    float probRest = 1.0f;
    float probStackA = 1.0f;
    float probStackB = 1.0f;
    float probClockBank = 1.0f;
    float probClockBankB = 1.0f;
    float probRatchet = 1.0f;
    int midiCcLaneCount = 0;
    int midiOutChannel = 1;
    std::array<CcLane, 16> ccLanes {};
};

/** One playable step of a pattern with all its per-step effects. */
struct IntervalEntry
{
    int semitones = 0;   // interval above the fundamental, signed
    bool active = true;
    int skipRest = 0;   // 0 plays, 1 skips, 2 rests
    int portamento = 0;
    int velocity = 100;
    float noteLengthOverride = -1.0f;   // gate fraction; -1 = the pattern's own gate
    float noteDurationOverride = 0.0f;
    int stackBankA = -1;   // 0..11, -1 = none
    int stackBankB = -1;
    std::array<int, 4> stackBanks { { -1, -1, -1, -1 } };
    std::array<int, 4> stackBankModes { { 0, 0, 0, 0 } };
    std::array<float, 4> probStackBanks { { 1.0f, 1.0f, 1.0f, 1.0f } };
    int stackBankCount = 1;
    int stackNoteGateOverride = -1;   // 0..8, -1 = the stack bank's gateCount
    int arpMsOverride = 1001;         // not saved; 1001 = the stack bank's arpMs
    int ratchetCount = 1;
    int ratchetTiming = 1;
    int ratchetDelayMs = 0;          // 0..5000
    int ratchetDelaySyncValue = 0;   // 0..16
    int stepDirection = 1;           // -12..12, 0 = a random move
    int stepRest = 0;                // 0 plays, 1 rests, 2 rests and skips
    int alternateIndex = 1;          // 1..4
    int alternateIndexMode = 0;
    int alternatePlaybackMode = 0;
    int alternateActiveMask = 1;   // bit k = alternative k + 1 active
    int velocityMode = 0;
    int gateMode = 0;
    int velocityInterp = 0;
    int gateInterp = 0;
    int durationMode = 0;
    int restMode = 0;
    int stackBankMode = 0;
    int stackBankBMode = 0;
    int ratchetCountMode = 0;
    int ratchetTimingMode = 0;
    int ratchetMode = 0;
    int stackRelation = 0;
    int clockBankOverride = -1;   // 0..3, -1 = the pattern's own
    int clockBankB = -1;
    std::array<int, 4> clockBanks { { -1, -1, -1, -1 } };
    std::array<int, 4> clockBankModes { { 0, 0, 0, 0 } };
    std::array<float, 4> probClockBanks { { 1.0f, 1.0f, 1.0f, 1.0f } };
    int clockBankCount = 1;
    int clockBankMode = 0;
    int clockBankBMode = 0;
    int clockRelation = -1;
    float probVelocity = 1.0f;
    float probGate = 1.0f;
    float probRest = 1.0f;
    float probStackA = 1.0f;
    float probStackB = 1.0f;
    float probClockBank = 1.0f;
    float probClockBankB = 1.0f;
    float probRatchet = 1.0f;
    int midiCcLaneCount = 0;             // 0..12
    int midiOutChannel = 1;              // 1..16, 17 = into the global matrix, 18 = none
    std::array<CcLane, 16> ccLanes {};   // 0..11 lanes, 12..15 the fixed slots "CcA".."CcD"
    bool altSnapsInited = false;
    std::array<StepAltSnapshot, 4> altSnapshots {};
};

// Step lists are copied and grown element by element with nothing beyond a plain copy.
static_assert (std::is_trivially_copyable<IntervalEntry>::value, "a step must stay a plain value");

/** One row of the interval editor: nine 32-bit slots. */
struct IntervalInputRow
{
    bool active = true;
    int semitones = 0;
    int portamento = 0;
    int velocity = 100;
    int gateTenths = 10;   // 10 = the full (default) gate
    int durationValue = 3;
    int stackBankA = -1;   // -1 = "Off"
    int ratchetCount = 1;
    int ratchetTiming = 1;
};

static_assert (sizeof (IntervalInputRow) == 9 * sizeof (std::int32_t), "a row is nine 32-bit slots");

/** The interval editor's data of one block, saved as "IntervalInput". */
struct IntervalInputState
{
    bool midiVelocityEnabled = true;
    IntervalInputRow fundamental;
    std::vector<IntervalInputRow> rows;
};

/** The step list of the interval rows: the Fundamental's step (always), then one
    step for every active row, in row order. */
std::vector<IntervalEntry> intervalEntriesFromInput (const IntervalInputState& input);

/** The semitones of every entry after the first: the intervals the steps walk. */
std::vector<int> collectEntryIntervals (const std::vector<IntervalEntry>& entries);

/** The semitones of the active rows, in row order: the same intervals as
    collectEntryIntervals (intervalEntriesFromInput (input)), without building the steps. */
std::vector<int> activeRowIntervals (const IntervalInputState& input);

// Names under which other parts of the program know these records.
using StepCcLane = CcLane;
