#pragma once

#include "Model/SequenceSettings.h"
#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <limits>

/** The small live note state of a pattern; not saved. */
struct PatternRuntimeState
{
    int currentNote = -1;     // the note that drives the pattern, -1 = none
    int referenceNote = 60;   // root pitch class in "MIDI Transpose" mode
    int stepCount = 1;        // the pattern's step count, at least 1

    /** Back to (-1, 60, 1). */
    void reset() noexcept { *this = PatternRuntimeState(); }
};

/** Saved as "patternType". */
enum PatternType : int
{
    patternTypeOrdinary = 0,
    patternTypeVoid = 1   // "Void Pattern": no sequence of its own, plays the incoming notes
};

/** The saved data of one block: what a preset stores per block, what a snapshot
    copies and what the editor's panels point into. */
struct PatternBlockState
{
    juce::int64 blockId = 0;   // a live block always holds a counter id
    PatternType patternType = patternTypeOrdinary;
    IntervalInputState intervalInput;
    StepFxPattern stepFx;
    SequenceSettings seqSettings;                        // the main settings (layer of cueBank)
    PatternRuntimeState runtimeState;                    // not saved
    std::array<SequenceSettings, 4> sequenceLayers {};   // one layer per bank A..D
    bool stepFxBankSequenceLayersInitialised = false;
    int noteMin = 21;
    int noteMax = 108;
    int laneIndex = 0;
    bool active = true;
    juce::String patchFile;   // full path of the pattern file
    juce::String blockName;
    int internalMidiSourceBlock = -1;
    int internalMidiClockMultiplier = 1;
    juce::String patchName;
    juce::String patchUuid;
    juce::String userComment;

    /** The main settings take bank layer `layer` (clamped to 0..3), keeping their
        own five permanent fields. */
    void loadSequenceLayer (int layer);

    /** Each bank layer becomes a full copy of the main settings (permanent fields
        included); then the layers count as initialised. */
    void initialiseSequenceLayers();
};

//==============================================================================
/*  The process-wide block-id counter, shared by all processor instances. It
    starts at 1 so that 0 can mean "no id".
*/

/** The largest id that raises a counter. The counter never moves past it + 1,
    so that taking fresh ids can never run past the top of the 64-bit range.
    A larger id may still be installed: fresh ids stay below it. */
constexpr juce::int64 maxBlockId = std::numeric_limits<juce::int64>::max() / 2;

/** A fresh block id: the counter's value before an atomic increment. */
juce::int64 takeNextBlockId() noexcept;

/** Makes sure later fresh ids never reuse `installedId`: raises the counter to
    installedId + 1 unless it is already above it. Ids above maxBlockId leave
    the counter as it is. */
void raiseBlockIdCounter (juce::int64 installedId) noexcept;
