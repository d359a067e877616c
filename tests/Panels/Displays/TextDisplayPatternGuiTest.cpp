/*
 * Checks the text pane that shows a pattern as note names in brackets and can show a help text in
 * its place. Names come from the attached sequence until setNotes supplies notes of its own, and
 * clearNotes goes back to the sequence. The tests follow that text through its line layout, its
 * repaints and its pixels.
 */
#include "support/GuiTestSupport.h"

#include "Panels/Displays/TextDisplayPattern.h"
#include "support/MessageLoop.h"

TEST (TextDisplayPattern, NamesFromTheSequenceOrItsOwnNotes)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7 });
    TextDisplayPattern text;
    text.setSize (300, 60);
    EXPECT_EQ (text.getPatternText(), "[ ]");

    text.setIntervalSequence (&sequence);
    EXPECT_EQ (text.getPatternText(), "[ C E G (C) ]");

    text.setNotes ({ 60, 64, 67 });
    EXPECT_EQ (text.getPatternText(), "[ C E G (C) ]");
    text.setNotes ({ -1, 13, 127, -13 });
    // Names depend on the note modulo 12, wrapped to a positive value: 127 leaves 7, a G, while -1
    // and -13 both become 11, a B.
    EXPECT_EQ (text.getNoteNames(), juce::StringArray ({ "B", "C#", "G", "B" }));

    text.clearNotes();
    EXPECT_EQ (text.getPatternText(), "[ C E G (C) ]");

    sequence.setPitchClasses ({});
    // Calling the listener directly brings the text up to date at once, without running the
    // message loop.
    text.changeListenerCallback (&sequence);
    EXPECT_EQ (text.getPatternText(), "[ ]");
    EXPECT_EQ (text.layOutPatternLines(), juce::StringArray ("[ ]"));
}

TEST (TextDisplayPattern, LongPatternsBreakBetweenTokensUntilTheLastLine)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 });
    TextDisplayPattern text;
    text.setIntervalSequence (&sequence);

    text.setSize (1000, 40);
    EXPECT_EQ (text.layOutPatternLines(), juce::StringArray ("[ C G D A E B F# C# G# D# A# F (C) ]"));

    // Narrow: several lines, every token kept in order, no line wider than the pane
    // unless it is the last line or holds one token.
    text.setSize (90, 200);
    const auto lines = text.layOutPatternLines();
    EXPECT_GT (lines.size(), 2);
    // Joining the lines with single spaces restores the full text, so a break may replace a space
    // but never drop, repeat or split a token.
    EXPECT_EQ (lines.joinIntoString (" "), "[ C G D A E B F# C# G# D# A# F (C) ]");

    // Room for two lines only: the second takes everything left.
    text.setSize (90, 26);
    const auto two = text.layOutPatternLines();
    EXPECT_EQ (two.size(), 2);
    EXPECT_EQ (two.joinIntoString (" "), "[ C G D A E B F# C# G# D# A# F (C) ]");

    // Too low for even one line: still one line.
    text.setSize (90, 8);
    EXPECT_EQ (text.layOutPatternLines().size(), 1);
}

TEST (TextDisplayPatternRepaints, OnlyWhenTheNamesOrTheHelpChanged)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7 });
    TextDisplayPattern text;
    velto::test::OnDesktop desktop (text, { 0, 0, 200, 60 });
    text.setIntervalSequence (&sequence);

    velto::test::RepaintCounter repaints (text);

    // Setting equal pitch classes leaves the names as they were, so what counts is the resulting
    // text and not the fact that a setter was called.
    EXPECT_EQ (repaints.after ([&] { sequence.setPitchClasses ({ 0, 4, 7 }); }), 0);
    EXPECT_EQ (repaints.after ([&] { text.clearNotes(); text.clearHelp(); }), 0);
    EXPECT_GT (repaints.after ([&] { text.showHelp ("Clock", "Sets the\r\nstep length."); }), 0);
    // The same help with its line break is sent again. The comparison has to recognise it even if
    // the pane stores the words in another form, or each repeated call would repaint.
    EXPECT_EQ (repaints.after ([&] { text.showHelp ("Clock", "Sets the\r\nstep length."); }), 0);
    EXPECT_TRUE (text.isShowingHelp());
    EXPECT_GT (repaints.after ([&] { text.clearHelp(); }), 0);
    EXPECT_GT (repaints.after ([&] { text.setNotes ({ 62 }); }), 0);
    EXPECT_GT (repaints.after ([&] { text.clearNotes(); }), 0);
    EXPECT_EQ (repaints.after ([&] { text.clearNotes(); }), 0);
}

TEST (TextDisplayPatternPixels, HelpTooLowForALineDrawsNothing)
{
    TextDisplayPattern text;
    text.setSize (200, 12);
    text.showHelp ("Title", "Some words");
    // The magenta backdrop would show through wherever the pane left a pixel unpainted. Opaque
    // black everywhere means that the background is still filled while title and words are both
    // left out.
    const auto image = velto::test::paintOn (text, juce::Colours::magenta);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colour (0xff000000)) << x << ", " << y;
}
