/*
 * Answers how pattern blocks are wired to one another and to MIDI channels, only reading their
 * records. A bank's own input or output replaces the block's when its separate switch is on, and
 * each answer is worked out from that rule.
 */
#include "Editor/PatternRelations.h"

namespace
{
    const StepFxBank& bankOf (const PatternBlockState& block, int bank)
    {
        // An index outside 0 to 3 is clamped: -1 reads the first bank, 4 the last.
        return block.stepFx.banks[(size_t) juce::jlimit (0, 3, bank)];
    }

    bool bankInputIsBlock (const StepFxBank& bank, int source)
    {
        return bank.separateMidiInput && bank.midiInOverrideChannel == MidiChannelCode::internalBlock
            && bank.internalMidiSourceBlock == source;
    }

    /** The bank hears what the block's own input brings: it has no input of its own, or one from the same block. */
    bool bankTakesBlockInput (const StepFxBank& bank, int source)
    {
        return ! bank.separateMidiInput || bankInputIsBlock (bank, source);
    }

    bool isListedAndActive (const BlockListView& blocks, int index)
    {
        // The range is tested first, so that records and isActive are asked only about listed
        // blocks.
        return index >= 0 && index < blocks.size() && blocks.records (index) != nullptr && blocks.isActive (index);
    }
}

bool PatternRelations::follows (const BlockListView& blocks, int i, int a)
{
    if (i == a || ! isListedAndActive (blocks, i) || ! isListedAndActive (blocks, a))
        return false;

    const auto& block = *blocks.records (i);
    const auto& fx = block.stepFx;
    const auto ownInputIsA = fx.midiInChannel == MidiChannelCode::internalBlock && fx.internalMidiSourceBlock == a;

    // For a Void pattern the block's own input decides alone; its banks are not consulted.
    if (block.patternType == patternTypeVoid)
        return ownInputIsA;

    if (! ownInputIsA)
    {
        // A bank with an input of its own may listen to block a while the block listens elsewhere.
        for (const auto& bank : fx.banks)
            if (bank.patternBankActive && bankInputIsBlock (bank, a))
                return true;

        return false;
    }

    // In bank mode one active bank that takes the input is enough, whichever bank is live.
    if (fx.midiInputHandling == MidiInputHandling::bankMode)
    {
        for (const auto& bank : fx.banks)
            if (bank.patternBankActive && bankTakesBlockInput (bank, a))
                return true;

        return false;
    }

    // In the other modes only the live bank counts, so the answer can change when the live bank
    // does.
    const auto& live = bankOf (block, fx.liveBank);
    return live.patternBankActive && bankTakesBlockInput (live, a);
}

bool PatternRelations::hasFollowers (const BlockListView& blocks, int a)
{
    for (int i = 0; i < blocks.size(); ++i)
        if (follows (blocks, i, a))
            return true;

    return false;
}

bool PatternRelations::receivesChannel (const PatternBlockState& block, int bank, int channel)
{
    const auto& b = bankOf (block, bank);
    const auto input = b.separateMidiInput ? b.midiInOverrideChannel : block.stepFx.midiInChannel;

    // Ruled out first, because the wildcard test below would otherwise accept these inputs for a
    // channel of 0 or less.
    if (input == MidiChannelCode::globalMatrix || input == MidiChannelCode::internalBlock || input == MidiChannelCode::noInput)
        return false;

    // A channel of 0 or less matches whatever channel the input has. With the input on channel 5,
    // 0 and 5 match and 6 does not.
    return input == MidiChannelCode::anyChannel || channel <= 0 || channel == input;
}

bool PatternRelations::isOutputOff (const PatternBlockState& block)
{
    const auto& live = bankOf (block, block.stepFx.liveBank);
    const auto output = live.separateMidiOutput ? live.midiOutChannel : block.stepFx.midiOutChannel;
    return output == MidiChannelCode::noOutput;
}
