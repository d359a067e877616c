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

    // A block that a route played while its source plays stops with that source; once the
    // route is gone, the source's stop no longer reaches it.
    const auto* before = getRouteTable();
    const auto dropped = before != nullptr ? table->targetsDroppedSince (*before) : juce::uint64 { 0 };

    publishRouteTable (std::move (table));
    stopBlocksCutOffFromTheirSources (dropped);
}
