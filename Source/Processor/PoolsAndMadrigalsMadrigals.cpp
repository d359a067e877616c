#include "Processor/PoolsAndMadrigals.h"

#include "Processor/ProcessorCore.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/RequestHub.h"
#include "Processor/ScopedBlockLocks.h"

#include <algorithm>

//==============================================================================
// Madrigals: up to four blocks behind one MIDI input and one MIDI output. The
// notes of a madrigal's input go to the members its behaviour picks, and every
// note-off to the members its note-on went to.
//
// Notes that blocks' engines play reach a madrigal on the engine's thread, the
// audio thread in the plug-in; the editor's and the host's notes on the message
// thread. Both sides take the processor's lock for the dispatch (the audio thread
// holds it already), so the choice and the pending notes have one writer at a
// time; the dispatch allocates nothing and leaves the editor's hook to the message
// thread.

namespace
{
    bool holdsId (const std::vector<juce::int64>& ids, juce::int64 id)
    {
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    namespace Behaviour
    {
        constexpr int toggle = 1, roundRobin = 2, random = 3;
    }
}

int PoolsAndMadrigals::numMadrigals() const noexcept
{
    return (int) core.madrigals.size();
}

int PoolsAndMadrigals::madrigalInputChannel (int madrigal) const noexcept
{
    return juce::isPositiveAndBelow (madrigal, numMadrigals()) ? core.madrigals[(size_t) madrigal].midiInChannel
                                                               : MidiChannelCode::noInput;
}

int PoolsAndMadrigals::firstBlockWithId (juce::int64 id) const noexcept
{
    if (id == 0)
        return -1;

    for (int i = 0; i < (int) core.blocks.size(); ++i)
        if (core.blocks[(size_t) i] != nullptr && core.blocks[(size_t) i]->blockId == id)
            return i;

    return -1;
}

int PoolsAndMadrigals::findMadrigalOfBlock (int blockIndex) const
{
    const auto* block = core.getBlock (blockIndex);

    if (block == nullptr || block->blockId == 0)
        return -1;

    for (int m = 0; m < numMadrigals(); ++m)
        if (holdsId (core.madrigals[(size_t) m].members, block->blockId))
            return m;

    return -1;
}

int PoolsAndMadrigals::getNumPendingMadrigalNotes() const
{
    const AudioLockHold sl (core.lock);
    return madrigalPendingNotes.size();
}

//==============================================================================
void PoolsAndMadrigals::setMadrigals (const std::vector<MadrigalState>& given)
{
    core.aheadInputsChanged();
    std::vector<MadrigalState> list;

    {
        const ScopedBlockLocks locks (core);
        std::vector<juce::int64> claimed;

        for (size_t i = 0; i < given.size() && i < (size_t) maxMadrigals; ++i)
            list.push_back (checkedMadrigal (given[i], (int) i, list, claimed));

        switchOffSelfFeedingInputs (list, claimed);
        connectMembersToMadrigalInputs (list);
        switchOffPoolLoopInputs (list);

        const auto newPlaces = placesInNewList (list);
        std::swap (core.madrigals, list);
        madrigalRoundRobin.fill (0);
        madrigalToggleChoice.fill (-1);

        applyMadrigalOutputsToMembers();

        // The notes still waiting for their note-offs follow their madrigal to its place in the
        // new list. Those of a madrigal that is gone, or that hears another input now, would
        // never hear their note-offs: they end now, at the members their note-ons reached.
        madrigalPendingNotes.renumberMadrigals ([&newPlaces] (int old) {
            return juce::isPositiveAndBelow (old, maxMadrigals) ? newPlaces[(size_t) old] : -1;
        });
        releaseOrphanedMadrigalNotes();
    }

    // The old list goes here, outside the lock.
    list.clear();

    if (core.router != nullptr)
        core.router->resetRoundRobinCounters();

    core.rebuildMidiRouteTable();
    core.publishBlockRecords();

    const ScopedBlockLocks locks (core);
    modulation.evaluateMadrigalToggles();
}

MadrigalState PoolsAndMadrigals::checkedMadrigal (const MadrigalState& givenMadrigal, int index,
                                                  const std::vector<MadrigalState>& list,
                                                  std::vector<juce::int64>& claimed)
{
    auto madrigal = givenMadrigal;

    if (madrigal.madrigalId <= 0)
        madrigal.madrigalId = takeNextMadrigalId();
    else
        raiseMadrigalIdCounter (madrigal.madrigalId);

    // Ids stay unique within the list: a repeated one takes a fresh id.
    for (const auto& earlier : list)
        if (earlier.madrigalId == madrigal.madrigalId)
            madrigal.madrigalId = takeNextMadrigalId();

    if (madrigal.name.isEmpty())
        madrigal.name = "Madrigal " + juce::String (index + 1);

    std::vector<juce::int64> members;

    for (const auto id : madrigal.members)
    {
        if (members.size() == (size_t) maxMadrigalMembers)
            break;

        if (id != 0 && firstBlockWithId (id) >= 0 && ! holdsId (claimed, id))
        {
            members.push_back (id);
            claimed.push_back (id);
        }
    }

    madrigal.members = std::move (members);

    auto keepMembers = [&madrigal] (std::vector<juce::int64>& ids) {
        ids.erase (std::remove_if (ids.begin(), ids.end(),
                                   [&madrigal] (juce::int64 id) { return ! holdsId (madrigal.members, id); }),
                   ids.end());
    };

    keepMembers (madrigal.inputExcluded);
    keepMembers (madrigal.outputExcluded);

    const auto count = (int) madrigal.members.size();
    madrigal.toggleMemberIndex = count < 2 ? 0 : juce::jlimit (0, count - 1, madrigal.toggleMemberIndex);

    if (madrigal.midiOutChannel != MidiChannelCode::noOutput)
        madrigal.midiOutChannel = juce::jlimit (1, 16, madrigal.midiOutChannel);

    return madrigal;
}

void PoolsAndMadrigals::switchOffSelfFeedingInputs (std::vector<MadrigalState>& list,
                                                    const std::vector<juce::int64>& claimed) const
{
    // Inputs that would feed a madrigal from itself are switched off.
    for (auto& madrigal : list)
    {
        if (madrigal.midiInChannel == MidiChannelCode::internalBlock)
        {
            if (madrigal.internalSourceBlockId == 0 || firstBlockWithId (madrigal.internalSourceBlockId) < 0
                || holdsId (claimed, madrigal.internalSourceBlockId))
            {
                madrigal.midiInChannel = MidiChannelCode::noInput;
                madrigal.internalSourceBlockId = 0;
            }
        }
        else if (const auto k = madrigal.midiInChannel - MidiChannelCode::firstPool;
                 juce::isPositiveAndBelow (k, numMidiPools))
        {
            const auto& sources = core.midiPools[(size_t) k].sources;

            if (std::any_of (madrigal.members.begin(), madrigal.members.end(),
                             [&sources] (juce::int64 id) { return holdsId (sources, id); }))
                madrigal.midiInChannel = MidiChannelCode::noInput;
        }
    }
}

void PoolsAndMadrigals::connectMembersToMadrigalInputs (std::vector<MadrigalState>& list)
{
    // A member chained behind another member of its madrigal keeps that input; every other
    // member takes the madrigal's input.
    for (auto& madrigal : list)
    {
        for (const auto id : madrigal.members)
        {
            auto* block = core.getBlock (firstBlockWithId (id));

            if (block == nullptr)
                continue;

            auto& stepFx = block->stepFx;
            const auto& bank = stepFx.banks[(size_t) juce::jlimit (0, 3, stepFx.cueBank)];
            const auto input = bank.separateMidiInput ? bank.midiInOverrideChannel : stepFx.midiInChannel;
            const auto sourceIndex = bank.separateMidiInput ? bank.internalMidiSourceBlock : stepFx.internalMidiSourceBlock;
            const auto* sourceBlock = core.getBlock (sourceIndex);
            const auto sourceId = sourceBlock != nullptr ? sourceBlock->blockId : 0;

            if (input == MidiChannelCode::internalBlock && sourceId != 0 && sourceId != id
                && holdsId (madrigal.members, sourceId))
            {
                stepFx.midiInChannel = MidiChannelCode::internalBlock;
                stepFx.internalMidiSourceBlock = sourceIndex;
                block->internalMidiSourceBlock = sourceIndex;
            }
            else
            {
                stepFx.midiInChannel = MidiChannelCode::noInput;
                stepFx.internalMidiSourceBlock = -1;
                block->internalMidiSourceBlock = -1;
                madrigal.setReceivesMadrigalInput (id, true);
            }
        }
    }
}

void PoolsAndMadrigals::switchOffPoolLoopInputs (std::vector<MadrigalState>& list) const
{
    // A madrigal whose input would come back round to it through a pool hears nothing:
    // a pool holds its members until they stop, so such a loop would never stop.
    const auto hasLoop = [this, &list] { return feedGraphHasPoolLoop (core.midiPools, list, -1, -1); };

    if (! hasLoop())
        return;

    // An input that goes hears nothing; one that took a block's notes forgets the block too.
    const auto switchOff = [] (MadrigalState& madrigal, int input) {
        madrigal.midiInChannel = MidiChannelCode::noInput;

        if (input == MidiChannelCode::internalBlock)
            madrigal.internalSourceBlockId = 0;
    };

    // The first madrigal whose input alone closes every loop hears nothing.
    for (auto& madrigal : list)
    {
        if (madrigal.midiInChannel == MidiChannelCode::noInput)
            continue;

        const auto input = madrigal.midiInChannel;
        madrigal.midiInChannel = MidiChannelCode::noInput;

        if (! hasLoop())
        {
            switchOff (madrigal, input);
            return;
        }

        madrigal.midiInChannel = input;
    }

    // Loops that run through different madrigals: inputs go in order until no loop is left,
    // then each comes back whose return closes none again. Where the blocks and pools loop
    // without any madrigal, switching inputs off ends nothing: the madrigals keep theirs.
    std::array<int, maxMadrigals> inputs {};
    const auto count = juce::jmin (list.size(), inputs.size());

    for (size_t i = 0; i < count; ++i)
    {
        inputs[i] = list[i].midiInChannel;

        if (hasLoop())
            list[i].midiInChannel = MidiChannelCode::noInput;
    }

    if (hasLoop())
    {
        for (size_t i = 0; i < count; ++i)
            list[i].midiInChannel = inputs[i];

        return;
    }

    for (size_t i = 0; i < count; ++i)
    {
        if (list[i].midiInChannel == inputs[i])
            continue;

        list[i].midiInChannel = inputs[i];

        if (hasLoop())
            switchOff (list[i], inputs[i]);
    }
}

void PoolsAndMadrigals::applyMadrigalOutputsToMembers()
{
    for (const auto& madrigal : core.madrigals)
    {
        for (const auto id : madrigal.members)
        {
            auto* block = core.getBlock (firstBlockWithId (id));

            if (block == nullptr)
                continue;

            block->stepFx.midiOutChannel = holdsId (madrigal.outputExcluded, id) ? MidiChannelCode::noOutput
                                                                                 : madrigal.midiOutChannel;

            for (auto& bank : block->stepFx.banks)
            {
                bank.midiInChannel = MidiChannelCode::noInput;
                bank.separateMidiInput = false;
                bank.separateMidiOutput = false;
            }
        }
    }
}

//==============================================================================
void PoolsAndMadrigals::prepareMadrigalMemberBuilds (int channel, int note)
{
    if (core.router == nullptr)
        return;

    // Every member that may receive the note, whichever the madrigal then chooses.
    for (int m = 0; m < numMadrigals(); ++m)
    {
        if (madrigalInputChannel (m) != 0 && madrigalInputChannel (m) != channel)
            continue;

        const auto& madrigal = core.madrigals[(size_t) m];
        const BlockRouter::ChainedNote chained { NoteSource::inputChannel (channel), NoteSource::inputChannelId (channel), -1,
                                                 true, juce::jlimit (0, 127, note), 127, true };

        for (const auto id : madrigal.members)
            if (! holdsId (madrigal.inputExcluded, id))
                core.router->prepareChainedNoteOnBuilds (firstBlockWithId (id), -1, chained);
    }
}

MadrigalTargets PoolsAndMadrigals::selectMadrigalTargets (int madrigalIndex)
{
    MadrigalTargets targets;

    if (! juce::isPositiveAndBelow (madrigalIndex, numMadrigals()))
        return targets;

    const auto& madrigal = core.madrigals[(size_t) madrigalIndex];

    auto receivingBlock = [this, &madrigal] (juce::int64 id) {
        const auto index = firstBlockWithId (id);
        const auto* block = core.getBlock (index);
        return block != nullptr && block->active && ! holdsId (madrigal.inputExcluded, id) ? index : -1;
    };

    MadrigalTargets candidates;

    for (const auto id : madrigal.members)
        if (const auto index = receivingBlock (id); index >= 0)
            candidates.add (index);

    if (candidates.isEmpty())
        return targets;

    switch (madrigal.behaviourId)
    {
        case Behaviour::toggle:
        {
            const auto count = (int) madrigal.members.size();
            const auto choice = madrigalToggleChoice[(size_t) juce::jlimit (0, maxMadrigals - 1, madrigalIndex)];
            const auto position = juce::jlimit (0, count - 1, choice >= 0 ? choice : madrigal.toggleMemberIndex);

            if (const auto index = receivingBlock (madrigal.members[(size_t) position]); index >= 0)
                targets.add (index);

            break;
        }

        case Behaviour::roundRobin:
        {
            auto& next = madrigalRoundRobin[(size_t) juce::jlimit (0, maxMadrigals - 1, madrigalIndex)];
            const auto position = ((next % candidates.count) + candidates.count) % candidates.count;
            targets.add (candidates[position]);
            next = (position + 1) % candidates.count;
            break;
        }

        case Behaviour::random:
            targets.add (candidates[choiceRandom.nextInt (candidates.count)]);
            break;

        default:
            targets = candidates;
            break;
    }

    return targets;
}

void PoolsAndMadrigals::dispatchToMadrigal (int madrigalIndex, int source, int sourceBank, int sourceVoice,
                                            MadrigalDelivery delivery, int channel, bool isOn, int note, int velocity)
{
    // The audio thread routes here too, inside its own hold of the lock.
    const AudioLockHold sl (core.lock, ! core.isRenderingOnThisThread());

    if (! juce::isPositiveAndBelow (madrigalIndex, numMadrigals()) || core.router == nullptr)
        return;

    MadrigalNoteKey key;
    key.madrigal = madrigalIndex;
    key.source = source;
    key.sourceBank = sourceBank;
    key.sourceVoice = sourceVoice;
    key.note = juce::jlimit (0, 127, note);

    MadrigalTargets targets;

    if (isOn)
    {
        targets = selectMadrigalTargets (madrigalIndex);

        // A note that could not be remembered would never be released: it is not played.
        if (! madrigalPendingNotes.add ({ key, targets, delivery, channel }))
            return;

        const auto behaviour = core.madrigals[(size_t) madrigalIndex].behaviourId;

        if (! targets.isEmpty() && (behaviour == Behaviour::roundRobin || behaviour == Behaviour::random))
            requests.notifyBlockTriggered (targets[0]);
    }
    else if (! madrigalPendingNotes.take (key, targets))
    {
        return;
    }

    deliverToMembers (key, targets, delivery, channel, isOn, velocity);
}

void PoolsAndMadrigals::deliverToMembers (const MadrigalNoteKey& key, const MadrigalTargets& targets,
                                          MadrigalDelivery delivery, int channel, bool isOn, int velocity)
{
    for (int t = 0; t < targets.count; ++t)
    {
        const auto target = targets[t];

        switch (delivery)
        {
            case MadrigalDelivery::queued:
            {
                ChainedNoteEvent event;
                event.targetBlock = target;
                event.source = key.source;
                event.sourceBank = key.sourceBank;
                event.sourceVoice = key.sourceVoice;
                event.targetBank = -1;
                event.bypassInput = true;
                event.isOn = isOn;
                event.note = key.note;
                event.velocity = velocity;
                requests.queueChainedNote (event);
                break;
            }

            case MadrigalDelivery::direct:
                core.router->sendNoteToBlock (target, isOn, key.note, velocity, channel);
                break;

            case MadrigalDelivery::chained:
                core.router->deliverChainedNote (target, { key.source, key.sourceBank, key.sourceVoice, isOn, key.note, velocity, true });
                break;
        }
    }
}

std::array<int, maxMadrigals> PoolsAndMadrigals::placesInNewList (const std::vector<MadrigalState>& newList) const
{
    // A madrigal keeps its notes where the new list holds it (by id) hearing the same input.
    std::array<int, maxMadrigals> places;
    places.fill (-1);

    for (int old = 0; old < juce::jmin (numMadrigals(), maxMadrigals); ++old)
    {
        const auto& was = core.madrigals[(size_t) old];

        for (int m = 0; m < (int) newList.size(); ++m)
        {
            const auto& now = newList[(size_t) m];

            if (now.madrigalId == was.madrigalId && now.midiInChannel == was.midiInChannel
                && (now.midiInChannel != MidiChannelCode::internalBlock || now.internalSourceBlockId == was.internalSourceBlockId))
                places[(size_t) old] = m;
        }
    }

    return places;
}

void PoolsAndMadrigals::releaseOrphanedMadrigalNotes()
{
    // Oldest first, each to the members its note-on went to, the way it reached them (at once:
    // this runs on the message thread). A note-off may end other waiting notes on its way (a
    // member that feeds a madrigal) and starts none.
    MadrigalPendingNotes::Entry note;

    while (madrigalPendingNotes.takeOrphan (note))
        if (core.router != nullptr)
            deliverToMembers (note.key, note.targets,
                              note.delivery == MadrigalDelivery::queued ? MadrigalDelivery::chained : note.delivery,
                              note.channel, false, 0);
}

void PoolsAndMadrigals::dispatchBlockNoteToMadrigals (int block, int bank, int voice, bool queued,
                                                      bool isOn, int note, int velocity)
{
    // The source block's id is read only for a madrigal that hears a block: every note of every
    // engine passes here, and most madrigals hear none (the block is memory a note need not touch).
    const PatternBlock* source = nullptr;

    for (int m = 0; m < numMadrigals(); ++m)
    {
        const auto& madrigal = core.madrigals[(size_t) m];

        if (madrigal.midiInChannel != MidiChannelCode::internalBlock)
            continue;

        if (source == nullptr)
        {
            source = core.getBlock (block);

            if (source == nullptr || source->blockId == 0)
                return;
        }

        if (madrigal.internalSourceBlockId == source->blockId)
            dispatchToMadrigal (m, block, bank, voice, queued ? MadrigalDelivery::queued : MadrigalDelivery::chained,
                                -1, isOn, note, velocity);
    }
}
