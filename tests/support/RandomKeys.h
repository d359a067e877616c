#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <vector>

namespace velto::test
{
    /** `count` random sample positions of one block, in time order, so that a
        note-off generated after its note-on also comes after it in the block. */
    inline std::vector<int> randomSamples (juce::Random& random, int count, int blockSize)
    {
        std::vector<int> samples;

        for (int i = 0; i < count; ++i)
            samples.push_back (random.nextInt (blockSize));

        std::sort (samples.begin(), samples.end());
        return samples;
    }

    /** Random keys on channel 1 for note-stream fuzzing: each block gets up to
        two key events; a held key is either released or struck once more. */
    class RandomKeys
    {
    public:
        juce::MidiBuffer nextBlock (juce::Random& random, int blockSize)
        {
            juce::MidiBuffer input;

            for (const auto sample : randomSamples (random, random.nextInt (3), blockSize))
            {
                const auto note = 55 + random.nextInt (12);

                if (held[(size_t) note] > 0 && random.nextBool())
                {
                    input.addEvent (juce::MidiMessage::noteOff (1, note), sample);
                    --held[(size_t) note];
                }
                else
                {
                    input.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), sample);
                    ++held[(size_t) note];
                }
            }

            return input;
        }

        /** A note-off at sample 0 for every key still held. */
        juce::MidiBuffer releaseAll()
        {
            juce::MidiBuffer release;

            for (int note = 0; note < 128; ++note)
                for (; held[(size_t) note] > 0; --held[(size_t) note])
                    release.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            return release;
        }

    private:
        std::array<int, 128> held {};
    };
}
