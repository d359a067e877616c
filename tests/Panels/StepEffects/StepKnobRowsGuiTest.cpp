/*
 * Drives the step knob rows through their own calls, with no window and no mouse, and checks both
 * sides of each edit: the cells that the knobs show and the step records in the pattern's cue
 * bank. A typical test prepares the records, loads them into the cells, makes an edit or feeds in
 * a menu result, and then reads the records back. The fill tests take a shorter path: they write
 * cells directly and ask for a refill of the followers. Later tests cover MIDI lanes, alternates
 * and the copying between cue banks.
 */
#include "Panels/StepEffects/StepFxRules.h"
#include "Panels/StepEffects/StepKnobRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    /** A pattern whose cue bank holds `steps` default steps, shown by the rows. */
    struct Rows
    {
        // The records are sized before the model is attached, so the rows find a step behind each
        // knob. The change callback is attached last, so anything announced during setup is not
        // counted. It captures this, so a Rows object must stay where it was built.
        explicit Rows (int steps = 8)
        {
            pattern.banks[0].PatternEntries.resize ((size_t) steps);
            rows.setModel (&pattern);
            rows.setStepCount (steps);
            rows.onChanged = [this] { ++changes; };
        }

        // Reads the step records into the cells. A test that prepares records writes them before
        // this call, and one that prepares cells does so after it.
        void load() { rows.loadRowsFromBank(); }
        // The reference points into the bank's vector, so it holds good only as long as that
        // vector is not resized.
        IntervalEntry& step (int i) { return pattern.banks[0].PatternEntries[(size_t) i]; }
        StepKnobRows::Cell& cell (StepRow row, int i) { return rows.cell (row, i); }

        // Writes the cell directly instead of going through knobEdited: no step record changes
        // here and the followers keep their old values until refreshKnobFill runs. The percent,
        // aux and sync of the cell are left as they were.
        void set (StepRow row, int i, StepKnobState state, int value, StepCurve curve = StepCurve::Off)
        {
            auto& c = cell (row, i);
            c.state = state;
            c.value = value;
            c.curve = curve;
        }

        // Both ends are included, so 1 to 3 gives three values.
        std::vector<int> values (StepRow row, int from, int to)
        {
            std::vector<int> v;

            for (int i = from; i <= to; ++i)
                v.push_back (cell (row, i).value);

            return v;
        }

        // Declared before the rows, which hold a pointer to it, so that it is destroyed after
        // them.
        StepFxPattern pattern;
        StepKnobRows rows;
        int changes = 0;
    };

    using A = StepKnobState;
}

TEST (StepKnobRows, FollowersHoldOrRunAlongTheAnchorsCurve)
{
    struct Case
    {
        std::string name;
        int steps;
        // Runs on loaded rows, where a step it does not touch is still a follower.
        std::function<void (Rows&)> arrange;
        StepRow row;
        int from, to;
        std::vector<int> expected;
    };

    // Linear values are spaced by step distance: from 20 at step 0 to 100 at step 4, step 1 gets
    // 20 + 80 * 1/4 = 40. The gate's midpoint is likewise (10 + 100) / 2 = 55. Halfway from 0 to
    // 100 the logarithmic curve is already at 74 and the exponential one only at 26, mirror images
    // around 50. A curve needs a later own step to run towards; without one the anchor's value is
    // held.
    const std::vector<Case> cases {
        { "linear from an anchor to the next own step", 5, [] (Rows& r) { r.set (StepRow::velocity, 0, A::Anchor, 20, StepCurve::Linear); r.set (StepRow::velocity, 4, A::Own, 100); }, StepRow::velocity, 1, 3, { 40, 60, 80 } },
        { "curve Off holds the anchor's value", 5, [] (Rows& r) { r.set (StepRow::velocity, 0, A::Anchor, 20, StepCurve::Off); r.set (StepRow::velocity, 4, A::Own, 100); }, StepRow::velocity, 1, 3, { 20, 20, 20 } },
        { "a trailing run holds the anchor's value", 4, [] (Rows& r) { r.set (StepRow::velocity, 0, A::Anchor, 20, StepCurve::Linear); }, StepRow::velocity, 1, 3, { 20, 20, 20 } },
        { "before the first anchor the velocity default", 3, [] (Rows& r) { r.set (StepRow::velocity, 2, A::Anchor, 20, StepCurve::Linear); }, StepRow::velocity, 0, 1, { 100, 100 } },
        { "before the first anchor the ratchet count default", 3, [] (Rows& r) { r.set (StepRow::ratchetCount, 2, A::Anchor, 6); }, StepRow::ratchetCount, 0, 1, { 1, 1 } },
        { "Hold rows ignore a curve", 4, [] (Rows& r) { r.set (StepRow::rest, 0, A::Anchor, 2, StepCurve::Linear); r.set (StepRow::rest, 3, A::Own, 0); }, StepRow::rest, 1, 2, { 2, 2 } },
        { "logarithmic at t = 0.5", 3, [] (Rows& r) { r.set (laneRow (0), 0, A::Anchor, 0, StepCurve::Logarithmic); r.set (laneRow (0), 2, A::Own, 100); }, laneRow (0), 1, 1, { 74 } },
        { "exponential at t = 0.5", 3, [] (Rows& r) { r.set (laneRow (0), 0, A::Anchor, 0, StepCurve::Exponential); r.set (laneRow (0), 2, A::Own, 100); }, laneRow (0), 1, 1, { 26 } },
        { "the gate runs within its bounds", 3, [] (Rows& r) { r.set (StepRow::gate, 0, A::Anchor, 10, StepCurve::Linear); r.set (StepRow::gate, 2, A::Own, 100); }, StepRow::gate, 1, 1, { 55 } },
    };

    // New rows for each case keep one arrangement from leaking into the next. The refill comes
    // after the arrangement because that is what computes the follower values being checked.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rows r (c.steps);
        r.load();
        c.arrange (r);
        r.rows.refreshKnobFill();
        EXPECT_EQ (r.values (c.row, c.from, c.to), c.expected);
    }
}

// An own step between an anchor and a follower does not take over as the source: step 3 still
// follows the anchor at step 0, although step 2 has its own type in between.
TEST (StepKnobRows, RatchetFollowersTakeTypeDelayAndSyncOfTheirAnchor)
{
    Rows r (4);
    r.load();
    r.set (StepRow::ratchetType, 0, A::Anchor, 5);
    r.cell (StepRow::ratchetType, 0).aux = 250;
    r.cell (StepRow::ratchetType, 0).sync = 3;
    r.set (StepRow::ratchetType, 2, A::Own, 2);
    r.rows.refreshKnobFill();

    // Type, delay and sync have to travel together, or a follower would play the anchor's type
    // with another delay.
    for (int i : { 1, 3 })
    {
        EXPECT_EQ (r.cell (StepRow::ratchetType, i).value, 5) << i;
        EXPECT_EQ (r.cell (StepRow::ratchetType, i).aux, 250) << i;
        EXPECT_EQ (r.rows.getDelaySyncValue (i), 3) << i;
    }

    EXPECT_EQ (r.cell (StepRow::ratchetType, 2).value, 2);
}

TEST (StepKnobRows, WritesAndReadsTheStepRecords)
{
    // Reading.
    {
        Rows r (4);
        // A length of 0.05 would be 5 percent, below the knob's lowest value, so it shows as 10. A
        // stored 1.0 shows as 99, because 100 is kept for the stored -1.
        r.step (0).noteLengthOverride = 0.05f;
        r.step (1).noteLengthOverride = 1.0f;
        r.step (2).noteDurationOverride = 0.3f;

        // Mode 1 marks a step's own value. As a follower the step would show a filled value
        // instead of the stored one.
        for (int i : { 0, 1, 2 })
            r.step (i).gateMode = r.step (i).durationMode = 1;

        r.step (3).noteLengthOverride = -1.0f;
        // Mode 2 is read back as an anchor, and the chance of 0.254 becomes a whole percentage,
        // 25.
        r.step (3).velocityMode = 2;
        r.step (3).velocity = 33;
        r.step (3).probVelocity = 0.254f;
        r.load();
        EXPECT_EQ (r.cell (StepRow::gate, 0).value, 10);
        EXPECT_EQ (r.cell (StepRow::gate, 1).value, 99);
        EXPECT_EQ (r.cell (StepRow::duration, 2).value, 11);
        EXPECT_EQ (r.cell (StepRow::gate, 3).value, 100);
        EXPECT_EQ (r.cell (StepRow::velocity, 3).state, A::Anchor);
        EXPECT_EQ (r.cell (StepRow::velocity, 3).value, 33);
        EXPECT_EQ (r.cell (StepRow::velocity, 3).percent, 25);

        // Editing another step's gate leaves a stored 1.0 as it was.
        r.rows.knobEdited (StepRow::gate, 0, 50);
        EXPECT_FLOAT_EQ (r.step (0).noteLengthOverride, 0.5f);
        // Step 1 shows 99, which would come back as 0.99 if the edit also wrote the cells of the
        // steps it did not touch.
        EXPECT_FLOAT_EQ (r.step (1).noteLengthOverride, 1.0f);
        // One edit gives one announcement, and the load before it gave none.
        EXPECT_EQ (r.changes, 1);
    }

    // Steps tab: gate, duration, modes, probabilities.
    {
        Rows r (4);
        r.step (0).probGate = 0.3f;
        r.load();
        // At 100 the gate is stored as -1 instead of 1.0. The edit also makes the step an own
        // step, mode 1, and leaves the gate's chance at the 0.3 set above.
        r.rows.knobEdited (StepRow::gate, 0, 100);
        EXPECT_FLOAT_EQ (r.step (0).noteLengthOverride, -1.0f);
        EXPECT_EQ (r.step (0).gateMode, 1);
        EXPECT_FLOAT_EQ (r.step (0).probGate, 0.3f);

        r.rows.knobEdited (StepRow::duration, 1, 7);
        EXPECT_FLOAT_EQ (r.step (1).noteDurationOverride, 1.0f);
        // The same knob stores a length of 1.0 for position 7 while unlocked; with the lock on,
        // the edit to 9 stores 0.
        r.rows.setDurationLocked (true);
        r.rows.knobEdited (StepRow::duration, 1, 9);
        EXPECT_FLOAT_EQ (r.step (1).noteDurationOverride, 0.0f);

        // Percentages are stored as fractions, so 40 becomes 0.4 in the velocity's own chance
        // field.
        r.rows.percentEdited (StepRow::velocity, 2, 40);
        EXPECT_FLOAT_EQ (r.step (2).probVelocity, 0.4f);
        EXPECT_FLOAT_EQ (r.step (2).noteLengthOverride, -1.0f);
    }

    // Stacks tab: stack A and its gate; stack banks B..D and their chances stay.
    {
        Rows r (2);
        // Only stack row 2 reports 3 notes and other rows report 8, so the gate value checked
        // below also shows which row was asked for.
        r.rows.getStackNoteCount = [] (int row) { return row == 2 ? 3 : 8; };
        auto& s = r.step (0);
        s.stackBankB = 5;
        s.stackBanks = { { -1, 5, 7, -1 } };
        s.stackBankCount = 3;
        s.probStackB = 0.5f;
        s.probStackBanks[2] = 0.25f;
        s.stackRelation = 2;
        r.load();
        // The knob counts stacks from one and the records from zero: 3 is stored as 2, both in
        // stackBankA and in the first slot of stackBanks. The note count of that row, 3, then
        // becomes the stack gate.
        r.rows.knobEdited (StepRow::stackBank, 0, 3);
        EXPECT_EQ (s.stackBankA, 2);
        EXPECT_EQ (s.stackBanks[0], 2);
        EXPECT_EQ (s.stackBankMode, 1);
        EXPECT_EQ (s.stackNoteGateOverride, 3);
        EXPECT_EQ (s.stackBankB, 5);
        EXPECT_EQ (s.stackBanks[2], 7);
        EXPECT_EQ (s.stackBankCount, 3);
        EXPECT_FLOAT_EQ (s.probStackB, 0.5f);
        EXPECT_FLOAT_EQ (s.probStackBanks[2], 0.25f);
        EXPECT_EQ (s.stackRelation, 2);

        // A direct edit of the stack gate replaces the 3 that the choice of stack had filled in.
        r.rows.knobEdited (StepRow::stackGate, 0, 2);
        EXPECT_EQ (s.stackNoteGateOverride, 2);
    }

    // MIDI tab: lane values with their controller and slew, the output
    // channel, and the copies in the four fixed slots.
    struct OutputCase
    {
        int pattern;
        bool separate;
        int bank;
        int expected;
    };

    // Without a separate output the pattern's channel is passed on, 17 and 18 included, and the
    // bank's 1 is ignored. With a separate output the bank's channel counts instead: 12 stays 12,
    // and 0 is raised to 1.
    for (const auto& o : std::vector<OutputCase> { { 5, false, 1, 5 }, { 17, false, 1, 17 }, { 18, false, 1, 18 }, { 3, true, 0, 1 }, { 3, true, 12, 12 } })
    {
        Rows r (2);
        r.pattern.midiOutChannel = o.pattern;
        r.pattern.banks[0].separateMidiOutput = o.separate;
        r.pattern.banks[0].midiOutChannel = o.bank;
        r.load();
        r.rows.setCcLaneCount (2);
        // Set on the bank's lane after the lane count, so that the knob edit below is what has to
        // carry it into the step.
        r.pattern.banks[0].bankCcLanes[1].ccSlew = 30;
        r.rows.knobEdited (laneRow (1), 0, 90);
        const auto& s = r.step (0);
        EXPECT_EQ (s.midiOutChannel, o.expected) << o.pattern << " " << o.bank;
        EXPECT_EQ (s.midiCcLaneCount, 2);
        EXPECT_EQ (s.ccLanes[1].ccValue, 90);
        EXPECT_EQ (s.ccLanes[1].ccNumber, 1);
        EXPECT_EQ (s.ccLanes[1].ccSlew, 30);
        EXPECT_EQ (s.ccLanes[1].ccShapeMode, 1);
        // The copy of lane n sits at slot 12 + n: lane 1's value of 90 is found at 13, and lane
        // 0's controller 7 at 12.
        EXPECT_EQ (s.ccLanes[13].ccValue, 90);
        EXPECT_EQ (s.ccLanes[12].ccNumber, 7);
    }
}

TEST (StepKnobRows, AClickCyclesTheStateAndAnEditMakesAFollowerOwn)
{
    Rows r (3);
    r.load();
    EXPECT_EQ (r.cell (StepRow::velocity, 1).state, A::Follow);

    r.rows.knobEdited (StepRow::velocity, 1, 64);
    EXPECT_EQ (r.cell (StepRow::velocity, 1).state, A::Own);
    EXPECT_EQ (r.step (1).velocityMode, 1);

    // The stored modes are 0 for a follower, 1 for an own value and 2 for an anchor, while clicks
    // go own, anchor, follower, own. The three clicks return the step to the own state in which
    // the edit left it.
    const std::vector<std::pair<A, int>> cycle { { A::Anchor, 2 }, { A::Follow, 0 }, { A::Own, 1 } };

    for (const auto& [state, mode] : cycle)
    {
        r.rows.cycleKnobState (StepRow::velocity, 1);
        EXPECT_EQ (r.cell (StepRow::velocity, 1).state, state);
        EXPECT_EQ (r.step (1).velocityMode, mode);
    }

    // Rows without states do not cycle, and a curve needs an anchor.
    r.rows.cycleKnobState (StepRow::direction, 0);
    EXPECT_EQ (r.cell (StepRow::direction, 0).state, A::Follow);
    // The step is an own step again here, so it has no curve to choose. The click that follows
    // makes it an anchor, and the menu gets its four entries.
    EXPECT_EQ (r.rows.buildCurveMenu (StepRow::velocity, 1).getNumItems(), 0);
    r.rows.cycleKnobState (StepRow::velocity, 1);
    EXPECT_EQ (r.rows.buildCurveMenu (StepRow::velocity, 1).getNumItems(), 4);
    // Menu ids start at one and stored curves at zero, so id 3 is stored as 2.
    r.rows.applyCurveMenuResult (StepRow::velocity, 1, 3);
    EXPECT_EQ (r.step (1).velocityInterp, 2);

    // Editing an anchor keeps it an anchor; its trailing followers hold its value.
    r.rows.knobEdited (StepRow::velocity, 1, 64);
    EXPECT_EQ (r.cell (StepRow::velocity, 1).state, A::Anchor);
    // This reads the record, not the cell: an edit also writes the newly filled values of the
    // followers into the bank.
    EXPECT_EQ (r.step (2).velocity, 64);
}

// Values from 9 to 16 are the triplets of the value 8 lower, so 11 is the triplet of 3 and shares
// its glyph. Sync shows in the ratchet text for type 5; type 3 keeps its own text whatever the
// sync is.
TEST (StepKnobRows, DelaySyncMenuAndTexts)
{
    EXPECT_EQ (delaySyncText (0), "Free (milliseconds)");
    EXPECT_EQ (delaySyncText (3), noteValueGlyph (3) + "  Quarter note");
    EXPECT_EQ (delaySyncText (11), noteValueGlyph (3) + "  Quarter note triplet");
    EXPECT_EQ (delaySyncText (8), juce::String::charToString (0xE1D0) + "  Double whole note");
    EXPECT_EQ (ratchetTypeText (5, 0), "del");
    EXPECT_EQ (ratchetTypeText (5, 11), noteValueGlyph (3) + "3");
    EXPECT_EQ (ratchetTypeText (3, 11), "sw");

    Rows r (2);
    r.load();
    // The menu stays empty until the step's ratchet type is 5, which the edit below sets.
    EXPECT_EQ (r.rows.buildDelaySyncMenu (0).getNumItems(), 0);

    r.rows.knobEdited (StepRow::ratchetType, 0, 5);
    std::vector<int> ids;

    const auto menu = r.rows.buildDelaySyncMenu (0);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            ids.push_back (it.getItem().itemID);

    // Id 1 is the free delay and the others are 100 plus the sync value. Each note value is
    // followed directly by its triplet, as in 107 and 115 for 7 and 15.
    EXPECT_EQ (ids, (std::vector<int> { 1, 107, 115, 106, 114, 105, 113, 104, 112, 103, 111, 102, 110, 101, 109, 108, 116 }));

    r.rows.applyDelaySyncMenuResult (0, 103);
    EXPECT_EQ (r.step (0).ratchetDelaySyncValue, 3);
    r.rows.applyDelaySyncMenuResult (0, 111);
    EXPECT_EQ (r.step (0).ratchetDelaySyncValue, 11);

    // Dragging sets a delay in milliseconds, so the note value chosen before must be dropped or it
    // would still apply.
    r.rows.delayDragged (0, 740);
    EXPECT_EQ (r.step (0).ratchetDelaySyncValue, 0);
    EXPECT_EQ (r.step (0).ratchetDelayMs, 740);
}

TEST (StepKnobRows, ANewLaneGetsItsControllerAndZeroInEveryStep)
{
    Rows r (3);

    // Puts a leftover value into a lane that is not in use yet, which has to be cleared when the
    // lane is added.
    for (int i = 0; i < 3; ++i)
        r.step (i).ccLanes[4].ccValue = 99;

    r.step (1).ccLanes[0].ccProb = 0.5f;   // a lane's chance, set on its knob
    r.load();
    // Growing in two calls makes lane index 4 the single lane that the second call adds.
    r.rows.setCcLaneCount (4);
    r.rows.setCcLaneCount (5);
    const auto& bank = r.pattern.banks[0];
    EXPECT_EQ (bank.midiCcLaneCount, 5);
    EXPECT_EQ (bank.bankCcLanes[4].ccNumber, 74);
    EXPECT_EQ (bank.bankCcLanes[4].ccSlew, 0);
    EXPECT_EQ (bank.bankCcLanes[0].ccNumber, 7);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (r.pattern.banks[0].PatternEntries[(size_t) i].ccLanes[4].ccValue, 0);
        EXPECT_EQ (r.pattern.banks[0].PatternEntries[(size_t) i].midiCcLaneCount, 5);
    }

    EXPECT_FLOAT_EQ (r.step (1).ccLanes[0].ccProb, 0.5f);

    // A count above the limit is cut to 8 lanes, and the last of them still gets its controller.
    r.rows.setCcLaneCount (12);
    EXPECT_EQ (bank.midiCcLaneCount, 8);
    EXPECT_EQ (bank.bankCcLanes[7].ccNumber, 73);
}

TEST (StepKnobRows, AlternateMasks)
{
    // The second argument is a bit index from zero. Switching bit 3 on fills the bits below it, 1
    // to 15; switching bit 2 off also clears the bits above it, 15 to 3. These toggles therefore
    // leave no gaps in the mask.
    EXPECT_EQ (toggledAlternateMask (1, 3), 15);   // alternate 4 on: 2 and 3 too
    EXPECT_EQ (toggledAlternateMask (15, 2), 3);   // alternate 3 off: 4 too
    EXPECT_EQ (toggledAlternateMask (3, 1), 1);
    EXPECT_EQ (toggledAlternateMask (0, 1), 3);   // a mask of 0 is 1
}

TEST (StepKnobRows, AlternatesKeepTheirOwnValuesAndStartFromDefaults)
{
    Rows r (2);
    auto& bank = r.pattern.banks[0];
    bank.PatternAlt4Entries.resize (2);
    bank.PatternAlt4Entries[0].velocity = 33;   // left over from an earlier use
    r.load();

    // Ids from 100 carry the alternate's number, so 104 switches alternate 4 on, and 2 and 3 with
    // it.
    r.rows.applyAlternatesMenuResult (0, 104);
    EXPECT_EQ (r.step (0).alternateActiveMask, 15);

    // Each alternate is held twice, in the step's snapshot at index k - 1 and in the bank's list
    // for k. Both must start at the default of 100, even where alternate 4's list still held 33.
    for (int k = 2; k <= 4; ++k)
    {
        EXPECT_EQ (r.step (0).altSnapshots[(size_t) (k - 1)].velocity, 100) << k;
        EXPECT_EQ (alternateList (bank, k)[0].velocity, 100) << k;
    }

    EXPECT_EQ (r.cell (StepRow::alternative, 0).rangeMax, 4);

    r.rows.knobEdited (StepRow::velocity, 0, 20);
    r.rows.knobEdited (StepRow::alternative, 0, 2);
    EXPECT_EQ (r.rows.getShownAlternate (0), 2);
    // The cell now shows alternate 2, while the step's main record keeps the 20 entered for
    // alternate 1.
    EXPECT_EQ (r.cell (StepRow::velocity, 0).value, 100);
    EXPECT_EQ (r.step (0).velocity, 20);

    r.rows.knobEdited (StepRow::velocity, 0, 70);
    EXPECT_EQ (bank.PatternAlt2Entries[0].velocity, 70);
    EXPECT_EQ (r.step (0).velocity, 20);

    r.rows.knobEdited (StepRow::alternative, 0, 1);
    EXPECT_EQ (r.cell (StepRow::velocity, 0).value, 20);

    // Switching alternate 3 off leaves alternates 1 and 2; a step showing 4 shows 2.
    r.rows.knobEdited (StepRow::alternative, 0, 4);
    EXPECT_EQ (r.rows.getShownAlternate (0), 4);
    // The step was showing alternate 4, which goes off together with 3. It falls back to the
    // highest one left, 2, and the cell must be reloaded to show that alternate's 70.
    r.rows.applyAlternatesMenuResult (0, 103);
    EXPECT_EQ (r.step (0).alternateActiveMask, 3);
    EXPECT_EQ (r.rows.getShownAlternate (0), 2);
    EXPECT_EQ (r.cell (StepRow::velocity, 0).value, 70);

    r.rows.applyAlternatesMenuResult (0, 202);
    EXPECT_EQ (r.step (0).alternatePlaybackMode, 1);
}

TEST (StepKnobRows, APrimeCueBankCopiesEveryEditIntoTheOtherBanks)
{
    Rows r (2);
    // Makes bank 0 the source of the copies. The output settings and the active flag given to the
    // other banks below belong to those banks and must survive the copy.
    r.pattern.primeBank = 0;
    r.pattern.banks[2].separateMidiOutput = true;
    r.pattern.banks[2].midiOutChannel = 9;
    r.pattern.banks[3].patternBankActive = false;
    r.load();
    r.rows.knobEdited (StepRow::velocity, 1, 12);

    for (int k = 1; k < 4; ++k)
    {
        // The other banks were never sized here, so the copy has to bring the step count too. The
        // assertion stops the test before the next line indexes an empty vector.
        ASSERT_EQ (r.pattern.banks[(size_t) k].PatternEntries.size(), 2u);
        EXPECT_EQ (r.pattern.banks[(size_t) k].PatternEntries[1].velocity, 12);
    }

    EXPECT_TRUE (r.pattern.banks[2].separateMidiOutput);
    EXPECT_EQ (r.pattern.banks[2].midiOutChannel, 9);
    EXPECT_FALSE (r.pattern.banks[3].patternBankActive);
}
