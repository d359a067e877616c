/*
 * Gives the numeric ids of matrix rows their meaning: the value range of a destination, the texts
 * shown for sources, details, destinations and values, and the current reading of a source. Single
 * ids are handled by switches, while families of ids are split into an index by subtracting the
 * first id of the family. Readings come from a MatrixSourceSnapshot and stay within 0..1;
 * matrixAmountDepth and shapeMatrixSourceValue then give the strength and direction that the row's
 * amount adds. Names of ports, pools and madrigals come from optional lookup callbacks, with
 * numbered names when a callback is unset. Random draws change the snapshot's generator, so
 * reading a random source is not repeatable.
 */
#include "Model/MatrixVocabulary.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Only positive numbers get an added sign: 5 gives "+5", 0 gives "0" and -5 gives "-5".
    juce::String signedNumber (int value)
    {
        return (value > 0 ? "+" : "") + juce::String (value);
    }

    // Two outcomes are kept apart: gone is set when the lookup reports the port as unknown, while
    // an empty label or an unset lookup falls back to a number, port 0 becoming "Pattern 1".
    // Callers test gone before they use the label.
    juce::String portLabelOr (const MatrixNameLookup& lookup, int port, bool& gone)
    {
        juce::String label;
        gone = false;

        if (lookup.portLabel && ! lookup.portLabel (port, label))
            gone = true;

        return label.isNotEmpty() ? label : "Pattern " + juce::String (port + 1);
    }

    float readElement (const MatrixSourceSnapshot& snapshot, int index) noexcept
    {
        // Indices are computed from row ids, so one outside the array reads as 0 instead of
        // touching other memory.
        if (index < 0 || index >= MatrixSourceSnapshot::numValues)
            return 0.0f;

        // A negative element means "no value yet" and reads 0, like anything that
        // is not a number; the rest is limited to 1.
        const float v = snapshot.values[(size_t) index];
        return v > 0.0f ? std::min (v, 1.0f) : 0.0f;
    }
}   // namespace

// Both parts must match: a pattern note source without a note detail is read as a continuous
// level, not as a note event.
bool isPatternNoteRow (const MatrixRow& row) noexcept
{
    return MatrixSource::isPatternNote (row.sourceId) && MatrixSource::isNoteDetail (row.sourceDetailId);
}

// These are the outer limits that getMatrixRowRange narrows by the row's own range. Every pair is
// in ascending order, which the clamping there relies on. Ids without an entry, velocity among
// them, end at 0..127.
std::pair<int, int> getMatrixTargetRange (int destinationId) noexcept
{
    using namespace MatrixDestination;

    switch (destinationId)
    {
        case lane:
        case patternBank:
        case retired:
        case directionBank: return { 0, 3 };
        case gateLength:
        case gateLengthAlt: return { 10, 100 };
        case ratchetCount: return { 1, 8 };
        case ratchetType: return { 1, 5 };
        case duration: return { 0, 7 };
        case stackBank: return { 0, 11 };
        case range: return { 0, 96 };
        case offset:
        case offsetOptimized: return { 1, 64 };
        case octShift: return { -2, 2 };
        case stackArp: return { -500, 500 };
        case stackNoteGate: return { 0, 8 };
        case stepReset: return { 0, 1 };
        case alternateKnob: return { 1, 4 };
        default: break;
    }

    if (isBlockMidiIn (destinationId)) return { 21, 108 };
    if (isPatternRowAmount (destinationId)) return { -100, 100 };
    if (isPoolToggle (destinationId)) return { 1, 80 };
    if (isMadrigalToggle (destinationId)) return { 1, 4 };
    if (isGlobalRowAmount (destinationId)) return { -100, 100 };

    return { 0, 127 };
}

// Index 0 gives A and 3 gives D; indices outside 0..25 are held at A or Z.
juce::String getMatrixLetter (int index)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, index)));
}

// Formats a mapped integer, not a 0..1 value. letterCase affects only the group that tests it
// below; the pattern bank letter stays upper case.
juce::String getMatrixTargetValueText (int destinationId, int value, int letterCase)
{
    using namespace MatrixDestination;

    switch (destinationId)
    {
        case lane:
            // Lanes are shown counting from 1. The addition is done in 64 bits so that the largest
            // int does not overflow.
            return "L" + juce::String ((juce::int64) value + 1);

        case patternBank:
            return getMatrixLetter (value);

        case retired:
        case stackBank:
        case directionBank:
            return letterCase == 1 ? getMatrixLetter (value).toLowerCase() : getMatrixLetter (value);

        case gateLength:
        case gateLengthAlt:
            // The value is in hundredths: 80 is shown as 0.80.
            return juce::String ((double) value / 100.0, 2);

        case duration:
        {
            static const char* const texts[] = { "-", "1/8", "1/4", "1/2", "1", "2", "4", "8" };
            // The bounds check guards the table lookup; a value outside it is shown as a plain
            // number.
            return value >= 0 && value <= 7 ? juce::String (texts[value]) : juce::String (value);
        }

        case range: return juce::String (value) + "s";
        case octShift: return signedNumber (value) + "o";
        case stackArp: return signedNumber (value);
        case stepReset: return value > 0 ? "On" : "Off";
        case alternateKnob: return "A" + juce::String (juce::jlimit (1, 4, value));
        default: break;
    }

    if (isPatternRowAmount (destinationId) || isGlobalRowAmount (destinationId))
        return signedNumber (value) + "%";

    return juce::String (value);
}

juce::String getMatrixSourceName (int sourceId, const MatrixNameLookup& lookup)
{
    using namespace MatrixSource;

    switch (sourceId)
    {
        case midiCc: return "Midi CC";
        // The qualified name avoids a clash with the C library function random, which the
        // unqualified name could also find on some platforms.
        case MatrixSource::random: return "Random";
        case aftertouch: return "Midi Aftertouch";
        case velocity: return "Midi Velocity";
        case sustain: return "Sustain Pedal";
        case expression: return "Expression Pedal";
        case modWheel: return "Mod Wheel";
        case pitchBend: return "Pitch Bend";
        case roundRobin: return "Round Robin";
        case pendulum: return "Pendulum";
        default: break;
    }

    if (isPatternNote (sourceId))
    {
        bool gone = false;
        const auto label = portLabelOr (lookup, sourceId - firstPatternNote, gone);
        return gone ? juce::String ("Missing Pattern Note") : label;
    }

    // Each port owns a block of 100 ids, with the lane in the last two digits. An offset of 203
    // from the first id is port 2, lane 3, shown as "Pattern 3 CC4" when no label is known.
    if (sourceId >= firstPatternCc && sourceId <= 29999)
    {
        const int port = (sourceId - firstPatternCc) / 100;
        const int laneIndex = (sourceId - firstPatternCc) % 100;
        bool gone = false;
        const auto label = portLabelOr (lookup, port, gone);

        return gone ? "Missing Pattern CC" + juce::String (laneIndex + 1)
                    : label + " CC" + juce::String (laneIndex + 1);
    }

    return "-";
}

// An empty string means that the detail has no name for this source, unlike "-", which marks a
// controller deliberately left unset.
juce::String getMatrixSourceDetailName (int sourceId, int sourceDetailId)
{
    using namespace MatrixSource;

    if (sourceId == midiCc)
    {
        // The stored detail is one above the controller number, so detail 1 is shown as CC0.
        if (sourceDetailId >= 1 && sourceDetailId <= 128)
            return "CC" + juce::String (sourceDetailId - 1);

        if (sourceDetailId == ccDetailNone) return "-";
        if (sourceDetailId == ccDetailLearn) return "Learn";
        return {};
    }

    if (isCadence (sourceId))
    {
        switch (sourceDetailId)
        {
            case cadenceStepQty: return "Step Qty";
            case cadenceTrig: return "Trig";
            case cadenceRatchet: return "Ratchet";
            case cadenceSpecific: return "Specific";
            case cadenceRotation: return "Rotation";
            default: return {};
        }
    }

    return {};
}

juce::String getMatrixDestinationName (int destinationId, const MatrixNameLookup& lookup)
{
    using namespace MatrixDestination;

    switch (destinationId)
    {
        case none: return "-";
        case lane: return "Lane Choice";
        case patternBank: return "Pattern Bank";
        case velocity: return "Velocity";
        case gateLength: return "Gate Length";
        case gateLengthAlt: return "Gate Length (alt)";
        case ratchetCount: return "Ratchet count";
        case ratchetType: return "Ratchet Type";
        case duration: return "Duration";
        case retired: return "Clock bank choice";
        case stackBank: return "Stack bank choice";
        case directionBank: return "Direction bank choice";
        case range: return "Range";
        case offset: return "Offset";
        case octShift: return "Oct Shift";
        case stackArp: return "Stack Arp amount";
        case stackNoteGate: return "Stack Note Gate";
        case stepReset: return "Step Reset";
        case alternateKnob: return "Alternate Knob";
        case offsetOptimized: return "Offset (optimized)";
        default: break;
    }

    if (isBlockMidiIn (destinationId))
    {
        bool gone = false;
        const auto label = portLabelOr (lookup, destinationId - firstBlockMidiIn, gone);
        return gone ? juce::String ("Missing Pattern MIDI In") : label + " MIDI In";
    }

    if (isPatternRowAmount (destinationId))
        return "Lane " + juce::String (destinationId - firstPatternRowAmount + 1) + " Source Amount";

    if (isGlobalRowAmount (destinationId))
        return "Lane " + juce::String (destinationId - firstGlobalRowAmount + 1) + " Source Amount";

    if (isPoolToggle (destinationId))
    {
        const int poolIndex = destinationId - firstPoolToggle;
        juce::String name;
        bool isToggle = true;

        // The defaults set above stand when there is no lookup, so an unresolved pool gets a
        // numbered name and is not marked inactive.
        if (lookup.pool)
            lookup.pool (poolIndex, name, isToggle);

        if (name.isEmpty())
            name = "Pool " + juce::String (poolIndex + 1);

        return name + " Toggle" + (isToggle ? "" : " (inactive)");
    }

    if (isMadrigalToggle (destinationId))
    {
        const int madrigalIndex = destinationId - firstMadrigalToggle;
        bool exists = true;
        bool isActiveToggle = true;

        if (lookup.madrigal)
            lookup.madrigal (madrigalIndex, exists, isActiveToggle);

        const auto name = "Madrigal " + juce::String (madrigalIndex + 1);

        // Existence is tested first, so a missing madrigal is not reported as merely inactive.
        if (! exists)
            return name + " Toggle (missing)";

        return name + " Toggle" + (isActiveToggle ? "" : " (inactive)");
    }

    return "-";
}

// Reads one source as 0..1. A source that has no reading here, such as a stepping one, gives 0;
// stepping rows get their value from MatrixRowRuntime::advance.
float readMatrixSourceValue (const MatrixSourceSnapshot& snapshot, int sourceId, int sourceDetailId)
{
    using namespace MatrixSource;

    if (isPatternNote (sourceId))
    {
        const int port = sourceId - firstPatternNote;

        if (port >= MatrixSourceSnapshot::numPorts)
            return 0.0f;

        const float level = readElement (snapshot, MatrixSourceSnapshot::firstNoteLevel + port);

        // Without a note detail the level itself is the value; with one, the result becomes a
        // match of 1 or 0.
        if (! isNoteDetail (sourceDetailId))
            return level;

        // A level of 0 matches no detail, so this test has to come before the one for any note.
        if (level <= 0.0f)
            return 0.0f;

        // The snapshot holds note / 127, and rounding restores the number. Plain truncation could
        // turn note 60 into 59 when the float product falls just short.
        const int note = juce::jlimit (0, 127, (int) std::round (level * 127.0f));

        if (sourceDetailId == noteDetailAny)
            return 1.0f;

        // Pitch class details are numbered above the single notes, so this test must come first.
        // Note 64 gives 64 % 12 = 4 and matches the fifth pitch class detail in any octave.
        if (sourceDetailId >= firstPitchClassDetail)
            return note % 12 == sourceDetailId - firstPitchClassDetail ? 1.0f : 0.0f;

        return note == sourceDetailId - firstNoteDetail ? 1.0f : 0.0f;
    }

    if (sourceId >= firstPatternCc && sourceId <= 29999)
    {
        const int port = (sourceId - firstPatternCc) / 100;
        const int laneIndex = (sourceId - firstPatternCc) % 100;

        // The ids leave room for 100 lanes per port but the snapshot holds 12. Without the lane
        // check, lane 12 of port 0 would read lane 0 of port 1.
        if (port >= MatrixSourceSnapshot::numPorts || laneIndex >= MatrixSourceSnapshot::lanesPerPort)
            return 0.0f;

        // Port 2, lane 3 is element 192 + 12 * 2 + 3 = 219.
        return readElement (snapshot, MatrixSourceSnapshot::firstLaneValue + MatrixSourceSnapshot::lanesPerPort * port + laneIndex);
    }

    if (sourceId == midiCc)
        return sourceDetailId >= 1 && sourceDetailId <= 128 ? readElement (snapshot, sourceDetailId - 1) : 0.0f;

    // Each call draws a new number, so a caller that needs the same value twice has to keep it.
    if (sourceId == MatrixSource::random)
        return nextMatrixRandom (snapshot);

    // One offset serves the whole group, which works only while the source ids from aftertouch to
    // pitchBend run in the same order as the snapshot elements from pressure to pitchWheel.
    if (sourceId >= aftertouch && sourceId <= pitchBend)
        return readElement (snapshot, MatrixSourceSnapshot::pressure + (sourceId - aftertouch));

    return 0.0f;
}

// The strength of a row as 0..1, without its sign: -50 gives 0.5 and anything beyond 100 either
// way gives 1. Cadence rows and note events have full depth, since their amount does not scale the
// value.
float matrixAmountDepth (const MatrixRow& row) noexcept
{
    if (MatrixSource::isCadence (row.sourceId) || isPatternNoteRow (row))
        return 1.0f;

    return juce::jlimit (0.0f, 1.0f, std::abs ((float) row.amount) / 100.0f);
}

// Applies the sign that matrixAmountDepth drops: a negative amount turns the source upside down,
// so 0.25 becomes 0.75. Cadence rows and note events are exempt and keep x as it is.
float shapeMatrixSourceValue (const MatrixRow& row, float x) noexcept
{
    x = x > 0.0f ? std::min (x, 1.0f) : 0.0f;   // not a number counts as 0

    if (! MatrixSource::isCadence (row.sourceId) && ! isPatternNoteRow (row) && row.amount < 0)
        return 1.0f - x;

    return x;
}

//==============================================================================
namespace
{
    // Returns a reference to a generator that the snapshot does not own, so the evaluator's
    // generator must outlive the draw.
    juce::Random& generatorOf (const MatrixSourceSnapshot& snapshot) noexcept
    {
        if (snapshot.random != nullptr)
            return *snapshot.random;

        // A fixed seed per thread: evaluations without a generator of their own repeat.
        thread_local juce::Random fallback (0x5eed1234);
        // The fallback lives as long as its thread, so later calls continue its sequence and do
        // not start it again. Being thread_local, it needs no locking.
        return fallback;
    }
}

float nextMatrixRandom (const MatrixSourceSnapshot& snapshot) noexcept
{
    return generatorOf (snapshot).nextFloat();
}

int nextMatrixRandomInt (const MatrixSourceSnapshot& snapshot, int bound) noexcept
{
    // nextInt requires a positive bound. A smaller one returns 0 without drawing, which leaves the
    // generator's sequence where it was.
    return bound < 1 ? 0 : generatorOf (snapshot).nextInt (bound);
}
