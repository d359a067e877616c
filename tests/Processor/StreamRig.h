#pragma once

#include "support/BlockRunner.h"

namespace velto::test
{
    /**
        A processor with a number of blocks over the whole keyboard, played block by block
        as a host plays it, with every note the host receives balanced. The fuzz tests'
        rigs lay their blocks out on top of it.
    */
    struct StreamRig : BlockRunner
    {
        explicit StreamRig (int numBlocks)
        {
            keepsMessages = false;

            while (processor.getNumBlocks() < numBlocks)
                processor.addBlock (21, 108);
        }

        /** Builds every block's pattern and the routing after a layout was written into the records. */
        void compileLayout()
        {
            for (int i = 0; i < processor.getNumBlocks(); ++i)
            {
                block (i).initialiseSequenceLayers();
                processor.applySequenceSettingsToEngines (i);
                processor.recompileWithDefaultRequest (i, false);
            }

            processor.rebuildRoutingAndPublish();
        }

        /** One block, as BlockRunner::run; returns the note-ons it sent. */
        int run (const juce::MidiBuffer& input = {}, bool serve = true)
        {
            int noteOns = 0;

            for (const auto m : BlockRunner::run (input, serve))
                noteOns += m.getMessage().isNoteOn() ? 1 : 0;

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

        juce::String layout;
    };
}
