/*
 * Plays MIDI notes as sine tones, with one voice slot per note number. The posting functions only
 * write commands to a single-writer queue; renderNextBlock drains it at the start of a block and
 * then mixes the voices, so voices change only while rendering. Two things bypass the queue: a
 * note-off that finds it full is kept as a bit with a queue position, and a new sample rate raises
 * a flag that clears the voices. A slot with a phase increment above zero is occupied, even once
 * its voice has fallen silent.
 */
#include "Engine/EngineSineSynth.h"

#include "Engine/StandaloneSampler.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Full velocity gives a gain of 0.25 and velocity 64 about 0.126, which leaves headroom for
    // several voices added together.
    float gainForVelocity (int velocity, int lowest) noexcept
    {
        return (float) juce::jlimit (lowest, 127, velocity) / 127.0f * 0.25f;
    }
}

EngineSineSynth::EngineSineSynth()
{
    for (auto& word : pendingReleases)
        word.store (0, std::memory_order_relaxed);

    for (auto& mark : releaseMarks)
        mark.store (0, std::memory_order_relaxed);
}

//==============================================================================
void EngineSineSynth::noteOn (int note, int velocity)
{
    if (note < 0 || note > 127 || getSampleRate() <= 0.0)
        return;

    Command command;
    command.type = startNote;
    command.note = note;
    command.velocity = velocity;

    // The polyphony and envelope settings are read when the note is posted and travel with it, so
    // a later change reaches the next note-on and not this one.
    if (sampler != nullptr)
    {
        command.voiceLimit = juce::jlimit (1, defaultVoiceLimit, sampler->synthPolyphony.load());
        command.attack = sampler->synthAttack.load();
        command.decay = sampler->synthDecay.load();
        command.sustain = sampler->synthSustain.load();
        command.release = sampler->synthRelease.load();
    }

    commands.push (command);
}

void EngineSineSynth::noteOff (int note)
{
    if (note < 0 || note > 127)
        return;

    Command command;
    command.type = releaseNote;
    command.note = note;

    if (! commands.push (command))
    {
        // The mark must be stored before the bit is published: the reader acquires the bit and
        // then relies on the mark. With 40 commands written the mark is 40, so the release waits
        // behind indices 0 to 39 and comes before the command with index 40.
        releaseMarks[(size_t) note].store (commands.getNumWritten(), std::memory_order_relaxed);
        // Note 69 lands in word 1, bit 5.
        pendingReleases[(size_t) (note >> 6)].fetch_or (std::uint64_t { 1 } << (note & 63), std::memory_order_acq_rel);
    }
}

void EngineSineSynth::setVelocity (int note, int velocity)
{
    if (note < 0 || note > 127)
        return;

    Command command;
    command.type = changeVelocity;
    command.note = note;
    command.velocity = velocity;
    commands.push (command);
}

void EngineSineSynth::setNoteFrequency (int note)
{
    if (note < 0 || note > 127 || getSampleRate() <= 0.0)
        return;

    Command command;
    command.type = changeFrequency;
    command.note = note;
    commands.push (command);
}

void EngineSineSynth::setSampleRate (double newSampleRate)
{
    // The host prepares the processor on a thread of its choice, maybe while the message thread
    // is posting notes: the removal goes through a flag, never through the single-writer queue.
    sampleRate.store (newSampleRate, std::memory_order_release);
    removalPending.store (true, std::memory_order_release);
}

//==============================================================================
double EngineSineSynth::phaseIncrementFor (int note, double rate) const noexcept
{
    // Equal temperament around note 69 at 440 Hz, in radians per sample: at 48000 Hz note 69
    // advances by about 0.0576, and note 81 by twice that.
    return twoPi * 440.0 * std::pow (2.0, (note - 69) / 12.0) / rate;
}

void EngineSineSynth::releaseVoice (SineVoice& voice) noexcept
{
    voice.releasing = true;
    voice.envelope.startRelease();
}

void EngineSineSynth::removeVoices() noexcept
{
    for (auto& voice : voices)
        voice = SineVoice {};
}

void EngineSineSynth::apply (const Command& command) noexcept
{
    // Only the posting functions above write commands, and each drops notes outside 0..127.
    jassert (command.type == removeAllVoices || juce::isPositiveAndBelow (command.note, numNotes));
    const auto rate = getSampleRate();

    switch (command.type)
    {
        case startNote:
        {
            if (rate <= 0.0)
                return;

            auto& voice = voices[(size_t) command.note];

            // At the limit a new note is dropped rather than taking another's voice; a note whose
            // slot is still occupied may restart regardless.
            if (voice.phaseIncrement <= 0.0 && getNumActiveVoices() >= command.voiceLimit)
                return;

            const auto g = gainForVelocity (command.velocity, 0);

            // A fresh voice starts at its full gain, shaped by the envelope alone. A restarted one
            // keeps its phase and current gain and glides to the new target, which avoids a jump
            // in the waveform.
            if (voice.phaseIncrement <= 0.0)
            {
                voice.phase = 0.0;
                voice.phaseIncrement = phaseIncrementFor (command.note, rate);
                voice.note = command.note;
                voice.gain = g;
            }

            voice.targetGain = g;

            if (! voice.active)
            {
                voice.envelope.level = 0.0f;
                voice.envelope.stage = VoiceEnvelope::idle;
            }

            voice.envelope.sampleRate = rate;
            voice.envelope.setEnvelope (command.attack, command.decay, command.sustain, command.release);
            voice.envelope.start();
            voice.active = true;
            voice.releasing = false;
            break;
        }

        case releaseNote:
        {
            auto& voice = voices[(size_t) command.note];

            if (voice.phaseIncrement > 0.0 && voice.active)
                releaseVoice (voice);

            break;
        }

        case changeVelocity:
        {
            auto& voice = voices[(size_t) command.note];

            // The lowest velocity here is 1, so a change to 0 makes a held note very quiet but
            // does not mute it.
            if (voice.active && ! voice.releasing)
                voice.targetGain = gainForVelocity (command.velocity, 1);

            break;
        }

        case changeFrequency:
        {
            if (rate <= 0.0)
                return;

            const auto increment = phaseIncrementFor (command.note, rate);

            // Every active voice moves to the same pitch but stays in its slot: after a change to
            // 72, the voice started as 60 still ends with the note-off for 60.
            for (auto& voice : voices)
            {
                if (voice.active)
                {
                    voice.phaseIncrement = increment;
                    voice.note = command.note;
                }
            }
            break;
        }

        case removeAllVoices:
        default:
            removeVoices();
            break;
    }
}

void EngineSineSynth::applyPendingReleases (std::uint64_t commandIndex) noexcept
{
    for (size_t word = 0; word < pendingReleases.size(); ++word)
    {
        const auto bits = pendingReleases[word].load (std::memory_order_acquire);

        if (bits == 0)
            continue;

        for (int bit = 0; bit < 64; ++bit)
        {
            const auto mask = std::uint64_t { 1 } << bit;
            const auto note = word * 64 + (size_t) bit;

            // A note-off comes after the commands that were written before it.
            if ((bits & mask) == 0 || releaseMarks[note].load (std::memory_order_relaxed) > commandIndex)
                continue;

            // Clears this note's bit alone, so a bit the writer sets meanwhile in the same word
            // survives.
            pendingReleases[word].fetch_and (~mask, std::memory_order_acq_rel);
            auto& voice = voices[note];

            if (voice.phaseIncrement > 0.0 && voice.active)
                releaseVoice (voice);
        }
    }
}

bool EngineSineSynth::hasPendingReleases() const noexcept
{
    return (pendingReleases[0].load (std::memory_order_relaxed) | pendingReleases[1].load (std::memory_order_relaxed)) != 0;
}

void EngineSineSynth::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // Removal comes before the queue is drained, so notes still waiting there start afterwards, at
    // the new rate.
    if (removalPending.exchange (false, std::memory_order_acq_rel))
        removeVoices();

    Command command;
    std::uint64_t index = 0;

    while (commands.pop (command, &index))
    {
        if (hasPendingReleases())
            applyPendingReleases (index);

        apply (command);
    }

    // With the queue drained, the highest possible index lets every remaining mark pass.
    if (hasPendingReleases())
        applyPendingReleases (std::numeric_limits<std::uint64_t>::max());

    // Noted after the commands, so a voice restarted in this block is not listed. A voice that
    // ends during a block keeps its slot until the end of the next one.
    std::array<bool, numNotes> inactiveAtStart {};

    for (size_t n = 0; n < voices.size(); ++n)
        inactiveAtStart[n] = voices[n].phaseIncrement > 0.0 && ! voices[n].active;

    const auto numChannels = buffer.getNumChannels();
    const auto count = juce::jmax (0, juce::jmin (numSamples, buffer.getNumSamples() - startSample));

    for (auto& voice : voices)
    {
        if (! voice.active)
            continue;

        // The step is 1/256 of the distance left at the block's start. In 64-sample blocks, a gain
        // going from 0.1 to 0.2 reaches 0.125, then 0.14375.
        const auto gainStep = (voice.targetGain - voice.gain) / 256.0f;

        for (int i = 0; i < count; ++i)
        {
            if (voice.gain != voice.targetGain)
            {
                voice.gain += gainStep;

                // Ends the glide on an overshoot, or when the distance is so small that the step
                // rounds to zero.
                if ((gainStep > 0.0f && voice.gain > voice.targetGain) || (gainStep < 0.0f && voice.gain < voice.targetGain)
                    || gainStep == 0.0f)
                    voice.gain = voice.targetGain;
            }

            const auto level = voice.envelope.nextLevel();
            const auto sample = voice.gain * level * (float) std::sin (voice.phase);

            for (int channel = 0; channel < numChannels; ++channel)
                buffer.addSample (channel, startSample + i, sample);

            voice.phase += voice.phaseIncrement;

            if (voice.phase >= twoPi)
                voice.phase -= twoPi;
        }

        if (voice.releasing && voice.envelope.isIdle())
            voice.active = false;
    }

    for (size_t n = 0; n < voices.size(); ++n)
        if (inactiveAtStart[n])
            voices[n] = SineVoice {};
}

//==============================================================================
const SineVoice* EngineSineSynth::getVoice (int note) const noexcept
{
    if (note < 0 || note >= numNotes || voices[(size_t) note].phaseIncrement <= 0.0)
        return nullptr;

    return &voices[(size_t) note];
}

// Voices in their release still count, so fading notes take up room under the voice limit.
int EngineSineSynth::getNumActiveVoices() const noexcept
{
    int count = 0;

    for (const auto& voice : voices)
        if (voice.active)
            ++count;

    return count;
}
