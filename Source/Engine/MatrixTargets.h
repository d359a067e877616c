#pragma once

#include "Processor/Model/MatrixRow.h"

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
