#pragma once

#include "Model/SequenceSettings.h"
#include "State/TreeSink.h"

#include <juce_data_structures/juce_data_structures.h>

/*  "SeqSettings" with its "DirBank", "ClkBank" and "StkBank" children, and the
    "StepFxBankSequenceLayers" node that holds a block's four bank layers. */

void writeDirBankTree (TreeSink& sink, const DirectionBankSettings& bank, int index);
juce::ValueTree writeDirBankTree (const DirectionBankSettings& bank, int index);
template <typename Node>
DirectionBankSettings readDirBankTree (const Node& node);

void writeClkBankTree (TreeSink& sink, const ClockBankSettings& bank, int index);
juce::ValueTree writeClkBankTree (const ClockBankSettings& bank, int index);
template <typename Node>
ClockBankSettings readClkBankTree (const Node& node);

void writeStkBankTree (TreeSink& sink, const StackBankSettings& bank, int index);
juce::ValueTree writeStkBankTree (const StackBankSettings& bank, int index);
template <typename Node>
StackBankSettings readStkBankTree (const Node& node);

/** With `layerBankIndex`, the node is a bank layer's and says which. */
void writeSeqSettingsTree (TreeSink& sink, const SequenceSettings& settings, const int* layerBankIndex = nullptr);
juce::ValueTree writeSeqSettingsTree (const SequenceSettings& settings);
template <typename Node>
SequenceSettings readSeqSettingsTree (const Node& node);

/** The layers node: the flag, complete ownership, then one "SeqSettings" per layer
    with its permanent fields at their defaults and its "layerBankIndex". In the compact
    form, a layer that would read back as `mainSettings` (when given) is left out. */
void writeStepFxBankSequenceLayers (TreeSink& sink, const SequenceSettings* layers, bool initialised,
                                    const SequenceSettings* mainSettings);
juce::ValueTree writeStepFxBankSequenceLayers (const SequenceSettings* layers, bool initialised);

/** Fills the four layers from a layers node, starting each from the block's main
    settings. Returns false, touching nothing, when the node has another type or is
    missing. The pattern tree and the preset tree read the node the same way. */
template <typename Node>
bool readPatchSequenceLayers (const Node& node,
                              const SequenceSettings& mainSettings,
                              SequenceSettings* layers,
                              bool& initialised);

template <typename Node>
bool readStepFxBankSequenceLayers (const Node& node,
                                   const SequenceSettings& mainSettings,
                                   SequenceSettings* layers,
                                   bool& initialised);
