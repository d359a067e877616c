#pragma once

#include "Model/MatrixPort.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Model/PresetSnapshot.h"
#include "Panels/Loader/XYLoader.h"
#include "Widgets/ChoiceList.h"

#include <array>
#include <vector>

/** What the global matrix page's lists are made from: the loader's blocks, pools,
    madrigals, zones and global rows, and the ports the processor reports. */
struct GlobalMatrixScene
{
    const std::vector<MatrixPort>& ports;
    const std::vector<XYLoaderBlock>& blocks;
    const std::array<MidiPoolState, numMidiPools>& pools;
    const std::vector<MadrigalState>& madrigals;
    const std::vector<XYLoaderZone>& zones;
    const std::array<MatrixRow, PresetSnapshot::numGlobalRows>& rows;

    const MatrixPort* findPort (int index) const noexcept;
    const MatrixPort* findPortOfBlock (juce::int64 blockId) const noexcept;
    const XYLoaderBlock* findBlock (juce::int64 blockId) const noexcept;
};

/*  The items of a global matrix row's combo boxes. Their ids are the codes the
    row stores, so these lists also define the global matrix's code space:

      sources       1..11 fixed, 10000 + port (note events), 20000 + 100 port + lane
      destinations  1..20 fixed, 30000 + port (MIDI In), 50000 + pool, 51000 + madrigal,
                    52000 + row (another row's source amount)
      targets       1 all patterns, 1000 + block, 2000 + madrigal, 3000 + zone, 9000 missing
*/
namespace GlobalMatrixLists
{
    constexpr int missingTarget = 9000;
    constexpr int targetAll = 1;
    constexpr int firstTargetBlock = 1000;
    constexpr int firstTargetMadrigal = 2000;
    constexpr int firstTargetZone = 3000;

    constexpr int maxQuantity = 4096;

    /** The source box: the fixed sources, then each port's note events and its matrix
        lanes, then a missing pattern source the row still names. */
    ChoiceList sources (const MatrixRow& row, const GlobalMatrixScene& scene);

    /** The source detail box for the row's source: controllers for "Midi CC", notes and
        pitch classes for a pattern-note source, the quantity for a stepping source,
        "-" for any other. */
    ChoiceList sourceDetails (const MatrixRow& row, const GlobalMatrixScene& scene);

    /** The cadence box of a stepping source; "Trig" and "Ratchet" only while the
        destination box shows "-", "Velocity", "Gate Length" or the alternate gate. */
    ChoiceList cadences (const MatrixRow& row, int shownDestinationId);

    /** The destination box: the fixed destinations, then other rows' source amounts,
        pool and madrigal toggles and the patterns' MIDI inputs (only the first three
        fixed ones for a row whose target is a Void pattern). */
    ChoiceList destinations (int rowIndex, const MatrixRow& row, const GlobalMatrixScene& scene);

    /** The target box: all patterns, each block, madrigal and zone, and a missing
        target the row still names. */
    ChoiceList targets (const MatrixRow& row, const GlobalMatrixScene& scene);

    /** Whether the row targets a block that is a Void pattern. */
    bool targetsVoidPattern (const MatrixRow& row, const GlobalMatrixScene& scene) noexcept;

    /** Whether another row's source can drive a row amount (a usable source). */
    bool hasUsableSource (const MatrixRow& row) noexcept;

    /** The notes a block covers, ordered and clamped to 0..127; 21..108 without the block. */
    std::pair<int, int> noteRangeOfPort (int portIndex, const GlobalMatrixScene& scene) noexcept;

    /** "C4" for 60. */
    juce::String noteName (int note);
}
