#pragma once

#include "Processor/Model/PresetSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The folder rule and the failure messages of the preset and pattern file
    commands, without any dialog: the editor shows `title` and `message` in a
    warning box when they are not empty. Preset files are read and written only
    in the Presets folder, pattern files only in the Patterns folder (or a folder
    below them); a save elsewhere goes into the folder under the same name. */

struct FileCommandResult
{
    bool succeeded = false;
    juce::File file;        // the file actually read or written
    juce::String title;     // empty when nothing is to be shown
    juce::String message;
};

/** True when `file` lies in `folder` or in any folder below it. */
bool isInsideFolder (const juce::File& file, const juce::File& folder);

/** `file` itself when it lies in `folder`, else the folder's child of the same name. */
juce::File redirectIntoFolder (const juce::File& file, const juce::File& folder);

FileCommandResult savePresetToFolder (const PresetSnapshot& snapshot, const juce::File& chosen, const juce::File& presetsFolder);
FileCommandResult loadPresetFromFolder (const juce::File& chosen, const juce::File& presetsFolder, PresetSnapshot& snapshot);

/** Writes a pattern tree as a pattern file; a failed write is not reported. */
FileCommandResult savePatternToFolder (const juce::ValueTree& patch, const juce::File& chosen, const juce::File& patternsFolder);

/** Reads a pattern file's tree into `patch`. A missing file ends silently; the
    tree is checked to be a readable pattern before success is reported. */
FileCommandResult loadPatternFromFolder (const juce::File& chosen, const juce::File& patternsFolder, juce::ValueTree& patch);
