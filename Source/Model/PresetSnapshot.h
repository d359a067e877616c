#pragma once

#include "Model/MadrigalState.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Model/PatternBlockState.h"
#include "Model/RegionMap.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

/** The whole preset as plain data: the only form in which the processor's state
    leaves it (host state, preset files) or enters it. About half a megabyte with
    no blocks, so it lives on the heap (makePresetSnapshot). */
struct PresetSnapshot
{
    static constexpr int numGlobalRows = 64;

    juce::String name;
    juce::String uuid;
    double tempo = 120.0;
    int focusedBlock = 0;   // -1 = none
    std::vector<PatternBlockState> blocks;
    std::array<MatrixRow, numGlobalRows> globalMatrixRows {};
    RegionMap regionMap;
    std::array<MidiPoolState, numMidiPools> midiPools = makeDefaultMidiPools();
    std::vector<MadrigalState> madrigals;
};

/** A snapshot holding the defaults. */
inline std::unique_ptr<PresetSnapshot> makePresetSnapshot()
{
    return std::make_unique<PresetSnapshot>();
}
