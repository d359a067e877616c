#pragma once

#include "Model/MatrixModulation.h"
#include "Model/MatrixRow.h"
#include "Model/ModulationSnapshots.h"
#include "Model/PatternBlockState.h"
#include "Processor/VoidNoteModulation.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class PoolsAndMadrigals;
class ProcessorCore;
struct ValueTables;
class PlaybackEngine;

namespace modulationrows
{
    struct Hash;
}
struct PatternBlock;
struct PatternBuildRequest;

/**
    The global matrix's modulation on the processor's side: the running state of the rows
    that step with the played steps, the event choices the global rows hold, the global rows
    as they act on a block, the build-time modulation of a block's data, the engines'
    snapshots, the modulation pass and what a refresh build reads.

    One per processor, which owns it and forwards its own methods of these names here. It
    reads the processor's blocks, value tables, global rows and madrigals, and takes the
    processor's locks where the pass installs what it built. Message thread, or a thread that
    applies a state while it holds the state lock.
*/
class GlobalModulation
{
public:
    GlobalModulation (ProcessorCore& coreToServe, ValueTables& tablesToRead, PoolsAndMadrigals& poolsToRead);
    ~GlobalModulation();

    static constexpr int NoEventValue = std::numeric_limits<int>::min();
    static constexpr int numGlobalRows = 64;
    using RowRefs = std::array<const MatrixRow*, numGlobalRows>;

    //==============================================================================
    // Records and state.
    void seedMatrixRandom (juce::int64 seed);
    void captureMatrixSourceSnapshot (MatrixSourceSnapshot& snapshot);
    int findBlockIndex (juce::int64 blockId) const;
    int getGlobalEventValue (int row) const noexcept;
    int bankTriggerNote (int blockIndex, int bank) const;

    /** Forgets the event choices of every global row. */
    void resetGlobalEventTables();
    /** The global rows changed: what was made from them is made again when next asked for. */
    void globalRowsChanged();
    /** The global rows follow the listed blocks' ids (or the unlisted records'); the event
        choices they held are forgotten. */
    void remapGlobalRows();
    /** The same for blocks of the given ids, in list order: for a list change whose ids are
        known before the audio lock is taken (the remapping itself allocates nothing). */
    void remapGlobalRows (const std::vector<juce::int64>& listedIds);

    //==============================================================================
    // Reach.
    bool rowReachesBlock (const MatrixRow& row, int blockIndex, int note);
    bool rowReachesNoteZone (const MatrixRow& row, int note);
    std::vector<std::pair<int, int>> getZoneNoteRanges() const;

    //==============================================================================
    // The global rows as they act, and the stepped rows' current values.
    void prepareGlobalRowRefs (int blockIndex, int bank, RowRefs& out);
    std::unique_ptr<std::array<MatrixRow, 64>> prepareGlobalRowsForBlock (int blockIndex, int bank);
    void gatherGlobalRowRefs (int blockIndex, int note, int bank, RowRefs& out);
    std::vector<MatrixRow> gatherGlobalRowsForBlock (int blockIndex, int note, int bank);
    std::vector<MatrixRow> gatherGlobalRowsForLaneChoice (int note);

    PatternRowValues peekPatternRowValues (int blockIndex, int bank, int gateBank);
    GlobalRowValues peekGlobalRowValues (int blockIndex, int bank);

    //==============================================================================
    // A block's data modulated for a build, and the engines' snapshots.
    void modulateIntervalEntries (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                  int requestedBank, int chosenBank);
    /** The block a build modulates, the note it builds for and the bank it asked for and uses
        (note and banks -1 where the editor shows the block as the matrix changes it). */
    struct BuildPlace
    {
        int blockIndex = -1;
        int note = -1;
        int requestedBank = -1;
        int chosenBank = -1;
    };
    void modulateSequenceSettings (SequenceSettings& settings, PatternRuntimeState& runtime, const BuildPlace& place,
                                   int cycleLength);
    void modulateIntervalKeys (std::vector<IntervalEntry>& entries, const SequenceSettings& settings,
                               int blockIndex, int note, int requestedBank, int chosenBank);
    int evaluatePatternBankChoice (int blockIndex, int fallbackBank);
    PatternRuntimeScalarSnapshot getPatternScalarSnapshot (int blockIndex, int requestedBank, int chosenBank);
    PatternEventCadenceSnapshot getPatternEventCadenceSnapshot (int blockIndex, int requestedBank, int chosenBank);

    /** One build's modulations share what they gather, from its bank choice to its last snapshot. */
    void beginPatternBuild();
    void endPatternBuild();

    //==============================================================================
    // The modulation pass, the event choices and the step-reset rows.
    void runBlockModulationPass();
    void evaluateGlobalMatrixEvents();
    void applyStepResetRows();

    //==============================================================================
    // What the MIDI pools, the madrigals and the Void patterns take from the global rows
    // (Modulation/GlobalRowsNow.cpp).
    void evaluatePoolToggles();
    void evaluateMadrigalToggles();
    /** No toggle that a row aims at, and no choice left to clear: the two above would change nothing. */
    bool toggleChoicesSettled() const noexcept;
    VoidNoteModulation computeVoidNoteModulation (int blockIndex, int note, int velocity) const;
    /** Standalone program: the sounding notes of the Void patterns take their modulated velocity. */
    void followVoidNoteModulation();

    //==============================================================================
    // What a block's build reads: a refresh leaves a block alone whose build would read the
    // same as at its last refresh.
    juce::uint64 modulationInputsFingerprint (int blockIndex, const PatternBuildRequest& request);
    bool refreshChangesBlock (int blockIndex, const PatternBuildRequest& request);
    void rememberRefreshedInputs (int blockIndex, const PatternBuildRequest& request);
    void forgetRefreshedInputs (int blockIndex);
    /** Whether no modulation row can act on a block's builds, which then read its records and the note alone. */
    bool buildReadsRecordsAlone (int blockIndex);

    //==============================================================================
    std::map<juce::int64, BlockModulationState> blockModulationStates;
    std::map<juce::int64, std::array<bool, 8>> stepResetMemory;
    std::array<int, numGlobalRows> globalEventValues, globalEventExpiry, globalEventLastCounts, globalEventRoundRobin;
    std::array<std::array<std::uint64_t, 16>, numGlobalRows> globalEventStepMasks;
    juce::Random matrixRandom { 0x7e1a0 };
    /** Set while the blocks of a state are built before they are listed: their records by index. */
    std::vector<PatternBlockState>* unlistedBuildRecords = nullptr;

private:
    struct MatrixModulationCache;
    struct BuildRows;
    struct EngineStepper;
    struct PassWork;
    struct StepResetRows;

    /** One engine of a block that the pass steps: its block, its slot of the block's state
        (0 primary, 1 + b bank b), the bank its rows act for, and the steps it played. */
    struct EngineToStep
    {
        int blockIndex = 0;
        int slotIndex = 0;
        int bank = 0;
        bool bankEngine = false;
        juce::uint32 steps = 0;
    };

    struct BlockPassResults
    {
        bool patternChanged = false;
        bool fullRebuild = false;
        bool engineValuesChanged = false;
        bool bankChoiceChanged = false;
        bool stepResetFired = false;
    };

    /** The 64 global rows as they act now (for a block at a note, or for none: -1), each row's
        current stepped value (-1: none) and the source values they read. */
    struct GlobalRowsNow
    {
        std::array<MatrixRow, numGlobalRows> rows;
        std::array<float, numGlobalRows> values {};
        MatrixSourceSnapshot sources;
    };

    std::unique_ptr<GlobalRowsNow> takeGlobalRowsNow (int blockIndex, int note) const;
    /** The current values of the matrix sources. */
    void captureSourcesNow (MatrixSourceSnapshot& snapshot) const;
    /** The global rows that shape a Void pattern's notes, as they act on the block now. */
    std::unique_ptr<GlobalRowsNow> takeVoidNoteRows (int blockIndex) const;
    /** A Void pattern's note shaped by those rows (none: only the block's own settings). */
    VoidNoteModulation shapeVoidNote (const PatternBlock& block, int note, int velocity, const GlobalRowsNow* rows) const;
    /** Whether any effective global row has a destination that `aims` accepts for `unit`. */
    bool anyGlobalRowAims (bool (*aims) (int destinationId, int unit), int unit) const noexcept;

    ProcessorCore& core;
    ValueTables& valueTables;
    PoolsAndMadrigals& pools;
    std::unique_ptr<MatrixModulationCache> matrixCache;
    MatrixModulationCache& modulationCache();

    const PatternBlockState* modulationRecords (int blockIndex) const noexcept;
    PatternBlock* modulationBlock (int blockIndex) const noexcept;
    int numModulationRecords() const noexcept;
    BlockModulationState* modulationStateFor (int blockIndex);

    /** The slot of a block's state whose runtimes a value read uses, started afresh when its
        bank was restarted, and the engine its rows read. */
    struct ReadSlot
    {
        BlockModulationState* state = nullptr;
        ModulationSlot* slot = nullptr;
        const PatternBlock* live = nullptr;
        const PlaybackEngine* engine = nullptr;
        bool perBank = false;
        int bank = 0;
    };

    ReadSlot readSlotFor (int blockIndex, const PatternBlockState& records, int bank);
    void peekPatternRowValuesInto (int blockIndex, int bank, int gateBank, const MatrixSourceSnapshot&, PatternRowValues&);
    void peekGlobalRowValuesInto (int blockIndex, int bank, const MatrixSourceSnapshot&, GlobalRowValues&);
    /** The global rows with the amounts their amount rows set: with a block's own stepped
        amounts (one per row, negative = none), or those every block shares (null). */
    const RowRefs& globalRowsWithAmounts (const std::array<float, numGlobalRows>* amountValues, const MatrixSourceSnapshot&);
    void prepareGlobalRowRefs (int blockIndex, int bank, const MatrixSourceSnapshot&, RowRefs& out);
    bool gatherBuildRows (int blockIndex, int note, int requestedBank, int chosenBank, BuildRows& out,
                          ModulatedPatternRows& scratch);

    // The modulation pass (ModulationPass.cpp).
    void evaluatePass (PassWork& work);
    void stepBankEngines (int blockIndex, PatternBlock& block, bool rowsIdle, PassWork& work);
    void stepPrimaryEngine (int blockIndex, PatternBlock& block, bool rowsIdle, PassWork& work);
    void stepBlockForEngine (const EngineToStep& engine, BlockPassResults& results);
    /** Builds and installs what the pass found, and rewinds the blocks and banks whose step-reset rows fired. */
    void installPassWork (const PassWork& work);
    void rewindBlocks (const PassWork& work);

    // The event choices (GlobalEvents.cpp).
    bool isEventRow (int row) const noexcept;
    int sourceBlockOf (int row) const noexcept;
    bool holdsChoice (int row) const noexcept;
    void clearChoice (int row) noexcept;
    void expireEventChoices();
    void evaluateEventRow (int row, const MatrixSourceSnapshot& snapshot);
    void drawAlternateSteps (int row, int expiry);
    void drawEventChoice (int row, int expiry);
    void clearOtherChoices (int row);
    void applyStepResets (int blockIndex, PatternBlock& block, bool resetBlock, const std::array<bool, 4>& resetBanks);

    // What a build reads (ModulationFingerprint.cpp).
    void refreshRowPrints (const MatrixSourceSnapshot& snapshot);
    /** Adds the parts of the global rows that reach the block; false when one draws afresh at every build. */
    bool addGlobalRowPrints (modulationrows::Hash& h, int blockIndex, const MatrixSourceSnapshot& snapshot);
    void addBlockPrints (modulationrows::Hash& h, int blockIndex, const PatternBlockState& records, bool idle);
};
