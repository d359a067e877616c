#pragma once

#include "Model/XYLoaderBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <vector>

namespace velto::test
{
    /** The loader's view of the processor's blocks as they are now, as the loader commits it. */
    inline std::vector<XYLoaderBlock> loaderListOf (VeltoAudioProcessor& processor)
    {
        std::vector<XYLoaderBlock> list;

        for (int i = 0; i < processor.getNumBlocks(); ++i)
        {
            const auto& block = *processor.getBlock (i);
            XYLoaderBlock entry;
            entry.id = block.blockId;
            entry.kind = block.patternType;
            entry.lowNote = block.noteMin;
            entry.highNote = block.noteMax;
            entry.lane = block.laneIndex;
            entry.active = block.active;
            entry.name = block.blockName;
            list.push_back (entry);
        }

        return list;
    }
}
