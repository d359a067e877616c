#include "StateFileCommands.h"

#include "StateStreams.h"

namespace
{
    FileCommandResult failure (const juce::File& file, const juce::String& title, const juce::String& message)
    {
        FileCommandResult result;
        result.file = file;
        result.title = title;
        result.message = message;
        return result;
    }

    FileCommandResult success (const juce::File& file)
    {
        FileCommandResult result;
        result.succeeded = true;
        result.file = file;
        return result;
    }

    /** Whether a tree reads as a pattern, read into throw-away records. */
    bool isReadablePatch (const juce::ValueTree& tree)
    {
        IntervalInputState input;
        StepFxPattern stepFx;
        SequenceSettings settings;
        return readPatchTree (tree, input, stepFx, settings, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    return file.isAChildOf (folder);
}

juce::File redirectIntoFolder (const juce::File& file, const juce::File& folder)
{
    return isInsideFolder (file, folder) ? file : folder.getChildFile (file.getFileName());
}

FileCommandResult savePresetToFolder (const PresetSnapshot& snapshot, const juce::File& chosen, const juce::File& presetsFolder)
{
    const auto file = redirectIntoFolder (chosen, presetsFolder);

    if (savePresetFile (snapshot, file))
        return success (file);

    return failure (file, "Save Failed", "Could not write preset file:\n" + file.getFullPathName());
}

FileCommandResult loadPresetFromFolder (const juce::File& chosen, const juce::File& presetsFolder, PresetSnapshot& snapshot)
{
    if (! isInsideFolder (chosen, presetsFolder))
        return failure (chosen, "Load Failed", "Preset files must be loaded from the configured Presets folder.");

    if (loadPresetFile (chosen, snapshot))
        return success (chosen);

    return failure (chosen, "Load Failed", "Could not read preset file:\n" + chosen.getFullPathName());
}

FileCommandResult savePatternToFolder (const juce::ValueTree& patch, const juce::File& chosen, const juce::File& patternsFolder)
{
    const auto file = redirectIntoFolder (chosen, patternsFolder);
    auto result = success (file);
    result.succeeded = writeStateTextFile (file, valueTreeToXmlText (patch));
    return result;
}

FileCommandResult loadPatternFromFolder (const juce::File& chosen, const juce::File& patternsFolder, juce::ValueTree& patch)
{
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return failure (chosen, {}, {});

    if (! isInsideFolder (chosen, patternsFolder))
        return failure (chosen, "Load Failed", "Pattern files must be loaded from the configured Patterns folder.");

    auto tree = valueTreeFromXmlText (readStateTextFile (chosen));

    if (! isReadablePatch (tree))
        return failure (chosen, "Load Failed", "The selected file does not appear to be a valid Velto pattern (.vlt).");

    patch = tree;
    return success (chosen);
}
