#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

/** The standalone program's preview sound. */
class StandaloneSampler
{
public:
    StandaloneSampler();

    /** Reads StandalonePlayback.xml. */
    void loadSettings();

    /** New sample rate: every voice is reset and waiting events are discarded. */
    void prepare (double newSampleRate);

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int numSamples);

    /** Silences every voice at once. */
    void allNotesOff();

private:
    juce::AudioFormatManager formatManager;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSampler)
};
