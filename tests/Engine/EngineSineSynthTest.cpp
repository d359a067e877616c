/*
 * Plays notes on the sine synth, renders short blocks and reads the state of the voices
 * afterwards. Note and velocity calls are queued as commands, so the tests render before they look
 * at a voice; a render of zero samples takes the commands up without advancing the sound. The
 * fixture gives every test a fresh synth at 48 kHz, and a StandaloneSampler, where a test connects
 * one, supplies the voice limit or the envelope settings. The last two tests drive VoiceEnvelope
 * alone, sample by sample.
 */
#include <gtest/gtest.h>

#include "Engine/EngineSineSynth.h"
#include "Engine/StandaloneSampler.h"

#include <memory>

namespace
{
    struct SineFixture : ::testing::Test
    {
        SineFixture() { synth.setSampleRate (48000.0); }

        void render (int samples = 64, int start = 0)
        {
            buffer.setSize (2, start + samples, false, true, true);
            // The buffer is reused between renders, so it is cleared to make sure that a non-zero
            // sample comes from this render.
            buffer.clear();
            synth.renderNextBlock (buffer, start, samples);
        }

        EngineSineSynth synth;
        juce::AudioBuffer<float> buffer;
    };
}

TEST_F (SineFixture, VoicesAreTunedAndScaledByVelocity)
{
    // Note 69 is 440 Hz, and full velocity gives 127 / 127 * 0.25 = 0.25. Velocity 0 still starts
    // a voice, only a silent one, which is why two voices are counted below.
    synth.noteOn (69, 127);
    synth.noteOn (60, 0);
    synth.noteOn (128, 100);   // ignored
    render (0);

    ASSERT_NE (synth.getVoice (69), nullptr);
    EXPECT_DOUBLE_EQ (synth.getVoice (69)->phaseIncrement, juce::MathConstants<double>::twoPi * 440.0 / 48000.0);
    EXPECT_FLOAT_EQ (synth.getVoice (69)->gain, 0.25f);
    EXPECT_FLOAT_EQ (synth.getVoice (60)->gain, 0.0f);
    EXPECT_EQ (synth.getNumActiveVoices(), 2);

    // Sound goes to every channel from the start sample on, never before it.
    render (64, 32);
    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
    EXPECT_NE (buffer.getSample (0, 40), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 40), buffer.getSample (1, 40));

    // Without a sample rate nothing starts; a new rate removes every voice.
    synth.setSampleRate (0.0);
    synth.noteOn (70, 100);
    render (0);
    EXPECT_EQ (synth.getVoice (69), nullptr);
    EXPECT_EQ (synth.getVoice (70), nullptr);
}

TEST_F (SineFixture, TheVoiceLimitDropsNewNotesButReusesSoundingOnes)
{
    auto sampler = std::make_unique<StandaloneSampler>();
    sampler->synthPolyphony = 2;
    synth.sampler = sampler.get();

    synth.noteOn (60, 100);
    synth.noteOn (62, 100);
    render (100);
    // The 100 samples have carried note 60 about 0.54 of a cycle past its start, so a restarted
    // voice would show in the phase.
    const auto phaseBefore = synth.getVoice (60)->phase;

    synth.noteOn (64, 100);
    synth.noteOn (60, 50);
    render (0);

    EXPECT_EQ (synth.getVoice (64), nullptr);
    EXPECT_EQ (synth.getNumActiveVoices(), 2);
    EXPECT_DOUBLE_EQ (synth.getVoice (60)->phase, phaseBefore);   // the same voice, not a new one
    EXPECT_FLOAT_EQ (synth.getVoice (60)->targetGain, 50.0f / 127.0f * 0.25f);
    // The synth belongs to the fixture and outlives this test's sampler, so its raw pointer is
    // reset before the sampler is destroyed.
    synth.sampler = nullptr;
}

TEST_F (SineFixture, GainGlidesToANewVelocityWithoutOvershoot)
{
    synth.noteOn (60, 127);
    render (0);
    synth.setVelocity (60, 0);   // read as 1
    render (100);

    // The pointer is kept across the next render, so that render must leave the voice where it is.
    const auto* voice = synth.getVoice (60);
    const auto target = 1.0f / 127.0f * 0.25f;
    EXPECT_GT (voice->gain, target);
    EXPECT_LT (voice->gain, 0.25f);

    // The glide is still under way after 100 samples and has landed exactly on the target by 400.
    render (300);
    EXPECT_FLOAT_EQ (voice->gain, target);
}

TEST_F (SineFixture, ReleasedVoicesEndAndAreRemovedByTheNextRender)
{
    auto sampler = std::make_unique<StandaloneSampler>();
    sampler->synthAttack = 0.0f;
    sampler->synthDecay = 0.0f;
    sampler->synthSustain = 0.5f;
    sampler->synthRelease = 0.0f;
    synth.sampler = sampler.get();

    synth.noteOn (60, 100);
    // With attack and decay both 0, a single sample is enough to reach the sustain level.
    render (1);
    EXPECT_EQ (synth.getVoice (60)->envelope.stage, VoiceEnvelope::sustainStage);
    EXPECT_FLOAT_EQ (synth.getVoice (60)->envelope.level, 0.5f);

    synth.noteOff (60);
    render (1);
    ASSERT_NE (synth.getVoice (60), nullptr);
    EXPECT_FALSE (synth.getVoice (60)->active);   // release 0: silent at once

    // The render in which a voice ends still keeps it in the list; the following one removes it.
    render (1);
    EXPECT_EQ (synth.getVoice (60), nullptr);
    synth.sampler = nullptr;
}

TEST_F (SineFixture, NoteOffsSurviveAFullCommandQueue)
{
    synth.noteOn (60, 100);
    render (0);

    // No render happens in this loop, so more commands are sent than the queue holds. The
    // velocities run from 1 to 127 and start over.
    for (int i = 0; i < EngineSineSynth::commandQueueSize + 100; ++i)
        synth.setVelocity (60, 1 + i % 127);

    synth.noteOff (60);
    render (0);
    EXPECT_TRUE (synth.getVoice (60)->releasing);
}

TEST (VoiceEnvelopeTest, StagesRunAttackDecaySustainRelease)
{
    VoiceEnvelope envelope;
    envelope.sampleRate = 1024.0;   // times of whole samples, exact in binary
    // At 1024 samples a second these times are 2, 2 and 4 samples. Attack climbs by 0.5 a sample,
    // decay falls by 0.25 to the sustain level of 0.5, and release falls by 0.5 / 4 = 0.125.
    envelope.setEnvelope (2.0f / 1024.0f, 2.0f / 1024.0f, 0.5f, 4.0f / 1024.0f);
    envelope.start();
    EXPECT_EQ (envelope.stage, VoiceEnvelope::attackStage);

    std::vector<float> levels;

    for (int i = 0; i < 5; ++i)
        levels.push_back (envelope.nextLevel());

    const std::vector<float> expected { 0.5f, 1.0f, 0.75f, 0.5f, 0.5f };
    EXPECT_EQ (levels, expected);
    EXPECT_EQ (envelope.stage, VoiceEnvelope::sustainStage);

    envelope.startRelease();
    EXPECT_EQ (envelope.stage, VoiceEnvelope::releaseStage);
    EXPECT_FLOAT_EQ (envelope.releaseRate, 0.125f);

    for (int i = 0; i < 4; ++i)
        envelope.nextLevel();

    EXPECT_TRUE (envelope.isIdle());
    EXPECT_EQ (envelope.nextLevel(), 0.0f);
}

TEST (VoiceEnvelopeTest, NewSettingsRepairTheCurrentStage)
{
    struct Case
    {
        int stage;
        float attack;
        float decay;
        float releaseRate;
        int expectedStage;
    };
    const Case cases[] = {
        { VoiceEnvelope::attackStage, 0.0f, 0.1f, 0.0f, VoiceEnvelope::decayStage },
        { VoiceEnvelope::attackStage, 0.0f, 0.0f, 0.0f, VoiceEnvelope::sustainStage },
        { VoiceEnvelope::decayStage, 0.1f, 0.0f, 0.0f, VoiceEnvelope::sustainStage },
        { VoiceEnvelope::releaseStage, 0.1f, 0.1f, 0.0f, VoiceEnvelope::idle },   // a release with no rate ends
        { VoiceEnvelope::releaseStage, 0.1f, 0.1f, 0.01f, VoiceEnvelope::releaseStage },
    };

    for (const auto& c : cases)
    {
        VoiceEnvelope envelope;
        envelope.stage = c.stage;
        // The level lies between sustain and full, so an envelope that goes idle has to set it to
        // 0 itself.
        envelope.level = 0.7f;
        envelope.releaseRate = c.releaseRate;
        envelope.setEnvelope (c.attack, c.decay, 0.5f, 0.2f);
        EXPECT_EQ (envelope.stage, c.expectedStage) << c.stage << " " << c.attack << " " << c.decay;

        if (c.expectedStage == VoiceEnvelope::idle)
        {
            EXPECT_EQ (envelope.level, 0.0f);
        }
    }

    // Releasing an envelope that never started must not wake it.
    VoiceEnvelope idle;
    idle.startRelease();
    EXPECT_TRUE (idle.isIdle());
}
