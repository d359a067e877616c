#pragma once

#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"

#include <utility>
#include <vector>

namespace velto::test
{
    /**
        A processor played block by block as a host plays it: the play head moves on with the
        blocks, every note the host receives is balanced, and every MIDI message it received is
        kept with its sample on the running count (unless `keepsMessages` is off, for a long run).
    */
    struct BlockRunner
    {
        static constexpr double rate = 48000.0;

        explicit BlockRunner (int samplesPerBlock = 512) : blockSize (samplesPerBlock), audio (2, samplesPerBlock)
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);
        }

        /** One block; the message thread then serves what it queued, unless `serve` is false
            (a busy message thread that comes to it after the next block). */
        juce::MidiBuffer run (const juce::MidiBuffer& input = {}, bool serve = true)
        {
            juce::MidiBuffer midi (input);
            head.ppq = (double) played / (rate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);

            for (const auto m : midi)
            {
                notes.track (m.getMessage(), played + m.samplePosition);

                if (keepsMessages)
                    heard.push_back ({ played + m.samplePosition, m.getMessage() });
            }

            played += blockSize;

            if (serve)
                processor.handleUpdateNowIfNeeded();

            return midi;
        }

        PatternBlock& block (int index)
        {
            auto* b = processor.getBlock (index);
            EXPECT_NE (b, nullptr);
            return *b;
        }

        /** Block `index` takes its notes from `input`: by default the notes block `source` plays. */
        void feed (int index, int source, int input = MidiChannelCode::internalBlock)
        {
            block (index).stepFx.midiInChannel = input;
            block (index).stepFx.internalMidiSourceBlock = source;
            block (index).internalMidiSourceBlock = source;
        }

        /** Block `index` and all its banks answer on `channel`. */
        void sendTo (int index, int channel)
        {
            block (index).stepFx.midiOutChannel = channel;

            for (auto& bank : block (index).stepFx.banks)
                bank.midiOutChannel = channel;

            processor.recompileWithDefaultRequest (index, false);
        }

        const int blockSize;
        VeltoAudioProcessor processor;
        FakePlayHead head;
        juce::AudioBuffer<float> audio;
        juce::int64 played = 0;   // samples played so far
        NoteBalance notes;
        bool keepsMessages = true;
        std::vector<std::pair<juce::int64, juce::MidiMessage>> heard;
    };
}
