#pragma once

#include "Model/StepFxRecords.h"

#include <array>
#include <functional>

/**
    How many notes each of the twelve stack rows sounds, as the owner reports
    them, remembered for each bank. When a row's count changes, every step of
    the cue bank that plays that row takes the new count as its stack gate, so
    the gates follow the stacks without the user turning a knob.
*/
class StepStackNoteCounts
{
public:
    static constexpr int rowCount = 12;

    /** The note count of a stack row (0..11); none: every row counts 8. */
    std::function<int (int row)> getCount;

    /** Forgets the remembered counts of every bank, or of one. */
    void forgetAll();
    void forget (int bank);

    /** A remembered count (-1 until the row was read for the bank). */
    int cached (int bank, int row) const;

    /** The count of a stack row for the knobs: 0 for no row, 8 without getCount. */
    int noteCount (int stackRow) const;

    /** Reads the cue bank's counts; where one changed since the last read (not
        the first), writes it into the stack gate of the steps that play the
        row. True when any changed. */
    bool update (StepFxPattern& pattern);

private:
    std::array<std::array<int, rowCount>, 4> counts {};
};
