/*
 * Checks the geometry of a piano keyboard and the marks a piano display derives from a pattern,
 * mostly against tables of expected values. The geometry tests build a keyboard from a width and a
 * height and query it directly. The display tests hand over compiled steps, let two getters supply
 * settings and runtime state, then read the note list or the result of computeMarks. Playing
 * steps, lane notes and held notes are pushed in between reads, so later checks in a test depend
 * on the state its earlier calls left behind. Nothing is painted here: the comparisons are on
 * data.
 */
#include "Panels/Displays/DisplayTestSupport.h"

#include "Panels/Displays/KbDisplayPiano.h"
#include "Widgets/KeyboardGeometry.h"
#include "Widgets/Palette.h"

#include <gtest/gtest.h>

using velto::test::FocusedPattern;
using velto::test::intervalSteps;

namespace
{
    /** A piano display attached to a pattern's settings, 52 keys of 10 pixels. */
    struct PianoFixture
    {
        FocusedPattern pattern;
        KbDisplayPiano piano;

        explicit PianoFixture (FocusedPattern p = {}) : pattern (p)
        {
            piano.setSize (520, 80);
            // Both getters capture the fixture's address and return pointers into its own pattern,
            // so the fixture has to stay where it was built for as long as the piano is read.
            piano.setSequenceSettingsGetter ([this] { return &pattern.settings; });
            piano.setRuntimeStateGetter ([this] { return &pattern.runtime; });
        }
    };

    // Reduces the entries to their notes in list order, closing note included, so that a whole
    // walk can be compared with a plain list of numbers.
    std::vector<int> notesOf (const std::vector<PianoNoteEntry>& list)
    {
        std::vector<int> notes;

        for (const auto& e : list)
            notes.push_back (e.note);

        return notes;
    }
}

TEST (KeyboardGeometry, BlackKeysAndWhiteKeyIndices)
{
    // A black key carries the index of the white key to its right: 1 gives 1, the index of D, and
    // 6 gives 4, the index of G. Octaves below zero must round downwards. Note -1 is a B and gives
    // -1, and -12 gives -7; division that truncates towards zero would put them in the wrong
    // octave.
    const struct
    {
        int note;
        bool black;
        int whiteIndex;
    } cases[] = {
        { 0, false, 0 },
        { 1, true, 1 },
        { 4, false, 2 },
        { 5, false, 3 },
        { 6, true, 4 },
        { 11, false, 6 },
        { 12, false, 7 },
        { 21, false, 12 },
        { 22, true, 13 },
        { 60, false, 35 },
        { 61, true, 36 },
        { 108, false, 63 },
        { 109, true, 64 },
        { -1, false, -1 },
        { -2, true, -1 },
        { -12, false, -7 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isBlackKey (c.note), c.black) << c.note;
        EXPECT_EQ (keyboardWhiteKeyIndex (c.note), c.whiteIndex) << c.note;
    }

    // 88 keys, 52 of them white.
    int whites = 0;

    for (int n = 21; n <= 108; ++n)
        whites += isBlackKey (n) ? 0 : 1;

    EXPECT_EQ (whites, 52);
}

TEST (KeyboardGeometry, KeyRectanglesAndOutlines)
{
    // 520 pixels over 52 white keys make 10 each. The black key comes out at 0.6 of that width and
    // 0.62 of the height, and 0.13 of 62 is 8.06, which the limit cuts to 7.
    const PianoKeyboardGeometry geo (520.0f, 100.0f);
    EXPECT_FLOAT_EQ (geo.whiteWidth, 10.0f);
    EXPECT_FLOAT_EQ (geo.blackWidth, 6.0f);
    EXPECT_FLOAT_EQ (geo.blackHeight, 62.0f);
    EXPECT_FLOAT_EQ (geo.bevel, 7.0f);   // 0.13 of the black key, at most 7
    // At height 20 the black key is 12.4 high and 0.13 of it is 1.612, yet 2 is expected, so a low
    // keyboard does not get the bare product.
    EXPECT_FLOAT_EQ (PianoKeyboardGeometry (520.0f, 20.0f).bevel, 2.0f);

    // Positions count from the lowest key, whose white index is 12. Note 108 has index 63, so it
    // starts at (63 - 12) * 10 = 510 and ends exactly at the right edge.
    EXPECT_EQ (geo.keyBounds (21), juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 100.0f));
    EXPECT_EQ (geo.keyBounds (23), juce::Rectangle<float> (10.0f, 0.0f, 10.0f, 100.0f));
    EXPECT_EQ (geo.keyBounds (108), juce::Rectangle<float> (510.0f, 0.0f, 10.0f, 100.0f));
    // A#0 sits centred on the border of A0 and B0.
    EXPECT_EQ (geo.keyBounds (22), juce::Rectangle<float> (7.0f, 0.0f, 6.0f, 62.0f));

    // The face of D narrows on both sides above the black keys, C only on its right.
    EXPECT_EQ (geo.keyOutline (62).getBounds(), juce::Rectangle<float> (geo.keyX (62), 0.0f, 10.0f, 100.0f));
    // Black keys reach 3 pixels to either side of a border. One pixel into D is therefore cut away
    // by C#, while 5 pixels in lies between C# and D#. C has no black neighbour on its left, so
    // one pixel in still belongs to it, but 9 pixels in falls under C#.
    EXPECT_FALSE (geo.keyOutline (62).contains (geo.keyX (62) + 1.0f, 10.0f));
    EXPECT_TRUE (geo.keyOutline (62).contains (geo.keyX (62) + 5.0f, 10.0f));
    EXPECT_TRUE (geo.keyOutline (60).contains (geo.keyX (60) + 1.0f, 10.0f));
    EXPECT_FALSE (geo.keyOutline (60).contains (geo.keyX (60) + 9.0f, 10.0f));
    // A black key's outline stops above its bevel.
    EXPECT_FLOAT_EQ (geo.keyOutline (61).getBounds().getHeight(), 62.0f - geo.bevel);
}

TEST (KeyboardGeometry, NotesAndVelocitiesUnderThePointer)
{
    const PianoKeyboardGeometry geo (520.0f, 100.0f);

    // Black keys win over the white keys beneath them. A#0 covers x from 7 up to 13 and y up to
    // 62, so (12.9, 61) is note 22 and one pixel lower is B0. Right and bottom edges are
    // exclusive: x = 520 and y = 100 already miss and give -1.
    const struct
    {
        float x, y;
        int note;
    } notes[] = {
        { 0.0f, 99.0f, 21 },
        { 9.9f, 70.0f, 21 },
        { 10.0f, 70.0f, 23 },
        { 7.0f, 10.0f, 22 },
        { 12.9f, 61.0f, 22 },
        { 12.9f, 62.0f, 23 },
        { 6.9f, 10.0f, 21 },
        { 519.0f, 50.0f, 108 },
        { -0.1f, 50.0f, -1 },
        { 520.0f, 50.0f, -1 },
        { 50.0f, 100.0f, -1 },
        { 50.0f, -1.0f, -1 },
    };

    for (const auto& c : notes)
        EXPECT_EQ (geo.noteAtPosition (c.x, c.y), c.note) << c.x << ", " << c.y;

    // Velocity falls from 127 at the top of a key to 1 at its bottom, measured on that key's own
    // height. Halfway down gives 1 + 126 * 0.5 = 64, which is y = 50 on a white key but y = 31 on
    // a black one. Positions beyond the key are clamped, and notes outside 21 to 108 give 1 even
    // at the top.
    const struct
    {
        float y;
        int note;
        int velocity;
    } velocities[] = {
        { 0.0f, 60, 127 },
        { 100.0f, 60, 1 },
        { 50.0f, 60, 64 },
        { -20.0f, 60, 127 },
        { 500.0f, 60, 1 },
        { 62.0f, 61, 1 },
        { 31.0f, 61, 64 },
        { 0.0f, 61, 127 },
        { 0.0f, 20, 1 },
        { 0.0f, 109, 1 },
    };

    for (const auto& c : velocities)
        EXPECT_EQ (geo.velocityAtPosition (c.y, c.note), c.velocity) << c.y << ", " << c.note;

    // A keyboard without height leaves nothing to divide by; the result has to be the lowest
    // velocity.
    EXPECT_EQ (PianoKeyboardGeometry (520.0f, 0.0f).velocityAtPosition (0.0f, 60), 1);
}

TEST (KbDisplayPiano, CompilesTheFocusedPatternOnlyWithBothGetters)
{
    KbDisplayPiano piano;
    int reportedSteps = 0;
    piano.onCompiledStepCount = [&] (int count) { reportedSteps = count; };
    // The steps arrive before either getter is set. They must be kept, because the list asserted
    // below appears once the second getter is there, with no further call to setCompiledPatterns.
    piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);
    EXPECT_TRUE (piano.getNoteList().empty());

    FocusedPattern pattern;
    piano.setSequenceSettingsGetter ([&] { return &pattern.settings; });
    EXPECT_TRUE (piano.getNoteList().empty());
    piano.setRuntimeStateGetter ([&] { return &pattern.runtime; });

    // Each interval is added to the note before it, from the start note 60: 64, 67, then 72. The
    // last entry closes the walk an octave above the start, which is why 72 counts as a root too.
    EXPECT_EQ (notesOf (piano.getNoteList()), (std::vector<int> { 60, 64, 67, 72 }));
    EXPECT_TRUE (piano.getNoteList().back().closing);
    EXPECT_EQ (piano.getRootNotes(), (std::set<int> { 60, 72 }));
    EXPECT_EQ (piano.getStartNote(), 60);
    EXPECT_EQ (reportedSteps, piano.getStepCount());
    EXPECT_GT (reportedSteps, 0);

    // A getter that answers with no object leaves an empty result.
    piano.setRuntimeStateGetter ([] { return (PatternRuntimeState*) nullptr; });
    EXPECT_TRUE (piano.getNoteList().empty());
    EXPECT_EQ (piano.getStartNote(), -1);
    EXPECT_EQ (piano.getStepCount(), 0);
}

TEST (KbDisplayPiano, PassesSplitAFoldedWalkWhereItFallsBack)
{
    PianoFixture f (FocusedPattern().folding (12));
    f.piano.setCompiledPatterns (intervalSteps ({ 7 }), 0);
    const auto& list = f.piano.getNoteList();
    // The checks below index into the list and compare neighbours, so a short or unfolded walk has
    // to stop the test here instead of passing without showing anything.
    ASSERT_GT (list.size(), 4u);
    ASSERT_TRUE (std::any_of (list.begin(), list.end(), [] (const auto& e) { return e.folded; }));

    // The expected passes, counted from the notes: a new pass wherever the rising walk falls.
    std::vector<int> expected { 0 };

    // A fall in pitch opens the next pass. Notes 60, 67, 62, 69 would count as passes 0, 0, 1, 1.
    for (size_t i = 1; i < list.size(); ++i)
        expected.push_back (expected.back() + (list[i].note < list[i - 1].note ? 1 : 0));

    auto marks = f.piano.computeMarks();
    EXPECT_EQ (marks.passes, expected);
    ASSERT_GE (expected.back(), 1);

    // Nothing plays: pass 0 is the current pass, pass 1 the next.
    EXPECT_EQ (marks.currentPass, 0);
    EXPECT_EQ (marks.nextPass, 1);

    for (const auto& [note, km] : marks.keys)
    {
        // A key is looked up by note, so this searches the whole list for an entry with the same
        // note in the wanted pass.
        const auto inPass = [&] (int pass) {
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].note == note && expected[i] == pass)
                    return true;
            return false;
        };

        EXPECT_EQ (km.inCurrent, inPass (0)) << note;
        EXPECT_EQ (km.inNext, inPass (1)) << note;
    }

    // Marks are keyed by note, and a note shared by two entries would collapse into one key. Equal
    // counts therefore also show that no note occurs twice within the first two passes.
    EXPECT_EQ (marks.keys.size(), (size_t) std::count_if (expected.begin(), expected.end(), [] (int p) { return p <= 1; }));

    // While a step of the third pass plays, only that pass is marked.
    const auto third = (int) (std::find (expected.begin(), expected.end(), 2) - expected.begin());
    // The entry's index goes along with the note, and computeMarks must report that same index as
    // the current entry. The pass is then taken from where the entry sits in the walk.
    f.piano.playbackStepChanged (list[(size_t) third].note, third);
    marks = f.piano.computeMarks();
    EXPECT_EQ (marks.currentEntry, third);
    EXPECT_EQ (marks.currentPass, 2);
    EXPECT_EQ (marks.nextPass, -1);

    for (const auto& [note, km] : marks.keys)
        EXPECT_FALSE (km.inNext) << note;

    EXPECT_TRUE (marks.keys.at (list[(size_t) third].note).inCurrent);
}

TEST (KbDisplayPiano, AnUnfoldedWalkIsOnePassWithRootsRestsAndRangeEnds)
{
    PianoFixture f;
    auto steps = intervalSteps ({ 4, 3, 5 });
    steps[2].skipRest = 2;   // the step to G rests
    f.piano.setCompiledPatterns (steps, 0);

    const auto marks = f.piano.computeMarks();
    EXPECT_TRUE (std::all_of (marks.passes.begin(), marks.passes.end(), [] (int p) { return p == 0; }));
    EXPECT_EQ (marks.nextPass, -1);

    ASSERT_EQ (marks.keys.size(), 4u);
    EXPECT_TRUE (marks.keys.at (60).root && marks.keys.at (60).currentPlayed);
    EXPECT_TRUE (! marks.keys.at (64).root && marks.keys.at (64).currentPlayed);
    // A resting step keeps its key in the marks, flagged as a rest and not as played, so the map
    // still holds all four notes.
    EXPECT_TRUE (marks.keys.at (67).currentRest && ! marks.keys.at (67).currentPlayed);
    EXPECT_TRUE (marks.keys.at (72).root);

    // Rising intervals: the range runs from the start note up by the range (two octaves).
    EXPECT_EQ (marks.rangeLow, 60);
    EXPECT_EQ (marks.rangeHigh, 84);

    f.piano.setCompiledPatterns (intervalSteps ({ -4, -3, -5 }), 0);
    // With falling intervals alone the two octaves lie below the start note: 60 - 24 = 36.
    EXPECT_EQ (f.piano.computeMarks().rangeLow, 36);
    EXPECT_EQ (f.piano.computeMarks().rangeHigh, 60);

    f.piano.setCompiledPatterns (intervalSteps ({ 5, -5 }), 0);
    // Intervals in both directions open the range on both sides, 24 semitones down and 24 up from
    // 60.
    EXPECT_EQ (f.piano.computeMarks().rangeLow, 36);
    EXPECT_EQ (f.piano.computeMarks().rangeHigh, 84);
}

TEST (KbDisplayPiano, StartNotesFollowTransposeOrTheSavedOctave)
{
    // With transpose on, the shifts are added to the reference: 60 + 12 + 2 = 74, and 100 + 24 is
    // held at 108. With it off, the note is 12 * (octave + 1) + pitch class, so octave 3 and class
    // 7 give 55. A saved octave of 9 hands the choice to the trigger note. Results off the
    // keyboard move by an octave: 12 becomes 24, and 119 becomes 107.
    const struct
    {
        bool transpose;
        int reference, octaveShift, semitoneShift, savedOctave, trigger, pitchClass, expected;
    } cases[] = {
        { true, 60, 0, 0, 9, -1, 0, 60 },
        { true, 60, 1, 2, 9, -1, 0, 74 },
        { true, 10, 0, 0, 9, -1, 0, 21 },   // the reference is clamped to the keyboard first
        { true, 100, 2, 0, 9, -1, 0, 108 },
        { false, 60, 0, 0, 3, -1, 7, 55 },
        { false, 60, 0, 0, 9, -1, 2, 62 },   // no trigger note: octave 4
        { false, 60, 0, 0, 9, 50, 2, 50 },   // the trigger note's octave
        { false, 60, 0, 0, 0, -1, 0, 24 },   // below the keyboard: an octave up
        { false, 60, 0, 0, 8, -1, 11, 107 },
        { false, 60, 0, 0, 8, -1, 0, 108 },
    };

    for (const auto& c : cases)
    {
        SequenceSettings s;
        s.midiTransposeActive = c.transpose;
        s.midiOctaveShift = c.octaveShift;
        s.midiSemitoneShift = c.semitoneShift;
        s.savedStartingOctave = c.savedOctave;
        PatternRuntimeState r;
        r.referenceNote = c.reference;
        r.currentNote = c.trigger;
        EXPECT_EQ (KbDisplayPiano::startNoteFor (s, r, c.pitchClass), c.expected)
            << c.transpose << " " << c.savedOctave << " " << c.pitchClass;
    }
}

TEST (KbDisplayPiano, LaneMarksTransposeThePatternToEachLaneNote)
{
    PianoFixture f;
    f.piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);
    f.piano.setPolyphonicMode (true);
    // The walk 60, 64, 67, 72 is shifted by each lane's distance from 60. Lane 0 adds 2 and lane 2
    // adds 5, so both reach 69, by way of 67 + 2 and 64 + 5. Lanes holding -1 play nothing.
    f.piano.setLaneNotes ({ { 62, -1, 65, -1 } });

    auto marks = f.piano.computeMarks();
    // Lane 0 plays the pattern from 62, lane 2 from 65.
    for (auto [note, lane, root] : { std::tuple { 62, 0, true }, { 66, 0, false }, { 69, 0, false }, { 74, 0, true }, { 65, 2, true }, { 69, 2, false }, { 72, 2, false }, { 77, 2, true } })
    {
        ASSERT_TRUE (marks.lanes.count (note)) << note;
        EXPECT_TRUE (marks.lanes.at (note)[(size_t) lane].currentPlayed) << note;
        EXPECT_EQ (marks.lanes.at (note)[(size_t) lane].currentRoot, root) << note;
    }

    EXPECT_FALSE (marks.lanes.at (69)[1].currentPlayed);

    // Overlap highlighting merges the lanes into the keys: 69 is played by two lanes.
    f.piano.setOverlapHighlighting (true);
    marks = f.piano.computeMarks();
    EXPECT_TRUE (marks.keys.at (69).currentLane);
    EXPECT_EQ (marks.keys.at (69).currentColour, Palette::pianoNote.darker (0.12f));
    EXPECT_EQ (marks.keys.at (62).currentColour, Palette::pianoRootNote);
}

TEST (KbDisplayPiano, LaneNotesAndPolyphonicNotes)
{
    KbDisplayPiano piano;
    piano.setPolyphonicMode (true);
    // Notes outside the valid range are stored as -1 and leave their lane empty. The latest lane
    // is then 3, the last one given a valid note.
    piano.setLaneNotes ({ { 60, 200, -5, 64 } });
    EXPECT_EQ (piano.getLaneNotes(), (std::array<int, 4> { { 60, -1, -1, 64 } }));
    EXPECT_EQ (piano.getLatestLaneNote(), 64);
    EXPECT_EQ (piano.getLatestLane(), 3);
    EXPECT_EQ (piano.getLaneSteps().size(), 4u);

    // A lane whose note changes forgets its playing step; the others keep theirs.
    piano.setPlayingStep (3, 64, 0);
    piano.setPlayingStep (0, 60, 1);
    piano.setLaneNotes ({ { 60, -1, -1, 65 } });
    EXPECT_EQ (piano.getLaneSteps()[3].step, -1);
    EXPECT_EQ (piano.getLaneSteps()[0].step, 1);

    piano.noteOn (70);
    // The list holds a duplicate, an impossible note and more entries than there are lanes. Note
    // 70 remains the latest although it is not last in the list, because noteOn reported it just
    // before.
    piano.setPolyphonicNotes ({ 65, 70, 65, 300, 1, 2, 3 });
    EXPECT_EQ (piano.getLatestLaneNote(), 70);   // the last note played on

    piano.clearLiveHighlights();
    EXPECT_TRUE (piano.getLaneSteps().empty());
    EXPECT_TRUE (piano.getHeldNotes().empty());
    EXPECT_EQ (piano.getLatestLaneNote(), -1);
    EXPECT_EQ (piano.getLaneNotes(), (std::array<int, 4> { { -1, -1, -1, -1 } }));

    // Leaving polyphonic mode forgets the lanes.
    piano.setPolyphonicNotes ({ 50 });
    piano.setPolyphonicMode (false);
    // A step sent after the mode was switched off must not bring the lanes back.
    piano.setPlayingStep (0, 50, 0);
    EXPECT_TRUE (piano.getLaneSteps().empty());
    EXPECT_EQ (piano.getLatestLaneNote(), -1);
}
