#pragma once

#include "Engine/PlaybackEngine.h"

//==============================================================================
/**
    The host's musical position as the blocks' steps use it. Hosts round the position they
    report (often to a tick of 1/960 or 1/1920 of a quarter), so a step placed from each
    block's reported position lands a few samples off its grid, differently for every block
    size. Instead the position the host reported at one sample anchors a timeline that runs on
    at the host's tempo, counted in samples; the host's position is followed again only where
    it jumps: the transport starts, the sample count breaks, or the reported position leaves
    the anchored one by more than `jumpToleranceBeats` (a loop, a locate). A new tempo, time
    signature or sample rate anchors afresh where the old timeline has run to: the host's own
    position there is only as exact as its rounding.

    Audio thread only: one per processor, fed every block in order.
*/
class HostTimeline
{
public:
    /** Further from the anchored position than this, the host's position counts as a jump:
        eight ticks of 1/1920 of a quarter (four of 1/960), more than any host's rounding, less
        than any loop or locate a musician makes. */
    static constexpr double jumpToleranceBeats = 1.0 / 240.0;

    /** Puts the anchored position into `block` (a whole block as the play head described it,
        with its timeline sample and the host's position per sample set); re-anchors at jumps. */
    void follow (EngineBlockContext& block) noexcept;

    /** Forgets the anchor: the next playing block anchors afresh. */
    void reset() noexcept { anchored = false; }

private:
    void anchorAt (double ppq, const EngineBlockContext& block) noexcept;

    bool anchored = false;
    double anchorPpq = 0.0;
    juce::int64 anchorSample = 0;
    double ppqPerSample = 0.0;
    juce::AudioPlayHead::TimeSignature timeSignature;
    juce::int64 nextSample = 0;   // where the timeline expects the next block to begin
};
