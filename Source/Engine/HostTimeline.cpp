/*
 * Replaces the position a playing block reports with one counted in samples from a stored anchor.
 * The prediction rests on where the previous block ended, so blocks must arrive in order.
 */
#include "Engine/HostTimeline.h"

#include <cmath>

[[gnu::hot]] void HostTimeline::follow (EngineBlockContext& block) noexcept
{
    // Written as a negation so that a NaN rate also drops the anchor.
    if (! block.hostPlaying || ! (block.hostPpqPerSample > 0.0) || block.timelineSample < 0)
    {
        anchored = false;
        return;
    }

    if (! anchored || block.timelineSample != nextSample)
    {
        anchorAt (block.hostPpq, block);
    }
    else
    {
        // At 120 BPM and 48 kHz a quarter lasts 24000 samples, so a block 6000 samples after the
        // anchor is predicted 0.25 quarters past it.
        const auto predicted = anchorPpq + (double) (block.timelineSample - anchorSample) * ppqPerSample;
        const auto heldOn = std::abs (block.hostPpq - predicted) <= jumpToleranceBeats;

        // A new tempo or time signature starts where the old timeline has run to, unless the
        // host moved as well.
        if (! heldOn)
            anchorAt (block.hostPpq, block);
        else if (block.hostPpqPerSample != ppqPerSample || block.timeSignature != timeSignature)
            anchorAt (predicted, block);
    }

    block.anchorPpq = anchorPpq;
    block.anchorSample = anchorSample;
    block.hostPpq = block.ppqAt (block.timelineSample);
    nextSample = block.timelineSample + block.numSamples;
}

void HostTimeline::anchorAt (double ppq, const EngineBlockContext& block) noexcept
{
    anchored = true;
    anchorPpq = ppq;
    anchorSample = block.timelineSample;
    ppqPerSample = block.hostPpqPerSample;
    timeSignature = block.timeSignature;
}
