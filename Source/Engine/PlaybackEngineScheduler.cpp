/*
 * Turns the host's play head into an EngineBlockContext and runs one block from it. fromPosition
 * copies what the host reports, from cuts a block into stretches that keep their place on the
 * timeline, and notePpqAt settles positions onto note ticks. processBlockEvents then splits by
 * mode: a host-driven engine writes MIDI through a BlockScheduler, the other kind renders its sine
 * synth into the audio buffer.
 */
#include "Engine/BlockScheduler.h"

#include <cmath>

// How a host-driven engine hears the host's timeline: each audio block, or stretch of one,
// is described once and handed to the block scheduler.

//==============================================================================
[[gnu::hot]] EngineBlockContext EngineBlockContext::fromPlayHead (juce::AudioPlayHead* playHead, int numSamples)
{
    // Without a play head the position is empty, and the context keeps its defaults apart from the
    // block length.
    return fromPosition (playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {},
                         numSamples);
}

[[gnu::hot]] EngineBlockContext EngineBlockContext::fromPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                                                 int numSamples)
{
    EngineBlockContext context;
    context.numSamples = numSamples;

    if (const auto& info = position)
    {
        const auto ppq = info->getPpqPosition();

        // A host that says it is playing but gives no finite position does not count as playing,
        // since steps could not be placed.
        if (info->getIsPlaying() && ppq.hasValue() && std::isfinite (*ppq))
        {
            context.hostPlaying = true;
            context.hostPpq = *ppq;

            // A missing or non-positive tempo leaves the context's default in place.
            if (const auto hostBpm = info->getBpm(); hostBpm.hasValue() && *hostBpm > 0.0)
                context.hostBpm = *hostBpm;
        }

        // Read even while the host is stopped. A missing signature becomes JUCE's default of 4/4.
        context.timeSignature = info->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
        context.lastBarStart = info->getPpqPositionOfLastBarStart();
    }

    return context;
}

double EngineBlockContext::notePpqAt (juce::int64 sample) const noexcept
{
    const auto ppq = ppqAt (sample);

    // Without a moving timeline there is no distance in samples to measure, and the division below
    // needs a rate above zero.
    if (! hostPlaying || ! (hostPpqPerSample > 0.0) || ! std::isfinite (ppq))
        return ppq;

    // The distance in samples, to a millionth: a tick on the next sample is that sample's
    // whichever block start the position was counted from.
    const auto tick = std::ceil (ppq * noteTicksPerQuarter) / noteTicksPerQuarter;
    // A tick 0.4 samples ahead is taken as this sample's position. One 0.9999999 samples ahead
    // rounds to 1.0 and is left to the next sample.
    const auto samplesToTick = std::round ((tick - ppq) / hostPpqPerSample * 1.0e6) / 1.0e6;
    return samplesToTick < 1.0 ? tick : ppq;
}

EngineBlockContext EngineBlockContext::from (int offset, int length) const noexcept
{
    auto part = *this;
    part.startSample = startSample + offset;
    part.numSamples = length;

    if (timelineSample >= 0)
        part.timelineSample = timelineSample + offset;

    // With an anchor and a timeline position the start is computed from the absolute sample, so
    // rounding does not build up over repeated cuts. Otherwise it is stepped on from this block's
    // start.
    if (hostPlaying)
        part.hostPpq = (anchorSample >= 0 && timelineSample >= 0) ? ppqAt (timelineSample + offset)
                                                                  : hostPpq + (double) offset * hostPpqPerSample;

    return part;
}

//==============================================================================
[[gnu::hot]] void PlaybackEngine::prefetchBlockState() const noexcept
{
    visitBlockStateLines ([] (const void* line) { __builtin_prefetch (line); });
}

[[gnu::hot]] void PlaybackEngine::prefetchPlayingState() const noexcept
{
    // A relaxed read is enough for a hint: a stale answer costs a needless or missed prefetch, not
    // a wrong result.
    if (playing.load (std::memory_order_relaxed))
        visitPlayingStateLines ([] (const void* line) { __builtin_prefetch (line); });
}

[[gnu::hot]] void PlaybackEngine::processBlockEvents (juce::AudioBuffer<float>& audio, int numSamples, juce::MidiBuffer* midiOut)
{
    processBlockEvents (audio, EngineBlockContext::fromPlayHead (scheduler.playHead, numSamples), midiOut);
}

[[gnu::hot]] void PlaybackEngine::processBlockEvents (juce::AudioBuffer<float>& audio, const EngineBlockContext& context,
                                         juce::MidiBuffer* midiOut)
{
    if (! config.hostDriven)
    {
        if (sineSynth == nullptr)
            return;

        // Keeps the range inside the buffer: with 512 samples, a start of 500 and a length of 64,
        // only 12 samples are rendered.
        const auto first = juce::jlimit (0, audio.getNumSamples(), context.startSample);
        sineSynth->renderNextBlock (audio, first, juce::jmin (context.numSamples, audio.getNumSamples() - first));
        return;
    }

    if (midiOut == nullptr || context.numSamples < 1)
        return;

    // The schedule lives for this call only, so whatever the next block needs has to be kept in
    // the engine.
    BlockScheduler schedule (*this, context, *midiOut);
    produceSteps (schedule);
}
