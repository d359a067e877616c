#pragma once

#include "Model/MatrixRow.h"

#include <utility>

/*  The small, pure operations that turn a matrix row and a source value into a
    destination value, and the running state of a stepping or random row.

    Rounding is to the nearest integer with halves away from zero, on float
    values. A "clamp of v into [lo, hi]" is lo when v < lo, else min(v, hi).
*/

/** The evaluation state of one row; a plain record copied by value. Its flags lie together
    after the numbers, so that it takes 56 bytes: every engine keeps one for each of its 72
    step modulators. */
struct MatrixRowRuntime
{
    double position = 0.0;   // stepping position, in range units from the lower end
    int stepRemainder = 0;   // events counted but not yet turned into steps
    int lastCounter = 0;     // last reading of an external event counter
    float value = 0.0f;      // last evaluated value, 0..1
    int direction = 1;        // +1 or -1
    int amountSign = 0;       // sign of the amount at the last step, 0 before set-up
    int cachedSourceId = 1;   // identity of the row this state belongs to
    int cachedDestinationId = 1;
    int cachedSourceDetailId = 0;
    int cachedSourceDetail2Id = 0;
    int cachedRangeMin = 0;
    int cachedRangeMax = 0;
    bool counterPrimed = false;
    bool hasValue = false;
    bool steppingInitialised = false;
    bool cacheValid = false;

    /** Every field back to its default. */
    void reset() noexcept { *this = MatrixRowRuntime(); }

    /** Binds the state to a row. When it already belongs to a row with the same
        source, destination, details and range nothing changes and the result is
        false; otherwise the state is reset, remembers the row and returns true.
        A change of the amount alone keeps the stepping going. */
    bool bind (const MatrixRow& row) noexcept;

    /** Gives the state its first value; `random` is a fresh draw 0..1. */
    void initialiseValue (const MatrixRow& row, float random) noexcept;

    /** The stepping position as 0..1 of the row range's width. */
    float getNormalisedPosition (const MatrixRow& row) const noexcept;

    /** One evaluation step. `x` is a fresh random value 0..1 (used by the random
        source only). Returns the new value 0..1. */
    float advance (const MatrixRow& row, float x) noexcept;
};

static_assert (sizeof (MatrixRowRuntime) == 56, "a row's evaluation state takes 56 bytes");

/** The row range (min, max), min <= max. */
std::pair<int, int> getMatrixRowRange (const MatrixRow& row) noexcept;

/** Destinations whose stepping amount is a percentage of the range size. */
bool isPercentStepDestination (int destinationId) noexcept;

/** Maps x (0..1) into the row's own range limited to [lo, hi]. */
int mapUnitToRowRange (const MatrixRow& row, int lo, int hi, float x) noexcept;

/** Moves `base` toward the row's range end by the depth |amount| % times x,
    limited to [lo, hi]. */
int applyRowDepth (int base, const MatrixRow& row, int lo, int hi, float x) noexcept;

//==============================================================================
/** How a new value of a destination takes effect. */
enum class MatrixDestinationHandling
{
    EngineValue = 0,      // the engine applies the value itself
    PatternRebuild = 1,   // the pattern has to be built again
    StepReset = 2         // the row fires step resets
};

struct MatrixDestinationTraits
{
    MatrixDestinationHandling handling = MatrixDestinationHandling::EngineValue;
    bool passDriven = false;         // the modulation pass steps rows with this destination
    bool bankEngineCapable = true;   // allowed when stepping for a bank engine
    bool holdsValue = true;          // the row has a held value
};

MatrixDestinationTraits getMatrixDestinationTraits (int destinationId) noexcept;

/** Destinations whose change needs a full rebuild of the pattern. */
bool isFullRebuildDestination (int destinationId) noexcept;
