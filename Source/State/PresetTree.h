#pragma once

#include "Model/PresetSnapshot.h"
#include "State/TreeSink.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The "Preset" tree (version 13): every block with its pattern, the region map,
    the eight MIDI pools, the madrigals and the global matrix. */

constexpr int currentPresetVersion = 13;

/** The "Preset" tree of a snapshot. */
void writePresetTree (TreeSink& sink, const PresetSnapshot& snapshot);
juce::ValueTree writePresetTree (const PresetSnapshot& snapshot);

/** Fills `snapshot` from a tree of any stored version. Returns false, with the
    snapshot untouched, when the migrated tree is not a "Preset" or is too large to
    read; otherwise the snapshot is reset, filled and true is returned, also for a
    preset saved without blocks (the "no pattern" state). Raises the block-id and
    madrigal-id counters above every id it keeps; ids that are missing, out of range or taken already get fresh ones.
    A block's key range is fitted into the keys 21..108 with its ends in order, and
    a tempo that is not a number or lies beyond 1..999 is fitted into that range;
    when `fitted` is given, it receives one sentence for each value that was fitted. */
bool readPresetTree (const juce::ValueTree& tree, PresetSnapshot& snapshot, juce::StringArray* fitted = nullptr);

/** The keys a block's range may cover. */
constexpr int lowestBlockNote = 21, highestBlockNote = 108;

/** The format version a preset or pattern tree was stored with (0 when it has none). */
int storedTreeVersion (const juce::ValueTree& tree);

/** A clock multiplier of an internal feed as it is saved and applied: 1, 2, 4 or 8. */
int snapClockMultiplier (int multiplier);

/** Largest block or madrigal id taken from a stored tree as it is. */
constexpr juce::int64 maxStoredId = (juce::int64 (1) << 53) - 1;
