/*
 * Runs the fade as a small state machine on a timer. Mouse events only start the timer; each tick
 * then checks the pointer and either restores the bars at full alpha or, after the quiet time,
 * takes one fade step. At alpha 0 the bars are taken out of the viewport and the timer stops. The
 * wanted flags remember what the content needs, so the right bars come back.
 */
#include "Widgets/HoverFadingScrollBars.h"

// lastActivityMs is set by calling the clock member, so clock must stay declared before it.
HoverFadingScrollBars::HoverFadingScrollBars (juce::Viewport& viewportToUse, juce::Component& ownerToWatch, Clock clockToUse)
    : viewport (&viewportToUse),
      owner (&ownerToWatch),
      clock (clockToUse ? std::move (clockToUse) : Clock { [] { return juce::Time::getMillisecondCounterHiRes(); } }),
      lastActivityMs (clock()),
      wantVertical (viewportToUse.isVerticalScrollBarShown()),
      wantHorizontal (viewportToUse.isHorizontalScrollBarShown())
{
    ownerToWatch.addMouseListener (this, true);
    listenedTo = &ownerToWatch;
}

HoverFadingScrollBars::~HoverFadingScrollBars()
{
    if (listenedTo != nullptr)
        listenedTo->removeMouseListener (this);
}

void HoverFadingScrollBars::wake()
{
    // Starting a running timer again would restart its countdown, and a stream of mouse moves
    // could hold off the ticks.
    if (! isTimerRunning())
        startTimer (tickMs);
}

std::unique_ptr<HoverFadingScrollBars> makeHoverFadingScrollBars (juce::Viewport& viewport, juce::Component& owner,
                                                                  HoverFadingScrollBars::Clock clock)
{
    // The constructor leaves alpha at -1 and the timer stopped; the next two calls put the bars
    // into their visible, running state.
    auto bars = std::make_unique<HoverFadingScrollBars> (viewport, owner, std::move (clock));
    bars->setAlpha (1.0f);
    bars->startTimer (HoverFadingScrollBars::tickMs);
    return bars;
}

void HoverFadingScrollBars::setAlpha (float newAlpha)
{
    const auto a = juce::jlimit (0.0f, 1.0f, newAlpha);
    // Very small changes are not passed to the bars, but the end values 0 and 1 are, so a fade
    // finishes exactly there.
    const auto apply = std::abs (a - alpha) >= 0.001f || a == 0.0f || a == 1.0f;
    alpha = a;

    if (apply)
    {
        viewport->getVerticalScrollBar().setAlpha (a);
        viewport->getHorizontalScrollBar().setAlpha (a);
    }
}

void HoverFadingScrollBars::setBarsShown (bool vertical, bool horizontal, bool allowVertical, bool allowHorizontal)
{
    viewport->setScrollBarsShown (vertical, horizontal, allowVertical, allowHorizontal);
    viewport->resized();
}

void HoverFadingScrollBars::showScrollBars (bool vertical, bool horizontal)
{
    // Only a newly wanted bar brings the bars back. Repeated calls with the same flags, as on a
    // resize, leave hidden bars hidden.
    const auto becameWanted = (vertical && ! wantVertical) || (horizontal && ! wantHorizontal);
    wantVertical = vertical;
    wantHorizontal = horizontal;

    // While hidden, the wanted directions go in as the allow flags, so the content still scrolls
    // without its bars.
    if (hidden)
        setBarsShown (false, false, vertical, horizontal);
    else
        setBarsShown (vertical, horizontal, false, false);

    if (becameWanted)
    {
        lastActivityMs = clock();

        if (hidden)
        {
            setBarsShown (wantVertical, wantHorizontal, false, false);
            hidden = false;
        }

        setAlpha (1.0f);
        wake();
    }
}

bool HoverFadingScrollBars::pointerIsThere() const
{
    return owner->isMouseOverOrDragging (true)
        || viewport->getVerticalScrollBar().isMouseButtonDown (false)
        || viewport->getHorizontalScrollBar().isMouseButtonDown (false);
}

void HoverFadingScrollBars::timerCallback()
{
    tick (pointerIsThere());
}

void HoverFadingScrollBars::tick (bool active)
{
    const auto now = clock();

    if (active)
    {
        lastActivityMs = now;

        if (hidden)
        {
            setBarsShown (wantVertical, wantHorizontal, false, false);
            hidden = false;
        }

        setAlpha (1.0f);
        return;
    }

    // Once the quiet time is over, each 50 ms tick takes one step, so the seven steps last about a
    // third of a second.
    if (now - lastActivityMs < hideAfterMs)
        return;

    // Seven steps of 1/7 end at exactly 0, whatever the rounding of each step.
    const auto faded = alpha - 1.0f / 7.0f;
    setAlpha (faded < 0.001f ? 0.0f : faded);

    if (alpha == 0.0f && ! hidden)
    {
        setBarsShown (false, false, wantVertical, wantHorizontal);
        hidden = true;
        viewport->repaint();

        if (auto* content = viewport->getViewedComponent())
            content->repaint();
    }

    // Hidden, nothing changes until the pointer comes back, which wakes the timer.
    if (hidden)
        stopTimer();
}
