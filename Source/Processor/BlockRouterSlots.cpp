/*
 * Decides which of a block's four banks plays a note and keeps the records that lead the same note
 * back to it. A slot's own note and channel must agree with the lookup tables that go from note to
 * bank, so both sides are written together. Notes passed on by a source go into the chained
 * records instead of the lookups. Step resets rewind engines and may give the slots back. The
 * const methods answer which inputs a block hears and which blocks cover a note.
 */
#include "Processor/BlockRouter.h"

#include "Processor/BlockRoutingHelpers.h"

using namespace blockrouting;

// Raising the generation makes stepResetBank refuse a reset that was raised for the earlier count:
// after a step from 4 to 5, one carrying 4 does nothing.
void BlockRouter::restartBankCount (PatternBlock& block, int bank)
{
    // Called with the slot a note has just taken, or a bank clamped on the way in.
    jassert (bank >= 0 && bank <= 3);
    const auto k = (size_t) (bank < 0 ? 0 : juce::jmin (bank, 3));
    block.bankStepCount[k].store (0);
    block.bankBuildGeneration[k].fetch_add (1);
}

// A note without a channel fits only a bank on the global matrix input, which
// inputAcceptsOutsideChannel refuses, so the two kinds of note never qualify for the same bank.
bool BlockRouter::bankEligibleForNote (PatternBlock& block, int bank, int channel, bool withoutChannel)
{
    if (! bankIsActive (block, bank))
        return false;

    copyLaneDefaults (block, bank);

    const auto input = effectiveInput (block, bank);

    if (withoutChannel)
        return input == globalMatrixInput;

    return inputAcceptsOutsideChannel (input, channel);
}

int BlockRouter::takeSlotForNote (PatternBlock& block, int note, int channel, bool withoutChannel)
{
    note = clampNote (note);
    const auto key = channelKey (channel);

    const auto held = withoutChannel ? block.bankSlotByNote[(size_t) note]
                                     : block.bankSlotByChannelNote[(size_t) key][(size_t) note];

    // The slot tables hold a bank 0..3 or -1: only the router writes them.
    jassert (held >= -1 && held <= 3);

    // A repeated note keeps its bank. If that bank no longer qualifies, the note gets -1 rather
    // than a second slot, and the records stay as they are.
    if (held >= 0 && held <= 3)
        return bankEligibleForNote (block, held, channel, withoutChannel) ? held : -1;

    int chosen = -1;

    // Free banks come first, those with their own input before those sharing the pattern's: with
    // banks 0 and 2 free and only 2 on its own input, 2 wins.
    for (const bool ownInputPass : { true, false })
    {
        for (int bank = 0; bank < 4 && chosen < 0; ++bank)
            if (bankHasOwnInput (block, bank) == ownInputPass && block.bankSlotNote[(size_t) bank] == -1
                && bankEligibleForNote (block, bank, channel, withoutChannel))
                chosen = bank;
    }

    // With no free bank, an occupied one is taken over, from the highest down. If four sharing
    // banks hold 60, 62, 64 and 65, note 67 takes bank 3 from 65.
    for (const bool ownInputPass : { true, false })
    {
        for (int bank = 3; bank >= 0 && chosen < 0; --bank)
            if (bankHasOwnInput (block, bank) == ownInputPass
                && bankEligibleForNote (block, bank, channel, withoutChannel))
                chosen = bank;
    }

    if (chosen < 0)
        return -1;

    // Must run before the slot is overwritten, since it finds the old lookup entry through the
    // note and channel still stored there.
    forgetSlotNote (block, chosen);
    block.bankSlotNote[(size_t) chosen] = note;
    clearChainedRecord (block, chosen);

    if (withoutChannel)
    {
        block.bankSlotChannel[(size_t) chosen] = -1;
        block.bankSlotByNote[(size_t) note] = chosen;
    }
    else
    {
        block.bankSlotChannel[(size_t) chosen] = key;
        block.bankSlotByChannelNote[(size_t) key][(size_t) note] = chosen;
    }

    return chosen;
}

// Unlike takeSlotForNote, this does not look for a slot already holding the note, so a repeat
// takes a further free bank. Banks with their own input never qualify here, even with bypassInput.
int BlockRouter::takeSlotForChainedNote (PatternBlock& block, int note, int source, int sourceBank,
                                         int sourceVoice, bool bypassInput)
{
    note = clampNote (note);

    auto qualifies = [&] (int bank) { return slotBankTakesChainedNote (block, bank, source, bypassInput); };

    int chosen = -1;

    for (int bank = 0; bank < 4 && chosen < 0; ++bank)
        if (qualifies (bank) && block.bankSlotNote[(size_t) bank] == -1)
            chosen = bank;

    for (int bank = 3; bank >= 0 && chosen < 0; --bank)
        if (qualifies (bank))
            chosen = bank;

    if (chosen < 0)
        return -1;

    forgetSlotNote (block, chosen);
    block.bankSlotNote[(size_t) chosen] = note;
    // No channel key and no lookup entry: the chained record alone tells where this note came
    // from.
    block.bankSlotChannel[(size_t) chosen] = -1;
    block.chainedSlotNote[(size_t) chosen] = note;
    block.chainedSlotSource[(size_t) chosen] = source;
    block.chainedSlotSourceBank[(size_t) chosen] = sourceBank;
    block.chainedSlotSourceVoice[(size_t) chosen] = sourceVoice;
    return chosen;
}

void BlockRouter::clearBankSlot (PatternBlock& block, int bank)
{
    bank = clampBank (bank);

    // Searches the whole tables instead of relying on the slot's stored note, so every entry
    // naming this bank goes.
    for (auto& slot : block.bankSlotByNote)
        if (slot == bank)
            slot = -1;

    for (auto& row : block.bankSlotByChannelNote)
        for (auto& slot : row)
            if (slot == bank)
                slot = -1;

    block.bankSlotNote[(size_t) bank] = -1;
    block.bankSlotChannel[(size_t) bank] = -1;
    clearChainedRecord (block, bank);
    block.bankStepCount[(size_t) bank].store (0);
}

bool BlockRouter::inputFedBySource (const PatternBlock& block, int source) const
{
    return patternInputFedBy (block, source);
}

bool BlockRouter::stepResetBank (int blockIndex, int bank, int generation)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    bank = clampBank (bank);

    // Checked before the rewind, so an outdated reset leaves the engine and slot untouched.
    if (generation != block->bankBuildGeneration[(size_t) bank].load())
        return false;

    auto* engine = block->bankEngines[(size_t) bank].get();

    if (engine == nullptr)
        return false;

    const auto mode = engine->getPlayMode();
    engine->rewind();

    // A looping bank keeps its note and slot through the reset; in another mode the slot becomes
    // free.
    if (mode != PlayMode::loopOn)
        clearBankSlot (*block, bank);

    return mode != PlayMode::loopOn;
}

bool BlockRouter::stepResetBlock (int blockIndex)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    bool triggered = false;

    block->forEachEngine ([&triggered] (PlaybackEngine& engine) {
        const auto mode = engine.getPlayMode();
        engine.rewind();
        triggered = triggered || mode != PlayMode::loopOn;
    });

    // One engine that is not looping is enough to reset the slots of the whole block, looping
    // banks included.
    if (triggered)
        block->resetBankSlots();

    return triggered;
}

bool BlockRouter::blockAcceptsChannel (const PatternBlock& block, int channel) const
{
    // A Void pattern listens on its pattern input alone, to channels above 16 as to 16.
    if (block.isVoidPattern())
        return inputAcceptsOutsideChannel (block.stepFx.midiInChannel, juce::jmin (channel, 16));

    if (block.isInBankMode())
    {
        for (int bank = 0; bank < 4; ++bank)
            if (bankIsActive (block, bank) && inputAcceptsOutsideChannel (effectiveInput (block, bank), channel))
                return true;

        return false;
    }

    // Outside bank mode the live bank alone decides, and an inactive one refuses every channel.
    const auto liveBank = clampBank (block.stepFx.liveBank);
    return bankIsActive (block, liveBank) && inputAcceptsOutsideChannel (effectiveInput (block, liveBank), channel);
}

// Notes covered by the same blocks get the same key. With block 7 on 0..60 and block 9 on 48..127,
// note 50 gives "7,9" and note 70 gives "9". Inactive blocks count too, unlike in
// candidatesForNote.
juce::String BlockRouter::zoneKeyForNote (int note) const
{
    juce::String key;

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        const auto* block = blockAt (i);

        if (block == nullptr || isExcluded (i) || note < block->noteMin || note > block->noteMax)
            continue;

        if (key.isNotEmpty())
            key << ",";

        key << juce::String (block->blockId);
    }

    return key;
}

std::vector<int> BlockRouter::candidatesForNote (int note) const
{
    std::vector<int> candidates;

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        const auto* block = blockAt (i);

        if (block != nullptr && block->active && ! isExcluded (i)
            && note >= block->noteMin && note <= block->noteMax)
            candidates.push_back (i);
    }

    // Stable, so blocks in one lane keep their list order: lanes 2, 0, 2 give indices 1, 0, 2.
    // Null blocks were left out above, which lets the comparison dereference directly.
    std::stable_sort (candidates.begin(), candidates.end(), [this] (int a, int b) {
        return (*blocks)[(size_t) a]->laneIndex < (*blocks)[(size_t) b]->laneIndex;
    });

    return candidates;
}
