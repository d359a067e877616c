/*
 * Exercises the interval panel, which turns stored semitone rows into combo boxes and buttons and
 * writes edits back to a pattern block. A fixture connects a panel to a real block and sequence
 * and logs the callbacks in order, so tests can compare both the stored result and the sequence of
 * announcements. Loading sets the widgets from the block; an edit goes the other way, into the
 * block, then to the callbacks and the interval sequence, whose change message arrives later
 * through the message loop. The same loop delivers triggered button clicks, so tests settle it
 * before checking their effects. Rows are numbered from 1, cell positions from 0.
 */
#include "support/GuiTestSupport.h"

#include "Engine/IntervalSequence.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Model/PatternBlockState.h"
#include "Model/PresetSnapshot.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

#include <string>
#include <vector>

namespace
{
    using velto::test::MouseDriver;
    using velto::test::OnDesktop;
    using Shape = IntervalInputComponent::RowShape;

    const juce::String up (juce::CharPointer_UTF8 ("\xe2\x86\x91"));
    const juce::String down (juce::CharPointer_UTF8 ("\xe2\x86\x93"));

    // The remaining fields keep their defaults, so a test built on this varies only the interval
    // and the active flag.
    IntervalInputRow rowOf (int semitones, bool active = true)
    {
        IntervalInputRow row;
        row.semitones = semitones;
        row.active = active;
        return row;
    }

    /** Counts the change messages of the processor's interval sequence. */
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    };

    /** A panel pointed at a real block, with every callback recorded in order. */
    struct Fixture
    {
        // With MIDI transposition off, the root comes from the block's pitch class, 2, which the
        // commit test expects back as both root and fundamental. The callbacks capture this
        // fixture's address, so it must stay where it was built.
        Fixture()
        {
            block.seqSettings.midiTransposeActive = false;
            block.seqSettings.fundamentalPC = 2;
            panel.setSize (600, 300);
            panel.setIntervalSequence (&sequence);
            // The getters return references into the block, so the panel sees the settings as they
            // are when it asks, not as they were at setup.
            panel.setSequenceSettingsGetter ([this]() -> const SequenceSettings& { return block.seqSettings; });
            panel.setRuntimeStateGetter ([this]() -> const PatternRuntimeState& { return block.runtimeState; });
            panel.setOnIntervalsChanged ([this] (const std::vector<int>& iv, int f) { calls.push_back ("intervals"); lastIntervals = iv; lastFundamental = f; });
            panel.setOnEntriesChanged ([this] (const std::vector<IntervalEntry>& s, int root) { calls.push_back ("entries"); lastSteps = s.size(); lastRoot = root; });
            panel.setOnIntervalListChanged ([this] (const std::vector<int>&) { calls.push_back ("list"); });
            panel.onSequenceChanged = [this] { calls.push_back ("sequence"); };
            panel.onIntervalCountChanged = [this] { calls.push_back ("count"); };
            panel.inputState = &block.intervalInput;
            sequence.addChangeListener (&counter);
        }

        // The listener has to come off here: members are destroyed in reverse order, so the
        // counter goes before the sequence that would still point to it.
        ~Fixture() { sequence.removeChangeListener (&counter); }

        // Replaces the rows and refreshes the panel with the loading flag set, so that a widget
        // changing during the refresh does not write back into the block.
        void load (std::vector<IntervalInputRow> rows)
        {
            block.intervalInput.rows = std::move (rows);
            panel.loadingFromModel = true;
            panel.loadFromModel();
            panel.loadingFromModel = false;
        }

        // Counts "sequence" because a commit fires it and publishModel does not; the other three
        // announcements occur in both.
        int commits() const { return (int) std::count (calls.begin(), calls.end(), std::string ("sequence")); }

        // The panel holds pointers to the block and the sequence, so both are declared before it
        // and outlive it.
        PatternBlockState block;
        IntervalSequence sequence;
        ChangeCounter counter;
        IntervalInputComponent panel;
        std::vector<std::string> calls;
        std::vector<int> lastIntervals;
        size_t lastSteps = 0;
        int lastRoot = -1, lastFundamental = -1;
    };
}

TEST (IntervalInputComponent, SemitonesBecomeRowsAndBack)
{
    struct Case
    {
        int stored;
        Shape shape;
        int rebuilt;
        const char* intervalText;
        const char* ottavaText;
    };
    // A shape is interval number, ottava and direction. -19 is 12 + 7 downwards, so interval 7
    // with one ottava. Exact octaves stay octaves: 24 is interval 12 plus one ottava, not a unison
    // plus two, and 13 is the first value to need an ottava. Beyond 36 either way the value is
    // held at the limit, so 37 comes back as 36.
    const Case cases[] = {
        { -19, { 7, 1, false }, -19, "P5  (+7)", "8vb (-1 octave)" },
        { 0, { 13, 0, true }, 0, "Uni  (+0)", "No Ottava" },
        { 12, { 12, 0, true }, 12, "Oct(+12)", "No Ottava" },
        { 13, { 1, 1, true }, 13, "m2  (+1)", "8va (+1 octave)" },
        { 24, { 12, 1, true }, 24, "Oct(+12)", "8va (+1 octave)" },
        { -25, { 1, 2, false }, -25, "m2  (+1)", "15mb (-2 octaves)" },
        { 36, { 12, 2, true }, 36, "Oct(+12)", "15ma (+2 octaves)" },
        { 37, { 12, 2, true }, 36, "Oct(+12)", "15ma (+2 octaves)" },
        { -37, { 12, 2, false }, -36, "Oct(+12)", "15mb (-2 octaves)" },
    };

    Fixture f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (IntervalInputComponent::shapeOf (c.stored), c.shape);

        f.load ({ rowOf (c.stored) });
        EXPECT_EQ (f.panel.getRowShape (1), c.shape);
        // The interval text keeps its plus sign for downward rows too; direction is shown by the
        // arrow and by the ottava wording, 8va against 8vb.
        EXPECT_EQ (f.panel.getIntervalCombo (1).getText(), c.intervalText);
        EXPECT_EQ (f.panel.getOttavaCombo (1).getText(), c.ottavaText);
        EXPECT_EQ (f.panel.getDirectionButton (1).getButtonText(), c.shape.up ? up : down);
        EXPECT_EQ (f.panel.buildIntervalInputState().rows[0].semitones, c.rebuilt);
    }

    // Within -36 to 36 the conversion must lose nothing, which the table's hand-picked values
    // alone would not show.
    for (int s = -36; s <= 36; ++s)
        EXPECT_EQ (IntervalInputComponent::semitonesOf (IntervalInputComponent::shapeOf (s)), s);

    // "Uni" ignores its ottava and direction.
    EXPECT_EQ (IntervalInputComponent::semitonesOf ({ 13, 1, false }), 0);
    // An interval number of 0 lies below the first one and is treated as 1, a minor second.
    EXPECT_EQ (IntervalInputComponent::semitonesOf ({ 0, 0, true }), 1);
}

TEST (IntervalInputComponent, LoadsBetweenOneAndThirtyTwoRowsAndNamesThem)
{
    Fixture f;
    f.load ({ rowOf (-19), rowOf (0), rowOf (3, false), rowOf (25) });
    EXPECT_EQ (f.panel.getIntervalCount(), 4);

    // There is one name more than there are rows, since "F" comes first. The names write "8va" for
    // downward rows as well, unlike the combo box, and the inactive third row still has its name.
    // 25 is 24 + 1, hence m2 with 15ma.
    const std::vector<juce::String> names { "F", "P5 " + down + " 8va", "Uni", "m3 " + up, "m2 " + up + " 15ma" };
    EXPECT_EQ (f.panel.getStepNames(), names);
    EXPECT_TRUE (f.calls.empty()) << "loading fires nothing";

    // An empty model keeps the first row as it was shown.
    f.load ({});
    // This depends on the load before it: the surviving row is still the -19, as interval 7 with
    // one ottava downwards.
    EXPECT_EQ (f.panel.getIntervalCount(), 1);
    EXPECT_EQ (f.panel.getRowShape (1), (Shape { 7, 1, false }));
    EXPECT_FALSE (f.panel.getRemoveButton().isVisible());
    EXPECT_TRUE (f.panel.getIntervalSteps().empty()) << "the cycle is the block's, which the shown row is not part of";

    std::vector<IntervalInputRow> many;

    // The intervals run from 1 to 12 and start over. Row 32 has i = 31, and 31 % 12 + 1 = 8, which
    // shows that the first 32 of the 40 rows are kept.
    for (int i = 0; i < 40; ++i)
        many.push_back (rowOf (i % 12 + 1));

    f.load (many);
    EXPECT_EQ (f.panel.getIntervalCount(), 32);
    EXPECT_FALSE (f.panel.getAddButton().isVisible());
    EXPECT_TRUE (f.panel.getIntervalCombo (32).isVisible());
    EXPECT_EQ (f.panel.getRowShape (32), (Shape { 8, 0, true }));

    // Carried values are clamped on loading.
    IntervalInputRow odd = rowOf (5);
    // The three fields have different outcomes: velocity and ratchet timing stop at their upper
    // limits, 127 and 4, while an out-of-range bank falls back to -1 instead of the nearest valid
    // bank.
    odd.velocity = 300;
    odd.stackBankA = 9;
    odd.ratchetTiming = 7;
    f.load ({ odd });
    const auto built = f.panel.buildIntervalInputState().rows[0];
    EXPECT_EQ (built.velocity, 127);
    EXPECT_EQ (built.stackBankA, -1);
    EXPECT_EQ (built.ratchetTiming, 4);
}

TEST (IntervalInputComponent, CommitWritesTheBlockAndAnnouncesInOrder)
{
    Fixture f;
    // Set before loading to a value the rows do not carry, so a commit that rebuilt the whole
    // input state from the widgets would lose it.
    f.block.intervalInput.midiVelocityEnabled = false;
    f.load ({ rowOf (7), rowOf (5) });

    f.panel.getIntervalCombo (2).setSelectedId (4, juce::sendNotificationSync);   // M3

    EXPECT_EQ (f.calls, (std::vector<std::string> { "intervals", "entries", "list", "sequence" }));
    ASSERT_EQ (f.block.intervalInput.rows.size(), 2u);
    EXPECT_EQ (f.block.intervalInput.rows[1].semitones, 4);
    EXPECT_FALSE (f.block.intervalInput.midiVelocityEnabled) << "the block's velocity-through flag survives an edit";
    EXPECT_EQ (f.lastIntervals, (std::vector<int> { 7, 4 }));
    // Two active rows give three entries, one more than the rows.
    EXPECT_EQ (f.lastSteps, 3u);
    EXPECT_EQ (f.lastRoot, 2);
    EXPECT_EQ (f.lastFundamental, 2);
    // The callbacks have already run synchronously at this point, while the listener has heard
    // nothing. Code that needs the result at once must use the callbacks, not the change message.
    EXPECT_EQ (f.counter.changes, 0) << "change messages arrive through the message loop";
    velto::test::settleMessageLoop (30);
    EXPECT_EQ (f.counter.changes, 1);
    EXPECT_EQ (f.sequence.getPitchClasses(), pitchClassesFromIntervals ({ 7, 4 }, 2));
    EXPECT_EQ (f.panel.getIntervalSteps(), f.sequence.getPitchClasses());

    // Publishing announces the stored model without touching the sequence.
    f.calls.clear();
    f.panel.publishModel();
    EXPECT_EQ (f.calls, (std::vector<std::string> { "intervals", "entries", "list" }));
    velto::test::settleMessageLoop (30);
    EXPECT_EQ (f.counter.changes, 1);

    // While loading, an edit announces the block as stored and leaves it alone.
    f.calls.clear();
    f.panel.loadingFromModel = true;
    // The combo box now shows 1 semitone while the block still holds 7. The announcement carries
    // the block's 7, so listeners never hear of a value that is not stored.
    f.panel.getIntervalCombo (1).setSelectedId (1, juce::sendNotificationSync);
    f.panel.loadingFromModel = false;
    EXPECT_EQ (f.block.intervalInput.rows[0].semitones, 7);
    EXPECT_EQ (f.lastIntervals, (std::vector<int> { 7, 4 }));

    // Without getters root and fundamental are 0; without a block nothing happens.
    f.panel.getSequenceSettings = nullptr;
    f.panel.getRuntimeState = nullptr;
    f.panel.commitToModel();
    EXPECT_EQ (f.lastRoot, 0);
    EXPECT_EQ (f.lastFundamental, 0);
    f.calls.clear();
    f.panel.inputState = nullptr;
    f.panel.commitToModel();
    f.panel.publishModel();
    EXPECT_TRUE (f.calls.empty());
}

TEST (IntervalInputComponent, AddAndRemoveStopAtTheirLimits)
{
    Fixture f;
    f.load ({ rowOf (-19) });
    // triggerClick only posts the click, so the new row appears after the message loop has run.
    f.panel.getAddButton().triggerClick();
    velto::test::settleMessageLoop (20);
    ASSERT_EQ (f.panel.getIntervalCount(), 2);
    EXPECT_EQ (f.panel.getRowShape (2), (Shape { 1, 0, true })) << "a new row starts as m2 up";
    // "count" comes last, so its listener already finds the second row in the block.
    EXPECT_EQ (f.calls, (std::vector<std::string> { "intervals", "entries", "list", "sequence", "count" }));
    EXPECT_EQ (f.block.intervalInput.rows.size(), 2u);

    while (f.panel.getIntervalCount() < 32)
        f.panel.addInterval();

    f.calls.clear();
    // At 32 rows, as at the single row further down, the call must be a complete no-op: an
    // announcement without a change would tell listeners of an edit that never took place.
    f.panel.addInterval();
    EXPECT_EQ (f.panel.getIntervalCount(), 32);
    EXPECT_TRUE (f.calls.empty());

    while (f.panel.getIntervalCount() > 1)
        f.panel.removeInterval();

    f.calls.clear();
    f.panel.removeInterval();
    EXPECT_TRUE (f.calls.empty());
    EXPECT_EQ (f.block.intervalInput.rows.size(), 1u);
}

TEST (IntervalInputComponent, DirectionAndOttavaEditsFollowEachOther)
{
    Fixture f;
    // 19 is interval 7 with one ottava upwards. Flipping the direction gives -19 and has to reword
    // the ottava combo from 8va to 8vb, since its text depends on the direction.
    f.load ({ rowOf (19) });
    f.panel.getDirectionButton (1).triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (f.block.intervalInput.rows[0].semitones, -19);
    EXPECT_EQ (f.panel.getOttavaCombo (1).getText(), "8vb (-1 octave)");
    EXPECT_FALSE ((bool) f.panel.getOttavaCombo (1).getProperties()["ottavaDirUp"]);

    // Ottava ids are one higher than the ottava, so id 3 means two: 7 + 24 = 31, downwards -31.
    f.panel.getOttavaCombo (1).setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.block.intervalInput.rows[0].semitones, -31);

    // "Uni" with an ottava is stored as 0 and reloads without one.
    f.panel.getIntervalCombo (1).setSelectedId (13, juce::sendNotificationSync);
    EXPECT_EQ (f.block.intervalInput.rows[0].semitones, 0);
    // The ottava chosen above is not recoverable from a stored 0, so reloading gives the plain
    // unison shape, pointing up.
    f.panel.loadFromModel();
    EXPECT_EQ (f.panel.getRowShape (1), (Shape { 13, 0, true }));
}

TEST (IntervalInputComponent, CellsStretchOrScrollAndEveryPixelHitsItsOwnRow)
{
    Fixture f;
    // 32 rows fill four columns of eight, so every cell position is in use and can be hit.
    std::vector<IntervalInputRow> rows (32, rowOf (1));
    f.load (rows);

    // Tall: the eight lines stretch; short (down to heights where the lines
    // would overlap or leave the area): the lines keep a 31 px pitch and the
    // rows scroll.
    for (const int height : { 420, 300, 262, 229, 120, 60, 44, 40, 36, 20 })
    {
        SCOPED_TRACE (height);
        f.panel.setSize (600, height);
        const auto& content = f.panel.getRowContent();
        const auto pitch = f.panel.getLinePitch();
        EXPECT_GE (pitch, 31.0f);
        // The content is never shorter than the visible part; when it is taller, the viewport must
        // be able to scroll to the rest.
        EXPECT_GE (content.getHeight(), f.panel.getViewport().getMaximumVisibleHeight());

        if (content.getHeight() > f.panel.getViewport().getMaximumVisibleHeight())
        {
            EXPECT_TRUE (f.panel.getViewport().canScrollVertically());
        }

        for (int position = 0; position < 32; ++position)
        {
            const auto cell = f.panel.getCellBounds (position);
            EXPECT_EQ (cell.getHeight(), 28);

            // Position 7 of a column is its last line. The next position starts at the top of the
            // next column, so comparing the two would be meaningless.
            if (position % 8 != 7)
            {
                EXPECT_LE (cell.getBottom(), f.panel.getCellBounds (position + 1).getY()) << "cells never overlap";
            }

            // Checks each of the 28 pixel rows of a cell, since a rounded pitch could hand a
            // border pixel to the neighbour. ASSERT stops at the first miss instead of reporting
            // hundreds.
            for (int dy = 0; dy < 28; ++dy)
                ASSERT_EQ (f.panel.rowAtPoint ({ cell.getX() + 5, cell.getY() + dy }), position + 1) << "position " << position << " dy " << dy;

            // A rectangle's right edge is exclusive, so this is the first pixel outside the cell.
            EXPECT_EQ (f.panel.rowAtPoint ({ cell.getRight(), cell.getY() + 5 }), -1) << "the gap between columns hits nothing";
            EXPECT_EQ (f.panel.getIntervalCombo (position + 1).getBounds().getY(), cell.getY());
        }

        // Cells start 3 px below the top, so y = 1 lies in the margin above the first row.
        EXPECT_EQ (f.panel.rowAtPoint ({ 5, 1 }), -1);
        EXPECT_EQ (f.panel.rowAtPoint ({ 5, content.getHeight() + 40 }), -1);
    }

    // The stretched pitch is (height - 34) / 7 in floating point.
    f.panel.setSize (600, 400);
    const auto areaHeight = f.panel.getRowContent().getHeight();
    EXPECT_FLOAT_EQ (f.panel.getLinePitch(), (float) (areaHeight - 34) / 7.0f);
    EXPECT_EQ (f.panel.getCellBounds (5).getY(), juce::roundToInt (5.0f * (float) (areaHeight - 34) / 7.0f) + 3);

    // With fewer rows the positions beyond them hit nothing.
    f.load ({ rowOf (1), rowOf (2) });
    // The cell geometry exists for position 2 even though no row uses it, so the hit test has to
    // check the row count itself.
    EXPECT_EQ (f.panel.rowAtPoint (f.panel.getCellBounds (2).getCentre()), -1);
    // Widgets of unused rows are parked far to the left, where they can neither be seen nor catch
    // the mouse.
    EXPECT_EQ (f.panel.getIntervalCombo (3).getX(), -10000);
}

TEST (IntervalInputComponent, ConstructionQueuesNoCommitForLaterBlocks)
{
    // A panel made and pointed at a block before the message loop runs: the
    // widgets' setup must not turn into commits of that block later.
    PatternBlockState first, second;
    first.intervalInput.rows = { rowOf (5), rowOf (-3) };
    second.intervalInput.rows = { rowOf (9) };
    second.intervalInput.midiVelocityEnabled = false;

    IntervalInputComponent panel;
    int announced = 0;
    panel.onSequenceChanged = [&] { ++announced; };
    panel.onIntervalsChanged = [&] (const std::vector<int>&, int) { ++announced; };
    panel.inputState = &first.intervalInput;
    panel.loadFromModel();
    // The widgets still show the first block's two rows. A commit arriving late would write those
    // into the second block, so its single 9 and its cleared velocity flag would both reveal it.
    panel.inputState = &second.intervalInput;

    velto::test::settleMessageLoop (60);
    EXPECT_EQ (announced, 0);
    ASSERT_EQ (second.intervalInput.rows.size(), 1u);
    EXPECT_EQ (second.intervalInput.rows[0].semitones, 9);
    EXPECT_FALSE (second.intervalInput.midiVelocityEnabled);
    EXPECT_EQ (first.intervalInput.rows.size(), 2u);
}

TEST (IntervalInputComponent, DotDragAcrossThreeRowsSwapsThreeTimes)
{
    Fixture f;
    f.load ({ rowOf (1), rowOf (-2), rowOf (15), rowOf (4, false), rowOf (5) });
    OnDesktop onDesktop (f.panel, { 50, 50, 600, 320 });
    MouseDriver mouse (f.panel);
    f.calls.clear();

    // Cell bounds are relative to the scrolled content, while the mouse driver works in panel
    // coordinates; the difference of the two screen positions converts between them.
    const auto origin = f.panel.getRowContent().getScreenPosition() - f.panel.getScreenPosition();
    const auto dotOf = [&] (int position) {
        // The dot sits 19 px into the cell and at half of its 28 px height. The 12 px added during
        // the drag gives y = 26, which is still inside the cell.
        const auto cell = f.panel.getCellBounds (position);
        return (origin + juce::Point<int> (cell.getX() + 19, cell.getY() + 14)).toFloat();
    };

    mouse.press (dotOf (0), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (f.panel.getDragRow(), 1);

    // Down through rows 2, 3 and 4, each reached in the lower half of its cell.
    for (int position = 1; position <= 3; ++position)
        mouse.drag (dotOf (position) + juce::Point<float> (0.0f, 12.0f));

    mouse.release (dotOf (3) + juce::Point<float> (0.0f, 12.0f));

    // Each row crossed is one swap with its neighbour and one commit. The order goes from 1, -2,
    // 15, 4, 5 to -2, 1, 15, 4, 5, then -2, 15, 1, 4, 5 and finally -2, 15, 4, 1, 5, so the
    // dragged row ends in fourth place and the last one is untouched.
    EXPECT_EQ (f.commits(), 3);
    EXPECT_EQ (f.panel.getDragRow(), -1);
    const auto& rows = f.block.intervalInput.rows;
    ASSERT_EQ (rows.size(), 5u);
    EXPECT_EQ (rows[0].semitones, -2);
    EXPECT_EQ (rows[1].semitones, 15);
    EXPECT_EQ (rows[2].semitones, 4);
    EXPECT_FALSE (rows[2].active) << "the inactive row moved up with its flag";
    EXPECT_EQ (rows[3].semitones, 1);
    EXPECT_TRUE (rows[3].active);
    EXPECT_EQ (rows[4].semitones, 5);

    // Shift-click switches a row off: it keeps its name but leaves the steps.
    f.calls.clear();
    mouse.click (dotOf (4), juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.commits(), 1);
    EXPECT_FALSE (f.block.intervalInput.rows[4].active);
    // Five rows plus "F" make six names. Three rows are still active, and with the additional
    // entry that gives four.
    EXPECT_EQ (f.panel.getStepNames().size(), 6u);
    EXPECT_EQ (intervalEntriesFromInput (f.block.intervalInput).size(), 4u);

    // A press beside every dot does nothing.
    f.calls.clear();
    mouse.click (dotOf (0) + juce::Point<float> (40.0f, 0.0f));
    EXPECT_TRUE (f.calls.empty());
}

TEST (IntervalInputComponent, PaintsPaperRowsAndDots)
{
    Fixture f;
    f.load ({ rowOf (7), rowOf (3, false) });
    f.panel.setSize (600, 300);
    const auto image = velto::test::paintOn (f.panel, juce::Colours::black);
    // The content is not scrolled here, so its top left corner coincides with the viewport's
    // position.
    const auto origin = f.panel.getViewport().getPosition();
    const auto activeDot = origin + f.panel.getCellBounds (0).getPosition() + juce::Point<int> (19, 14);
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (activeDot.x, activeDot.y), Palette::intervalActiveDot, 6));

    const auto inactiveDot = origin + f.panel.getCellBounds (1).getPosition() + juce::Point<int> (19, 14);
    // The tolerance is much wider than for the active dot, so a merely paler shade of the same
    // colour would not pass as inactive.
    EXPECT_FALSE (velto::test::coloursMatch (image.getPixelAt (inactiveDot.x, inactiveDot.y), Palette::intervalActiveDot, 40));
}

TEST (IntervalInputComponent, EditsTheProcessorsBlockAndItsSequence)
{
    // The panel on a block of the processor's own preset, announcing through the
    // processor's interval sequence; the edited block goes back into the processor.
    VeltoAudioProcessor processor;
    PresetSnapshot snapshot;
    // The snapshot is a separate copy, so edits to its block stay out of the processor until the
    // snapshot is applied. The sequence, in contrast, is the processor's own and changes at once.
    processor.capturePresetSnapshot (snapshot);
    ASSERT_FALSE (snapshot.blocks.empty());
    // The panel keeps a pointer into this vector element, so the vector must not grow or shrink
    // while the panel is in use.
    auto& block = snapshot.blocks.front();
    block.seqSettings.midiTransposeActive = false;
    block.seqSettings.fundamentalPC = 5;

    IntervalInputComponent panel;
    panel.setSize (600, 300);
    panel.setIntervalSequence (&processor.getIntervalSequence());
    panel.setSequenceSettingsGetter ([&]() -> const SequenceSettings& { return block.seqSettings; });
    panel.setRuntimeStateGetter ([&]() -> const PatternRuntimeState& { return block.runtimeState; });
    panel.inputState = &block.intervalInput;
    panel.loadingFromModel = true;
    panel.loadFromModel();
    panel.loadingFromModel = false;

    panel.addInterval();
    // The new row starts as m2 up. Id 7 makes it +7 immediately, and the posted direction click
    // turns it into -7 once the loop has run.
    panel.getIntervalCombo (panel.getIntervalCount()).setSelectedId (7, juce::sendNotificationSync);
    panel.getDirectionButton (panel.getIntervalCount()).triggerClick();
    velto::test::settleMessageLoop (30);

    const auto expected = collectEntryIntervals (intervalEntriesFromInput (block.intervalInput));
    EXPECT_EQ (expected.back(), -7);
    EXPECT_EQ (processor.getIntervalSequence().getPitchClasses(), pitchClassesFromIntervals (expected, 5));

    processor.applyPresetSnapshot (snapshot);
    // A fresh snapshot is captured, because comparing with the edited one would only show the
    // panel's own writes and not that the processor took them over.
    PresetSnapshot again;
    processor.capturePresetSnapshot (again);
    ASSERT_FALSE (again.blocks.empty());
    EXPECT_EQ (again.blocks.front().intervalInput.rows.size(), block.intervalInput.rows.size());
    EXPECT_EQ (again.blocks.front().intervalInput.rows.back().semitones, -7);
}
