#pragma once

#include "Model/MadrigalState.h"
#include "Model/MidiPoolState.h"
#include "Processor/MadrigalPendingNotes.h"
#include "Processor/MidiPoolRuntime.h"
#include "Processor/RequestQueues.h"

#include <array>
#include <vector>

class BlockRenderer;
class GlobalModulation;
class ProcessorCore;
class RequestHub;

/**
    What the processor's MIDI pools, madrigals and chained blocks do with the notes that reach
    them: the pools' and madrigals' running state (member choices, held notes, madrigal notes
    waiting for their note-offs) and the delivery of every note an engine reports to the
    pools, the madrigals and the blocks its block feeds.

    The pools' and madrigals' records stay the processor's (`midiPools`, `madrigals`), as do
    the block list and the locks: everything here runs under the processor's lock, on the
    message thread or, for an engine's notes, on the audio thread.
*/
class PoolsAndMadrigals
{
public:
    PoolsAndMadrigals (ProcessorCore& coreToServe, GlobalModulation& modulationToAsk, RequestHub& requestsToRaise,
                       BlockRenderer& rendererToAsk)
        : core (coreToServe), modulation (modulationToAsk), requests (requestsToRaise), renderer (rendererToAsk)
    {
        // The chained notes are ordered under the audio lock: the room for a batch of them is
        // made here, and kept when a larger batch grows it.
        for (auto* list : { &chainedNotesInOrder, &chainedNoteOns, &chainedNoteOffs, &chainedNotesSorted })
            list->reserve (chainedNotesRoom);
    }

    //==============================================================================
    // MIDI pools (VeltoAudioProcessor's names pass through to these).
    std::vector<int> getPoolMembers (int pool) const;
    bool isPoolMember (int pool, int member) const;
    int getPoolMemberPosition (int pool, int member) const;
    int getPoolToggleIndex (int pool, int count) const;
    const MidiPoolRuntime& getPoolRuntime (int pool) const;
    bool poolGraphHasCycle (const std::array<MidiPoolState, numMidiPools>& pools, int extraPool, int extraBlock) const;
    bool canAddBlockToPool (int blockIndex, int pool);
    bool setMidiPool (int pool, const MidiPoolState& state);

    /** A pool's member indices, in member order, made without allocating. */
    struct PoolMembers
    {
        std::array<int, MidiPoolRuntime::numMembers> indices {};
        int count = 0;

        void add (int member) noexcept { indices[(size_t) count++] = member; }
        int operator[] (int i) const noexcept { return indices[(size_t) i]; }

        int positionOf (int member) const noexcept
        {
            for (int i = 0; i < count; ++i)
                if (indices[(size_t) i] == member)
                    return i;

            return -1;
        }
    };

    PoolMembers membersOfPool (int pool) const noexcept;
    /** Whether any pool names a member at all: without one, the pools' routing has nothing to do,
        and the engines' notes are not queued for it. Kept by poolsReplaced(), so that the audio
        thread reads one flag (under the processor's lock) instead of the pools' records. */
    bool anyPoolHasMembers() const noexcept { return poolsHaveMembers; }
    /** After the processor's pools were replaced (under its lock): learns whether any names a member. */
    void poolsReplaced() noexcept;
    void clearEventPoolHits();
    void markPoolHit (int member);
    using PoolEventQueue = LockFreeQueue<PoolEvent, 4096>;
    void markPoolHits (const PoolEventQueue::ReadyRecords& events);
    void evaluateEventPools();
    void routePoolEvent (const PoolEvent& event);
    /** Before the audio lock: builds ahead what a note-on of `member` may start in the blocks
        that take the notes of its pools (the lock's routing then swaps the builds in). */
    void preparePoolTakerBuilds (int member, int note);
    /** The same for a host's note-on on `channel`, in the members of the madrigals that hear it. */
    void prepareMadrigalMemberBuilds (int channel, int note);
    void releasePoolNotes (int pool);
    /** Every pool sends its note-offs and starts afresh, dropping the events queued for it.
        Under both locks, or on the message thread under the audio lock. */
    void releaseAllPools();
    void handlePoolMemberStopped (int block);
    void serveHeldPoolMemberStops();
    /** A block no longer holds notes: it stops counting as held in its pools. */
    void releasePoolMember (int blockIndex);

    //==============================================================================
    // Madrigals.
    int numMadrigals() const noexcept;
    int madrigalInputChannel (int madrigal) const noexcept;
    int findMadrigalOfBlock (int blockIndex) const;
    int getNumPendingMadrigalNotes() const;
    void setMadrigals (const std::vector<MadrigalState>& list);
    MadrigalTargets selectMadrigalTargets (int madrigal);

    using MadrigalDelivery = ::MadrigalDelivery;

    void dispatchToMadrigal (int madrigal, int source, int sourceBank, int sourceVoice,
                             MadrigalDelivery delivery, int channel, bool isOn, int note, int velocity);
    /** Gives a note that block `block` played to the madrigals whose input is that block. */
    void dispatchBlockNoteToMadrigals (int block, int bank, int voice, bool queued, bool isOn, int note, int velocity);

    //==============================================================================
    // Chained blocks.
    void handleEngineNote (int block, int bank, bool isOn, int note, int velocity, juce::int64 playedAt = -1);
    void handleEngineLaneNote (int block, int bank, int voice, bool isOn, int note, int velocity, juce::int64 playedAt = -1);
    void forwardVoidNoteToChains (int block, bool isOn, int note, int velocity);
    void dispatchChainedNotes();

    //==============================================================================
    std::array<MidiPoolRuntime, numMidiPools> poolRuntimes;
    std::array<int, maxMadrigals> madrigalRoundRobin {};
    std::array<int, maxMadrigals> madrigalToggleChoice { { -1, -1, -1, -1 } };
    /** Guarded by `lock`: the audio thread adds engine notes to it. */
    MadrigalPendingNotes madrigalPendingNotes;

    /** While the queued work is served, the pools hear of stopped members only after the
        pool events queued before the stops: the members whose stop waits. */
    bool holdingPoolMemberStops = false;
    /** Drops the held stops where no pool has a member to release. */
    void forgetHeldPoolMemberStops() noexcept { heldPoolMemberStops = 0; }

private:
    ProcessorCore& core;
    GlobalModulation& modulation;
    RequestHub& requests;
    BlockRenderer& renderer;

    bool isPoolInputActive (int pool) const;
    bool isPoolInputActiveFor (int pool, int member, bool batch) const;
    int selectPoolOutputMember (int pool, int member, bool enabled);
    /** A pool event's note-on or note-off, for one pool the member belongs to. */
    void routePoolNoteOn (int pool, const PoolEvent& event, int note, int velocity);
    void routePoolNoteOff (int pool, const PoolEvent& event, int note);
    /** After a held pool's member sent a note on: which held member the next note goes to. */
    void chooseNextHeldMemberAfter (int pool, int member);
    /** Sends a pool's output note on: to the host, the madrigals and the blocks that take the pool. */
    void queuePoolNoteOutput (int pool, int member, int sourceId, bool isOn, int note, int velocity);
    /** Whether notes could go round through a pool and back into it, with the given pools and madrigals. */
    bool feedGraphHasPoolLoop (const std::array<MidiPoolState, numMidiPools>& pools,
                               const std::vector<MadrigalState>& madrigalList, int extraPool, int extraBlock) const;
    int firstBlockWithId (juce::int64 id) const noexcept;

    // The steps of setMadrigals, all under the block locks.
    /** The given madrigal with a unique id, a name, and the members no earlier madrigal `claimed`
        (which it claims in turn). */
    MadrigalState checkedMadrigal (const MadrigalState& givenMadrigal, int index, const std::vector<MadrigalState>& list,
                                   std::vector<juce::int64>& claimed);
    void deliverToMembers (const MadrigalNoteKey& key, const MadrigalTargets& targets, MadrigalDelivery delivery,
                           int channel, bool isOn, int velocity);
    std::array<int, maxMadrigals> placesInNewList (const std::vector<MadrigalState>& newList) const;
    void releaseOrphanedMadrigalNotes();
    void switchOffSelfFeedingInputs (std::vector<MadrigalState>& list, const std::vector<juce::int64>& claimed) const;
    /** Sets each member's input: its chain from another member, or the madrigal's input. */
    void connectMembersToMadrigalInputs (std::vector<MadrigalState>& list);
    void switchOffPoolLoopInputs (std::vector<MadrigalState>& list) const;
    /** Gives the current madrigals' members their output and clears their banks' own inputs and outputs. */
    void applyMadrigalOutputsToMembers();

    /** Delivers the collected note-offs, then the note-ons, grouped by target. */
    void deliverChainedBatch();
    /** Whether the engine that played a queued chained note has released its takers since. */
    bool hasChainSourceBeenReleased (const ChainedNoteEvent& event) const;
    /** What every note an engine reports becomes: a pool event, the madrigals' notes and the
        chained notes of the blocks and banks fed by its block. */
    void passEngineNote (const PoolEvent& note, int bank, int voice, juce::int64 playedAt);
    /** True when an engine's note would become none of those: no pool names a member, there is
        no madrigal, and no block can be fed by chains. Every note of every engine asks. */
    bool engineNotesGoNowhere() const noexcept;
    /** Whether a madrigal keeps block `target` from hearing block `source` (-1 for a pool). */
    bool isKeptOutOfChainBy (int target, int source) const;

    juce::uint64 heldPoolMemberStops = 0;
    /** The Random choices of the pools and madrigals; used under `lock`, so also on the audio thread. */
    juce::Random choiceRandom { juce::Random::getSystemRandom().nextInt64() };
    /** Set while an engine's note is passed on; a note reported from inside that is not. */
    bool passingEngineNote = false;
    bool poolsHaveMembers = false;
    /** The Void patterns passing a note on now, on the message thread: a ring stops at them. */
    std::vector<int> forwardingVoidBlocks;
    static constexpr std::size_t chainedNotesRoom = 512;
    std::vector<ChainedNoteEvent> chainedNotesInOrder, chainedNoteOns, chainedNoteOffs;
    std::vector<ChainedNoteEvent> chainedNotesSorted;   // the merges' other half

    JUCE_DECLARE_NON_COPYABLE (PoolsAndMadrigals)
};
