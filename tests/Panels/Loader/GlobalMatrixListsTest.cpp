/*
 * Checks the entries, ids, enabled flags and selection of the choice lists a matrix row offers for
 * its sources, source details, cadences, destinations and targets. The tests fill a MatrixRow,
 * usually with a scene of blocks, ports, pools and madrigals, pass both to a GlobalMatrixLists
 * function and read the ChoiceList it returns. Entries that depend on the scene get a base id plus
 * a position, such as 10001 for the notes of the second block. A stored choice that no longer fits
 * either falls back to a default id or stays as an extra entry. The last test covers ChoiceList's
 * own separators and selection.
 */
#include "Panels/Loader/GlobalMatrixTestScene.h"

#include <gtest/gtest.h>

namespace
{
    juce::StringArray textsOf (const ChoiceList& list) { return list.texts(); }

    std::vector<int> idsOf (const ChoiceList& list)
    {
        std::vector<int> ids;

        for (const auto& item : list.items)
            ids.push_back (item.id);

        return ids;
    }

    // False for an absent id as well as a disabled one, so an EXPECT_FALSE needs a check on the
    // texts or the selection beside it to show that the entry exists.
    bool isEnabled (const ChoiceList& list, int id)
    {
        const auto* item = list.find (id);
        return item != nullptr && item->enabled;
    }
}

TEST (GlobalMatrixLists, SourcesListTheFixedOnesThenEachPortWithItsMatrixLanesThenAMissingOne)
{
    GlobalMatrixTestScene scene;
    const juce::StringArray fixed { "-", "Midi CC", "Random", "Round Robin", "Pendulum", "Midi Aftertouch",
                                    "Midi Velocity", "Sustain Pedal", "Expression Pedal", "Mod Wheel", "Pitch Bend" };
    MatrixRow row;

    const auto empty = GlobalMatrixLists::sources (row, scene.view());
    EXPECT_EQ (textsOf (empty), fixed) << "no patterns: no separator after \"Pitch Bend\"";
    // The ids do not rise along the list: Random is 3, Round Robin 10, and Midi Aftertouch goes
    // back to 4. A row stores the id, so a list position cannot stand in for it.
    EXPECT_EQ (idsOf (empty), (std::vector<int> { 1, 2, 3, 10, 11, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ (empty.selectedId, 1);

    scene.addBlock ("Lead", 60, 72);
    scene.addBlock ({}, 40, 50);
    scene.ports[0].matrixLanes[2] = true;
    scene.ports[0].matrixLanes[11] = true;

    // The sum is 20502: port 5, lane index 2, labelled CC3 because labels count from 1. Only two
    // blocks exist, so this entry can come from nothing but the stored row.
    row.sourceId = 20000 + 100 * 5 + 2;   // lane 3 of a block that is gone
    row.sourceBlockId = 999;
    const auto list = GlobalMatrixLists::sources (row, scene.view());

    auto expected = fixed;
    expected.addArray ({ "---", "Lead", "Lead CC3", "Lead CC12", "Pattern 2", "---", "Missing Pattern CC3" });
    EXPECT_EQ (textsOf (list), expected);
    // The separator takes index 11, which puts Lead at 12. Its lanes follow at 20000 + 100 * 0 + 2
    // and + 11, ahead of the second block.
    EXPECT_EQ (list.items[12].id, 10000);
    EXPECT_EQ (list.items[13].id, 20002);
    EXPECT_EQ (list.items[14].id, 20011);
    EXPECT_EQ (list.items[15].id, 10001);
    EXPECT_EQ (list.selectedId, 20502);

    row.sourceBlockId = 0;   // without the block's id the missing source is not offered
    EXPECT_EQ (GlobalMatrixLists::sources (row, scene.view()).selectedId, 1);
}

TEST (GlobalMatrixLists, SourceDetailsFollowTheSource)
{
    GlobalMatrixTestScene scene;
    scene.addBlock ("Lead", 64, 60);   // ordered on the way in
    scene.addBlock ("Long", 21, 108, 16);
    MatrixRow row;

    // Pattern notes: all, the pitch classes that occur, then each note.
    row.sourceId = 10000;
    // A note's id is 1000 plus its number, so 1062 is D4, inside Lead's 60..64. Pitch classes
    // start at 2000, above the highest note id of 1127.
    row.sourceDetailId = 1062;
    const auto notes = GlobalMatrixLists::sourceDetails (row, scene.view());
    EXPECT_EQ (textsOf (notes), (juce::StringArray { "All", "---", "C", "C#", "D", "D#", "E", "---", "C4", "C#4", "D4", "D#4", "E4" }));
    EXPECT_EQ (notes.items[2].id, 2000);
    EXPECT_EQ (notes.items[8].id, 1060);
    EXPECT_EQ (notes.items[12].id, 1064);
    EXPECT_EQ (notes.selectedId, 1062);

    row.sourceDetailId = 1070;   // not offered
    EXPECT_EQ (GlobalMatrixLists::sourceDetails (row, scene.view()).selectedId, 1);

    row.sourceId = 10007;   // no such block: 21..108
    EXPECT_EQ (GlobalMatrixLists::sourceDetails (row, scene.view()).items.back().text, "C8");

    // Controllers: "-", "Learn", CC0..CC127 as 1..128.
    row.sourceId = 2;
    // The stored detail is the controller number plus one: 8 selects CC7.
    row.sourceDetailId = 8;
    const auto controllers = GlobalMatrixLists::sourceDetails (row, scene.view());
    ASSERT_EQ (controllers.items.size(), 130u);
    EXPECT_EQ (controllers.items[1].text, "Learn");
    EXPECT_EQ (controllers.items[2].text, "CC0");
    EXPECT_EQ (controllers.selectedId, 8);
    row.sourceDetailId = 9001;
    EXPECT_EQ (GlobalMatrixLists::sourceDetails (row, scene.view()).selectedId, 9000);

    // A stepping source: quantities up to the longest pattern, a stored larger one appended.
    row.sourceId = 10;
    // The quantity comes from sourceDetail2Id and serves as its own id. The longest pattern gives
    // 16, so item 15 reads 16 and the stored 300 becomes the seventeenth.
    row.sourceDetail2Id = 300;
    const auto quantities = GlobalMatrixLists::sourceDetails (row, scene.view());
    ASSERT_EQ (quantities.items.size(), 17u);
    EXPECT_EQ (quantities.items[15].text, "16");
    EXPECT_EQ (quantities.items[16].text, "300");
    EXPECT_EQ (quantities.selectedId, 300);

    // Every other source: "-".
    row.sourceId = 5;
    const auto plain = GlobalMatrixLists::sourceDetails (row, scene.view());
    EXPECT_EQ (textsOf (plain), juce::StringArray { "-" });
    EXPECT_EQ (plain.selectedId, 1);
}

TEST (GlobalMatrixLists, CadencesOfferTrigAndRatchetOnlyForTheirDestinations)
{
    MatrixRow row;
    row.sourceId = 3;
    // For this source the detail holds the cadence, and 2 is Trig. It stays stored for each case,
    // so destinations without pulses have to replace it in the selection.
    row.sourceDetailId = 2;

    const struct
    {
        int destination;
        bool pulsed;
    } cases[] = { { 1, true }, { 4, true }, { 5, true }, { 6, true }, { 7, false }, { 13, false }, { 52000, false } };

    for (const auto& c : cases)
    {
        const auto list = GlobalMatrixLists::cadences (row, c.destination);
        EXPECT_EQ (list.contains (2) && list.contains (3), c.pulsed) << c.destination;
        EXPECT_EQ (list.selectedId, c.pulsed ? 2 : 1) << "a stored Trig falls back to Step Qty: " << c.destination;
        EXPECT_EQ (list.items.front().text, "Step Qty");
        EXPECT_EQ (list.items.back().text, "Rotation");
    }
}

TEST (GlobalMatrixLists, DestinationsAddLaneAmountsPoolsMadrigalsAndPatternInputsWhenTheyApply)
{
    GlobalMatrixTestScene scene;
    scene.addBlock ("Lead", 60, 72);
    scene.addBlock ("Bass", 30, 40);
    scene.ports[0].takesMatrixInput = true;
    scene.ports[1].takesMatrixInput = true;

    // Usable sources in other rows: a controller with a number, a Toggle note row with choices.
    scene.rows[3].sourceId = 2;
    // Rows 3 and 5 give the labels Lane 4 and Lane 6. Rows 4, 6 and 7 each break one condition and
    // must leave no entry.
    scene.rows[3].sourceDetailId = 5;
    scene.rows[4].sourceId = 2;   // no controller chosen: not usable
    scene.rows[4].sourceDetailId = 9000;
    scene.rows[5].sourceId = 10001;
    scene.rows[5].sourceDetailId = 1;
    scene.rows[5].eventBehaviorId = 3;
    scene.rows[5].eventChoiceCount = 2;
    scene.rows[6] = scene.rows[5];
    scene.rows[6].eventBehaviorId = 0;   // not Toggle: not usable
    scene.rows[7].sourceId = 3;          // Random: not usable

    // Rule 3 makes pool 1 a Toggle pool, offered as 50001 under its name. Pool 4 gets in only
    // because the row below already points at 50004.
    scene.pools[1].inputRule = 3;
    scene.pools[1].name = "Drums";
    scene.pools[4].inputRule = 0;

    MadrigalState toggling;
    // The madrigal with behaviourId 1 is offered unasked. The second keeps its default behaviour
    // and stays out until a row uses 51001.
    toggling.behaviourId = 1;
    toggling.members = { 100 };
    MadrigalState combining;
    combining.members = { 101 };
    scene.madrigals = { toggling, combining };

    MatrixRow row;
    row.sourceId = 10000;   // the notes of "Lead": its own input cannot be chosen
    row.sourceDetailId = 1;
    row.destinationId = 50004;   // a pool that is not Toggle, in use by this row

    const auto list = GlobalMatrixLists::destinations (0, row, scene.view());
    const auto texts = textsOf (list);
    const auto tail = juce::StringArray (texts.begin() + 15, texts.size() - 15);
    EXPECT_EQ (juce::StringArray (texts.begin(), 15),
               (juce::StringArray { "-", "Velocity", "Gate Length", "Ratchet count", "Ratchet Type", "Duration",
                                    "Stack Bank Choice", "Direction Bank Choice", "Range", "Offset",
                                    "Offset (optimized)", "Oct Shift", "Stack Arp amount", "Stack Note Gate",
                                    "Alternate Knob" }));
    EXPECT_EQ (tail, (juce::StringArray { "---", "Lane 4 Source Amount", "Lane 6 Source Amount", "---", "Drums Toggle", "Pool 5 Toggle (inactive)", "---", "Madrigal 1 Toggle", "---", "Lead MIDI In", "Bass MIDI In" }));
    EXPECT_TRUE (isEnabled (list, 50001));
    EXPECT_FALSE (isEnabled (list, 50004));
    // Source 10000 and destination 30000 both mean port 0. The entry stays listed but disabled,
    // while Bass at 30001 remains open.
    EXPECT_FALSE (isEnabled (list, 30000)) << "a pattern cannot feed its own input";
    EXPECT_TRUE (isEnabled (list, 30001));
    EXPECT_EQ (list.selectedId, 50004);

    // A madrigal in use but not Toggle, and one that no longer exists.
    row.destinationId = 51001;
    const auto inactive = GlobalMatrixLists::destinations (0, row, scene.view());
    EXPECT_EQ (inactive.find (51001)->text, "Madrigal 2 Toggle (inactive)");
    EXPECT_FALSE (isEnabled (inactive, 51001));
    // Index 3 lies beyond the two madrigals, so the label can come only from the id: 51003 - 51000
    // + 1 = 4.
    row.destinationId = 51003;
    const auto missing = GlobalMatrixLists::destinations (0, row, scene.view());
    EXPECT_EQ (missing.find (51003)->text, "Madrigal 4 Toggle (missing)");
    EXPECT_FALSE (isEnabled (missing, 51003));
    EXPECT_EQ (missing.selectedId, 51003);

    // A pattern input whose pattern is gone.
    row.destinationId = 30009;
    row.destinationBlockId = 555;
    const auto gone = GlobalMatrixLists::destinations (0, row, scene.view());
    EXPECT_EQ (gone.items.back().text, "Missing Pattern MIDI In");
    EXPECT_EQ (gone.selectedId, 30009);

    // A row's own amount is never offered to it.
    EXPECT_FALSE (GlobalMatrixLists::destinations (3, row, scene.view()).contains (52003));
}

TEST (GlobalMatrixLists, AVoidTargetOffersOnlyVelocityAndOctShift)
{
    GlobalMatrixTestScene scene;
    scene.addBlock ("Void", 60, 72).kind = patternTypeVoid;
    // Input is switched on to show that a Void target drops the MIDI In entry along with most
    // fixed destinations.
    scene.ports[0].takesMatrixInput = true;
    MatrixRow row;
    row.targetTypeId = 1;
    row.targetBlockId = 100;
    row.destinationId = 13;

    const auto list = GlobalMatrixLists::destinations (0, row, scene.view());
    EXPECT_EQ (textsOf (list), (juce::StringArray { "-", "Velocity", "Oct Shift" }));
    EXPECT_EQ (list.selectedId, 1);
}

TEST (GlobalMatrixLists, TargetsNameBlocksMadrigalsAndZonesAndKeepAMissingOneSelectedAndDisabled)
{
    GlobalMatrixTestScene scene;
    scene.addBlock ("Lead", 60, 72);
    scene.addBlock ({}, 60, 72);
    scene.addBlock ({}, 60, 72).patchFile = juce::File ("/patterns/Arp.vpat");
    MadrigalState madrigal;
    madrigal.madrigalId = 77;
    scene.madrigals = { madrigal };
    XYLoaderZone zone;
    zone.blockIds = { 102, 100 };
    // The label follows blockIndices, the match follows blockIds. Index 2 gives Arp and index 1
    // the unnamed second block, although id 100 belongs to Lead.
    zone.blockIndices = { 2, 1 };
    scene.zones = { zone };

    MatrixRow row;
    const auto all = GlobalMatrixLists::targets (row, scene.view());
    // A block without a name takes its patch file's name less the extension, as Arp does, or else
    // its position, as Pattern 2 does.
    EXPECT_EQ (textsOf (all), (juce::StringArray { "All Patterns", "---", "Pattern: Lead", "Pattern: Pattern 2", "Pattern: Arp", "---", "Madrigal: Madrigal 1", "---", "Zone: Arp + New Pattern 2" }));
    EXPECT_EQ (all.selectedId, 1);

    const struct
    {
        int type;
        juce::int64 block, madrigal;
        std::vector<juce::int64> zone;
        // Found targets are 1000, 2000 or 3000 plus a position: block 102 is the third, hence
        // 1002. A missing one of any type is 9000.
        int expected;
    } cases[] = {
        { 1, 102, 0, {}, 1002 },
        { 2, 0, 77, {}, 2000 },
        { 3, 0, 0, { 100, 102 }, 3000 },   // ascending ids match the zone
        { 3, 0, 0, { 100 }, 9000 },        // a different count does not
        { 1, 9999, 0, {}, 9000 },
        { 2, 0, 5, {}, 9000 },
    };

    for (const auto& c : cases)
    {
        row.targetTypeId = c.type;
        row.targetBlockId = c.block;
        row.targetMadrigalId = c.madrigal;
        row.targetZoneBlockCount = (int) c.zone.size();

        // One row serves all the cases, so the unused slots are set to 0; otherwise ids from the
        // previous case would remain.
        for (size_t k = 0; k < 4; ++k)
            row.targetZoneBlocks[k] = k < c.zone.size() ? c.zone[k] : 0;

        const auto list = GlobalMatrixLists::targets (row, scene.view());
        EXPECT_EQ (list.selectedId, c.expected) << c.type;

        if (c.expected == 9000)
        {
            const juce::String names[] = { "Missing Pattern", "Missing Madrigal", "Missing Zone" };
            EXPECT_EQ (list.items.back().text, names[c.type - 1]);
            EXPECT_FALSE (list.items.back().enabled);
        }
    }
}

TEST (ChoiceList, SeparatorsNeverLeadTrailOrDouble)
{
    ChoiceList list;
    // Nothing precedes this separator, so it is dropped. The two in the middle fold into one, and
    // the last has no entry after it to divide.
    list.addSeparator();
    list.add (1, "a");
    list.addSeparator();
    list.addSeparator();
    list.add (2, "b");
    list.addSeparator();

    EXPECT_EQ (list.texts(), (juce::StringArray { "a", "---", "b" }));
    EXPECT_FALSE (list.selectIfPresent (0));
    EXPECT_TRUE (list.selectIfPresent (2));
    // A failed call leaves the selection as it was, so the 2 chosen just above remains.
    EXPECT_FALSE (list.selectIfPresent (3));
    EXPECT_EQ (list.selectedId, 2);
}
