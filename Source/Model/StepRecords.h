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

/** The four slots of a step's stack or clock banks, and their chances. */
using StepBankSlots = std::array<int, 4>;
using StepSlotChances = std::array<float, 4>;
using StepCcLanes = std::array<CcLane, 16>;

constexpr StepBankSlots emptyBankSlots { { -1, -1, -1, -1 } };
constexpr StepBankSlots followingSlotModes { { 0, 0, 0, 0 } };
constexpr StepSlotChances certainSlots { { 1.0f, 1.0f, 1.0f, 1.0f } };

/*  The effect fields that a step and each of its alternatives both carry, each
    declared once: field (type, name, default). They come in groups, because a step
    and an alternative declare them in orders of their own.
*/
#define VELTO_STEP_NOTE_FIELDS(field) \
    field (int, velocity, 100) \
    field (float, noteLengthOverride, -1.0f)   /* gate fraction; -1 = the pattern's own gate */ \
    field (float, noteDurationOverride, 0.0f) \
    field (int, stackBankA, -1)                /* 0..11, -1 = none */ \
    field (int, stackBankB, -1) \
    field (StepBankSlots, stackBanks, emptyBankSlots) \
    field (StepBankSlots, stackBankModes, followingSlotModes) \
    field (StepSlotChances, probStackBanks, certainSlots) \
    field (int, stackBankCount, 1) \
    field (int, stackNoteGateOverride, -1)     /* 0..8, -1 = the stack bank's gateCount */

#define VELTO_STEP_RATCHET_FIELDS(field) \
    field (int, ratchetCount, 1) \
    field (int, ratchetTiming, 1) \
    field (int, ratchetDelayMs, 0)             /* 0..5000 */ \
    field (int, ratchetDelaySyncValue, 0)      /* 0..16 */

#define VELTO_STEP_RATCHET_MODE_FIELDS(field) \
    field (int, ratchetCountMode, 0) \
    field (int, ratchetTimingMode, 0) \
    field (int, ratchetMode, 0)

#define VELTO_STEP_MOVE_FIELDS(field) \
    field (int, stepDirection, 1)              /* -12..12, 0 = a random move */ \
    field (int, stepRest, 0)                   /* 0 plays, 1 rests, 2 rests and skips */

#define VELTO_STEP_VALUE_MODE_FIELDS(field) \
    field (int, velocityMode, 0) \
    field (int, gateMode, 0) \
    field (int, velocityInterp, 0) \
    field (int, gateInterp, 0) \
    field (int, durationMode, 0) \
    field (int, restMode, 0) \
    field (int, stackBankMode, 0) \
    field (int, stackBankBMode, 0)

#define VELTO_STEP_STACK_RELATION_FIELDS(field) \
    field (int, stackRelation, 0)

#define VELTO_STEP_CLOCK_AND_OUTPUT_FIELDS(field) \
    field (int, clockBankOverride, -1)         /* 0..3, -1 = the pattern's own */ \
    field (int, clockBankB, -1) \
    field (StepBankSlots, clockBanks, emptyBankSlots) \
    field (StepBankSlots, clockBankModes, followingSlotModes) \
    field (StepSlotChances, probClockBanks, certainSlots) \
    field (int, clockBankCount, 1) \
    field (int, clockBankMode, 0) \
    field (int, clockBankBMode, 0) \
    field (int, clockRelation, -1) \
    field (float, probVelocity, 1.0f) \
    field (float, probGate, 1.0f) \
    field (float, probRest, 1.0f) \
    field (float, probStackA, 1.0f) \
    field (float, probStackB, 1.0f) \
    field (float, probClockBank, 1.0f) \
    field (float, probClockBankB, 1.0f) \
    field (float, probRatchet, 1.0f) \
    field (int, midiCcLaneCount, 0)            /* 0..12 */ \
    field (int, midiOutChannel, 1)             /* 1..16, 17 = into the global matrix, 18 = none */ \
    field (StepCcLanes, ccLanes, {})           /* 0..11 lanes, 12..15 the fixed slots "CcA".."CcD" */

#define VELTO_DECLARE_STEP_FIELD(type, name, initial) type name = initial;

/** The values of one alternative of a step, as the step-effects panel edits them. */
struct StepAltSnapshot
{
    VELTO_STEP_NOTE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_STACK_RELATION_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_RATCHET_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_RATCHET_MODE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_MOVE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_VALUE_MODE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_CLOCK_AND_OUTPUT_FIELDS (VELTO_DECLARE_STEP_FIELD)
};

/** One playable step of a pattern with all its per-step effects. */
struct IntervalEntry
{
    int semitones = 0;   // interval above the fundamental, signed
    bool active = true;
    int skipRest = 0;   // 0 plays, 1 skips, 2 rests
    int portamento = 0;
    VELTO_STEP_NOTE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    int arpMsOverride = 1001;   // not saved; 1001 = the stack bank's arpMs
    VELTO_STEP_RATCHET_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_MOVE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    int alternateIndex = 1;   // 1..4
    int alternateIndexMode = 0;
    int alternatePlaybackMode = 0;
    int alternateActiveMask = 1;   // bit k = alternative k + 1 active
    VELTO_STEP_VALUE_MODE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_RATCHET_MODE_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_STACK_RELATION_FIELDS (VELTO_DECLARE_STEP_FIELD)
    VELTO_STEP_CLOCK_AND_OUTPUT_FIELDS (VELTO_DECLARE_STEP_FIELD)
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
