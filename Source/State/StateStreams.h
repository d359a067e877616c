#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "../Processor/PresetSnapshot.h"

/** Writes `tree` in the binary ValueTree format; `dest` holds exactly the stream afterwards. */
void valueTreeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& dest);

/** Reads a binary ValueTree stream; an invalid tree when the bytes hold none. */
juce::ValueTree valueTreeFromBinary (const void* data, int size);

/** The "Preset" tree of a snapshot. */
juce::ValueTree writePresetTree (const PresetSnapshot& snapshot);

/** Fills `snapshot` from a "Preset" tree; false, with `snapshot` untouched, for any other tree. */
bool readPresetTree (const juce::ValueTree& tree, PresetSnapshot& snapshot);
