#pragma once

#include "Model/RegionMap.h"
#include "Processor/PatternBuildService.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

/**
    The processor's note router.

    It decides which blocks, and which of a block's five engines, a note
    reaches, by zone, channel, bank slot and chain; and it keeps the bookkeeping
    that lets a later note-off, stop or reset find what a note-on started. The
    patterns a note makes the engines play come from the pattern-build service.

    The router holds no blocks of its own: it works on the processor's block
    list and reaches the processor and the editor only through the callbacks
    below. Everything runs on the message thread (or on the host's thread while
    a state is restored), except the engine callbacks that it installs. A note
    from outside (routeNoteOn, routeNoteOff) takes the engine lock itself, a
    block at a time for a note-on; call those without it held.
*/
class BlockRouter
{
public:
    using BlockList = PatternBuildService::BlockList;

    BlockRouter (BlockList& blockList, RegionMap& regions, PatternBuildService& patternBuilds);

    //==============================================================================
    // Reports; each is called only when set.
    std::function<void (bool isOn, int note, int channel)> onInputNote;
    std::function<void (int blockIndex, int note)> onBlockNoteReceived;
    std::function<void (int blockIndex)> onBankLatchChanged;
    std::function<void (int blockIndex)> onBlockTriggered;
    std::function<void (int blockIndex, bool isOn, int note, int velocity)> onVoidPatternNote;
    std::function<void (juce::uint64 blockId)> requestModulationPass;
    /** A note that came through a chain, a pool or a madrigal (not a host key's own) started
        `engine` or struck it again; under the engine lock. */
    std::function<void (const PlaybackEngine& engine)> onFedEngineTriggered;
    /** Told on the thread that held the engine lock through the router, once it let it go. */
    std::function<void()> onEngineLockReleased;

    void setZoneBlockChooser (std::function<int (int note, int candidateCount)>&& chooser);
    void setBlockExclusion (std::function<bool (int blockIndex)>&& exclusion);

    //==============================================================================
    /** Panic: resets every engine, every bank slot and every chain record. */
    void reset();
    /** Stops playback in every engine and forgets every held note, reporting each block. */
    void clearNoteState();
    /** The same as clearNoteState for one block. */
    void clearBlockNotes (int blockIndex);

    /** Forgets every held note and chain record, for blocks that were released out of the list. */
    void forgetNoteRecords();

    /** Follows a removal from the block list: the notes and chains recorded by
        block index forget the removed block, and later blocks move down by one. */
    void blockRemoved (int removedIndex);

    /** Installs the trigger and step callbacks in every block's engines. */
    void rewireEngineCallbacks();
    /** The same for one block, listed or about to be. */
    void wireEngineCallbacks (PatternBlock& block);
    /** The same for one engine of `block`: its primary one (`bank` -1) or bank engine `bank`, in
        the block or about to be swapped in. The callbacks read the block's id when they run, so
        they never need wiring again. */
    void wireEngineCallbacks (PatternBlock& block, PlaybackEngine& engine, int bank);

    void setTempo (int bpm);
    void setBankActive (int blockIndex, int bank, bool active);
    void updateHeldNoteVelocity (int note, int velocity);
    void resetRoundRobinCounters();

    //==============================================================================
    // Pattern builds: the pattern-build service makes them; these forward to it.

    void setBuildCallbacks (PatternBuildCallbacks&& callbacks) { builds.setBuildCallbacks (std::move (callbacks)); }
    bool rebuildBlockPattern (int blockIndex, bool keepPosition, const PatternBuildRequest& request,
                              CompiledPattern* out, bool retriggerBanks)
    {
        return builds.rebuildBlockPattern (blockIndex, keepPosition, request, out, retriggerBanks);
    }
    bool buildBlockPattern (int blockIndex, CompiledPattern& out) { return builds.buildBlockPattern (blockIndex, out); }
    void applySequenceSettingsToEngines (int blockIndex) { builds.applySequenceSettingsToEngines (blockIndex); }
    void refreshAllPatterns() { builds.refreshAllPatterns(); }
    const std::map<juce::int64, PatternBuildRequest>& buildRequests() const noexcept { return builds.getBuildRequests(); }

    //==============================================================================
    // The engine lock.

    /** The lock under which builds are installed in the engines (the processor's); none by default. */
    void setEngineLock (juce::CriticalSection* lockForInstalls) noexcept;
    /** True while the calling thread holds the engine lock through the router: what the reports
        would do then is better left until onEngineLockReleased. */
    bool holdsEngineLockOnThisThread() const noexcept { return engineLock.isHeldOnThisThread(); }

    //==============================================================================
    // Builds made ahead of a batch of note-ons.

    /** Builds ahead, without the engine lock, what routing a note-on from outside will
        build: the block's own pattern for each block that the note may trigger, and a bank
        pattern for each bank of a bank-mode block that may take it. A trigger that then finds
        its build here swaps it in under the lock instead of building there; a block that the
        note does not reach leaves its build unused. Call it with the records steady (only
        this thread writes them until discardPreparedBuilds). */
    void prepareNoteOnBuilds (int note, int channel);
    /** A note-off of the same batch, in its place among the note-ons: the bank slot it will
        free counts as free for the note-ons prepared after it. */
    void prepareNoteOff (int note, int channel);
    /** Lets go of what prepareNoteOnBuilds made; call it outside the engine lock. */
    void discardPreparedBuilds();

    //==============================================================================
    // Bank slots, chain release and step resets.
    static void restartBankCount (PatternBlock& block, int bank);
    int takeSlotForNote (PatternBlock& block, int note, int channel, bool withoutChannel);
    int takeSlotForChainedNote (PatternBlock& block, int note, int source, int sourceBank,
                                int sourceVoice, bool bypassInput);
    static void clearBankSlot (PatternBlock& block, int bank);
    void releaseSource (int source, int sourceBank);
    void stopChainedFollowers (const std::vector<int>& chosenBlocks);
    bool stepResetBank (int blockIndex, int bank, int generation);
    bool stepResetBlock (int blockIndex);

    //==============================================================================
    // Notes from outside.
    void routeNoteOn (int note, int velocity, int channel);
    void routeNoteOff (int note, int channel);
    void sendNoteToBlock (int blockIndex, bool isOn, int note, int velocity, int channel);
    bool blockAcceptsChannel (const PatternBlock& block, int channel) const;
    /** Gives the note a bank slot of a block in bank mode; returns the engine it struck, if any. */
    PlaybackEngine* bankNoteOn (int blockIndex, int note, int velocity, int channel);
    /** Tells the engine of `block` that took a host key that the key's release stops it. */
    void holdForHostKey (PatternBlock& block, int note, int channel);
    void bankNoteOff (int blockIndex, int note, int channel);
    /** The bank slot that a key (without a channel when `channel` is below 0) holds; -1 for none. */
    static int slotHeldBy (const PatternBlock& block, int note, int channel) noexcept;

    /** Releases every key the engines of `blockIndex` hold, as the keys' own releases would:
        for a block whose input changed, which those releases, coming by the old input, would
        no longer reach. */
    void releaseHeldKeys (int blockIndex);

    /** The key of the zone at a note: the ids of every block whose range holds it, joined by ",". */
    juce::String zoneKeyForNote (int note) const;
    /** The active, non-excluded blocks whose range holds the note, in lane order. */
    std::vector<int> candidatesForNote (int note) const;

    //==============================================================================
    // Chained and matrix-routed notes.

    /** A block, or one of its banks (0..3; -1 for the block itself), that takes the notes of a source. */
    struct ChainTaker
    {
        int block = -1;
        int bank = -1;
    };

    static constexpr int maxChainTakers = 1024;
    using ChainTakers = std::array<ChainTaker, maxChainTakers>;

    /** Every block and bank that takes the notes of `source` (a block index, or -2000 - k for
        MIDI pool k), in block-list order, each block's banks before the block itself. Madrigal
        membership is not looked at here. Writes into `out` without allocating and gives the count. */
    int findChainTakers (int source, ChainTakers& out) const;
    /** The same for the blocks of `list`, which need not be listed yet. */
    static int findChainTakersIn (const BlockList& list, int source, ChainTakers& out);

    /** Whether any block or bank takes the notes of another block or of a MIDI pool at all:
        a quick look before every played note is searched for its takers. */
    bool anyBlockTakesChainedNotes() const noexcept;
    static bool anyBlockTakesChainedNotesIn (const BlockList& list) noexcept;

    /** A note passed on to a block by another block, a pool or a madrigal. */
    struct ChainedNote
    {
        int source, sourceBank, sourceVoice;
        bool isOn;
        int note, velocity;
        bool bypassInput;   // heard whatever the target's input (not for a bank's own input)
    };

    void deliverChainedNote (int targetBlock, const ChainedNote& chained);
    void deliverChainedBankNote (int targetBlock, int bank, const ChainedNote& chained);
    void deliverChainedNote (int targetBlock, int source, int sourceBank, int sourceVoice,
                             bool isOn, int note, int velocity, bool bypassInput);
    void deliverChainedBankNote (int targetBlock, int source, int sourceBank, int sourceVoice,
                                 int bank, bool isOn, int note, int velocity);
    void routeMatrixNote (int targetBlock, bool isOn, int note, int velocity);

    /** Builds ahead, as prepareNoteOnBuilds does, what delivering a note-on passed on by
        another block will build: the target's own pattern, or a bank pattern for each of its
        banks that may take the note (`targetBank` >= 0: that bank's own input). Call it with
        the records steady; discardPreparedBuilds lets go of what it made. */
    void prepareChainedNoteOnBuilds (int targetBlock, int targetBank, const ChainedNote& chained);

    //==============================================================================
    // Read access for the processor and the tests.
    const std::map<juce::String, int>& getRoundRobinCounters() const noexcept { return roundRobinCounters; }
    const std::map<int, std::vector<int>>& getHeldVoidNotes() const noexcept { return heldVoidNotes; }
    const std::map<int, std::set<int>>& getVoidChainSources() const noexcept { return voidChainSources; }
    const std::map<int, std::set<std::pair<int, int>>>& getDirectChainSources() const noexcept { return directChainSources; }
    const std::map<int, int>& getVoidHeldCounts() const noexcept { return voidHeldCounts; }
    bool isReleaseInProgress() const noexcept { return ! releasesInProgress.empty(); }

private:
    PatternBlock* blockAt (int index) const noexcept;
    int indexOfBlockId (juce::int64 id) const noexcept;
    bool isExcluded (int blockIndex) const;
    void clearBlockNoteState (int blockIndex);
    bool bankEligibleForNote (PatternBlock& block, int bank, int channel, bool withoutChannel);
    bool inputFedBySource (const PatternBlock& block, int source) const;
    void reportBankLatch (int blockIndex);
    void reportNoteReceived (int blockIndex, int note);
    /** Tells onFedEngineTriggered of an engine a fed note struck (none: nothing). */
    void reportFedEngine (const PlaybackEngine* engine);

    /** A bank-mode block's slots as the notes prepared so far in a batch will leave them. */
    struct ForeseenSlots
    {
        std::array<int, 4> slotNotes {};                // as bankSlotNote
        std::map<std::pair<int, int>, int> heldByKey;   // (channel key, note) -> bank or -1, where the batch changed it
    };

    ForeseenSlots& foreseenSlotsOf (const PatternBlock& block);

    /** What releasing a source did to a follower's record of the direct chains feeding it. */
    struct DirectChainRelease
    {
        bool erased = false;      // the source was one of them
        bool remaining = false;   // others still feed it
    };

    DirectChainRelease takeDirectChainSource (int follower, int source, int sourceBank);
    /** Stops what block `c` plays from the released source; a Void pattern left without a source
        goes on `cascade`, to release what it passed on in turn. */
    void releaseFollowerOfSource (int c, int source, int sourceBank, std::vector<int>& cascade);
    void releaseVoidFollowerOfSource (int c, int source, int sourceBank, DirectChainRelease direct,
                                      std::vector<int>& cascade);
    /** Stops the triggered engines of a follower of block `source`, under the engine lock. */
    void stopTriggeredFollower (PatternBlock& follower, int source);

    void deliverChainedToVoidPattern (int targetBlock, const ChainedNote& chained);
    void deliverChainedToBankSlot (PatternBlock& block, int targetBlock, const ChainedNote& chained);
    void deliverChainedToLiveBank (PatternBlock& block, int targetBlock, const ChainedNote& chained);
    int foreseeSlotForNote (const PatternBlock& block, int note, int channel, const ForeseenSlots& slots) const;

    BlockList* blocks;
    RegionMap* regionMap;
    PatternBuildService& builds;
    EngineLockGate& engineLock;
    std::function<int (int, int)> chooseZoneBlock;
    std::function<bool (int)> isBlockExcluded;

    std::map<juce::String, int> roundRobinCounters;
    std::map<int, std::vector<int>> heldVoidNotes;
    std::map<int, std::set<int>> voidChainSources;
    std::map<int, std::set<std::pair<int, int>>> directChainSources;
    std::map<int, int> voidHeldCounts;
    std::vector<int> releasesInProgress;   // a short chain; kept with room so that a release needs no allocation

    std::map<juce::int64, ForeseenSlots> foreseenSlots;   // by block id, for the batch being prepared

    JUCE_DECLARE_NON_COPYABLE (BlockRouter)
};
