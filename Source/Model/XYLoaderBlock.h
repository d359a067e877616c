#pragma once

#include "Model/PatternBlockState.h"

#include <juce_core/juce_core.h>

/**
    One pattern block as the XY loader sees it: where it lies over the keyboard
    and which lane it takes, whether it plays, and what it is called.

    The loader edits a list of these and hands the whole list to the processor
    (VeltoAudioProcessor::syncBlocksFromLoader), which matches its blocks to it
    by id and writes back the ids it had to give out.
*/
struct XYLoaderBlock
{
    int lowNote = 60;        // lowest note of the range, 21..108
    int highNote = 72;       // highest note, lowNote..108
    int lane = 0;            // lane 0..3 on the block map
    bool selected = false;   // the loader's selection mark; the processor ignores it
    bool active = true;      // the block plays
    juce::int64 id = 0;      // the block's id; 0 = not yet assigned
    PatternType kind = patternTypeOrdinary;
    juce::String name;           // may be empty
    juce::File patchFile;        // the block's pattern file; may be empty
    bool keptInPreset = false;   // saved in, or loaded from, the preset file last written or read;
                                 // the loader's mark, which the processor ignores

    /** The name when there is one, else the pattern file's name without its
        extension, else the empty string. */
    juce::String getDisplayName() const;
};
