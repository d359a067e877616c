#include "Processor/BlockRouter.h"

#include "Processor/BlockRoutingHelpers.h"

using namespace blockrouting;

void BlockRouter::routeNoteOn (int note, int velocity, int channel)
{
    note = clampNote (note);
    velocity = clampVelocity (velocity);

    // The engines are reached under the engine lock, taken per block: a note that reaches many
    // blocks keeps the audio thread out for one block's work at a time. Which blocks it reaches
    // is read from their records, without it.
    auto candidates = candidatesForNote (note);
    candidates.erase (std::remove_if (candidates.begin(), candidates.end(),
                                      [this, channel] (int i) { return ! blockAcceptsChannel (*blockAt (i), channel); }),
                      candidates.end());

    std::vector<int> chosen;

    if (! candidates.empty())
    {
        const auto count = (int) candidates.size();
        const auto key = zoneKeyForNote (note);
        const auto entry = regionMap->find (key);
        const auto behaviour = ZoneBehaviour::effective (entry != regionMap->end() ? entry->second : ZoneBehaviour::combine);

        if (behaviour == ZoneBehaviour::ignore)
        {
            const auto pick = chooseZoneBlock ? juce::jlimit (0, count - 1, chooseZoneBlock (note, count)) : 0;
            chosen.push_back (candidates[(size_t) pick]);
        }
        else if (behaviour == ZoneBehaviour::roundRobin)
        {
            auto& counter = roundRobinCounters[key];
            const auto position = ((counter % count) + count) % count;
            chosen.push_back (candidates[(size_t) position]);
            counter = (position + 1) % count;

            if (onBlockTriggered)
                onBlockTriggered (chosen.front());
        }
        else if (behaviour == ZoneBehaviour::random)
        {
            chosen.push_back (candidates[(size_t) juce::Random::getSystemRandom().nextInt (count)]);

            if (onBlockTriggered)
                onBlockTriggered (chosen.front());
        }
        else
        {
            chosen = candidates;
        }
    }

    stopChainedFollowers (chosen);

    for (auto index : chosen)
    {
        // The live note belongs to the block's records, which the audio thread never reads: it
        // is written before the lock, so that the lock is not held while the system brings back
        // a page of the records that nobody touched since the block's last trigger.
        auto* block = blockAt (index);

        if (block == nullptr)
            continue;

        if (! block->isVoidPattern() && ! block->isInBankMode())
            setLiveNote (*block, note);

        // The router's own record of the held Void notes is the message thread's: it grows
        // (and allocates) before the lock.
        if (block->isVoidPattern())
            heldVoidNotes[note + 128 * channelKey (channel)].push_back (index);

        // The trigger's callbacks find the block and its build made ahead without a search under the lock.
        const auto triggersOwnEngine = ! block->isVoidPattern() && ! block->isInBankMode() && block->primaryEngine != nullptr;

        if (triggersOwnEngine)
            builds.expectTrigger (index, note);

        const EngineLockGate::Scope blockEngines (engineLock);

        if (block->isVoidPattern())
        {
            if (onVoidPatternNote)
                onVoidPatternNote (index, true, note, velocity);

            reportNoteReceived (index, note);
        }
        else if (block->isInBankMode())
        {
            bankNoteOn (index, note, velocity, channel);
            holdForHostKey (*block, note, channel);
        }
        else
        {
            if (block->primaryEngine != nullptr)
                block->primaryEngine->handleTriggerNoteOn (note, velocity);

            holdForHostKey (*block, note, channel);
            reportNoteReceived (index, note);
        }

        if (triggersOwnEngine)
            builds.expectTrigger (-1, -1);
    }

    if (onInputNote)
        onInputNote (true, note, channel);
}

void BlockRouter::holdForHostKey (PatternBlock& block, int note, int channel)
{
    // The engine that took the key is the one its note-off will stop (routeNoteOff below): the
    // audio thread may then end it at the note-off's own sample.
    if (channel < 1 || channel > 16)
        return;

    if (! block.isInBankMode())
    {
        if (block.primaryEngine != nullptr)
            block.primaryEngine->holdForHostKey (channel, note);

        return;
    }

    const auto slot = block.bankSlotByChannelNote[(size_t) channelKey (channel)][(size_t) note];

    if (slot >= 0 && slot <= 3)
        if (auto* engine = block.bankEngines[(size_t) slot].get())
            engine->holdForHostKey (channel, note);
}

void BlockRouter::routeNoteOff (int note, int channel)
{
    note = clampNote (note);
    const auto key = note + 128 * channelKey (channel);

    // The blocks that held the note as a Void note leave the router's record before the lock
    // (which frees the record's entry); their list is freed after it.
    std::vector<int> indices;

    if (auto held = heldVoidNotes.find (key); held != heldVoidNotes.end())
    {
        indices = std::move (held->second);
        heldVoidNotes.erase (held);
    }

    // Which blocks the note-off reaches, and how, is read from their records before the lock
    // too: a walk over every block's records under it would keep the audio thread out for as
    // many pages as there are blocks.
    struct Reached
    {
        int index;
        bool banks, primary;
    };

    std::vector<Reached> reached;
    reached.reserve (blocks->size());

    // A key reaches the blocks that hear it now, and the engines it holds whatever their blocks
    // hear since it went down: the range, the banks or the madrigals may have changed meanwhile,
    // and nothing else would stop what the key started. (A madrigal's member holds bank slots
    // for the madrigal, which releases them itself.)
    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        auto* block = blockAt (i);

        if (block == nullptr || block->isVoidPattern())
            continue;

        const auto excluded = isExcluded (i);
        const auto hears = ! excluded && note >= block->noteMin && note <= block->noteMax;
        const auto inBanks = block->isInBankMode();
        const auto* engine = block->primaryEngine.get();

        const auto banks = (inBanks && hears) || (! excluded && slotHeldBy (*block, note, channel) >= 0);
        const auto primary = engine != nullptr
                             && ((! inBanks && hears && blockAcceptsChannel (*block, channel))
                                 || engine->isHeldByHostKey (channel, note));

        if (banks || primary)
            reached.push_back ({ i, banks, primary });
    }

    std::optional<EngineLockGate::Scope> engines;
    engines.emplace (engineLock, __FILE__, __LINE__);

    if (! indices.empty())
    {
        for (auto index : indices)
            if (blockAt (index) != nullptr && onVoidPatternNote)
                onVoidPatternNote (index, false, note, 0);

        for (auto index : indices)
        {
            const bool stillHeld = std::any_of (heldVoidNotes.begin(), heldVoidNotes.end(), [index] (const auto& entry) {
                return std::find (entry.second.begin(), entry.second.end(), index) != entry.second.end();
            });

            if (! stillHeld)
                releaseSource (index, -1);
        }
    }

    for (const auto& block : reached)
    {
        if (block.banks)
            bankNoteOff (block.index, note, channel);

        if (block.primary)
            if (auto* engine = blockAt (block.index)->primaryEngine.get())
                engine->handleTriggerNoteOff (note);
    }

    engines.reset();

    if (onInputNote)
        onInputNote (false, note, channel);
}

PlaybackEngine* BlockRouter::bankNoteOn (int blockIndex, int note, int velocity, int channel)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return nullptr;

    const auto slotNotes = block->bankSlotNote;
    const auto slot = takeSlotForNote (*block, note, channel, false);

    if (slot < 0)
        return nullptr;

    auto* engine = block->bankEngines[(size_t) slot].get();

    if (engine == nullptr)
        return nullptr;

    note = clampNote (note);
    const auto previous = slotNotes[(size_t) slot];
    const bool wasPlaying = engine->isPlaying();
    const bool wasReset = stopForOtherNote (*engine, previous, note);

    if (! wasPlaying || wasReset || previous != note)
    {
        restartBankCount (*block, slot);
        builds.rebuildBankPattern (blockIndex, slot, *engine, note, false, nullptr);
    }

    engine->retrigger (note, clampVelocity (velocity), true);
    reportNoteReceived (blockIndex, note);
    reportBankLatch (blockIndex);
    return engine;
}

void BlockRouter::bankNoteOff (int blockIndex, int note, int channel)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    note = clampNote (note);
    const auto slot = slotHeldBy (*block, note, channel);

    if (slot >= 0)
    {
        if (channel < 0)
        {
            block->bankSlotByNote[(size_t) note] = -1;
            block->bankSlotNote[(size_t) slot] = -1;
        }
        else
        {
            block->bankSlotByChannelNote[(size_t) channelKey (channel)][(size_t) note] = -1;
            block->bankSlotNote[(size_t) slot] = -1;
            block->bankSlotChannel[(size_t) slot] = -1;
        }

        if (auto* engine = block->bankEngines[(size_t) slot].get())
            engine->handleTriggerNoteOff (note);
    }

    reportBankLatch (blockIndex);
}

int BlockRouter::slotHeldBy (const PatternBlock& block, int note, int channel) noexcept
{
    note = clampNote (note);
    const auto slot = channel < 0 ? block.bankSlotByNote[(size_t) note]
                                  : block.bankSlotByChannelNote[(size_t) channelKey (channel)][(size_t) note];
    jassert (slot >= -1 && slot <= 3);
    return slot >= 0 && slot <= 3 ? slot : -1;
}

void BlockRouter::releaseHeldKeys (int blockIndex)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->isVoidPattern())
        return;

    const EngineLockGate::Scope engines (engineLock, __FILE__, __LINE__);

    auto release = [] (PlaybackEngine* engine) {
        if (engine != nullptr)
            if (const auto note = engine->getTriggerNote(); note >= 0)
                engine->handleTriggerNoteOff (note);
    };

    release (block->primaryEngine.get());

    for (int slot = 0; slot < 4; ++slot)
    {
        if (block->bankSlotNote[(size_t) slot] < 0)
            continue;

        release (block->bankEngines[(size_t) slot].get());
        forgetSlotNote (*block, slot);
        block->bankSlotNote[(size_t) slot] = -1;
        block->bankSlotChannel[(size_t) slot] = -1;
    }

    reportBankLatch (blockIndex);
}

void BlockRouter::sendNoteToBlock (int blockIndex, bool isOn, int note, int velocity, int channel)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || ! block->active)
        return;

    note = clampNote (note);
    velocity = clampVelocity (velocity);

    if (block->isVoidPattern())
    {
        if (isOn)
        {
            ++voidHeldCounts[blockIndex];

            if (onVoidPatternNote)
                onVoidPatternNote (blockIndex, true, note, velocity);

            reportNoteReceived (blockIndex, note);
        }
        else
        {
            if (onVoidPatternNote)
                onVoidPatternNote (blockIndex, false, note, 0);

            if (auto count = voidHeldCounts.find (blockIndex); count != voidHeldCounts.end())
            {
                count->second = juce::jmax (0, count->second - 1);

                if (count->second == 0)
                {
                    voidHeldCounts.erase (count);
                    releaseSource (blockIndex, -1);
                }
            }
        }

        return;
    }

    if (block->isInBankMode())
    {
        if (isOn)
            reportFedEngine (bankNoteOn (blockIndex, note, velocity, channel));
        else
            bankNoteOff (blockIndex, note, channel);

        return;
    }

    if (block->primaryEngine == nullptr)
        return;

    if (isOn)
    {
        setLiveNote (*block, note);
        block->primaryEngine->handleTriggerNoteOn (note, velocity);
        reportFedEngine (block->primaryEngine.get());
        reportNoteReceived (blockIndex, note);
    }
    else
    {
        block->primaryEngine->handleTriggerNoteOff (note);
    }
}
