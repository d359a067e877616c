#pragma once

#include "support/RandomKeys.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// What the fuzzing of random host streams through the processor shares.

namespace velto::test
{
    /** Aborts the process, naming the seed, when one stream runs far longer than it should:
        blocks that keep feeding each other without end hang instead of failing. An alarm
        rather than a thread of its own, so the fuzz stays a single-threaded test. */
    class Watchdog
    {
    public:
        explicit Watchdog (unsigned int secondsPerSeed) : limit (secondsPerSeed)
        {
            std::signal (SIGALRM, expired);
        }

        ~Watchdog()
        {
            alarm (0);
            std::signal (SIGALRM, SIG_DFL);
        }

        void startSeed (int seed)
        {
            currentSeed = seed;
            alarm (limit);
        }

    private:
        static void expired (int)
        {
            // Only async-signal-safe calls here: the seed is written out digit by digit.
            char text[64] = "stream still running after its time, seed ";
            auto length = std::strlen (text);
            char digits[16];
            int count = 0;

            for (auto seed = (int) currentSeed; count == 0 || seed > 0; seed /= 10)
                digits[count++] = (char) ('0' + seed % 10);

            while (count > 0)
                text[length++] = digits[--count];

            text[length++] = '\n';
            [[maybe_unused]] const auto written = write (STDERR_FILENO, text, length);
            std::abort();
        }

        static inline volatile std::sig_atomic_t currentSeed = 0;
        const unsigned int limit;
    };

    /** Keys on host channels 1..4: like RandomKeys, but on more than one channel. */
    class RandomChannelKeys
    {
    public:
        explicit RandomChannelKeys (int samplesPerBlock) : blockSize (samplesPerBlock) {}

        juce::MidiBuffer nextBlock (juce::Random& random)
        {
            juce::MidiBuffer input;

            for (const auto sample : velto::test::randomSamples (random, random.nextInt (4), blockSize))
            {
                const auto channel = 1 + random.nextInt (4);
                const auto note = 48 + random.nextInt (24);
                auto& count = held[(size_t) channel - 1][(size_t) note];

                if (count > 0 && random.nextBool())
                {
                    input.addEvent (juce::MidiMessage::noteOff (channel, note), sample);
                    --count;
                }
                else
                {
                    input.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))), sample);
                    ++count;
                }
            }

            return input;
        }

        juce::MidiBuffer releaseAll()
        {
            juce::MidiBuffer release;

            for (int channel = 1; channel <= 4; ++channel)
                for (int note = 0; note < 128; ++note)
                    for (auto& count = held[(size_t) channel - 1][(size_t) note]; count > 0; --count)
                        release.addEvent (juce::MidiMessage::noteOff (channel, note), 0);

            return release;
        }

    private:
        const int blockSize;
        std::array<std::array<int, 128>, 4> held {};
    };

}
