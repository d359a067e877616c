/*
 * Builds a MatrixRow value for tests from a controller number, leaving any field it does not set
 * at the row's own default.
 */
#pragma once

#include "Model/MatrixRow.h"
#include "Model/MatrixVocabulary.h"

namespace velto::test
{
    /** A matrix row driven by MIDI controller `controller` (0..127). */
    inline MatrixRow controllerRow (int controller, int destination, int amount = 100, int lo = 0, int hi = 127)
    {
        MatrixRow row;
        row.sourceId = MatrixSource::midiCc;
        /* Stored one above the controller number: controller 1 becomes 2, and 0..127 becomes
           1..128. */
        row.sourceDetailId = controller + 1;
        row.amount = amount;
        row.destinationId = destination;
        row.rangeMin = lo;
        row.rangeMax = hi;
        return row;
    }
}
