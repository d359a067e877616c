/*
 * Draws the display components with fixed inputs onto offscreen images and saves three pictures.
 * Each pane is filled through its setters, painted at a chosen place on one sheet and captioned;
 * the mandala and an enlarged stretch of the piano get images of their own. Nothing compares
 * pixels: the assertions cover the saving alone.
 */
#include "Panels/Displays/DisplayTestSupport.h"
#include "support/GuiTestSupport.h"

#include "Panels/Displays/KbDisplayDynamic.h"
#include "Panels/Displays/KbDisplayIdentity.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Panels/Displays/MandalaDisplay.h"
#include "Panels/Displays/TextDisplayPattern.h"
#include "Panels/Displays/TextDisplayStats.h"

// Pictures of the display panes with a demonstration pattern playing, written
// to build/shots/ for a person to look at (tools/velto.sh shots runs them).

namespace
{
    void save (const juce::Image& image, const juce::String& name)
    {
        // ASSERT_TRUE needs a function returning void and leaves just this helper, so the test
        // goes on to the next picture after a failed save.
        ASSERT_TRUE (velto::test::saveShotImage (image, name));
    }

    /** The demonstration: a rising pattern C E G B D (range one octave and a
        half, method Finish) whose walk folds back, playing its fourth step. */
    struct Demonstration
    {
        // folding() returns a reference to the temporary, so the member is copied from it before
        // the temporary ends with the full expression.
        velto::test::FocusedPattern pattern { velto::test::FocusedPattern().folding (18) };
        IntervalSequence sequence;
        std::vector<int> intervals { 4, 3, 4, 3 };

        Demonstration() { sequence.setPitchClasses ({ 0, 4, 7, 11, 2, 5, 9 }); }
    };
}

TEST (Shots, DisplayPanes)
{
    // Declared before the displays, which hold pointers and getters into it, so that it is
    // destroyed after them.
    Demonstration demo;
    juce::Image sheet (juce::Image::ARGB, 940, 560, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff1e1f24));
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.setFont (11.0f);

    const auto place = [&] (juce::Component& c, int x, int y, const juce::String& caption) {
        c.setTopLeftPosition (x, y);

        {
            // The saved state ends with this block, which undoes the shifted origin and the clip.
            // Otherwise the caption, placed in sheet coordinates below the component, would be
            // shifted twice and clipped away.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y);
            g.reduceClipRegion (c.getLocalBounds());
            c.paintEntireComponent (g, true);
        }

        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.drawText (caption, x, y + c.getHeight() + 2, 400, 14, juce::Justification::left);
    };

    KbDisplayPiano piano;
    piano.setSize (920, 64);
    piano.setSequenceSettingsGetter ([&] { return &demo.pattern.settings; });
    piano.setRuntimeStateGetter ([&] { return &demo.pattern.runtime; });
    piano.setIntervalSequence (&demo.sequence);
    piano.setCompiledPatterns (velto::test::intervalSteps ({ 4, 3, 4, 3 }), 0);
    // Index 3 is the fourth step, so the note list must be filled by setCompiledPatterns first.
    // Steps from 60 by 4, 3 and 4 reach 71 there.
    piano.playbackStepChanged (piano.getNoteList()[3].note, 3);
    piano.noteOn (48);
    PianoRow fed;
    fed.kind = PianoRow::fed;
    fed.soundingNotes = { 43 };
    fed.pastNotes = { 41 };
    piano.setRows ({ fed });
    place (piano, 10, 10, "piano: step 4 playing, C3 held, a fed pattern on G2 (past F2)");

    KbDisplayPiano poly;
    poly.setSize (920, 64);
    poly.setSequenceSettingsGetter ([&] { return &demo.pattern.settings; });
    poly.setRuntimeStateGetter ([&] { return &demo.pattern.runtime; });
    poly.setCompiledPatterns (velto::test::intervalSteps ({ 4, 3, 5 }), 0);
    poly.setPolyphonicMode (true);
    poly.setLaneNotes ({ { 60, 65, -1, 70 } });
    // Lanes count from 0, so 1 is the caption's lane 2. It starts on 65, and its first interval of
    // 4 gives 69.
    poly.setPlayingStep (1, 69, 1);
    place (poly, 10, 96, "piano, polyphonic: lanes from C4, F4 and A#4, lane 2 playing");

    KbDisplayDynamic dynamic;
    dynamic.setIntervalSequence (&demo.sequence);
    dynamic.setDisplayWidth (300);
    // Seven pitch classes take seven steps, with the four intervals used in turn: 48, 52, 55, 59,
    // 62, 66, 69 and the closing 73. That last note lies beyond the two octaves of one row, so a
    // second row appears.
    dynamic.setIntervals (demo.intervals, 48);
    place (dynamic, 10, 190, "dynamic keyboard: C3 E G B D ... (two rows)");

    KbDisplayDynamic repeated;
    IntervalSequence three;
    three.setPitchClasses ({ 0, 4, 7, 0 });
    repeated.setIntervalSequence (&three);
    repeated.setDisplayWidth (300);
    repeated.setNotes ({ 60, 64, 60, 67 });
    repeated.setIntervals ({ 4, 3, 5 }, 60);
    place (repeated, 330, 190, "dynamic keyboard: C played twice");

    KbDisplayIdentity identity;
    identity.setSize (160, 60);
    identity.setNotes ({ 0, 0, 0, 4, 7, 7, 11, 2 });
    place (identity, 650, 190, "identity keyboard: C three times, G twice");

    TextDisplayStats stats;
    stats.setSize (300, 26);
    stats.setIntervalSequence (&demo.sequence);
    stats.setIntervalList (demo.intervals);
    place (stats, 10, 330, "statistics and pane buttons");

    TextDisplayStats empty;
    empty.setSize (300, 26);
    empty.setPaneStates (true, false, true, false);
    place (empty, 330, 330, "statistics without a pattern, other panes shown");

    TextDisplayPattern text;
    text.setSize (300, 60);
    text.setIntervalSequence (&demo.sequence);
    place (text, 10, 380, "pattern text");

    TextDisplayPattern narrow;
    narrow.setSize (120, 60);
    narrow.setIntervalSequence (&demo.sequence);
    place (narrow, 330, 380, "pattern text, narrow");

    TextDisplayPattern help;
    help.setSize (300, 60);
    help.showHelp ("Clock", "Sets how long each step lasts.\r\nThe knob turns through note values from whole notes to thirty-second triplets.");
    place (help, 470, 380, "help text");

    save (sheet, "displays");

    MandalaDisplay mandala;
    mandala.setIntervalSequence (&demo.sequence);
    mandala.setIntervals (demo.intervals, 60);
    juce::Image picture (juce::Image::ARGB, 660, 660, true);
    {
        juce::Graphics mg (picture);
        mg.fillAll (juce::Colour (0xff1e1f24));
        mg.setOrigin (130, 130);
        // paint() is called directly, so nothing clips the drawing to the component. The margin of
        // 130 pixels lets parts beyond its bounds show, and the rectangle drawn afterwards marks
        // those bounds.
        mandala.paint (mg);
        mg.setColour (juce::Colours::white.withAlpha (0.3f));
        mg.drawRect (mandala.getLocalBounds());
    }
    save (picture, "displays_mandala");

    // The piano strip close up: a folded walk before it plays (current and next
    // pass), a rest, a sharing pattern's notes in stripes, held notes.
    velto::test::FocusedPattern folded (velto::test::FocusedPattern().folding (14));
    KbDisplayPiano close;
    close.setSize (2600, 110);
    close.setSequenceSettingsGetter ([&] { return &folded.settings; });
    close.setRuntimeStateGetter ([&] { return &folded.runtime; });
    auto steps = velto::test::intervalSteps ({ 5, 4, 5, 3 });
    // Entry 0 is the Fundamental's, so entry 2 holds the interval 4: from 60 by 5 to 65, then to
    // 69, which is the key drawn as a rest.
    steps[2].skipRest = 2;
    close.setCompiledPatterns (steps, 0);
    PianoRow sharing;
    sharing.notes = { 48, 50, 52 };
    sharing.rootNotes = { 48 };
    sharing.soundingNotes = { 50 };
    close.setRows ({ sharing });
    close.noteOn (60);
    close.noteOn (61);

    juce::Image detail (juce::Image::ARGB, 940, 130, true);
    {
        juce::Graphics dg (detail);
        dg.fillAll (juce::Colour (0xff1e1f24));
        const auto left = close.geometry().keyX (45);
        // Moves key 45 to 10 pixels from the left edge. At 2600 pixels for 52 white keys each is
        // 50 wide, so the picture holds about 18 of them.
        dg.setOrigin ((int) -left + 10, 10);
        close.paintEntireComponent (dg, true);
    }
    save (detail, "displays_piano_detail");
}
