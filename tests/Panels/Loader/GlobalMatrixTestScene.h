/*
 * Builds the data for Global Matrix tests: addBlock appends a block and its matching port, and
 * view gathers the members into one scene.
 */
#pragma once

#include "Panels/Loader/GlobalMatrixLists.h"

/** A loader's worth of blocks, pools, madrigals and zones, with the ports the
    processor would report for the blocks. */
struct GlobalMatrixTestScene
{
    std::vector<MatrixPort> ports;
    std::vector<XYLoaderBlock> blocks;
    std::array<MidiPoolState, numMidiPools> pools {};
    std::vector<MadrigalState> madrigals;
    std::vector<XYLoaderZone> zones;
    std::array<MatrixRow, PresetSnapshot::numGlobalRows> rows {};

    /* The returned reference points into blocks, and the next addBlock can invalidate it when the
       vector grows. */
    XYLoaderBlock& addBlock (const juce::String& name, int low, int high, int cycleLength = 16)
    {
        const auto index = (int) blocks.size();
        XYLoaderBlock block;
        /* Index and id are also written to the port; that is what links the two lists. */
        block.id = 100 + index;
        block.name = name;
        block.lowNote = low;
        block.highNote = high;
        blocks.push_back (block);

        MatrixPort port;
        port.index = index;
        port.blockId = block.id;
        port.label = name.isNotEmpty() ? name : "Pattern " + juce::String (index + 1);
        port.cycleLength = cycleLength;
        ports.push_back (port);
        return blocks.back();
    }

    GlobalMatrixScene view() const { return { ports, blocks, pools, madrigals, zones, rows }; }
};
