#pragma once

#include <array>

namespace juce
{
    class Random;
}

/** A plain copy of the current matrix source values, normally 0..1 each; a
    negative element means "no value yet". */
struct MatrixSourceSnapshot
{
    static constexpr int numControllers = 128;
    static constexpr int firstNoteLevel = 128;   // 64 ports: last note / 127
    static constexpr int firstLaneValue = 192;   // port k at 192 + 12 k, 12 lanes each
    static constexpr int lanesPerPort = 12;
    static constexpr int numPorts = 64;
    static constexpr int pressure = 960;
    static constexpr int lastVelocity = 961;
    static constexpr int sustain = 962;
    static constexpr int expression = 963;
    static constexpr int modWheel = 964;
    static constexpr int pitchWheel = 965;   // 0.5 at rest
    static constexpr int numValues = 966;

    std::array<float, numValues> values {};

    /** The generator that random sources draw from; null draws from a fixed-seed generator
        of the calling thread. Each evaluator that captures a snapshot hands its own. */
    juce::Random* random = nullptr;
};

/** The next float 0..1 (never 1) of the snapshot's generator. */
float nextMatrixRandom (const MatrixSourceSnapshot& snapshot) noexcept;

/** The next int 0..bound - 1 (0 for a bound below 1) of the snapshot's generator. */
int nextMatrixRandomInt (const MatrixSourceSnapshot& snapshot, int bound) noexcept;
