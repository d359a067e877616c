#include "Engine/HostTimeline.h"

#include <cmath>

[[gnu::hot]] void HostTimeline::follow (EngineBlockContext& block) noexcept
{
    if (! block.hostPlaying || ! (block.hostPpqPerSample > 0.0) || block.timelineSample < 0)
    {
        anchored = false;
        return;
    }

    const auto jumped = [&] {
        if (! anchored || block.timelineSample != nextSample || block.hostPpqPerSample != ppqPerSample
            || block.timeSignature != timeSignature)
            return true;

        const auto predicted = anchorPpq + (double) (block.timelineSample - anchorSample) * ppqPerSample;
        return ! (std::abs (block.hostPpq - predicted) <= jumpToleranceBeats);
    }();

    if (jumped)
    {
        anchored = true;
        anchorPpq = block.hostPpq;
        anchorSample = block.timelineSample;
        ppqPerSample = block.hostPpqPerSample;
        timeSignature = block.timeSignature;
    }

    block.anchorPpq = anchorPpq;
    block.anchorSample = anchorSample;
    block.hostPpq = block.ppqAt (block.timelineSample);
    nextSample = block.timelineSample + block.numSamples;
}
