/*
 * Builds the default pools, which differ only in the one-based number in their names.
 */
#include "Model/MidiPoolState.h"

std::array<MidiPoolState, numMidiPools> makeDefaultMidiPools()
{
    std::array<MidiPoolState, numMidiPools> pools;

    for (size_t i = 0; i < pools.size(); ++i)
        pools[i].name = "Pool " + juce::String ((int) i + 1);

    return pools;
}
