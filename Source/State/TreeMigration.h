#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  Step-wise upgrade of stored trees. Both functions return a deep copy of the
    argument, upgraded when it is of their type and not newer than the target;
    the argument itself is never changed. An invalid tree gives an invalid tree. */

juce::ValueTree migratePatch (const juce::ValueTree& tree, int targetVersion);
juce::ValueTree migratePreset (const juce::ValueTree& tree, int targetVersion);

/** Whether migrating the tree would change anything. A reader that gets false may
    read the caller's tree as it is, without the copy that migration makes. */
template <typename Node>
bool patchNeedsMigration (const Node& patch, int targetVersion);
bool presetNeedsMigration (const juce::ValueTree& preset, int targetVersion);

/** Whether one "Block" of a preset stored with the current version needs migrating. */
template <typename Node>
bool presetBlockNeedsMigration (const Node& block);

/** migratePatch without the copy: upgrades a pattern tree that the caller owns. */
void upgradePatchInPlace (juce::ValueTree& patch, int targetVersion);

// The individual steps, each working in place.
void upgradePatchFields (juce::ValueTree& patch);
void upgradePresetBlocks (juce::ValueTree& preset, int patchTargetVersion);
void upgradePresetToV8 (juce::ValueTree& preset);
void upgradePresetToV9 (juce::ValueTree& preset);
void upgradePresetToV10 (juce::ValueTree& preset);
void upgradePresetToV11 (juce::ValueTree& preset);
void upgradePresetToV12 (juce::ValueTree& preset);
void upgradePresetToV13 (juce::ValueTree& preset);
