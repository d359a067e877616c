#pragma once

#include <juce_core/juce_core.h>

/*  Where pattern and preset files live: the user data folder
    Documents/Marobellundi/Velto with its "Patterns" and "Presets" folders,
    FileLocations.xml that may point either folder elsewhere, and the one-time
    copy of the user's files out of the folders of the maker's earlier name.
    Message thread only. */

juce::File getUserDataFolder();
juce::File getDefaultPatternsFolder();
juce::File getDefaultPresetsFolder();

/** FileLocations.xml in the data folder, which is created when missing. */
juce::File getFileLocationsFile();

/** The folder FileLocations.xml names under `key`, else `defaultFolder`; created
    when missing (a failure is not reported). */
juce::File getConfiguredFolder (const juce::String& key, const juce::File& defaultFolder);

/** The Patterns and Presets folders, asked afresh on every call. */
juce::File getPatternsFolder();
juce::File getPresetsFolder();

/** Copies the legacy folders' files into the data folder once per process, unless
    the marker file says it was done before, and writes the marker. */
void migrateLegacyUserFolders();

/** The copy itself: pattern and preset files from each legacy folder's "Patterns"
    and "Presets" (sub-folders kept), then the three settings files, never
    replacing a file in the data folder; then the marker. Returns the count. */
int migrateLegacyFoldersInto (const juce::File& dataFolder, const juce::File& legacyA, const juce::File& legacyB);

/** Copies the files below `source` that match `wildcard` to the same relative
    paths below `destination`, leaving existing files alone; returns the count. */
int copyMatchingFilesRecursively (const juce::File& source, const juce::File& destination, const juce::String& wildcard);

/** The marker's name and text. */
extern const char* const legacyMigrationMarkerName;
juce::String makeLegacyMigrationMarkerText (int count, const juce::File& dataFolder);
