/*
 * Works out which MIDI input a pattern bank really uses and whether a bank still has its starting
 * values. The four routing queries all go through effectiveInputOf, so channel, source block and
 * multiplier come from the same side, either the bank or the pattern.
 */
#include "Model/StepFxRecords.h"

namespace
{
    struct EffectiveInput
    {
        int channel;
        int sourceBlock;
        int multiplier;
    };

    EffectiveInput effectiveInputOf (const StepFxPattern& pattern, int bank)
    {
        // An index outside 0..3 is clamped: -1 reads bank 0 and 7 reads bank 3.
        const auto& b = pattern.banks[(size_t) juce::jlimit (0, 3, bank)];

        if (b.separateMidiInput)
            return { b.midiInOverrideChannel, b.internalMidiSourceBlock, b.internalMidiClockMultiplier };

        return { pattern.midiInChannel, pattern.internalMidiSourceBlock, pattern.internalMidiClockMultiplier };
    }
}   // namespace

bool StepFxBank::isUntouched() const noexcept
{
    // These values must match the member defaults of StepFxBank, or a new bank would count as
    // touched.
    return IntervalEntries.empty()
        && PatternEntries.empty()
        && PatternAlt2Entries.empty()
        && PatternAlt3Entries.empty()
        && PatternAlt4Entries.empty()
        && UserEntries.empty()
        && mode == BankStepMode::rowPerStep
        && viewedAlternate == 1
        && userDefinedStepCount == 8
        && ! userDefinedUsesDirection
        && patternFoldStepCount == 0
        && patternCutStepCount == 0
        && stackBankSlotCount == 1
        && clockBankSlotCount == 1
        && midiCcLaneCount == 0
        && ! stackBankSlotsOn
        && ! clockBankSlotsOn;
}

std::array<MatrixRow, 8> makeDefaultPatternMatrixRows()
{
    return {};
}

int StepFxPattern::getBankMidiInChannel (int bank) const
{
    return effectiveInputOf (*this, bank).channel;
}

int StepFxPattern::getBankInternalMidiSourceBlock (int bank) const
{
    return effectiveInputOf (*this, bank).sourceBlock;
}

int StepFxPattern::getBankClockMultiplier (int bank) const
{
    const auto input = effectiveInputOf (*this, bank);

    // Only a feed from another block has a multiplier; a pool, a channel or a negative source
    // block runs at 1.
    if (input.channel != MidiChannelCode::internalBlock || input.sourceBlock < 0)
        return 1;

    // Rounds down: 9 gives 8, 5 gives 4, 3 gives 2, and 0 or less gives 1.
    if (input.multiplier > 7) return 8;
    if (input.multiplier >= 4) return 4;
    if (input.multiplier >= 2) return 2;
    return 1;
}

bool StepFxPattern::isBankFedBy (int bank, int source) const
{
    const auto input = effectiveInputOf (*this, bank);

    // A pool is matched by channel alone, so pool 2 needs channel 1102.
    if (NoteSource::isPool (source))
        return input.channel == MidiChannelCode::firstPool + NoteSource::poolIndex (source);

    // The channel is tested too, because a source block can stay set while another input is
    // chosen.
    return input.channel == MidiChannelCode::internalBlock && input.sourceBlock == source;
}
