#pragma once

#include "Processor/Model/PresetSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The "Preset" tree (version 13): every block with its pattern, the region map,
    the eight MIDI pools, the madrigals and the global matrix. */

constexpr int currentPresetVersion = 13;

/** The "Preset" tree of a snapshot. */
juce::ValueTree writePresetTree (const PresetSnapshot& snapshot);

/** Fills `snapshot` from a tree of any stored version. Returns false, with the
    snapshot untouched, when the migrated tree is not a "Preset" or is too large to
    read; otherwise the snapshot is reset, filled and true is returned, also for a
    preset saved without blocks (the "no pattern" state). Raises the block-id and
    madrigal-id counters above every id it keeps; ids that are missing, out of range or taken already get fresh ones. */
bool readPresetTree (const juce::ValueTree& tree, PresetSnapshot& snapshot);

/** A clock multiplier of an internal feed as it is saved and applied: 1, 2, 4 or 8. */
int snapClockMultiplier (int multiplier);

/** Largest block or madrigal id taken from a stored tree as it is. */
constexpr juce::int64 maxStoredId = (juce::int64 (1) << 53) - 1;
