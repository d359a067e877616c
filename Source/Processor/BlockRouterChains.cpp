/*
 * Carries notes from one block's output, or from a pool, into the blocks that take them as input,
 * and stops those followers when the source lets go. Delivery picks a path by the kind of target:
 * a Void pattern passes the note on, a bank-mode block gives it a slot, and another block plays it
 * on its live bank. Each path records who fed the follower, and releaseSource later reads those
 * records to decide what ends. A note-off therefore mostly tidies records, while the release
 * resets the engines. A released Void pattern is itself a source, so releases run on down the
 * chain.
 */
#include "Processor/BlockRouter.h"

#include "Processor/BlockRoutingHelpers.h"

using namespace blockrouting;

namespace
{
    /** Whether a bank of `follower` takes its own input from block `source`. */
    bool bankFedByBlock (const PatternBlock& follower, int bank, int source)
    {
        // The source index counts only while the bank's effective input is blockInput; on another
        // input the stored index may still equal `source` and must not match.
        return bankIsActive (follower, bank) && bankHasOwnInput (follower, bank)
            && effectiveInput (follower, bank) == blockInput
            && follower.stepFx.getBankInternalMidiSourceBlock (bank) == source;
    }

    bool bankFollowsPatternInput (const PatternBlock& follower, int bank)
    {
        // Complements bankFedByBlock: an active bank is either on its own input or on the
        // pattern's, so one bank cannot satisfy both tests.
        return bankIsActive (follower, bank) && ! bankHasOwnInput (follower, bank);
    }

    bool patternFedByBlock (const PatternBlock& follower, int source)
    {
        return follower.stepFx.midiInChannel == blockInput && follower.stepFx.internalMidiSourceBlock == source;
    }

    /** Whether a pattern (not a Void one) plays what block `source` passes on: through a bank's
        own input, or through its pattern input and a bank that follows it. */
    bool followsBlock (const PatternBlock& follower, int source)
    {
        // The two flags stay apart because a bank with its own input is fed whatever the pattern
        // input is, while a following bank matters only once the pattern itself is fed by
        // `source`.
        bool anyBankFed = false, anyActiveFollowing = false;

        for (int bank = 0; bank < 4; ++bank)
        {
            anyBankFed = anyBankFed || bankFedByBlock (follower, bank, source);
            anyActiveFollowing = anyActiveFollowing || bankFollowsPatternInput (follower, bank);
        }

        bool follows = anyBankFed;

        // In bank mode one active following bank is enough. Otherwise the live bank alone plays
        // the pattern input, so with live bank 0 on its own input, a following bank 2 does not
        // make the block a follower.
        if (patternFedByBlock (follower, source))
            follows = follows
                || (follower.isInBankMode() ? anyActiveFollowing
                                            : bankFollowsPatternInput (follower, clampBank (follower.stepFx.liveBank)));

        return follows;
    }
}

// Ends what `source` was feeding. A sourceBank of -1 stands for the block as a whole, as a Void
// pattern sends, and 0 to 3 for a single bank; followers are matched on the same value that
// delivery recorded.
void BlockRouter::releaseSource (int source, int sourceBank)
{
    const bool poolSource = NoteSource::isPool (source);

    // A pool number is not a block index, so the check for a missing block applies to block
    // sources alone.
    if (! poolSource && blockAt (source) == nullptr)
        return;

    // Stops endless recursion when chains form a loop: if Void patterns 1 and 2 feed each other,
    // releasing 1 cascades to 2, whose cascade back to 1 returns here.
    if (std::find (releasesInProgress.begin(), releasesInProgress.end(), source) != releasesInProgress.end())
        return;

    // The counters are shifted by one to make room for the whole block: sourceBank -1 counts at
    // index 0, bank 0 at index 1 and bank 3 at index 4.
    if (auto* sourceBlock = blockAt (source))
        ++sourceBlock->sourceReleases[(size_t) juce::jlimit (0, 4, sourceBank + 1)];

    releasesInProgress.push_back (source);

    // Void followers are gathered first and released after the loop, so every direct follower of
    // this source is handled before the next level begins.
    std::vector<int> cascade;

    for (int c = 0; c < (int) blocks->size(); ++c)
    {
        // A block is not its own follower. For a pool source an equal number is mere coincidence,
        // so that block is still visited.
        if (blockAt (c) == nullptr || (! poolSource && c == source))
            continue;

        releaseFollowerOfSource (c, source, sourceBank, cascade);
    }

    for (auto index : cascade)
        releaseSource (index, -1);

    // The entry stays until the whole cascade is done, since the nested calls rely on it to
    // recognise a loop.
    releasesInProgress.erase (std::find (releasesInProgress.begin(), releasesInProgress.end(), source));
}

// Removes one source from the follower's bypass record and tells whether others still hold it.
// With {2, -1} and {5, 0} recorded, releasing {2, -1} gives erased and remaining, so the follower
// plays on; releasing {5, 0} next leaves nothing remaining.
BlockRouter::DirectChainRelease BlockRouter::takeDirectChainSource (int follower, int source, int sourceBank)
{
    DirectChainRelease result;

    if (auto direct = directChainSources.find (follower); direct != directChainSources.end())
    {
        result.erased = direct->second.erase ({ source, sourceBank }) > 0;
        result.remaining = ! direct->second.empty();

        // An emptied set is dropped from the map, so an entry that exists has at least one source
        // in it.
        if (! result.remaining)
            directChainSources.erase (direct);
    }

    return result;
}

// Stops the engines of follower `c` that this source was feeding. A Void follower has no engine
// reset here: it is added to `cascade` for the caller to release as a source in its turn.
void BlockRouter::releaseFollowerOfSource (int c, int source, int sourceBank, std::vector<int>& cascade)
{
    auto* block = blockAt (c);
    const auto direct = takeDirectChainSource (c, source, sourceBank);

    if (block->isVoidPattern())
    {
        releaseVoidFollowerOfSource (c, source, sourceBank, direct, cascade);
        return;
    }

    bool stopped = false;

    for (int slot = 0; slot < 4; ++slot)
    {
        // Both source and bank must match, so a slot fed by another bank of the same block keeps
        // playing. The slot's note is not compared: a chained note-off has usually set it to -1 by
        // now, and the engine still has to be reset.
        if (block->chainedSlotSource[(size_t) slot] == source && block->chainedSlotSourceBank[(size_t) slot] == sourceBank)
        {
            if (auto* engine = block->bankEngines[(size_t) slot].get())
                engine->resetKeepingPosition();

            clearBankSlot (*block, slot);
            stopped = true;
        }
    }

    if (! block->isInBankMode() && block->primaryEngine != nullptr)
    {
        // A bypass record decides alone when there is one: the engine is reset when its last
        // direct source leaves. Without one, the live bank's input settings decide.
        if (direct.erased)
        {
            if (! direct.remaining)
            {
                block->primaryEngine->resetKeepingPosition();
                stopped = true;
            }
        }
        else
        {
            const auto liveBank = clampBank (block->stepFx.liveBank);

            if (bankIsActive (*block, liveBank) && block->stepFx.isBankFedBy (liveBank, source))
            {
                block->primaryEngine->resetKeepingPosition();
                stopped = true;
            }
        }
    }

    if (stopped)
        reportBankLatch (c);
}

// Puts the Void pattern on the cascade once its last recorded feeder is gone, be it a direct
// source or a bank of its input source.
void BlockRouter::releaseVoidFollowerOfSource (int c, int source, int sourceBank, DirectChainRelease direct,
                                               std::vector<int>& cascade)
{
    if (direct.erased)
    {
        if (! direct.remaining)
            cascade.push_back (c);
    }
    else if (inputFedBySource (*blockAt (c), source))
    {
        if (auto chained = voidChainSources.find (c); chained != voidChainSources.end())
        {
            // The set holds the source's banks that have sent a note. With banks 0 and 2 in it,
            // releasing 0 leaves the pattern held; releasing 2 empties the set and cascades.
            if (chained->second.erase (sourceBank) > 0 && chained->second.empty())
            {
                voidChainSources.erase (chained);
                cascade.push_back (c);
            }
        }
    }
}

// Walks the chains outward from the chosen blocks and stops the triggered playback of everything
// below them. routeNoteOn calls it before it triggers those blocks, so the stop cannot cut off
// what the new note starts.
void BlockRouter::stopChainedFollowers (const std::vector<int>& chosenBlocks)
{
    if (chosenBlocks.empty())
        return;

    const auto count = (int) blocks->size();
    std::vector<bool> marked ((size_t) count, false);
    std::vector<int> stack;

    for (auto index : chosenBlocks)
    {
        // Marking the chosen blocks up front drops missing and repeated indices, and keeps a
        // chosen block from being stopped as a follower of another chosen one.
        if (blockAt (index) != nullptr && ! marked[(size_t) index])
        {
            marked[(size_t) index] = true;
            stack.push_back (index);
        }
    }

    while (! stack.empty())
    {
        const auto a = stack.back();
        stack.pop_back();

        for (int f = 0; f < count; ++f)
        {
            auto* follower = blockAt (f);

            if (follower == nullptr || marked[(size_t) f])
                continue;

            const auto isVoid = follower->isVoidPattern();

            // A Void pattern is reached through its pattern input alone, while other patterns can
            // also be reached through a bank's own input.
            if (! (isVoid ? patternFedByBlock (*follower, a) : followsBlock (*follower, a)))
                continue;

            // Marking before the push means each block enters the stack at most once, so the walk
            // ends even when the chains form a loop.
            marked[(size_t) f] = true;
            stack.push_back (f);

            // A Void pattern has nothing stopped here but stays on the stack, because the blocks
            // it feeds must be reached through it.
            if (! isVoid)
                stopTriggeredFollower (*follower, a);
        }
    }
}

void BlockRouter::stopTriggeredFollower (PatternBlock& follower, int source)
{
    const bool bankMode = follower.isInBankMode();
    const bool patternFed = patternFedByBlock (follower, source);

    // The walk reads records alone; each follower's engines are stopped under the
    // engine lock, one follower at a time.
    const EngineLockGate::Scope engines (engineLock);
    bool anythingStopped = false;

    // Outside bank mode the primary engine plays for the live bank, so it is concerned only if
    // that bank follows the pattern input. Engines in a play mode other than trigCycle are left
    // running.
    if (! bankMode && patternFed && bankFollowsPatternInput (follower, clampBank (follower.stepFx.liveBank)))
    {
        if (auto* engine = follower.primaryEngine.get(); engine != nullptr && engine->getPlayMode() == PlayMode::trigCycle)
        {
            engine->stopTriggeredPlayback();
            anythingStopped = true;
        }
    }

    for (int bank = 0; bank < 4; ++bank)
    {
        // Banks with their own input are checked in either mode; banks that follow the pattern
        // input use their own engines only in bank mode.
        if (! (bankFedByBlock (follower, bank, source) || (bankMode && patternFed && bankFollowsPatternInput (follower, bank))))
            continue;

        if (auto* engine = follower.bankEngines[(size_t) bank].get(); engine != nullptr && engine->getPlayMode() == PlayMode::trigCycle)
        {
            engine->stopTriggeredPlayback();
            clearBankSlot (follower, bank);
            anythingStopped = true;
        }
    }

    // One stopped engine, the primary one included, is enough to clear the chained records of all
    // four slots.
    if (anythingStopped)
        for (int slot = 0; slot < 4; ++slot)
            clearChainedRecord (follower, slot);
}

void BlockRouter::deliverChainedNote (int targetBlock, int source, int sourceBank, int sourceVoice,
                                      bool isOn, int note, int velocity, bool bypassInput)
{
    deliverChainedNote (targetBlock, ChainedNote { source, sourceBank, sourceVoice, isOn, note, velocity, bypassInput });
}

void BlockRouter::deliverChainedNote (int targetBlock, const ChainedNote& given)
{
    auto* block = blockAt (targetBlock);

    if (block == nullptr)
        return;

    auto chained = given;
    // Clamped once for every path below, which use the note as an array index as well as a pitch.
    chained.note = clampNote (given.note);

    if (block->isVoidPattern())
    {
        // With bypassInput the note goes in whatever the pattern's input is set to; otherwise the
        // input must name this source.
        if (chained.bypassInput || patternInputFedBy (*block, chained.source))
            deliverChainedToVoidPattern (targetBlock, chained);
    }
    else if (block->isInBankMode())
    {
        deliverChainedToBankSlot (*block, targetBlock, chained);
    }
    else if (liveBankTakesChainedNote (*block, chained.source, chained.bypassInput))
    {
        deliverChainedToLiveBank (*block, targetBlock, chained);
    }
}

// Gets the pattern builds ready for a note-on about to be delivered, without touching a slot or an
// engine's playback. It must accept the same notes as deliverChainedNote and
// deliverChainedBankNote, so a change to their conditions belongs here too.
void BlockRouter::prepareChainedNoteOnBuilds (int targetBlock, int targetBank, const ChainedNote& chained)
{
    auto* block = blockAt (targetBlock);

    if (block == nullptr || block->isVoidPattern() || ! chained.isOn)
        return;

    const auto note = clampNote (chained.note);

    const auto prepareBank = [&] (int bank) {
        if (block->bankEngines[(size_t) bank] != nullptr)
            builds.prepareBankBuild (*block, targetBlock, bank, note);
    };

    // The same choices as the delivery makes; a bank-mode block's slot is chosen only then,
    // so each bank that may take the note gets its build.
    if (targetBank >= 0)
    {
        // A targetBank of 0 or more matches deliverChainedBankNote, which addresses one bank with
        // its own input; a negative one matches deliverChainedNote.
        const auto bank = clampBank (targetBank);

        if (ownInputBankTakesChainedNote (*block, bank, chained.source))
            prepareBank (bank);
    }
    else if (block->isInBankMode())
    {
        for (int bank = 0; bank < 4; ++bank)
            if (slotBankTakesChainedNote (*block, bank, chained.source, chained.bypassInput))
                prepareBank (bank);
    }
    else if (block->primaryEngine != nullptr && liveBankTakesChainedNote (*block, chained.source, chained.bypassInput))
    {
        builds.prepareBlockBuild (*block, targetBlock, note);
    }
}

void BlockRouter::deliverChainedToVoidPattern (int targetBlock, const ChainedNote& chained)
{
    const auto note = chained.note;

    // Only note-ons touch the records. A note-off is passed on but leaves the source recorded
    // until releaseSource takes it out.
    if (chained.isOn)
    {
        // A bypassing note may come from any source, so its record needs source and bank. The
        // pattern input names its source already, so the bank is enough there.
        if (chained.bypassInput)
            directChainSources[targetBlock].insert ({ chained.source, chained.sourceBank });
        else
            voidChainSources[targetBlock].insert (chained.sourceBank);
    }

    if (onVoidPatternNote)
        onVoidPatternNote (targetBlock, chained.isOn, note, chained.isOn ? clampVelocity (chained.velocity) : 0);

    if (chained.isOn)
        reportNoteReceived (targetBlock, note);
}

void BlockRouter::deliverChainedToBankSlot (PatternBlock& block, int targetBlock, const ChainedNote& chained)
{
    const auto note = chained.note;

    if (! chained.isOn)
    {
        // The slot this source's note holds lets it go.
        for (int slot = 0; slot < 4; ++slot)
        {
            // The voice is compared too: if voices 0 and 1 of one bank both hold note 60 in two
            // slots, the note-off of voice 1 must free its own slot and not the first one with a
            // 60.
            if (block.chainedSlotNote[(size_t) slot] == note
                && block.chainedSlotSource[(size_t) slot] == chained.source
                && block.chainedSlotSourceBank[(size_t) slot] == chained.sourceBank
                && block.chainedSlotSourceVoice[(size_t) slot] == chained.sourceVoice)
            {
                // The engine is not stopped here, and the slot's source and source bank stay
                // recorded: releaseFollowerOfSource finds the slot by them and resets its engine.
                block.chainedSlotNote[(size_t) slot] = -1;
                block.bankSlotNote[(size_t) slot] = -1;
                block.bankSlotChannel[(size_t) slot] = -1;

                // The note may point to another slot by now, and that newer entry must survive.
                if (block.bankSlotByNote[(size_t) note] == slot)
                    block.bankSlotByNote[(size_t) note] = -1;

                break;
            }
        }

        reportBankLatch (targetBlock);
        return;
    }

    // Copied before a slot is taken, so `previous` below is the note the slot had before this call
    // changed anything.
    const auto slotNotes = block.bankSlotNote;
    const auto slot = takeSlotForChainedNote (block, note, chained.source, chained.sourceBank, chained.sourceVoice, chained.bypassInput);

    if (slot < 0)
        return;

    auto* engine = block.bankEngines[(size_t) slot].get();

    if (engine == nullptr)
        return;

    const auto previous = slotNotes[(size_t) slot];
    // Read before stopForOtherNote, which may stop the engine and so hide that it was playing.
    const bool wasPlaying = engine->isPlaying();
    const bool restarted = stopForOtherNote (*engine, previous, note);

    setLiveNote (block, note);

    // A playing slot that gets its own note again is just retriggered and keeps its place. If it
    // plays 60 and 64 arrives, its count restarts, the pattern is rebuilt for 64 and the loop
    // begins again.
    if (! wasPlaying || restarted || previous != note)
    {
        restartBankCount (block, slot);
        builds.rebuildBankPattern (targetBlock, slot, *engine, note, true, nullptr);
        engine->restartLoop();
    }

    engine->retrigger (note, clampVelocity (chained.velocity));
    reportFedEngine (engine);
    reportNoteReceived (targetBlock, note);
    reportBankLatch (targetBlock);
}

// Plays the note on the primary engine. A chained note-off changes nothing but the latch report:
// the engine runs on until releaseSource finds this block as a follower.
void BlockRouter::deliverChainedToLiveBank (PatternBlock& block, int targetBlock, const ChainedNote& chained)
{
    const auto note = chained.note;

    if (chained.isOn)
    {
        if (chained.bypassInput)
            directChainSources[targetBlock].insert ({ chained.source, chained.sourceBank });

        setLiveNote (block, note);

        if (auto* engine = block.primaryEngine.get())
        {
            // Read before the trigger, which may itself start the engine; the loop is restarted
            // only for an engine that was already running.
            const bool wasPlaying = engine->isPlaying();
            engine->handleTriggerNoteOn (note, chained.velocity);

            if (wasPlaying)
                engine->restartLoop();

            reportFedEngine (engine);
        }

        reportNoteReceived (targetBlock, note);
    }

    reportBankLatch (targetBlock);
}

void BlockRouter::deliverChainedBankNote (int targetBlock, int source, int sourceBank, int sourceVoice,
                                          int bank, bool isOn, int note, int velocity)
{
    deliverChainedBankNote (targetBlock, bank, ChainedNote { source, sourceBank, sourceVoice, isOn, note, velocity, false });
}

// Delivers to one named bank that has its own input. No slot is searched for: the bank number is
// the slot number, and a new note replaces what that slot held.
void BlockRouter::deliverChainedBankNote (int targetBlock, int bank, const ChainedNote& chained)
{
    const auto source = chained.source;
    const auto sourceBank = chained.sourceBank;
    const auto sourceVoice = chained.sourceVoice;
    const auto isOn = chained.isOn;
    auto note = chained.note;
    const auto velocity = chained.velocity;
    auto* block = blockAt (targetBlock);

    if (block == nullptr || block->isVoidPattern())
        return;

    bank = clampBank (bank);
    note = clampNote (note);

    if (! ownInputBankTakesChainedNote (*block, bank, source))
        return;

    copyLaneDefaults (*block, bank);

    auto* engine = block->bankEngines[(size_t) bank].get();

    if (engine == nullptr)
        return;

    const auto b = (size_t) bank;

    if (isOn)
    {
        const auto previous = block->chainedSlotNote[b];
        const bool wasPlaying = engine->isPlaying();
        const bool restarted = stopForOtherNote (*engine, previous, note);

        // These four values identify the note together: the note-off below frees the slot only if
        // all of them match, so a late note-off from an earlier voice cannot release the newer
        // note.
        block->chainedSlotNote[b] = note;
        block->chainedSlotSource[b] = source;
        block->chainedSlotSourceBank[b] = sourceBank;
        block->chainedSlotSourceVoice[b] = sourceVoice;
        block->bankSlotNote[b] = note;
        setLiveNote (*block, note);

        if (! (wasPlaying && ! restarted && previous == note))
        {
            restartBankCount (*block, bank);
            builds.rebuildBankPattern (targetBlock, bank, *engine, note, true, nullptr);
            engine->restartLoop();
        }

        engine->retrigger (note, clampVelocity (velocity));
        reportFedEngine (engine);
        reportBankLatch (targetBlock);
        return;
    }

    if (block->chainedSlotNote[b] == note && block->chainedSlotSource[b] == source
        && block->chainedSlotSourceBank[b] == sourceBank && block->chainedSlotSourceVoice[b] == sourceVoice)
    {
        block->chainedSlotNote[b] = -1;

        // The slot may have been given another note since, which then stays recorded.
        if (block->bankSlotNote[b] == note)
            block->bankSlotNote[b] = -1;

        block->bankSlotChannel[b] = -1;

        if (block->bankSlotByNote[(size_t) note] == bank)
            block->bankSlotByNote[(size_t) note] = -1;

        reportBankLatch (targetBlock);
    }
}

// Plays a note on a block's bank slots without looking at its input settings. The note-off finds
// its slot through bankSlotByNote, and unlike a chained note-off it is handed to the engine at
// once.
void BlockRouter::routeMatrixNote (int targetBlock, bool isOn, int note, int velocity)
{
    auto* block = blockAt (targetBlock);

    if (block == nullptr)
        return;

    note = clampNote (note);

    if (! isOn)
    {
        const auto slot = block->bankSlotByNote[(size_t) note];
        jassert (slot >= -1 && slot <= 3);

        if (slot >= 0 && slot <= 3)
        {
            block->bankSlotByNote[(size_t) note] = -1;
            block->bankSlotNote[(size_t) slot] = -1;

            if (auto* engine = block->bankEngines[(size_t) slot].get())
                engine->handleTriggerNoteOff (note);
        }

        reportBankLatch (targetBlock);
        return;
    }

    const auto slotNotes = block->bankSlotNote;
    const auto slot = takeSlotForNote (*block, note, 0, true);

    if (slot < 0)
        return;

    auto* engine = block->bankEngines[(size_t) slot].get();

    if (engine == nullptr)
        return;

    const bool restarted = stopForOtherNote (*engine, slotNotes[(size_t) slot], note);

    setLiveNote (*block, note);

    // isPlaying is asked after stopForOtherNote here, so an engine which that call halted also
    // gets a fresh count and pattern.
    if (! engine->isPlaying() || restarted)
    {
        restartBankCount (*block, slot);
        builds.rebuildBankPattern (targetBlock, slot, *engine, note, false, nullptr);
    }

    engine->retrigger (note, clampVelocity (velocity));
    reportNoteReceived (targetBlock, note);
    reportBankLatch (targetBlock);
}

int BlockRouter::findChainTakers (int source, ChainTakers& out) const
{
    return findChainTakersIn (*blocks, source, out);
}

// Lists who would take a note from `source`, in rising block order. A bank of -1 means the pattern
// input. A bank-mode block 3 whose bank 1 has its own input from the source, and whose bank 0
// follows a pattern input from the same source, gives {3, 1} and then {3, -1}.
int BlockRouter::findChainTakersIn (const BlockList& list, int source, ChainTakers& out)
{
    int count = 0;

    auto add = [&] (int block, int bank) {
        // Takers beyond maxChainTakers are dropped without notice, so the returned count never
        // exceeds the size the caller can read.
        if (count < maxChainTakers)
            out[(size_t) count++] = { block, bank };
    };

    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto* block = list[(size_t) i].get();

        if (block == nullptr || i == source)
            continue;

        if (block->isVoidPattern())
        {
            if (patternInputFedBy (*block, source))
                add (i, -1);

            continue;
        }

        bool anyActiveFollowing = false;

        for (int bank = 0; bank < 4; ++bank)
        {
            if (! bankIsActive (*block, bank))
                continue;

            if (bankHasOwnInput (*block, bank))
            {
                if (block->stepFx.isBankFedBy (bank, source))
                    add (i, bank);
            }
            else
            {
                anyActiveFollowing = true;
            }
        }

        if (! patternInputFedBy (*block, source))
            continue;

        const auto liveBank = clampBank (block->stepFx.liveBank);
        // A fed pattern input is not enough: some bank must be there to play it, any active
        // following one in bank mode, or else the live bank.
        const auto follows = block->isInBankMode()
            ? anyActiveFollowing
            : bankIsActive (*block, liveBank) && ! bankHasOwnInput (*block, liveBank);

        if (follows)
            add (i, -1);
    }

    return count;
}

bool BlockRouter::anyBlockTakesChainedNotes() const noexcept
{
    return anyBlockTakesChainedNotesIn (*blocks);
}

// A coarse test over the input settings alone. It ignores whether a bank is active or its source
// exists, so true means a chained note might be taken, and false that no block listens for one.
bool BlockRouter::anyBlockTakesChainedNotesIn (const BlockList& list) noexcept
{
    auto isChainInput = [] (int channel) {
        // The pool inputs are a half-open range: the last one that counts is firstPoolInput +
        // poolCount - 1.
        return channel == blockInput
            || (channel >= firstPoolInput && channel < firstPoolInput + MidiChannelCode::poolCount);
    };

    for (const auto& block : list)
    {
        if (block == nullptr)
            continue;

        if (isChainInput (block->stepFx.midiInChannel))
            return true;

        for (const auto& bank : block->stepFx.banks)
            if (bank.separateMidiInput && isChainInput (bank.midiInOverrideChannel))
                return true;
    }

    return false;
}
