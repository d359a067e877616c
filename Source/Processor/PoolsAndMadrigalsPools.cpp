/*
 * Tracks which members of each pool are held or were just hit, decides from that whether a note
 * may pass, and delivers what passes. A queued event enters at routePoolEvent, goes through the
 * note-on or note-off path of each pool it belongs to, and leaves through queuePoolNoteOutput. The
 * stored pool settings are read together with poolRuntimes, which remembers sounding notes, their
 * source ids and the current choice. Event pools need their hits cleared, marked and evaluated, in
 * that order, before the batch is routed. releasePoolNotes is the shared way to silence a pool,
 * and settings that would close a feeding loop through a pool are refused.
 */
#include "Processor/PoolsAndMadrigals.h"

#include "Processor/ProcessorCore.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/RequestHub.h"
#include "Processor/ScopedBlockLocks.h"

#include <algorithm>

//==============================================================================
// MIDI pools: up to 64 blocks and 16 MIDI input channels whose notes one pool
// gathers, lets through by its input rule and output behaviour, and sends on to
// the host, to the madrigals and to the blocks that take the pool as input.
// Everything here runs on the message thread under the processor's lock; the
// audio thread only queues pool events and reads the pools' host output queue.

namespace
{
    bool isValidPool (int pool) noexcept { return juce::isPositiveAndBelow (pool, numMidiPools); }
    bool isValidMember (int member) noexcept { return juce::isPositiveAndBelow (member, MidiPoolRuntime::numMembers); }

    // An id of 0 never matches, so a block without an id cannot become a member through a 0 in the
    // list.
    bool holdsId (const std::vector<juce::int64>& ids, juce::int64 id)
    {
        return id != 0 && std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    /** One member at a time passes: under Toggle, or any behaviour but Combine. */
    bool passesOneMember (const MidiPoolState& pool) noexcept
    {
        return pool.inputRule == MidiPoolCode::ruleToggle || pool.outputBehaviour != MidiPoolCode::combine;
    }

    // A held pool judges its rule by the keys down now (runtime.held); an event pool judges it by
    // the hits of one batch (runtime.hit). Most branches below turn on this difference.
    bool isHeldPool (const MidiPoolState& pool) noexcept { return pool.evaluation != MidiPoolCode::event; }

    /** Whether the rule holds with `active` of `count` members active. */
    bool ruleHolds (int rule, int active, int count) noexcept
    {
        switch (rule)
        {
            case MidiPoolCode::ruleOr: return active > 0;
            // The test for active > 0 matters with no members at all: 0 == 0 would otherwise
            // fulfil And.
            case MidiPoolCode::ruleAnd: return active > 0 && active == count;
            case MidiPoolCode::ruleXor: return active == 1;
            default: return false;
        }
    }
}

//==============================================================================
PoolsAndMadrigals::PoolMembers PoolsAndMadrigals::membersOfPool (int pool) const noexcept
{
    PoolMembers members;

    if (! isValidPool (pool))
        return members;

    const auto& state = core.midiPools[(size_t) pool];
    // A pool without member blocks does not look at the blocks' records: the callers may hold
    // the audio lock, and a block's records nobody touched for a while can stall on first read.
    const auto blockCount = state.sources.empty() ? 0 : juce::jmin ((int) core.blocks.size(), MidiPoolRuntime::firstExternalMember);

    // Blocks are added in rising index order and the external channels after them. Toggle
    // positions, "lowest member first" and the round robin comparisons all rely on this ascending
    // order.
    for (int i = 0; i < blockCount; ++i)
        if (const auto* block = core.blocks[(size_t) i].get(); block != nullptr && holdsId (state.sources, block->blockId))
            members.add (i);

    for (int channel = 1; channel <= 16; ++channel)
        if ((state.sourceExternalChannelMask & (1u << (channel - 1))) != 0)
            members.add (MidiPoolCode::externalMember (channel));

    return members;
}

// Caches whether any pool has a member at all, which lets preparePoolTakerBuilds return early. It
// has to run after core.midiPools changes, or that shortcut works from the old pools.
void PoolsAndMadrigals::poolsReplaced() noexcept
{
    poolsHaveMembers = std::any_of (core.midiPools.begin(), core.midiPools.end(),
                                    [] (const MidiPoolState& pool) { return ! pool.sources.empty() || pool.sourceExternalChannelMask != 0; });
}

std::vector<int> PoolsAndMadrigals::getPoolMembers (int pool) const
{
    const auto members = membersOfPool (pool);
    return { members.indices.begin(), members.indices.begin() + members.count };
}

// Answers for one member without building the whole list. Members from firstExternalMember up are
// bits of the channel mask; lower ones are block indices, compared by the block's id and not by
// its place in the list.
bool PoolsAndMadrigals::isPoolMember (int pool, int member) const
{
    if (! isValidPool (pool) || ! isValidMember (member))
        return false;

    const auto& state = core.midiPools[(size_t) pool];

    if (member >= MidiPoolRuntime::firstExternalMember)
        return (state.sourceExternalChannelMask & (1u << (member - MidiPoolRuntime::firstExternalMember))) != 0;

    if (state.sources.empty())
        return false;

    const auto* block = core.getBlock (member);
    return block != nullptr && holdsId (state.sources, block->blockId);
}

int PoolsAndMadrigals::getPoolMemberPosition (int pool, int member) const
{
    return membersOfPool (pool).positionOf (member);
}

// The result is a position in the member list, not a member number. A choice of 0 or more from the
// matrix overrides the stored index, and the clamp keeps the result usable after members were
// removed: with 3 members, a stored index of 5 gives position 2.
int PoolsAndMadrigals::getPoolToggleIndex (int pool, int count) const
{
    if (! isValidPool (pool) || count <= 0)
        return 0;

    const auto choice = poolRuntimes[(size_t) pool].matrixToggleChoice;
    const auto index = choice >= 0 ? choice : core.midiPools[(size_t) pool].toggleSourceIndex;
    return juce::jlimit (0, count - 1, index);
}

const MidiPoolRuntime& PoolsAndMadrigals::getPoolRuntime (int pool) const
{
    // An out-of-range pool is clamped, not refused: -1 reads pool 0, so callers get a valid
    // reference either way.
    return poolRuntimes[(size_t) juce::jlimit (0, numMidiPools - 1, pool)];
}

//==============================================================================
bool PoolsAndMadrigals::isPoolInputActive (int pool) const
{
    const auto members = membersOfPool (pool);

    if (members.count == 0)
        return false;

    const auto& state = core.midiPools[(size_t) pool];
    const auto& runtime = poolRuntimes[(size_t) pool];

    // Under Toggle the chosen member alone decides; keys held by the others do not count.
    if (state.inputRule == MidiPoolCode::ruleToggle)
        return runtime.held[(size_t) members[getPoolToggleIndex (pool, members.count)]];

    int held = 0;

    for (int i = 0; i < members.count; ++i)
        held += runtime.held[(size_t) members[i]] ? 1 : 0;

    return ruleHolds (state.inputRule, held, members.count);
}

// Asks whether a note of this particular member may pass. Under Toggle the member's position is
// enough, whether or not it is held. An event pool answers false outside a batch, because its hit
// flags describe nothing else.
bool PoolsAndMadrigals::isPoolInputActiveFor (int pool, int member, bool batch) const
{
    const auto members = membersOfPool (pool);

    if (members.count == 0)
        return false;

    const auto& state = core.midiPools[(size_t) pool];
    const auto& runtime = poolRuntimes[(size_t) pool];

    if (state.inputRule == MidiPoolCode::ruleToggle)
    {
        const auto position = members.positionOf (member);
        return position >= 0 && position == getPoolToggleIndex (pool, members.count);
    }

    if (! isHeldPool (state) && ! batch)
        return false;

    const auto& flags = isHeldPool (state) ? runtime.held : runtime.hit;
    int active = 0;

    for (int i = 0; i < members.count; ++i)
        active += flags[(size_t) members[i]] ? 1 : 0;

    return ruleHolds (state.inputRule, active, members.count);
}

// Names the member whose notes may pass now, or -1 for none; routePoolNoteOn passes a note on if
// the answer is its own member. Combine returns the asking member, so everybody passes.
int PoolsAndMadrigals::selectPoolOutputMember (int pool, int member, bool enabled)
{
    if (! enabled || ! isValidPool (pool))
        return -1;

    const auto members = membersOfPool (pool);
    const auto& state = core.midiPools[(size_t) pool];
    auto& runtime = poolRuntimes[(size_t) pool];
    const auto& flags = isHeldPool (state) ? runtime.held : runtime.hit;

    PoolMembers active;

    for (int i = 0; i < members.count; ++i)
        if (flags[(size_t) members[i]])
            active.add (members[i]);

    if (active.count == 0)
        return -1;

    if (state.inputRule == MidiPoolCode::ruleToggle)
        return members[getPoolToggleIndex (pool, members.count)];

    switch (state.outputBehaviour)
    {
        case MidiPoolCode::ignore:
            return active[0];

        case MidiPoolCode::roundRobin:
            // An existing choice stands while that member is still active, so asking again within
            // a batch gives the same answer. A new choice takes the first active member above
            // roundRobinLast, or wraps to the lowest: with 2, 5 and 9 active, a last of 5 gives 9
            // and a last of 9 gives 2.
            if (active.positionOf (runtime.roundRobinCurrent) < 0)
            {
                runtime.roundRobinCurrent = active[0];

                for (int i = 0; i < active.count; ++i)
                {
                    if (active[i] > runtime.roundRobinLast)
                    {
                        runtime.roundRobinCurrent = active[i];
                        break;
                    }
                }

                // For held pools the rotation moves on in chooseNextHeldMemberAfter, once a note
                // has really been sent; advancing it here as well would count a mere question as a
                // turn.
                if (! isHeldPool (state))
                    runtime.roundRobinLast = runtime.roundRobinCurrent;
            }

            return runtime.roundRobinCurrent;

        case MidiPoolCode::random:
            if (active.positionOf (runtime.roundRobinCurrent) < 0)
                runtime.roundRobinCurrent = active[choiceRandom.nextInt (active.count)];

            return runtime.roundRobinCurrent;

        default:
            return member;
    }
}

//==============================================================================
void PoolsAndMadrigals::clearEventPoolHits()
{
    for (int p = 0; p < numMidiPools; ++p)
    {
        if (core.midiPools[(size_t) p].evaluation != MidiPoolCode::event)
            continue;

        auto& runtime = poolRuntimes[(size_t) p];
        runtime.hit.fill (false);
        // The choice is dropped but roundRobinLast is kept, so the rotation carries on from one
        // batch to the next.
        runtime.roundRobinCurrent = -1;
    }
}

void PoolsAndMadrigals::markPoolHit (int member)
{
    if (! isValidMember (member))
        return;

    for (int p = 0; p < numMidiPools; ++p)
        if (core.midiPools[(size_t) p].evaluation == MidiPoolCode::event && isPoolMember (p, member))
            poolRuntimes[(size_t) p].hit[(size_t) member] = true;
}

// Marks the note-ons of the whole batch up front. And and Xor compare the number of hits with the
// rule, so routing the first event before the last one is marked would judge an incomplete count.
void PoolsAndMadrigals::markPoolHits (const PoolEventQueue::ReadyRecords& events)
{
    for (int i = 0; i < events.size(); ++i)
        if (events[i].isOn)
            markPoolHit (events[i].member);
}

// Makes one choice per event pool for the whole batch, which selectPoolOutputMember then finds and
// keeps. Toggle pools are skipped because their choice comes from getPoolToggleIndex.
void PoolsAndMadrigals::evaluateEventPools()
{
    for (int p = 0; p < numMidiPools; ++p)
    {
        const auto& state = core.midiPools[(size_t) p];

        if (state.evaluation != MidiPoolCode::event || state.inputRule == MidiPoolCode::ruleToggle)
            continue;

        auto& runtime = poolRuntimes[(size_t) p];
        const auto members = membersOfPool (p);
        PoolMembers hits;

        for (int i = 0; i < members.count; ++i)
            if (runtime.hit[(size_t) members[i]])
                hits.add (members[i]);

        // Past this test there is at least one hit, since no rule holds with zero active. hits[0]
        // and nextInt (hits.count) below depend on that.
        if (! ruleHolds (state.inputRule, hits.count, members.count))
            continue;

        switch (state.outputBehaviour)
        {
            case MidiPoolCode::combine:
                runtime.roundRobinCurrent = -1;
                break;

            case MidiPoolCode::ignore:
                runtime.roundRobinCurrent = hits[0];
                break;

            case MidiPoolCode::roundRobin:
            {
                auto chosen = hits[0];

                for (int i = 0; i < hits.count; ++i)
                {
                    if (hits[i] > runtime.roundRobinLast)
                    {
                        chosen = hits[i];
                        break;
                    }
                }

                runtime.roundRobinCurrent = chosen;
                runtime.roundRobinLast = chosen;
                break;
            }

            case MidiPoolCode::random:
                runtime.roundRobinCurrent = hits[choiceRandom.nextInt (hits.count)];
                break;

            default:
                break;
        }
    }
}

//==============================================================================
void PoolsAndMadrigals::routePoolEvent (const PoolEvent& event)
{
    const auto m = event.member;

    if (! isValidMember (m))
        return;

    const auto note = juce::jlimit (0, 127, event.note);
    // A note-on keeps a velocity of at least 1, because MIDI reads a note-on with velocity 0 as a
    // note-off.
    const auto velocity = event.isOn ? juce::jlimit (1, 127, event.velocity) : 0;

    for (int p = 0; p < numMidiPools; ++p)
    {
        if (! isPoolMember (p, m))
            continue;

        if (event.isOn)
            routePoolNoteOn (p, event, note, velocity);
        else
            routePoolNoteOff (p, event, note);
    }
}

void PoolsAndMadrigals::preparePoolTakerBuilds (int member, int note)
{
    if (core.router == nullptr || ! poolsHaveMembers || ! isValidMember (member))
        return;

    // Every pool of the member, whether or not its choice then passes this note on.
    for (int p = 0; p < numMidiPools; ++p)
    {
        if (! isPoolMember (p, member))
            continue;

        const auto source = NoteSource::pool (p);
        BlockRouter::ChainTakers takers;
        const auto count = core.router->findChainTakers (source, takers);
        // Just the member and note are known at this point, so the source id is 0 and the velocity
        // 127. The note is clamped as in routePoolEvent, so the builds are prepared for the same
        // note number.
        const BlockRouter::ChainedNote chained { source, 0, -1, true, juce::jlimit (0, 127, note), 127, false };

        for (int t = 0; t < count; ++t)
            core.router->prepareChainedNoteOnBuilds (takers[(size_t) t].block, takers[(size_t) t].bank, chained);
    }
}

void PoolsAndMadrigals::routePoolNoteOn (int p, const PoolEvent& event, int note, int velocity)
{
    const auto m = event.member;
    const auto& state = core.midiPools[(size_t) p];
    auto& runtime = poolRuntimes[(size_t) p];
    const auto heldPool = isHeldPool (state);
    // The rule is evaluated before and after the flags change, and the difference tells whether
    // this event switched the pool's input off. Event pools have no such lasting state, so both
    // values stay false for them.
    const auto before = heldPool && isPoolInputActive (p);

    // heldCount counts the member's keys that are down. A noHold event sets held without being
    // counted, and its note-off leaves held alone too.
    if (! event.noHold)
        ++runtime.heldCount[(size_t) m];

    runtime.held[(size_t) m] = true;
    runtime.hit[(size_t) m] = true;
    runtime.lastNote[(size_t) m] = note;
    runtime.lastVelocity[(size_t) m] = velocity;
    runtime.lastSource[(size_t) m] = event.sourceId;

    const auto after = heldPool && isPoolInputActive (p);

    // A further held member can switch the input off under Xor alone: member 2 held makes 1
    // active, member 5 joining makes 2. The pool then falls silent and the new note is not sent.
    if (before && ! after)
    {
        releasePoolNotes (p);
        return;
    }

    if (! isPoolInputActiveFor (p, m, true) || selectPoolOutputMember (p, m, true) != m)
        return;

    // A member that plays a note it already sounds through the pool: the earlier one ends
    // first, so every note the pool sends on has exactly one note-off.
    auto& sounding = runtime.outputNotes[(size_t) m][(size_t) note];

    if (sounding >= 0)
        queuePoolNoteOutput (p, m, sounding, false, note, 0);

    // The slot stores the source id, not a flag, so the later note-off can carry the same id as
    // its note-on. A value of -1 means the note is not sounding.
    queuePoolNoteOutput (p, m, event.sourceId, true, note, velocity);
    sounding = event.sourceId;
    runtime.outputSources[(size_t) m].insert (event.sourceId);
    // Remembers whose release ends the pool's notes when one member passes at a time. With several
    // passing, -1 keeps a single member's release from silencing the others.
    runtime.lastOutputMember = passesOneMember (state) ? m : -1;

    if (heldPool)
        chooseNextHeldMemberAfter (p, m);
}

// Moves a held pool's choice on after a note was sent. With members 2 and 5 held and 2 just
// played, the choice becomes 5: another note from 2 is then kept back until 5 has played. Ignore
// and Combine need no step.
void PoolsAndMadrigals::chooseNextHeldMemberAfter (int p, int m)
{
    const auto& state = core.midiPools[(size_t) p];
    auto& runtime = poolRuntimes[(size_t) p];

    if (state.outputBehaviour == MidiPoolCode::roundRobin)
    {
        // The next note goes to the next held member after this one.
        runtime.roundRobinLast = m;
        runtime.roundRobinCurrent = -1;
        const auto members = membersOfPool (p);
        const auto position = members.positionOf (m);

        // The walk runs a full circle, so its last step lands on m itself and a member held alone
        // stays the choice. With members 1, 4 and 7, of which 1 and 7 are held, playing 7 wraps
        // round to 1.
        for (int step = 1; step <= members.count; ++step)
        {
            const auto next = members[(position + step) % members.count];

            if (runtime.held[(size_t) next])
            {
                runtime.roundRobinCurrent = next;
                break;
            }
        }
    }
    else if (state.outputBehaviour == MidiPoolCode::random)
    {
        // With no choice set, selectPoolOutputMember draws again among the held members at the
        // next note.
        runtime.roundRobinCurrent = -1;
    }
}

// Ends the note the member sounds through the pool, if there is one, then updates the held state.
// The note-off goes out whatever the rule says now, because the note has already been sent.
void PoolsAndMadrigals::routePoolNoteOff (int p, const PoolEvent& event, int note)
{
    const auto m = event.member;
    const auto& state = core.midiPools[(size_t) p];
    auto& runtime = poolRuntimes[(size_t) p];
    const auto heldPool = isHeldPool (state);
    const auto before = heldPool && isPoolInputActive (p);
    auto& sounding = runtime.outputNotes[(size_t) m][(size_t) note];

    if (sounding >= 0)
    {
        const auto sourceId = sounding;
        // The slot is cleared before the note-off is delivered, so the note already reads as ended
        // while the takers react.
        sounding = -1;
        queuePoolNoteOutput (p, m, sourceId, false, note, 0);
    }

    if (! event.noHold)
    {
        // With two keys down, the first release lowers the count to 1 and held stays true; the
        // second clears it. A note-off at a count of 0 also ends at 0, so the count cannot turn
        // negative.
        if (runtime.heldCount[(size_t) m] >= 2)
        {
            --runtime.heldCount[(size_t) m];
        }
        else
        {
            runtime.heldCount[(size_t) m] = 0;
            runtime.held[(size_t) m] = false;
        }
    }

    const auto after = heldPool && isPoolInputActive (p);
    const auto anyHeld = std::any_of (runtime.held.begin(), runtime.held.end(), [] (bool h) { return h; });
    const auto ownRelease = ! event.noHold && ! runtime.held[(size_t) m] && passesOneMember (state)
        && m == runtime.lastOutputMember;

    // Three cases end everything: the rule stopped holding (And with one of its members let go),
    // nobody is held any more (the case that serves event pools), or the one member that was
    // passing has released its last key.
    if ((before && ! after) || ! anyHeld || ownRelease)
    {
        releasePoolNotes (p);
        runtime.hit.fill (false);
    }
}

// Sends the missing note-offs, releases the sources at the router and forgets the choice and the
// rotation. The held and hit flags are left as they are, so callers that want those cleared do it
// themselves.
void PoolsAndMadrigals::releasePoolNotes (int pool)
{
    if (! isValidPool (pool))
        return;

    auto& runtime = poolRuntimes[(size_t) pool];

    for (int m = 0; m < MidiPoolRuntime::numMembers; ++m)
    {
        for (int n = 0; n < 128; ++n)
        {
            auto& sounding = runtime.outputNotes[(size_t) m][(size_t) n];

            if (sounding >= 0)
            {
                const auto sourceId = sounding;
                sounding = -1;
                queuePoolNoteOutput (pool, m, sourceId, false, n, 0);
            }
        }
    }

    // outputSources also keeps ids whose notes have already ended, since a note-off clears just
    // the outputNotes slot. Merging the members' sets means each id is released once, even if
    // several members used it.
    std::set<int> sources;

    for (auto& memberSources : runtime.outputSources)
    {
        sources.insert (memberSources.begin(), memberSources.end());
        memberSources.clear();
    }

    if (core.router != nullptr)
        for (const auto sourceId : sources)
            core.router->releaseSource (NoteSource::pool (pool), sourceId);

    runtime.roundRobinCurrent = -1;
    runtime.lastOutputMember = -1;
    runtime.roundRobinLast = -1;
}

void PoolsAndMadrigals::releaseAllPools()
{
    // What was handed over for the pools and not yet heard names members and held keys they no
    // longer have (and, after a block left the list, places other blocks now hold): heard
    // afterwards, a note-on would start takers that no member is left to release.
    requests.poolEventQueue.discardAll();

    for (int p = 0; p < numMidiPools; ++p)
    {
        // The notes must end before the runtime is replaced: the new one no longer knows what was
        // sounding.
        releasePoolNotes (p);
        poolRuntimes[(size_t) p] = MidiPoolRuntime();
    }
}

// Lets go of a block in its pools once none of its engines is playing. While
// holdingPoolMemberStops is set, the stop is noted as a bit and decided later.
void PoolsAndMadrigals::handlePoolMemberStopped (int blockIndex)
{
    if (! juce::isPositiveAndBelow (blockIndex, MidiPoolRuntime::firstExternalMember))
        return;

    if (holdingPoolMemberStops)
    {
        heldPoolMemberStops |= juce::uint64 { 1 } << blockIndex;
        return;
    }

    if (auto* block = core.getBlock (blockIndex))
    {
        bool playing = false;
        block->forEachEngine ([&playing] (PlaybackEngine& engine) { playing = playing || engine.isPlaying(); });

        // One engine still playing keeps the member held. This also covers a noted stop whose
        // block has started again by the time it is served.
        if (playing)
            return;
    }

    releasePoolMember (blockIndex);
}

// Takes the noted stops and checks each one afresh. It has to run after holdingPoolMemberStops is
// cleared; otherwise handlePoolMemberStopped would just note the same bits again.
void PoolsAndMadrigals::serveHeldPoolMemberStops()
{
    const auto stopped = std::exchange (heldPoolMemberStops, 0);

    for (int b = 0; b < MidiPoolRuntime::firstExternalMember; ++b)
        if ((stopped & (juce::uint64 { 1 } << b)) != 0)
            handlePoolMemberStopped (b);
}

// Drops the block's held and hit flags in each pool it belongs to, then applies tests like those
// of a note-off: the pool is silenced if its rule no longer holds, if nobody is held, or if this
// block was the one passing.
void PoolsAndMadrigals::releasePoolMember (int blockIndex)
{
    if (! juce::isPositiveAndBelow (blockIndex, MidiPoolRuntime::firstExternalMember))
        return;

    for (int p = 0; p < numMidiPools; ++p)
    {
        if (! isPoolMember (p, blockIndex))
            continue;

        const auto& state = core.midiPools[(size_t) p];
        auto& runtime = poolRuntimes[(size_t) p];
        const auto heldPool = isHeldPool (state);
        const auto before = heldPool && isPoolInputActive (p);

        runtime.held[(size_t) blockIndex] = false;
        runtime.hit[(size_t) blockIndex] = false;

        const auto after = heldPool && isPoolInputActive (p);
        const auto anyHeld = std::any_of (runtime.held.begin(), runtime.held.end(), [] (bool h) { return h; });
        const auto ownOutput = passesOneMember (state) && runtime.lastOutputMember == blockIndex;

        if ((before && ! after) || ! anyHeld || ownOutput)
            releasePoolNotes (p);
    }
}

//==============================================================================
void PoolsAndMadrigals::queuePoolNoteOutput (int pool, int member, int sourceId, bool isOn, int note, int velocity)
{
    juce::ignoreUnused (member);

    if (core.router == nullptr || ! isValidPool (pool))
        return;

    // Clamped here as well, since releasePoolNotes and the two routing paths all end in this
    // method. A note-off carries velocity 0.
    const auto n = juce::jlimit (0, 127, note);
    const auto v = isOn ? juce::jlimit (1, 127, velocity) : 0;
    // Channels 1 to 16 reach the host; any other value means no host output, while madrigals and
    // taking blocks still get the note.
    const auto channel = core.midiPools[(size_t) pool].midiOutChannel;
    const auto source = NoteSource::pool (pool);
    const auto sender = HostKeyNotes::poolSender (pool);

    // What goes to the host is owed to the host key being routed, which ends it at its release.
    if (juce::isPositiveAndNotGreaterThan (channel, 16) && channel >= 1
        && (! core.isPlugin || (isOn ? core.hostKeyNotes.startsNote (sender, channel, n) : core.hostKeyNotes.endsNote (sender, channel, n) == HostKeyNotes::Ending::send)))
        requests.queuePoolNoteOutput (isOn, channel, n, v);

    for (int m = 0; m < numMadrigals(); ++m)
        if (madrigalInputChannel (m) == MidiChannelCode::firstPool + pool)
            dispatchToMadrigal (m, source, sourceId, -1, MadrigalDelivery::chained, -1, isOn, n, v);

    // Each taking block gets the note in its banks first, then in itself. A delivery may play a
    // Void pattern that feeds this pool's takers again, so the list is this call's own.
    BlockRouter::ChainTakers takers;
    const auto count = core.router->findChainTakers (source, takers);
    const BlockRouter::ChainedNote chained { source, sourceId, -1, isOn, n, v, false };

    for (int t = 0; t < count; ++t)
    {
        const auto taker = takers[(size_t) t];

        if (isKeptOutOfChainBy (taker.block, -1))
            continue;

        // A bank of 0 or more addresses that bank of the block; a negative one addresses the block
        // itself.
        if (taker.bank >= 0)
            core.router->deliverChainedBankNote (taker.block, taker.bank, chained);
        else
            core.router->deliverChainedNote (taker.block, chained);
    }
}

//==============================================================================
bool PoolsAndMadrigals::poolGraphHasCycle (const std::array<MidiPoolState, numMidiPools>& pools,
                                           int extraPool, int extraBlock) const
{
    return feedGraphHasPoolLoop (pools, core.madrigals, extraPool, extraBlock);
}

// Works on the lists passed in, so a change can be tested before it is stored. Example with 3
// blocks: if block 1 is a source of pool 0 (node 3) and also takes pool 0 as its input, the edges
// 1 to 3 and 3 to 1 close a loop and the result is true.
bool PoolsAndMadrigals::feedGraphHasPoolLoop (const std::array<MidiPoolState, numMidiPools>& pools,
                                              const std::vector<MadrigalState>& madrigalList,
                                              int extraPool, int extraBlock) const
{
    // One node per block (0..n - 1) and per pool (n + k); an edge for every way notes go on:
    // a block into the pools it is a source of, a pool into the blocks and banks that take it,
    // a block into the blocks and banks that take its notes, and a madrigal's input into each
    // of its members. A pool member holds its pool until it stops, and a block fed by a pool
    // stops only when the pool lets go: a loop through a pool would play on for good.
    const auto n = (int) core.blocks.size();
    const auto nodes = n + numMidiPools;
    std::vector<std::vector<int>> edges ((size_t) nodes);

    auto poolOf = [] (int channel) {
        const auto k = channel - MidiChannelCode::firstPool;
        return juce::isPositiveAndBelow (k, numMidiPools) ? k : -1;
    };

    /** The node that feeds an input, -1 for none (a channel, or nothing). */
    auto feederOf = [&] (int channel, int sourceBlock) {
        if (const auto k = poolOf (channel); k >= 0)
            return n + k;

        // A block's own input names its source by index in the block list, whereas pools and
        // madrigals store block ids, which are looked up first. The range check also drops an
        // index that no longer exists.
        return channel == MidiChannelCode::internalBlock && juce::isPositiveAndBelow (sourceBlock, n) ? sourceBlock : -1;
    };

    // External channels get no edge: nothing in the graph feeds them, so they cannot be part of a
    // loop.
    for (int p = 0; p < numMidiPools; ++p)
        for (const auto id : pools[(size_t) p].sources)
            if (const auto source = firstBlockWithId (id); source >= 0)
                edges[(size_t) source].push_back (n + p);

    for (int i = 0; i < n; ++i)
    {
        const auto* block = core.blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        if (const auto from = feederOf (block->stepFx.midiInChannel, block->stepFx.internalMidiSourceBlock); from >= 0)
            edges[(size_t) from].push_back (i);

        if (block->isVoidPattern())
            continue;

        for (const auto& bank : block->stepFx.banks)
            if (bank.separateMidiInput)
                if (const auto from = feederOf (bank.midiInOverrideChannel, bank.internalMidiSourceBlock); from >= 0)
                    edges[(size_t) from].push_back (i);
    }

    for (const auto& madrigal : madrigalList)
    {
        const auto from = feederOf (madrigal.midiInChannel, firstBlockWithId (madrigal.internalSourceBlockId));

        if (from >= 0)
            for (const auto id : madrigal.members)
                if (const auto member = firstBlockWithId (id); member >= 0)
                    edges[(size_t) from].push_back (member);
    }

    // The edge being tried has extraBlock fed by extraPool. Passing -1 for both adds nothing and
    // checks the lists as they stand.
    if (isValidPool (extraPool) && juce::isPositiveAndBelow (extraBlock, n))
        edges[(size_t) (n + extraPool)].push_back (extraBlock);

    // A loop is a pool that reaches itself. (Blocks that feed each other without a pool
    // between them stop together, so those loops are left alone.)
    std::vector<bool> seen;
    std::vector<int> stack;

    for (int p = 0; p < numMidiPools; ++p)
    {
        seen.assign ((size_t) nodes, false);
        // The search starts from what the pool feeds, not from the pool itself, which would match
        // at once.
        stack.assign (edges[(size_t) (n + p)].begin(), edges[(size_t) (n + p)].end());

        while (! stack.empty())
        {
            const auto node = stack.back();
            stack.pop_back();

            if (node == n + p)
                return true;

            // Each node is expanded once, so the search ends even among loops without a pool.
            // Double edges, such as two banks taking the same pool, cost no more than an extra
            // pop.
            if (seen[(size_t) node])
                continue;

            seen[(size_t) node] = true;
            stack.insert (stack.end(), edges[(size_t) node].begin(), edges[(size_t) node].end());
        }
    }

    return false;
}

bool PoolsAndMadrigals::canAddBlockToPool (int blockIndex, int pool)
{
    const ScopedBlockLocks locks (core);

    if (! isValidPool (pool) || ! core.isValidBlockIndex (blockIndex))
        return false;

    return ! poolGraphHasCycle (core.midiPools, pool, blockIndex);
}

// Replaces one pool's settings, or returns false with nothing changed if the pool number is
// invalid or the new settings would close a loop.
bool PoolsAndMadrigals::setMidiPool (int pool, const MidiPoolState& state)
{
    if (! isValidPool (pool))
        return false;

    // Declared before the locks, so it is destroyed after they are released: following the swap it
    // holds the old pools, and their strings and vectors are freed outside the locks.
    auto replaced = std::make_unique<std::array<MidiPoolState, numMidiPools>>();

    {
        const StateLock::ScopedLockType stateScope (core.stateLock);
        *replaced = core.midiPools;
    }

    auto& incoming = (*replaced)[(size_t) pool];
    incoming = state;

    if (incoming.name.isEmpty())
        incoming.name = "Pool " + juce::String (pool + 1);

    const ScopedBlockLocks locks (core);

    if (poolGraphHasCycle (*replaced, -1, -1))
        return false;

    // Has to come before the swap: the note-offs read midiOutChannel from core.midiPools, and a
    // note started on channel 3 must also end on channel 3 when the new settings say 5.
    releasePoolNotes (pool);
    std::swap (core.midiPools, *replaced);
    poolsReplaced();
    // Key counts, choices and sounding notes belonged to the old member list, so the pool starts
    // afresh. The toggles are evaluated after this, as the reset would wipe a choice made earlier.
    poolRuntimes[(size_t) pool] = MidiPoolRuntime();
    modulation.evaluatePoolToggles();
    core.aheadInputsChanged();
    return true;
}
