#pragma once

#include "Model/NoteSource.h"

#include "Model/MatrixRow.h"
#include "Model/StepRecords.h"

#include <array>
#include <vector>

/*  Step-effects data of a pattern: four banks A..D with their step lists,
    controller lanes and MIDI routing, the pattern's own MIDI input and output,
    and its eight matrix rows.

    Input channels: 0 any channel, 1..16 that channel, 17 through the global
    matrix, -1 no input, 1000 the notes of another block (named by the
    neighbouring internalMidiSourceBlock), 1100 + k the notes of MIDI pool k.
    Output channels: 1..16, 17 sends into the global matrix (no MIDI), 18 none.
    17 is kept as it is so that a block feeding the matrix keeps that output.
*/
namespace MidiChannelCode
{
    constexpr int anyChannel = 0;
    constexpr int noInput = -1;
    constexpr int globalMatrix = 17;   // input through, or output into, the global matrix
    constexpr int noOutput = 18;
    constexpr int internalBlock = 1000;
    constexpr int firstPool = 1100;   // 1100 + k = MIDI pool k (0..7)
    constexpr int poolCount = 8;

    /** Whether an output channel sends no MIDI: into the global matrix, or nowhere. */
    constexpr bool producesNoMidi (int outputChannel) noexcept
    {
        return outputChannel == globalMatrix || outputChannel == noOutput;
    }
}

/** How a pattern takes its notes (`midiInputHandling`): on the primary engine, or in bank
    mode, where each bank plays on its own bank engine through the block's bank slots. */
namespace MidiInputHandling
{
    constexpr int primaryEngine = 0;
    constexpr int bankMode = 1;
}

/** One controller lane of a bank. */
struct MidiCcLane
{
    /** The ccNumber of a lane whose value goes into the global matrix instead of a controller. */
    static constexpr int matrixValue = 128;

    int ccNumber = 1;   // 0..127, or matrixValue
    int ccSlew = 0;     // percent
};

/** One pattern bank, saved as "Bank" with its "index" 0..3. */
struct StepFxBank
{
    bool patternBankInitialised = false;
    bool patternBankActive = true;
    int mode = 1;   // the build treats 0 as 1
    std::vector<IntervalEntry> IntervalEntries;
    std::vector<IntervalEntry> PatternEntries;
    std::vector<IntervalEntry> PatternAlt2Entries;
    std::vector<IntervalEntry> PatternAlt3Entries;
    std::vector<IntervalEntry> PatternAlt4Entries;
    std::vector<IntervalEntry> UserEntries;
    int viewedAlternate = 1;   // not saved: the alternative the panel shows, 1..4
    int userDefinedStepCount = 8;
    bool userDefinedUsesDirection = false;
    int patternFoldStepCount = 0;
    int patternCutStepCount = 0;
    int patternCutSourceStepCount = 0;
    int stackBankSlotCount = 1;
    int clockBankSlotCount = 1;
    int midiCcLaneCount = 0;   // 0..12
    int midiInChannel = 0;
    bool separateMidiInput = false;
    int midiInOverrideChannel = 0;
    int internalMidiSourceBlock = -1;
    int internalMidiClockMultiplier = 1;
    bool separateMidiOutput = false;
    int midiOutChannel = 1;
    std::array<MidiCcLane, 12> bankCcLanes {};
    bool stackBankSlotsOn = false;   // not saved
    bool clockBankSlotsOn = false;   // not saved

    /** Whether nobody has shaped the bank yet: no step lists, and its mode, view,
        step counts, slots and lanes as a new bank has them. Its routing is not asked. */
    bool isUntouched() const noexcept;
};

/** The eight matrix rows of a new pattern, each a default row. */
std::array<MatrixRow, 8> makeDefaultPatternMatrixRows();

/** The step-effects data of one block, saved as "StepFx". */
struct StepFxPattern
{
    int liveBank = 0;   // bank 0..3 that plays now
    int cueBank = 0;    // bank 0..3 whose layer the main settings show
    int midiInChannel = 0;
    int midiOutChannel = 1;
    int internalMidiSourceBlock = -1;
    int internalMidiClockMultiplier = 1;
    int midiInputHandling = MidiInputHandling::primaryEngine;   // 0 primary engine, 1 one engine per bank
    int primeBank = -1;
    std::array<StepFxBank, 4> banks {};
    std::array<MatrixRow, 8> patternMatrix = makeDefaultPatternMatrixRows();

    /** The input channel of a bank (clamped to 0..3): its own override when it
        takes separate input, else the pattern's. */
    int getBankMidiInChannel (int bank) const;

    /** The internal source block of a bank (clamped to 0..3), chosen like the channel. */
    int getBankInternalMidiSourceBlock (int bank) const;

    /** The clock multiplier the engine of a bank runs with: the multiplier of an
        internal block feed, rounded down to 1, 2, 4 or 8; otherwise 1. */
    int getBankClockMultiplier (int bank) const;

    /** Whether a bank's input comes from a source: -2000 - k names MIDI pool k,
        any other value a block index. */
    bool isBankFedBy (int bank, int source) const;
};

// Names under which other parts of the program know these records.
using BankCcLane = MidiCcLane;
