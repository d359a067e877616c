/*
 * Takes in a new region map and lists the blocks as ports for the matrix. Each port holds copies
 * of what it shows, gathered afresh on every call, so a list kept by a caller goes stale once
 * blocks change.
 */
#include "Processor/VeltoAudioProcessor.h"

#include "Engine/PatternCycleLength.h"

//==============================================================================
// What the editor's global matrix page and zone strip ask of the processor.

void VeltoAudioProcessor::setMultiPatternMap (const RegionMap& regions)
{
    // A caller may have edited regionMap itself and passed it back; the copy is then skipped, but
    // the counters still restart.
    if (&regions != &regionMap)
        regionMap = regions;

    // A zone's round robin counts over the behaviour it had; a new map starts them all again.
    resetRegionCounters();
    aheadInputsChanged();
}

std::vector<MatrixPort> VeltoAudioProcessor::getMatrixPorts() const
{
    constexpr int numMatrixPorts = MatrixMidiRouteTable::numSourceBlocks;

    std::vector<MatrixPort> ports;
    const auto count = juce::jmin ((int) blocks.size(), numMatrixPorts);
    ports.reserve ((size_t) count);

    for (int index = 0; index < count; ++index)
    {
        const auto* block = blocks[(size_t) index].get();

        // Empty slots give no port, so a port's place in the list can differ from its index: with
        // slot 1 empty, the second port has index 2.
        if (block == nullptr)
            continue;

        MatrixPort port;
        port.index = index;
        port.blockId = block->blockId;
        // The block's own name wins, then its patch name; with neither, index 2 is shown as
        // "Pattern 3".
        port.label = block->blockName.isNotEmpty() ? block->blockName
            : block->patchName.isNotEmpty()        ? block->patchName
                                                   : "Pattern " + juce::String (index + 1);
        port.cycleLength = getPatternCycleLength (*block);
        port.valid = true;
        port.takesMatrixInput = listensToGlobalMatrix (*block);

        for (const auto& bank : block->stepFx.banks)
        {
            // The count is clamped because it bounds the indexing below. One bank with a matrix
            // lane is enough to mark that lane for the whole port.
            const auto laneCount = juce::jlimit (0, MatrixPort::numLanes, bank.midiCcLaneCount);

            for (int lane = 0; lane < laneCount; ++lane)
                if (bank.bankCcLanes[(size_t) lane].ccNumber == MidiCcLane::matrixValue)
                    port.matrixLanes[(size_t) lane] = true;
        }

        ports.push_back (std::move (port));
    }

    return ports;
}
