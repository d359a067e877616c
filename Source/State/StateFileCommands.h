#pragma once

#include "Model/PresetSnapshot.h"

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
    juce::String title;     // empty when nothing is to be shown; a success may have
    juce::String message;   // something to say too (values fitted while reading)
};

/** `chosen` with ".<extension>" added when its name does not end in it already. */
juce::File withFileExtension (const juce::File& chosen, const juce::String& extension);

/** What keeps `name` (with ".<extension>" added) from being a file name, as a sentence
    for the user; empty when nothing does. */
juce::String fileNameProblem (const juce::String& name, const juce::String& extension);

/** Where a save of `chosen` goes: with ".<extension>" added when missing and moved
    into `folder` when outside it. Fails, with a message naming the problem, for a
    name that cannot be a file name and for a folder that does not exist (a name
    typed with "/"); `kind` ("preset", "pattern") names what is saved. */
FileCommandResult checkSaveTarget (const juce::File& chosen, const juce::File& folder,
                                   const juce::String& extension, const juce::String& kind);

/** True when `file` lies in `folder` or in any folder below it. */
bool isInsideFolder (const juce::File& file, const juce::File& folder);

/** `file` itself when it lies in `folder`, else the folder's child of the same name. */
juce::File redirectIntoFolder (const juce::File& file, const juce::File& folder);

/** Writes a preset file. The file is `chosen` with the extension added when missing,
    moved into the folder when outside it; a name that cannot be a file name, a
    folder that does not exist and a failed write each fail with their own message. */
FileCommandResult savePresetToFolder (const PresetSnapshot& snapshot, const juce::File& chosen, const juce::File& presetsFolder);

/** Reads a preset file of the Presets folder (loadPresetFileChecked). */
FileCommandResult loadPresetFromFolder (const juce::File& chosen, const juce::File& presetsFolder, PresetSnapshot& snapshot);

/** Reads a preset file into `snapshot`. A file of a newer format than this program
    writes is read for the keys this program knows; a file read with values fitted
    into their ranges succeeds with a message that lists them. */
FileCommandResult loadPresetFileChecked (const juce::File& file, PresetSnapshot& snapshot);

/** Writes a pattern tree as a pattern file, with the extension and the messages of
    savePresetToFolder. */
FileCommandResult savePatternToFolder (const juce::ValueTree& patch, const juce::File& chosen, const juce::File& patternsFolder);

/** Reads a pattern file's tree into `patch`. A missing file ends silently; a file
    of a newer format is taken as it is, its unknown keys skipped by the readers; the
    tree is checked to be a readable pattern before success is reported. */
FileCommandResult loadPatternFromFolder (const juce::File& chosen, const juce::File& patternsFolder, juce::ValueTree& patch);
