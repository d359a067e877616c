/*
 * Times a fading overlay: start() stamps the clock and runs the timer, and timerCallback() or
 * alphaNow() ends it once 0.18 s or the alpha has run out.
 */
#include "Panels/Loader/BlockFlash.h"

BlockFlash::BlockFlash (std::function<juce::Time()> clock, std::function<void()> ticked)
    : now (std::move (clock)), tick (std::move (ticked))
{
}

BlockFlash::~BlockFlash()
{
    stopTimer();
}

void BlockFlash::start (int blockIndex)
{
    index = blockIndex;
    started = now();
    startTimer (16);
}

void BlockFlash::stop()
{
    stopTimer();
    index = -1;
}

void BlockFlash::blockRemoved (int removed)
{
    if (index == removed)
        stop();
    else if (index > removed)
        --index;
}

float BlockFlash::alphaNow()
{
    const auto alpha = alphaAfter ((now() - started).inSeconds());

    if (alpha <= 0.0f)
        stop();

    return alpha;
}

float BlockFlash::alphaAfter (double seconds) noexcept
{
    // Falls in a straight line: 0.62 at 0 s, 0.31 at 0.09 s, 0 at 0.18 s.
    return (float) (0.62 - 3.4444444 * seconds);
}

void BlockFlash::timerCallback()
{
    if (index < 0 || (now() - started).inSeconds() >= 0.18)
        stop();

    tick();
}
