#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

class PlaybackEngine;

/** One event for the preview sampler, sent from the message thread to the audio thread. */
struct SamplerEvent
{
    int type = 0;             // 0 note-on, 1 note-off, 2 note change, 3 fundamental change, 4 all off, 5 velocity change
    juce::int64 owner = 0;
    int note = -1;
    int velocity = 100;
    int fundamental = 60;
};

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

    void pushEvent (const SamplerEvent& event);
    void noteOn (PlaybackEngine* owner, int note, int velocity);

    std::atomic<bool> sampleLoaded { false };
    std::atomic<int> useSample { 0 };
    std::atomic<float> synthAttack { 0.005f }, synthDecay { 0.1f }, synthSustain { 1.0f }, synthRelease { 0.25f };
    std::atomic<int> synthPolyphony { 128 };

private:
    juce::AudioFormatManager formatManager;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSampler)
};
