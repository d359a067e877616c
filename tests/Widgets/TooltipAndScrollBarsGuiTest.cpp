/*
 * Checks how the tooltip box is painted and how a viewport's scroll bars fade, hide and return.
 * Tooltips are drawn into a transparent image, whose pixels are compared with colours mixed from
 * the palette. The scroll bar tests share a fixture that stops the fader's timer and lends it a
 * settable clock, so each fade step happens at a chosen millisecond. Most pass the activity flag
 * by hand through tickAt; the last two put the owner on the desktop and call timerCallback, which
 * finds the pointer itself.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/HoverFadingScrollBars.h"
#include "Widgets/TooltipLookAndFeel.h"
#include "Widgets/Palette.h"

namespace
{
    using velto::test::coloursMatch;

    juce::Image drawTooltip (TooltipManager::VeltoTooltipLookAndFeel& lookAndFeel, int w, int h, const juce::String& text)
    {
        // The image is at least 1 x 1 while the look and feel still gets the raw size. It starts
        // transparent, so a call that paints nothing leaves it blank.
        juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);
        juce::Graphics g (image);
        lookAndFeel.drawTooltip (g, text, w, h);
        return image;
    }
}

TEST (TooltipLookAndFeel, DrawsATranslucentTealBoxAndOwnsItsWindow)
{
    juce::Component parent;
    parent.setSize (300, 200);
    TooltipManager::VeltoTooltipLookAndFeel lookAndFeel (&parent, 3000);

    EXPECT_EQ (&lookAndFeel.getWindow().getLookAndFeel(), &lookAndFeel);
    EXPECT_FALSE (lookAndFeel.getWindow().isOpaque());

    // Box from (2, 2), 196 x 56: below the gloss, away from the text and the
    // corners, the gradient over the drop shadow.
    const auto image = drawTooltip (lookAndFeel, 200, 60, "Hi");
    const auto y = 50;
    // Taken at the pixel's centre: (50.5 - 2) / 56 is about 0.87 of the way down the gradient.
    const auto t = (float) (y + 0.5f - 2.0f) / 56.0f;
    const auto box = Palette::tooltipTop.interpolatedWith (Palette::tooltipBottom, t);
    // The box is translucent, so the shadow beneath shows through and has to be mixed in first.
    const auto shadowed = juce::Colours::transparentBlack.overlaidWith (juce::Colours::black.withAlpha (0.52f));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (150, y), shadowed.overlaidWith (box), 6));

    // The gloss brightens the top of the box.
    EXPECT_GT (image.getPixelAt (150, 8).getBrightness(), image.getPixelAt (150, 40).getBrightness());

    // Nothing at all when the window is smaller than 5 x 5.
    EXPECT_TRUE (velto::test::isBlank (drawTooltip (lookAndFeel, 4, 40, "Hi")));
    // One short side is enough: the case before is too narrow, this one too low.
    EXPECT_TRUE (velto::test::isBlank (drawTooltip (lookAndFeel, 40, 4, "Hi")));
}

//==============================================================================
namespace
{
    /** A 100 x 100 viewport over 300 x 300 of content, with a clock the test sets. */
    struct FadingViewport
    {
        FadingViewport()
        {
            content.setSize (300, 300);
            // False leaves ownership with the fixture: content is a member and must not be deleted
            // by the viewport.
            viewport.setViewedComponent (&content, false);
            viewport.setScrollBarsShown (true, false);
            viewport.setSize (100, 100);
            owner.addAndMakeVisible (viewport);
            owner.setSize (100, 100);
            // The clock reads now through this, so the fixture must stay where it was built.
            bars = makeHoverFadingScrollBars (viewport, owner, [this] { return now; });
            bars->stopTimer();   // the test ticks by hand
        }

        void tickAt (double ms, bool active = false)
        {
            // The clock moves first, because the tick measures the quiet time against it.
            now = ms;
            bars->tick (active);
        }

        juce::Component owner, content;
        juce::Viewport viewport;
        double now = 1000.0;
        // Declared last, so it is destroyed first, while the viewport and owner it works on still
        // exist.
        std::unique_ptr<HoverFadingScrollBars> bars;
    };
}

TEST (HoverFadingScrollBars, FadeOutInSevenTicksAfterFiveQuietSecondsAndComeBackOnHover)
{
    FadingViewport f;
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);
    EXPECT_EQ (f.viewport.getVerticalScrollBar().getAlpha(), 1.0f);

    // Hovering keeps them, however long.
    for (double t = 1000.0; t < 20000.0; t += 50.0)
        f.tickAt (t, true);
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);

    // The loop's last active tick is the largest 1000 + 50 n below 20000, and the quiet time
    // counts from there.
    const auto left = 19950.0;
    // One millisecond short of the hold, so nothing fades yet.
    f.tickAt (left + 4999.0);
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);

    for (int k = 1; k <= 7; ++k)
    {
        // k = 1 falls on exactly 5000 quiet ms and already takes a step, to 6/7; k = 7, 300 ms
        // later, reaches 0 and hides the bars.
        f.tickAt (left + 5000.0 + 50.0 * (k - 1));
        EXPECT_NEAR (f.bars->getAlpha(), 1.0f - (float) k / 7.0f, 1.0e-5f) << "tick " << k;
        EXPECT_EQ (f.bars->isHidden(), k == 7);
    }

    EXPECT_EQ (f.bars->getAlpha(), 0.0f);
    EXPECT_FALSE (f.viewport.isVerticalScrollBarShown());

    // Still scrolls with the wheel where a bar is wanted.
    juce::MouseWheelDetails wheel { 0.0f, -0.5f, false, false, false };
    // The viewport is not on the desktop here, so the wheel event is built by hand and given to it
    // directly.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 50.0f }, {},
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                              juce::MouseInputSource::defaultTiltY, &f.viewport, &f.viewport, juce::Time::getCurrentTime(),
                              { 50.0f, 50.0f }, juce::Time::getCurrentTime(), 0, false);
    EXPECT_TRUE (f.viewport.useMouseWheelMoveIfNeeded (e, wheel));
    EXPECT_GT (f.viewport.getViewPositionY(), 0);

    // Back over the owner: shown at full alpha on the next tick.
    f.tickAt (left + 9000.0, true);
    EXPECT_FALSE (f.bars->isHidden());
    EXPECT_TRUE (f.viewport.isVerticalScrollBarShown());
    EXPECT_EQ (f.viewport.getVerticalScrollBar().getAlpha(), 1.0f);
}

TEST (HoverFadingScrollBars, ANewlyWantedBarRestartsTheHoldAndTheSameWishesDoNot)
{
    FadingViewport f;
    // The hold runs from the fixture's start at 1000, so the ticks at 6000 and 6050 take the first
    // two fade steps.
    f.tickAt (1000.0 + 5000.0);
    f.tickAt (1000.0 + 5050.0);
    const auto fading = f.bars->getAlpha();
    ASSERT_LT (fading, 1.0f);

    // The same wishes as in the fixture: the fade must neither restart nor jump.
    f.bars->showScrollBars (true, false);
    EXPECT_EQ (f.bars->getAlpha(), fading);

    for (int k = 0; k < 6; ++k)
        f.tickAt (1000.0 + 5100.0 + 50.0 * k);
    // Six more ticks after the first two make eight, one more than a full fade needs.
    ASSERT_TRUE (f.bars->isHidden());

    // Hidden: a bar that was not wanted before brings both back at once.
    f.bars->showScrollBars (true, true);
    EXPECT_FALSE (f.bars->isHidden());
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);
    EXPECT_TRUE (f.viewport.isHorizontalScrollBarShown());

    // ... and the hold starts again from then.
    f.tickAt (f.now + 4999.0);
    // The clock stood at 6350 when the bar was added, so this tick at 11349 is inside the new
    // hold, though far past the end of the first at 6000.
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);
}

TEST (HoverFadingScrollBars, ExactlyOneAlwaysReachesTheBars)
{
    FadingViewport f;
    // Changed behind the fader's back: its own alpha is already 1, so the bar returns to 1 only if
    // an unchanged 1 is still passed on.
    f.viewport.getVerticalScrollBar().setAlpha (0.5f);

    f.bars->setAlpha (1.0005f);
    // Values outside 0 to 1 are clamped, here from 1.0005 and below from -3.
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);
    EXPECT_EQ (f.viewport.getVerticalScrollBar().getAlpha(), 1.0f);

    // A step below a thousandth is stored but not applied.
    f.bars->setAlpha (0.5f);
    f.viewport.getVerticalScrollBar().setAlpha (0.5f);
    f.bars->setAlpha (0.5005f);
    EXPECT_EQ (f.bars->getAlpha(), 0.5005f);
    // A JUCE component keeps its alpha in 255 steps, so 0.5 reads back up to 0.002 off.
    EXPECT_NEAR (f.viewport.getVerticalScrollBar().getAlpha(), 0.5f, 0.003f);

    f.bars->setAlpha (-3.0f);
    EXPECT_EQ (f.viewport.getVerticalScrollBar().getAlpha(), 0.0f);
}

TEST (HoverFadingScrollBars, ThePointerOverTheOwnerCountsAsActivity)
{
    FadingViewport f;
    velto::test::OnDesktop onDesktop (f.owner, { 300, 300, 100, 100 });
    velto::test::MouseDriver mouse (f.owner);

    mouse.move ({ 50.0f, 50.0f });
    // 59 seconds after the start, far beyond the hold: only the pointer over the owner keeps the
    // bars at full alpha.
    f.now = 60000.0;
    f.bars->timerCallback();
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);

    // Outside the 100 x 100 owner. The next callback comes exactly 5000 ms after the last active
    // one, so it takes the first fade step.
    mouse.move ({ 500.0f, 500.0f });
    f.now = 60000.0 + 5000.0;
    f.bars->timerCallback();
    EXPECT_LT (f.bars->getAlpha(), 1.0f);
}

TEST (HoverFadingScrollBars, HiddenTheTimerRestsUntilThePointerComesBack)
{
    FadingViewport f;
    velto::test::OnDesktop onDesktop (f.owner, { 300, 300, 100, 100 });
    velto::test::MouseDriver mouse (f.owner);

    f.tickAt (1000.0 + 5000.0);

    for (int k = 1; k <= 7; ++k)
        f.tickAt (1000.0 + 5000.0 + 50.0 * k);

    ASSERT_TRUE (f.bars->isHidden());
    EXPECT_FALSE (f.bars->isTimerRunning());

    mouse.move ({ 50.0f, 50.0f });
    // With the timer at rest no tick could notice the pointer, so its arrival has to start the
    // timer again.
    EXPECT_TRUE (f.bars->isTimerRunning());

    // Called by hand in place of the timer: it finds the pointer over the owner and restores the
    // bars in one go.
    f.bars->timerCallback();
    EXPECT_FALSE (f.bars->isHidden());
    EXPECT_EQ (f.bars->getAlpha(), 1.0f);
}
