/*
 * Checks how stored presets and patches are brought up to a newer version. Most cases build a tree
 * at an old version, migrate it to 13 for presets or 4 for patches, and read single properties of
 * the result. The global-row tests depend on the starting version, since it decides which steps
 * run; the block test starts at the target version and shows the repairs that happen regardless.
 * Others cover ranges too wide for an int, trees from a newer version, invalid trees and the rule
 * that the caller's tree stays as it was.
 */
#include <gtest/gtest.h>

#include "State/StateIds.h"
#include "State/TreeMigration.h"

#include "State/TreeCompare.h"

namespace
{
    using Properties = std::initializer_list<std::pair<const char*, juce::var>>;
    using TreeCompare::node;

    /** A preset at a stored version (none when negative) with one global row. */
    juce::ValueTree presetWithRow (int version, Properties row)
    {
        // The version is left out altogether when negative, which is a different case from a
        // stored 0.
        auto preset = juce::ValueTree (PresetIds::Preset);

        if (version >= 0)
            preset.setProperty (PresetIds::version, version, nullptr);

        auto matrix = juce::ValueTree (PatchIds::GlobalModMatrix);
        matrix.appendChild (node (PresetIds::MatrixRow, row), nullptr);
        preset.appendChild (matrix, nullptr);
        return preset;
    }

    // If the matrix or the row is absent, this gives an invalid tree whose properties read as
    // void, so a lost row shows up as a failed comparison and not as a crash.
    juce::ValueTree firstRow (const juce::ValueTree& preset)
    {
        return preset.getChildWithName (PatchIds::GlobalModMatrix).getChild (0);
    }

    // An absent key and an empty value both give an empty text here. Where absence itself matters,
    // a test has to ask hasProperty.
    juce::String text (const juce::ValueTree& row, const juce::Identifier& key)
    {
        return row.getProperty (key).toString();
    }
}

TEST (TreeMigration, GlobalRowStepsByStoredVersion)
{
    struct Case
    {
        const char* what;
        int version;
        // An initializer_list refers to its elements without owning them. These lists live as long
        // as the table they are written in, so a Case must not be built in a helper and returned.
        Properties row;
        const char* key;
        const char* expected;   // nullptr: the key is absent
    };

    // A row starts just below the step it tests, and the later steps run as well, so the expected
    // text is the value after the last step. In step 10 the range 70 to 60 is stored the wrong way
    // round and still comes out ascending. In step 13 an octave becomes 12 semitones: 1 gives 12,
    // -3 would give -36 but comes out as -24, and the empty choice after the last comma is
    // dropped.
    const Case cases[] = {
        // Step 8: a controller-detail event row gets one choice, its range maximum.
        { "v7 step 8", 7, { { "sourceId", 10000 }, { "sourceDetailId", 1000 }, { "rangeMax", 64 }, { "eventSelectionMethodId", 1 } }, "eventChoices", "64" },
        { "v7 step 8 keeps choices", 7, { { "sourceId", 10000 }, { "sourceDetailId", 1000 }, { "eventChoices", "" } }, "eventChoices", "" },
        // Step 9 sets the selection method, so step 10 leaves the range alone.
        { "v8 steps 9, 10", 8, { { "sourceId", 10001 }, { "sourceDetailId", 1 }, { "rangeMin", 2 }, { "rangeMax", 4 } }, "eventChoices", nullptr },
        { "v8 step 9", 8, { { "sourceId", 10001 }, { "sourceDetailId", 1 } }, "eventSelectionMethodId", "1" },
        // Step 10 spreads the range, low to high.
        { "v9 step 10", 9, { { "sourceId", 10001 }, { "sourceDetailId", 2000 }, { "rangeMin", 70 }, { "rangeMax", 60 } }, "eventChoices", "60,61,62,63,64,65,66,67,68,69,70" },
        { "v9 step 10 method", 9, { { "sourceId", 10001 }, { "sourceDetailId", 2000 } }, "eventSelectionMethodId", "1" },
        { "v9 step 10 skips event destinations", 9, { { "sourceId", 10001 }, { "destinationId", 30000 } }, "eventChoices", nullptr },
        // Step 11 fills persistence and one probability per non-empty choice.
        { "v10 step 11 persistence", 10, { { "sourceId", 5 } }, "eventPersistence", "0" },
        { "v10 step 11 probabilities", 10, { { "eventChoices", "1, ,2,,3" } }, "eventChoiceProbabilities", "100,100,100" },
        { "v10 step 11 no choices", 10, { { "sourceId", 5 } }, "eventChoiceProbabilities", "" },
        // Step 12 splits the packed source details of stepping sources.
        { "v11 step 12 detail", 11, { { "sourceId", 3 }, { "sourceDetailId", 3 } }, "sourceDetailId", "5" },
        { "v11 step 12 detail2", 11, { { "sourceId", 10 }, { "sourceDetailId", 1040 } }, "sourceDetail2Id", "40" },
        { "v11 step 12 count", 11, { { "sourceId", 11 }, { "sourceDetailId", 2 } }, "sourceDetail2Id", "4" },
        // Step 13 turns octave choices of transpose rows into semitones.
        { "v12 step 13", 12, { { "sourceId", 10000 }, { "destinationId", 15 }, { "eventChoices", "-3,1," } }, "eventChoices", "-24,12" },
        { "v12 step 13 range", 12, { { "sourceId", 10000 }, { "destinationId", 15 } }, "rangeMin", "-24" },
        { "v13 untouched", 13, { { "sourceId", 10000 }, { "destinationId", 15 }, { "eventChoices", "1" } }, "eventChoices", "1" },
        { "no version runs all", -1, { { "sourceId", 3 }, { "sourceDetailId", 2 } }, "sourceDetail2Id", "4" },
    };

    for (const auto& c : cases)
    {
        const auto migrated = migratePreset (presetWithRow (c.version, c.row), 13);
        const auto row = firstRow (migrated);

        if (c.expected == nullptr)
            EXPECT_FALSE (row.hasProperty (c.key)) << c.what;
        else
            EXPECT_EQ (text (row, c.key), c.expected) << c.what;

        // The result carries the target version in each case, also when the preset had none to
        // begin with.
        EXPECT_EQ ((int) migrated.getProperty (PresetIds::version), 13) << c.what;
    }
}

TEST (TreeMigration, RangeSizeFromFileValuesCannotOverflow)
{
    // Version 9 makes step 10, which lists each value of the range, the first to run. From -2000
    // to 2000 there would be 4001 choices; the list stops at 1024 and counts up from the low end.
    const auto wide = migratePreset (presetWithRow (9, { { "sourceId", 10000 }, { "sourceDetailId", 1 }, { "rangeMin", -2000 }, { "rangeMax", 2000 } }), 13);
    auto choices = juce::StringArray::fromTokens (text (firstRow (wide), PresetIds::eventChoices), ",", "");
    ASSERT_EQ (choices.size(), 1024);
    EXPECT_EQ (choices[0], "-2000");

    // The distance between these limits does not fit an int, so a size computed in int would
    // overflow. The second choice, one above the minimum, shows that the list still counts up
    // correctly.
    const auto extreme = migratePreset (presetWithRow (9, { { "sourceId", 10000 }, { "sourceDetailId", 1 }, { "rangeMin", std::numeric_limits<int>::min() }, { "rangeMax", std::numeric_limits<int>::max() } }), 13);
    choices = juce::StringArray::fromTokens (text (firstRow (extreme), PresetIds::eventChoices), ",", "");
    ASSERT_EQ (choices.size(), 1024);
    EXPECT_EQ (choices[1], juce::String (std::numeric_limits<int>::min() + 1));
}

TEST (TreeMigration, StepFiveOnlyBelowVersionFive)
{
    // Both presets hold two rows, with indices 3 and 8. Step 5 leaves one of them when starting
    // from version 4 and does not run from version 6.
    for (const auto& [version, rowsLeft] : { std::pair { 4, 1 }, std::pair { 6, 2 } })
    {
        auto preset = presetWithRow (version, { { "index", 3 } });
        // The tree returned by getChildWithName shares its data with the preset, so this append
        // changes the preset itself.
        preset.getChildWithName (PatchIds::GlobalModMatrix).appendChild (node (PresetIds::MatrixRow, { { "index", 8 } }), nullptr);
        EXPECT_EQ (migratePreset (preset, 13).getChildWithName (PatchIds::GlobalModMatrix).getNumChildren(), rowsLeft);
    }
}

TEST (TreeMigration, BlocksGetIdsMultipliersAndUpgradedPatterns)
{
    // The preset is already at the target version, so what changes below does not depend on a
    // version step.
    auto preset = juce::ValueTree (PresetIds::Preset);
    preset.setProperty (PresetIds::version, 13, nullptr);
    preset.appendChild (juce::ValueTree (PatchIds::Block), nullptr);
    preset.appendChild (node (PatchIds::Block, { { "index", 5 }, { "blockId", 0 } }), nullptr);
    auto third = node (PatchIds::Block, { { "blockId", (juce::int64) 42 } });
    third.appendChild (node (PatchIds::Patch, { { "version", 1 } }), nullptr);
    preset.appendChild (third, nullptr);

    // A plain copy of a ValueTree refers to the same data and would change along with it, so the
    // comparison needs a deep copy.
    const auto before = preset.createCopy();
    const auto migrated = migratePreset (preset, 13);
    EXPECT_TRUE (preset.isEquivalentTo (before));   // the caller's tree is never changed

    // The first block has neither id nor index and gets 1. The second has id 0, which counts as
    // none, and gets its index plus one, 5 + 1 = 6. The stored 42 is kept.
    const juce::int64 expectedIds[] = { 1, 6, 42 };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((juce::int64) migrated.getChild (i).getProperty (PresetIds::blockId), expectedIds[i]);
        EXPECT_EQ ((int) migrated.getChild (i).getProperty (PresetIds::internalMidiClockMultiplier), 1);
    }

    // The patch inside a block is upgraded together with its preset, from version 1 to 4.
    const auto patch = migrated.getChild (2).getChildWithName (PatchIds::Patch);
    EXPECT_EQ ((int) patch.getProperty (PatchIds::version), 4);
    EXPECT_TRUE (patch.hasProperty (PatchIds::userComment));
}

TEST (TreeMigration, PatchFieldsAndVersions)
{
    auto patch = node (PatchIds::Patch, { { "version", 1 } });
    auto settings = juce::ValueTree (PatchIds::SeqSettings);
    // Bank 1 comes first on purpose: the settings must take their clock mode from the bank whose
    // index is 0, not from the first child. Its stored 9 then comes out as 2, where bank 1 would
    // have given 1.
    settings.appendChild (node (PatchIds::ClkBank, { { "index", 1 }, { "clockSyncMode", 1 } }), nullptr);
    settings.appendChild (node (PatchIds::ClkBank, { { "index", 0 }, { "clockSyncMode", 9 } }), nullptr);
    patch.appendChild (settings, nullptr);

    const auto upgraded = migratePatch (patch, 4);
    const auto upgradedSettings = upgraded.getChildWithName (PatchIds::SeqSettings);
    EXPECT_EQ ((int) upgraded.getProperty (PatchIds::version), 4);
    EXPECT_EQ (text (upgraded, PatchIds::userComment), "");
    EXPECT_TRUE ((bool) upgradedSettings.getProperty (PatchIds::midiVelocityEnabled));
    EXPECT_EQ ((int) upgradedSettings.getProperty (PatchIds::clockSyncMode), 2);
    // The settings child is checked in the original patch too, because a shallow copy would have
    // let the upgrade write into it.
    EXPECT_FALSE (patch.getChildWithName (PatchIds::SeqSettings).hasProperty (PatchIds::clockSyncMode));

    // With the target equal to the stored version no upgrade runs, so the new fields stay absent.
    const auto lowTarget = migratePatch (patch, 1);
    EXPECT_FALSE (lowTarget.hasProperty (PatchIds::userComment));
    EXPECT_EQ ((int) lowTarget.getProperty (PatchIds::version), 1);

    // Trees of a newer version pass through untouched; others are plain copies.
    for (const auto& type : { PatchIds::Patch, PresetIds::Preset })
    {
        auto newer = node (type, { { "version", 99 }, { "futureKey", "x" } });
        newer.appendChild (node (PatchIds::Block, {}), nullptr);
        const auto result = type == PatchIds::Patch ? migratePatch (newer, 4) : migratePreset (newer, 13);
        EXPECT_TRUE (result.isEquivalentTo (newer));
    }

    // An invalid tree stays invalid instead of becoming an empty patch or preset.
    EXPECT_FALSE (migratePatch ({}, 4).isValid());
    EXPECT_FALSE (migratePreset ({}, 13).isValid());
    // A tree of another type is handed back unchanged: this patch, still at version 1, is not
    // upgraded by the preset migration.
    EXPECT_TRUE (migratePreset (patch, 13).isEquivalentTo (patch));
}
