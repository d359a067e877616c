#pragma once

#include "Model/PatternBlockState.h"
#include "Engine/PlaybackEngine.h"
#include "Processor/HostKeyNotes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

//==============================================================================
/*  Block ids that arrive from outside (presets, the loader) are checked before
    they are installed: 0 and negative values mean "no id", and an id that an
    earlier block holds is not given twice. Any other id is kept as it is, so
    that whoever handed it over finds the block under it again; ids near the
    top of the range simply leave the counter where it is (raiseBlockIdCounter).
*/

/** True for ids that may be installed as they are. */
constexpr bool isUsableBlockId (juce::int64 id) noexcept { return id > 0; }

/**
    The id under which a block that arrives with `requestedId` is installed:
    the requested id when it is usable and `isTaken` does not claim it (the
    counter is then raised above it), otherwise a fresh id from the counter.
*/
template <typename IsTaken>
juce::int64 resolveIncomingBlockId (juce::int64 requestedId, IsTaken&& isTaken)
{
    if (isUsableBlockId (requestedId) && ! isTaken (requestedId))
    {
        raiseBlockIdCounter (requestedId);
        return requestedId;
    }

    for (;;)
    {
        const auto id = takeNextBlockId();

        if (! isTaken (id))
            return id;
    }
}

//==============================================================================
/**
    One live pattern block: its saved data, its playback engines (the primary
    engine and, once the block uses banks, one per bank A..D) and the note bookkeeping of the note
    router and of the Void-pattern note handling.

    The slot tables and chained records are touched on the message thread; the
    two atomic arrays are written by the engines' step callbacks as well.
*/
struct PatternBlock : public PatternBlockState
{
    PatternBlock();
    ~PatternBlock();

    /** A block without engines and without an id of its own, carrying a copy of another
        block's saved records. It stands in the block list while the blocks themselves are
        worked on out of the audio thread's reach: the audio thread then reads the records
        it always reads and plays nothing. */
    static std::unique_ptr<PatternBlock> makeStandIn (const PatternBlockState& records);

    /** A stand-in that takes the records over instead of copying them: for a block that is
        given other records before it is listed again. */
    static std::unique_ptr<PatternBlock> makeStandIn (PatternBlockState&& records);

    /** Gives fresh content the form that any saved form of it reads back as: banks 1..3
        of initialised layers marked initialised, the step counts fitted to the interval
        cycle. A fresh block's first save then reads back as it was. */
    void normaliseFreshContent();

    /** Sample rate and clock-sync mode of every engine, then the clock multipliers. */
    void prepareEngines (double newSampleRate);

    /** The primary engine follows the live bank's multiplier, bank engine k bank k's. */
    void applyClockMultipliers();

    /** Every engine takes the main settings' clock-sync mode. */
    void applyClockSyncMode();

    /** Frees every bank slot and chained record; the build generations stay. */
    void resetBankSlots();

    bool isVoidPattern() const noexcept { return patternType == 1; }
    bool isInBankMode() const noexcept { return stepFx.midiInputHandling == MidiInputHandling::bankMode; }

    /** Whether the block plays through its bank engines: in bank mode, or with a bank that
        takes notes of its own. */
    bool usesBankEngines() const noexcept;

    /** Whether the block has its bank engines. A block gets them only once it uses banks. */
    bool hasBankEngines() const noexcept { return bankEngines[0] != nullptr; }

    using BankEngines = std::array<std::unique_ptr<PlaybackEngine>, 4>;

    /** Four bank engines set up as the primary engine is (sample rate, timeline, tempo, sine
        voices, clock-sync mode) with each bank's clock multiplier, for the caller to install.
        Reads the records; touches nothing the audio thread reads. */
    BankEngines makeBankEngines() const;

    /** Installs engines from makeBankEngines; what the block held before is left in `engines`.
        Where the audio thread may play the block, only under the processor's audio lock. */
    void swapBankEngines (BankEngines& engines) noexcept;

    /** Bank engine k (clamped to 0..3); may be null. */
    PlaybackEngine* getBankEngine (int bank) const noexcept;

    /** Whether the primary engine or a bank engine plays. */
    bool anyEnginePlays() const noexcept;

    /** Calls `visit` for the primary engine, then for every bank engine that exists. */
    template <typename Visitor>
    void forEachEngine (Visitor&& visit)
    {
        if (primaryEngine != nullptr)
            visit (*primaryEngine);

        for (auto& engine : bankEngines)
            if (engine != nullptr)
                visit (*engine);
    }

    // The engines, read on every audio block: in one cache line, wherever the block lies.
    alignas (64) std::unique_ptr<PlaybackEngine> primaryEngine;
    BankEngines bankEngines;   // all four or none

    std::array<std::int8_t, 128> bankSlotByNote;                          // slot per note taken without a channel (-1 none)
    std::array<int, 4> bankSlotNote;                                      // note per slot, -1 = free
    std::array<std::array<std::int8_t, 128>, 17> bankSlotByChannelNote;   // slot per channel 0..16 and note (-1 none)
    std::array<int, 4> bankSlotChannel;                                   // channel per slot, -1 = none
    std::array<std::atomic<int>, 4> bankStepCount;
    std::array<std::atomic<int>, 4> bankBuildGeneration;
    std::array<int, 4> chainedSlotNote;
    std::array<int, 4> chainedSlotSource;
    std::array<int, 4> chainedSlotSourceBank;   // -2 = no chained note
    std::array<int, 4> chainedSlotSourceVoice;

    /** A note a Void pattern played, with the MIDI Out it went to then: its note-off, its
        velocity changes and the blocks it was passed on to follow the note-on, whatever the
        pattern answers on by then. */
    struct VoidNote
    {
        int note = 0;
        int channel = 1;
        std::uint32_t hostRecord = 0;   // what the host keys' table wrote down of it (0: nothing)
    };

    // Per incoming note, the notes played, oldest first. A vector, so that the 128 of them take
    // no room until a note is played (a deque takes a node of its own at once).
    std::array<std::vector<VoidNote>, 128> voidNoteQueues;
    std::array<int, 128> voidNoteVelocities;

    /** Empties the Void pattern's queues when its notes are stopped another way (their engine
        stopped, the block taken out of the list) and strikes their entries from the host keys'
        table, under the processor's lock: left there, a key's release would end another note
        of their channel and key. */
    void forgetVoidNotes (HostKeyNotes& hostKeyNotes) noexcept;

    /** The block's place in the processor's list, which its engines' callbacks report their
        notes and stops under; -1 while it is out of the list (made, parked after a removal,
        dropped). Written under both of the processor's locks, through placeInList. */
    int listIndex = -1;

    /** Sets listIndex, and the place its engines report under (PlaybackEngine::ownerPlace). */
    void placeInList (int index) noexcept
    {
        listIndex = index;
        forEachEngine ([index] (PlaybackEngine& engine) { engine.ownerPlace.block = index; });
    }

    /** Engines that stopped on the audio thread and wait for their release on the message thread:
        bit 0 the primary engine, bit 1 + k bank engine k. */
    std::atomic<int> pendingStops { 0 };

    /** Per engine (0 the primary, 1 + k bank engine k), how often the blocks its notes feed were
        released because it stopped. A chained note carries the count of its time: one played
        before a release and delivered after it belongs to a source that has stopped since. */
    std::array<std::atomic<std::uint32_t>, 5> sourceReleases {};

    /** Per engine as above, the latest sample (on the processor's running count) at which the
        audio thread ended the engine at a host key's release, before the message thread has
        stopped it; -1 for none. A chained note played before it and delivered after it comes
        from a source that has stopped since, as with a release counted above. */
    std::array<std::atomic<juce::int64>, 5> endedAtHostRelease { { -1, -1, -1, -1, -1 } };

    /** The note with which the global matrix last retriggered the primary engine on the audio
        thread, waiting to become the block's live note on the message thread; -1 for none. */
    std::atomic<int> pendingMatrixNote { -1 };

private:
    explicit PatternBlock (const PatternBlockState& records);
    explicit PatternBlock (PatternBlockState&& records);
    void initialiseRuntimeRecords();

    JUCE_DECLARE_NON_COPYABLE (PatternBlock)
};
