#pragma once

#include "Engine/StandaloneSampler.h"
#include "Model/MadrigalState.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Model/RegionMap.h"
#include "Processor/AudioLockWaits.h"
#include "Processor/BlockRouter.h"
#include "Processor/HostKeyNotes.h"
#include "Processor/PatternBlock.h"
#include "Processor/PatternBuildService.h"
#include "Processor/PublishedTables.h"
#include "Processor/RenderingMark.h"
#include "Engine/Realtime/StateLock.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

struct NoteInputEvent;

/**
    What the processor's collaborators share: the block list and the records around it, both locks, the
    published tables, the rendering mark, the plug-in flag, the sampler and the panic flag, and
    the processor's own services that its collaborators call. The processor owns it (as its base, so the
    names stay the processor's) and hands it to each collaborator through its constructor; they
    know the processor only through it, never through the processor's header.

    Each member keeps the guard its comment names (docs/threads.md).
*/
class ProcessorCore
{
public:
    ProcessorCore() = default;
    virtual ~ProcessorCore() = default;

    //==============================================================================
    /** The audio thread's lock: processBlock holds it for the whole block (for each part of
        a block cut at a loop's end), so every other thread holds it only for moments, to change
        what the audio thread plays. */
    juce::CriticalSection lock;
    /** The audio thread's waits for `lock`, timed as it takes it. */
    AudioLockWaits audioLockWaits;

    /** Serialises the message thread's and the host thread's work on the block list, the
        blocks' records and the router where that work runs without `lock` (pattern builds,
        a state or preset being applied or captured). The audio thread never takes it. Lock order: this
        one first, then `lock`; a thread that holds `lock` takes this one only when it holds
        it already, so the host thread and the message thread never wait for each other in
        opposite orders. */
    StateLock stateLock;

    /** The tables handed whole to the audio thread (Processor/PublishedTables.h). */
    PublishedTables tables { *this };
    RenderingMark renderingMark { tables.renderEpoch };

    std::vector<std::unique_ptr<PatternBlock>> blocks;
    /** Blocks a state restored on another thread dropped: an open window may still show them until
        the message thread has told it of the new state, so they go only then (guarded by the state lock). */
    std::vector<std::unique_ptr<PatternBlock>> blocksDroppedOffMessageThread;
    RegionMap regionMap;
    std::unique_ptr<PatternBuildService> patternBuilds;
    std::unique_ptr<BlockRouter> router;

    static constexpr int numGlobalMatrixRows = 64;
    std::array<MatrixRow, numGlobalMatrixRows> globalMatrixRows;
    std::array<MidiPoolState, numMidiPools> midiPools = makeDefaultMidiPools();
    std::vector<MadrigalState> madrigals;

    StandaloneSampler sampler;
    std::atomic<bool> panicRequested { false };
    bool isPlugin = false;
    double sampleRate = 44100.0;
    /** Written and read by the audio thread only. */
    double lastNoteOnPosition = -1.0;
    bool drainingNoteInput = false;
    /** What the message thread sent the host for each host key, which the audio thread ends at
        the key's release (guarded by `lock`). */
    HostKeyNotes hostKeyNotes;

    std::atomic<int> focusedBlock { 0 };   // written under stateLock
    juce::String patternName { "Init" };   // under stateLock
    juce::String patternUuid;              // under stateLock
    juce::String presetName { "Init" };    // under stateLock
    juce::String presetUuid;               // under stateLock
    bool blocksInUse = true;               // under stateLock

    //==============================================================================
    PatternBlock* getBlock (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, (int) blocks.size()) ? blocks[(size_t) index].get() : nullptr;
    }

    bool isValidBlockIndex (int index) const noexcept { return juce::isPositiveAndBelow (index, (int) blocks.size()); }
    int getFocusedBlock() const noexcept { return focusedBlock.load (std::memory_order_relaxed); }
    bool isRenderingOnThisThread() const noexcept { return renderingMark.isOnThisThread(); }

    /** Debug checks of the thread rule at the entry points: the calling thread holds the
        state lock; the calling thread is not rendering an audio block. */
    void assertStateLockHeld() const noexcept { jassert (stateLock.isHeldByCurrentThread()); }
    void assertNotOnAudioThread() const noexcept { jassert (! isRenderingOnThisThread()); }

    //==============================================================================
    // The processor's own work that its collaborators ask for.
    virtual double getTempo() const noexcept = 0;
    virtual void setTempo (double bpm) = 0;
    virtual void drainNoteInput (const NoteInputEvent* first, int count) = 0;

    virtual void addDefaultBlock() = 0;
    virtual void prepareBlockForPlayback (PatternBlock& block) = 0;
    virtual std::unique_ptr<PatternBlock> makeBlock() = 0;
    virtual void wireBlockEngines (PatternBlock& block) = 0;
    virtual void numberBlocks() = 0;
    virtual void publishBlockRecords() = 0;
    virtual void provideBankEngines() = 0;
    virtual void serveEngineStops() = 0;
    virtual void takePendingMatrixNotes() = 0;
    virtual void retireBlockEngines (PatternBlock& block) = 0;
    virtual void retireEngines (PatternBlock& block, juce::MidiBuffer& noteOffs) = 0;
    virtual void stopBlockNotes (int index) = 0;
    virtual void resetNoteState() = 0;
    virtual void resetRegionCounters() = 0;
    virtual void clearHeldNoteRecords() = 0;
    virtual bool listensToGlobalMatrix (const PatternBlock& block) const = 0;
    virtual void rebuildMidiRouteTable() = 0;
    virtual void setGlobalMatrixRows (const std::array<MatrixRow, 64>& rows) = 0;
    virtual void aheadInputsChanged() noexcept = 0;

protected:
    JUCE_DECLARE_NON_COPYABLE (ProcessorCore)
};
