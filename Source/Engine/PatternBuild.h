#pragma once

#include "Model/PatternBlockState.h"
#include "Model/CompiledPattern.h"

#include <functional>
#include <vector>

/** What the note router asks the pattern build for. */
struct PatternBuildRequest
{
    int lane = -1;                   // pattern bank 0..3; negative = the block's live bank
    int note = -1;                   // trigger note 0..127; negative = none
    int stepCount = -1;              // below 1 = take it from the bank
    int cycleLength = -1;            // below 1 = compute it from the intervals
    bool useSequenceLayers = true;   // take the lane's settings from the block's bank layers
    bool forceBankMode = false;      // compile with bank mode 1 whatever the bank's mode
};

/**
    The services through which a build reaches the processor's modulation.
    An empty member is skipped and the build works on the unmodulated data.
*/
struct PatternBuildCallbacks
{
    std::function<int (int lane, int blockIndex)> choosePatternBank;
    std::function<void (std::vector<IntervalEntry>&, int blockIndex, int note, int requestedLane, int lane)> modulateIntervalEntries;
    std::function<void (SequenceSettings&, PatternRuntimeState&, int blockIndex, int cycleLength,
                        int note, int requestedLane, int lane)>
        modulateSequenceSettings;
    std::function<void (std::vector<IntervalEntry>&, const SequenceSettings&, int blockIndex,
                        int note, int requestedLane, int lane)>
        modulateIntervalKeys;
    std::function<PatternRuntimeScalarSnapshot (int blockIndex, int requestedLane, int lane)> getPatternScalarSnapshot;
    std::function<PatternEventCadenceSnapshot (int blockIndex, int requestedLane, int lane)> getPatternEventCadenceSnapshot;

    /** Runs one of the build's few writes to the block's records (a lane's first defaults,
        the sequence layers' first fill) where no other thread reads them half-done; the
        write runs as a plain call when this is empty. */
    std::function<void (const std::function<void()>& write)> writeBlockRecords;
};

/**
    Builds one block's pattern into `out`: the lane's sequence settings, the
    runtime note state, the modulated step lists of one bank, the engine
    snapshots and the compiled steps. The block is only written where a lane
    is used for the first time (copyLaneDefaults) and where its sequence
    layers are filled once.
*/
CompiledPattern& buildPattern (CompiledPattern& out, PatternBlockState& block, int blockIndex,
                               const PatternBuildRequest& request, const PatternBuildCallbacks& callbacks);

/** Gives an untouched lane 1..3 the contents of lane 0; true when it copied. */
bool copyLaneDefaults (PatternBlockState& block, int lane);

/** The length in quarter notes of a clock resolution code (1 = whole note .. 10 = 1/64 note tuplets). */
double clockResolutionBeats (int resolutionCode) noexcept;
