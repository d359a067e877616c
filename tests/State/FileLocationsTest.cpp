#include <gtest/gtest.h>

#include "State/FileLocations.h"
#include "State/StateFileCommands.h"
#include "State/StateStreams.h"

#include "TemporaryHome.h"

namespace
{
    void writeFile (const juce::File& file, const juce::String& content = "x")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
    }

    void writeLocations (const TemporaryHome& home, const juce::String& xml)
    {
        writeFile (home.dataFolder().getChildFile ("FileLocations.xml"), xml);
    }
}

TEST (FileLocations, DefaultAndConfiguredFolders)
{
    TemporaryHome home;
    const auto data = home.dataFolder();

    EXPECT_EQ (getDefaultPatternsFolder(), data.getChildFile ("Patterns"));
    EXPECT_FALSE (data.exists());   // asking for the default creates nothing

    const auto patterns = getConfiguredFolder ("patternsPath", getDefaultPatternsFolder());
    EXPECT_EQ (patterns, data.getChildFile ("Patterns"));
    EXPECT_TRUE (patterns.isDirectory());

    const auto elsewhere = home.folder.getChildFile ("My Presets");

    struct Case { const char* what; juce::String xml; juce::File expected; };
    const Case cases[] = {
        { "blank", "<VeltoFileLocations presetsPath=\"   \"/>", data.getChildFile ("Presets") },
        { "padded path", "<VeltoFileLocations presetsPath=\"  " + elsewhere.getFullPathName() + " \"/>", elsewhere },
        { "tag in other case", "<veltofilelocations presetsPath=\"" + elsewhere.getFullPathName() + "\"/>", elsewhere },
        { "foreign root", "<Other presetsPath=\"" + elsewhere.getFullPathName() + "\"/>", data.getChildFile ("Presets") },
        { "not xml", "garbage <", data.getChildFile ("Presets") },
        { "relative path", "<VeltoFileLocations presetsPath=\"My Presets\"/>", data.getChildFile ("Presets") },
        { "dot path", "<VeltoFileLocations presetsPath=\"./Presets\"/>", data.getChildFile ("Presets") },
    };

    for (const auto& c : cases)
    {
        elsewhere.deleteRecursively();
        writeLocations (home, c.xml);
        const auto folder = getConfiguredFolder ("presetsPath", getDefaultPresetsFolder());
        EXPECT_EQ (folder, c.expected) << c.what;
        EXPECT_TRUE (folder.isDirectory()) << c.what;
    }
}

TEST (FileLocations, LegacyFilesAreCopiedOnceWithoutOverwriting)
{
    TemporaryHome home;
    const auto data = home.dataFolder();
    const auto legacyA = home.documents().getChildFile ("VoskelMusic").getChildFile ("Velto");
    const auto legacyB = home.appData().getChildFile ("VoskelMusic").getChildFile ("Velto");

    writeFile (legacyA.getChildFile ("Patterns/Live/a.vlt"));
    writeFile (legacyA.getChildFile ("Patterns/b.vltp"));          // a preset in the patterns folder stays behind
    writeFile (legacyA.getChildFile ("Patterns/notes.txt"));
    writeFile (legacyA.getChildFile ("Presets/b.VLTP"));
    writeFile (legacyA.getChildFile ("Presets/kept.vltp"), "legacy");
    writeFile (legacyB.getChildFile ("PatternSettings.xml"));
    writeFile (legacyB.getChildFile ("Presets/kept.vltp"), "legacy");
    writeFile (data.getChildFile ("Presets/kept.vltp"), "mine");

    EXPECT_EQ (migrateLegacyFoldersInto (data, legacyA, legacyB), 3);
    EXPECT_TRUE (data.getChildFile ("Patterns/Live/a.vlt").existsAsFile());
    EXPECT_TRUE (data.getChildFile ("Presets/b.VLTP").existsAsFile());
    EXPECT_TRUE (data.getChildFile ("PatternSettings.xml").existsAsFile());
    EXPECT_FALSE (data.getChildFile ("Patterns/b.vltp").exists());
    EXPECT_FALSE (data.getChildFile ("Patterns/notes.txt").exists());
    EXPECT_EQ (data.getChildFile ("Presets/kept.vltp").loadFileAsString(), "mine");

    const auto marker = data.getChildFile (legacyMigrationMarkerName);
    EXPECT_EQ (marker.loadFileAsString(), "migrated 3 file(s) into " + data.getFullPathName());

    // Once the marker is there, nothing more is copied.
    writeFile (legacyA.getChildFile ("Patterns/new.vlt"));
    EXPECT_EQ (migrateLegacyFoldersInto (data, legacyA, legacyB), 0);
    EXPECT_FALSE (data.getChildFile ("Patterns/new.vlt").exists());

    // Without legacy folders the marker says 0.
    const auto fresh = home.folder.getChildFile ("Fresh");
    EXPECT_EQ (migrateLegacyFoldersInto (fresh, home.folder.getChildFile ("none"), fresh), 0);
    EXPECT_EQ (fresh.getChildFile (legacyMigrationMarkerName).loadFileAsString(), "migrated 0 file(s) into " + fresh.getFullPathName());
}

TEST (FileCommands, FilesOnlyInTheirFoldersWithTheMessages)
{
    TemporaryHome home;
    const auto presets = home.folder.getChildFile ("Presets");
    const auto patterns = home.folder.getChildFile ("Patterns");
    presets.createDirectory();
    patterns.createDirectory();
    const auto outside = home.folder.getChildFile ("Elsewhere");
    outside.createDirectory();

    auto snapshot = makePresetSnapshot();
    snapshot->blocks.push_back ({});

    // A save outside the folder goes into it under the same name; one below it stays.
    const auto saved = savePresetToFolder (*snapshot, outside.getChildFile ("Mine.vltp"), presets);
    EXPECT_TRUE (saved.succeeded);
    EXPECT_EQ (saved.file, presets.getChildFile ("Mine.vltp"));
    EXPECT_EQ (savePresetToFolder (*snapshot, presets.getChildFile ("Sub/Deep.vltp"), presets).file,
               presets.getChildFile ("Sub/Deep.vltp"));

    const auto notWritable = savePresetToFolder (*snapshot, presets.getChildFile ("Missing/Sub"), presets.getChildFile ("Missing/Sub"));
    EXPECT_FALSE (notWritable.succeeded);
    EXPECT_EQ (notWritable.title, "Save Failed");
    EXPECT_EQ (notWritable.message, "Could not write preset file:\n" + notWritable.file.getFullPathName());

    auto read = makePresetSnapshot();
    EXPECT_TRUE (loadPresetFromFolder (presets.getChildFile ("Mine.vltp"), presets, *read).succeeded);

    const auto outsideFile = outside.getChildFile ("Out.vltp");
    savePresetFile (*snapshot, outsideFile);
    const auto refused = loadPresetFromFolder (outsideFile, presets, *read);
    EXPECT_EQ (refused.title, "Load Failed");
    EXPECT_EQ (refused.message, "Preset files must be loaded from the configured Presets folder.");

    presets.getChildFile ("Broken.vltp").replaceWithText ("<Patch/>");
    const auto broken = loadPresetFromFolder (presets.getChildFile ("Broken.vltp"), presets, *read);
    EXPECT_EQ (broken.title, "Load Failed");
    EXPECT_EQ (broken.message, "Could not read preset file:\n" + presets.getChildFile ("Broken.vltp").getFullPathName());

    // Patterns.
    juce::ValueTree patch ("Patch");
    patch.setProperty ("version", 4, nullptr);
    EXPECT_EQ (savePatternToFolder (patch, outside.getChildFile ("Bass.vlt"), patterns).file, patterns.getChildFile ("Bass.vlt"));

    juce::ValueTree loaded;
    EXPECT_TRUE (loadPatternFromFolder (patterns.getChildFile ("Bass.vlt"), patterns, loaded).succeeded);
    EXPECT_TRUE (loaded.hasType ("Patch"));

    const auto missing = loadPatternFromFolder (patterns.getChildFile ("None.vlt"), patterns, loaded);
    EXPECT_FALSE (missing.succeeded);
    EXPECT_TRUE (missing.title.isEmpty());   // a missing file ends silently

    outside.getChildFile ("Out.vlt").replaceWithText ("<Patch/>");
    EXPECT_EQ (loadPatternFromFolder (outside.getChildFile ("Out.vlt"), patterns, loaded).message,
               "Pattern files must be loaded from the configured Patterns folder.");

    for (const char* content : { "", "not xml", "<Preset version=\"13\"/>" })
    {
        patterns.getChildFile ("Bad.vlt").replaceWithText (content);
        EXPECT_EQ (loadPatternFromFolder (patterns.getChildFile ("Bad.vlt"), patterns, loaded).message,
                   "The selected file does not appear to be a valid Velto pattern (.vlt).") << content;
    }
}
