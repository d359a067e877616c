#include "support/GuiTestSupport.h"

#include "Panels/Displays/MandalaDisplay.h"
#include "Widgets/Palette.h"

#include <cmath>

using velto::test::coloursMatch;

namespace
{
    std::vector<std::tuple<int, int, bool>> pointsOf (const MandalaDisplay& m)
    {
        std::vector<std::tuple<int, int, bool>> result;

        for (const auto& p : m.getPoints())
            result.emplace_back (p.value, p.step, p.closing);

        return result;
    }
}

TEST (MandalaDisplay, PointsWalkTheIntervalsFromTheRootsPitchClass)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7 });
    MandalaDisplay mandala;
    mandala.setIntervalSequence (&sequence);
    mandala.setIntervals ({ 4, 3, 5 }, 60);

    using P = std::tuple<int, int, bool>;
    EXPECT_EQ (pointsOf (mandala), (std::vector<P> { { 0, 1, false }, { 4, 2, false }, { 7, 3, false }, { 12, 4, true } }));
    EXPECT_EQ (mandala.computeLayout().rings, 2);
    EXPECT_FLOAT_EQ (mandala.directionOf (4), juce::degreesToRadians (120.0f));
    EXPECT_FLOAT_EQ (mandala.directionOf (7), juce::degreesToRadians (210.0f));

    // A root of D turns D to the top; a negative root wraps.
    mandala.setIntervals ({ 7 }, -10);
    EXPECT_EQ (mandala.getRootPitchClass(), 2);
    EXPECT_FLOAT_EQ (mandala.directionOf (2), 0.0f);
    EXPECT_EQ (pointsOf (mandala), (std::vector<P> { { 2, 1, false }, { 9, 2, false }, { 16, 3, false }, { 23, 4, true } }));

    // Without a sequence the walk has one step more than the intervals.
    mandala.setIntervalSequence (nullptr);
    mandala.setIntervals ({ 2, -1 }, 0);
    EXPECT_EQ (pointsOf (mandala), (std::vector<P> { { 0, 1, false }, { 2, 2, false }, { 1, 3, false }, { 3, 4, true } }));

    mandala.setIntervals ({}, 0);
    EXPECT_TRUE (mandala.getPoints().empty());
    EXPECT_EQ (mandala.computeLayout().rings, 1);
}

TEST (MandalaDisplay, PicturesAreLargerThanTheComponentAndCentredOnIt)
{
    MandalaDisplay mandala;
    EXPECT_EQ (mandala.getWidth(), 400);
    const auto layout = mandala.computeLayout();
    EXPECT_EQ (layout.picture, juce::Rectangle<int> (-110, -110, 620, 620));
    EXPECT_FLOAT_EQ (layout.radius, 310.0f);
    EXPECT_FLOAT_EQ (layout.hub, 310.0f * 0.18f);
    EXPECT_FLOAT_EQ (layout.ringWidth, 310.0f * 0.09f);
    EXPECT_TRUE (mandala.isPaintingUnclipped());

    mandala.setSize (3, 300);   // too small to paint: nothing drawn
    juce::Image image (juce::Image::ARGB, 3, 300, true);
    juce::Graphics g (image);
    mandala.paint (g);
    EXPECT_TRUE (velto::test::isBlank (image));
}

TEST (MandalaDisplayPixels, CellsRingsAndTheFadingBackground)
{
    IntervalSequence sequence;
    sequence.setPitchClasses ({ 0, 4, 7 });
    MandalaDisplay mandala;
    mandala.setIntervalSequence (&sequence);
    mandala.setIntervals ({ 4, 3, 5 }, 60);

    // Drawn into a larger picture, as the unclipped painting reaches past the component.
    juce::Image image (juce::Image::ARGB, 700, 700, true);
    {
        juce::Graphics g (image);
        g.setOrigin (150, 150);
        mandala.paint (g);
    }

    const auto layout = mandala.computeLayout();
    const auto cx = 350.0f, cy = 350.0f;
    const auto at = [&] (float radius, float degrees) {
        const auto a = juce::degreesToRadians (degrees);
        return image.getPixelAt ((int) std::round (cx + radius * std::sin (a)), (int) std::round (cy - radius * std::cos (a)));
    };

    const auto base = Palette::mandalaHub;
    const auto innerMid = layout.innerRadius + layout.ringWidth * 0.5f;
    const auto outerMid = layout.innerRadius + layout.ringWidth * 1.5f;

    // C, step 1, on the inner ring at the top (clear of its label); the closing C on the outer ring.
    EXPECT_TRUE (coloursMatch (at (innerMid, 10.0f), velto::test::over (Palette::mandalaRingEven, Palette::mandalaRoot.withAlpha (0.82f)), 4));
    EXPECT_TRUE (coloursMatch (at (outerMid, 10.0f), velto::test::over (Palette::mandalaRingOdd, Palette::mandalaClosingStep.withAlpha (0.82f)), 4));
    // E at 120 degrees; an unused direction shows both ring bands.
    EXPECT_TRUE (coloursMatch (at (innerMid, 128.0f), velto::test::over (Palette::mandalaRingEven, Palette::mandalaStep.withAlpha (0.82f)), 4));
    EXPECT_TRUE (coloursMatch (at (innerMid, 75.0f), Palette::mandalaRingEven, 4));
    EXPECT_TRUE (coloursMatch (at (outerMid, 75.0f), Palette::mandalaRingOdd, 4));

    // The background is opaque out to 0.55 R, fades to nothing by 0.9 R, beyond the component's edge.
    EXPECT_TRUE (coloursMatch (at (0.5f * layout.radius, 75.0f), base));
    EXPECT_NEAR (at (0.7f * layout.radius, 75.0f).getAlpha(), 255.0f * (1.0f - std::pow ((0.7f - 0.55f) / 0.35f, 2.0f)), 2.0f);
    EXPECT_EQ (at (0.95f * layout.radius, 75.0f).getAlpha(), 0);
}
