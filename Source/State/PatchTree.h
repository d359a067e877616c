#pragma once

#include "Model/SequenceSettings.h"
#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"
#include "State/RecordFits.h"
#include "State/TreeSink.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

/*  The "Patch" tree of one pattern (version 4): the content of a pattern file
    and of every block of a preset.

    Readers start from the records' defaults and replace only what the tree
    holds; writers write every property in a fixed order. The readers of this
    and the other tree headers take a juce::ValueTree or a StoredNode (a block
    read straight from the host state), through one code path. Reading never changes
    the caller's tree: it is migrated on a copy first.
*/

constexpr int currentPatchVersion = 4;

//==============================================================================
// Comma lists: decimal values joined by "," without blanks.

/** Splits the text at every "," (empty tokens count) and converts token i into
    element i; elements without a token take the fallback, a token that is not a
    number gives 0. Writes exactly `count` elements. */
void parseIntList (const juce::String& text, int* output, int count, int fallback);
void parseFloatList (const juce::String& text, float* output, int count, float fallback);

template <size_t N>
void parseIntList (const juce::String& text, std::array<int, N>& output, int fallback)
{
    parseIntList (text, output.data(), (int) N, fallback);
}

template <size_t N>
void parseFloatList (const juce::String& text, std::array<float, N>& output, float fallback)
{
    parseFloatList (text, output.data(), (int) N, fallback);
}

juce::String makeIntList (const int* values, int count);
juce::String makeFloatList (const float* values, int count);

template <size_t N>
juce::String makeIntList (const std::array<int, N>& values)
{
    return makeIntList (values.data(), (int) N);
}

template <size_t N>
juce::String makeFloatList (const std::array<float, N>& values)
{
    return makeFloatList (values.data(), (int) N);
}

//==============================================================================
void writeIntervalRowTree (TreeSink& sink, const IntervalInputRow& row, const juce::Identifier& nodeType);
juce::ValueTree writeIntervalRowTree (const IntervalInputRow& row, const juce::Identifier& nodeType);
template <typename Node>
IntervalInputRow readIntervalRowTree (const Node& node);

void writeIntervalInputTree (TreeSink& sink, const IntervalInputState& input);
juce::ValueTree writeIntervalInputTree (const IntervalInputState& input);
template <typename Node>
IntervalInputState readIntervalInputTree (const Node& node);

/** The "Patch" node of a pattern. The sequence layers are written only when
    `layers` (the block's four sequence layers) is given, as in pattern files;
    the preset keeps them beside the Patch. */
void writePatchTree (TreeSink& sink,
                     const juce::String& name,
                     const juce::String& uuid,
                     const IntervalInputState& input,
                     const StepFxPattern& stepFx,
                     const SequenceSettings& settings,
                     const juce::String& userComment,
                     const SequenceSettings* layers,
                     bool layersInitialised);
juce::ValueTree writePatchTree (const juce::String& name,
                                const juce::String& uuid,
                                const IntervalInputState& input,
                                const StepFxPattern& stepFx,
                                const SequenceSettings& settings,
                                const juce::String& userComment,
                                const SequenceSettings* layers,
                                bool layersInitialised);

/** Reads a pattern tree of any stored version into the records. Returns false,
    with nothing written, when the tree is not a "Patch". Each pointer may be
    null; then that item is neither read nor written. `layers` points to the
    block's four sequence layers. What the records cannot hold as stored is fitted
    in (fitPatternRecords), reported to `fits` under `owner` when it is given. */
bool readPatchTree (const juce::ValueTree& tree,
                    IntervalInputState& input,
                    StepFxPattern& stepFx,
                    SequenceSettings& settings,
                    juce::String* name,
                    juce::String* uuid,
                    juce::String* userComment,
                    SequenceSettings* layers,
                    bool* layersRead,
                    FitReport* fits = nullptr,
                    const juce::String& owner = {});

/** readPatchTree for a tree that is already at the current version (the blocks of
    a migrated preset): reads it as it is, without another copy. */
template <typename Node>
bool readMigratedPatchTree (const Node& patch,
                            IntervalInputState& input,
                            StepFxPattern& stepFx,
                            SequenceSettings& settings,
                            juce::String* name,
                            juce::String* uuid,
                            juce::String* userComment,
                            SequenceSettings* layers,
                            bool* layersRead,
                            FitReport* fits = nullptr,
                            const juce::String& owner = {});
