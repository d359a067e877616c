#pragma once

#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"
#include "State/TreeSink.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/*  The "StepFx" node of a pattern: routing, the pattern matrix, the four banks
    with their controller lanes and step lists, the steps with their lanes and
    alternate snapshots. */

/*  Each writer writes into a sink, or builds the tree it writes. */

void writeStepFxTree (TreeSink& sink, const StepFxPattern& pattern);
juce::ValueTree writeStepFxTree (const StepFxPattern& pattern);
template <typename Node>
StepFxPattern readStepFxTree (const Node& node);

/** `inputChannel`, when given, is the input channel the bank is written with. */
void writeBankTree (TreeSink& sink, const StepFxBank& bank, int index, const int* inputChannel = nullptr);
juce::ValueTree writeBankTree (const StepFxBank& bank, int index);
template <typename Node>
StepFxBank readBankTree (const Node& node);

/** The steps of the first child of `listType` in a "Bank" node. */
template <typename Node>
std::vector<IntervalEntry> readEntryList (const Node& bankNode, const juce::Identifier& listType);

void writeEntryTree (TreeSink& sink, const IntervalEntry& entry);
juce::ValueTree writeEntryTree (const IntervalEntry& entry);
template <typename Node>
IntervalEntry readEntryTree (const Node& node);

void writeAltSnapTree (TreeSink& sink, const StepAltSnapshot& snapshot, int index);
juce::ValueTree writeAltSnapTree (const StepAltSnapshot& snapshot, int index);
template <typename Node>
StepAltSnapshot readAltSnapTree (const Node& node);

/** The seven lane properties; a "CcLane" caller adds "index" after them. */
juce::ValueTree writeCcLaneTree (const StepCcLane& lane, const juce::Identifier& nodeType);
template <typename Node>
StepCcLane readCcLaneTree (const Node& node);

/** Adds the defaults of the steps' nodes (steps, alternate snapshots, lanes) and the banks'
    for CompactTreeSink: what their readers take for each property left out. */
void addStepPropertyDefaults (PropertyDefaults& table);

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
