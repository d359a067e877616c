#pragma once

/**
    Attack-decay-sustain-release envelope of one preview voice (the engines' sine
    voices and the sampler's voices).

    Stages: 0 idle, 1 attack, 2 decay, 3 sustain, 4 release. Times are in seconds,
    rates in level change per sample. Set `sampleRate` before `setEnvelope`.
*/
struct VoiceEnvelope
{
    static constexpr int idle = 0;
    static constexpr int attackStage = 1;
    static constexpr int decayStage = 2;
    static constexpr int sustainStage = 3;
    static constexpr int releaseStage = 4;

    int stage = idle;
    float attack = 0.005f;
    float decay = 0.1f;
    float sustain = 1.0f;
    float release = 0.25f;
    double sampleRate = 44100.0;
    float level = 0.0f;
    float sustainLevel = 1.0f;
    float attackRate = 0.0f;
    float decayRate = 0.0f;
    float releaseRate = 0.0f;

    /** Stores the four settings, recomputes the attack and decay rates and moves a
        stage whose rate became unusable on to the next sensible one. */
    void setEnvelope (float attackSeconds, float decaySeconds, float sustainLevel01, float releaseSeconds) noexcept;

    /** Enters the attack (or, without one, the decay or sustain) from the current level.
        A voice that was silent sets `level` to 0 and `stage` to idle before it starts. */
    void start() noexcept;

    /** Starts the release from the current level; with no release time the envelope
        falls silent at once. An idle envelope stays idle. */
    void startRelease() noexcept;

    /** Advances one sample and returns the new level. */
    float nextLevel() noexcept;

    bool isIdle() const noexcept { return stage == idle; }
};
