#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "Engine/Realtime/SpscRing.h"
#include "Engine/VoiceEnvelope.h"

class StandaloneSampler;

/** One sine voice of an engine's preview sound. */
struct SineVoice
{
    double phase = 0.0;            // radians
    double phaseIncrement = 0.0;   // 0 = no voice for this note
    float gain = 0.0f;
    float targetGain = 0.0f;
    VoiceEnvelope envelope;
    int note = -1;
    bool active = false;
    bool releasing = false;
};

/**
    The sine voices that sound one engine's notes in the standalone program: one voice
    per MIDI note, each shaped by a `VoiceEnvelope`.

    The engine changes the voices on the thread that plays its steps (the message
    thread) while the audio thread renders them. The two never share the voices:
    `noteOn`, `noteOff`, `setVelocity` and `setNoteFrequency` only post commands into a
    single-producer queue, and `renderNextBlock` applies them in their order before it
    renders. A note-off that finds the queue full is kept in a per-note release mask
    instead, marked with the commands written before it, so that no voice is left
    hanging and a note struck again afterwards is not cut short. `setSampleRate` only
    raises a flag, so the host may prepare from any thread. Everything about
    the voices themselves (`voices`, `getVoice`, `getNumActiveVoices`) belongs to the
    rendering thread.
*/
class EngineSineSynth
{
public:
    static constexpr int numNotes = 128;
    static constexpr int defaultVoiceLimit = 128;
    static constexpr int commandQueueSize = 2048;

    EngineSineSynth();

    //==============================================================================
    // Playing thread

    /** Starts (or restarts) the voice of a note. Notes above 127 and a missing sample
        rate are ignored; at the voice limit a note without a voice is dropped. */
    void noteOn (int note, int velocity);

    /** Releases the voice of a note. */
    void noteOff (int note);

    /** Moves a sounding, not releasing voice to a new loudness. */
    void setVelocity (int note, int velocity);

    /** Retunes every active voice to a note (the engine's voices glide together). */
    void setNoteFrequency (int note);

    /** Stores the output rate; every voice is removed before the next render. Any thread. */
    void setSampleRate (double newSampleRate);

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_acquire); }

    //==============================================================================
    // Rendering thread

    /** Applies the waiting commands, then adds every active voice into `buffer`. */
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** The voice of a note, or nullptr when the note has none. */
    const SineVoice* getVoice (int note) const noexcept;

    int getNumActiveVoices() const noexcept;

    /** The voices, indexed by the note they were started for. */
    std::array<SineVoice, numNotes> voices {};

    /** The preview sampler whose "synth" envelope and voice limit apply, or null. */
    StandaloneSampler* sampler = nullptr;

private:
    enum CommandType
    {
        startNote,
        releaseNote,
        changeVelocity,
        changeFrequency,
        removeAllVoices
    };

    struct Command
    {
        int type = removeAllVoices;
        int note = -1;
        int velocity = 0;
        int voiceLimit = defaultVoiceLimit;
        float attack = 0.005f;
        float decay = 0.1f;
        float sustain = 1.0f;
        float release = 0.25f;
    };

    void apply (const Command& command) noexcept;
    void applyPendingReleases (std::uint64_t commandIndex) noexcept;
    bool hasPendingReleases() const noexcept;
    void releaseVoice (SineVoice& voice) noexcept;
    void removeVoices() noexcept;
    double phaseIncrementFor (int note, double rate) const noexcept;

    std::atomic<double> sampleRate { 0.0 };

    SpscRing<Command, (std::size_t) commandQueueSize> commands;
    std::array<std::atomic<std::uint64_t>, 2> pendingReleases {};
    std::array<std::atomic<std::uint64_t>, numNotes> releaseMarks {};   // commands written before each kept note-off
    std::atomic<bool> removalPending { false };

    JUCE_DECLARE_NON_COPYABLE (EngineSineSynth)
};
