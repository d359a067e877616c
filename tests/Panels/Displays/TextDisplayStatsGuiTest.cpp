/*
 * Checks the strip that sums up a pattern as an octave span and a step count, draws an eighth note
 * and carries four pane buttons. The figures need both a sequence and an interval list, which may
 * arrive in either order. The buttons report clicks through a callback, and their shown state
 * changes through setPaneStates. Layout and colours are compared with exact pixel values.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/MusicTypeface.h"
#include "Panels/Displays/TextDisplayStats.h"
#include "Widgets/Palette.h"

TEST (TextDisplayStats, OctaveSpanAndStepCount)
{
    // The step count is the number of pitch classes, and the span covers the jumps between those
    // steps, one fewer than the steps. Five steps with the single interval 14 make four jumps, 56
    // semitones, reported as 5 octaves. A span of 7 semitones counts as 1, and a lone step spans
    // 0. If either list is empty, both figures are -1.
    const struct
    {
        std::vector<int> pitchClasses;
        std::vector<int> intervals;
        int octaves, steps;
    } cases[] = {
        { { 0, 4, 7 }, { 4, 3, 5 }, 1, 3 },
        { { 0, 0, 0, 0 }, { 12, 12, 12 }, 3, 4 },
        { { 0, 5, 0 }, { -7, 7 }, 1, 3 },
        { { 0 }, { 5 }, 0, 1 },
        { { 0, 2, 4, 6, 8 }, { 14 }, 5, 5 },   // a short list repeats from its start
        { { 0, 4, 7 }, {}, -1, -1 },
        { {}, { 4, 3 }, -1, -1 },
    };

    for (const auto& c : cases)
    {
        IntervalSequence sequence;
        sequence.setPitchClasses (c.pitchClasses);
        TextDisplayStats stats;
        stats.setIntervalList (c.intervals);
        EXPECT_EQ (stats.getOctaveSpan(), -1);   // no sequence yet
        stats.setIntervalSequence (&sequence);
        EXPECT_EQ (stats.getOctaveSpan(), c.octaves) << c.pitchClasses.size() << " / " << c.intervals.size();
        EXPECT_EQ (stats.getStepCount(), c.steps);
    }

    TextDisplayStats stats;
    EXPECT_EQ (stats.getLeftText(), "[ -- ]");
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7 });
    stats.setIntervalSequence (&sequence);
    stats.setIntervalList ({ 4, 3, 5 });
    // Once there are figures, the left text stops after the step count without a closing bracket,
    // unlike the placeholder, which is complete in itself.
    EXPECT_EQ (stats.getLeftText(), "[ 1 oct | 3 ");
}

TEST (TextDisplayStats, TheEighthNoteComesFromTheMusicTypefaceOrFallsBack)
{
    const juce::Rectangle<float> box (40.0f, 2.0f, 13.75f, 20.0f);
    // The calls below receive the raw pointer from get(), so this local has to hold the typeface
    // until the last of them.
    auto typeface = musicTypeface();
    ASSERT_NE (typeface, nullptr);

    juce::Path outline;
    ASSERT_TRUE (TextDisplayStats::eighthNoteOutline (typeface.get(), box, outline));
    const auto bounds = outline.getBounds();
    // The box is 20 high, so the glyph should measure 0.72 * 0.9 * 20 = 12.96, centred on the box
    // in both directions.
    EXPECT_NEAR (bounds.getHeight(), 0.72f * 0.9f * 20.0f, 0.01f);
    EXPECT_NEAR (bounds.getCentreX(), box.getCentreX(), 0.01f);
    EXPECT_NEAR (bounds.getCentreY(), box.getCentreY(), 0.01f);

    // The outline is drawn in black at alpha 0.88.
    juce::Image image (juce::Image::ARGB, 80, 24, true);
    {
        juce::Graphics g (image);
        TextDisplayStats::drawEighthNote (g, typeface.get(), box);
    }
    auto darkest = 0;

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            darkest = juce::jmax (darkest, (int) image.getPixelAt (x, y).getAlpha());

    // The image started out transparent, so a pixel's alpha is that of the ink. Antialiased edges
    // are fainter; the highest value comes from a fully covered pixel, 0.88 * 255 = 224.4, rounded
    // to 224.
    EXPECT_EQ (darkest, juce::roundToInt (0.88f * 255.0f));

    // Without a typeface there is no outline, and the fallback character still marks the box.
    juce::Path untouched;
    // The path is filled beforehand so that a failing call which cleared it or added to it would
    // be noticed.
    untouched.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE (TextDisplayStats::eighthNoteOutline (nullptr, box, untouched));
    EXPECT_EQ (untouched.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));

    // A typeface without the glyph falls back as well.
    auto plain = juce::Font (12.0f).getTypefacePtr();
    juce::Path none;
    juce::Path probe;

    // Which glyphs the default font has depends on the machine, so the expectation applies just
    // where the probe finds none.
    if (! glyphPathForText (plain.get(), juce::String::charToString ((juce::juce_wchar) 0xe1d7), probe))
    {
        EXPECT_FALSE (TextDisplayStats::eighthNoteOutline (plain.get(), box, none));
    }
}

TEST (TextDisplayStats, PaneButtonsReportClicksAndShowTheStatesTheyAreGiven)
{
    TextDisplayStats stats;
    velto::test::OnDesktop desktop (stats, { 0, 0, 300, 26 });
    velto::test::MouseDriver mouse (stats);
    std::vector<int> clicked;
    stats.onPaneButtonClicked = [&] (TextDisplayStats::PaneButton b) { clicked.push_back ((int) b); };

    // Right-aligned buttons of 22 pixels, 4 apart, ending 5 pixels before the edge.
    EXPECT_EQ (stats.getButton (TextDisplayStats::settings).getBounds(), juce::Rectangle<int> (273, 2, 22, 22));
    EXPECT_EQ (stats.getButton (TextDisplayStats::dynamicDisplay).getBounds(), juce::Rectangle<int> (195, 2, 22, 22));
    EXPECT_EQ (stats.textBox(), juce::Rectangle<float> (5.0f, 2.0f, 184.0f, 22.0f));

    const auto tooltips = juce::StringArray ({ "Dynamic Display", "Text Display", "Comments", "Settings" });

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (stats.getButton ((TextDisplayStats::PaneButton) i).getTooltip(), tooltips[i]);

    EXPECT_TRUE (stats.isPaneShown (TextDisplayStats::dynamicDisplay));
    EXPECT_FALSE (stats.isPaneShown (TextDisplayStats::comments));

    // A click reports the button's number and changes nothing else. The owner decides what is
    // shown and passes it back through setPaneStates.
    mouse.click (stats.getButton (TextDisplayStats::comments).getBounds().getCentre().toFloat());
    EXPECT_EQ (clicked, (std::vector<int> { 2 }));
    EXPECT_FALSE (stats.isPaneShown (TextDisplayStats::comments));
    EXPECT_FALSE (stats.getButton (TextDisplayStats::comments).getToggleState());

    stats.setPaneStates (false, true, true, false);
    EXPECT_TRUE (stats.getButton (TextDisplayStats::comments).getToggleState());
    EXPECT_FALSE (stats.getButton (TextDisplayStats::dynamicDisplay).getToggleState());

    // A shown pane's icon is black, a hidden one's light grey.
    const auto image = stats.getButton (TextDisplayStats::comments).getNormalImage();
    ASSERT_TRUE (image.isValid());
    auto sawInk = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            // Partly covered edge pixels are skipped and only full ink is compared. The flag makes
            // sure that an icon without any opaque pixel fails instead of passing unchecked.
            if (c.getAlpha() == 255)
            {
                sawInk = true;
                EXPECT_EQ (c.withAlpha (1.0f), juce::Colours::black);
            }
        }

    EXPECT_TRUE (sawInk);

    // Too narrow for the whole group: it starts at the left and the last buttons shrink.
    stats.setSize (80, 26);
    // Right alignment would start the group at 75 - 100 = -25, so it is held at the left margin of
    // 5. The third button starts at 57 and is cut at 75, leaving 18 pixels; the fourth would start
    // at 83, past that limit, and gets no width.
    EXPECT_EQ (stats.getButton (TextDisplayStats::dynamicDisplay).getBounds(), juce::Rectangle<int> (5, 2, 22, 22));
    EXPECT_EQ (stats.getButton (TextDisplayStats::textDisplay).getBounds(), juce::Rectangle<int> (31, 2, 22, 22));
    EXPECT_EQ (stats.getButton (TextDisplayStats::comments).getWidth(), 18);
    EXPECT_EQ (stats.getButton (TextDisplayStats::settings).getWidth(), 0);
}

TEST (TextDisplayStatsPixels, TheStripIsTanBehindTheText)
{
    TextDisplayStats stats;
    stats.setSize (300, 26);
    const auto image = velto::test::paintOn (stats, juce::Colours::magenta);
    // Both points avoid text and buttons: the first lies above the text box, which begins at y =
    // 2, the second to the left of its margin of 5. Any magenta there would mean that the strip
    // had not filled its own background.
    EXPECT_EQ (image.getPixelAt (150, 1), Palette::windowBackground);
    EXPECT_EQ (image.getPixelAt (2, 20), Palette::windowBackground);
}
