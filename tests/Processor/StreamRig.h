#pragma once

#include "Processor/VeltoAudioProcessor.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"

namespace velto::test
{
    /**
        A processor with a number of blocks over the whole keyboard, played block by block
        as a host plays it, with every note the host receives balanced. The fuzz tests'
        rigs lay their blocks out on top of it.
    */
    struct StreamRig
    {
        static constexpr double rate = 48000.0;
        static constexpr int blockSize = 512;

        explicit StreamRig (int numBlocks)
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);

            while (processor.getNumBlocks() < numBlocks)
                processor.addBlock (21, 108);
        }

        PatternBlock& block (int index) { return *processor.getBlock (index); }

        /** Builds every block's pattern and the routing after a layout was written into the records. */
        void compileLayout()
        {
            for (int i = 0; i < processor.getNumBlocks(); ++i)
            {
                block (i).initialiseSequenceLayers();
                processor.applySequenceSettingsToEngines (i);
                processor.recompileWithDefaultRequest (i, false);
            }

            processor.rebuildRoutingAndRewire();
        }

        /** One block; the message thread then serves what it queued, unless it is busy. */
        int run (const juce::MidiBuffer& input = {}, bool serve = true)
        {
            juce::MidiBuffer midi (input);
            head.ppq = (double) played / (rate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);
            played += blockSize;

            int noteOns = 0;

            for (const auto m : midi)
            {
                notes.track (m.getMessage(), played - blockSize + m.samplePosition);
                noteOns += m.getMessage().isNoteOn() ? 1 : 0;
            }

            if (serve)
                processor.handleUpdateNowIfNeeded();

            return noteOns;
        }

        bool anyEnginePlaying()
        {
            bool playing = false;

            for (int i = 0; i < processor.getNumBlocks(); ++i)
                block (i).forEachEngine ([&] (PlaybackEngine& engine) { playing = playing || engine.isPlaying(); });

            return playing;
        }

        /** The blocks whose engines still play, with the engine: "p" primary, "0".."3" a bank's. */
        juce::String describePlaying()
        {
            juce::String text;

            for (int i = 0; i < processor.getNumBlocks(); ++i)
            {
                auto& b = block (i);

                if (b.primaryEngine != nullptr && b.primaryEngine->isPlaying())
                    text << " " << i << "p";

                for (int k = 0; k < 4; ++k)
                    if (auto* engine = b.getBankEngine (k); engine != nullptr && engine->isPlaying())
                        text << " " << i << "b" << k;
            }

            return text.isEmpty() ? " none" : text;
        }

        VeltoAudioProcessor processor;
        FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::int64 played = 0;
        NoteBalance notes;
        juce::String layout;
    };
}
