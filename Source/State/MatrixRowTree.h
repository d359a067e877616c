#pragma once

#include "Model/MatrixRow.h"
#include "State/TreeSink.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The "MatrixRow" node of a pattern's matrix, the event-list texts that the
    pattern rows and the global rows share, and the reset of rows aimed at the
    retired destination 10. */

void writeMatrixRowTree (TreeSink& sink, const MatrixRow& row, int index);
juce::ValueTree writeMatrixRowTree (const MatrixRow& row, int index);

/** A new row from a pattern-matrix node, already passed through resetRetiredMatrixRow. */
template <typename Node>
MatrixRow readMatrixRowTree (const Node& node);

/** Replaces a row aimed at destination 10 by a default row; true when it did. */
bool resetRetiredMatrixRow (MatrixRow& row);

/** The first `eventChoiceCount` choices (at most 1024), joined by ","; empty when none. */
juce::String makeEventChoicesText (const MatrixRow& row);

/** The first `eventChoiceCount` probabilities, each clamped to 0..100, joined by ",". */
juce::String makeEventProbabilitiesText (const MatrixRow& row);

/** Resets the choices, probabilities and count, then appends every non-empty token
    (trimmed) until 1024 choices are held. */
void readEventChoicesText (const juce::String& text, MatrixRow& row);

/** Token i (trimmed, non-empty) gives probability i, clamped to 0..100, for i below
    both the row's choice count and the number of tokens. */
void readEventProbabilitiesText (const juce::String& text, MatrixRow& row);
