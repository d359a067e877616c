/*
 * Checks that a preset snapshot becomes a juce::ValueTree and comes back, and what the reader
 * makes of trees with odd values. The round-trip tests write records, pass the tree through binary
 * or XML, read it into fresh records and compare the trees; the rule tests build or alter nodes
 * and look at the records. The writer stores values as held and the reader brings them into range,
 * so a tree that was read and written once must not change again. Fresh ids come from counters
 * outside the snapshot, so the tests compare such ids with others instead of expecting fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include "State/PresetTree.h"
#include "State/RecordFits.h"
#include "State/StateIds.h"
#include "State/StateStreams.h"

#include "State/StateTestData.h"
#include "State/TreeCompare.h"

using TreeCompare::firstDifference;

using TreeCompare::node;

namespace
{
    // A ValueTree is a handle to a shared node, so the preset takes the caller's nodes themselves
    // and not copies. Build them anew for each preset.
    juce::ValueTree presetWith (std::initializer_list<juce::ValueTree> children)
    {
        auto preset = node (PresetIds::Preset, { { "version", 13 } });

        for (const auto& child : children)
            preset.appendChild (child, nullptr);

        return preset;
    }

    // The binary stream stores the type of each value, so an int64 or a double comes back as one.
    // That is why a test can compare the raw trees after this trip.
    juce::ValueTree throughBinary (const juce::ValueTree& tree)
    {
        juce::MemoryBlock bytes;
        valueTreeToBinary (tree, bytes);
        return valueTreeFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    // XML attributes hold text, so numbers and flags come back as strings and the reader has to
    // convert them. Trees from here are compared after a read and a write, not directly.
    juce::ValueTree throughXml (const juce::ValueTree& tree)
    {
        return valueTreeFromXmlText (valueTreeToXmlText (tree));
    }

    juce::StringArray keys (const char* list)
    {
        return juce::StringArray::fromTokens (list, " ", "");
    }
}

TEST (PresetTree, WholePresetSurvivesBinaryAndXml)
{
    // Both snapshots start from equal data. addNormalisedValues then gives the first one raw
    // values and the second one what the reader should make of them, so it has to run before
    // either is written.
    auto stored = StateTestData::makeSnapshot (3, 3);
    auto expected = StateTestData::makeSnapshot (3, 3);
    StateTestData::addNormalisedValues (*stored, *expected);

    const auto written = writePresetTree (*stored);
    const auto expectedTree = writePresetTree (*expected);

    // The binary stream keeps every value's kind.
    EXPECT_EQ (firstDifference (throughBinary (written), written), "");

    for (const auto& [form, tree] : { std::pair { "binary", throughBinary (written) },
                                      std::pair { "xml", throughXml (written) } })
    {
        // A fresh snapshot for each form, so that nothing read in the binary pass can stand in for
        // something lost in the XML pass.
        auto read = makePresetSnapshot();
        ASSERT_TRUE (readPresetTree (tree, *read)) << form;
        EXPECT_EQ (firstDifference (writePresetTree (*read), expectedTree), "") << form;
        // The listed normalisations, seen on the records (the writer stores values as
        // held; the reader normalises, and what it gives saves and reads back unchanged).
        const auto& fx = read->blocks[0].stepFx;
        EXPECT_EQ (fx.banks[0].PatternEntries[0].midiOutChannel, 16) << form;
        EXPECT_EQ (fx.banks[0].midiOutChannel, 17) << form;
        EXPECT_EQ (fx.banks[0].PatternEntries[1].ratchetCountMode, 1) << form;
        EXPECT_EQ (fx.banks[2].patternCutStepCount, 1) << form;
        EXPECT_EQ (fx.banks[2].patternCutSourceStepCount, 4) << form;
        EXPECT_EQ (fx.banks[3].midiInChannel, 0) << form;
        // The second pass must land on the same tree. If the reader changed its own results again,
        // a preset would drift with each save.
        auto again = makePresetSnapshot();
        ASSERT_TRUE (readPresetTree (writePresetTree (*read), *again)) << form;
        EXPECT_EQ (firstDifference (writePresetTree (*again), expectedTree), "") << form;

        // A few fields checked on the records themselves.
        EXPECT_EQ (read->blocks[0].stepFx.midiInChannel, 1102) << form;
        EXPECT_EQ (read->blocks[0].stepFx.banks[1].internalMidiSourceBlock, 2) << form;
        EXPECT_EQ (read->blocks[1].blockName, stored->blocks[1].blockName) << form;
        EXPECT_EQ (read->blocks[2].stepFx.banks[3].UserEntries[0].altSnapshots[2].ccLanes[14].ccNumber,
                   stored->blocks[2].stepFx.banks[3].UserEntries[0].altSnapshots[2].ccLanes[14].ccNumber)
            << form;
        // The exclusion is stored as a false flag on the member node, and the reader rebuilds this
        // list of ids from it.
        EXPECT_EQ (read->madrigals[1].inputExcluded, std::vector<juce::int64> { 1002 }) << form;
        EXPECT_DOUBLE_EQ (read->tempo, 133.5) << form;
    }
}

TEST (PresetTree, WritesThePartsNodesKeysAndKinds)
{
    const auto tree = writePresetTree (*StateTestData::makeSnapshot (1, 1));
    // The fixed positions rely on makeSnapshot filling each part: block, region map, pools,
    // madrigals and matrix are children 0 to 4 of the root. A part without a node would shift the
    // ones after it. The order itself is checked further down with childTypes.
    const auto block = tree.getChild (0);
    const auto patch = block.getChild (0);
    const auto stepFx = patch.getChildWithName (PatchIds::StepFx);
    // Child 0 of StepFx holds the matrix rows of the pattern, so the first bank is child 1.
    const auto bank = stepFx.getChild (1);
    const auto entry = bank.getChildWithName ("PatternEntries").getChild (0);
    const auto settings = patch.getChildWithName (PatchIds::SeqSettings);
    const auto layers = block.getChild (1);

    struct Case
    {
        const char* what;
        juce::ValueTree node;
        juce::StringArray expected;
    };
    // The names are compared as one joined text, so their order counts too: a property added to
    // the writer has to be added here at the same place. Similar nodes can differ, as with CcLane,
    // which ends with an index, and CcA, which has none.
    const Case cases[] = {
        { "Preset", tree, keys ("version name uuid tempo focusedBlock") },
        { "Block", block, keys ("index blockId patternType noteMin noteMax laneIndex active patchFile blockName "
                                "internalMidiSourceBlock internalMidiClockMultiplier patternMidiInChannel") },
        { "BankMidiInputOverride", block.getChild (2).getChild (0),
          keys ("index separateMidiInput midiInOverrideChannel internalMidiSourceBlock internalMidiClockMultiplier") },
        { "Patch", patch, keys ("version name uuid userComment") },
        { "IntervalInput", patch.getChild (0), keys ("midiVelocityEnabled") },
        { "Row", patch.getChild (0).getChild (1),
          keys ("active semitones portamento velocity gateTenths durationValue stackBankA ratchetCount ratchetTiming") },
        { "StepFx", stepFx, keys ("liveBank cueBank midiInChannel midiOutChannel midiInputHandling primeBank") },
        { "pattern MatrixRow", stepFx.getChild (0).getChild (0),
          keys ("index sourceId sourceDetailId sourceDetail2Id amount destinationId destinationBankTargetId enabled "
                "rangeMin rangeMax eventChoices eventChoiceProbabilities") },
        { "Bank", bank, keys ("index patternBankInitialised patternBankActive mode userDefinedStepCount userDefinedUsesDirection "
                              "patternFoldStepCount patternCutStepCount patternCutSourceStepCount stackBankSlotCount "
                              "clockBankSlotCount midiCcLaneCount midiInChannel separateMidiInput midiInOverrideChannel "
                              "separateMidiOutput midiOutChannel") },
        { "MidiCcLane", bank.getChild (0), keys ("index ccNumber ccSlew") },
        { "Entry", entry, keys ("semitones active skipRest portamento velocity noteLengthOverride noteDurationOverride "
                                "stackBankA stackBankB stackBanks stackBankModes probStackBanks stackBankCount "
                                "stackNoteGateOverride stackRelation stepDirection stepRest alternateIndex alternateIndexMode "
                                "alternatePlaybackMode alternateActiveMask velocityMode gateMode velocityInterp gateInterp "
                                "durationMode restMode stackBankMode stackBankBMode ratchetCount ratchetTiming ratchetDelayMs "
                                "ratchetDelaySyncValue ratchetMode ratchetCountMode ratchetTimingMode clockBankOverride "
                                "clockBankB clockBanks clockBankModes probClockBanks clockBankCount clockRelation clockBankMode "
                                "clockBankBMode probVelocity probGate probRest probStackA probStackB probClockBank "
                                "probClockBankB probRatchet midiCcLaneCount midiOutChannel altSnapsInited") },
        { "CcLane", entry.getChild (0), keys ("ccNumber ccShape ccShapeMode ccValue ccValueInterp ccSlew ccProb index") },
        { "CcA", entry.getChild (12), keys ("ccNumber ccShape ccShapeMode ccValue ccValueInterp ccSlew ccProb") },
        { "AltSnap", entry.getChild (16).getChild (0),
          keys ("index velocity noteLengthOverride noteDurationOverride stackBankA stackBankB stackBanks stackBankModes "
                "probStackBanks stackBankCount stackNoteGateOverride ratchetCount ratchetTiming ratchetDelayMs "
                "ratchetDelaySyncValue stepDirection stepRest velocityMode gateMode velocityInterp gateInterp durationMode "
                "restMode stackBankMode stackBankBMode ratchetMode ratchetCountMode ratchetTimingMode stackRelation "
                "clockBankOverride clockBankB clockBanks clockBankModes probClockBanks clockBankCount clockBankMode "
                "clockBankBMode clockRelation probVelocity probGate probRest probStackA probStackB probClockBank "
                "probClockBankB probRatchet midiCcLaneCount midiOutChannel") },
        { "SeqSettings", settings,
          keys ("fundamentalPC midiTransposeActive midiTransposeRoot midiVelocityEnabled clockSyncMode optimizeOffset "
                "savedStartingOctave savedStartOffsets rootStartOffset midiTransposeStartOffsets midiOctaveShift "
                "midiSemitoneShift midiShiftSemitoneMode voidOctaveShift voidSemitoneShift voidShiftSemitoneMode "
                "voidVelocityEnabled sustainState rangeOctaves rangeSemitones rangeSemitoneMode selectedDirBank "
                "globalDirBankIdx selectedClkBank globalClkBankIdx selectedStkBank globalStkBankIdx stackGlobalPinned "
                "rootDirectionBank rootClockBank fixedKnobDirBanks fixedKnobClkBanks midiXposeDirBanks midiXposeClkBanks") },
        { "DirBank", settings.getChild (0), keys ("index directionState stepKnobCount loopState rangeOctaves rangeSemitones stepValues") },
        { "ClkBank", settings.getChild (4), keys ("index clockModeState clockResolutionValue clockRhythmMode clockSwingPercent "
                                                  "clockFitValue clockLinesPerBeat clockLpbBeatUnit clockReadValue "
                                                  "clockTotalSteps durationLocked clockCircles") },
        { "StkBank", settings.getChild (8), keys ("index knobCount arpMs ratchetModeStack method gateCount reachIgnoresMethod") },
        { "StkEntry", settings.getChild (8).getChild (0), keys ("offset isSemitone") },
        { "StepFxBankSequenceLayers", layers, keys ("stepFxBankSequenceLayersInitialised completeSequenceOwnership") },
        { "MultiPatternMap Region", tree.getChild (1).getChild (0), keys ("regionKey behaviourId") },
        { "MidiPool", tree.getChild (2).getChild (0), keys ("index name inputRule outputBehaviour evaluation "
                                                            "sourceExternalChannelMask toggleSourceIndex midiOutChannel") },
        { "PoolPatternSource", tree.getChild (2).getChild (0).getChild (0), keys ("blockId") },
        { "Madrigal", tree.getChild (3).getChild (0), keys ("index madrigalId name midiInChannel internalSourceBlockId "
                                                            "behaviourId toggleMemberIndex midiOutChannel") },
        { "MadrigalMember", tree.getChild (3).getChild (0).getChild (0), keys ("blockId receivesMadrigalInput usesMadrigalOutput") },
        { "global MatrixRow", tree.getChild (4).getChild (0),
          keys ("index sourceId sourceDetailId sourceDetail2Id amount destinationId rangeMin rangeMax eventBehaviorId "
                "eventSelectionMethodId eventChoices eventChoiceProbabilities eventPersistence sourceBlockId "
                "destinationBlockId targetTypeId targetBlockId targetMadrigalId targetZoneBlockCount targetZoneBlock0 "
                "targetZoneBlock1 targetZoneBlock2 targetZoneBlock3 scopeId") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TreeCompare::propertyNames (c.node).joinIntoString (" "), c.expected.joinIntoString (" ")) << c.what;

    EXPECT_EQ (TreeCompare::childTypes (tree).joinIntoString (" "), "Block MultiPatternMap MidiPools Madrigals GlobalModMatrix");
    EXPECT_EQ (TreeCompare::childTypes (block).joinIntoString (" "), "Patch StepFxBankSequenceLayers BankMidiInputOverrides");
    EXPECT_EQ (TreeCompare::childTypes (patch).joinIntoString (" "), "IntervalInput StepFx SeqSettings");
    // The number of lanes does not matter here: the cut begins at the last MidiCcLane, the one
    // directly before IntervalEntries. What stands ahead of it is not compared.
    EXPECT_EQ (TreeCompare::childTypes (bank).joinIntoString (" ").fromFirstOccurrenceOf ("MidiCcLane IntervalEntries", true, false),
               "MidiCcLane IntervalEntries PatternEntries PatternAlt2Entries PatternAlt3Entries PatternAlt4Entries UserEntries");
    EXPECT_EQ (layers.getChild (3).getPropertyName (layers.getChild (3).getNumProperties() - 1).toString(), "layerBankIndex");

    struct Kind
    {
        const char* what;
        juce::var value;
        const char* kind;
    };
    // The kinds matter because the binary form keeps them. Ids need 64 bits, a single probability
    // is a double, and an array of probabilities is one text. A value written as another kind
    // could still read correctly, so the round trips might not notice.
    const Kind kinds[] = {
        { "blockId", block.getProperty (PresetIds::blockId), "int64" },
        { "tempo", tree.getProperty (PresetIds::tempo), "double" },
        { "active", block.getProperty (PresetIds::active), "bool" },
        { "noteMin", block.getProperty (PresetIds::noteMin), "int" },
        { "blockName", block.getProperty (PresetIds::blockName), "text" },
        { "ccProb", entry.getChild (0).getProperty (PatchIds::ccProb), "double" },
        { "probStackBanks", entry.getProperty (PatchIds::probStackBanks), "text" },
        { "madrigalId", tree.getChild (3).getChild (0).getProperty (PresetIds::madrigalId), "int64" },
    };

    for (const auto& k : kinds)
        EXPECT_EQ (TreeCompare::kindOf (k.value), k.kind) << k.what;

    // Each value of the array is written with six decimals, so 0.5 becomes 0.500000. These four
    // values are exact in binary and lose nothing on the way.
    EXPECT_EQ (entry.getProperty (PatchIds::probStackBanks).toString(), "0.500000,0.250000,0.750000,0.125000");
}

TEST (PresetTree, BlockIdsStayUniqueAndInRange)
{
    const auto huge = std::numeric_limits<juce::int64>::max();

    struct Case
    {
        const char* what;
        std::vector<juce::var> storedIds;
        // 0 stands for a fresh id whose value is not known beforehand; for it the loop checks
        // range and uniqueness alone. Other entries must match exactly.
        std::vector<juce::int64> keptIds;
    };
    // In the collision case position 0 would give id 1, but the second block stores 1 and keeps
    // it, so the first block needs another. In the negative case -4 counts as no id, and the
    // position gives 0 + 1 = 1.
    const Case cases[] = {
        // No id: the position + 1.
        { "missing", { juce::var(), juce::var() }, { 1, 2 } },
        // A position id that another block stores is not reused.
        { "collision", { juce::var(), (juce::int64) 1 }, { 0, 1 } },
        // Two blocks that store the same id: the later one is renumbered.
        { "duplicate", { (juce::int64) 7, (juce::int64) 7 }, { 7, 0 } },
        // Out of range ids would overflow the id counters: renumbered.
        { "huge", { huge, (juce::int64) 41 }, { 0, 41 } },
        { "negative", { (juce::int64) -4 }, { 1 } },
    };

    for (const auto& c : cases)
    {
        auto preset = presetWith ({});

        for (const auto& id : c.storedIds)
        {
            auto block = juce::ValueTree (PatchIds::Block);

            if (! id.isVoid())
                block.setProperty (PresetIds::blockId, id, nullptr);

            preset.appendChild (block, nullptr);
        }

        auto snapshot = makePresetSnapshot();
        ASSERT_TRUE (readPresetTree (preset, *snapshot)) << c.what;
        ASSERT_EQ (snapshot->blocks.size(), c.keptIds.size()) << c.what;

        juce::int64 largestKept = 0;

        for (size_t i = 0; i < c.keptIds.size(); ++i)
        {
            const auto id = snapshot->blocks[i].blockId;

            if (c.keptIds[i] != 0)
            {
                EXPECT_EQ (id, c.keptIds[i]) << c.what;
            }

            EXPECT_GT (id, 0) << c.what;
            EXPECT_LE (id, maxStoredId) << c.what;

            for (size_t j = 0; j < i; ++j)
            {
                EXPECT_NE (snapshot->blocks[j].blockId, id) << c.what;
            }

            largestKept = juce::jmax (largestKept, c.keptIds[i]);
        }

        // The counter hands out ids above every id read.
        EXPECT_GT (takeNextBlockId(), largestKept) << c.what;
    }

    // The same for madrigals: id 0 and a huge id get fresh ids from the counter.
    auto madrigals = juce::ValueTree (PresetIds::Madrigals);
    // The id 30 that is kept comes last, yet the fresh ids of the first two must lie above it. The
    // stored ids therefore have to be known before a fresh one is handed out.
    madrigals.appendChild (node (PresetIds::Madrigal, { { "madrigalId", (juce::int64) 0 } }), nullptr);
    madrigals.appendChild (node (PresetIds::Madrigal, { { "madrigalId", huge } }), nullptr);
    madrigals.appendChild (node (PresetIds::Madrigal, { { "madrigalId", (juce::int64) 30 } }), nullptr);

    auto snapshot = makePresetSnapshot();
    ASSERT_TRUE (readPresetTree (presetWith ({ madrigals }), *snapshot));
    ASSERT_EQ (snapshot->madrigals.size(), 3u);
    EXPECT_EQ (snapshot->madrigals[2].madrigalId, 30);
    EXPECT_GT (snapshot->madrigals[0].madrigalId, 30);
    EXPECT_GT (snapshot->madrigals[1].madrigalId, 30);
    // Each of the two gets its own fresh id; a shared one would make them the same madrigal to a
    // lookup by id.
    EXPECT_NE (snapshot->madrigals[0].madrigalId, snapshot->madrigals[1].madrigalId);
}

TEST (PresetTree, ReadingRulesOfPresetBlockPoolsMadrigalsAndRows)
{
    // The block has no Patch child, so its own property is what reaches the pattern:
    // patternMidiInChannel 1102 ends up in stepFx.midiInChannel. patternType 4 becomes 1 and the
    // clock multiplier 5 becomes 4.
    auto block = node (PatchIds::Block, { { "blockId", (juce::int64) 3 }, { "patternType", 4 }, { "internalMidiClockMultiplier", 5 }, { "patternMidiInChannel", 1102 } });
    auto overrides = juce::ValueTree (PatchIds::BankMidiInputOverrides);
    // Both override nodes name source block 2. With channel 5 the source reads -1, while the
    // second node, with channel 1000, keeps block 2; its multiplier of 100 becomes 8.
    overrides.appendChild (node (PatchIds::BankMidiInputOverride, { { "index", 0 }, { "midiInOverrideChannel", 5 }, { "internalMidiSourceBlock", 2 } }), nullptr);
    overrides.appendChild (node (PatchIds::BankMidiInputOverride, { { "index", 1 }, { "midiInOverrideChannel", 1000 }, { "internalMidiSourceBlock", 2 }, { "internalMidiClockMultiplier", 100 } }), nullptr);
    block.appendChild (overrides, nullptr);

    auto map = juce::ValueTree (PresetIds::MultiPatternMap);
    // Key 3 is stored twice and the later node wins, so behaviour 2 replaces 1 and the map ends
    // with a single entry.
    map.appendChild (node (PresetIds::Region, { { "regionKey", "" }, { "behaviourId", 4 } }), nullptr);
    map.appendChild (node (PresetIds::Region, { { "regionKey", "3" }, { "behaviourId", 1 } }), nullptr);
    map.appendChild (node (PresetIds::Region, { { "regionKey", "3" }, { "behaviourId", 2 } }), nullptr);

    auto pools = juce::ValueTree (PresetIds::MidiPools);
    // A pool with index 8 must not land in slot 0, whose input rule stays 0.
    pools.appendChild (node (PresetIds::MidiPool, { { "index", 8 }, { "inputRule", 2 } }), nullptr);
    // Each value is limited on its own: rule 9 becomes 3, toggle index -3 becomes 0 and output
    // channel 0 becomes 18. The mask is clamped rather than cut to its low bits: 70000 gives
    // 65535, where keeping 16 bits would give 4464.
    auto pool = node (PresetIds::MidiPool, { { "index", 1 }, { "midiOutChannel", 0 }, { "sourceExternalChannelMask", 70000 }, { "toggleSourceIndex", -3 }, { "inputRule", 9 } });
    // Source id 0 is dropped, and 3 counts once although it is listed twice.
    pool.appendChild (node (PresetIds::PoolPatternSource, { { "blockId", (juce::int64) 0 } }), nullptr);
    pool.appendChild (node (PresetIds::PoolPatternSource, { { "blockId", (juce::int64) 3 } }), nullptr);
    pool.appendChild (node (PresetIds::PoolPatternSource, { { "blockId", (juce::int64) 3 } }), nullptr);
    pools.appendChild (pool, nullptr);
    pools.appendChild (node (PresetIds::MidiPool, { { "index", 2 }, { "midiOutChannel", 17 } }), nullptr);

    auto madrigals = juce::ValueTree (PresetIds::Madrigals);

    // One madrigal more than the reader keeps: the first four stay and the fifth is left out.
    // Behaviour 7 becomes 3, and the ones without a name are named by position, such as Madrigal
    // 2.
    for (int m = 0; m < 5; ++m)
    {
        auto madrigal = node (PresetIds::Madrigal, { { "madrigalId", (juce::int64) (900 + m) }, { "behaviourId", 7 } });

        if (m == 0)
            madrigal.setProperty (PresetIds::name, "First", nullptr);

        // Block 10 is listed twice: it stays a member once.
        madrigal.appendChild (node (PresetIds::MadrigalMember, { { "blockId", (juce::int64) 10 } }), nullptr);

        // These are ids 10 to 14, with 10 already listed above. The repeat uses up no place, so
        // the four places go to 10, 11, 12 and 13, and 14 is left out. Member 1, which is id 11,
        // does not receive the input.
        for (int member = 0; member < 5; ++member)
            madrigal.appendChild (node (PresetIds::MadrigalMember, { { "blockId", (juce::int64) (10 + member) }, { "receivesMadrigalInput", member != 1 } }), nullptr);

        madrigals.appendChild (madrigal, nullptr);
    }

    auto matrix = juce::ValueTree (PatchIds::GlobalModMatrix);
    // Without an index the row goes to slot 0. The empty choice is skipped, which leaves 4 and 6;
    // the first takes the probability 50, and the second, having none, gets 100.
    matrix.appendChild (node (PresetIds::MatrixRow, { { "sourceId", 5 }, { "eventChoices", "4,,6" }, { "eventChoiceProbabilities", "50" } }), nullptr);
    // Index 64 lies past the table, so this row is ignored. The count of written rows at the end
    // would reveal it.
    matrix.appendChild (node (PresetIds::MatrixRow, { { "index", 64 }, { "sourceId", 5 } }), nullptr);
    // Destination 10 resets the row, so the stored source 5 reads as 1 and the row equals a
    // default one.
    matrix.appendChild (node (PresetIds::MatrixRow, { { "index", 2 }, { "destinationId", 10 }, { "sourceId", 5 } }), nullptr);
    // Persistence 40 becomes 16, while the -1 in the next node is kept as it is. Target type 9
    // becomes 3, the zone count 8 becomes 4 and the behaviour -1 becomes 0.
    matrix.appendChild (node (PresetIds::MatrixRow, { { "index", 3 }, { "eventPersistence", 40 }, { "targetTypeId", 9 }, { "targetZoneBlockCount", 8 }, { "eventBehaviorId", -1 } }), nullptr);
    matrix.appendChild (node (PresetIds::MatrixRow, { { "index", 4 }, { "eventPersistence", -1 } }), nullptr);

    auto snapshot = makePresetSnapshot();
    ASSERT_TRUE (readPresetTree (presetWith ({ block, map, pools, madrigals, matrix }), *snapshot));

    const auto& b = snapshot->blocks[0];
    EXPECT_EQ ((int) b.patternType, 1);
    EXPECT_EQ (b.internalMidiClockMultiplier, 4);
    EXPECT_EQ (b.stepFx.midiInChannel, 1102);
    EXPECT_EQ (b.stepFx.banks[0].internalMidiSourceBlock, -1);
    EXPECT_EQ (b.stepFx.banks[1].internalMidiSourceBlock, 2);
    EXPECT_EQ (b.stepFx.banks[1].internalMidiClockMultiplier, 8);
    EXPECT_EQ (b.runtimeState.referenceNote, 60);

    EXPECT_EQ (snapshot->regionMap.size(), 1u);
    EXPECT_EQ (snapshot->regionMap["3"], 2);

    EXPECT_EQ (snapshot->midiPools[0].inputRule, 0);
    EXPECT_EQ (snapshot->midiPools[1].name, "Pool 2");
    EXPECT_EQ (snapshot->midiPools[1].midiOutChannel, 18);
    EXPECT_EQ (snapshot->midiPools[1].sourceExternalChannelMask, 65535);
    EXPECT_EQ (snapshot->midiPools[1].toggleSourceIndex, 0);
    EXPECT_EQ (snapshot->midiPools[1].inputRule, 3);
    EXPECT_EQ (snapshot->midiPools[1].sources, std::vector<juce::int64> { 3 });
    EXPECT_EQ (snapshot->midiPools[2].midiOutChannel, 18);

    ASSERT_EQ (snapshot->madrigals.size(), 4u);
    EXPECT_EQ (snapshot->madrigals[0].name, "First");
    EXPECT_EQ (snapshot->madrigals[1].name, "Madrigal 2");
    EXPECT_EQ (snapshot->madrigals[0].behaviourId, 3);
    EXPECT_EQ (snapshot->madrigals[0].members, (std::vector<juce::int64> { 10, 11, 12, 13 }));
    EXPECT_EQ (snapshot->madrigals[0].inputExcluded, std::vector<juce::int64> { 11 });
    // No member stores usesMadrigalOutput, and its absence counts as true, so nobody is excluded
    // here.
    EXPECT_TRUE (snapshot->madrigals[0].outputExcluded.empty());

    const auto& rows = snapshot->globalMatrixRows;
    EXPECT_EQ (rows[0].sourceId, 5);
    EXPECT_EQ (rows[0].eventChoiceCount, 2);
    EXPECT_EQ (rows[0].eventChoiceProbabilities[0], 50);
    EXPECT_EQ (rows[0].eventChoiceProbabilities[1], 100);
    EXPECT_EQ (rows[2].sourceId, 1);
    EXPECT_EQ (rows[3].eventPersistence, 16);
    EXPECT_EQ (rows[3].targetTypeId, 3);
    EXPECT_EQ (rows[3].targetZoneBlockCount, 4);
    EXPECT_EQ (rows[3].eventBehaviorId, 0);
    EXPECT_EQ (rows[4].eventPersistence, -1);

    // A member excluded from the input is written back with false; default rows are not written.
    const auto written = writePresetTree (*snapshot);
    // Child 1 is member 11, because the second listing of 10 is gone after the read.
    const auto writtenMember = written.getChildWithName (PresetIds::Madrigals).getChild (0).getChild (1);
    EXPECT_FALSE ((bool) writtenMember.getProperty (PresetIds::receivesMadrigalInput));
    // Rows 0, 3 and 4 are left. Row 2 was reset to a default row and index 64 was ignored, so
    // neither is written.
    EXPECT_EQ (written.getChildWithName (PatchIds::GlobalModMatrix).getNumChildren(), 3);
}

TEST (PresetTree, TempoNeverReachesTheProcessorOutOfRange)
{
    struct Case
    {
        juce::var stored;
        double expected;
    };
    // NaN and infinity give the default of 120, whereas finite values are limited to 1..999. NaN
    // needs its own test, because comparisons with it fail and a plain limit would let it through.
    // The text abc converts to 0 and so ends at 1.
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { std::numeric_limits<double>::infinity(), 120.0 },
        { 0.0, 1.0 },
        { -50.0, 1.0 },
        { 5000.0, 999.0 },
        { "abc", 1.0 },
        { 140.7, 140.7 },
    };

    for (const auto& c : cases)
    {
        auto snapshot = makePresetSnapshot();
        auto preset = presetWith ({ juce::ValueTree (PatchIds::Block) });
        preset.setProperty (PresetIds::tempo, c.stored, nullptr);
        ASSERT_TRUE (readPresetTree (preset, *snapshot));
        EXPECT_DOUBLE_EQ (snapshot->tempo, c.expected) << c.stored.toString();
    }
}

TEST (PresetTree, ValuesAndCountsBeyondWhatAPatternHoldsAreFittedAndEachFitIsNamed)
{
    // The values are set on the records directly. The writer stores them as held, so the tree
    // carries them to the reader while they are still out of range.
    auto stored = StateTestData::makeSnapshot (1, 1);
    auto& block = stored->blocks[0];
    block.intervalInput.rows.resize (40);
    block.intervalInput.rows[0].semitones = 999;
    block.intervalInput.rows[1].velocity = -1000;
    block.intervalInput.rows[2].velocity = 5000;
    block.seqSettings.sustainState = 9;
    block.seqSettings.rangeOctaves = -3;
    block.stepFx.banks[0].PatternEntries.resize (2);
    block.stepFx.banks[0].PatternEntries[1].velocity = -7;

    const auto tree = writePresetTree (*stored);

    // A file tells what it fitted; the host's state is fitted alike, without a word.
    auto read = makePresetSnapshot();
    juce::StringArray fitted;
    ASSERT_TRUE (readPresetTree (tree, *read, &fitted));

    // The host's path starts from raw bytes, so the same records go through the binary form.
    // readCurrentPresetState gets no list for messages.
    juce::MemoryBlock hostState;
    valueTreeToBinary (writePresetTree (*stored), hostState);
    auto restored = makePresetSnapshot();
    ASSERT_TRUE (readCurrentPresetState (hostState.getData(), (int) hostState.getSize(), *restored));

    for (const auto* snapshot : { read.get(), restored.get() })
    {
        ASSERT_EQ (snapshot->blocks.size(), 1u);
        const auto& b = snapshot->blocks[0];
        ASSERT_EQ (b.intervalInput.rows.size(), (size_t) maxIntervalRows);
        // Values go to the nearer end of their range: 999 to 36, -1000 to 0 and 5000 to 127.
        EXPECT_EQ (b.intervalInput.rows[0].semitones, 36);
        EXPECT_EQ (b.intervalInput.rows[1].velocity, 0);
        EXPECT_EQ (b.intervalInput.rows[2].velocity, 127);
        EXPECT_EQ (b.seqSettings.sustainState, 4);
        EXPECT_EQ (b.seqSettings.rangeOctaves, 0);
        ASSERT_EQ (b.stepFx.banks[0].PatternEntries.size(), 2u);
        EXPECT_EQ (b.stepFx.banks[0].PatternEntries[1].velocity, 0);
    }

    const auto said = fitted.joinIntoString ("\n");

    // Fits of the same kind share one message: the velocities -1000 and 5000 both lie outside
    // 0..127, so the first is named and the second is counted as 1 more like it.
    for (const auto* fit : { "Block 1 held 40 interval rows: the first 32 are kept",
                             "an interval row's interval (semitones) 999 became 36 (-36..36)",
                             "an interval row's velocity -1000 became 0 (0..127), and 1 more like it.",
                             "the play mode 9 became 4 (0..4)", "the range (octaves) -3 became 0 (0..8)",
                             "a step's velocity -7 became 0 (0..127)" })
        EXPECT_TRUE (said.contains (fit)) << fit << "\n" << said;

    // What was fitted reads back as it is, without a word.
    fitted.clear();
    auto again = makePresetSnapshot();
    ASSERT_TRUE (readPresetTree (writePresetTree (*read), *again, &fitted));
    EXPECT_TRUE (fitted.isEmpty()) << fitted.joinIntoString ("\n");
}

TEST (PresetTree, AHundredThousandIntervalRowsReadAsTheTableHoldsThem)
{
    auto stored = StateTestData::makeSnapshot (1, 1);
    stored->blocks[0].intervalInput.rows.resize (100000);
    juce::MemoryBlock hostState;
    valueTreeToBinary (writePresetTree (*stored), hostState);

    auto restored = makePresetSnapshot();
    // The read must succeed: surplus rows are cut off and are no reason to refuse the state.
    ASSERT_TRUE (readCurrentPresetState (hostState.getData(), (int) hostState.getSize(), *restored));
    ASSERT_EQ (restored->blocks.size(), 1u);
    EXPECT_EQ (restored->blocks[0].intervalInput.rows.size(), (size_t) maxIntervalRows);
    // The size alone does not show this. Shrinking a std::vector keeps its storage, so a reader
    // that filled 100000 rows and then cut them could go on holding the memory.
    EXPECT_LE (restored->blocks[0].intervalInput.rows.capacity(), (size_t) maxIntervalRows) << "the rows cut off are freed";
}

TEST (PresetTree, APoolNamesNoMoreSourcesThanAPresetHoldsBlocks)
{
    // Each source is looked for among those read before it: a file of a hundred thousand keeps
    // what a preset can name, in order, each once.
    auto stored = StateTestData::makeSnapshot (1, 1);
    auto tree = writePresetTree (*stored);
    // This is a handle to the node inside tree, so the changes below reach what is read.
    auto pools = tree.getChildWithName (PresetIds::MidiPools);
    ASSERT_TRUE (pools.isValid());
    auto pool = juce::ValueTree (PresetIds::MidiPool);
    pool.setProperty ("index", 0, nullptr);

    // Each id goes in twice in a row, 200000 nodes in all. The first 1024 nodes already give the
    // ids 1 to 512, which fill the list.
    for (juce::int64 id = 1; id <= 100000; ++id)
        for (int twice = 0; twice < 2; ++twice)
            pool.appendChild (node (PresetIds::PoolPatternSource, { { "blockId", id } }), nullptr);

    // The pools from the snapshot have to go, or another node could describe the pool at index 0
    // as well.
    pools.removeAllChildren (nullptr);
    pools.appendChild (pool, nullptr);

    auto restored = makePresetSnapshot();
    ASSERT_TRUE (readPresetTree (tree, *restored));
    const auto& sources = restored->midiPools[0].sources;
    // The snapshot has a single block, yet 512 ids are kept: the reader limits their number and
    // does not check that the blocks exist.
    ASSERT_EQ (sources.size(), 512u);

    for (size_t i = 0; i < sources.size(); ++i)
        ASSERT_EQ (sources[i], (juce::int64) i + 1);
}

TEST (PresetTree, WhatIsWrittenReadsBack)
{
    // A preset without blocks (the "no pattern" state) is written without Block
    // nodes and must read back as such.
    auto empty = makePresetSnapshot();
    empty->focusedBlock = -1;
    empty->name = "Nothing";
    const auto tree = writePresetTree (*empty);
    // Empty blocks, regions and madrigals give no node, but the pools are written even here.
    EXPECT_FALSE (tree.getChildWithName (PatchIds::Block).isValid());
    EXPECT_FALSE (tree.getChildWithName (PresetIds::MultiPatternMap).isValid());
    EXPECT_FALSE (tree.getChildWithName (PresetIds::Madrigals).isValid());
    EXPECT_TRUE (tree.getChildWithName (PresetIds::MidiPools).isValid());
    // This also holds if the node is absent, since an invalid tree has no children.
    EXPECT_EQ (tree.getChildWithName (PatchIds::GlobalModMatrix).getNumChildren(), 0);

    // The target already holds two blocks and a madrigal. The tree has no nodes for them, so the
    // reader must empty both lists; leaving them alone would mix the old preset into the new one.
    auto read = StateTestData::makeSnapshot (2, 1);
    ASSERT_TRUE (readPresetTree (throughBinary (tree), *read));
    EXPECT_TRUE (read->blocks.empty());
    EXPECT_TRUE (read->madrigals.empty());
    EXPECT_EQ (read->name, "Nothing");
    EXPECT_EQ (read->midiPools[0].name, "Pool 1");

    // Other roots leave the snapshot untouched.
    auto untouched = StateTestData::makeSnapshot (1, 0);
    // A Patch is a valid node but the wrong root here, and {} is an invalid tree. Both are refused
    // before the snapshot is changed.
    EXPECT_FALSE (readPresetTree (juce::ValueTree (PatchIds::Patch), *untouched));
    EXPECT_FALSE (readPresetTree ({}, *untouched));
    EXPECT_EQ (untouched->blocks.size(), 1u);
    EXPECT_EQ (untouched->name, "Rich Preset");
}

TEST (PatternTree, PatternSurvivesBinaryAndXml)
{
    const auto block = StateTestData::makeBlock (1, 2);
    const auto written = writePatchTree (block.patchName, block.patchUuid, block.intervalInput, block.stepFx,
                                         block.seqSettings, block.userComment, block.sequenceLayers.data(), true);

    for (const auto& [form, tree] : { std::pair { "binary", throughBinary (written) },
                                      std::pair { "xml", throughXml (written) } })
    {
        PatternBlockState read;
        bool layersRead = false;
        ASSERT_TRUE (readPatchTree (tree, read.intervalInput, read.stepFx, read.seqSettings, &read.patchName,
                                    &read.patchUuid, &read.userComment, read.sequenceLayers.data(), &layersRead))
            << form;
        EXPECT_TRUE (layersRead) << form;

        // layersRead is passed on as the flag to write, so a flag lost in reading would make the
        // two trees differ.
        const auto again = writePatchTree (read.patchName, read.patchUuid, read.intervalInput, read.stepFx,
                                           read.seqSettings, read.userComment, read.sequenceLayers.data(), layersRead);
        // No raw values were added to this block, so the tree must equal the one first written; in
        // the preset test the expected tree differs from the stored one.
        EXPECT_EQ (firstDifference (again, written), "") << form;
        EXPECT_EQ (read.userComment, block.userComment) << form;
        // 0.5 is exact both in binary and in six decimals, so plain equality works even after the
        // trip through text.
        EXPECT_EQ (read.stepFx.banks[2].PatternAlt3Entries[1].probClockBanks[1], 0.5f) << form;
    }
}
