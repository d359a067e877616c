/*
 * Times clicks on the matrix page's next and previous buttons in a loader that runs without a
 * processor. The blocks come from a snapshot, the ports from a callback that reads those blocks
 * back, and the rows are set before the page is toggled. Each iteration is then one page turn.
 */
#include <benchmark/benchmark.h>

#include "Panels/Loader/GlobalMatrixPage.h"
#include "Panels/Loader/XYLoader.h"

// Turning the loader's Matrix page: eight rows with their lists built anew over
// 64 blocks, each block sending all twelve lanes into the matrix (the longest
// source lists), with controller, note-event, stepping and plain rows on each page.

namespace
{
    void turnAMatrixPageOver64Blocks (benchmark::State& state)
    {
        XYLoader loader;
        loader.setSize (1000, 160);

        PresetSnapshot snapshot;

        for (int i = 0; i < 64; ++i)
        {
            PatternBlockState block;
            // Each range spans 12 semitones and starts one above the last: i = 63 gives 84 to 96.
            block.noteMin = 21 + i;
            block.noteMax = 21 + i + 12;
            block.blockName = "Block " + juce::String (i + 1);
            snapshot.blocks.push_back (block);
        }

        loader.applyPresetSnapshot (snapshot);
        // The callback is stored in the loader it refers to, so the reference lives as long as it
        // is needed.
        loader.getMatrixPorts = [&loader] {
            std::vector<MatrixPort> ports;

            for (const auto& block : loader.getBlocks())
            {
                MatrixPort port;
                port.index = (int) ports.size();
                port.blockId = block.id;
                port.label = block.name;
                port.cycleLength = 64;
                port.takesMatrixInput = true;
                port.matrixLanes.fill (true);
                ports.push_back (port);
            }

            return ports;
        };

        std::array<MatrixRow, PresetSnapshot::numGlobalRows> rows {};

        for (int k = 0; k < 16; ++k)
        {
            auto& row = rows[(size_t) k];
            // k / 8 shifts the second eight rows by one kind, so the same slot differs between the
            // pages: k = 0 gives kind 0, k = 8 gives (8 + 1) % 4 = 1. Each page holds every kind
            // twice.
            const auto kind = (k + k / 8) % 4;
            row.sourceId = kind == 0 ? 2 : kind == 1 ? 10000 + k
                : kind == 2                          ? 10
                                                     : 8;
            row.sourceDetailId = kind == 0 ? 5 : 1;
            row.destinationId = 4;
        }

        loader.setGlobalMatrixRows (rows);
        loader.toggleMatrixPage();

        // Both pointers are fetched once and used for the whole run, so the buttons must outlive
        // the page turns.
        auto* next = loader.getGlobalMatrixPage().getMatrixPageButton (true);
        auto* previous = loader.getGlobalMatrixPage().getMatrixPageButton (false);
        bool forwards = true;

        for (auto _ : state)
        {
            (forwards ? next : previous)->onClick();
            forwards = ! forwards;
        }
    }
}

BENCHMARK (turnAMatrixPageOver64Blocks)->Unit (benchmark::kMillisecond);
