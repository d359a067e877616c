#pragma once

#include "Model/ModulationSnapshots.h"
#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

/** One walked note of the pitch walk. */
struct PatternMotion
{
    int pitch = 0;       // MIDI note 21..108
    int wrapped = 0;     // 1 when the walk wrapped back into the range at or before this note
    bool rest = false;   // the interval step leading here is traversed as a rest
    bool skip = false;
    int sourceIndex = -1;    // index in the interval steps, -1 for bare intervals
    int number = 0;          // running number of the note in the walk; the start note has 0
    bool cycleEnd = false;   // first return to the start pitch class at the end of a cycle
};

/** The notes one stack bank adds to a step, in 14 bytes: a compiled step keeps twelve of
    them, and every engine and every build made ahead holds a copy of each step. */
struct StackNoteSet
{
    std::array<std::int8_t, 8> notes {};   // MIDI notes, within the walk's range 21..108
    std::int16_t arpMs = 0;                // -500..500
    std::int8_t noteCount = 0;             // 0..8
    bool ratchetStackNotes = false;
    std::int8_t ratchetModeStack = 0;      // the bank's mode, saturated to -128..127 (only 0..2 mean anything)

    /** The stack bank's ratchet mode as kept here: a value out of range keeps its side of every mode. */
    static std::int8_t fitMode (int mode) noexcept { return (std::int8_t) std::clamp (mode, -128, 127); }
};

static_assert (sizeof (StackNoteSet) == 14, "a stack set takes 14 bytes");

/** One controller lane of a compiled step, in 12 bytes (a compiled step keeps twelve). The
    lane's numbers are kept saturated to their narrower types, which keeps every one of them on
    the same side of every limit a player reads: controller 0..127 or 128, value 0..127, slew
    0..100 percent, shape 0..3. */
struct CompiledCcLane
{
    float ccProb = 1.0f;
    std::int16_t ccNumber = 0;
    std::int16_t ccValue = 64;
    std::int16_t ccSlew = 0;
    std::int8_t ccShape = 0;

    static std::int16_t fitWide (int value) noexcept { return (std::int16_t) std::clamp (value, -32768, 32767); }
    static std::int8_t fitNarrow (int value) noexcept { return (std::int8_t) std::clamp (value, -128, 127); }
};

static_assert (sizeof (CompiledCcLane) == 12, "a compiled controller lane takes 12 bytes");

/** One playable step, fully resolved. */
struct CompiledStep
{
    // What the step players read on every step comes first, so that playing a step touches
    // few cache lines of this large record.
    int note = 0;
    bool rest = false;
    bool skip = false;
    bool hasChanceValues = false;
    bool resetPersistedValues = false;
    int jump = 1;
    int sourceIndex = -1;
    int entryColumn = -1;
    int velocity = 100;
    bool useTriggerVelocity = false;
    float gate = -1.0f;
    float duration = 0.0f;
    int ratchetCount = 1;
    int ratchetTiming = 1;
    int ratchetDelayMs = 0;
    int ratchetDelaySyncValue = 0;
    int alternateIndex = 1;
    int arpMs = 0;
    bool ratchetStackNotes = false;
    int ratchetModeStack = 0;
    double stepBeats = 0.0;
    int swingType = -1;
    int swingAmount = -1;
    int ccLaneCount = 0;
    int outputChannel = 1;   // 1..16, 17 = into the global matrix, 18 = none
    std::vector<int> stackNotes;

    // The rest: chance values, stack banks, clock banks and controller lanes
    int wrapped = 0;
    bool returnsToStart = false;
    int stackBankA = -1;
    int stackBankB = -1;
    std::array<int, 4> stackBanks { { -1, -1, -1, -1 } };
    int stackBankCount = 1;
    int stackNoteGateOverride = -1;
    int arpMsOverride = 1001;
    int stackRelation = 0;
    bool chanceRest = false;
    bool chanceSkip = false;
    int chanceVelocity = 100;
    int velocityMode = 0;
    float probVelocity = 1.0f;
    float chanceGate = -1.0f;
    int gateMode = 0;
    float probGate = 1.0f;
    int chanceStepRest = 0;
    int restMode = 0;
    float probRest = 1.0f;
    int chanceRatchetCount = 1;
    int chanceRatchetTiming = 1;
    int chanceRatchetDelayMs = 0;
    int chanceRatchetDelaySyncValue = 0;
    int ratchetCountMode = 0;
    int ratchetTimingMode = 0;
    float probRatchet = 1.0f;
    std::array<int, 4> chanceStackBanks { { -1, -1, -1, -1 } };
    std::array<int, 4> chanceStackBankModes { { 0, 0, 0, 0 } };
    std::array<float, 4> chanceProbStackBanks { { 1.0f, 1.0f, 1.0f, 1.0f } };
    int chanceStackBankCount = 1;
    int chanceStackRelation = 0;
    int defaultStackBank = 0;
    std::array<StackNoteSet, 12> stackBankNotes {};
    int alternatePlaybackMode = 0;
    int alternateActiveMask = 1;
    int portamento = 0;
    int clockBank = -1;
    int clockBankB = -1;
    std::array<int, 4> clockBanks { { -1, -1, -1, -1 } };
    int clockBankCount = 1;
    int clockRelation = -1;
    std::array<CompiledCcLane, 12> ccLanes {};
};

/** The compiled step sequence that an engine plays. */
struct CompiledStepSequence
{
    std::vector<CompiledStep> compiledSteps;
    bool midiVelocityEnabled = false;
    int groupSize = 0;
    bool jumpEnabled = false;
    bool directionEnabled = false;
    int directionMode = 0;
    int directionCount = 0;
    std::array<int, 8> directionOffsets { { 1, 1, 1, 1, 1, 1, 1, 1 } };
    std::vector<PatternMotion> motions;
    std::set<int> returnPitches;
    std::vector<int> cyclePitches;
    int cycleLength = 0;
    int startNote = -1;
    int returnNote = -1;
    int passNoteCount = 0;
};

/** Copies what an engine plays of a compiled sequence into `to`: its steps and settings, but
    not the walk's motions and pitch sets, which only the displays read of a build's report (a
    long walk holds thousands of motions, and every engine and every build made ahead for a key
    keeps a copy). `to`'s lists keep their room. */
inline void copyPlayedPart (const CompiledStepSequence& from, CompiledStepSequence& to)
{
    static_assert (sizeof (CompiledStepSequence) == 192, "a new field of the sequence is copied here when the engines play it");

    to.compiledSteps = from.compiledSteps;
    to.midiVelocityEnabled = from.midiVelocityEnabled;
    to.groupSize = from.groupSize;
    to.jumpEnabled = from.jumpEnabled;
    to.directionEnabled = from.directionEnabled;
    to.directionMode = from.directionMode;
    to.directionCount = from.directionCount;
    to.directionOffsets = from.directionOffsets;
    to.motions.clear();
    to.returnPitches.clear();
    to.cyclePitches.clear();
    to.cycleLength = from.cycleLength;
    to.startNote = from.startNote;
    to.returnNote = from.returnNote;
    to.passNoteCount = from.passNoteCount;
}

/** A built pattern: the compiled steps with everything it was built from. */
struct CompiledPattern
{
    CompiledStepSequence steps;
    SequenceSettings settings;
    PatternRuntimeState runtimeState;
    std::vector<IntervalEntry> intervalEntries;
    std::vector<IntervalEntry> patternEntries;
    int matrixBankIndex = -1;
    int bankMode = 1;
    int stepCount = 1;
    bool userDefinedUsesDirection = false;
    int patternFoldStepCount = 0;
    int patternCutStepCount = 0;
    bool perStepDirection = false;
    int bankIndex = 0;
    int fundamentalPC = 0;
    PatternRuntimeScalarSnapshot scalarSnapshot;
    PatternEventCadenceSnapshot cadenceSnapshot;
};
