/*
 * Locates the user's pattern and preset folders and copies files over from two legacy folders. The
 * two folder getters run the migration first and only then read the configured path, since the
 * settings file may itself arrive with the migration. A flag limits the attempt to one per run,
 * and a marker file in the data folder stops later runs from repeating it. Files already in the
 * data folder are left as they are.
 */
#include "State/FileLocations.h"

#include "State/StateStreams.h"

namespace
{
    // Read and set only by migrateLegacyUserFolders(); migrateLegacyFoldersInto() relies on the
    // marker file alone and so works for any set of folders.
    bool legacyMigrationAttempted = false;

    juce::File documentsFolder() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
    juce::File appDataFolder() { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); }

    /** One legacy folder's files into the data folder, adding to the running count. */
    void copyLegacyFolder (const juce::File& legacyFolder, const juce::File& dataFolder, int& count)
    {
        // The first test keeps a folder from being copied onto itself, ignoring case because some
        // file systems do. A legacy folder that does not exist adds nothing.
        if (legacyFolder.getFullPathName().equalsIgnoreCase (dataFolder.getFullPathName())
            || ! legacyFolder.isDirectory())
            return;

        count += copyMatchingFilesRecursively (legacyFolder.getChildFile ("Patterns"), dataFolder.getChildFile ("Patterns"), "*.vlt");
        count += copyMatchingFilesRecursively (legacyFolder.getChildFile ("Presets"), dataFolder.getChildFile ("Presets"), "*.vltp");

        for (auto* name : { "StandalonePlayback.xml", "PatternSettings.xml", "FileLocations.xml" })
        {
            const auto source = legacyFolder.getChildFile (name);
            const auto target = dataFolder.getChildFile (name);

            // A file already in place wins, so of two legacy folders holding the same name the one
            // copied first supplies it. Only a successful copy is counted.
            if (source.existsAsFile() && ! target.existsAsFile() && source.copyFileTo (target))
                ++count;
        }
    }
}

// The name must stay the same between releases: under another name the marker would not be found
// and the migration would run again.
const char* const legacyMigrationMarkerName = ".migrated_to_marobellundi";

juce::File getUserDataFolder()
{
    return documentsFolder().getChildFile ("Marobellundi").getChildFile ("Velto");
}

juce::File getDefaultPatternsFolder() { return getUserDataFolder().getChildFile ("Patterns"); }
juce::File getDefaultPresetsFolder() { return getUserDataFolder().getChildFile ("Presets"); }

juce::File getFileLocationsFile()
{
    const auto dataFolder = getUserDataFolder();

    // Even a mere lookup creates the data folder, so a caller can write the returned file straight
    // away.
    if (! dataFolder.isDirectory())
        dataFolder.createDirectory();

    return dataFolder.getChildFile ("FileLocations.xml");
}

juce::File getConfiguredFolder (const juce::String& key, const juce::File& defaultFolder)
{
    // The default holds unless every check below passes: the file exists, it parses, its root tag
    // matches and the attribute under `key` is a full path.
    auto result = defaultFolder;
    const auto settings = getFileLocationsFile();

    if (settings.existsAsFile())
    {
        if (auto xml = juce::parseXML (readStateTextFile (settings)))
        {
            if (xml->getTagName().equalsIgnoreCase ("VeltoFileLocations"))
            {
                const auto path = xml->getStringAttribute (key).trim();

                // Only a full path counts: anything else would land wherever the
                // program happens to run from, so it leaves the default in force.
                if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
                    result = juce::File (path);
            }
        }
    }

    // Applies to a configured folder as well as the default one. The path is returned whether or
    // not the creation worked.
    if (! result.isDirectory())
        result.createDirectory();

    return result;
}

juce::File getPatternsFolder()
{
    // Must come first: the migration can bring in the FileLocations.xml that the next line reads.
    migrateLegacyUserFolders();
    return getConfiguredFolder ("patternsPath", getDefaultPatternsFolder());
}

juce::File getPresetsFolder()
{
    migrateLegacyUserFolders();
    return getConfiguredFolder ("presetsPath", getDefaultPresetsFolder());
}

juce::String makeLegacyMigrationMarkerText (int count, const juce::File& dataFolder)
{
    return "migrated " + juce::String (count) + " file(s) into " + dataFolder.getFullPathName();
}

void migrateLegacyUserFolders()
{
    if (legacyMigrationAttempted)
        return;

    // Set before the work starts, so a migration that copies little or nothing is still not tried
    // again in this run.
    legacyMigrationAttempted = true;

    migrateLegacyFoldersInto (getUserDataFolder(),
                              documentsFolder().getChildFile ("VoskelMusic").getChildFile ("Velto"),
                              appDataFolder().getChildFile ("VoskelMusic").getChildFile ("Velto"));
}

int migrateLegacyFoldersInto (const juce::File& dataFolder, const juce::File& legacyA, const juce::File& legacyB)
{
    const auto marker = dataFolder.getChildFile (legacyMigrationMarkerName);

    // A 0 returned here means that the migration was done earlier; further down it means that
    // nothing was copied.
    if (marker.existsAsFile())
        return 0;

    if (! dataFolder.isDirectory())
        dataFolder.createDirectory();

    int count = 0;
    // The order decides between equal names: files from legacyA land first and are not replaced by
    // those from legacyB.
    copyLegacyFolder (legacyA, dataFolder, count);
    copyLegacyFolder (legacyB, dataFolder, count);

    // Written also when nothing was copied; without a line end.
    marker.replaceWithText (makeLegacyMigrationMarkerText (count, dataFolder), false, false, nullptr);
    return count;
}

int copyMatchingFilesRecursively (const juce::File& source, const juce::File& destination, const juce::String& wildcard)
{
    if (! source.isDirectory())
        return 0;

    if (! destination.isDirectory())
        destination.createDirectory();

    int count = 0;

    // Lists every file in all subfolders; the wildcard is applied by hand inside the loop.
    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        // Matched without regard to case, as file names are on Windows.
        if (! file.getFileName().matchesWildcard (wildcard, true))
            continue;

        // Keeps the subfolders: Bass/a.vlt under the source becomes Bass/a.vlt under the
        // destination.
        const auto target = destination.getChildFile (file.getRelativePathFrom (source));

        if (target.existsAsFile())
            continue;

        // The file may lie in a subfolder that the destination does not have yet, and the copy
        // needs that folder to exist.
        target.getParentDirectory().createDirectory();

        if (file.copyFileTo (target))
            ++count;
    }

    return count;
}
