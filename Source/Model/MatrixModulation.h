#pragma once

#include "Model/MatrixRowEvaluation.h"
#include "Model/MatrixSourceSnapshot.h"

#include <array>
#include <map>
#include <memory>

/*  Running state of the rows that step with the music, and the rules between
    rows: which note events a row listens to, which rows share a target, and
    how rows that aim at another row's amount change it.
*/

//==============================================================================
/** A pattern-note row: source 10000..19999 with a note detail (any note, a note or a pitch class). */
bool isEventSourceRow (const MatrixRow& row) noexcept;

/** Whether a row passes the note filter of its pattern-note source: a row without a
    note detail always passes; a note-detail row passes only while the source block's
    last played note matches (block index 0..63). */
bool passesEventDetailFilter (const MatrixRow& row, const MatrixSourceSnapshot& snapshot) noexcept;

/** A global row that picks one of its event choices when a note of its source block comes. */
bool isEventChoiceRow (const MatrixRow& row) noexcept;

/** A global row that picks steps of one pattern for its alternate knob. */
bool isAlternateStepRow (const MatrixRow& row) noexcept;

/** Whether two rows change the same thing of the same target. */
bool sameMatrixTarget (const MatrixRow& a, const MatrixRow& b) noexcept;

//==============================================================================
/** Current normalised values of a block's eight pattern rows. */
struct PatternRowValues
{
    std::array<float, 8> value {};
    std::array<bool, 8> hasValue {};
};

/** Current normalised values of the 64 global rows for one block. */
struct GlobalRowValues
{
    std::array<float, 64> value {};
    std::array<bool, 64> hasValue {};
};

/** A block's eight pattern rows after the rows aimed at their amounts acted. */
struct ModulatedPatternRows
{
    std::array<MatrixRow, 8> rows {};
    std::array<bool, 8> amountModulated {};
};

/** Rows aimed at the amount of another pattern row (40000 + t) change it, in row order, each
    starting from the result of the rows before it. Stepping rows use their current value
    and do nothing without one. */
void applyPatternRowAmountModulation (const std::array<MatrixRow, 8>& rows, const MatrixSourceSnapshot& snapshot,
                                      const PatternRowValues& values, int bank, ModulatedPatternRows& out);

/** The same, giving only the amounts: `amounts` and `modulated` start as the rows' own amounts
    and false, and only the rows that an amount row set change. */
void computePatternRowAmounts (const std::array<MatrixRow, 8>& rows, const MatrixSourceSnapshot& snapshot,
                               const PatternRowValues& values, int bank, std::array<int, 8>& amounts,
                               std::array<bool, 8>& modulated);

/** Rows aimed at the amount of another global row (52000 + t) change it in place; of several
    rows aimed at one target the last one decides. Every amount row comes out disabled.
    `values` (one per row, negative = none) may be null with `valueCount` 0. */
void applyGlobalRowAmountModulation (MatrixRow* rows, const MatrixSourceSnapshot& snapshot,
                                     const float* values, int valueCount);

/** The same, giving only the amounts and leaving the rows as they are: `amounts` start as the
    rows' own. The rows aimed at amounts are the ones that come out disabled. */
void computeGlobalRowAmounts (const std::array<const MatrixRow*, 64>& rows, const MatrixSourceSnapshot& snapshot,
                              const float* values, int valueCount, std::array<int, 64>& amounts);

//==============================================================================
/** The running state of every matrix row for one engine of one block. */
struct ModulationSlot
{
    static constexpr int numRuntimes = 72;   // 0..7 pattern rows, 8..71 global rows

    std::array<MatrixRowRuntime, numRuntimes> runtimes {};
    int lastEngineStepCounter = 0;
    bool engineCounterPrimed = false;
    int bankGeneration = 0;

    void resetRuntimes() noexcept
    {
        for (auto& r : runtimes)
            r.reset();
    }

    void reset() noexcept
    {
        resetRuntimes();
        lastEngineStepCounter = 0;
        engineCounterPrimed = false;
    }
};

/** The slots of one block's engines: slot 0 its primary engine's, slot 1 + b bank engine b's. A
    slot holds the running state of all 72 rows, about 5 KB: the bank engines' four are made when
    first asked for, which only a block that plays through its banks does. */
class ModulationSlots
{
public:
    /** Slot `index` (0..4), made with its defaults when it is a bank slot not asked for before. */
    ModulationSlot& operator[] (size_t index)
    {
        jassert (index < 5);

        if (index == 0)
            return primary;

        if (banks == nullptr)
            banks = std::make_unique<std::array<ModulationSlot, 4>>();

        return (*banks)[index - 1];
    }

    /** Slot `index` (0..4) when it has been made, else nullptr. */
    ModulationSlot* findMade (size_t index) noexcept
    {
        jassert (index < 5);

        if (index == 0)
            return &primary;

        return banks != nullptr ? &(*banks)[index - 1] : nullptr;
    }

    /** Whether the bank engines' slots have been made. */
    bool hasBankSlots() const noexcept { return banks != nullptr; }

    /** Calls `visit` with each slot made so far, in slot order. */
    template <typename Visit>
    void forEachMade (Visit&& visit) const
    {
        visit (primary);

        if (banks != nullptr)
            for (const auto& slot : *banks)
                visit (slot);
    }

private:
    ModulationSlot primary;
    std::unique_ptr<std::array<ModulationSlot, 4>> banks;
};

/** The stepped matrix rows of one block. */
struct BlockModulationState
{
    ModulationSlots slots;
    int chosenPatternBank = -1;
    int lastBuiltBank = -1;
};

/** The advances a stepping row owes for the steps its engine played. `sourceStepReading` is the
    engine's play counter of the row's source step ("Specific" cadence only). */
juce::int64 matrixCadenceAdvances (const MatrixRow& row, MatrixRowRuntime& runtime, bool justBound,
                                   juce::uint32 steps, int stepCount, int sourceStepReading) noexcept;
