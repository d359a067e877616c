#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "Engine/Realtime/SpinLock.h"
#include "Engine/Realtime/SpscRing.h"
#include "Engine/VoiceEnvelope.h"

class PlaybackEngine;

/** One event for the preview sampler, sent from the message thread to the audio thread. */
struct SamplerEvent
{
    enum Type
    {
        noteOnEvent = 0,
        noteOffEvent = 1,
        noteChangeEvent = 2,
        fundamentalChangeEvent = 3,
        allOffEvent = 4,
        velocityChangeEvent = 5
    };

    int type = noteOnEvent;
    juce::int64 owner = 0;
    int note = -1;
    int velocity = 100;
    int fundamental = 60;
};

/**
    The standalone program's preview sound: plays one loaded WAV or AIFF sample,
    pitched from a fundamental note, with up to 32 voices.

    Threads: settings, sample loading and event posting happen on the message
    thread; renderNextBlock() runs on the audio thread. The sample data is the only
    state shared through a spin lock, which the audio thread takes with a bounded spin:
    when it stays taken, the block's events wait in their ring for the next block. The
    settings are atomics. Replaced sample data is retired and freed only on the message
    thread, never by the audio thread.
*/
class StandaloneSampler
{
public:
    static constexpr int maxVoices = 32;
    static constexpr int eventQueueSize = 4096;
    static constexpr double maxSampleSeconds = 240.0;

    struct SampleData
    {
        juce::AudioBuffer<float> buffer;
        double sourceSampleRate = 44100.0;
        juce::String path;
        juce::String fileName;
    };

    struct SamplerVoice
    {
        std::shared_ptr<SampleData> sample;
        juce::int64 owner = 0;
        double position = 0.0;
        double increment = 1.0;
        int note = -1;
        int fundamental = 60;
        float gain = 0.0f;
        float targetGain = 0.0f;
        VoiceEnvelope envelope;
        bool active = false;
        bool releasing = false;
        bool fading = false;
        int age = 0;
    };

    StandaloneSampler();
    ~StandaloneSampler();

    StandaloneSampler (const StandaloneSampler&) = delete;
    StandaloneSampler& operator= (const StandaloneSampler&) = delete;

    //==============================================================================
    // Settings file (message thread)
    void loadSettings();
    void saveSettings();
    static juce::File getSettingsFile();

    //==============================================================================
    // Sample data (message thread)
    bool loadSampleFile (const juce::File& file);
    void setSampleData (std::shared_ptr<SampleData> data);
    void collectRetiredSamples();
    juce::String getSampleName() const;
    juce::String getSamplePath() const;

    //==============================================================================
    // Events (message thread -> audio thread)
    void setFundamental (int note);
    void pushEvent (const SamplerEvent& event);
    void noteOn (PlaybackEngine* owner, int note, int velocity);
    static juce::int64 ownerId (const PlaybackEngine* owner) noexcept;

    /** Fades out every voice (queued like any other event). */
    void allNotesOff();

    //==============================================================================
    // Audio thread
    /** Sets the output rate, silences every voice and discards the queued events. */
    void prepare (double newSampleRate);
    void renderNextBlock (juce::AudioBuffer<float>& out, int numSamples);
    void handleEvent (const SamplerEvent& event);

    //==============================================================================
    // Settings the playback dialog reads and writes directly (message thread)
    std::atomic<bool> sampleLoaded { false };
    std::atomic<int> useSample { 0 };
    std::atomic<int> fundamental { 60 };

    std::atomic<float> synthAttack { 0.005f }, synthDecay { 0.1f }, synthSustain { 1.0f }, synthRelease { 0.25f };
    std::atomic<float> sampleAttack { 0.005f }, sampleDecay { 0.1f }, sampleSustain { 1.0f }, sampleRelease { 0.25f };

    std::atomic<int> synthPolyphony { 128 };
    std::atomic<int> samplePolyphony { 32 };

    /** Voices, for inspection only; the audio thread owns them. */
    const std::array<SamplerVoice, maxVoices>& getVoices() const noexcept { return voices; }
    int getNumRetiredSamples() const noexcept { return (int) retired.size(); }

private:
    std::shared_ptr<SampleData> copySampleData() const;
    void handleEvent (const SamplerEvent& event, const std::shared_ptr<SampleData>& sample);
    void startVoice (const SamplerEvent& event, std::shared_ptr<SampleData> data);
    void renderVoice (SamplerVoice& voice, juce::AudioBuffer<float>& out, int numSamples);
    void endVoice (SamplerVoice& voice) noexcept;
    static double computeIncrement (int note, int fundamentalNote, double sourceRate, double outputRate) noexcept;

    mutable SpinLock lock;   // the audio thread takes it with a bounded spin
    std::shared_ptr<SampleData> sampleData;
    std::vector<std::shared_ptr<SampleData>> retired;
    juce::AudioFormatManager formatManager;

    SpscRing<SamplerEvent, (std::size_t) eventQueueSize> events;

    std::array<SamplerVoice, maxVoices> voices {};
    int voiceAge = 0;
    double sampleRate = 0.0;

    JUCE_LEAK_DETECTOR (StandaloneSampler)
};
