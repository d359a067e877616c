#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

/** What a matrix row aims at (its saved `targetTypeId`). */
namespace MatrixTargetType
{
    constexpr int allPatterns = 0;
    constexpr int pattern = 1;    // the block of `targetBlockId`
    constexpr int madrigal = 2;   // the madrigal of `targetMadrigalId`
    constexpr int zone = 3;       // the zone of `targetZoneBlocks`
}

/*  One row of a modulation matrix: a source, an amount, a destination with its
    range, the event choices that event-driven rows pick from and, for rows of
    the global matrix, the target and the blocks that source and destination
    refer to. Every pattern holds eight rows, the processor 64 global rows.

    A row is a plain value of about 3 KB (1,024 choices, 1,024 probabilities), so
    copies are made deliberate: the copy constructor is explicit. Read rows through
    references; where a copy is wanted, say so:

        const auto& row = rows[i];        // no copy
        MatrixRow working (rows[i]);      // a deliberate copy
        for (auto row : rows)             // does not compile: accidental copy

    Assignment, moves and containers (std::array, std::vector) work as usual,
    and a copy is a plain memory copy that never allocates.
*/
struct MatrixRow
{
    static constexpr int maxEventChoices = 1024;

    /** A choice is a destination value (every destination range lies within
        -500..500) and a probability a percentage 0..100, so each is stored in the
        smallest type that holds it: every block holds eight rows. Readers fit file
        values into these ranges. */
    using EventChoice = std::int16_t;
    using ChoiceProbability = std::uint8_t;
    static constexpr int minEventChoice = std::numeric_limits<EventChoice>::min();
    static constexpr int maxEventChoice = std::numeric_limits<EventChoice>::max();
    using EventChoices = std::array<EventChoice, maxEventChoices>;
    using ChoiceProbabilities = std::array<ChoiceProbability, maxEventChoices>;

    MatrixRow() = default;
    explicit MatrixRow (const MatrixRow&) = default;
    MatrixRow (MatrixRow&&) = default;
    MatrixRow& operator= (const MatrixRow&) = default;
    MatrixRow& operator= (MatrixRow&&) = default;
    ~MatrixRow() = default;

    int sourceId = 1;   // 1 = none
    int sourceDetailId = 1;
    int sourceDetail2Id = 1;
    int amount = 0;                    // signed
    int destinationId = 1;             // 1 = none
    int destinationBankTargetId = 0;   // pattern rows: 0 = all banks, 1..4 = bank A..D
    int rangeMin = 0;
    int rangeMax = 127;
    bool enabled = true;
    int eventBehaviorId = 0;          // 0 "Fixed", 1 "Random", 2 "Round Robin", 3 "Toggle"
    int eventSelectionMethodId = 0;   // 0..1
    EventChoices eventChoices {};
    ChoiceProbabilities eventChoiceProbabilities = makeDefaultProbabilities();
    int eventChoiceCount = 0;   // entries of the two tables in use, 0..1024
    int eventPersistence = 0;   // 0 "Soft", -1 "Sticky", 1..16 triggers
    juce::int64 sourceBlockId = 0;
    juce::int64 destinationBlockId = 0;
    int targetTypeId = 0;   // a MatrixTargetType
    juce::int64 targetBlockId = 0;
    juce::int64 targetMadrigalId = 0;
    std::array<juce::int64, 4> targetZoneBlocks { { 0, 0, 0, 0 } };   // saved as targetZoneBlock0..3
    int targetZoneBlockCount = 0;                                     // 0..4
    int scopeId = 1;

    //==============================================================================
    // Evaluation (defined with the row primitives in MatrixRowEvaluation.cpp).

    /** A random value 0..1 quantised to the centre of one step of the row range. */
    float quantiseToTargetStep (float x) const;

    /** A value 0..1 mapped to an integer inside the row range. */
    int mapToTargetValue (float x) const;

    /** Whether the row can act at all. */
    bool isEffective() const;

    /** Whether the row can act when another row modulates its amount: a stepping
        row's amount of 0 then counts as 1. */
    bool isEffectiveWhenModulated (bool amountModulated) const;

    /** Whether the processor steps this row in its modulation pass (cadence
        source, not on "Trig" or "Ratchet", on a pass-driven destination). */
    bool isPassStepped (bool forBankEngine, bool amountModulated = false) const;

    /** Whether this is an effective row that sets the amount of pattern row
        `rowIndex` (not itself) for `bank`. */
    bool isAmountRowFor (int rowIndex, int bank) const;

    /** Whether a pattern row addresses bank `bank` (or all banks). */
    bool passesBankGate (int bank) const noexcept;

    /** Whether two values 0..1 give different destination values. */
    bool mappedValueChanged (float oldValue, float newValue) const;

private:
    bool isEffectiveWithAmount (int effectiveAmount) const;

    static ChoiceProbabilities makeDefaultProbabilities() noexcept
    {
        ChoiceProbabilities table;
        table.fill (100);
        return table;
    }
};

static_assert (std::is_trivially_copyable<MatrixRow>::value,
               "a matrix row must stay a plain value that copies without allocating");

/** Fills a table of 1,024 choice probabilities with the default 100. */
void fillDefaultChoiceProbabilities (int* probabilities);
void fillDefaultChoiceProbabilities (std::array<int, MatrixRow::maxEventChoices>& probabilities);
void fillDefaultChoiceProbabilities (MatrixRow::ChoiceProbabilities& probabilities);

/** Whether two rows hold the same settings: every field, and the choices with their
    probabilities as far as they are in use. */
bool matrixRowsMatch (const MatrixRow& a, const MatrixRow& b) noexcept;
