#pragma once

#include "State/PatchTree.h"
#include "State/PresetTree.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The forms in which the state trees leave the program: the host state (the
    binary ValueTree stream of the "Preset" tree in its compact form), preset files "*.vltp" and
    pattern files "*.vlt" (XML text, UTF-8 without byte-order mark, CR LF). */

/** Writes `tree` in the binary ValueTree format; `dest` holds exactly the stream afterwards. */
void valueTreeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& dest);

/** Writes the snapshot's "Preset" tree as the host state, in the compact form: each step
    without the properties and lanes that read back the same when left out, as
    hostStateTree gives it; `dest` holds exactly the stream afterwards. */
void writeHostState (const PresetSnapshot& snapshot, juce::MemoryBlock& dest);

/** writeHostState with `blocks` written in place of the snapshot's own blocks (see writePresetTree). */
void writeHostState (const PresetSnapshot& snapshot, const std::vector<PresetBlockView>& blocks, juce::MemoryBlock& dest);

/** The tree that writeHostState writes: the "Preset" tree in the compact form. */
juce::ValueTree hostStateTree (const PresetSnapshot& snapshot);

/** Lets go of a tree that nothing else refers to, from its deepest nodes up.
    juce::ValueTree tells every node of a subtree when the subtree loses its
    parent, so a large tree let go from the root is walked once for every level
    above each node; taken apart from the leaves up, each node is told once.
    Nodes that are referred to elsewhere keep their children. `tree` is invalid
    afterwards. */
void releaseTree (juce::ValueTree& tree);

/** Reads one binary ValueTree stream without copying the bytes. The stream is
    checked first: counts and sizes that the bytes present cannot hold, nesting
    deeper than any saved tree, value kinds that the program never writes and text
    that is not UTF-8 give an invalid tree instead of being trusted. */
juce::ValueTree valueTreeFromBinary (const void* data, int size);

/** Reads a binary ValueTree stream that holds a "Preset" tree of the current version or a
    newer one straight into `snapshot`, as readPresetTree reads the tree valueTreeFromBinary
    gives, without building that tree: each block is read from its own bytes into a
    StoredTree, reused from block to block, and from there into its own records. Returns
    false, with the snapshot untouched, for anything else (another tree, an older preset,
    one that needs migrating, bytes the checked reader refuses, a state beyond the read
    limits): the caller then reads the whole tree. */
bool readCurrentPresetState (const void* data, int size, PresetSnapshot& snapshot);

/** The XML text of a tree (declaration, CR LF line ends); empty for an invalid tree. */
juce::String valueTreeToXmlText (const juce::ValueTree& tree);

/** The tree an XML text describes; an invalid tree for text that is not XML or
    nests deeper than any saved tree. */
juce::ValueTree valueTreeFromXmlText (const juce::String& text);

/** Writes a text file in the form of all saved files: 8-bit UTF-8 without a
    byte-order mark, CR LF line ends, the previous content replaced. */
bool writeStateTextFile (const juce::File& file, const juce::String& text);

/** Reads a state file as text; empty for a missing, unreadable or oversized file. */
juce::String readStateTextFile (const juce::File& file);

/** Writes the snapshot's "Preset" tree as a preset file; true when written. */
bool savePresetFile (const PresetSnapshot& snapshot, const juce::File& file);

/** Reads a preset file into the snapshot; true when it held a "Preset" tree. */
bool loadPresetFile (const juce::File& file, PresetSnapshot& snapshot);
