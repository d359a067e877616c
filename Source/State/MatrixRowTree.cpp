/*
 * Converts one matrix row to and from its stored node, and its event choices and probabilities to
 * and from comma-separated texts. The writer sends a row's properties to a TreeSink, and the
 * ValueTree overload runs that same writer through buildTree. The reader starts from a default
 * row, unpacks the older combined source detail, and reads the choices text before the
 * probabilities text, because the choices set the count that limits the probabilities. A row aimed
 * at destination 10 becomes a default row in both directions.
 */
#include "State/MatrixRowTree.h"

#include "State/StateIds.h"
#include "State/StoredNode.h"
#include "State/TreeValues.h"

using namespace TreeValues;

namespace
{
    template <typename Value>
    juce::String joinInts (const Value* values, int count, bool clampToPercent)
    {
        juce::String text;

        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                text << ",";

            // Copied into an int first, so that the value is printed as a number whatever the
            // element type is, and the clamp compares ints.
            const int value = values[i];
            text << (clampToPercent ? juce::jlimit (0, 100, value) : value);
        }

        return text;
    }

    // Bounds the loops over the choice arrays: a count below 0 gives 0, and one above
    // maxEventChoices gives maxEventChoices.
    int usedChoiceCount (const MatrixRow& row)
    {
        return juce::jlimit (0, MatrixRow::maxEventChoices, row.eventChoiceCount);
    }
}

juce::String makeEventChoicesText (const MatrixRow& row)
{
    return joinInts (row.eventChoices.data(), usedChoiceCount (row), false);
}

juce::String makeEventProbabilitiesText (const MatrixRow& row)
{
    return joinInts (row.eventChoiceProbabilities.data(), usedChoiceCount (row), true);
}

void readEventChoicesText (const juce::String& text, MatrixRow& row)
{
    // The old lists go first: an empty text then leaves no choices, and a choice that gets no
    // probability later keeps 100.
    row.eventChoices.fill (0);
    row.eventChoiceProbabilities.fill (100);
    row.eventChoiceCount = 0;

    auto p = text.getCharPointer();

    while (! p.isEmpty() && row.eventChoiceCount < MatrixRow::maxEventChoices)
    {
        auto start = p;

        while (! p.isEmpty() && *p != ',')
            ++p;

        const auto token = juce::String (start, p).trim();

        // An empty token takes no slot here, so "3,,5" gives two choices. In
        // readEventProbabilitiesText an empty token does use up its position.
        if (token.isNotEmpty())
            row.eventChoices[(size_t) row.eventChoiceCount++] = (MatrixRow::EventChoice) juce::jlimit (
                MatrixRow::minEventChoice, MatrixRow::maxEventChoice, parseInteger<int> (token));

        if (! p.isEmpty())
            ++p;
    }
}

void readEventProbabilitiesText (const juce::String& text, MatrixRow& row)
{
    auto p = text.getCharPointer();
    const int count = usedChoiceCount (row);
    // Becomes false once the text has ended, so the remaining choices keep the probability they
    // have. With three choices, "80,,50" sets the first to 80 and the third to 50 and leaves the
    // second alone.
    bool haveToken = text.isNotEmpty();

    for (int i = 0; i < count && haveToken; ++i)
    {
        auto start = p;

        while (! p.isEmpty() && *p != ',')
            ++p;

        const auto token = juce::String (start, p).trim();

        if (token.isNotEmpty())
            row.eventChoiceProbabilities[(size_t) i] = (MatrixRow::ChoiceProbability) juce::jlimit (0, 100, parseInteger<int> (token));

        if (p.isEmpty())
            haveToken = false;
        else
            ++p;
    }
}

bool resetRetiredMatrixRow (MatrixRow& row)
{
    if (row.destinationId != 10)
        return false;

    // The whole row is replaced, so its source, amount, ranges and event lists go along with the
    // destination.
    row = MatrixRow();
    return true;
}

void writeMatrixRowTree (TreeSink& sink, const MatrixRow& storedRow, int index)
{
    // A row aimed at the retired destination reads back as a default row.
    const MatrixRow defaultRow;
    const auto& row = storedRow.destinationId == 10 ? defaultRow : storedRow;

    const TreeSink::Node node (sink, PatchIds::MatrixRow);
    sink.setProperties ({
        { PatchIds::index, index },
        { PatchIds::sourceId, row.sourceId },
        { PatchIds::sourceDetailId, row.sourceDetailId },
        { PatchIds::sourceDetail2Id, row.sourceDetail2Id },
        { PatchIds::amount, row.amount },
        { PatchIds::destinationId, row.destinationId },
        { PatchIds::destinationBankTargetId, juce::jlimit (0, 4, row.destinationBankTargetId) },
        { PatchIds::enabled, row.enabled },
        { PatchIds::rangeMin, row.rangeMin },
        { PatchIds::rangeMax, row.rangeMax },
        { PatchIds::eventChoices, makeEventChoicesText (row) },
        { PatchIds::eventChoiceProbabilities, makeEventProbabilitiesText (row) },
    });
}

juce::ValueTree writeMatrixRowTree (const MatrixRow& row, int index)
{
    return buildTree ([&] (TreeSink& sink) { writeMatrixRowTree (sink, row, index); });
}

template <typename Node>
MatrixRow readMatrixRowTree (const Node& node)
{
    MatrixRow row;
    row.sourceId = getInt (node, PatchIds::sourceId, 1);
    row.sourceDetailId = getInt (node, PatchIds::sourceDetailId, 1);
    // Asked separately because a missing property and a stored 1 both read as 1 below.
    const bool hasDetail2 = node.hasProperty (PatchIds::sourceDetail2Id);
    row.sourceDetail2Id = getInt (node, PatchIds::sourceDetail2Id, 1);

    // Rows stored before the second detail existed packed both into one number.
    if (! hasDetail2 && (row.sourceId == 3 || row.sourceId == 10 || row.sourceId == 11))
    {
        // The packed number is taken apart: 1001..5096 becomes second detail 1..4096, 2 becomes
        // second detail 4, and 3 becomes first detail 5. Every other number leaves both details at
        // 1.
        const int d = row.sourceDetailId;
        row.sourceDetailId = 1;
        row.sourceDetail2Id = 1;

        if (d >= 1001 && d <= 5096)
            row.sourceDetail2Id = d - 1000;
        else if (d == 2)
            row.sourceDetail2Id = 4;
        else if (d == 3)
            row.sourceDetailId = 5;
    }

    row.amount = getInt (node, PatchIds::amount, 0);
    row.destinationId = getInt (node, PatchIds::destinationId, 1);
    row.destinationBankTargetId = juce::jlimit (0, 4, getInt (node, PatchIds::destinationBankTargetId, 0));
    row.enabled = getBool (node, PatchIds::enabled, true);
    row.rangeMin = getInt (node, PatchIds::rangeMin, 0);
    row.rangeMax = getInt (node, PatchIds::rangeMax, 127);
    readEventChoicesText (getString (node, PatchIds::eventChoices), row);
    readEventProbabilitiesText (getString (node, PatchIds::eventChoiceProbabilities), row);
    // Comes last, so that the event lists just read are dropped too.
    resetRetiredMatrixRow (row);
    return row;
}

//==============================================================================
template MatrixRow readMatrixRowTree (const juce::ValueTree& node);
// The reader's body is in this file, so a further kind of node needs its own instantiation here to
// link.
template MatrixRow readMatrixRowTree (const StoredNode& node);
