/*
 * Checks the one-octave keyboard that colours each pitch class by how often it occurs. The counts
 * come from explicit notes while these are set, otherwise from the attached sequence, and the heat
 * colour is derived from them. The pixel test then looks for that colour blended over the keys.
 */
#include "support/GuiTestSupport.h"

#include "Panels/Displays/KbDisplayIdentity.h"
#include "Widgets/Palette.h"

using velto::test::coloursMatch;

namespace
{
    // The stops of the heat scale as the cases below use them: red at 0, purple at 0.7, near-black
    // at 1.
    const auto red = Palette::heatCool;
    const auto purple = Palette::heatWarm;
    const auto nearBlack = Palette::heatHot;
}

TEST (KbDisplayIdentity, CountsPitchClassesOfItsSource)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7, 0 });
    KbDisplayIdentity display;
    display.setIntervalSequence (&sequence);
    EXPECT_EQ (display.getCount (0), 2);
    EXPECT_TRUE (display.isUsed (4) && display.isUsed (7));
    EXPECT_FALSE (display.isUsed (1));

    // Notes wrap to pitch classes, negative ones too: -1 becomes 11, and 13 and 25 both become 1.
    // They replace the sequence's counts until clearNotes().
    display.setNotes ({ -1, 13, 25 });
    EXPECT_TRUE (display.isUsed (11));
    EXPECT_EQ (display.getCount (1), 2);
    EXPECT_FALSE (display.isUsed (0));

    display.clearNotes();
    EXPECT_EQ (display.getCount (0), 2);

    display.setIntervalSequence (nullptr);
    for (int p = 0; p < 12; ++p)
        EXPECT_FALSE (display.isUsed (p));
}

TEST (KbDisplayIdentity, HeatColoursRiseAboveTheTypicalCount)
{
    // Heat is the count above the typical one times a step, up to a cap; the typical count is the
    // one shared by the largest number of classes. With eleven 0s and three 5s, the typical count
    // is 1 and the step 0.1: 5 gets 0.2, while 0 would get 1.0 and is capped at 0.86.
    const struct
    {
        std::vector<int> notes;
        int pitchClass;
        juce::Colour expected;
    } cases[] = {
        { { 0, 4, 7 }, 4, red },                                                // every class once
        { { 0, 0, 0, 4, 7 }, 4, red },                                          // at the typical count 1
        { { 0, 0, 0, 4, 7 }, 0, red.interpolatedWith (purple, 0.4f / 0.7f) },   // (3 - 1) x 0.2
        { { 0, 0, 4, 4, 7 }, 0, red },                                          // the typical count is 2
        { { 0, 0, 4, 7, 7, 9 }, 4, red },                                       // a tie takes the smaller count, 1
        { { 0, 0, 4, 7, 7, 9 }, 0, red.interpolatedWith (purple, 0.2f / 0.7f) },
        // e = 6: step 0.2, cap 0.72: (6 - 1) x 0.2 = 1.0 becomes 0.72, past 0.7 towards near-black.
        { { 0, 0, 0, 0, 0, 0, 4, 7 }, 0, purple.interpolatedWith (nearBlack, 0.02f / 0.3f) },
        // e = 11 over m = 1: step 1 / 10, cap 0.86.
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 6, 5, 5, 5 }, 5, red.interpolatedWith (purple, 0.2f / 0.7f) },
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 6, 5, 5, 5 }, 0, purple.interpolatedWith (nearBlack, 0.16f / 0.3f) },
        { { 0, 4 }, 1, juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        KbDisplayIdentity display;
        display.setNotes (c.notes);
        const auto colour = display.heatColour (c.pitchClass, 0.5f);
        // A transparent expectation stays as it is, because withAlpha (0.5f) would turn it into
        // visible black.
        EXPECT_TRUE (coloursMatch (colour, c.expected.getAlpha() == 0 ? c.expected : c.expected.withAlpha (0.5f), 2))
            << c.notes.size() << " notes, pitch class " << c.pitchClass;
    }
}

TEST (KbDisplayIdentityPixels, LitKeysAtTheirCentres)
{
    KbDisplayIdentity display;
    display.setSize (140, 60);
    display.setNotes ({ 0, 0, 0, 4, 7, 1 });
    const auto image = velto::test::paintOn (display, juce::Colours::magenta);
    const auto at = [&] (int pc, float yFraction) {
        const auto r = display.keyBounds (pc);
        return image.getPixelAt ((int) r.getCentreX(), (int) (r.getHeight() * yFraction));
    };

    // White keys blend the heat in at alpha 0.55, black keys at 0.75.
    EXPECT_TRUE (coloursMatch (at (4, 0.8f), velto::test::over (juce::Colours::white, red.withAlpha (0.55f))));
    EXPECT_TRUE (coloursMatch (at (0, 0.8f), velto::test::over (juce::Colours::white, red.interpolatedWith (purple, 0.4f / 0.7f).withAlpha (0.55f))));
    EXPECT_TRUE (coloursMatch (at (2, 0.8f), juce::Colours::white));
    EXPECT_TRUE (coloursMatch (at (1, 0.3f), velto::test::over (juce::Colours::black, red.withAlpha (0.75f))));
    EXPECT_TRUE (coloursMatch (at (3, 0.3f), juce::Colours::black));
}
