#pragma once

#include "Model/MatrixRow.h"
#include "Model/MatrixSourceSnapshot.h"

#include <array>

/** How the global matrix shapes one incoming note of a "Void Pattern" block. */
struct VoidNoteModulation
{
    int velocity = 100;       // 0..127
    int octaveShift = 0;      // -2..2
    int semitoneOffset = 0;   // -24..24
};

/** The distinct semitone choices of an "Oct Shift" row within -24..24, with 0, ascending. */
struct SemitoneChoices
{
    std::array<int, 49> values {};
    int count = 0;
};

/** The row's event choices that lie in -24..24, each once, with 0 added, ascending. */
void collectSemitoneChoices (const MatrixRow& row, SemitoneChoices& out) noexcept;

/** 0 or one of the row's choices of the amount's sign: the amount sets how far from 0 the
    choices reach, the value (0..1) picks among 0 and the reachable ones. */
int pickSemitoneChoice (const MatrixRow& row, float value, const SemitoneChoices& choices) noexcept;

/** Matrix rows with their current stepped values (negative: none, the source is read
    instead). `values` may be null. */
struct SteppedMatrixRows
{
    const MatrixRow* rows = nullptr;
    int rowCount = 0;
    const float* values = nullptr;
    int valueCount = 0;
};

/**
    The velocity, octave shift and semitone offset of a Void pattern's note after the
    velocity (4) and "Oct Shift" (15) rows among `rows`, in order; the others are skipped.
*/
VoidNoteModulation modulateVoidNote (int velocity, int octaveShift, bool velocityEnabled,
                                     const SteppedMatrixRows& rows, const MatrixSourceSnapshot& sources);

/** Whether a row whose source is a block's played notes with a note detail passes for the
    block's last note in `sources`; every other row passes. */
bool passesNoteDetailFilter (const MatrixRow& row, const MatrixSourceSnapshot& sources) noexcept;
