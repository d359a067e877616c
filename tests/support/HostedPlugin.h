#pragma once

#include "support/FakePlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velto::test
{
    /**
        The built bundle loaded as a host loads it: its buses enabled, the fake play head set
        and prepared at `rate` with blocks of up to `blockSize`. `plugin` is null when the
        bundle could not be loaded; `error` then says why.
    */
    struct HostedVelto
    {
        HostedVelto (double rate, int blockSize) : sampleRate (rate)
        {
            formats.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

            if (found.size() != 1)
            {
                error = "the bundle offers " + juce::String (found.size()) + " plug-ins";
                return;
            }

            plugin = formats.createPluginInstance (*found[0], rate, blockSize, error);

            if (plugin == nullptr)
                return;

            plugin->setPlayHead (&head);
            plugin->enableAllBuses();
            plugin->prepareToPlay (rate, blockSize);
            audio.setSize (2, blockSize);
        }

        /** Plays one block of `input` at the running position (the play head at 120 BPM)
            and gives what the plug-in sent back. */
        juce::MidiBuffer play (const juce::MidiBuffer& input)
        {
            juce::MidiBuffer midi (input);
            head.ppq = (double) position / (sampleRate * 0.5);
            head.timeInSamples = position;
            audio.clear();
            plugin->processBlock (audio, midi);
            position += audio.getNumSamples();
            return midi;
        }

        FakePlayHead head;   // outlives the plug-in that reads it
        juce::AudioPluginFormatManager formats;
        juce::String error;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        double sampleRate;
        juce::AudioBuffer<float> audio;
        juce::int64 position = 0;
    };
}
