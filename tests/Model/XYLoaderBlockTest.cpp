/*
 * Checks, through a table of cases, which text a block shows for itself: a non-empty name wins,
 * and without one the patch file's name minus its last extension is taken.
 */
#include <gtest/gtest.h>

#include "Model/XYLoaderBlock.h"

TEST (XYLoaderBlockRecord, DisplayNamePrefersTheNameThenTheFileName)
{
    const juce::File folder ("/home/user/Documents/Marobellundi/Velto/Patterns");

    struct Case
    {
        const char* name;
        juce::File file;
        const char* expected;
    };

    const Case cases[] = {
        { "Lead", folder.getChildFile ("Bass Line.vlt"), "Lead" },
        { "", folder.getChildFile ("Bass Line.vlt"), "Bass Line" },
        { "", folder.getChildFile ("take.2.vlt"), "take.2" },   // only the last extension goes
        { "", folder.getChildFile ("no extension"), "no extension" },
        { "", juce::File(), "" },   // unsaved and unnamed
        { "Kept", juce::File(), "Kept" },
    };

    for (const auto& c : cases)
    {
        XYLoaderBlock block;
        block.name = c.name;
        block.patchFile = c.file;
        // The full path goes into the failure message, since unnamed cases would otherwise look
        // alike there.
        EXPECT_EQ (block.getDisplayName(), juce::String (c.expected)) << c.file.getFullPathName();
    }
}
