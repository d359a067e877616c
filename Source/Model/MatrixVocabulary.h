#pragma once

#include "Model/MatrixRow.h"
#include "Model/MatrixSourceSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

/*  The ids of matrix sources and destinations: what each source reads, the value
    range of each destination, how a destination value is shown as text, and the
    value operations that every matrix evaluator shares.
*/
namespace MatrixSource
{
    constexpr int none = 1;
    constexpr int midiCc = 2;
    constexpr int random = 3;
    constexpr int aftertouch = 4;
    constexpr int velocity = 5;
    constexpr int sustain = 6;
    constexpr int expression = 7;
    constexpr int modWheel = 8;
    constexpr int pitchBend = 9;
    constexpr int roundRobin = 10;
    constexpr int pendulum = 11;
    constexpr int firstPatternNote = 10000;   // + port 0..63
    constexpr int firstPatternCc = 20000;     // + 100 port + lane 0..11

    // Details of "Midi CC"
    constexpr int ccDetailNone = 9000;
    constexpr int ccDetailLearn = 9001;

    // Cadences of the cadence sources (sourceDetailId)
    constexpr int cadenceStepQty = 1;
    constexpr int cadenceTrig = 2;
    constexpr int cadenceRatchet = 3;
    constexpr int cadenceSpecific = 4;
    constexpr int cadenceRotation = 5;

    // Note details of pattern-note sources
    constexpr int noteDetailAny = 1;
    constexpr int firstNoteDetail = 1000;         // + note 0..127
    constexpr int firstPitchClassDetail = 2000;   // + pitch class 0..11

    constexpr bool isCadence (int sourceId) noexcept
    {
        return sourceId == random || sourceId == roundRobin || sourceId == pendulum;
    }

    constexpr bool isPatternNote (int sourceId) noexcept
    {
        return sourceId >= 10000 && sourceId <= 19999;
    }

    constexpr bool isNoteDetail (int detailId) noexcept
    {
        return detailId == noteDetailAny
            || (detailId >= 1000 && detailId <= 1127)
            || (detailId >= 2000 && detailId <= 2011);
    }
}

namespace MatrixDestination
{
    constexpr int none = 1;
    constexpr int lane = 2;
    constexpr int patternBank = 3;
    constexpr int velocity = 4;
    constexpr int gateLength = 5;
    constexpr int gateLengthAlt = 6;
    constexpr int ratchetCount = 7;
    constexpr int ratchetType = 8;
    constexpr int duration = 9;
    constexpr int retired = 10;   // the old clock-bank choice, skipped everywhere
    constexpr int stackBank = 11;
    constexpr int directionBank = 12;
    constexpr int range = 13;
    constexpr int offset = 14;
    constexpr int octShift = 15;
    constexpr int stackArp = 16;
    constexpr int stackNoteGate = 17;
    constexpr int stepReset = 18;
    constexpr int alternateKnob = 19;
    constexpr int offsetOptimized = 20;
    constexpr int firstBlockMidiIn = 30000;        // + port, up to 39999
    constexpr int firstPatternRowAmount = 40000;   // + pattern row 0..7
    constexpr int firstPoolToggle = 50000;         // + pool 0..7
    constexpr int firstMadrigalToggle = 51000;     // + madrigal 0..3
    constexpr int firstGlobalRowAmount = 52000;    // + global row 0..63

    constexpr bool isBlockMidiIn (int id) noexcept { return id >= 30000 && id <= 39999; }
    constexpr bool isPatternRowAmount (int id) noexcept { return id >= 40000 && id <= 40007; }
    constexpr bool isPoolToggle (int id) noexcept { return id >= 50000 && id <= 50007; }
    constexpr bool isMadrigalToggle (int id) noexcept { return id >= 51000 && id <= 51003; }
    constexpr bool isGlobalRowAmount (int id) noexcept { return id >= 52000 && id <= 52063; }
}

/** A pattern-note row: source 10000..19999 with a note detail. */
bool isPatternNoteRow (const MatrixRow& row) noexcept;

/** The value range (min, max) of a destination. */
std::pair<int, int> getMatrixTargetRange (int destinationId) noexcept;

/** A destination value as text; letterCase 1 asks for lower-case letters on the
    bank-letter destinations 10..12. */
juce::String getMatrixTargetValueText (int destinationId, int value, int letterCase = 0);

/** "A" + index for 0..25, "A" below, "Z" above. */
juce::String getMatrixLetter (int index);

/** What the names of the pattern, pool and madrigal ids refer to. Each lookup
    may be left empty; the names then fall back to their plain forms. */
struct MatrixNameLookup
{
    /** The label of the block in a port; false when that block is gone. */
    std::function<bool (int port, juce::String& label)> portLabel;

    /** A pool's name and whether its input rule is Toggle. */
    std::function<void (int pool, juce::String& name, bool& isToggle)> pool;

    /** Whether a madrigal exists and whether it is in Toggle mode with members. */
    std::function<void (int madrigal, bool& exists, bool& isActiveToggle)> madrigal;
};

/** The name a source is shown with. */
juce::String getMatrixSourceName (int sourceId, const MatrixNameLookup& lookup = {});

/** The name a source detail is shown with ("CC0", "Learn", "Trig", ...); empty
    for details that have no name of their own. */
juce::String getMatrixSourceDetailName (int sourceId, int sourceDetailId);

/** The name a destination is shown with. */
juce::String getMatrixDestinationName (int destinationId, const MatrixNameLookup& lookup = {});

/** Reads a source's current value 0..1 from the snapshot. */
float readMatrixSourceValue (const MatrixSourceSnapshot& snapshot, int sourceId, int sourceDetailId);

/** How far the amount scales a row: 1 for cadence and pattern-note rows,
    otherwise |amount| / 100 limited to 0..1. */
float matrixAmountDepth (const MatrixRow& row) noexcept;

/** The source value limited to 0..1 and inverted by a negative amount (not for
    cadence and pattern-note rows). */
float shapeMatrixSourceValue (const MatrixRow& row, float x) noexcept;
