/*
 * Builds a fresh position from public fields on each query, so a test's change shows at the next
 * call; nothing here advances by itself.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velto::test
{
    /** A play head whose answers the test sets. */
    class FakePlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            // An empty Optional means no position at all, unlike a stopped transport, which still
            // reports one.
            if (! answers)
                return {};

            PositionInfo info;
            info.setIsPlaying (playing);
            if (givesTempo)
                info.setBpm (bpm);

            info.setPpqPosition (ppq);
            info.setTimeInSamples (timeInSamples);
            info.setTimeSignature (TimeSignature { numerator, denominator });
            info.setPpqPositionOfLastBarStart (barStart);

            // Left unset otherwise, so a reader gets no loop points rather than an empty 0 to 0
            // range.
            if (looping)
            {
                info.setIsLooping (true);
                info.setLoopPoints (LoopPoints { loopStart, loopEnd });
            }

            return info;
        }

        bool answers = true;
        bool playing = true;
        double bpm = 120.0;
        bool givesTempo = true;   // false: a host that moves at `bpm` but does not say so
        double ppq = 0.0;
        juce::int64 timeInSamples = 0;
        // Not derived from ppq: at ppq 5 in 4/4 the test must set 4 itself.
        double barStart = 0.0;
        int numerator = 4, denominator = 4;
        bool looping = false;
        double loopStart = 0.0, loopEnd = 0.0;   // in quarters
    };
}
