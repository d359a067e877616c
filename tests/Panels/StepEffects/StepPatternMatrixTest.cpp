/*
 * Exercises the matrix tab through its combo boxes, knobs and menu results, with no message loop.
 * A test either operates a control and reads the stored row, or writes the stored row and calls
 * rebuildMatrixRows, which corrects the data and refills the controls. Control changes are sent
 * synchronously, so the stored result can be read on the next line. Several tests depend on the
 * order of their steps, because one row's lists are derived from the state of the others.
 */
#include <gtest/gtest.h>

#include "Panels/StepEffects/StepEffects.h"
#include "Model/MatrixVocabulary.h"
#include "support/ComboItems.h"

// The "Matrix" tab without a window: the rows' lists, what a control change
// stores, the ranges and amounts a destination brings, MIDI learn, the row menu's
// actions and the normalisation a rebuild announces.

namespace
{
    using Items = velto::test::ComboItems;
    using velto::test::itemsOf;

    // Ids come in list order. JUCE leaves separators out of the item count, so they do not appear
    // here.
    std::vector<int> idsOf (const juce::ComboBox& box)
    {
        std::vector<int> ids;

        for (int i = 0; i < box.getNumItems(); ++i)
            ids.push_back (box.getItemId (i));

        return ids;
    }

    std::vector<int> choicesOf (const MatrixRow& row)
    {
        return { row.eventChoices.begin(), row.eventChoices.begin() + row.eventChoiceCount };
    }

    struct MatrixFixture : ::testing::Test
    {
        // The panel keeps the address of this pattern, so the pattern is declared first and
        // outlives it.
        StepFxPattern pattern;
        std::unique_ptr<StepEffects> panel;
        std::vector<int> intervalSteps { 0, 4, 7, 11 };
        int changes = 0;

        void SetUp() override
        {
            panel = std::make_unique<StepEffects> (&pattern);
            panel->setSize (640, 330);
            // The getter reads the member at the time of the call, so a test can change
            // intervalSteps after setup.
            panel->setIntervalStepsGetter ([this] { return intervalSteps; });
            panel->onChanged = [this] { ++changes; };
            panel->setTab (StepFxTab::patternMatrix);
        }

        StepMatrixRowControls& row (int i) { return panel->getPatternMatrix().getMatrixRowControls (i); }
        MatrixRow& stored (int i) { return pattern.patternMatrix[(size_t) i]; }

        void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
        void turn (CircleKnob& knob, int v) { knob.setSliderValue (v, juce::sendNotificationSync); }
    };
}

TEST_F (MatrixFixture, ListsOfferWhatTheRowAndTheOtherRowsAllow)
{
    EXPECT_EQ (itemsOf (row (0).source), (Items { { 1, "-" }, { 2, "Midi CC" }, { 3, "Random" }, { 10, "Round Robin" }, { 11, "Pendulum" }, { 4, "Midi Aftertouch" }, { 5, "Midi Velocity" }, { 6, "Sustain Pedal" }, { 7, "Expression Pedal" }, { 8, "Mod Wheel" }, { 9, "Pitch Bend" } }));
    // The order is that of the list, not of the numbers: 20 stands between 14 and 15. 10 is
    // missing because a row that still stores it is reset.
    EXPECT_EQ (idsOf (row (0).destination), (std::vector<int> { 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 20, 15, 16, 17, 18, 19 }));

    // "Trig" and "Ratchet" only for the destinations they can drive.
    choose (row (0).source, MatrixSource::roundRobin);

    // Where the two entries are not offered, ids 2 and 3 drop out and the rest keep their ids, so
    // a stored 4 or 5 means the same for both kinds of destination.
    for (auto [destination, offered] : { std::pair { 1, true }, { 4, true }, { 5, true }, { 7, false }, { 15, false }, { 13, false } })
    {
        choose (row (0).destination, destination);
        const auto ids = idsOf (row (0).detail1);
        const auto expected = offered ? std::vector<int> { 1, 2, 3, 4, 5 } : std::vector<int> { 1, 4, 5 };
        EXPECT_EQ (ids, expected) << destination;
    }

    // The counts run to the interval step count; a stored count above it is added.
    EXPECT_EQ (idsOf (row (0).detail2), (std::vector<int> { 1, 2, 3, 4 }));
    // Writes past the controls, as loaded data would. There are four interval steps, so 7 has to
    // be added to the list or the box could not show what is stored.
    stored (0).sourceDetail2Id = 7;
    panel->getPatternMatrix().rebuildMatrixRows();
    EXPECT_EQ (idsOf (row (0).detail2), (std::vector<int> { 1, 2, 3, 4, 7 }));
    EXPECT_EQ (row (0).detail2.getSelectedId(), 7);

    // Lane amounts: only other rows with a usable source, after one separator.
    struct Source
    {
        int row, source, detail;
    };

    // Rows 1 and 4 are usable: a MIDI CC row with a controller and a mod wheel row. Row 2 holds
    // 9000 instead of a controller and row 3 is random, so neither is offered.
    for (const auto& s : { Source { 1, 2, 6 }, Source { 2, 2, 9000 }, Source { 3, 3, 1 }, Source { 4, 8, 1 } })
    {
        stored (s.row).sourceId = s.source;
        stored (s.row).sourceDetailId = s.detail;
    }

    panel->getPatternMatrix().rebuildMatrixRows();
    auto ids = idsOf (row (0).destination);
    // A lane reference is 40000 plus the row index, while the visible name counts from one: row 4
    // gives 40004 and "Lane 5".
    EXPECT_EQ (std::vector<int> (ids.end() - 2, ids.end()), (std::vector<int> { 40001, 40004 }));
    EXPECT_EQ (row (0).destination.getItemText (row (0).destination.getNumItems() - 1), "Lane 5 Source Amount");
    EXPECT_EQ (idsOf (row (1).destination).back(), 40004);

    // A referenced row that stops being usable turns the reference into "-".
    choose (row (0).destination, 40001);
    EXPECT_EQ (stored (0).destinationId, 40001);
    // Random is not a usable source for a reference, so this change to row 1 must also reset row
    // 0, which points to it.
    choose (row (1).source, MatrixSource::random);
    EXPECT_EQ (stored (0).destinationId, 1);
}

TEST_F (MatrixFixture, DestinationsBringTheirRangesChoicesAndAmounts)
{
    struct Case
    {
        int destination, rangeMin, rangeMax, choices, amount;
    };

    // The amount is set once and carried through the cases, so their order matters. The 40
    // survives the four destinations without choices; the first one with a choice list replaces it
    // with 100.
    turn (row (0).amount, 40);

    for (const auto& c : { Case { 4, 0, 127, 0, 40 }, Case { 5, 10, 100, 0, 40 }, Case { 14, 1, 4, 0, 40 }, Case { 16, -500, 500, 0, 40 },
                           Case { 15, -24, 24, 49, 100 }, Case { 18, 0, 1, 49, 100 } })
    {
        choose (row (0).destination, c.destination);
        EXPECT_EQ (stored (0).destinationId, c.destination);
        EXPECT_EQ (stored (0).rangeMin, c.rangeMin) << c.destination;
        EXPECT_EQ (stored (0).rangeMax, c.rangeMax) << c.destination;
        EXPECT_EQ (stored (0).eventChoiceCount, c.choices) << c.destination;
        EXPECT_EQ (stored (0).amount, c.amount) << c.destination;
    }

    // Range knobs keep min <= max and stay inside the destination's range.
    choose (row (0).destination, 4);
    turn (row (0).rangeMin, 90);
    turn (row (0).rangeMax, 30);
    // The later edit wins: lowering the maximum to 30 pulls the minimum down from 90 with it.
    EXPECT_EQ (std::pair (stored (0).rangeMin, stored (0).rangeMax), std::pair (30, 30));

    // An "Oct Shift" row loaded without choices and with the old octave range -1..1.
    stored (1).destinationId = 15;
    // The old range counts octaves and the choices count semitones, so -1, 0 and 1 become -12, 0
    // and 12.
    stored (1).rangeMin = -1;
    stored (1).rangeMax = 1;
    panel->getPatternMatrix().rebuildMatrixRows();
    EXPECT_EQ (choicesOf (stored (1)), (std::vector<int> { -12, 0, 12 }));
    // A destination with a choice list shows the Choose button in place of the range knobs.
    EXPECT_TRUE (row (1).choose.isVisible());
    EXPECT_FALSE (row (1).rangeMin.isVisible());

    // Stored choices without 0 get it back, sorted.
    stored (1).eventChoices[0] = 7;
    stored (1).eventChoices[1] = -5;
    // The count goes from 2 to 3 in the rebuild, because the missing 0 is inserted between -5 and
    // 7.
    stored (1).eventChoiceCount = 2;
    panel->getPatternMatrix().rebuildMatrixRows();
    EXPECT_EQ (choicesOf (stored (1)), (std::vector<int> { -5, 0, 7 }));

    // "Alternate Knob": the steps whose alternates go beyond the first, and their largest count.
    auto& entries = pattern.banks[0].PatternEntries;
    entries.resize (4);
    // The count follows the highest bit set, not the number of bits: 0b0101 has two bits set but
    // reaches alternate 3. Step numbers count from one, so indices 1 and 3 are reported as 2 and
    // 4.
    entries[1].alternateActiveMask = 0b0011;
    entries[3].alternateActiveMask = 0b0101;
    intervalSteps = { 0, 1, 2, 3 };
    // The records were changed behind the panel's back, so it has to read them again before the
    // destination is chosen.
    panel->reloadFromModel (false);
    choose (row (2).destination, 19);
    EXPECT_EQ (panel->getPatternMatrix().getAlternateKnobSteps (2), (std::vector<int> { 2, 4 }));
    EXPECT_EQ (panel->getPatternMatrix().getAlternateKnobCount (2), 3);
    EXPECT_EQ (choicesOf (stored (2)), (std::vector<int> { 2, 4 }));
    // For this destination the amount is an alternate number, and it starts at the largest one
    // available.
    EXPECT_EQ (stored (2).amount, 3);
    EXPECT_EQ (row (2).amount.valueToText (2), "A2");

    choose (row (2).bankTarget, 3);   // bank B holds no alternates
    EXPECT_TRUE (panel->getPatternMatrix().getAlternateKnobSteps (2).empty());
    EXPECT_EQ (stored (2).eventChoiceCount, 0);
}

TEST_F (MatrixFixture, AmountKnobFollowsSourceAndDestination)
{
    struct Case
    {
        int source, destination, amountBefore;
        double low, high;
        bool interactive;
        int amount;
        juce::String text;
    };

    // The limits depend on both ends of the row. Stepping sources 10 and 11 show signed texts, as
    // a percentage for destination 4 and as plain steps for 7 and 18. An amount outside the limits
    // is clamped: 30 becomes 4 within -4 to 4, and -50 becomes -1 within -1 to 1. The random
    // source, 3, keeps its amount but locks the knob.
    for (const auto& c : { Case { 2, 4, 60, -100, 100, true, 60, "60" },
                           Case { 3, 4, 60, -100, 100, false, 60, "60" },
                           Case { 10, 4, 30, -100, 100, true, 30, "+30%" },
                           Case { 11, 7, 30, -4, 4, true, 4, "+4" },
                           Case { 10, 18, -50, -1, 1, true, -1, "-1" },
                           Case { 2, 15, -70, -100, 100, true, -70, "-70" } })
    {
        // Starting from a default row keeps the amount and range of the previous case out of this
        // one.
        stored (0) = MatrixRow();
        stored (0).sourceId = c.source;
        // A MIDI CC row needs a controller as its detail; the other sources take the first entry.
        stored (0).sourceDetailId = c.source == 2 ? 8 : 1;
        stored (0).destinationId = c.destination;
        stored (0).amount = c.amountBefore;
        panel->getPatternMatrix().rebuildMatrixRows();
        auto& knob = row (0).amount;
        EXPECT_DOUBLE_EQ (knob.getSlider().getMinimum(), c.low) << c.source << " " << c.destination;
        EXPECT_DOUBLE_EQ (knob.getSlider().getMaximum(), c.high) << c.source << " " << c.destination;
        EXPECT_EQ (knob.isInteractive(), c.interactive) << c.source << " " << c.destination;
        EXPECT_EQ (stored (0).amount, c.amount) << c.source << " " << c.destination;
        EXPECT_EQ (knob.valueToText (c.amount), c.text) << c.source << " " << c.destination;
    }

    EXPECT_EQ (row (0).amount.valueToText (0), "-");

    // A stepping source never starts at amount 0.
    stored (0) = MatrixRow();
    panel->getPatternMatrix().rebuildMatrixRows();
    choose (row (0).source, MatrixSource::pendulum);
    EXPECT_EQ (stored (0).amount, 1);
}

TEST_F (MatrixFixture, LearnArmsOneRowOfThePatternAndFillsIt)
{
    // Nothing armed: refused.
    EXPECT_FALSE (panel->getPatternMatrix().applyLearnedCc (20));

    struct Case
    {
        int controller, detail;
    };

    // Controllers 0 to 127 are stored as ids 1 to 128. Numbers outside that range are clamped
    // first: 300 becomes 127 and is stored as 128, and -4 becomes 0 and is stored as 1.
    for (const auto& c : { Case { 0, 1 }, Case { 127, 128 }, Case { 300, 128 }, Case { -4, 1 } })
    {
        choose (row (3).source, MatrixSource::midiCc);
        choose (row (3).detail2, MatrixSource::ccDetailLearn);
        EXPECT_EQ (panel->getPatternMatrix().getArmedLearnRow(), 3);
        // Taken after arming, so that changes announced by the two choices above are not mistaken
        // for the learned one.
        const auto before = changes;
        EXPECT_TRUE (panel->getPatternMatrix().applyLearnedCc (c.controller)) << c.controller;
        EXPECT_EQ (stored (3).sourceDetailId, c.detail) << c.controller;
        EXPECT_EQ (row (3).detail2.getSelectedId(), c.detail) << c.controller;
        EXPECT_GT (changes, before);
        // Learning is used up by one controller; the next one needs the row to be armed again.
        EXPECT_EQ (panel->getPatternMatrix().getArmedLearnRow(), -1);
    }

    // While armed, another control of the row stores the controller it had, never "Learn".
    choose (row (3).detail2, 12);
    choose (row (3).detail2, MatrixSource::ccDetailLearn);
    // Choosing "Learn" changes what the box shows, not what is stored, so the old controller
    // remains if nothing is learned.
    EXPECT_EQ (stored (3).sourceDetailId, 12);
    turn (row (3).amount, 55);
    EXPECT_EQ (stored (3).amount, 55);
    EXPECT_EQ (stored (3).sourceDetailId, 12);
    choose (row (5).source, MatrixSource::modWheel);   // another row's source change rebuilds every row
    EXPECT_EQ (row (3).detail2.getSelectedId(), MatrixSource::ccDetailLearn);
    EXPECT_EQ (stored (3).sourceDetailId, 12);
    EXPECT_EQ (panel->getPatternMatrix().getArmedLearnRow(), 3);

    // Arming another row replaces the first, which shows its controller again.
    choose (row (6).source, MatrixSource::midiCc);
    choose (row (6).detail2, MatrixSource::ccDetailLearn);
    EXPECT_EQ (panel->getPatternMatrix().getArmedLearnRow(), 6);
    EXPECT_EQ (row (3).detail2.getSelectedId(), 12);

    // Showing another pattern disarms: its row 6 does not take the next controller.
    StepFxPattern other;
    // Row 6 is the index still armed from the first pattern, and here too it is a MIDI CC row, so
    // a leftover arming would overwrite its 40.
    other.patternMatrix[6].sourceId = MatrixSource::midiCc;
    other.patternMatrix[6].sourceDetailId = 40;
    panel->setModel (&other);
    EXPECT_EQ (panel->getPatternMatrix().getArmedLearnRow(), -1);
    EXPECT_FALSE (panel->getPatternMatrix().applyLearnedCc (9));
    EXPECT_EQ (other.patternMatrix[6].sourceDetailId, 40);

    // Changing the armed row's source disarms it at once.
    choose (row (1).source, MatrixSource::midiCc);
    choose (row (1).detail2, MatrixSource::ccDetailLearn);
    choose (row (1).source, MatrixSource::modWheel);
    EXPECT_EQ (panel->getPatternMatrix().getArmedLearnRow(), -1);
}

TEST_F (MatrixFixture, RowMenuActivatesClearsCopiesAndPastes)
{
    // Turns the menu into pairs of text and enabled flag, with "-" for a separator, so that order
    // and state are compared in one go.
    const auto texts = [this] (int r) {
        std::vector<std::pair<juce::String, bool>> lines;

        const auto menu = panel->getPatternMatrix().getMatrixRowMenu (r);

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            lines.emplace_back (it.getItem().isSeparator ? "-" : it.getItem().text, it.getItem().isEnabled);

        return lines;
    };

    using Lines = std::vector<std::pair<juce::String, bool>>;
    // Paste is disabled because no row has been copied yet. The result ids used below are 1 for
    // activating or deactivating, 2 for clearing, 3 for copying and 4 for pasting.
    EXPECT_EQ (texts (2), (Lines { { "Deactivate", true }, { "-", true }, { "Clear", true }, { "-", true }, { "Copy", true }, { "Paste", false } }));

    panel->getPatternMatrix().handleMatrixRowMenuResult (2, 1);
    EXPECT_FALSE (stored (2).enabled);
    // JUCE stores a component's alpha in 8 bits, so the value read back can differ slightly from
    // the one set.
    EXPECT_NEAR (row (2).source.getAlpha(), StepPatternMatrix::disabledMatrixRowAlpha, 0.005f);
    // The menu button keeps its full alpha, as it is the way to activate the row again.
    EXPECT_FLOAT_EQ (row (2).menuButton.getAlpha(), 1.0f);
    EXPECT_EQ (texts (2).front().first, "Activate");

    // Row 4 refers to row 2's amount; copied and pasted into row 2 it would refer to itself.
    stored (2).sourceId = MatrixSource::modWheel;
    // Row 4's reference to row 2 survives the rebuild below only because row 2 has just been given
    // a usable source.
    stored (4).sourceId = MatrixSource::midiCc;
    stored (4).sourceDetailId = 3;
    stored (4).destinationId = 40002;
    stored (4).amount = 25;
    panel->getPatternMatrix().rebuildMatrixRows();
    panel->getPatternMatrix().handleMatrixRowMenuResult (4, 3);
    EXPECT_TRUE (texts (4).back().second);
    const auto before = changes;
    panel->getPatternMatrix().handleMatrixRowMenuResult (2, 4);
    EXPECT_GT (changes, before);
    EXPECT_EQ (stored (2).sourceDetailId, 3);
    EXPECT_EQ (stored (2).amount, 25);
    // The rest of the row is pasted as copied; just the reference to itself is replaced by "-", id
    // 1.
    EXPECT_EQ (stored (2).destinationId, 1);

    panel->getPatternMatrix().handleMatrixRowMenuResult (4, 2);
    EXPECT_EQ (stored (4).sourceId, 1);
    EXPECT_EQ (stored (4).destinationId, 1);
    EXPECT_EQ (row (4).source.getSelectedId(), 1);

    // Without a model nothing is built or changed.
    panel->setModel (nullptr);
    EXPECT_EQ (panel->getPatternMatrix().getMatrixRowMenu (0).getNumItems(), 0);
    // No result to check here: the call only has to return without touching a row that does not
    // exist.
    panel->getPatternMatrix().handleMatrixRowMenuResult (0, 2);
    EXPECT_FALSE (panel->getPatternMatrix().applyLearnedCc (3));
}

TEST_F (MatrixFixture, RebuildAnnouncesWhatItNormalised)
{
    // Setup may already have announced changes. From zero, a rebuild of valid rows must stay
    // silent, or showing the tab would count as an edit.
    changes = 0;
    panel->getPatternMatrix().rebuildMatrixRows();
    EXPECT_EQ (changes, 0);

    struct Case
    {
        const char* what;
        // Breaks a valid row in the way the case names; mended then tells whether the rebuild
        // repaired it.
        std::function<void (MatrixRow&)> spoil;
        std::function<bool (const MatrixRow&)> mended;
    };

    // A range that does not fit is replaced by one that does: -3 to 40 becomes 1 to 8 for
    // destination 7. A retired destination loses its amount as well as its id, since 9 would mean
    // nothing without it.
    const std::vector<Case> cases {
        { "stored learn sentinel", [] (MatrixRow& r) { r.sourceId = 2; r.sourceDetailId = 9001; },
          [] (const MatrixRow& r) { return r.sourceDetailId == 9000; } },
        { "unknown destination", [] (MatrixRow& r) { r.destinationId = 777; }, [] (const MatrixRow& r) { return r.destinationId == 1; } },
        { "unknown source", [] (MatrixRow& r) { r.sourceId = 55; }, [] (const MatrixRow& r) { return r.sourceId == 1; } },
        { "range outside the destination", [] (MatrixRow& r) { r.destinationId = 7; r.rangeMin = -3; r.rangeMax = 40; },
          [] (const MatrixRow& r) { return r.rangeMin == 1 && r.rangeMax == 8; } },
        { "retired destination", [] (MatrixRow& r) { r.destinationId = 10; r.amount = 9; },
          [] (const MatrixRow& r) { return r.destinationId == 1 && r.amount == 0; } },
    };

    for (const auto& c : cases)
    {
        // The default row is rebuilt once before it is spoiled, so whatever that rebuild announces
        // falls before the counter is reset. The single change counted afterwards then comes from
        // the repair.
        stored (5) = MatrixRow();
        panel->getPatternMatrix().rebuildMatrixRows();
        c.spoil (stored (5));
        changes = 0;
        panel->getPatternMatrix().rebuildMatrixRows();
        EXPECT_TRUE (c.mended (stored (5))) << c.what;
        EXPECT_EQ (changes, 1) << c.what;
    }

    // Polyphonic input has no "Pattern Bank" destination: such rows are reset.
    stored (6).destinationId = 3;
    // The destination was valid until this switch, so the rebuild must check stored rows against
    // the current input handling, and must drop id 3 from the list as well.
    pattern.midiInputHandling = 1;
    panel->getPatternMatrix().rebuildMatrixRows();
    EXPECT_EQ (stored (6).destinationId, 1);
    const auto ids = idsOf (row (6).destination);
    EXPECT_EQ (std::count (ids.begin(), ids.end(), 3), 0);
}
