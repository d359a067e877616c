#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** One block as the global matrix page sees it: what it is called, how long its
    pattern's pitch-class cycle runs and where it meets the matrix. */
struct MatrixPort
{
    static constexpr int numLanes = 12;

    int index = 0;   // block index 0..63
    juce::int64 blockId = 0;
    juce::String label;    // block name, else pattern name, else "Pattern " + (index + 1)
    int cycleLength = 1;   // at least 1
    bool valid = true;
    bool takesMatrixInput = false;               // the block takes notes through the global matrix
    std::array<bool, numLanes> matrixLanes {};   // lane k sends its value into the matrix in some bank
};
