#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** A host's transport at 200 BPM and 48 kHz, moved on block by block by whoever
    plays the blocks (`samples`). */
class PacedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (200.0);
        info.setTimeInSamples (samples.load());
        info.setPpqPosition ((double) samples.load() * 200.0 / 60.0 / 48000.0);
        info.setTimeSignature (TimeSignature {});
        return info;
    }

    std::atomic<juce::int64> samples { 0 };
    std::atomic<bool> playing { true };
};
