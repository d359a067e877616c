#pragma once

#include "Processor/PatternBlock.h"

/**
    Small questions about a block's banks and inputs that the note router and the
    pattern-build service both ask, and the few writes to a block's slot records
    that the router's files share. Message thread only, like the router.
*/
namespace blockrouting
{
    inline int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }
    inline int clampNote (int note) noexcept { return juce::jlimit (0, 127, note); }
    inline int clampVelocity (int velocity) noexcept { return juce::jlimit (1, 127, velocity); }

    /** Channel key of a held note: 0 for the editor's keyboards, else the MIDI channel 1..16. */
    inline int channelKey (int channel) noexcept { return channel <= 0 ? 0 : juce::jmin (channel, 16); }

    inline constexpr int globalMatrixInput = MidiChannelCode::globalMatrix;
    inline constexpr int blockInput = MidiChannelCode::internalBlock;
    inline constexpr int firstPoolInput = MidiChannelCode::firstPool;

    /** Whether an effective input channel takes a note from outside on `channel` (0 = the editor's keyboards). */
    inline bool inputAcceptsOutsideChannel (int input, int channel) noexcept
    {
        if (input == MidiChannelCode::noInput || input == globalMatrixInput || input == blockInput)
            return false;

        return input == MidiChannelCode::anyChannel || channel <= 0 || input == channel;
    }

    using BlockList = std::vector<std::unique_ptr<PatternBlock>>;

    /** The block at `index` in the list, or null when there is none. */
    inline PatternBlock* blockAt (const BlockList& blocks, int index) noexcept
    {
        return juce::isPositiveAndBelow (index, (int) blocks.size()) ? blocks[(size_t) index].get() : nullptr;
    }

    /** Where the block with this id stands in the list; -1 for none (and for id 0). */
    inline int indexOfBlockId (const BlockList& blocks, juce::int64 id) noexcept
    {
        if (id == 0)
            return -1;

        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i] != nullptr && blocks[i]->blockId == id)
                return (int) i;

        return -1;
    }

    inline const StepFxBank& bankOf (const PatternBlockState& block, int bank)
    {
        // The router asks only for banks it counts 0..3 itself, has clamped on the way in or
        // found in its slot tables.
        jassert (bank >= 0 && bank <= 3);
        return block.stepFx.banks[(size_t) clampBank (bank)];
    }

    /** A bank that takes its own input rather than the pattern's. */
    inline bool bankHasOwnInput (const PatternBlock& block, int bank)
    {
        const auto& stepFx = block.stepFx;
        const auto& b = bankOf (block, bank);

        if (! b.separateMidiInput)
            return false;

        if (b.midiInOverrideChannel != stepFx.midiInChannel)
            return true;

        return b.midiInOverrideChannel == blockInput && stepFx.midiInChannel == blockInput
            && b.internalMidiSourceBlock != stepFx.internalMidiSourceBlock;
    }

    inline bool bankIsActive (const PatternBlockState& block, int bank)
    {
        return bankOf (block, bank).patternBankActive;
    }

    inline int effectiveInput (const PatternBlockState& block, int bank)
    {
        return block.stepFx.getBankMidiInChannel (bank);
    }

    /** Whether a note passed on by `source` reaches bank `bank` through the bank's own input. */
    inline bool ownInputBankTakesChainedNote (const PatternBlock& block, int bank, int source)
    {
        return bankIsActive (block, bank) && bankHasOwnInput (block, bank) && block.stepFx.isBankFedBy (bank, source);
    }

    /** Whether a note passed on by `source` may take a bank-mode block's slot in bank `bank`
        (`bypassInput`: whatever the bank's input is). */
    inline bool slotBankTakesChainedNote (const PatternBlock& block, int bank, int source, bool bypassInput)
    {
        return bankIsActive (block, bank) && ! bankHasOwnInput (block, bank)
            && (bypassInput || block.stepFx.isBankFedBy (bank, source));
    }

    /** Whether a note passed on by `source` reaches a block's own engine through its live bank. */
    inline bool liveBankTakesChainedNote (const PatternBlock& block, int source, bool bypassInput)
    {
        return bypassInput || block.stepFx.isBankFedBy (clampBank (block.stepFx.liveBank), source);
    }

    /** Whether the pattern's own input (not a bank's) is fed by a source. */
    inline bool patternInputFedBy (const PatternBlock& block, int source)
    {
        const auto& stepFx = block.stepFx;

        if (NoteSource::isPool (source))
            return stepFx.midiInChannel == firstPoolInput + NoteSource::poolIndex (source);

        return stepFx.midiInChannel == blockInput && stepFx.internalMidiSourceBlock == source;
    }

    /** A bank engine that still plays another note is stopped before it takes the new one; true when it was. */
    inline bool stopForOtherNote (PlaybackEngine& engine, int previous, int note)
    {
        if (previous < 0 || previous == note)
            return false;

        engine.resetPlayback();
        return true;
    }

    /** The note that now drives the block's pattern, and its root in "MIDI Transpose" mode. */
    inline void setLiveNote (PatternBlock& block, int note)
    {
        block.runtimeState.currentNote = note;
        block.runtimeState.referenceNote = note;
    }

    inline void clearChainedRecord (PatternBlock& block, int slot)
    {
        block.chainedSlotNote[(size_t) slot] = -1;
        block.chainedSlotSource[(size_t) slot] = -1;
        block.chainedSlotSourceBank[(size_t) slot] = -2;
        block.chainedSlotSourceVoice[(size_t) slot] = -1;
    }

    /** Removes the lookup entries of a note that a slot held, where they still name the slot. */
    inline void forgetSlotNote (PatternBlock& block, int slot)
    {
        const auto previous = block.bankSlotNote[(size_t) slot];

        // A slot holds a clamped note or -1, and the channel key 0..16 of that note or -1.
        jassert (previous >= -1 && previous <= 127);
        jassert (block.bankSlotChannel[(size_t) slot] >= -1 && block.bankSlotChannel[(size_t) slot] <= 16);

        if (previous < 0 || previous > 127)
            return;

        if (block.bankSlotByNote[(size_t) previous] == slot)
            block.bankSlotByNote[(size_t) previous] = -1;

        const auto channel = block.bankSlotChannel[(size_t) slot];

        if (channel >= 0 && channel <= 16 && block.bankSlotByChannelNote[(size_t) channel][(size_t) previous] == slot)
            block.bankSlotByChannelNote[(size_t) channel][(size_t) previous] = -1;
    }
}   // namespace blockrouting
