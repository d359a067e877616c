#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Engine/IntervalSequence.h"
#include "Engine/StandaloneSampler.h"
#include "Processor/AheadStartService.h"
#include "Processor/BlockRenderer.h"
#include "Processor/BlockListChanges.h"
#include "Processor/BlockRouter.h"
#include "Processor/EditorHooks.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/PoolsAndMadrigals.h"
#include "Processor/ProcessorCore.h"
#include "Model/MadrigalState.h"
#include "Model/MatrixModulation.h"
#include "Model/MatrixPort.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Processor/PatternBlock.h"
#include "Model/PresetSnapshot.h"
#include "Processor/RequestBits.h"
#include "Processor/RenderingMark.h"
#include "Processor/RequestHub.h"
#include "Processor/ScopedBlockLocks.h"
#include "Processor/ValueTables.h"
#include "Engine/MatrixTargets.h"
#include "Processor/VoidNoteModulation.h"

struct PresetBlockView;

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class CompiledPattern;
struct XYLoaderBlock;

/**
    The instrument: one per plug-in instance or standalone program.

    It owns everything that plays (the pattern blocks and their engines, the
    note router, the preview sound), records the incoming MIDI into value
    tables and queues on the audio thread, and serves the queued requests on
    the message thread in one asynchronous update.
*/
class VeltoAudioProcessor : public juce::AudioProcessor,
                            public juce::AsyncUpdater,
                            public ValueTables,   // written on the audio thread, read on the message thread
                            public RequestBits,   // raised anywhere, served by the request hub
                            public EditorHooks,   // set by the editor, called on the message thread
                            private ProcessorCore // shared with the collaborators below, each given it as it is made
{
public:
    VeltoAudioProcessor();
    ~VeltoAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Velto"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool hasEditor() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Note entry points (message thread).
    void receiveNoteOn (int note, int velocity, int channel);
    void receiveNoteOff (int note, int channel);
    void drainNoteInput (const NoteInputEvent* first, int count) override;

    /** Stops everything; in the plug-in the next block also sends note-offs on every channel. */
    void panic();

    /** Stops every engine and forgets every held note without the host's panic messages. */
    void resetNoteState() override;

    //==============================================================================
    // Preset snapshots (message or host thread). Both take the state lock; the audio thread's
    // lock only for moments, so an apply never keeps the audio thread waiting for its work.
    void capturePresetSnapshot (PresetSnapshot& snapshot);
    void applyPresetSnapshot (const PresetSnapshot& snapshot);
    void applyPresetSnapshot (PresetSnapshot&& snapshot);   // takes the blocks' records over

    //==============================================================================
    // Block operations (message thread).
    int addBlock (int noteMin, int noteMax);
    void addDefaultBlock() override;
    void removeBlock (int index);
    void resetBlockContent (int index);
    void stopBlock (int index);
    void stopBlockNotes (int index) override;
    void setBlockPatchIdentity (int index, const juce::String& name, const juce::String& uuid);
    void setBlockNoteRange (int index, int noteMin, int noteMax);
    void setBlockUserComment (int index, const juce::String& text);
    juce::String getBlockUserComment (int index) const;
    void setBankActive (int block, int bank, bool active);

    /** A block's MIDI input (`source`: the feeding block of input 1000): the edited bank's own
        input when that bank takes separate input (never for a Void pattern), else the pattern's
        input, which every bank follows. Written under the lock, as the note routing reads it;
        callers rebuild the routing afterwards. False for no block. */
    bool setBlockMidiInput (int index, int code, int source);
    /** A block's MIDI output channel: the edited bank's own when that bank has separate output
        (never for a Void pattern), else the pattern's. Under the lock; false for no block. */
    bool setBlockMidiOutput (int index, int channel);
    /** The semitones every engine adds to the notes it plays; under the lock, as the engines read it. */
    void setTranspose (int semitones);
    void updateHeldNoteVelocity (int note, int velocity);
    void applySequenceSettingsToEngines (int index);
    bool recompileBlockPattern (int index, bool keepPosition, const PatternBuildRequest& request,
                                CompiledPattern* out, bool retrigger);
    bool recompileWithDefaultRequest (int index, bool keepPosition);
    void resetRegionCounters() override;
    using ProcessorCore::isValidBlockIndex;

    /** Replaces the zone behaviours (zone key to behaviour id) and starts every
        zone's round robin afresh. Message thread, without the lock, like the
        note routing that reads them. */
    void setMultiPatternMap (const RegionMap& regions);
    const RegionMap& getMultiPatternMap() const noexcept { return regionMap; }

    /** The first 64 blocks as the global matrix page sees them, in block order. */
    std::vector<MatrixPort> getMatrixPorts() const;

    /** The block list's structural changes: the loader synchronisation and the removal steps,
        with the removed blocks and the links their removal cut, kept by id until they return. */
    BlockListChanges blockListChanges { *this, *this, pools, modulation, requests, renderer };
    BlockListChanges::BlocksById& removedBlocks() noexcept { return blockListChanges.removedBlocks; }
    auto& removedPatternLinks() noexcept { return blockListChanges.removedPatternLinks; }
    auto& removedBankLinks() noexcept { return blockListChanges.removedBankLinks; }
    using ProcessorCore::blocksDroppedOffMessageThread;

    /** Makes the block list match the XY loader's list, by id; true when the list
        changed (count, ids or order). Entries whose id was missing or given twice
        get the id of the block made for them written back. */
    bool syncBlocksFromLoader (std::vector<XYLoaderBlock>& loaderBlocks) { return blockListChanges.syncBlocksFromLoader (loaderBlocks); }

    //==============================================================================
    // The modulation matrices (message thread, or the thread that applies a state while it
    // holds the state lock). Random sources draw from the processor's own generator.

    /** Replaces the 64 global rows: their block references follow the block list and the
        event choices they held are forgotten. Callers refresh afterwards. */
    void setGlobalMatrixRows (const std::array<MatrixRow, 64>& rows) override;
    /** Evaluates the global matrix's event choices, step resets and toggles, then rebuilds the patterns. */
    void refreshGlobalModulation();
    /** Rewinds the blocks whose step-reset rows fire now (message thread, after a panel edit of the rows). */
    void applyStepResetRows();

    void captureMatrixSourceSnapshot (MatrixSourceSnapshot& snapshot);
    int findBlockIndex (juce::int64 blockId) const;
    bool rowReachesBlock (const MatrixRow& row, int blockIndex, int note);
    bool rowReachesNoteZone (const MatrixRow& row, int note);
    std::vector<std::pair<int, int>> getZoneNoteRanges() const;

    PatternRowValues peekPatternRowValues (int blockIndex, int bank, int gateBank);
    GlobalRowValues peekGlobalRowValues (int blockIndex, int bank);
    /** The 64 global rows as they act on a block (-1: on no block in particular), as a copy. */
    std::unique_ptr<std::array<MatrixRow, 64>> prepareGlobalRowsForBlock (int blockIndex, int bank);
    /** The prepared rows that reach a block at a note; the others are disabled. */
    std::vector<MatrixRow> gatherGlobalRowsForBlock (int blockIndex, int note, int bank);
    std::vector<MatrixRow> gatherGlobalRowsForLaneChoice (int note);

    void modulateIntervalEntries (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                  int requestedBank, int chosenBank);
    void modulateSequenceSettings (SequenceSettings& settings, PatternRuntimeState& runtime, int blockIndex,
                                   int cycleLength, int note, int requestedBank, int chosenBank);
    void modulateIntervalKeys (std::vector<IntervalEntry>& entries, const SequenceSettings& settings,
                               int blockIndex, int note, int requestedBank, int chosenBank);
    int evaluatePatternBankChoice (int blockIndex, int fallbackBank);
    PatternRuntimeScalarSnapshot getPatternScalarSnapshot (int blockIndex, int requestedBank, int chosenBank);
    PatternEventCadenceSnapshot getPatternEventCadenceSnapshot (int blockIndex, int requestedBank, int chosenBank);

    static constexpr int NoEventValue = GlobalModulation::NoEventValue;
    /** The global matrix's modulation (Processor/Modulation/GlobalModulation.h): the event choices,
        the random generator, the global rows as they act. */
    GlobalModulation& getModulation() noexcept { return modulation; }

    //==============================================================================
    // Engine and router wiring.
    /** Tells every listed block its place in the list, which its engines' callbacks report
        under; after every change of the list, under both locks (it takes them). */
    void numberBlocks() override;
    /** A new block, its engines wired, not yet listed: made without the audio lock. */
    std::unique_ptr<PatternBlock> makeBlock() override;
    /** Every callback of one block's engines, listed or not. Engines are wired once; a block
        out of the list (about to be listed) needs no lock. */
    void wireBlockEngines (PatternBlock& block) override;
    /** Every callback of one engine of `block`: its primary one (`bank` -1) or bank engine `bank`. */
    void wireEngine (PatternBlock& block, PlaybackEngine& engine, int bank);
    /** Gives every block that has come to use banks its bank engines: built and wired here,
        swapped in under `lock`. Never on the audio thread in real time; takes `stateLock`. */
    void provideBankEngines() override;
    /** Publishes what the audio thread reads of the blocks' records, after an edit of them. */
    void publishBlockRecords() override;
    /** Rebuilds the matrix's MIDI routes, then publishes the blocks' records. */
    void rebuildRoutingAndPublish();
    void noteCellActivity (int block, bool isOn, int note);
    void routeEngineNoteThroughMatrix (int block, bool isOn, int note, int velocity, int key);
    void stopMatrixFedBlocks (int block);
    /** Stops the blocks at `places` (bit i: block i) that listen to the global matrix and play
        while no playing block routes to them any more: an edit of the routes cut them off from
        the block that played them, whose stop would no longer reach them. Not on the audio thread. */
    void stopBlocksCutOffFromTheirSources (juce::uint64 places);

    /** Whether a block takes notes through the global matrix. */
    bool listensToGlobalMatrix (const PatternBlock& block) const override;

    /** The global matrix's route table (Processor/PublishedTables.h). */
    void publishRouteTable (std::shared_ptr<const MatrixMidiRouteTable> table) { tables.publishRouteTable (std::move (table)); }
    const MatrixMidiRouteTable* getRouteTable() const noexcept { return tables.getRouteTable(); }
    int getNumRetiredRouteTables() const { return tables.getNumRetiredRouteTables(); }

    /** The madrigal that a block belongs to, -1 for none. */
    int findMadrigalOfBlock (int blockIndex) const;

    //==============================================================================
    // MIDI pools and madrigals (message thread; the changes take the locks).

    /** A pool's members in order: block indices 0..63 first, then 64..79 for MIDI input channels 1..16. */
    std::vector<int> getPoolMembers (int pool) const;
    bool isPoolMember (int pool, int member) const;
    /** A member's position in the pool's member list, -1 for none. */
    int getPoolMemberPosition (int pool, int member) const;
    /** The member position a Toggle pool of `count` members lets through. */
    int getPoolToggleIndex (int pool, int count) const;
    const MidiPoolRuntime& getPoolRuntime (int pool) const;

    /** Whether pools `pools` (plus a feed from pool `extraPool` into block `extraBlock`, -1 for
        none) would make blocks and pools feed themselves. */
    bool poolGraphHasCycle (const std::array<MidiPoolState, numMidiPools>& pools, int extraPool, int extraBlock) const;
    /** Whether a block may take a pool as its input without a loop. */
    bool canAddBlockToPool (int blockIndex, int pool);
    /** Replaces one pool; refused (false, nothing changed) when it would make a loop. */
    bool setMidiPool (int pool, const MidiPoolState& state);

    /** Replaces the madrigals: members, inputs and outputs are made consistent, and the members'
        inputs and outputs follow their madrigals. */
    void setMadrigals (const std::vector<MadrigalState>& list);
    /** The members that a madrigal's next note-on goes to (moves Round Robin on). */
    MadrigalTargets selectMadrigalTargets (int madrigal);
    /** Madrigal notes that wait for their note-offs. */
    int getNumPendingMadrigalNotes() const;

    /** Plays or releases an incoming note through a "Void Pattern" block. */
    void handleVoidPatternNote (int block, bool isOn, int note, int velocity);
    VoidNoteModulation computeVoidNoteModulation (int blockIndex, int note, int velocity) const;
    /** A note an engine played, passed on to what its block feeds; `playedAt` is where it
        sounds on the running count (-1 unknown). */
    void handleEngineNote (int block, int bank, bool isOn, int note, int velocity, juce::int64 playedAt = -1);
    void handleEngineLaneNote (int block, int bank, int voice, bool isOn, int note, int velocity, juce::int64 playedAt = -1);
    void handlePoolMemberStopped (int block);
    void forwardVoidNoteToChains (int block, bool isOn, int note, int velocity);
    /** Gives a note that block `block` played to the madrigals whose input is that block. */
    void dispatchBlockNoteToMadrigals (int block, int bank, int voice, bool queued, bool isOn, int note, int velocity);

    /** Marks the calling thread as the one rendering the engines while it lives (Processor/RenderingMark.h). */
    struct ScopedEngineRendering : RenderingMark::Scope
    {
        explicit ScopedEngineRendering (VeltoAudioProcessor& p) noexcept : Scope (p.renderingMark) {}
    };
    using ProcessorCore::isRenderingOnThisThread;

    BlockRouter* getRouter() const noexcept { return router.get(); }
    PatternBuildService* getPatternBuilds() const noexcept { return patternBuilds.get(); }

    //==============================================================================
    // Requests from the audio thread (and the engines) to the message thread (RequestHub).
    /** Queues a note from the MIDI input with its own time: its position in quarter notes
        (-1 when the host does not play) and its sample on the running count (-1 unknown). */
    void queueNoteInput (bool on, int note, int velocity, int channel,
                         double position = -1.0, juce::int64 sample = -1);
    void queuePoolEvent (const PoolEvent& event);
    void queueChainedNote (ChainedNoteEvent& event);
    void queuePoolNoteOutput (bool on, int channel, int note, int velocity);
    void requestModulationPass (juce::uint64 unused);

    /** Posts one values-changed request per burst of changes. */
    void notifyValuesChanged();

    void handleAsyncUpdate() override;

    /** Serves the queued work now, in the update's order, on the calling thread (which holds
        the lock or may take it); the editor's hooks are left to the asynchronous update. */
    void serveQueuedWork();

    /** The requests, their queues and the editor's hook calls (Processor/RequestHub.h). */
    RequestHub& getRequestHub() noexcept { return requests; }

    //==============================================================================
    // Read access for the editor and the tests. While a state is applied on the host's
    // thread, the listed blocks may be stand-ins without engines: the message thread sees
    // the real ones whenever it holds the state lock, as every entry point above does.
    juce::CriticalSection& getLock() noexcept { return lock; }
    /** The state lock (docs/threads.md): the window's playback poll tries it, and skips its
        tick while another thread holds it. */
    const StateLock& getStateLock() const noexcept { return stateLock; }
    /** How long the audio thread waited for `getLock()` while another thread held it. */
    AudioLockWaits& getAudioLockWaits() noexcept { return audioLockWaits; }

    using ProcessorCore::assertStateLockHeld;
    using ProcessorCore::assertNotOnAudioThread;
    bool isRunningAsPlugin() const noexcept { return isPlugin; }
    double getSampleRateValue() const noexcept { return sampleRate; }
    int getBlockSizeValue() const noexcept { return blockSize; }
    int getNumBlocks() const noexcept { return (int) blocks.size(); }
    using ProcessorCore::getBlock;
    IntervalSequence& getIntervalSequence() noexcept { return intervalSequence; }
    StandaloneSampler& getSampler() noexcept { return sampler; }
    bool isPanicRequested() const noexcept { return panicRequested.load(); }

    //==============================================================================
    // What the window sets of the processor, each behind the guard of its readers. The tempo
    // is read on the audio thread: it is atomic, and its setter retimes the engines under the
    // audio thread's lock. The names, the focus and whether the blocks are in use are read by
    // a capture on the host's thread under the state lock: their setters take that lock, and
    // so do the getters of the names (a juce::String must not be copied while another thread
    // assigns it). The focus is atomic besides, for the playback poll reads it on every tick.
    double getTempo() const noexcept override { return tempo.load (std::memory_order_relaxed); }
    /** Stores the tempo (1..999; 120 for a value that is not a number) and sets the engines' tempo. */
    void setTempo (double bpm) override;
    using ProcessorCore::getFocusedBlock;
    void setFocusedBlock (int index);
    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);
    juce::String getPresetUuid() const;
    void setPresetUuid (const juce::String& uuid);
    juce::String getPatternName() const;
    void setPatternName (const juce::String& name);
    juce::String getPatternUuid() const;
    void setPatternUuid (const juce::String& uuid);
    bool areBlocksInUse() const;

    /** Read by the engines under the audio thread's lock; setTranspose takes it. */
    int transpose = 0;
    using ProcessorCore::lastNoteOnPosition;
    using ProcessorCore::numGlobalMatrixRows;
    using ProcessorCore::globalMatrixRows;
    using ProcessorCore::midiPools;
    using ProcessorCore::madrigals;

private:
    std::atomic<double> tempo { 120.0 };

    friend struct ProcessorTestAccess;
    friend struct MatrixModulationTestAccess;
    friend struct PoolTestAccess;

    void resetToInitPreset();
    /** A host state holding one pattern: read into the first block. */
    void applyPatternState (const juce::ValueTree& tree);
    /** Sample rate, clock settings and host-driven flag, as prepareToPlay gives them. */
    void prepareBlockForPlayback (PatternBlock& block) override;

    /** A capture, under the state lock: everything but the blocks (`focusedBlock` -1 when
        no block is in use), and how block `index` is saved (its bank layers go into `layers`). */
    using SequenceLayers = std::array<SequenceSettings, 4>;
    void captureSnapshotWithoutBlocks (PresetSnapshot& snapshot);
    PresetBlockView captureBlockView (size_t index, bool focused, SequenceLayers& layers) const;

    //==============================================================================
    // Patterns that host note-ons start on the audio thread (Processor/AheadStartService.h).
    AheadStartService aheadStarts { *this, *this, pools, modulation, requests };
    void aheadInputsChanged() noexcept override { aheadStarts.inputsChanged(); }

    /** Posts a request bit: at most one asynchronous update is pending at a time. */
    void postRequest (int bit);

    void installRouterCallbacks();
    void installPatternBuildCallbacks();
    /** Releases on the message thread what engines reported as stopped on the audio thread. */
    void serveEngineStops() override;
    /** The notes with which the global matrix retriggered blocks on the audio thread become their live notes. */
    void takePendingMatrixNotes() override;

    // The work that the asynchronous update hands to the MIDI pools, the
    // madrigals, the chained blocks and the matrix.
    void dispatchChainedNotes();

    void runBlockModulationPass();
    void evaluateGlobalMatrixEvents();
    void evaluatePoolToggles();
    void evaluateMadrigalToggles();
    void rebuildMidiRouteTable() override;
    void evaluateEventPools();
    void markPoolHit (int member);
    void routePoolEvent (const PoolEvent& event);
    using MadrigalDelivery = PoolsAndMadrigals::MadrigalDelivery;

    void dispatchToMadrigal (int madrigal, int source, int sourceBank, int sourceVoice,
                             MadrigalDelivery delivery, int channel, bool isOn, int note, int velocity);
    int zoneBlockChoice (int note, int candidateCount);
    /** Offers a note from outside to the MIDI pools, the madrigals and the note router, in that order. */
    void offerInputNote (bool isOn, int note, int velocity, int channel);
    void offerInputNoteToPoolsAndMadrigals (bool isOn, int note, int velocity, int channel);
    void clearHeldNoteRecords() override;

    /** Stops a block's engines and keeps the note-offs they still owe the host for the next block. */
    void retireBlockEngines (PatternBlock& block) override;
    /** The same for a block out of the audio thread's reach, the note-offs going into `noteOffs`; no lock. */
    void retireEngines (PatternBlock& block, juce::MidiBuffer& noteOffs) override;
    /** The same, the engines playing their last into `silence`. */
    void retireEngines (PatternBlock& block, juce::MidiBuffer& noteOffs, juce::AudioBuffer<float>& silence);
    /** What a listed block's engines play their last into: kept, so that retiring them under the
        audio lock allocates nothing. Used under that lock only. */
    juce::AudioBuffer<float> retiringSilence { 1, 1 };

    /** The tables handed whole to the audio thread (Processor/PublishedTables.h); writers hold stateLock. */
    void publishBlockAudioTable() { tables.publishBlockAudioTable(); }
    /** Appends a block made and wired outside the audio lock, numbered, in one short hold of it. */
    void listBlock (std::unique_ptr<PatternBlock> block);
    Published<MatrixMidiRouteTable>& routeTable() noexcept { return tables.routeTable; }
    std::vector<juce::int64> stopsInProgress;   // ids of the blocks whose stop is being passed on

    /** Set while a note is routed through the global matrix, against re-entry; guarded by `lock`. */
    bool routingMatrixNote = false;

    int blockSize = 512;

    //==============================================================================
    // The global matrix's modulation (Processor/Modulation/): its state is the collaborator's,
    // and the processor's methods of the same names forward to it.
    GlobalModulation modulation { *this, *this, pools };
    auto& blockModulationStates() noexcept { return modulation.blockModulationStates; }
    auto& stepResetMemory() noexcept { return modulation.stepResetMemory; }
    auto& globalEventValues() noexcept { return modulation.globalEventValues; }
    auto& globalEventExpiry() noexcept { return modulation.globalEventExpiry; }
    auto& globalEventLastCounts() noexcept { return modulation.globalEventLastCounts; }
    auto& globalEventRoundRobin() noexcept { return modulation.globalEventRoundRobin; }
    auto& globalEventStepMasks() noexcept { return modulation.globalEventStepMasks; }
    int bankTriggerNote (int blockIndex, int bank) const;

    IntervalSequence intervalSequence;

    RequestHub requests { *this, *this, *this, pools, modulation, aheadStarts, blockListChanges };
    std::atomic<bool>& valuesDirty() noexcept { return requests.valuesDirty; }
    std::atomic<int>& pendingRequests() noexcept { return requests.pendingRequests; }
    std::atomic<bool>& updatePosted() noexcept { return requests.updatePosted; }
    RequestHub::PoolEventQueue& poolEventQueue() noexcept { return requests.poolEventQueue; }
    auto& poolMidiOutQueue() noexcept { return requests.poolMidiOutQueue; }
    auto& chainedNoteQueue() noexcept { return requests.chainedNoteQueue; }
    auto& routedNoteQueue() noexcept { return requests.routedNoteQueue; }
    auto& noteInputQueue() noexcept { return requests.noteInputQueue; }
    auto& midiLearnQueue() noexcept { return requests.midiLearnQueue; }

    PoolsAndMadrigals pools { *this, modulation, requests, renderer };
    auto& poolRuntimes() noexcept { return pools.poolRuntimes; }
    auto& madrigalRoundRobin() noexcept { return pools.madrigalRoundRobin; }
    auto& madrigalToggleChoice() noexcept { return pools.madrigalToggleChoice; }
    MadrigalPendingNotes& madrigalPendingNotes() noexcept { return pools.madrigalPendingNotes; }

    /** The audio render path (Processor/BlockRenderer.h): processBlock's work under the lock. */
    BlockRenderer renderer { *this, *this, *this, requests, aheadStarts };
    juce::MidiBuffer& engineMidi() noexcept { return renderer.engineMidi; }
    juce::MidiBuffer& outputMidi() noexcept { return renderer.outputMidi; }

    /** Set by the first prepareToPlay: blocks added from then on are prepared as they come. */
    bool preparedForPlayback = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAudioProcessor)
};
