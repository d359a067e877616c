/*
 * Fills choice-probability tables with 100 and compares the settings of two rows. The fill
 * overloads differ only in the table they take, and the comparison ignores table entries beyond
 * the count in use.
 */
#include "Model/MatrixRow.h"

#include <algorithm>

void fillDefaultChoiceProbabilities (int* probabilities)
{
    // Null is ignored. A pointer carries no size, so the caller must provide room for 1,024
    // entries.
    if (probabilities != nullptr)
        std::fill (probabilities, probabilities + MatrixRow::maxEventChoices, 100);
}

void fillDefaultChoiceProbabilities (std::array<int, MatrixRow::maxEventChoices>& probabilities)
{
    probabilities.fill (100);
}

void fillDefaultChoiceProbabilities (MatrixRow::ChoiceProbabilities& probabilities)
{
    probabilities.fill (100);
}

bool matrixRowsMatch (const MatrixRow& a, const MatrixRow& b) noexcept
{
    // A field added to MatrixRow must be added here too, or rows differing only in it would match.
    // Zone blocks are compared in all four places, whatever the count.
    const auto sameScalars = a.sourceId == b.sourceId && a.sourceDetailId == b.sourceDetailId
        && a.sourceDetail2Id == b.sourceDetail2Id && a.amount == b.amount
        && a.destinationId == b.destinationId && a.destinationBankTargetId == b.destinationBankTargetId
        && a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax && a.enabled == b.enabled
        && a.eventBehaviorId == b.eventBehaviorId
        && a.eventSelectionMethodId == b.eventSelectionMethodId
        && a.eventChoiceCount == b.eventChoiceCount && a.eventPersistence == b.eventPersistence
        && a.sourceBlockId == b.sourceBlockId && a.destinationBlockId == b.destinationBlockId
        && a.targetTypeId == b.targetTypeId && a.targetBlockId == b.targetBlockId
        && a.targetMadrigalId == b.targetMadrigalId && a.targetZoneBlocks == b.targetZoneBlocks
        && a.targetZoneBlockCount == b.targetZoneBlockCount && a.scopeId == b.scopeId;

    if (! sameScalars)
        return false;

    // Both counts are equal here, so one serves both rows; the clamp keeps it inside the tables.
    const auto count = (size_t) juce::jlimit (0, MatrixRow::maxEventChoices, a.eventChoiceCount);
    return std::equal (a.eventChoices.begin(), a.eventChoices.begin() + (std::ptrdiff_t) count, b.eventChoices.begin())
        && std::equal (a.eventChoiceProbabilities.begin(), a.eventChoiceProbabilities.begin() + (std::ptrdiff_t) count,
                       b.eventChoiceProbabilities.begin());
}
