/*
 * Computes a voice's loudness one sample at a time as a small state machine with linear ramps.
 * Settings are turned into per-sample rates up front, a start or release picks the stage, and each
 * sample step moves the level and changes stage when a ramp reaches its end.
 */
#include "Engine/VoiceEnvelope.h"

void VoiceEnvelope::setEnvelope (float attackSeconds, float decaySeconds, float sustainLevel01, float releaseSeconds) noexcept
{
    attack = attackSeconds;
    decay = decaySeconds;
    sustain = sustainLevel01;
    release = releaseSeconds;
    sustainLevel = sustainLevel01;

    // 0.005 s at 44100 Hz is 220.5 samples, a rate of about 0.0045. The -1 marks a stage to be
    // skipped.
    attackRate = attackSeconds > 0.0f ? (float) (1.0 / (attackSeconds * sampleRate)) : -1.0f;
    // A sustain of 1 gives a decay rate of 0, so the decay is skipped as well.
    decayRate = decaySeconds > 0.0f ? (float) ((1.0 - sustainLevel01) / (decaySeconds * sampleRate)) : -1.0f;

    if (stage == attackStage && attackRate <= 0.0f)
        stage = decayRate > 0.0f ? decayStage : sustainStage;

    if (stage == decayStage && decayRate <= 0.0f)
        stage = sustainStage;

    // A running release keeps the rate startRelease gave it; a new release time applies from the
    // next release.
    if (stage == releaseStage && releaseRate <= 0.0f)
    {
        level = 0.0f;
        stage = idle;
    }
}

void VoiceEnvelope::start() noexcept
{
    if (attackRate > 0.0f)
    {
        stage = attackStage;
        return;
    }

    level = 1.0f;
    stage = decayRate > 0.0f ? decayStage : sustainStage;
}

void VoiceEnvelope::startRelease() noexcept
{
    if (stage == idle)
        return;

    if (release > 0.0f)
    {
        stage = releaseStage;
        // Dividing the current level by the release length makes a release from 0.5 last as long
        // as one from 1.
        releaseRate = (float) (level / (release * sampleRate));
    }
    else
    {
        level = 0.0f;
        stage = idle;
    }
}

float VoiceEnvelope::nextLevel() noexcept
{
    switch (stage)
    {
        case attackStage:
            level += attackRate;

            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decayRate > 0.0f ? decayStage : sustainStage;
            }
            break;

        case decayStage:
            level -= decayRate;

            if (level <= sustainLevel)
            {
                level = sustainLevel;
                stage = sustainStage;
            }
            break;

        case sustainStage:
            level = sustainLevel;
            break;

        case releaseStage:
            level -= releaseRate;

            if (level <= 0.0f)
            {
                level = 0.0f;
                stage = idle;
            }
            break;

        default:
            return 0.0f;
    }

    return level;
}
