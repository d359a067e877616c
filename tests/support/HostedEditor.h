#pragma once

#include "support/FakePlayHead.h"

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"

#include <memory>

namespace velto::test
{
    /** A processor played by a host at 48 kHz in blocks of 512 samples, its transport
        rolling, with its editor open: for tests that edit in the window and listen to
        what processBlock sends. */
    struct HostedEditor
    {
        static constexpr int blockSize = 512;

        HostedEditor()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (48000.0, blockSize);
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
        }

        /** A fresh instance given the host's state of `original`, with its editor. */
        explicit HostedEditor (VeltoAudioProcessor& original)
        {
            juce::MemoryBlock state;
            original.getStateInformation (state);
            processor.setPlayHead (&head);
            processor.prepareToPlay (48000.0, blockSize);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.handleUpdateNowIfNeeded();
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
        }

        ~HostedEditor()
        {
            editor.reset();
            processor.releaseResources();
        }

        /** Runs one host block with `midi` as its input, moves the play head on and lets
            the processor's pending update run; returns what the block sent. */
        static juce::MidiBuffer runHostBlock (VeltoAudioProcessor& p, FakePlayHead& h, juce::MidiBuffer midi)
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            audio.clear();
            p.processBlock (audio, midi);
            h.ppq += blockSize / 48000.0 * h.bpm / 60.0;
            h.timeInSamples += blockSize;
            p.handleUpdateNowIfNeeded();
            return midi;
        }

        juce::MidiBuffer runHostBlock (juce::MidiBuffer midi = {}) { return runHostBlock (processor, head, std::move (midi)); }

        FakePlayHead head;
        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor;
    };
}
