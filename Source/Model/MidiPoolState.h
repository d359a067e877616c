#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/** One MIDI pool's saved settings. */
struct MidiPoolState
{
    juce::String name;
    int inputRule = 0;                             // 0 "OR", 1 "AND", 2 "XOR", 3 "Toggle"
    int outputBehaviour = 0;                       // 0 "Combine", 1 "Ignore", 2 "Round Robin", 3 "Random"
    int evaluation = 0;                            // 0 "Held", 1 "Event"
    std::vector<juce::int64> sources;              // block ids of the member blocks; never 0
    std::uint16_t sourceExternalChannelMask = 0;   // bit c - 1 = external channel c is a member
    int toggleSourceIndex = 0;
    int midiOutChannel = 18;   // 1..16, 18 = no output to the host
};

constexpr int numMidiPools = 8;

/** The eight default pools, named "Pool 1" .. "Pool 8". */
std::array<MidiPoolState, numMidiPools> makeDefaultMidiPools();
