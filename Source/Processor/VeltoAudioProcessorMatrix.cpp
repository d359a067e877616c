#include "Processor/VeltoAudioProcessor.h"

//==============================================================================
// The global matrix's routes and ports.

void VeltoAudioProcessor::rebuildMidiRouteTable()
{
    std::vector<juce::int64> blockIds;
    blockIds.reserve (blocks.size());

    for (const auto& block : blocks)
        blockIds.push_back (block != nullptr ? block->blockId : 0);

    // Built whole before it is published: readers only ever see a finished table.
    auto table = std::make_shared<MatrixMidiRouteTable>();
    buildMatrixMidiRouteTable (*table, globalMatrixRows, blockIds);
    publishRouteTable (std::move (table));
}
