#pragma once

#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/*  The "StepFx" node of a pattern: routing, the pattern matrix, the four banks
    with their controller lanes and step lists, the steps with their lanes and
    alternate snapshots. */

/*  The writers take an optional parent. A node is appended to it once its own
    properties are set and before its children are added, so that building a
    large tree never walks a finished subtree again (juce::ValueTree tells every
    node of an appended subtree about its new parent). */

juce::ValueTree writeStepFxTree (const StepFxPattern& pattern, juce::ValueTree* parent = nullptr);
StepFxPattern readStepFxTree (const juce::ValueTree& node);

juce::ValueTree writeBankTree (const StepFxBank& bank, int index, juce::ValueTree* parent = nullptr,
                               const int* inputChannel = nullptr);
StepFxBank readBankTree (const juce::ValueTree& node);

/** Appends `node` to `parent` when there is one; returns `node`. */
inline juce::ValueTree& attachToParent (juce::ValueTree* parent, juce::ValueTree& node)
{
    if (parent != nullptr)
        parent->appendChild (node, nullptr);

    return node;
}

/** The steps of the first child of `listType` in a "Bank" node. */
std::vector<IntervalEntry> readEntryList (const juce::ValueTree& bankNode, const juce::Identifier& listType);

juce::ValueTree writeEntryTree (const IntervalEntry& entry, juce::ValueTree* parent = nullptr);
IntervalEntry readEntryTree (const juce::ValueTree& node);

juce::ValueTree writeAltSnapTree (const StepAltSnapshot& snapshot, int index, juce::ValueTree* parent = nullptr);
StepAltSnapshot readAltSnapTree (const juce::ValueTree& node);

/** The seven lane properties; a "CcLane" caller adds "index" after them. */
juce::ValueTree writeCcLaneTree (const StepCcLane& lane, const juce::Identifier& nodeType);
StepCcLane readCcLaneTree (const juce::ValueTree& node);

/** Fits every bank's cut-step fields to the interval cycle of `input`. */
void clampBankStepCountsToCycle (const IntervalInputState& input, StepFxPattern& pattern);

/** Normalisations of the saved step effects. The readers apply them, and the
    writers too, so that what is written reads back unchanged. */
int normaliseInputChannel (int channel);
int normaliseOutputChannel (int channel);
int normaliseControllerNumber (int number);
int normaliseAlternateMask (int mask);

/** The interval cycle that the banks' cut steps are fitted to (at least 1). */
int bankCycleLength (const IntervalInputState& input);

/** A bank's cut steps fitted to a cycle: the steps the cut left of its source
    cycle are kept (at least one); a cut without a source must leave two steps. */
int fitCutSteps (int cycle, int cut, int source);
