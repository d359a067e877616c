#pragma once

#include "Model/StepFxRecords.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/*  The rules of the step-effects panel that need no component: the columns of
    the step rows per tab, the bank buttons' labels and colours, the window of a
    folded bank, the menu ids of the MIDI inputs, and the first use of a bank. */

/** The panel's tabs, by the numbers saved with nothing but used throughout. */
namespace StepFxTab
{
    constexpr int intervals = 0;
    constexpr int steps = 1;
    constexpr int stacks = 3;
    constexpr int midi = 4;
    constexpr int patternMatrix = 5;
}

/** The kinds of step knobs, one per column of a step row after its label, left to right:
    the rows of the step grid and the panel's step knobs. */
enum class StepRow
{
    direction,
    velocity,
    rest,
    gate,
    duration,
    stackBank,
    stackGate,
    ratchetCount,
    ratchetType,
    alternative,
    lane1,
    lane2,
    lane3,
    lane4,
    lane5,
    lane6,
    lane7,
    lane8
};

constexpr int stepRowKinds = 18;
constexpr int maxStepRows = 64;
constexpr int maxCcLanes = 8;
constexpr int stepRowPitch = 31;   // a step row's band is 28 high, one every 31 px from y = 3
constexpr int stepRowHeight = 28;
constexpr int stepRowTop = 3;

inline StepRow laneRow (int lane) noexcept { return (StepRow) ((int) StepRow::lane1 + juce::jlimit (0, maxCcLanes - 1, lane)); }

/** Where the columns of a step row sit: the label's and one (x, width) per knob kind,
    width 0 when absent. */
struct StepColumnLayout
{
    struct Column
    {
        int x = 0;
        int width = 0;
    };
    Column label;
    std::array<Column, stepRowKinds> columns {};

    const Column& operator[] (StepRow kind) const noexcept { return columns[(size_t) kind]; }
    Column& operator[] (StepRow kind) noexcept { return columns[(size_t) kind]; }
    bool has (StepRow kind) const noexcept { return (*this)[kind].width > 0; }
};

/** The columns of the step rows on a tab, with or without the "Dir" column and
    with a lane count (clamped to 0..8) for the MIDI tab. */
StepColumnLayout computeColumnLayout (int tab, bool perStepDirection, int laneCount);

/** 6 px beyond the right end of the widest present column (at least 86). */
int getColumnLayoutWidth (const StepColumnLayout& layout);

/** The page of the sequence controls that a tab needs (0 = none). */
int sequenceControlsPageForTab (int tab);

/** The label and colours of a bank button. */
struct BankButtonLook
{
    juce::String label;
    juce::Colour button;
    juce::Colour text;
};

BankButtonLook bankButtonLook (const StepFxPattern& pattern, int bank, int latchedBanksMask);

/** The window length of a folded bank: the largest divisor of count that is not
    above min(fold, count); count itself when there is no fold. */
int snapToFoldDivisor (int fold, int count);

/** The item id of a MIDI input code in the MIDI In menu. */
int midiInItemId (int code, int sourceBlock);

/** The first choice of bank B, C or D fills an untouched bank from bank A
    (keeping its own activity and MIDI settings) and returns true; every other
    call only marks the bank as initialised (banks 1..3) and returns false. */
bool ensureBankInitialised (StepFxPattern& pattern, int bank);

/** The alternate a step plays for an index and an active mask: walking down from
    the index (clamped to 1..4), the first active one; alternate 1 when none. */
int snapAlternate (int index, int mask);

/** 4, 3, 2 or 1: the highest alternate the mask allows. */
int highestAlternate (int mask);

/** A step's active mask with alternate 1 always on, at most 15. */
int normalisedAlternateMask (int mask);

/** The step list that holds the values of alternate k (1..4) of a bank. */
std::vector<IntervalEntry>& alternateList (StepFxBank& bank, int alternate);
const std::vector<IntervalEntry>& alternateList (const StepFxBank& bank, int alternate);

/** Appends default steps until the list holds n; never shortens it. */
void growStepList (std::vector<IntervalEntry>& list, int n);
