#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

/**
    Plays one compiled pattern: on the host's timeline inside each audio block
    (plug-in) or on its own timer (standalone program).
*/
class PlaybackEngine
{
public:
    PlaybackEngine() = default;

    void setSampleRate (double newSampleRate) noexcept   { sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0; }
    void setClockSyncMode (int mode) noexcept            { clockSyncMode = juce::jlimit (0, 2, mode); }
    void setHostDriven (bool shouldBeHostDriven) noexcept { hostDriven = shouldBeHostDriven; }

    bool isHostDriven() const noexcept                   { return hostDriven; }
    int getClockSyncMode() const noexcept                { return clockSyncMode; }
    double getSampleRate() const noexcept                { return sampleRate; }

    /** Produces this engine's events for one audio block. */
    void processBlockEvents (juce::AudioBuffer<float>& audio, int numSamples, juce::MidiBuffer* midiOut);

    /** The host's play head for the block being processed; set by the processor before each block. */
    juce::AudioPlayHead* playHead = nullptr;

private:
    double sampleRate = 44100.0;
    int clockSyncMode = 0;
    bool hostDriven = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackEngine)
};
