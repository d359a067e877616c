#pragma once

#include "Panels/Loader/GlobalMatrixLists.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** What a global matrix row's controls show when one of them changes. */
struct GlobalMatrixControlValues
{
    int sourceId = 1;              // the source box
    int detailId = 0;              // the detail box (quantity for a stepping source); 0 = no selection
    int cadenceId = 0;             // the cadence box of a stepping source
    int destinationId = 1;         // the destination box
    int targetId = 0;              // the target box; 0 = no selection
    int behaviourItemId = 0;       // "Source Detail 2": 1 "Fixed" .. 4 "Toggle"; 0 = no selection
    double amount = 0.0;           // the amount knob
    std::optional<int> rangeMin;   // the range knobs, where the row shows them
    std::optional<int> rangeMax;
};

/** What the row operations read besides the row: the loader's scene and the
    alternate-step targets of a pattern, as the editor reports them. */
struct GlobalMatrixEditContext
{
    const GlobalMatrixScene& scene;
    std::function<std::vector<XYLoader::AlternateStepTargetInfo> (juce::int64 blockId)> alternateTargetsOf;

    std::vector<XYLoader::AlternateStepTargetInfo> alternateTargetsOfRow (const MatrixRow& row) const;
};

/** The amount knob of a row: its range, value, whether it can be turned, and how
    a value reads. */
struct GlobalMatrixAmountKnob
{
    enum class Kind
    {
        alternates,
        octaveShift,
        toggleChoice,
        steppedPercent,
        steppedValue,
        plain
    };

    Kind kind = Kind::plain;
    int minimum = -100;
    int maximum = 100;
    int value = 0;
    bool interactive = true;

    juce::String textFor (const MatrixRow& row, int knobValue) const;
};

/*  What each control of a global matrix row writes into the row, and how a row
    stays self-consistent: event choices inside the destination's range, an
    octave-shift route that always holds the neutral 0, a range and amount within
    what the destination allows, and a target that can take the destination.
*/
namespace GlobalMatrixRowEditing
{
    constexpr int maxPersistence = 16;

    /** An event row: a pattern-note source with a note detail. */
    bool isEventRow (const MatrixRow& row) noexcept;
    /** An event row whose destination is not a MIDI input, pool or madrigal toggle. */
    bool isEventChoiceRow (const MatrixRow& row) noexcept;
    /** A route on "Oct Shift" aimed at one pattern, not driven by note events. */
    bool isOctaveShiftRoute (const MatrixRow& row) noexcept;
    bool isSteppingSource (int sourceId) noexcept;

    /** The destination's values lo..hi as this row uses them. */
    std::pair<int, int> valueRange (const MatrixRow& row, const GlobalMatrixScene& scene);

    /** The highest alternate count (1..4) of the row's target pattern, for "Alternate Knob". */
    int highestAlternateCount (const MatrixRow& row, const GlobalMatrixEditContext& context);

    /** Writes what the controls show into the row. */
    void commit (MatrixRow& row, const GlobalMatrixControlValues& controls, const GlobalMatrixEditContext& context);

    /** Fits the row's range, choices and amount to the destination the box shows;
        `reset` treats it as newly chosen. Returns the range knobs' lo..hi. */
    std::pair<int, int> applyDestinationRange (MatrixRow& row, int shownDestinationId, bool reset,
                                               const GlobalMatrixEditContext& context);

    /** The amount knob for the row's kind. */
    GlobalMatrixAmountKnob amountKnob (const MatrixRow& row, const GlobalMatrixEditContext& context);

    /** The summary of a row's chosen values. */
    juce::String describeMatrixChoices (const MatrixRow& row, int destinationId);

    /** What a page build mends before it shows a row: a retired row, a destination a
        Void target cannot take, an event row still choosing by range. */
    void prepareForPage (MatrixRow& row, const GlobalMatrixScene& scene);

    /** The results of the choosers behind "Choose". */
    void takeAlternateChoices (MatrixRow& row, const std::vector<int>& steps, const std::vector<int>& probabilities);
    void takeOctaveShiftChoices (MatrixRow& row, const std::vector<int>& semitones);
    void takeEventChoices (MatrixRow& row, const std::vector<int>& values, const std::vector<int>& probabilities);
    void takePersistence (MatrixRow& row, int persistence) noexcept;

    /** The copied row as pasted into row `rowIndex`: a row never drives its own amount. */
    MatrixRow pastedRow (const MatrixRow& copied, int rowIndex) noexcept;

    /** The controller detail that a learned controller number stores (1..128). */
    int learnedDetail (int controllerNumber) noexcept;

    /** Empties a row's choices: no choices, every probability back to 100. */
    void clearChoices (MatrixRow& row) noexcept;
}
