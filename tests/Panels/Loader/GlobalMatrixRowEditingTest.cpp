/*
 * Runs the Global Matrix row editing over a scene of two patterns and reads the edited rows back.
 * The fixture holds the scene, a live view of it and an edit context; a test fills a MatrixRow by
 * hand, passes it to the Editing functions and compares its fields. For a commit, controlsShowing
 * first derives the control values from the row, so a test alters just the controls it is about.
 * Blocks are numbered from 100: "Lead" is block 100 at index 0, "Bass" block 101 at index 1, and
 * ids such as 1001 or 30001 carry that index.
 */
#include "Model/MatrixVocabulary.h"
#include "Panels/Loader/GlobalMatrixRowEditing.h"
#include "Panels/Loader/GlobalMatrixTestScene.h"

#include <gtest/gtest.h>

namespace
{
    namespace Editing = GlobalMatrixRowEditing;

    /** Two patterns of 16 steps, "Lead" and "Bass", and the alternate-step targets
        the editor would report for "Lead". */
    struct GlobalMatrixRowEdits : ::testing::Test
    {
        GlobalMatrixTestScene world;
        // A step, then its number of alternates: the steps come back as the choices 2, 5 and 9,
        // the highest number, 3, as the amount.
        std::vector<XYLoader::AlternateStepTargetInfo> leadAlternates { { 2, 3 }, { 5, 2 }, { 9, 3 } };

        std::vector<XYLoaderBlock>& blocks = world.blocks;
        std::array<MidiPoolState, numMidiPools>& pools = world.pools;
        // Taken before the constructor body adds the two blocks, yet the tests count on it to know
        // them and to follow later edits of blocks and pools. The view has to read world live; a
        // snapshot would be empty here.
        GlobalMatrixScene scene = world.view();
        GlobalMatrixEditContext context { scene, [this] (juce::int64 id) {
                                             return id == 100 ? leadAlternates
                                                              : std::vector<XYLoader::AlternateStepTargetInfo>();
                                         } };

        GlobalMatrixRowEdits()
        {
            world.addBlock ("Lead", 60, 72);
            world.addBlock ("Bass", 60, 72);
        }

        // The count is reset and then serves as the write index. Entries past the new count keep
        // their old values, and the probabilities are not touched, so they pair up with the new
        // choices by place.
        static void setChoices (MatrixRow& row, std::initializer_list<int> values)
        {
            row.eventChoiceCount = 0;

            for (const auto value : values)
                row.eventChoices[(size_t) row.eventChoiceCount++] = value;
        }

        static std::vector<int> choicesOf (const MatrixRow& row)
        {
            return { row.eventChoices.begin(), row.eventChoices.begin() + row.eventChoiceCount };
        }

        /** The controls as a page build would show them for the row. */
        static GlobalMatrixControlValues controlsShowing (const MatrixRow& row, int targetId)
        {
            GlobalMatrixControlValues controls;
            controls.sourceId = row.sourceId;
            // A stepping source has its cadence in the first detail field, so its detail box shows
            // the second one.
            controls.detailId = Editing::isSteppingSource (row.sourceId) ? row.sourceDetail2Id : row.sourceDetailId;
            controls.cadenceId = row.sourceDetailId;
            controls.destinationId = row.destinationId;
            controls.targetId = targetId;
            controls.behaviourItemId = row.eventBehaviorId + 1;
            controls.amount = row.amount;
            controls.rangeMin = row.rangeMin;
            controls.rangeMax = row.rangeMax;
            return controls;
        }

        static MatrixRow leadOctaveRoute()
        {
            MatrixRow row;
            row.sourceId = MatrixSource::modWheel;
            row.destinationId = MatrixDestination::octShift;
            row.targetTypeId = 1;
            row.targetBlockId = 100;
            return row;
        }
    };
}

TEST_F (GlobalMatrixRowEdits, ACommitKeepsEventChoicesInsideTheRangeOnceEach)
{
    MatrixRow row;
    row.sourceId = 10000;
    row.sourceDetailId = 1;
    row.destinationId = MatrixDestination::velocity;
    setChoices (row, { 10, 200, 10, 50 });
    // Slot 3 belongs to the value 50. The commit drops 200 as out of range and the second 10 as a
    // repeat, which brings 50 to slot 1, so that is where the clamped 180 is looked for.
    row.eventChoiceProbabilities[3] = 180;

    Editing::commit (row, controlsShowing (row, 1), context);
    EXPECT_EQ (choicesOf (row), (std::vector<int> { 10, 50 }));
    EXPECT_EQ (row.eventChoiceProbabilities[1], 100) << "clamped to 0..100";
    EXPECT_EQ (row.eventSelectionMethodId, 1);
    EXPECT_EQ (row.sourceBlockId, 100);
}

TEST_F (GlobalMatrixRowEdits, OctaveShiftRoutesAlwaysHoldTheNeutralZero)
{
    auto row = leadOctaveRoute();
    setChoices (row, { 12, -12 });
    // The missing 0 is added and the list sorted: 12, -12 goes in, -12, 0, 12 comes out. The range
    // becomes the full -24..24, whatever the choices span.
    Editing::commit (row, controlsShowing (row, 1000), context);
    EXPECT_EQ (choicesOf (row), (std::vector<int> { -12, 0, 12 }));
    EXPECT_EQ (row.rangeMin, -24);
    EXPECT_EQ (row.rangeMax, 24);

    // Newly chosen: all 49 transpositions and an amount of 100.
    auto fresh = leadOctaveRoute();
    fresh.destinationId = MatrixDestination::velocity;
    // The flag says that the destination was just chosen, so the stored values give way to the
    // defaults: -24 to 24 with both ends is 24 + 1 + 24 = 49 values.
    Editing::applyDestinationRange (fresh, MatrixDestination::octShift, true, context);
    EXPECT_EQ (fresh.eventChoiceCount, 49);
    EXPECT_EQ (fresh.eventChoices[0], -24);
    EXPECT_EQ (fresh.amount, 100);

    // A stored octave range without choices becomes whole octaves.
    auto stored = leadOctaveRoute();
    // With the flag false the stored range is converted, not replaced: -1, 0 and 1 octaves times
    // 12 semitones.
    stored.rangeMin = -1;
    stored.rangeMax = 1;
    Editing::applyDestinationRange (stored, MatrixDestination::octShift, false, context);
    EXPECT_EQ (choicesOf (stored), (std::vector<int> { -12, 0, 12 }));
}

TEST_F (GlobalMatrixRowEdits, DestinationRangesFollowWhatTheDestinationNames)
{
    // A pool toggle counts the pool's existing patterns and external channels.
    pools[2].sources = { 100, 101, 999 };
    pools[2].sourceExternalChannelMask = (1 << 0) | (1 << 9);
    MatrixRow pool;
    EXPECT_EQ (Editing::applyDestinationRange (pool, 50002, true, context), std::make_pair (1, 4));
    EXPECT_EQ (pool.rangeMax, 4);

    // "Alternate Knob": every step with alternates, amount the highest count.
    MatrixRow alternates;
    alternates.targetTypeId = 1;
    alternates.targetBlockId = 100;
    Editing::applyDestinationRange (alternates, MatrixDestination::alternateKnob, false, context);
    EXPECT_EQ (choicesOf (alternates), (std::vector<int> { 2, 5, 9 }));
    EXPECT_EQ (alternates.amount, 3);
    EXPECT_EQ (alternates.rangeMin, 1);
    EXPECT_EQ (alternates.rangeMax, 3);

    // Offsets on a pattern run over its steps; a MIDI input over the keys.
    MatrixRow offset;
    offset.targetTypeId = 1;
    offset.targetBlockId = 101;
    EXPECT_EQ (Editing::applyDestinationRange (offset, MatrixDestination::offset, true, context), std::make_pair (1, 16));
    EXPECT_EQ (Editing::applyDestinationRange (offset, 30001, true, context), std::make_pair (21, 108));
    // This scene has no madrigals, so a destination that names one gets the smallest range, 1..1,
    // instead of an empty one.
    EXPECT_EQ (Editing::applyDestinationRange (offset, 51003, true, context), std::make_pair (1, 1));
}

TEST_F (GlobalMatrixRowEdits, ACommitTakesTheTargetOrClearsItForDestinationsThatNameTheirOwn)
{
    MatrixRow row;
    auto controls = controlsShowing (row, 1001);
    controls.destinationId = MatrixDestination::velocity;
    controls.rangeMin = 90;   // Range Min above Range Max pushes it along
    controls.rangeMax = 40;
    Editing::commit (row, controls, context);
    EXPECT_EQ (row.targetTypeId, 1);
    EXPECT_EQ (row.targetBlockId, 101);
    EXPECT_EQ (row.rangeMin, 90);
    EXPECT_EQ (row.rangeMax, 90);

    controls.targetId = 9000;   // a missing entry leaves the target
    Editing::commit (row, controls, context);
    EXPECT_EQ (row.targetBlockId, 101);

    controls.destinationId = 30001;   // "Bass MIDI In"
    // A MIDI input destination names its pattern itself: index 1 puts block 101 into
    // destinationBlockId. Both target fields are cleared, though the target control still holds
    // 9000.
    Editing::commit (row, controls, context);
    EXPECT_EQ (row.destinationBlockId, 101);
    EXPECT_EQ (row.targetTypeId, 0);
    EXPECT_EQ (row.targetBlockId, 0);
}

TEST_F (GlobalMatrixRowEdits, AnArmedControllerBoxKeepsTheRowsController)
{
    MatrixRow row;
    row.sourceId = MatrixSource::midiCc;
    row.sourceDetailId = 8;
    auto controls = controlsShowing (row, 1);
    // While the box waits for a controller it shows the learn entry. That value must not reach the
    // row, but the other controls are still committed.
    controls.detailId = MatrixSource::ccDetailLearn;
    controls.amount = 40;

    Editing::commit (row, controls, context);
    EXPECT_EQ (row.sourceDetailId, 8);
    EXPECT_EQ (row.amount, 40);

    // The detail is the controller number, limited to 0..127, plus one: 127 gives 128, -1 counts
    // as 0 and gives 1, 500 counts as 127.
    const struct
    {
        int controller, detail;
    } learned[] = { { 127, 128 }, { 0, 1 }, { -1, 1 }, { 500, 128 } };

    for (const auto& c : learned)
        EXPECT_EQ (Editing::learnedDetail (c.controller), c.detail) << c.controller;
}

TEST_F (GlobalMatrixRowEdits, AToggleRowKeepsItsChosenValueWhenTheChoicesChange)
{
    MatrixRow row;
    row.sourceId = 10000;
    row.sourceDetailId = 1;
    row.destinationId = MatrixDestination::velocity;
    row.eventBehaviorId = 3;
    setChoices (row, { 5, 7, 9 });
    // In a toggle row the amount is a place in the choices, counted from 1: 2 means the value 7.
    row.amount = 2;

    // 7 moves from second to first place, so the amount follows it to 1. The probability list is
    // one short, and the second choice gets 100.
    Editing::takeEventChoices (row, { 7, 9 }, { 50 });
    EXPECT_EQ (row.amount, 1);
    EXPECT_EQ (row.eventChoiceProbabilities[0], 50);
    EXPECT_EQ (row.eventChoiceProbabilities[1], 100);

    Editing::takeEventChoices (row, { 1, 2, 3 }, {});   // 7 is gone: the amount stays in range
    EXPECT_EQ (row.amount, 1);
    Editing::takeEventChoices (row, {}, {});
    EXPECT_EQ (row.amount, 1);
}

TEST_F (GlobalMatrixRowEdits, TheChoiceSummaryNamesUpToTwelveValues)
{
    MatrixRow row;
    EXPECT_EQ (Editing::describeMatrixChoices (row, MatrixDestination::velocity),
               "Choose which destination values are valid for this Pattern-note event");

    setChoices (row, { -12, 0, 7 });
    EXPECT_EQ (Editing::describeMatrixChoices (row, MatrixDestination::octShift), "Selected: -12, 0, +7");

    setChoices (row, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 });
    EXPECT_EQ (Editing::describeMatrixChoices (row, MatrixDestination::velocity), "13 destination values selected");
}

TEST_F (GlobalMatrixRowEdits, TheAmountKnobFollowsTheRowKind)
{
    auto octave = leadOctaveRoute();
    // Out of range on purpose: the knob shows 100 at most, and for an octave route its text is a
    // dash, not a number.
    octave.amount = 250;
    const auto octaveKnob = Editing::amountKnob (octave, context);
    EXPECT_EQ (octaveKnob.value, 100);
    EXPECT_EQ (octaveKnob.textFor (octave, 0), "-");

    MatrixRow stepped;
    stepped.sourceId = MatrixSource::roundRobin;
    stepped.destinationId = MatrixDestination::velocity;
    const auto percent = Editing::amountKnob (stepped, context);
    EXPECT_EQ (percent.textFor (stepped, 25), "+25%");

    stepped.destinationId = MatrixDestination::stackBank;
    const auto [lo, hi] = Editing::valueRange (stepped, scene);
    const auto steps = Editing::amountKnob (stepped, context);
    // Here the knob counts steps, up to half the number of values: 8 values would give 4. The
    // floor of 1 keeps a usable range when there is a single value.
    EXPECT_EQ (steps.maximum, std::max (1, (hi - lo + 1) / 2));
    EXPECT_EQ (steps.textFor (stepped, 2), "+2");

    MatrixRow toggle;
    toggle.sourceId = 10000;
    toggle.sourceDetailId = 1;
    toggle.destinationId = MatrixDestination::octShift;
    toggle.eventBehaviorId = 3;
    // The knob runs over the places of the two choices, and its text shows the value found there:
    // place 2 is 7, signed as a transposition.
    setChoices (toggle, { -12, 7 });
    const auto choice = Editing::amountKnob (toggle, context);
    EXPECT_EQ (choice.maximum, 2);
    EXPECT_EQ (choice.textFor (toggle, 2), "+7");

    MatrixRow random;
    random.sourceId = MatrixSource::random;
    EXPECT_FALSE (Editing::amountKnob (random, context).interactive);
}

TEST_F (GlobalMatrixRowEdits, APageBuildMendsRowsItCannotShowAsStored)
{
    // Making "Bass" a void pattern is what rules out gate length for the row aimed at it; the row
    // falls back to destination 1 and loses its choices.
    blocks[1].kind = patternTypeVoid;
    MatrixRow row;
    row.targetTypeId = 1;
    row.targetBlockId = 101;
    row.destinationId = MatrixDestination::gateLength;
    setChoices (row, { 3 });
    Editing::prepareForPage (row, scene);
    EXPECT_EQ (row.destinationId, 1);
    EXPECT_EQ (row.eventChoiceCount, 0);
    EXPECT_EQ (row.scopeId, 2);

    MatrixRow byRange;
    byRange.sourceId = 10000;
    byRange.sourceDetailId = 1;
    byRange.destinationId = MatrixDestination::velocity;
    // The ends are stored the wrong way round; the choices are still filled in upwards from 60 to
    // 64.
    byRange.rangeMin = 64;
    byRange.rangeMax = 60;
    Editing::prepareForPage (byRange, scene);
    EXPECT_EQ (choicesOf (byRange), (std::vector<int> { 60, 61, 62, 63, 64 }));
    EXPECT_EQ (byRange.eventSelectionMethodId, 1);

    MatrixRow copied;
    // 52004 is the amount of the row at index 4, so the row is reset when pasted there and left as
    // it is at index 5.
    copied.destinationId = 52004;
    EXPECT_EQ (Editing::pastedRow (copied, 4).destinationId, 1) << "a row never drives its own amount";
    EXPECT_EQ (Editing::pastedRow (copied, 5).destinationId, 52004);
}
