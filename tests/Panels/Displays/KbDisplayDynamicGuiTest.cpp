/*
 * Checks the keyboard that shows a pattern's walk: which notes it lists, how it sizes itself into
 * rows, which colours the keys get and when it repaints. Notes come from explicit notes if some
 * are set, otherwise from walking the intervals once per pitch class of the attached sequence.
 * Both ways end on a closing note when intervals are present.
 */
#include "support/GuiTestSupport.h"

#include "Panels/Displays/KbDisplayDynamic.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

using velto::test::coloursMatch;

namespace
{
    // The display keeps a pointer to the sequence, so the sequence is declared first and destroyed
    // last, and the pair must not be copied.
    struct Dynamic
    {
        IntervalSequence sequence;
        KbDisplayDynamic display;

        explicit Dynamic (std::vector<int> pitchClasses)
        {
            sequence.setPitchClasses (pitchClasses);
            display.setIntervalSequence (&sequence);
        }

        juce::Colour colourAt (const juce::Image& image, int note, float yFraction = 0.85f) const
        {
            // yFraction chooses the part of the key: 0.7 of a white key's 54 pixels is row 37,
            // below the black keys, while 0.2 or 0.3 is used on black keys.
            const auto r = display.keyBounds (note);
            return image.getPixelAt ((int) r.getCentreX() + 3, (int) (r.getY() + r.getHeight() * yFraction));
        }
    };
}

TEST (KbDisplayDynamic, WalksTheIntervalsOncePerPitchClassAndCloses)
{
    Dynamic d ({ 0, 4, 7 });
    // Three pitch classes mean three steps: 60 + 4 = 64, + 3 = 67, + 5 = 72. The closing 72 has
    // position 4, counted from 1.
    d.display.setIntervals ({ 4, 3, 5 }, 60);
    EXPECT_EQ (d.display.getNotes(), (std::vector<int> { 60, 64, 67, 72 }));
    EXPECT_EQ (d.display.getLastPosition(), 4);
    EXPECT_EQ (d.display.getHeight(), 54);
    EXPECT_EQ (d.display.getWidth(), 780);

    // Intervals used in turn: five pitch classes over two intervals.
    d.sequence.setPitchClasses ({ 0, 7, 2, 9, 4 });
    // Called by hand, so the result does not depend on when the sequence's change message is
    // delivered.
    d.display.changeListenerCallback (&d.sequence);
    // Five steps alternate between the two intervals, ending with 52 + 7 = 59.
    d.display.setIntervals ({ 7, -5 }, 48);
    EXPECT_EQ (d.display.getNotes(), (std::vector<int> { 48, 55, 50, 57, 52, 59 }));

    // Three octaves need two rows.
    d.sequence.setPitchClasses ({ 0, 0, 0 });
    // A row holds two octaves, so from 48 the second row begins with 72 at y = 54.
    d.display.setIntervals ({ 12 }, 48);
    EXPECT_EQ (d.display.getNotes(), (std::vector<int> { 48, 60, 72, 84 }));
    EXPECT_EQ (d.display.getHeight(), 108);
    EXPECT_EQ (d.display.keyBounds (48).getTopLeft(), juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (d.display.keyBounds (72).getTopLeft(), juce::Point<float> (0.0f, 54.0f));

    // Nothing to walk: an empty keyboard of one row.
    d.display.setIntervals ({}, 60);
    EXPECT_TRUE (d.display.getNotes().empty());
    EXPECT_EQ (d.display.getHeight(), 54);
    d.display.setIntervals ({ 4 }, 60);
    d.display.setIntervalSequence (nullptr);
    EXPECT_TRUE (d.display.getNotes().empty());
}

TEST (KbDisplayDynamic, ExplicitNotesGetAClosingNoteOnlyWithIntervals)
{
    Dynamic d ({ 0, 4, 7 });
    d.display.setNotes ({ 62, 66, 69 });
    EXPECT_EQ (d.display.getNotes(), (std::vector<int> { 62, 66, 69 }));
    EXPECT_EQ (d.display.getLastPosition(), -1);

    // The explicit notes stay and the third interval closes them: 69 + 5 = 74. The start note 60
    // matters again once clearNotes() brings the walk back.
    d.display.setIntervals ({ 4, 3, 5 }, 60);
    EXPECT_EQ (d.display.getNotes(), (std::vector<int> { 62, 66, 69, 74 }));
    EXPECT_EQ (d.display.getLastPosition(), 4);

    d.display.clearNotes();
    EXPECT_EQ (d.display.getNotes(), (std::vector<int> { 60, 64, 67, 72 }));
}

TEST (KbDisplayDynamicPixels, EndNotesBluePlayedNotesRedOthersPlain)
{
    Dynamic d ({ 0, 4, 7 });
    d.display.setIntervals ({ 4, 3, 5 }, 60);
    d.display.setDisplayWidth (700);
    EXPECT_EQ (d.display.getWidth(), 700);
    EXPECT_FLOAT_EQ (d.display.keyBounds (62).getX(), 50.0f);   // 14 keys of 50 pixels, notes kept

    const auto image = velto::test::paintOn (d.display, juce::Colours::magenta);
    EXPECT_TRUE (coloursMatch (d.colourAt (image, 60, 0.7f), Palette::walkEnd));
    EXPECT_TRUE (coloursMatch (d.colourAt (image, 72, 0.7f), Palette::walkEnd));
    EXPECT_TRUE (coloursMatch (d.colourAt (image, 64, 0.7f), Palette::walkNote));
    EXPECT_TRUE (coloursMatch (d.colourAt (image, 62, 0.7f), juce::Colours::white));
    EXPECT_TRUE (coloursMatch (d.colourAt (image, 61, 0.3f), juce::Colours::black));

    // A played black key: red darkened by 0.4.
    d.display.setNotes ({ 60, 63 });
    const auto second = velto::test::paintOn (d.display, juce::Colours::magenta);
    EXPECT_TRUE (coloursMatch (d.colourAt (second, 63, 0.2f), Palette::walkNote.darker (0.4f)));
}

TEST (KbDisplayDynamicPixels, ANoteAtTwoPositionsShowsTwoBands)
{
    Dynamic d ({ 0, 4 });
    d.display.setNotes ({ 60, 64, 60, 67 });
    EXPECT_EQ (d.display.positionsOf (60), (std::vector<int> { 1, 3 }));

    const auto image = velto::test::paintOn (d.display, juce::Colours::magenta);
    const auto r = d.display.keyBounds (60);
    // A separator line at the second band's top edge, in black at alpha 0.4 over blue: the
    // line is one pixel wide on the edge, so the two rows it touches each get part of it.
    const auto x = (int) r.getX() + 3;
    const auto edge = (int) (r.getY() + r.getHeight() / 2.0f);
    const auto blue = Palette::walkEnd;
    const auto line = velto::test::over (blue, juce::Colours::black.withAlpha (0.4f));
    // Summing both rows gives the darkening of one whole line however it is split between them; 3
    // allows for rounding.
    const auto darkening = (blue.getBlue() - image.getPixelAt (x, edge - 1).getBlue())
        + (blue.getBlue() - image.getPixelAt (x, edge).getBlue());
    EXPECT_NEAR (darkening, blue.getBlue() - line.getBlue(), 3);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, edge - 6), blue));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, edge + 6), blue));
}

TEST (KbDisplayDynamicRepaints, OnlyWhenTheNotesChanged)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7 });
    KbDisplayDynamic display;
    velto::test::OnDesktop desktop (display, { 0, 0, 780, 54 });
    display.setIntervalSequence (&sequence);
    display.setIntervals ({ 4, 3, 5 }, 60);
    // Counting starts after the setup, whose repaints would otherwise be included.
    velto::test::RepaintCounter repaints (display);

    EXPECT_EQ (repaints.after ([&] { sequence.setPitchClasses ({ 0, 4, 7 }); }), 0);
    EXPECT_EQ (repaints.after ([&] { display.setIntervals ({ 4, 3, 5 }, 60); display.clearNotes(); }), 0);
    EXPECT_GT (repaints.after ([&] { display.setIntervals ({ 4, 3, 5 }, 61); }), 0);
}
