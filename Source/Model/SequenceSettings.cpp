/*
 * Copies settings around the fields that must survive, and resolves a note's lane from a per-key
 * table, then the global bank, then lane 0.
 */
#include "Model/SequenceSettings.h"

#include <algorithm>

void SequenceSettings::assignKeepingPermanentFields (const SequenceSettings& source, SequenceSettings& target)
{
    if (&source == &target)
        return;

    // Held aside because the whole-struct assignment overwrites them; a further permanent field
    // needs a line both here and after it.
    const auto clockSyncMode = target.clockSyncMode;
    const auto voidOctaveShift = target.voidOctaveShift;
    const auto voidSemitoneShift = target.voidSemitoneShift;
    const auto voidShiftSemitoneMode = target.voidShiftSemitoneMode;
    const auto voidVelocityEnabled = target.voidVelocityEnabled;

    target = source;

    target.clockSyncMode = clockSyncMode;
    target.voidOctaveShift = voidOctaveShift;
    target.voidSemitoneShift = voidSemitoneShift;
    target.voidShiftSemitoneMode = voidShiftSemitoneMode;
    target.voidVelocityEnabled = voidVelocityEnabled;
}

void SequenceSettings::assignKeepingPermanentFields (const SequenceSettings& source)
{
    assignKeepingPermanentFields (source, *this);
}

int SequenceSettings::laneForNote (int note) const
{
    // The second modulo keeps negative notes within 0..11: note -1 gives -1, then 11.
    const int pc = ((note % 12) + 12) % 12;
    int lane = -1;

    if (midiTransposeActive)
    {
        lane = midiXposeClkBanks[(size_t) pc];
    }
    else
    {
        const int fundamental = std::clamp (fundamentalPC, 0, 11);
        // With fundamental 7, note 60 has pc 0 and interval 5, so it reads fixedKnobClkBanks[4];
        // the root has its own field, hence the minus one.
        const int interval = (pc - fundamental + 12) % 12;
        lane = interval == 0 ? rootClockBank : fixedKnobClkBanks[(size_t) (interval - 1)];
    }

    // A negative entry means the key chooses no bank, so the global choice decides.
    if (lane >= 0)
        return std::min (lane, 3);

    if (globalClkBankIdx >= 0)
        return std::min (globalClkBankIdx, 3);

    return 0;
}
