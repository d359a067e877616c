/*
 * Checks how the settings pane's switches and folder choices are stored, and how the preview
 * sound's knob values, names and limits become text and numbers. The file tests build a
 * TemporaryHome first, because the path functions resolve below the home it sets up; they then
 * write, read back and compare. The value tests need no home and run tables of inputs through free
 * functions.
 */
#include <gtest/gtest.h>

#include "Panels/Settings/PatternSettings.h"
#include "Panels/Settings/PreviewSoundControls.h"
#include "State/FileLocations.h"
#include "State/TemporaryHome.h"

// The settings pane's files and the preview sound's value tables, without a window.

TEST (PatternSettingsFile, ReadsEachSwitchAndKeepsTheDefaultsForAnythingElse)
{
    TemporaryHome home;
    const auto file = getPatternSettingsFile();
    EXPECT_EQ (file, home.dataFolder().getChildFile ("PatternSettings.xml"));

    // Puts the file in a known state for one row, then reads it back. A null text means no file at
    // all; other text replaces the whole content, so nothing is left over from the row before.
    const auto read = [&file] (const char* text) {
        if (text == nullptr)
            file.deleteFile();
        else
            file.replaceWithText (text);

        const auto s = readPatternSettingsFile (file);
        return std::array<bool, 4> { s.manualOn, s.tooltipsOn, s.warnDeleteMadrigals, s.polyphonicOverlapHighlighting };
    };

    using Row = std::array<bool, 4>;
    // A missing file, broken XML, a foreign root tag and a missing attribute give the same
    // defaults: three switches on, overlap highlighting off. The last row takes the words true and
    // false as well as digits.
    const struct
    {
        const char* text;
        Row expected;
    } cases[] {
        { nullptr, { true, true, true, false } },
        { "not xml", { true, true, true, false } },
        { "<Other manualOn=\"0\" tooltipsOn=\"0\"/>", { true, true, true, false } },
        { "<VeltoPatternSettings/>", { true, true, true, false } },
        { "<VeltoPatternSettings manualOn=\"0\"/>", { false, true, true, false } },
        { "<VeltoPatternSettings tooltipsOn=\"0\"/>", { true, false, true, false } },
        { "<VeltoPatternSettings warnDeleteMadrigals=\"0\"/>", { true, true, false, false } },
        { "<VeltoPatternSettings polyphonicOverlapHighlighting=\"1\"/>", { true, true, true, true } },
        { "<VeltoPatternSettings manualOn=\"true\" tooltipsOn=\"false\"/>", { true, false, true, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text == nullptr ? "no file" : c.text);
        EXPECT_EQ (read (c.text), c.expected);
    }
}

TEST (PatternSettingsFile, WritesAllFourSwitchesAsOnesAndZeros)
{
    TemporaryHome home;
    const auto file = getPatternSettingsFile();
    // Neighbouring values differ, so two switches written under each other's names would show.
    ASSERT_TRUE (writePatternSettingsFile (file, { false, true, false, true }));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VeltoPatternSettings"));
    EXPECT_EQ (xml->getStringAttribute ("manualOn"), "0");
    EXPECT_EQ (xml->getStringAttribute ("tooltipsOn"), "1");
    EXPECT_EQ (xml->getStringAttribute ("warnDeleteMadrigals"), "0");
    EXPECT_EQ (xml->getStringAttribute ("polyphonicOverlapHighlighting"), "1");
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST (FolderLocationWrite, TheDefaultRemovesItsKeyAndKeepsTheOtherAFailureWritesNothing)
{
    TemporaryHome home;
    const auto elsewhere = home.folder.getChildFile ("Music").getChildFile ("Patterns here");
    const auto presetsElsewhere = home.folder.getChildFile ("Sets");

    ASSERT_TRUE (writeFolderLocation ("presetsPath", presetsElsewhere, getDefaultPresetsFolder()));
    EXPECT_TRUE (presetsElsewhere.isDirectory()) << "a chosen folder that is missing is made";
    ASSERT_TRUE (writeFolderLocation ("patternsPath", elsewhere, getDefaultPatternsFolder()));
    EXPECT_EQ (getPatternsFolder(), elsewhere);
    EXPECT_EQ (getPresetsFolder(), presetsElsewhere);

    ASSERT_TRUE (writeFolderLocation ("patternsPath", getDefaultPatternsFolder(), getDefaultPatternsFolder()));
    const auto xml = juce::parseXML (getFileLocationsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("patternsPath"));
    EXPECT_EQ (xml->getStringAttribute ("presetsPath"), presetsElsewhere.getFullPathName());

    // A file of another kind is started afresh; nothing chosen and a folder that cannot
    // be made fail and leave the file as it was.
    getFileLocationsFile().replaceWithText ("<Other presetsPath=\"/x\"/>");
    ASSERT_TRUE (writeFolderLocation ("patternsPath", elsewhere, getDefaultPatternsFolder()));
    EXPECT_FALSE (juce::parseXML (getFileLocationsFile())->hasAttribute ("presetsPath"));

    const auto before = getFileLocationsFile().loadFileAsString();
    // A directory cannot be made below a plain file, so choosing "inner" has to fail.
    const auto blocker = home.folder.getChildFile ("plain-file");
    blocker.replaceWithText ("x");
    EXPECT_FALSE (writeFolderLocation ("presetsPath", {}, getDefaultPresetsFolder()));
    EXPECT_FALSE (writeFolderLocation ("presetsPath", blocker.getChildFile ("inner"), getDefaultPresetsFolder()));
    EXPECT_EQ (getFileLocationsFile().loadFileAsString(), before);
}

TEST (FolderLabels, HomeIsATildeAndFoldersBelowItKeepTheRestOfTheirPath)
{
    const juce::File home ("/home/ada");
    // /home/adam begins with the same letters as /home/ada but lies outside it, so comparing the
    // paths as plain text would shorten it wrongly.
    const struct
    {
        const char* folder;
        const char* shown;
    } cases[] {
        { "/home/ada", "~" },
        { "/home/ada/Documents/Marobellundi/Velto/Patterns", "~/Documents/Marobellundi/Velto/Patterns" },
        { "/home/adam/Music", "/home/adam/Music" },
        { "/srv/presets", "/srv/presets" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (folderDisplayText (juce::File (c.folder), home), c.shown) << c.folder;
}

//==============================================================================
TEST (PreviewKnobs, TextsFollowTheSquaredTravel)
{
    // The time is fullScale * (value / 100) squared, in milliseconds: 50 of 3000 gives 0.25 * 3000
    // = 750, and 4 gives 4.8, shown as 5. From 1000 on the text is in seconds, so 58 gives 1009.2
    // and shows 1.0s.
    const struct
    {
        int value;
        double fullScale;
        const char* text;
    } times[] {
        { 0, 3000, "0" },
        { 50, 3000, "750" },
        { 80, 3000, "1.9s" },
        { 90, 3000, "2.43s" },
        { 100, 3000, "3s" },
        { 100, 5000, "5s" },
        { 4, 3000, "5" },
        { 18, 3000, "97" },
        { 22, 5000, "242" },
        { 1, 3000, "0" },
        { 58, 3000, "1.0s" },
    };

    for (const auto& c : times)
        EXPECT_EQ (previewTimeText (c.value, c.fullScale), c.text) << c.value << " of " << c.fullScale;

    EXPECT_EQ (previewSustainText (64), "64%");
    EXPECT_EQ (previewSustainText (100), "100%");
}

TEST (PreviewKnobs, StoredTimesLoadAtTheKnobThatShowsThem)
{
    // The inverse of the squared travel: 100 * sqrt (milliseconds / fullScale), rounded. For 0.1 s
    // of 3000 that is 18.26, so knob 18, which then shows 97 and not 100. Times past the full
    // scale stop at 100, negative ones at 0.
    const struct
    {
        double seconds;
        double fullScale;
        int knob;
    } cases[] {
        { 0.005, 3000, 4 },
        { 0.1, 3000, 18 },
        { 0.25, 5000, 22 },
        { 7.0, 5000, 100 },
        { 0.0, 3000, 0 },
        { -1.0, 3000, 0 },
        { 3.0, 3000, 100 },
        { 0.75, 3000, 50 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (previewKnobFromSeconds (c.seconds, c.fullScale), c.knob) << c.seconds;
}

TEST (PreviewControls, NamesVoiceLimitsNotesAndTheFailureText)
{
    // Names longer than 18 characters keep 17 and end in an ellipsis, which makes 18 again; one of
    // exactly 18 stays whole.
    EXPECT_EQ (shortSampleName ("a_very_long_sample_name"), juce::String (juce::CharPointer_UTF8 ("a_very_long_sampl\xe2\x80\xa6")));
    EXPECT_EQ (shortSampleName ("exactly_18_chars__"), "exactly_18_chars__");
    EXPECT_EQ (shortSampleName ("kick"), "kick");

    // The floor is 1 either way; the ceiling is 32 with a sample and 128 without, so 40 is cut
    // only in the sample row.
    const struct
    {
        int value;
        bool sample;
        int limit;
    } limits[] {
        { 0, true, 1 },
        { 40, true, 32 },
        { 32, true, 32 },
        { 200, false, 128 },
        { 40, false, 40 },
        { -3, false, 1 },
    };

    for (const auto& c : limits)
        EXPECT_EQ (clampVoiceLimit (c.value, c.sample), c.limit) << c.value;

    // The octave is note / 12 - 1, so 60 is C4 and 0 is C-1. Numbers above 127 are held there: 300
    // reads G9.
    EXPECT_EQ (noteNameWithOctave (60), "C4");
    EXPECT_EQ (noteNameWithOctave (61), "C#4");
    EXPECT_EQ (noteNameWithOctave (0), "C-1");
    EXPECT_EQ (noteNameWithOctave (127), "G9");
    EXPECT_EQ (noteNameWithOctave (300), "G9");

    EXPECT_EQ (sampleLoadFailureText (juce::File ("/tmp/x/broken.wav")),
               "Couldn't read \"broken.wav\" as a WAV or AIFF file.\nPlayback stays on the sine wave.");
}

TEST (PreviewControls, TheSampleChooserStartsWhereTheLastSampleCameFrom)
{
    TemporaryHome home;
    EXPECT_EQ (sampleChooserStartFolder(), getPatternsFolder()) << "nothing remembered yet";

    const auto samples = home.folder.getChildFile ("Samples");
    // The folder has to exist, as a remembered one that is gone is passed over; kick.wav itself is
    // never made, since only its parent's path is stored.
    samples.createDirectory();
    ASSERT_TRUE (rememberSampleFolder (samples.getChildFile ("kick.wav")));
    EXPECT_EQ (getLastSampleFolderFile(), home.dataFolder().getChildFile ("last_dir.txt"));
    EXPECT_EQ (getLastSampleFolderFile().loadFileAsString(), samples.getFullPathName());
    EXPECT_EQ (sampleChooserStartFolder(), samples);

    getLastSampleFolderFile().replaceWithText ("  " + samples.getFullPathName() + "\n");
    EXPECT_EQ (sampleChooserStartFolder(), samples) << "white space around the path is trimmed";

    // last_dir.txt still names the folder here, so its existence has to be checked when the start
    // folder is asked for.
    samples.deleteRecursively();
    EXPECT_EQ (sampleChooserStartFolder(), getPatternsFolder()) << "a folder that is gone is not offered";
}
