/*
 * Checks the piano strip by painting it offscreen, driving it with the mouse and counting its
 * repaints. The strip reads the pattern's settings and runtime state through getters, gets the
 * steps, playing notes and rows of other patterns through setters, and turns them into key marks
 * and colours. Pixel tests sample single points and compare them with the palette, blended where a
 * layer is translucent. The repaint tests check that equal input causes no repaint, and that a
 * change of rows repaints an area covering the pixels that differ.
 */
#include "Panels/Displays/DisplayTestSupport.h"
#include "support/GuiTestSupport.h"

#include "Panels/Displays/KbDisplayPiano.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

using velto::test::coloursMatch;
using velto::test::FocusedPattern;
using velto::test::intervalSteps;
using velto::test::over;

namespace
{
    const auto white = juce::Colour (0xffffffff);
    // Red and cornflower stand for a note and a root of the current pass, orange and royal for the
    // same in the next pass.
    const auto red = Palette::pianoNote;
    const auto cornflower = Palette::pianoRootNote;
    const auto orange = Palette::pianoNextNote;
    const auto royal = Palette::pianoNextRootNote;
    const auto green = Palette::pianoPlaying;
    const auto lightGreen = Palette::pianoStackPlaying;

    /** A strip of 52 white keys, 20 pixels each, 100 pixels high. */
    struct Strip
    {
        FocusedPattern pattern;
        KbDisplayPiano piano;
        // Milliseconds read by the piano through setClock, so a test can age a step by adding to
        // it instead of waiting.
        juce::uint32 now = 100000;

        // The getters and the clock capture this, so a Strip must not be copied or moved. pattern
        // is declared before piano and so outlives it.
        explicit Strip (FocusedPattern p = {}) : pattern (p)
        {
            piano.setSize (1040, 100);
            piano.setSequenceSettingsGetter ([this] { return &pattern.settings; });
            piano.setRuntimeStateGetter ([this] { return &pattern.runtime; });
            piano.setClock ([this] { return now; });
        }

        // A spot the piano leaves unpainted would show magenta and fail the comparisons.
        juce::Image picture() { return velto::test::paintOn (piano, juce::Colours::magenta); }

        /** Low on a white key, clear of the black keys, the bottom shade and the held-note dot. */
        juce::Point<int> whiteCentre (int note) const
        {
            const auto r = piano.geometry().keyBounds (note);
            return { (int) r.getCentreX() + 4, 80 };
        }

        juce::Point<int> blackCentre (int note) const
        {
            // Row 25 lies within the black key, while row 80 of whiteCentre lies below it.
            const auto r = piano.geometry().keyBounds (note);
            return { (int) r.getCentreX() + 1, 25 };
        }

        juce::Colour at (const juce::Image& image, juce::Point<int> p) const { return image.getPixelAt (p.x, p.y); }
    };
}

TEST (KbDisplayPianoPixels, PassesRootsAndRestsInTheColourTable)
{
    Strip s;
    // Entry 0 belongs to the Fundamental, so the walk 60, 64, 67, 69, 72 has its entry for 69 at
    // index 3.
    auto steps = intervalSteps ({ 4, 3, 2, 3 });
    steps[3].skipRest = 2;   // the step to A (69) rests
    s.piano.setCompiledPatterns (steps, 0);

    auto image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (60)), cornflower));   // root, current pass
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (64)), red));
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (67)), red));
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (62)), white));   // not in the pattern
    EXPECT_TRUE (coloursMatch (s.at (image, s.blackCentre (61)), Palette::pianoBlackKey));

    // The resting key is hatched in light grey (a point between two hatch lines).
    const auto restKey = s.piano.geometry().keyBounds (69);
    const auto x = (int) restKey.getX() + 10;
    auto y = 80;

    // Hatch lines repeat every 6 pixels along x - y, counted from the key's left edge less its
    // height of 100. The loop goes down until the phase is 3, midway between two lines; the added
    // 6 and second remainder keep a negative phase in range. At y = 80 the phase is 30 % 6 = 0, so
    // it stops at y = 83.
    while ((((x - y) - (int) (restKey.getX() - 100.0f)) % 6 + 6) % 6 != 3)
        ++y;

    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, y), Palette::pianoRestKey));

    // Without MIDI output the same keys turn grey.
    s.piano.setNoOutput (true);
    image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (60)), Palette::pianoSilentRootNote));
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (64)), Palette::pianoSilentNote));
}

TEST (KbDisplayPianoPixels, RangeEndsAreFramedOnWhiteKeysOnly)
{
    Strip s;
    s.piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);   // range 60..84
    auto image = s.picture();
    const auto yellow = Palette::pianoRangeMark.withAlpha (0.6f);
    const auto frameAt = [&] (int note) { return juce::Point<int> ((int) s.piano.geometry().keyX (note) + 1, 80); };

    EXPECT_TRUE (coloursMatch (s.at (image, frameAt (60)), over (cornflower, yellow)));
    EXPECT_TRUE (coloursMatch (s.at (image, frameAt (84)), over (white, yellow)));
    EXPECT_TRUE (coloursMatch (s.at (image, frameAt (62)), white));

    // An end on a black key (C#6) has no frame.
    s.pattern.settings.rangeSemitones = 1;
    s.piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);
    ASSERT_EQ (s.piano.computeMarks().rangeHigh, 85);
    image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.blackCentre (85)), Palette::pianoBlackKey));
    EXPECT_TRUE (coloursMatch (s.at (image, frameAt (84)), white));
}

TEST (KbDisplayPianoPixels, TheNextPassAndBlackKeysDarkenTheirColours)
{
    // Interval 7 from 60 leaves the range 60..72 on its second step, at 74, so the walk has to
    // fold.
    Strip s (FocusedPattern().folding (12));
    s.piano.setCompiledPatterns (intervalSteps ({ 7 }), 0);
    const auto marks = s.piano.computeMarks();
    const auto image = s.picture();

    // The keys come from computeMarks(), so this checks how marks are painted, not which notes the
    // walk reaches. A key in both passes is expected in the current pass's colour.
    for (const auto& [note, km] : marks.keys)
    {
        const auto colour = km.inCurrent ? (km.root ? cornflower : red) : (km.root ? royal : orange);

        if (isBlackKey (note))
            EXPECT_TRUE (coloursMatch (s.at (image, s.blackCentre (note)),
                                       colour.darker (km.inCurrent ? (km.root ? 0.3f : 0.2f) : (km.root ? 0.25f : 0.18f))))
                << note;
        else
            EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (note)), colour)) << note;
    }

    // Makes sure the fold produced a next pass at all, as the loop would also succeed without one.
    EXPECT_TRUE (std::any_of (marks.keys.begin(), marks.keys.end(), [] (const auto& k) { return k.second.inNext; }));
}

TEST (KbDisplayPianoPixels, ThePlayingStepAndItsStackNotes)
{
    Strip s;
    s.piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);
    s.piano.playbackStepChanged (64, 1);
    auto image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (64)), over (red, green.withAlpha (0.75f))));
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (60)), cornflower));

    // A rest or a stop shows no playing key.
    s.piano.playbackStepChanged (-1, -1);
    image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (64)), red));

    // Void-pattern notes and held notes.
    s.piano.setVoidPatternNotes ({ 50, 50 });
    s.piano.noteOn (53);
    image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (50)), over (white, green.withAlpha (0.75f))));
    const auto key = s.piano.geometry().keyBounds (53);
    // Samples the held-note dot 4 pixels above the bottom edge, with a wide tolerance of 40
    // instead of a close match.
    EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) key.getCentreX(), 100 - 4), Palette::pianoHeldNote, 40));
}

TEST (KbDisplayPianoPixels, LaneStepsShowInTheirQuarterUntilTheyAreOld)
{
    Strip s;
    s.piano.setPolyphonicMode (true);
    s.piano.setPlayingStep (1, 64, 0);   // lane 1: the second quarter from the top
    const auto key = s.piano.geometry().keyBounds (64);
    // Each lane has 25 of the key's 100 pixels, so lane 1 spans 25 to 50: row 37 is inside it and
    // row 62 in the next quarter.
    const juce::Point<int> inLane { (int) key.getCentreX() + 3, 37 };
    const juce::Point<int> outside { (int) key.getCentreX() + 3, 62 };

    // The limit is inclusive: a step 600 ms old still shows, and one more millisecond hides it.
    s.now += 600;
    auto image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, inLane), over (white, green.withAlpha (0.82f))));
    EXPECT_TRUE (coloursMatch (s.at (image, outside), white));

    s.now += 1;
    image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, inLane), white));

    // With overlap highlighting the whole key lights, darker for each further lane on it.
    s.piano.setOverlapHighlighting (true);
    s.piano.setPlayingStep (0, 64, 0);
    // Lane 1's step is 601 ms old and no longer counts, so two lanes share the key: one further
    // lane, darkened once by 0.12.
    s.piano.setPlayingStep (2, 64, 3);
    image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, outside), over (white, green.darker (0.12f).withAlpha (0.8f))));
}

TEST (KbDisplayPianoPixels, RowsOfRelatedPatterns)
{
    Strip s;
    s.piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);

    PianoRow feeding;
    feeding.kind = PianoRow::feeding;
    // Notes 50, 55 and 57 lie below the walk, which starts at 60, so the rows' colours fall on
    // plain white keys.
    feeding.soundingNotes = { 50 };
    PianoRow fed;
    fed.kind = PianoRow::fed;
    fed.soundingNotes = { 55 };
    fed.pastNotes = { 57 };
    s.piano.setRows ({ feeding, fed });

    const auto image = s.picture();
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (50)), Palette::pianoFeeding));
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (55)), over (white, green.withAlpha (0.82f))));
    EXPECT_TRUE (coloursMatch (s.at (image, s.whiteCentre (57)), over (white, red.withAlpha (0.76f))));
}

TEST (KbDisplayPianoMouse, PressDragAndReleasePlayNotes)
{
    KbDisplayPiano piano;
    velto::test::OnDesktop desktop (piano, { 0, 0, 1040, 100 });
    velto::test::MouseDriver mouse (piano);
    std::vector<juce::String> calls;
    piano.onNoteOn = [&] (int n, int v) { calls.push_back ("on " + juce::String (n) + " " + juce::String (v)); };
    piano.onVelocityChanged = [&] (int n, int v) { calls.push_back ("vel " + juce::String (n) + " " + juce::String (v)); };
    piano.onNoteOff = [&] (int n) { calls.push_back ("off " + juce::String (n)); };

    const auto c4 = piano.geometry().keyBounds (60);
    const auto x = c4.getX() + 5.0f;

    // Velocity grows with the distance from the bottom edge; the expected values fit 1 + 126 x (1
    // - y / 100), rounded. So 99 and 99.5 both give 2, 80 gives 26 and 90 gives 14.
    mouse.press ({ x, 99.0f }, juce::ModifierKeys::leftButtonModifier);
    mouse.drag ({ x, 99.5f });           // the same velocity: nothing
    mouse.drag ({ x, 80.0f });           // higher on the key: louder
    mouse.drag ({ x, -10.0f });          // off the keyboard: the note ends at once
    mouse.drag ({ x, 90.0f });           // back on a key: a new note
    mouse.drag ({ x + 20.0f, 90.0f });   // onto the next key
    mouse.release ({ x + 20.0f, 90.0f });

    // A slide to another key ends the old note before the new one starts, and leaving the keyboard
    // ends the note without waiting for the release.
    const std::vector<juce::String> expected { "on 60 2", "vel 60 26", "off 60", "on 60 14", "off 60", "on 62 14", "off 62" };
    EXPECT_EQ (calls, expected);

    // The display does not hold the notes itself.
    EXPECT_TRUE (piano.getHeldNotes().empty());
}

TEST (KbDisplayPianoRepaints, OnlyWhenWhatItShowsChanged)
{
    KbDisplayPiano piano;
    FocusedPattern pattern;
    velto::test::OnDesktop desktop (piano, { 0, 0, 1040, 100 });
    piano.setSequenceSettingsGetter ([&] { return &pattern.settings; });
    piano.setRuntimeStateGetter ([&] { return &pattern.runtime; });
    piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);

    // Created after the first pattern is set, so the calls below are measured against a filled
    // display.
    velto::test::RepaintCounter repaints (piano);

    EXPECT_EQ (repaints.after ([&] { piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0); }), 0);
    EXPECT_EQ (repaints.after ([&] { piano.setNoOutput (false); piano.setOverlapHighlighting (false); }), 0);
    EXPECT_EQ (repaints.after ([&] { piano.setVoidPatternNotes ({}); piano.setRows ({}); piano.noteOff (40); }), 0);
    EXPECT_EQ (repaints.after ([&] { piano.setLaneNotes ({ { -1, -1, -1, -1 } }); piano.clearLiveHighlights(); }), 0);
    EXPECT_EQ (repaints.after ([&] { piano.playbackStepChanged (-1, -1); }), 0);

    EXPECT_GT (repaints.after ([&] { piano.setCompiledPatterns (intervalSteps ({ 4, 3, 4 }), 0); }), 0);
    EXPECT_GT (repaints.after ([&] { piano.playbackStepChanged (64, 1); }), 0);
    // Depends on the line before: the step is already shown, so repeating it changes nothing.
    EXPECT_EQ (repaints.after ([&] { piano.playbackStepChanged (64, 1); }), 0);
    EXPECT_GT (repaints.after ([&] { piano.noteOn (40); }), 0);
    EXPECT_GT (repaints.after ([&] { piano.setNoOutput (true); }), 0);
}

TEST (KbDisplayPianoRepaints, ARowChangeRepaintsTheKeysWhosePixelsChange)
{
    // Every pixel that differs between the keyboard before and after a change of rows lies in
    // the area that setRows repaints, and a key that no row touches lies outside it.
    const auto sharing = [] (std::vector<int> notes, std::vector<int> sounding, std::set<int> roots = {}, bool silent = false) {
        PianoRow row;
        row.notes = std::move (notes);
        row.soundingNotes = std::move (sounding);
        row.rootNotes = std::move (roots);
        row.noOutput = silent;
        return row;
    };

    const auto ofKind = [] (int kind, std::vector<int> sounding, std::vector<int> past = {}) {
        PianoRow row;
        row.kind = kind;
        row.soundingNotes = std::move (sounding);
        row.pastNotes = std::move (past);
        return row;
    };

    struct Case
    {
        const char* what;
        std::vector<PianoRow> before, after;
    };

    const Case cases[] = {
        { "another pattern steps", { sharing ({ 60, 64, 67 }, { 60 }), sharing ({ 60, 64 }, { 64 }) }, { sharing ({ 60, 64, 67 }, { 64 }), sharing ({ 60, 64 }, { 64 }) } },
        { "a row's root moves", { sharing ({ 62, 65 }, {}, { 62 }) }, { sharing ({ 62, 65 }, {}, { 65 }) } },
        { "a row falls silent", { sharing ({ 61, 63 }, { 61 }) }, { sharing ({ 61, 63 }, { 61 }, {}, true) } },
        { "a row comes", { sharing ({ 60 }, {}) }, { sharing ({ 60 }, {}), sharing ({ 70, 73 }, { 73 }) } },
        { "a row goes", { sharing ({ 60 }, {}), sharing ({ 70, 73 }, { 73 }) }, { sharing ({ 60 }, {}) } },
        { "the feeding pattern plays another note", { ofKind (PianoRow::feeding, { 50 }) }, { ofKind (PianoRow::feeding, { 52 }) } },
        { "the fed pattern's notes pass", { ofKind (PianoRow::fed, { 55 }, { 57 }) }, { ofKind (PianoRow::fed, { 58 }, { 55, 57 }) } },
    };

    for (const auto& c : cases)
    {
        Strip s;
        s.piano.setCompiledPatterns (intervalSteps ({ 4, 3, 5 }), 0);
        s.piano.setRows (c.before);
        const auto before = s.picture();
        // Must be asked before setRows, because it compares the rows given with those the piano
        // currently holds.
        const auto area = s.piano.areaOfRowChanges (c.after);
        s.piano.setRows (c.after);
        const auto after = s.picture();

        auto changed = 0, outside = 0;

        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    ++changed, outside += area.containsPoint ({ x, y }) ? 0 : 1;

        // Without a changed pixel the next check would pass even for an empty area.
        EXPECT_GT (changed, 0) << c.what;
        EXPECT_EQ (outside, 0) << c.what;
        // Note 84 is in no case's rows, so this rules out an area that simply covers the whole
        // keyboard.
        EXPECT_FALSE (area.containsPoint (s.whiteCentre (84))) << c.what;
    }
}
