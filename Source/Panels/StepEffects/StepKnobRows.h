#pragma once

#include "Model/StepFxRecords.h"
#include "Panels/StepEffects/StepFxRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/** The three states of a step knob, numbered as a step record's mode fields store them. */
enum class StepKnobState
{
    Follow = StepValueMode::follow,
    Own = StepValueMode::own,
    Anchor = StepValueMode::anchor
};

/** How the followers after an anchor run towards the next fixed step. */
enum class StepCurve
{
    Off = 0,
    Linear = 1,
    Logarithmic = 2,
    Exponential = 3
};

/** The mode field of a state, and the state of a stored mode (an unknown mode follows). */
constexpr int entryModeFromState (StepKnobState state) noexcept { return (int) state; }
StepKnobState stateFromEntryMode (int mode) noexcept;

/** The face a step knob shows for a state (CircleKnob::colourStyle). */
int knobColourStyle (StepKnobState state) noexcept;

constexpr int stepGridColumns = 64;
constexpr int stepGridLanes = 8;

/** The delay-sync text: "Free (milliseconds)", or a note glyph, two blanks and
    the note's name, with " triplet" for 9..16. */
juce::String delaySyncText (int value);

/** The glyph of a note value 1..8 (whole .. 64th, 8 double whole). */
juce::String noteValueGlyph (int noteValue);

/** The text of a "Ratchet Type" knob: "=", ".", "sw", "fr", and for 5 the delay:
    "del" when free, else the glyph of its note value ("3" after a triplet). */
juce::String ratchetTypeText (int type, int delaySyncValue);

/** "Rnd" for 0, "+3", "-2". */
juce::String stepDirectionText (int value);

/** The bounds of a step knob row and whether it has a state and a percent. */
struct StepRowTraits
{
    int minimum = 0, maximum = 127, defaultValue = 0;
    bool hasState = true;
    bool curves = false;   // followers run along the anchor's curve; else they hold
    bool percent = false;
};

StepRowTraits stepRowTraits (StepRow row) noexcept;

/**
    The values of the step knob rows of one bank, without any component: every
    knob's value, state, curve, percent and delay, the fill of followers from
    their anchors, and the writing and reading of the cue bank's step records.

    The panel shows what this holds and hands every gesture to it; tests and
    benchmarks drive it directly. Writing keeps to the fields of the rows whose
    knobs changed since they were read, so fields that no knob shows (and the
    values of knobs nobody touched) stay as stored.
*/
class StepKnobRows
{
public:
    struct Cell
    {
        int value = 0;
        StepKnobState state = StepKnobState::Follow;
        StepCurve curve = StepCurve::Off;
        int percent = 100;
        int aux = 0;          // Ratchet Type: the delay in ms
        int sync = 0;         // Ratchet Type: 0 free ms, 1..8 a note value, 9..16 its triplet
        int rangeMax = 127;   // Stack Gate and Alternative change theirs
        bool enabled = true;

        bool sameValues (const Cell& o) const noexcept
        {
            return value == o.value && state == o.state && curve == o.curve && percent == o.percent
                && aux == o.aux && sync == o.sync;
        }
    };

    StepKnobRows();

    //==============================================================================
    void setModel (StepFxPattern* newModel) noexcept { model = newModel; }
    StepFxPattern* getModel() const noexcept { return model; }
    void setStepCount (int count) noexcept { stepCount = juce::jlimit (1, stepGridColumns, count); }
    int getStepCount() const noexcept { return stepCount; }
    void setDurationLocked (bool locked) noexcept { durationLocked = locked; }
    bool isDurationLocked() const noexcept { return durationLocked; }

    /** The note count of stack row 0..11; without it every stack has 8 notes. */
    std::function<int (int row)> getStackNoteCount;

    /** Fired after every edit that changed the model. */
    std::function<void()> onChanged;

    //==============================================================================
    Cell& cell (StepRow row, int column) noexcept { return cells[(size_t) row][(size_t) juce::jlimit (0, stepGridColumns - 1, column)]; }
    const Cell& cell (StepRow row, int column) const noexcept { return cells[(size_t) row][(size_t) juce::jlimit (0, stepGridColumns - 1, column)]; }
    void setShownAlternate (int column, int alternate) noexcept
    {
        if (column >= 0 && column < stepGridColumns)
            shownAlternate[(size_t) column] = juce::jlimit (0, 4, alternate);
    }

    int getShownAlternate (int column) const noexcept { return shownAlternate[(size_t) juce::jlimit (0, stepGridColumns - 1, column)]; }
    int getDelaySyncValue (int column) const noexcept { return cell (StepRow::ratchetType, column).sync; }

    //==============================================================================
    // States and the fill.
    void resetKnobStates();
    void refreshKnobFill();
    void cycleKnobState (StepRow row, int column);
    void noteKnobEdited (StepRow row, int column);

    //==============================================================================
    // User edits; each writes what changed and fires onChanged.
    void knobEdited (StepRow row, int column, int value);
    void percentEdited (StepRow row, int column, int percent);
    void delayDragged (int column, int milliseconds);
    void setCurve (StepRow row, int column, StepCurve curve);

    juce::PopupMenu buildCurveMenu (StepRow row, int column) const;
    void applyCurveMenuResult (StepRow row, int column, int itemId);

    juce::PopupMenu buildDelaySyncMenu (int column) const;
    void applyDelaySyncMenuResult (int column, int itemId);

    //==============================================================================
    // Alternates of a step.
    juce::PopupMenu buildAlternatesMenu (int column);
    void applyAlternatesMenuResult (int column, int itemId);
    void alternativeKnobChanged (int column, int value);

    //==============================================================================
    // Model side.
    void loadRowsFromBank();
    /** Writes the rows whose knobs differ from what was read. */
    void commitColumns();
    /** Writes every field of the shown tab of one column, whatever was read. */
    void applyColumnToStep (int column, int tab);
    /** Writes one row across the columns where it changed. */
    void writeRow (StepRow row);

    void setCcLaneCount (int count);
    void pushLaneSettingsToSteps();

    /** The number of notes of a stack row (0..8); 0 for no row. */
    int stackNoteCount (int stackRow) const;

    /** The list of steps the rows show, grown to the step count; null without a model. */
    std::vector<IntervalEntry>* shownList();

private:
    StepFxBank* cueBank() const;
    void fillAlternativeRow();
    void fillValueRow (StepRow row);
    void fillRatchetType();
    void refreshStackGate (int column, bool resetToCount);
    void readColumn (int column, bool withAlternative);
    void writeColumn (int column, const std::vector<StepRow>& rows, bool onlyChanged);
    void writeRowFields (IntervalEntry& g, StepRow row, int column);
    void writeLaneFields (IntervalEntry& g, StepRow row, const Cell& c, int mode, int curve);
    void propagatePrime();
    void finishEdit (StepRow row);
    void rememberRead();

    StepFxPattern* model = nullptr;
    int stepCount = 1;
    bool durationLocked = false;
    bool loadingKnobs = false;
    std::array<std::array<Cell, stepGridColumns>, stepRowKinds> cells {};
    std::array<std::array<Cell, stepGridColumns>, stepRowKinds> readCells {};
    std::array<int, stepGridColumns> shownAlternate {};
    const StepFxPattern* loadedModel = nullptr;
    int loadedBank = -1;
};

//==============================================================================
// Alternates of a step (the values of alternate k live in entry i of its list).

/** Every effect field of a step into snapshot slot 1..4, with the ratchet modes normalised. */
void copyStepToSnapshot (IntervalEntry& entry, int slot);

/** The effect fields of a snapshot back into a step. */
void copySnapshotToStep (const StepAltSnapshot& snapshot, IntervalEntry& entry);

/** Sets bit 0 of the mask and fills slot 1 from the step once. */
void ensureSnapshot (IntervalEntry& entry);

/** Activating (bit clear) or deactivating (bit set) alternate k + 1, k = 1..3. */
int toggledAlternateMask (int mask, int k) noexcept;

/** Quarter notes of a "Dur" value 1..13 (0 for anything else), and back. */
double durationBeats (int index) noexcept;
int nearestDurationIndex (float beats) noexcept;
