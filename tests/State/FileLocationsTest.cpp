/*
 * Checks which folders presets and patterns live in and how they are saved and loaded there,
 * without starting the program. The tests lay out real files below a temporary home, call the
 * functions directly, and compare the folders, the files copied and the messages returned. A save
 * or load result carries a success flag, the file used, and a title and message for the user. An
 * empty title means that there is nothing to tell, so a load can succeed with a message or fail
 * without one. Presets travel as snapshots and patterns as value trees, under like folder rules.
 */
#include <gtest/gtest.h>

#include "State/FileLocations.h"
#include "State/StateFileCommands.h"
#include "State/StateStreams.h"

#include "State/TemporaryHome.h"

namespace
{
    // Makes the parent folders first, so a nested path such as "Patterns/Live/a.vlt" can be
    // written in one call. Existing content is replaced.
    void writeFile (const juce::File& file, const juce::String& content = "x")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
    }

    // Replaces the whole locations file, so the settings of one case do not carry over into the
    // next.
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

    // There is no locations file yet, so the given default is used. Unlike asking for the default
    // alone, this call creates the folder.
    const auto patterns = getConfiguredFolder ("patternsPath", getDefaultPatternsFolder());
    EXPECT_EQ (patterns, data.getChildFile ("Patterns"));
    EXPECT_TRUE (patterns.isDirectory());

    const auto elsewhere = home.folder.getChildFile ("My Presets");

    // One locations file and the folder it should lead to; what names the case when a check fails.
    struct Case
    {
        const char* what;
        juce::String xml;
        juce::File expected;
    };
    const Case cases[] = {
        { "blank", "<VeltoFileLocations presetsPath=\"   \"/>", data.getChildFile ("Presets") },
        { "padded path", "<VeltoFileLocations presetsPath=\"  " + elsewhere.getFullPathName() + " \"/>", elsewhere },
        { "tag in other case", "<veltofilelocations presetsPath=\"" + elsewhere.getFullPathName() + "\"/>", elsewhere },
        { "foreign root", "<Other presetsPath=\"" + elsewhere.getFullPathName() + "\"/>", data.getChildFile ("Presets") },
        { "not xml", "garbage <", data.getChildFile ("Presets") },
        { "relative path", "<VeltoFileLocations presetsPath=\"My Presets\"/>", data.getChildFile ("Presets") },
        { "dot path", "<VeltoFileLocations presetsPath=\"./Presets\"/>", data.getChildFile ("Presets") },
    };

    // The stored path is trimmed, so three blanks count as no path and give the default, while a
    // padded path still works. The root tag matches in either case but must be the right one. A
    // path that is not absolute, such as "./Presets", falls back to the default instead of being
    // resolved against some current folder.
    for (const auto& c : cases)
    {
        // Removes the folder left by the case before, so when "My Presets" is expected, its being
        // there shows that this call created it.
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
    writeFile (legacyA.getChildFile ("Patterns/b.vltp"));   // a preset in the patterns folder stays behind
    writeFile (legacyA.getChildFile ("Patterns/notes.txt"));
    writeFile (legacyA.getChildFile ("Presets/b.VLTP"));
    writeFile (legacyA.getChildFile ("Presets/kept.vltp"), "legacy");
    writeFile (legacyB.getChildFile ("PatternSettings.xml"));
    writeFile (legacyB.getChildFile ("Presets/kept.vltp"), "legacy");
    writeFile (data.getChildFile ("Presets/kept.vltp"), "mine");

    // The three are Patterns/Live/a.vlt, Presets/b.VLTP and PatternSettings.xml. The first shows
    // that subfolders are kept, the second that the extension matches in capitals too. The preset
    // among the patterns and the text file are of the wrong kind, and kept.vltp exists in the
    // target already, so none of these is counted.
    EXPECT_EQ (migrateLegacyFoldersInto (data, legacyA, legacyB), 3);
    EXPECT_TRUE (data.getChildFile ("Patterns/Live/a.vlt").existsAsFile());
    EXPECT_TRUE (data.getChildFile ("Presets/b.VLTP").existsAsFile());
    EXPECT_TRUE (data.getChildFile ("PatternSettings.xml").existsAsFile());
    EXPECT_FALSE (data.getChildFile ("Patterns/b.vltp").exists());
    EXPECT_FALSE (data.getChildFile ("Patterns/notes.txt").exists());
    // Both legacy folders hold a kept.vltp of their own, yet the user's file keeps its content.
    EXPECT_EQ (data.getChildFile ("Presets/kept.vltp").loadFileAsString(), "mine");

    const auto marker = data.getChildFile (legacyMigrationMarkerName);
    // The marker records the count and the target folder in its text, but it is its presence that
    // stops a second run.
    EXPECT_EQ (marker.loadFileAsString(), "migrated 3 file(s) into " + data.getFullPathName());

    // Once the marker is there, nothing more is copied.
    writeFile (legacyA.getChildFile ("Patterns/new.vlt"));
    // new.vlt is of a kind that was copied the first time, so the 0 comes from the marker and not
    // from the file's type.
    EXPECT_EQ (migrateLegacyFoldersInto (data, legacyA, legacyB), 0);
    EXPECT_FALSE (data.getChildFile ("Patterns/new.vlt").exists());

    // Without legacy folders the marker says 0.
    const auto fresh = home.folder.getChildFile ("Fresh");
    // The target does not exist yet and is also passed as the second legacy folder. The call must
    // cope with a source equal to its target, create the folder, and still leave a marker.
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

    // The file asked for is the folder itself, so it does not count as lying below that folder and
    // is placed inside it as Missing/Sub/Sub. The parent of that path does not exist, which is why
    // the message says "Sub" twice.
    const auto notWritable = savePresetToFolder (*snapshot, presets.getChildFile ("Missing/Sub"), presets.getChildFile ("Missing/Sub"));
    EXPECT_FALSE (notWritable.succeeded);
    EXPECT_EQ (notWritable.title, "Save Failed");
    EXPECT_EQ (notWritable.message, "There is no folder \"Sub\" to save \"Sub\" into (a preset name cannot contain \"/\").");

    // A write that fails names the file it tried, after the folder rule.
    const auto taken = presets.getChildFile ("Taken.vltp");
    taken.getChildFile ("inside").create();   // a folder in the file's place, not empty
    // The request is for Elsewhere/Taken. It is moved into the presets folder and given its
    // extension before the write is tried, so the message names Presets/Taken.vltp and not the
    // path asked for.
    const auto unwritten = savePresetToFolder (*snapshot, outside.getChildFile ("Taken"), presets);
    EXPECT_FALSE (unwritten.succeeded);
    EXPECT_EQ (unwritten.title, "Save Failed");
    EXPECT_EQ (unwritten.message, "Could not write preset file:\n" + taken.getFullPathName());

    auto read = makePresetSnapshot();
    EXPECT_TRUE (loadPresetFromFolder (presets.getChildFile ("Mine.vltp"), presets, *read).succeeded);

    const auto outsideFile = outside.getChildFile ("Out.vltp");
    // Writes straight to the given path without the folder rule, which puts a valid preset outside
    // the folder. The refusal that follows is then due to the place and not to the content.
    savePresetFile (*snapshot, outsideFile);
    const auto refused = loadPresetFromFolder (outsideFile, presets, *read);
    EXPECT_EQ (refused.title, "Load Failed");
    EXPECT_EQ (refused.message, "Preset files must be loaded from the configured Presets folder.");

    // Well-formed XML, but with the root of a pattern, so the load fails on the kind of file and
    // not on its syntax.
    presets.getChildFile ("Broken.vltp").replaceWithText ("<Patch/>");
    const auto broken = loadPresetFromFolder (presets.getChildFile ("Broken.vltp"), presets, *read);
    EXPECT_EQ (broken.title, "Load Failed");
    EXPECT_EQ (broken.message, "Could not read preset file:\n" + presets.getChildFile ("Broken.vltp").getFullPathName());

    // Patterns.
    juce::ValueTree patch ("Patch");
    patch.setProperty ("version", 4, nullptr);
    EXPECT_EQ (savePatternToFolder (patch, outside.getChildFile ("Bass.vlt"), patterns).file, patterns.getChildFile ("Bass.vlt"));

    juce::ValueTree loaded;
    // The tree is handed back through the last argument, while the result only tells how the load
    // went.
    EXPECT_TRUE (loadPatternFromFolder (patterns.getChildFile ("Bass.vlt"), patterns, loaded).succeeded);
    EXPECT_TRUE (loaded.hasType ("Patch"));

    const auto missing = loadPatternFromFolder (patterns.getChildFile ("None.vlt"), patterns, loaded);
    EXPECT_FALSE (missing.succeeded);
    EXPECT_TRUE (missing.title.isEmpty());   // a missing file ends silently

    outside.getChildFile ("Out.vlt").replaceWithText ("<Patch/>");
    EXPECT_EQ (loadPatternFromFolder (outside.getChildFile ("Out.vlt"), patterns, loaded).message,
               "Pattern files must be loaded from the configured Patterns folder.");

    // An empty file, text that is not XML, and XML with a preset's root all end in the same
    // message; the user is not told which of them it was.
    for (const char* content : { "", "not xml", "<Preset version=\"13\"/>" })
    {
        patterns.getChildFile ("Bad.vlt").replaceWithText (content);
        EXPECT_EQ (loadPatternFromFolder (patterns.getChildFile ("Bad.vlt"), patterns, loaded).message,
                   "The selected file does not appear to be a valid Velto pattern (.vlt).")
            << content;
    }
}

TEST (FileCommands, SavesAddTheExtensionAndNameWhatKeepsANameFromBeingAFile)
{
    TemporaryHome home;
    const auto presets = home.folder.getChildFile ("Presets");
    const auto patterns = home.folder.getChildFile ("Patterns");
    presets.createDirectory();
    patterns.createDirectory();

    auto snapshot = makePresetSnapshot();
    snapshot->blocks.push_back ({});
    juce::ValueTree patch ("Patch");
    patch.setProperty ("version", 4, nullptr);

    // The extension is added when the name does not end in it, and only then.
    const struct
    {
        const char* typed;
        const char* preset;
        const char* pattern;
    } names[] {
        { "NoExt", "NoExt.vltp", "NoExt.vlt" },
        { "Mr. Brown", "Mr. Brown.vltp", "Mr. Brown.vlt" },
        { "Song.vltp", "Song.vltp", "Song.vltp.vlt" },
        { "Bass.vlt", "Bass.vlt.vltp", "Bass.vlt" },
    };

    // Only the extension of the kind being saved counts as present. "Mr. Brown" has a dot but
    // still gets one added, and "Bass.vlt" is complete as a pattern yet becomes "Bass.vlt.vltp" as
    // a preset.
    for (const auto& c : names)
    {
        SCOPED_TRACE (c.typed);
        const auto preset = savePresetToFolder (*snapshot, presets.getChildFile (c.typed), presets);
        EXPECT_TRUE (preset.succeeded);
        EXPECT_EQ (preset.file, presets.getChildFile (c.preset));
        EXPECT_TRUE (preset.file.existsAsFile());

        const auto pattern = savePatternToFolder (patch, patterns.getChildFile (c.typed), patterns);
        EXPECT_TRUE (pattern.succeeded);
        EXPECT_EQ (pattern.file, patterns.getChildFile (c.pattern));
        EXPECT_TRUE (pattern.file.existsAsFile());
    }

    // Names no file can have: each message names the problem.
    const auto longest = juce::String::repeatedString ("x", 250);   // 255 bytes with ".vltp"
    EXPECT_EQ (fileNameProblem (longest, "vltp"), juce::String());
    // One more character makes 251 bytes, and the five of ".vltp" bring it to 256, one above the
    // limit.
    EXPECT_EQ (fileNameProblem (longest + "x", "vltp"),
               "The name is too long for the file system: a file name holds at most 255 bytes with its extension "
               "\".vltp\", and this one takes 256.");
    // CharPointer_UTF8 tells JUCE how to read the bytes; a plain char pointer would be taken as
    // ASCII.
    const juce::String accented (juce::CharPointer_UTF8 ("\xc3\xa9"));   // two bytes a character
    // The limit counts bytes and not characters. With the four bytes of ".vlt", 125 characters
    // take 250 + 4 = 254 and fit, while 126 take 252 + 4 = 256 and do not.
    EXPECT_TRUE (fileNameProblem (juce::String::repeatedString (accented, 125), "vlt").isEmpty());
    EXPECT_FALSE (fileNameProblem (juce::String::repeatedString (accented, 126), "vlt").isEmpty());
    EXPECT_EQ (fileNameProblem ("Drums/Fills", "vlt"), "The name \"Drums/Fills\" contains \"/\", which no file name can hold.");

    // Here the same rule is reached through a save: 252 characters and the extension take 257
    // bytes. The reason reaches the user in place of a general write error.
    const auto tooLong = savePresetToFolder (*snapshot, presets.getChildFile (longest + "yz"), presets);
    EXPECT_FALSE (tooLong.succeeded);
    EXPECT_EQ (tooLong.title, "Save Failed");
    EXPECT_TRUE (tooLong.message.startsWith ("The name is too long for the file system")) << tooLong.message;

    // A name typed with "/" in the chooser arrives as a folder that is not there.
    const auto slashed = savePatternToFolder (patch, patterns.getChildFile ("Drums/Fills"), patterns);
    EXPECT_FALSE (slashed.succeeded);
    EXPECT_EQ (slashed.message, "There is no folder \"Drums\" to save \"Fills\" into (a pattern name cannot contain \"/\").");
    // A failed save must not leave the folder behind, or the same name would be accepted the next
    // time.
    EXPECT_FALSE (patterns.getChildFile ("Drums").exists());
}

TEST (FileCommands, NewerFormatsLoadWhatIsKnownAndFittedValuesAreNamed)
{
    TemporaryHome home;
    const auto presets = home.folder.getChildFile ("Presets");
    const auto patterns = home.folder.getChildFile ("Patterns");
    presets.createDirectory();
    patterns.createDirectory();

    // Files of a format this program does not write yet: the keys it knows are read, the others skipped.
    presets.getChildFile ("Future.vltp").replaceWithText ("<Preset version=\"14\" name=\"Future\" tempo=\"90\" futureKey=\"x\">"
                                                          "<Block noteMin=\"36\" noteMax=\"48\" futureKey=\"y\"><FutureChild/></Block>"
                                                          "<FutureNode a=\"1\"/></Preset>");
    auto future = makePresetSnapshot();
    const auto loadedPreset = loadPresetFromFolder (presets.getChildFile ("Future.vltp"), presets, *future);
    EXPECT_TRUE (loadedPreset.succeeded);
    // Skipped keys and child elements are not reported: the title stays empty, as for a file of a
    // known format.
    EXPECT_TRUE (loadedPreset.title.isEmpty()) << loadedPreset.message;
    EXPECT_EQ (future->name, "Future");
    EXPECT_EQ (future->tempo, 90.0);
    ASSERT_EQ (future->blocks.size(), 1u);
    EXPECT_EQ (future->blocks[0].noteMin, 36);
    EXPECT_EQ (future->blocks[0].noteMax, 48);

    patterns.getChildFile ("Later.vlt").replaceWithText ("<Patch version=\"5\" futureKey=\"x\"><FutureNode/></Patch>");
    juce::ValueTree loaded;
    const auto later = loadPatternFromFolder (patterns.getChildFile ("Later.vlt"), patterns, loaded);
    EXPECT_TRUE (later.succeeded);
    EXPECT_TRUE (later.title.isEmpty()) << later.message;
    // The tree keeps the version it was stored with; reading does not lower it to the 4 that the
    // tests above write.
    EXPECT_EQ (storedTreeVersion (loaded), 5);

    // Values out of their range are fitted, and the message names each one.
    const struct
    {
        const char* block;
        int low, high;
        const char* said;
    } ranges[] {
        { "noteMin=\"200\" noteMax=\"10\"", 21, 108, "Block 1's key range 200..10 became A0 - C8" },
        { "noteMin=\"72\" noteMax=\"60\"", 60, 72, "Block 1's key range 72..60 became C4 - C5" },
        { "noteMin=\"30\" noteMax=\"127\"", 30, 108, "Block 1's key range 30..127 became F#1 - C8" },
        { "noteMin=\"36\" noteMax=\"55\"", 36, 55, nullptr },
    };

    // Each end is brought into 21..108 and the two are then put in order. 200..10 becomes 108..21
    // and, turned round, 21..108; 72..60 only needs turning; 30..127 only has its top lowered. The
    // message quotes the stored numbers and gives the result as note names, with 60 as C4.
    for (const auto& c : ranges)
    {
        SCOPED_TRACE (c.block);
        presets.getChildFile ("Range.vltp").replaceWithText ("<Preset version=\"13\" tempo=\"120\"><Block " + juce::String (c.block) + "/></Preset>");
        auto read = makePresetSnapshot();
        const auto result = loadPresetFromFolder (presets.getChildFile ("Range.vltp"), presets, *read);
        EXPECT_TRUE (result.succeeded);
        ASSERT_EQ (read->blocks.size(), 1u);
        EXPECT_EQ (read->blocks[0].noteMin, c.low);
        EXPECT_EQ (read->blocks[0].noteMax, c.high);

        // A null text marks the range that already fits, for which nothing may be reported.
        if (c.said == nullptr)
        {
            EXPECT_TRUE (result.title.isEmpty()) << result.message;
        }
        else
        {
            EXPECT_EQ (result.title, "Preset Fitted");
            // Only a part is looked for, so the message may hold other text around it.
            EXPECT_TRUE (result.message.contains (c.said)) << result.message;
        }
    }

    presets.getChildFile ("Fast.vltp").replaceWithText ("<Preset version=\"13\" tempo=\"5000\"><Block/></Preset>");
    auto fast = makePresetSnapshot();
    const auto fitted = loadPresetFromFolder (presets.getChildFile ("Fast.vltp"), presets, *fast);
    // Fitting a value does not make the load fail: the preset is read with the tempo held at 999,
    // and the message is there to tell the user of the change.
    EXPECT_TRUE (fitted.succeeded);
    EXPECT_TRUE (fitted.message.contains ("The tempo 5000 became 999")) << fitted.message;
}
