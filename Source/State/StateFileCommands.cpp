/*
 * Saves and loads preset and pattern files, returning each outcome as a FileCommandResult instead
 * of showing it. Both saves send the chosen path through checkSaveTarget, which settles the final
 * file, and only then write it. Both folder loads refuse a file outside their folder before
 * reading it, then turn its text into a tree and check that tree. The helpers that work out paths
 * and names write nothing to disk.
 */
#include "State/StateFileCommands.h"

#include "State/StateIds.h"
#include "State/StateStreams.h"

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
        // The records exist only to satisfy the reader's parameters; the return value is all that
        // is kept, so checking a file changes no caller's data.
        IntervalInputState input;
        StepFxPattern stepFx;
        SequenceSettings settings;
        return readPatchTree (tree, input, stepFx, settings, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Linux file systems keep at most 255 bytes in one name.
    constexpr size_t maxFileNameBytes = 255;

    juce::String nameOf (const juce::File& file)
    {
        return "\"" + file.getFileNameWithoutExtension() + "\"";
    }
}

FileCommandResult checkSaveTarget (const juce::File& chosen, const juce::File& folder,
                                   const juce::String& extension, const juce::String& kind)
{
    // The extension goes on before the redirect, so the name checked below is the one that will be
    // written. With extension "vltp", a choice of /tmp/Lead outside the folder becomes Lead.vltp
    // directly inside it.
    const auto file = redirectIntoFolder (withFileExtension (chosen, extension), folder);
    const auto title = juce::String ("Save Failed");

    if (const auto problem = fileNameProblem (file.getFileNameWithoutExtension(), extension); problem.isNotEmpty())
        return failure (file, title, problem);

    // A name typed with "/" reaches here as folders below the chosen one.
    if (! file.getParentDirectory().isDirectory())
        return failure (file, title, "There is no folder \"" + file.getParentDirectory().getFileName() + "\" to save " + nameOf (file) + " into (a " + kind + " name cannot contain \"/\").");

    // The title stays empty here, and the save functions rely on that to tell a usable target from
    // a refused one.
    return success (file);
}

juce::File withFileExtension (const juce::File& chosen, const juce::String& extension)
{
    if (chosen == juce::File() || chosen.hasFileExtension (extension))
        return chosen;

    // Appends rather than replaces, so a dot in the name survives: "Lead.v2" becomes
    // "Lead.v2.vltp", not "Lead.vltp".
    return chosen.getSiblingFile (chosen.getFileName() + "." + extension);
}

juce::String fileNameProblem (const juce::String& name, const juce::String& extension)
{
    if (name.containsChar ('/'))
        return "The name \"" + name + "\" contains \"/\", which no file name can hold.";

    // Counted in UTF-8 bytes, not characters. With "vltp", 250 ASCII letters plus 5 bytes of
    // extension make 255 and pass, while 126 letters "ü" already take 252 + 5 = 257 and fail.
    const auto bytes = (name + "." + extension).getNumBytesAsUTF8();

    if (bytes > maxFileNameBytes)
        return "The name is too long for the file system: a file name holds at most "
            + juce::String ((int) maxFileNameBytes) + " bytes with its extension \"." + extension
            + "\", and this one takes " + juce::String ((int) bytes) + ".";

    return {};
}

bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    // The folder itself does not count as inside: only paths below it do.
    return file.isAChildOf (folder);
}

juce::File redirectIntoFolder (const juce::File& file, const juce::File& folder)
{
    return isInsideFolder (file, folder) ? file : folder.getChildFile (file.getFileName());
}

FileCommandResult savePresetToFolder (const PresetSnapshot& snapshot, const juce::File& chosen, const juce::File& presetsFolder)
{
    auto target = checkSaveTarget (chosen, presetsFolder, "vltp", "preset");

    // The order matters: a non-empty title means the target was refused, and the short circuit
    // then skips the write. After a good write, target is already the success result.
    if (target.title.isNotEmpty() || savePresetFile (snapshot, target.file))
        return target;

    return failure (target.file, "Save Failed", "Could not write preset file:\n" + target.file.getFullPathName());
}

FileCommandResult loadPresetFromFolder (const juce::File& chosen, const juce::File& presetsFolder, PresetSnapshot& snapshot)
{
    if (! isInsideFolder (chosen, presetsFolder))
        return failure (chosen, "Load Failed", "Preset files must be loaded from the configured Presets folder.");

    return loadPresetFileChecked (chosen, snapshot);
}

FileCommandResult loadPresetFileChecked (const juce::File& file, PresetSnapshot& snapshot)
{
    // A file of a newer format is read for what this program knows; keys it does not know are skipped.
    const auto tree = valueTreeFromXmlText (readStateTextFile (file));
    juce::StringArray fitted;

    // A missing, oversized or malformed file arrives here as an invalid tree, so these cases carry
    // no reason of their own.
    if (! readPresetTree (tree, snapshot, &fitted))
        return failure (file, "Load Failed", "Could not read preset file:\n" + file.getFullPathName());

    auto result = success (file);

    if (! fitted.isEmpty())
    {
        // The result still counts as succeeded, so after a load callers must test that flag, not
        // whether the title is empty.
        result.title = "Preset Fitted";
        result.message = nameOf (file) + " held values that this program cannot play as they were:\n\n"
            + fitted.joinIntoString ("\n");
    }

    return result;
}

FileCommandResult savePatternToFolder (const juce::ValueTree& patch, const juce::File& chosen, const juce::File& patternsFolder)
{
    auto target = checkSaveTarget (chosen, patternsFolder, "vlt", "pattern");

    if (target.title.isNotEmpty() || writeStateTextFile (target.file, valueTreeToXmlText (patch)))
        return target;

    return failure (target.file, "Save Failed", "Could not write the pattern file " + nameOf (target.file) + " into the folder " + target.file.getParentDirectory().getFullPathName() + ".");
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

    // Assigned only after every check, so a failed load leaves the caller's tree as it was.
    patch = tree;
    return success (chosen);
}
