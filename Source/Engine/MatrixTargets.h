#pragma once

#include "Model/MatrixRow.h"
#include "Model/MatrixSourceSnapshot.h"
#include "Model/StepRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

struct SequenceSettings;
struct PatternRuntimeState;
struct MatrixRouteEntry;

/*  Services that apply modulation-matrix rows to pattern data, and the small
    key lookups that the compiler and the matrix share.
*/

/** The direction bank 0..3 that takes a note: the note's own table entry
    ("MIDI Transpose": per pitch class, "Fixed": per interval above the
    fundamental), else the global direction bank. The runtime state is not read. */
int laneForPitchClass (const SequenceSettings& settings, const PatternRuntimeState& runtime, int note);

/** The root pitch class 0..11: the reference note's pitch class in
    "MIDI Transpose" mode, the clamped fundamental in "Fixed" mode. */
int effectiveRootPitchClass (const SequenceSettings& settings, const PatternRuntimeState& runtime);

/** Where a note routed through the global matrix lands: its place within the
    keys 21..108 (reversed for a negative amount) is found again within the
    route's range, and the note moves that way by |amount| percent; 0..127. */
int mapKeyPositionToRange (int note, const MatrixRouteEntry& entry);

/** Makes the global rows follow their blocks after the block list changed.
    `blockIds` are the ids of the blocks in list order. A row end that names a
    block (a pattern source 10000..29999, a block MIDI-in destination
    30000..39999) takes the index at which that block's id now stands; an end
    whose block is gone points at index 64, which no block has, and keeps the
    id so that it finds the block again should it return. Ends of other kinds
    forget their block id. With `bindMissingIds`, an end without an id first
    takes the id of the block at the index it names. */
void remapMatrixRowEndpoints (std::array<MatrixRow, 64>& rows, const std::vector<juce::int64>& blockIds,
                              bool bindMissingIds);

//==============================================================================
/** Rows by reference: the applications read rows where they are, so that a caller
    can hand the same prepared rows to many builds without copying them. */
struct MatrixRowList
{
    const MatrixRow* const* rows = nullptr;
    int count = 0;

    const MatrixRow& operator[] (int index) const noexcept { return *rows[index]; }
};

/** Keeps the pointers of a MatrixRowList to rows held in a vector or array. */
class MatrixRowRefs
{
public:
    MatrixRowRefs() = default;
    explicit MatrixRowRefs (const std::vector<MatrixRow>& rows) { assign (rows.data(), (int) rows.size()); }
    MatrixRowRefs (const MatrixRow* rows, int count) { assign (rows, count); }

    void assign (const MatrixRow* rows, int count)
    {
        pointers.resize ((size_t) juce::jmax (0, count));

        for (int i = 0; i < count; ++i)
            pointers[(size_t) i] = rows + i;
    }

    MatrixRowList list() const noexcept { return { pointers.data(), (int) pointers.size() }; }
    operator MatrixRowList() const noexcept { return list(); }

private:
    std::vector<const MatrixRow*> pointers;
};

/** The draw of one "Random" row while its cadence position stays the same. */
struct RandomStepHold
{
    int position = -1;
    float value = 0.5f;
    bool valid = false;
};

/** A row is acting when it is effective and passes its note filter. */
bool isActingMatrixRow (const MatrixRow& row, const MatrixSourceSnapshot& snapshot);

/** The value 0..1 of a row at step `step` of `stepCount` steps. A cadence row with a current
    value (`values[rowIndex]` 0 or more) takes it; otherwise the value follows the row's cadence
    as a fresh stepping state would give it, "Random" rows drawing once per cadence position. */
float matrixRowValueAtStep (const MatrixRow& row, const MatrixSourceSnapshot& snapshot, int rowIndex, int step,
                            int stepCount, RandomStepHold& hold, const float* values, int valueCount);

/** Per-step destinations (velocity, gate, ratchets, duration, stack bank, stack note gate,
    alternate knob) on the step records, rows in order. */
void applyMatrixStepTargets (std::vector<IntervalEntry>& entries, MatrixRowList rows,
                             const MatrixSourceSnapshot& snapshot, const float* values, int valueCount);

/** The stack destinations (stack bank, stack arp, stack note gate) on the step records,
    measured against the stack banks of `settings`. */
void applyMatrixKeyTargets (std::vector<IntervalEntry>& entries, const SequenceSettings& settings, MatrixRowList rows,
                            const MatrixSourceSnapshot& snapshot, const float* values, int valueCount);

/** Sequence destinations on the settings and the runtime note state. `patternRows` is true for
    a pattern's own rows, false for the global rows. */
void applyMatrixSequenceTargets (SequenceSettings& settings, PatternRuntimeState& runtime, MatrixRowList rows,
                                 const MatrixSourceSnapshot& snapshot, int blockIndex, int cycleLength,
                                 bool patternRows, const float* values, int valueCount);

/** The pattern bank 0..bankCount - 1 that the rows on "Pattern Bank" choose, from `fallbackBank`. */
int evaluateMatrixPatternBankChoice (MatrixRowList rows, const MatrixSourceSnapshot& snapshot, int fallbackBank,
                                     int bankCount, const float* values, int valueCount);

/** The lane 0..laneCount - 1 that the rows on the lane destination choose. */
int evaluateMatrixLaneChoice (MatrixRowList rows, const MatrixSourceSnapshot& snapshot, int laneCount);

/** Whether a "Step Reset" row fires now, reading its source. */
bool matrixRowFiresStepReset (const MatrixRow& row, const MatrixSourceSnapshot& snapshot);

/** Whether a "Step Reset" row fires at the value 0..1. */
bool matrixRowStepResetActive (const MatrixRow& row, float value);

/** The alternative 1..4 an "Alternate Knob" row picks for a step. */
int chooseAlternateIndex (const MatrixRow& row, const IntervalEntry& entry, float value);

/** The distinct event choices -24..24 of a row, with 0, ascending. */
std::vector<int> collectSemitoneChoices (const MatrixRow& row);

/** 0 or one of the semitone choices on the amount's side: the amount sets how far from 0
    the reach goes, the value picks within it. */
int pickSemitoneChoice (const MatrixRow& row, float value);
