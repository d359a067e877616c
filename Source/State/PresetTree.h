#pragma once

#include "Model/PresetSnapshot.h"
#include "State/TreeSink.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The "Preset" tree (version 13): every block with its pattern, the region map,
    the eight MIDI pools, the madrigals and the global matrix. */

constexpr int currentPresetVersion = 13;

/** A block as it is written: its records, with the few values a capture writes in place
    of the records' own. */
struct PresetBlockView
{
    const PatternBlockState* records = nullptr;
    int internalMidiSourceBlock = -1;
    int internalMidiClockMultiplier = 1;
    const SequenceSettings* sequenceLayers = nullptr;   // one layer per bank A..D
    bool sequenceLayersInitialised = false;
    const juce::String* patchName = nullptr;
    const juce::String* patchUuid = nullptr;
};

/** A block's records written as they are. */
PresetBlockView viewOfBlock (const PatternBlockState& records);

/** The "Preset" tree of a snapshot. */
void writePresetTree (TreeSink& sink, const PresetSnapshot& snapshot);

/** The "Preset" tree of a snapshot with `blocks` written in place of the snapshot's own
    blocks (which are not read), so that live records need not be copied to be saved. */
void writePresetTree (TreeSink& sink, const PresetSnapshot& snapshot, const std::vector<PresetBlockView>& blocks);
juce::ValueTree writePresetTree (const PresetSnapshot& snapshot);

/** What the readers take for each property of a preset's nodes that is left out, for the
    compact form of the host state (CompactTreeSink). */
const PropertyDefaults& hostStatePropertyDefaults();

/** Fills `snapshot` from a tree of any stored version. Returns false, with the
    snapshot untouched, when the migrated tree is not a "Preset" or is too large to
    read; otherwise the snapshot is reset, filled and true is returned, also for a
    preset saved without blocks (the "no pattern" state). Raises the block-id and
    madrigal-id counters above every id it keeps; ids that are missing, out of range or taken already get fresh ones.
    A block's key range is fitted into the keys 21..108 with its ends in order, and
    a tempo that is not a number or lies beyond 1..999 is fitted into that range;
    when `fitted` is given, it receives one sentence for each value that was fitted. */
bool readPresetTree (const juce::ValueTree& tree, PresetSnapshot& snapshot, juce::StringArray* fitted = nullptr);

/** What the choice of ids and the read limits need of a "Block" node of a preset read on
    its own. */
struct StoredPresetBlock
{
    juce::int64 storedId = 0;    // as stored; 0 when none
    juce::int64 derivedId = 0;   // the stored id, or one made from the block's index
    int numBlockNodes = 0, numEntryNodes = 0;
    bool needsMigration = false;
};

/** Reads the "Block" node at `position` among a preset's blocks into fresh `records` (all but
    the id) and `stored`. */
template <typename Node>
void readStoredPresetBlock (const Node& node, int position, PatternBlockState& records, StoredPresetBlock& stored);

/** readPresetTree for a "Preset" tree of the current version or newer whose blocks were
    read apart by readStoredPresetBlock, in their order, and left out of `preset`; the
    snapshot takes `records` as its blocks. Returns false, with the snapshot untouched, when
    the preset is older, a block needs migrating, or the blocks are beyond the read limits:
    such a tree is read whole by readPresetTree. */
bool readPresetTree (const juce::ValueTree& preset, std::vector<PatternBlockState>&& records,
                     const std::vector<StoredPresetBlock>& stored, PresetSnapshot& snapshot);

/** The keys a block's range may cover. */
constexpr int lowestBlockNote = 21, highestBlockNote = 108;

/** The format version a preset or pattern tree was stored with (0 when it has none). */
int storedTreeVersion (const juce::ValueTree& tree);

/** A clock multiplier of an internal feed as it is saved and applied: 1, 2, 4 or 8. */
int snapClockMultiplier (int multiplier);

/** Largest block or madrigal id taken from a stored tree as it is. */
constexpr juce::int64 maxStoredId = (juce::int64 (1) << 53) - 1;
