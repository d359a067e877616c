#pragma once

#include <array>
#include <vector>

/*  How a pattern is sequenced: fundamental and transposition, start offsets,
    shifts, play mode, range, and its direction, clock and stack banks with the
    tables that choose a bank per key. Saved as "SeqSettings".
*/

/** One clock bank, saved as "ClkBank". */
struct ClockBankSettings
{
    int clockModeState = 0;         // 0 step, 1 lines per beat, 2 fit
    int clockResolutionValue = 3;   // 1..10
    int clockRhythmMode = 0;        // 0..2
    int clockSwingPercent = 55;     // 10..90
    int clockFitValue = 3;          // 0..4
    int clockLinesPerBeat = 4;
    int clockLpbBeatUnit = 3;   // 1..3
    int clockReadValue = 1;     // 0..32
    std::array<bool, 32> clockCircles = makeAllOn();
    int clockTotalSteps = 1;
    bool durationLocked = false;

private:
    static std::array<bool, 32> makeAllOn() noexcept
    {
        std::array<bool, 32> circles;
        circles.fill (true);
        return circles;
    }
};

/** One direction bank, saved as "DirBank". */
struct DirBank
{
    int directionState = 0;   // 0 Forward, 1 Backward, 2 Pendulum, 3 Random
    int stepKnobCount = 1;    // 0..8
    std::array<int, 8> stepValues { { 1, 1, 1, 1, 1, 1, 1, 1 } };
    int rangeOctaves = 4;
    int rangeSemitones = 0;
    int loopState = 0;                // 0 Once, 1 Finish, 2 Fill
    bool restInsteadOfSkip = false;   // not saved: the bank's "Skip / Rest" choice
};

/** One note of a stack bank, saved as "StkEntry". */
struct StkEntry
{
    int offset = 0;
    bool isSemitone = false;
};

/** One stack bank, saved as "StkBank". */
struct StkBank
{
    int knobCount = 0;
    std::vector<StkEntry> entries;
    int arpMs = 0;              // "Stack Arp"
    int gateCount = -1;         // -1 = all notes sound
    int ratchetModeStack = 0;   // 0 Off, 1 Inc, 2 Ent
    int method = 0;             // 0 "Stay", otherwise "Reach"
    bool reachIgnoresMethod = false;
};

struct SequenceSettings
{
    int fundamentalPC = 0;
    bool midiTransposeActive = true;
    int midiTransposeRoot = -1;
    bool midiVelocityEnabled = true;
    int clockSyncMode = 0;   // permanent
    bool optimizeOffset = false;
    int savedStartingOctave = 9;   // 9 = the octave of the trigger note
    std::array<int, 11> savedStartOffsets { { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } };
    int rootStartOffset = 1;
    std::array<int, 12> midiTransposeStartOffsets { { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } };
    int midiOctaveShift = 0;
    int midiSemitoneShift = 0;
    bool midiShiftSemitoneMode = false;
    int voidOctaveShift = 0;              // permanent
    int voidSemitoneShift = 0;            // permanent
    bool voidShiftSemitoneMode = false;   // permanent
    bool voidVelocityEnabled = true;      // permanent
    std::array<DirBank, 4> dirBanks {};
    int selectedDirBank = 0;
    int globalDirBankIdx = 0;
    std::array<ClockBankSettings, 4> clkBanks {};
    int selectedClkBank = 0;
    int globalClkBankIdx = 0;
    std::array<StkBank, 12> stkBanks {};
    int selectedStkBank = 0;
    int globalStkBankIdx = -1;
    int sustainState = 0;
    int rangeOctaves = 4;
    int rangeSemitones = 0;
    bool rangeSemitoneMode = false;
    int rootDirectionBank = -1;
    int rootClockBank = -1;
    std::array<int, 11> fixedKnobDirBanks { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } };
    std::array<int, 11> fixedKnobClkBanks { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } };
    std::array<int, 12> midiXposeDirBanks { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } };
    std::array<int, 12> midiXposeClkBanks { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } };

    /** Makes `target` equal to `source` except for the target's five permanent
        fields (clockSyncMode and the four Void-pattern fields), which stay. */
    static void assignKeepingPermanentFields (const SequenceSettings& source, SequenceSettings& target);

    /** The same with this object as the target. */
    void assignKeepingPermanentFields (const SequenceSettings& source);

    /** The lane 0..3 (clock bank, and so bank engine) that plays a note in
        polyphonic mode. */
    int laneForNote (int note) const;
};

// Names under which other parts of the program know these records.
using DirectionBankSettings = DirBank;
using StackBankSettings = StkBank;
using StackEntry = StkEntry;
