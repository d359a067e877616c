/*
 * Builds presets in memory as fixtures, with no files read and no state kept between calls.
 * Control runs top down: makeSnapshot creates the preset and asks makeBlock for each pattern,
 * which in turn fills its banks, matrix rows and sequence settings through the smaller helpers. A
 * seed or index is passed down the chain so that sibling items differ in a few chosen fields while
 * the rest stay constant. addNormalisedValues stands apart: it runs afterwards on two snapshots
 * that were built alike, and edits one as the input to save and the other as the result to expect.
 */
#pragma once

#include "Model/PresetSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

/*  Snapshots for the state tests with every saved field away from its default.
    Values are chosen to survive saving unchanged; the few that the saved form
    normalises are set apart in `addNormalisedValues` and listed there. */
namespace StateTestData
{
    // A template because the same members exist on IntervalEntry and on the elements of its
    // altSnapshots, and makeEntry fills both. Only velocity and the controller numbers depend on
    // the seed, so two results with different seeds differ in nothing else.
    template <typename Step>
    void fillStepFields (Step& s, int seed)
    {
        // Seed 3 gives 63. Seeds above 67 would pass 127, the top MIDI velocity, so keep list
        // lengths modest.
        s.velocity = 60 + seed;
        // The fractions in this function are sums of powers of two (0.375 is 1/4 + 1/8), which a
        // float holds exactly. A value such as 0.1f would already be rounded before it was saved.
        s.noteLengthOverride = 0.5f;
        s.noteDurationOverride = 2.25f;
        s.stackBankA = 2;
        s.stackBankB = 3;
        s.stackBanks = { { 1, 2, 3, 4 } };
        s.stackBankModes = { { 1, 0, 2, 1 } };
        s.probStackBanks = { { 0.5f, 0.25f, 0.75f, 0.125f } };
        s.stackBankCount = 3;
        s.stackNoteGateOverride = 4;
        s.stackRelation = 1;
        s.ratchetCount = 4;
        s.ratchetTiming = 2;
        s.ratchetDelayMs = 250;
        s.ratchetDelaySyncValue = 7;
        s.ratchetCountMode = 1;
        s.ratchetTimingMode = 2;
        s.ratchetMode = 2;
        s.stepDirection = -3;
        s.stepRest = 1;
        s.velocityMode = 1;
        s.gateMode = 2;
        s.velocityInterp = 3;
        s.gateInterp = 2;
        s.durationMode = 1;
        s.restMode = 1;
        s.stackBankMode = 2;
        s.stackBankBMode = 1;
        s.clockBankOverride = 2;
        s.clockBankB = 1;
        s.clockBanks = { { 0, 1, 2, 3 } };
        s.clockBankModes = { { 1, 1, 0, 2 } };
        s.probClockBanks = { { 0.25f, 0.5f, 0.75f, 0.0f } };
        s.clockBankCount = 2;
        s.clockBankMode = 1;
        s.clockBankBMode = 2;
        s.clockRelation = 1;
        s.probVelocity = 0.5f;
        s.probGate = 0.25f;
        s.probRest = 0.75f;
        s.probStackA = 0.125f;
        s.probStackB = 0.375f;
        s.probClockBank = 0.625f;
        s.probClockBankB = 0.875f;
        s.probRatchet = 0.0625f;
        s.midiCcLaneCount = 3;
        s.midiOutChannel = 7;

        for (size_t i = 0; i < s.ccLanes.size(); ++i)
        {
            auto& lane = s.ccLanes[i];
            // Lane index 5 gets 128, one above the highest MIDI controller number, whatever the
            // seed. The other lanes count upwards: with seed 2, lane 0 is 12 and lane 4 is 16.
            lane.ccNumber = (int) i == 5 ? 128 : 10 + (int) i + seed;
            lane.ccShape = 1;
            lane.ccShapeMode = 2;
            lane.ccValue = 33;
            lane.ccValueInterp = 2;
            lane.ccSlew = 15;
            lane.ccProb = 0.75f;
        }
    }

    inline IntervalEntry makeEntry (int seed, bool withSnapshots)
    {
        IntervalEntry e;
        fillStepFields (e, seed);
        e.semitones = 3 + seed;
        e.active = false;
        e.skipRest = 2;
        e.portamento = 5;
        e.alternateIndex = 3;
        e.alternateIndexMode = 2;
        e.alternatePlaybackMode = 1;
        // Binary 101: bits 0 and 2 are set with a gap between them.
        e.alternateActiveMask = 5;

        if (withSnapshots)
        {
            // Set only together with filled snapshots; otherwise both the flag and the snapshots
            // keep their defaults.
            e.altSnapsInited = true;

            // Snapshot seeds start one above the entry's own. An entry with seed 2 has velocity 62
            // and its snapshots have 63, 64 and so on, so neither a swapped order nor a copy of
            // the parent would compare equal.
            for (size_t k = 0; k < e.altSnapshots.size(); ++k)
                fillStepFields (e.altSnapshots[k], seed + 1 + (int) k);
        }

        return e;
    }

    // Entries are appended, not assigned, so the bank must arrive with empty lists; a second call
    // on the same bank would double them.
    inline void fillBank (StepFxBank& bank, int index, int entriesPerList)
    {
        bank.patternBankInitialised = true;
        bank.patternBankActive = false;
        bank.mode = 2 + index;
        bank.userDefinedStepCount = 12;
        bank.userDefinedUsesDirection = true;
        bank.patternFoldStepCount = 3;
        // This pair has to agree with the rows that makeBlock creates. If the number of active
        // rows in the cycle changes, the source count must follow, or the values would be refitted
        // when read back.
        bank.patternCutStepCount = 1;
        bank.patternCutSourceStepCount = 4;   // the cycle of the interval rows below
        bank.stackBankSlotCount = 2;
        bank.clockBankSlotCount = 3;
        bank.stackBankSlotsOn = true;
        bank.clockBankSlotsOn = true;
        bank.midiCcLaneCount = 5;
        bank.midiInChannel = 0;   // banks take the pattern's stored channel
        // Only the bank at index 1 has its own input settings; the other banks get 0, -1 and 1 in
        // the three lines below, so both cases occur in each block.
        bank.separateMidiInput = index == 1;
        bank.midiInOverrideChannel = index == 1 ? 1000 : 0;
        bank.internalMidiSourceBlock = index == 1 ? 2 : -1;
        bank.internalMidiClockMultiplier = index == 1 ? 4 : 1;
        bank.separateMidiOutput = true;
        // Gives 9, 10, 11 and so on. It must stay within 1..16, since 17 and 18 have meanings of
        // their own and higher values are clamped.
        bank.midiOutChannel = 9 + index;

        for (size_t i = 0; i < bank.bankCcLanes.size(); ++i)
        {
            bank.bankCcLanes[i].ccNumber = 20 + (int) i;
            bank.bankCcLanes[i].ccSlew = 5 + (int) i;
        }

        // The seed is position plus bank index, so the first entry of bank 2 has velocity 62. Only
        // the first entry of each list carries alternate snapshots, which means lists of two or
        // more hold both kinds. An entriesPerList of zero leaves the lists empty.
        for (auto* list : { &bank.IntervalEntries, &bank.PatternEntries, &bank.PatternAlt2Entries,
                            &bank.PatternAlt3Entries, &bank.PatternAlt4Entries, &bank.UserEntries })
            for (int i = 0; i < entriesPerList; ++i)
                list->push_back (makeEntry (i + index, i == 0));
    }

    // makeBlock passes false for the block's own settings and true for its sequence layers, whose
    // five fields in the branch below then stay as SequenceSettings constructs them.
    inline SequenceSettings makeSettings (int seed, bool permanentFieldsAtDefaults)
    {
        SequenceSettings s;
        // The remainder is taken first, so the result runs from 4 to 10 for seeds of zero or more:
        // seed 8 gives 5. It is the only field here that uses the seed, so seeds seven apart give
        // equal settings.
        s.fundamentalPC = 4 + seed % 7;
        s.midiTransposeActive = false;
        s.midiTransposeRoot = 48;
        s.midiVelocityEnabled = false;
        s.optimizeOffset = true;
        s.savedStartingOctave = 3;
        s.savedStartOffsets = { { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } };
        s.rootStartOffset = 2;
        // The last element differs from the rest, so a shifted or shortened array does not compare
        // equal.
        s.midiTransposeStartOffsets = { { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4 } };
        s.midiOctaveShift = -1;
        s.midiSemitoneShift = 2;
        s.midiShiftSemitoneMode = true;

        if (! permanentFieldsAtDefaults)
        {
            s.clockSyncMode = 2;
            s.voidOctaveShift = 1;
            s.voidSemitoneShift = -3;
            s.voidShiftSemitoneMode = true;
            s.voidVelocityEnabled = false;
        }

        for (size_t i = 0; i < s.dirBanks.size(); ++i)
        {
            auto& d = s.dirBanks[i];
            d.directionState = 2;
            d.stepKnobCount = 5;
            // All eight values are set although the count above is five, so the three past the
            // count carry data too.
            d.stepValues = { { 2, -1, 3, 4, 5, 6, 7, -8 } };
            d.rangeOctaves = 2;
            // The only field that differs from one direction bank to the next. The clock banks use
            // clockReadValue and the stack banks arpMs in the same way.
            d.rangeSemitones = 5 + (int) i;
            d.loopState = 1;
        }

        s.selectedDirBank = 1;
        s.globalDirBankIdx = 2;

        for (size_t i = 0; i < s.clkBanks.size(); ++i)
        {
            auto& c = s.clkBanks[i];
            c.clockModeState = 1;
            c.clockResolutionValue = 7;
            c.clockRhythmMode = 2;
            c.clockSwingPercent = 66;
            c.clockFitValue = 1;
            c.clockLinesPerBeat = 6;
            c.clockLpbBeatUnit = 2;
            c.clockReadValue = 5 + (int) i;
            // Clears two separate positions and leaves the others at their defaults. Index 31
            // needs at least 32 circles.
            c.clockCircles[3] = false;
            c.clockCircles[31] = false;
            c.clockTotalSteps = 9;
            c.durationLocked = true;
        }

        s.selectedClkBank = 3;
        s.globalClkBankIdx = 1;

        for (size_t i = 0; i < s.stkBanks.size(); ++i)
        {
            auto& k = s.stkBanks[i];
            k.knobCount = 2;
            // Two entries to match knobCount; change them together.
            k.entries = { { 4, true }, { -2, false } };
            k.arpMs = 30 + (int) i;
            k.gateCount = 1;
            k.ratchetModeStack = 2;
            k.method = 1;
            k.reachIgnoresMethod = true;
        }

        s.selectedStkBank = 4;
        s.globalStkBankIdx = 4;
        s.sustainState = 3;
        s.rangeOctaves = 2;
        s.rangeSemitones = 7;
        s.rangeSemitoneMode = true;
        s.rootDirectionBank = 2;
        s.rootClockBank = 3;
        s.fixedKnobDirBanks = { { 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2 } };
        s.fixedKnobClkBanks = { { 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1 } };
        s.midiXposeDirBanks = { { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2 } };
        s.midiXposeClkBanks = { { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3 } };
        return s;
    }

    // The flag picks one of two field sets: true for the preset's global rows, false for a
    // pattern's own matrix. Fields of the set not chosen keep their defaults.
    inline MatrixRow makeRow (int seed, bool global)
    {
        MatrixRow row;
        row.sourceId = 10000 + seed;
        row.sourceDetailId = 1000 + seed;
        row.sourceDetail2Id = 3;
        // Crosses from negative to positive as seeds grow: row 17 gets -23 and row 63 gets 23.
        row.amount = -40 + seed;
        row.destinationId = 20 + seed;
        row.rangeMin = -12;
        row.rangeMax = 24;
        // Must equal the number of choices filled below. These cover a negative, a zero and a
        // positive value, and one choice has probability 0.
        row.eventChoiceCount = 3;
        row.eventChoices[0] = -5;
        row.eventChoices[1] = 0;
        row.eventChoices[2] = 7;
        row.eventChoiceProbabilities[0] = 10;
        row.eventChoiceProbabilities[1] = 100;
        row.eventChoiceProbabilities[2] = 0;

        if (global)
        {
            row.eventBehaviorId = 2;
            row.eventSelectionMethodId = 1;
            row.eventPersistence = -1;
            // The ids in this branch follow makeBlock's numbering, 1001 for block 0, so a snapshot
            // needs three blocks for all of them to exist in it.
            row.sourceBlockId = 1001;
            row.destinationBlockId = 1002;
            row.targetTypeId = 3;
            row.targetBlockId = 1003;
            row.targetMadrigalId = 77;
            // Four slots with three in use; the trailing 0 lies beyond the count set on the next
            // line.
            row.targetZoneBlocks = { { 1001, 1002, 1003, 0 } };
            row.targetZoneBlockCount = 3;
            row.scopeId = 2;
        }
        else
        {
            row.destinationBankTargetId = 3;
            row.enabled = false;
        }

        return row;
    }

    inline PatternBlockState makeBlock (int index, int entriesPerList)
    {
        PatternBlockState b;
        b.blockId = 1001 + index;
        // Even indices are ordinary and odd ones void, so two blocks are enough to cover both
        // types.
        b.patternType = index % 2 == 1 ? patternTypeVoid : patternTypeOrdinary;
        // The range narrows by one at each end per block and stays in order up to index 30, where
        // both limits are 60.
        b.noteMin = 30 + index;
        b.noteMax = 90 - index;
        b.laneIndex = index % 4;
        b.active = false;
        b.patchFile = "/patterns/block" + juce::String (index) + ".vlt";
        // The two escaped bytes are one non-ASCII letter in UTF-8, so they need CharPointer_UTF8
        // instead of a plain literal. The characters after them are ones that XML has to escape.
        b.blockName = "Block " + juce::String (index) + juce::String (juce::CharPointer_UTF8 (" \xc3\xa4 <&\">"));
        b.internalMidiSourceBlock = index == 0 ? -1 : 0;
        b.internalMidiClockMultiplier = index == 0 ? 1 : 2;
        b.patchName = "Pattern " + juce::String (index);
        b.patchUuid = "uuid-" + juce::String (index);
        b.userComment = "line one\nline two #tag";

        b.intervalInput.midiVelocityEnabled = false;
        b.intervalInput.fundamental.semitones = -2;
        b.intervalInput.fundamental.velocity = 88;

        for (int i = 0; i < 4; ++i)
        {
            IntervalInputRow row;
            row.semitones = 3;   // four steps of 3 make a cycle of four
            row.portamento = i;
            row.velocity = 70 + i;
            row.gateTenths = 5;
            row.durationValue = 2;
            row.stackBankA = i;
            row.ratchetCount = 2;
            row.ratchetTiming = 3;
            b.intervalInput.rows.push_back (row);
        }

        // Has to stay inactive: the active rows add up to 12 semitones, and counting this one
        // would make 17 and break the cycle of four that the banks rely on.
        IntervalInputRow inactive;
        inactive.active = false;
        inactive.semitones = 5;
        b.intervalInput.rows.push_back (inactive);

        auto& fx = b.stepFx;
        fx.liveBank = 2;
        fx.cueBank = 1;
        fx.midiInChannel = index == 0 ? 1102 : 1000;   // raw: kept through patternMidiInChannel
        fx.midiOutChannel = 5;
        fx.midiInputHandling = 1;
        fx.primeBank = 2;

        for (size_t i = 0; i < fx.banks.size(); ++i)
            fillBank (fx.banks[i], (int) i, entriesPerList);

        for (size_t i = 0; i < fx.patternMatrix.size(); ++i)
            fx.patternMatrix[i] = makeRow ((int) i, false);

        b.seqSettings = makeSettings (index, false);

        // Layer seeds start one above the block's, so block 0 has a fundamentalPC of 4 and its
        // layers have 5, 6 and so on.
        for (size_t i = 0; i < b.sequenceLayers.size(); ++i)
            b.sequenceLayers[i] = makeSettings (index + 1 + (int) i, true);

        b.stepFxBankSequenceLayersInitialised = true;
        return b;
    }

    // The caller owns the result. Zero blocks is accepted here and gives an empty list, but
    // addNormalisedValues needs at least one.
    inline std::unique_ptr<PresetSnapshot> makeSnapshot (int numBlocks, int entriesPerList)
    {
        auto snapshot = makePresetSnapshot();
        snapshot->name = "Rich Preset";
        snapshot->uuid = "0123456789abcdef0123456789abcdef";
        snapshot->tempo = 133.5;
        // Points at the second block when there is one, and falls back to 0 so that the index is
        // not past the end of a single block.
        snapshot->focusedBlock = numBlocks > 1 ? 1 : 0;

        for (int i = 0; i < numBlocks; ++i)
            snapshot->blocks.push_back (makeBlock (i, entriesPerList));

        // Leaves gaps between the filled rows, so a row's position has to survive as well as its
        // content. The seed equals the index: row 17 has sourceId 10017.
        snapshot->globalMatrixRows[0] = makeRow (0, true);
        snapshot->globalMatrixRows[17] = makeRow (17, true);
        snapshot->globalMatrixRows[63] = makeRow (63, true);
        snapshot->regionMap["1001,1002"] = 2;
        snapshot->regionMap["1003"] = 3;

        for (size_t i = 0; i < snapshot->midiPools.size(); ++i)
        {
            auto& pool = snapshot->midiPools[i];
            pool.name = "Group " + juce::String ((int) i);
            pool.inputRule = 3;
            pool.outputBehaviour = 2;
            pool.evaluation = 1;
            // Pool 0 gets 1001 and 1002, pool 2 gets 1001 and 1004. The cast avoids a narrowing
            // conversion from size_t inside the braces.
            pool.sources = { 1001, 1002 + (juce::int64) i };
            // Sets bits 0 and 15, the two ends of a sixteen-bit mask.
            pool.sourceExternalChannelMask = 0x8001;
            pool.toggleSourceIndex = 1;
            pool.midiOutChannel = 16;
        }

        for (int m = 0; m < 2; ++m)
        {
            MadrigalState madrigal;
            madrigal.madrigalId = 500 + m;
            madrigal.name = "Choir " + juce::String (m);
            madrigal.members = { 1001, 1002, 1003 };
            // Both excluded ids are also members, one for input and a different one for output, so
            // the two lists cannot be mistaken for each other.
            madrigal.inputExcluded = { 1002 };
            madrigal.outputExcluded = { 1003 };
            madrigal.midiInChannel = 1000;
            madrigal.internalSourceBlockId = 1003;
            madrigal.behaviourId = 1 + m;
            madrigal.toggleMemberIndex = 2;
            madrigal.midiOutChannel = 12;
            snapshot->madrigals.push_back (madrigal);
        }

        return snapshot;
    }

    /** The values that the saved form normalises, each with what it reads back as. */
    inline void addNormalisedValues (PresetSnapshot& stored, PresetSnapshot& expected)
    {
        // Both snapshots must start out equal, with at least one block and two entries per list,
        // because PatternEntries[1] is indexed below without a check.
        auto& storedFx = stored.blocks.front().stepFx;
        auto& expectedFx = expected.blocks.front().stepFx;

        // Output-channel rule: 17 (into the global matrix) and 18 (no output)
        // are kept; anything else is clamped into 1..16.
        storedFx.banks[0].PatternEntries[0].midiOutChannel = 25;
        expectedFx.banks[0].PatternEntries[0].midiOutChannel = 16;
        // Written to both sides because 17 is expected back unchanged; it replaces the 9 from
        // fillBank.
        storedFx.banks[0].midiOutChannel = expectedFx.banks[0].midiOutChannel = 17;

        // Ratchet modes: a single stored mode becomes the count and timing mode.
        for (auto* fx : { &storedFx, &expectedFx })
        {
            // Both sides are reset because fillStepFields left 1 and 2 in the count and timing
            // modes, and this case needs only the single mode to be set.
            auto& entry = fx->banks[0].PatternEntries[1];
            entry.ratchetCountMode = 0;
            entry.ratchetTimingMode = 0;
            entry.ratchetMode = 1;
        }

        expectedFx.banks[0].PatternEntries[1].ratchetCountMode = 1;
        expectedFx.banks[0].PatternEntries[1].ratchetTimingMode = 1;

        // Cut steps refitted to the cycle of four: three of six cut steps left three
        // steps, so one of four is cut.
        storedFx.banks[2].patternCutStepCount = 3;
        storedFx.banks[2].patternCutSourceStepCount = 6;
        // fillBank already set 1 and 4; stating them again keeps the expectation next to its
        // input.
        expectedFx.banks[2].patternCutStepCount = 1;
        expectedFx.banks[2].patternCutSourceStepCount = 4;

        // Banks take the pattern's input channel as the pattern node stores it
        // (1102, a pool, is stored there as 0; the block keeps the raw value).
        storedFx.banks[3].midiInChannel = 6;
        // Relies on the front block, the one that makeBlock gives channel 1102. The 6 written to
        // the stored bank is not expected to come back.
        expectedFx.banks[3].midiInChannel = 0;
    }
}
