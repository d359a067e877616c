/*
 * Turns matrix rows into changes of step entries, sequence settings and bank choices. A row's
 * value is read from the snapshot, or computed from the step for a cadence source, then usually
 * shaped, mapped to the row's range and blended into the old value by the row's depth. Rows aimed
 * at the same value act in list order, each starting from what the one before left. A separate
 * group of functions keeps the block indices inside the rows' ids in step with the list of blocks.
 */
#include "Engine/MatrixTargets.h"

#include "Model/MatrixModulation.h"
#include "Model/MatrixRouteEntry.h"
#include "Model/MatrixVocabulary.h"
#include "Model/SequenceSettings.h"
#include "Model/PatternBlockState.h"

#include <algorithm>
#include <cmath>

namespace
{
    int pitchClassOf (int note) noexcept
    {
        // The remainder of a negative number is negative in C++, so -1 gives -1 first and 11 after
        // the lift.
        return ((note % 12) + 12) % 12;
    }
}

// Gives the direction bank, 0 to 3, that takes a note. A negative entry means that the note
// follows the global bank. With MIDI transpose active the table is indexed by the pitch class
// itself, otherwise by the interval above the fundamental.
int laneForPitchClass (const SequenceSettings& settings, const PatternRuntimeState&, int note)
{
    const auto pc = pitchClassOf (note);

    if (settings.midiTransposeActive)
    {
        auto bank = settings.midiXposeDirBanks[(size_t) pc];

        if (bank < 0)
            bank = settings.globalDirBankIdx;

        if (bank < 0)
            bank = 0;

        return std::min (bank, 3);
    }

    const auto fundamental = std::clamp (settings.fundamentalPC, 0, 11);
    const auto interval = (pc - fundamental + 12) % 12;
    // The root has a bank of its own, so the table begins at interval 1. With fundamental 9, note
    // 60 has pitch class 0 and interval 3, and reads entry 2.
    const auto bank = interval == 0 ? settings.rootDirectionBank
                                    : settings.fixedKnobDirBanks[(size_t) (interval - 1)];

    if (bank >= 0)
        return std::min (bank, 3);

    return std::clamp (settings.globalDirBankIdx, 0, 3);
}

int effectiveRootPitchClass (const SequenceSettings& settings, const PatternRuntimeState& runtime)
{
    if (settings.midiTransposeActive)
        return pitchClassOf (runtime.referenceNote);

    return std::clamp (settings.fundamentalPC, 0, 11);
}

//==============================================================================
int mapKeyPositionToRange (int note, const MatrixRouteEntry& entry)
{
    const auto played = std::clamp (note, 0, 127);
    const auto a = std::clamp (entry.rangeLow, PianoKeys::lowest, PianoKeys::highest);
    const auto b = std::clamp (entry.rangeHigh, PianoKeys::lowest, PianoKeys::highest);
    // The row may hold its two ends in either order.
    const auto low = std::min (a, b);
    const auto high = std::max (a, b);

    const auto keySpan = (float) (PianoKeys::highest - PianoKeys::lowest);
    // A note beyond the piano's keys takes the position of the nearest end key, while the blend at
    // the end still starts from the note as played.
    const auto position = (float) (std::clamp (played, PianoKeys::lowest, PianoKeys::highest) - PianoKeys::lowest) / keySpan;
    // A negative amount mirrors the keyboard, so the highest key aims at the low end. The depth
    // below uses only the size of the amount.
    const auto place = entry.amount < 0 ? 1.0f - position : position;
    const auto goal = std::round ((float) (high - low) * place + (float) low);

    // The float keeps |amount| from overflowing for the most negative int.
    const auto depth = std::clamp (std::abs ((float) entry.amount) * 0.01f, 0.0f, 1.0f);
    // Note 60 with goal 72 and amount 50 moves half the way, to 66.
    return std::clamp ((int) std::round ((goal - (float) played) * depth + (float) played), 0, 127);
}

//==============================================================================
namespace
{
    /** The index at which the matrix knows a block that has none in the list. */
    constexpr int missingBlockIndex = 64;

    /** The last block index an id of each kind can hold and stay of its kind:
        10000 + index below 20000, 20000 + 100 index + lane below 30000. */
    constexpr int lastIndexInNoteId = 9999;
    constexpr int lastIndexInLaneId = 99;
    constexpr int lastIndexInMidiInId = 9999;

    /** Where `blockId` stands in `blockIds`, or missingBlockIndex when it is 0, absent,
        or at an index that `lastEncodable` says the row's id cannot hold. */
    int encodedBlockIndex (juce::int64 blockId, const std::vector<juce::int64>& blockIds, int lastEncodable)
    {
        if (blockId == 0)
            return missingBlockIndex;

        const auto found = std::find (blockIds.begin(), blockIds.end(), blockId);

        if (found == blockIds.end())
            return missingBlockIndex;

        const auto index = (int) std::distance (blockIds.begin(), found);
        return index <= lastEncodable ? index : missingBlockIndex;
    }

    juce::int64 idAtIndex (const std::vector<juce::int64>& blockIds, int index)
    {
        return juce::isPositiveAndBelow (index, (int) blockIds.size()) ? blockIds[(size_t) index] : 0;
    }

    // Rebuilds a pattern source's id from the block the row is bound to, so the row stays with its
    // block when the list is reordered. The block id is the lasting reference; the index inside
    // sourceId is derived from it anew on each call.
    void remapSource (MatrixRow& row, const std::vector<juce::int64>& blockIds, bool bindMissingIds)
    {
        using namespace MatrixSource;
        constexpr int lanesPerBlock = 100;

        const auto isNoteSource = row.sourceId >= firstPatternNote && row.sourceId < firstPatternCc;
        const auto isLaneSource = row.sourceId >= firstPatternCc && row.sourceId < firstPatternCc + 10000;

        if (! isNoteSource && ! isLaneSource)
        {
            // A leftover block id would keep a later binding from happening, since only an id of 0
            // is filled in.
            row.sourceBlockId = 0;
            return;
        }

        // The lane has to be read before sourceId is overwritten. With firstPatternCc at 20000, id
        // 20307 is index 3 and lane 7, and becomes 20507 once its block stands at index 5.
        const auto lane = isLaneSource ? (row.sourceId - firstPatternCc) % lanesPerBlock : 0;

        // A row that carries only an index gets its block id from that index. This must come
        // before the rebuild, which turns a block id of 0 into the missing index. An index outside
        // the list leaves the id at 0.
        if (bindMissingIds && row.sourceBlockId == 0)
            row.sourceBlockId = idAtIndex (blockIds, isNoteSource ? row.sourceId - firstPatternNote : (row.sourceId - firstPatternCc) / lanesPerBlock);

        // A lane source holds its block index in two digits: a block further down the
        // list counts as missing rather than turning the id into another kind of id.
        if (isNoteSource)
            row.sourceId = firstPatternNote + encodedBlockIndex (row.sourceBlockId, blockIds, lastIndexInNoteId);
        else
            row.sourceId = firstPatternCc + lanesPerBlock * encodedBlockIndex (row.sourceBlockId, blockIds, lastIndexInLaneId) + lane;
    }

    // Does for a block's MIDI input what remapSource does for a pattern source; there is no lane
    // to preserve, so the index is simply the distance from firstBlockMidiIn.
    void remapDestination (MatrixRow& row, const std::vector<juce::int64>& blockIds, bool bindMissingIds)
    {
        using namespace MatrixDestination;

        if (! isBlockMidiIn (row.destinationId))
        {
            row.destinationBlockId = 0;
            return;
        }

        if (bindMissingIds && row.destinationBlockId == 0)
            row.destinationBlockId = idAtIndex (blockIds, row.destinationId - firstBlockMidiIn);

        row.destinationId = firstBlockMidiIn + encodedBlockIndex (row.destinationBlockId, blockIds, lastIndexInMidiInId);
    }
}

// Brings both ends of each row in line with blockIds. With bindMissingIds set, the indices in rows
// without a block id are read as positions in blockIds, so they must still belong to that same
// list; after a reorder they would bind to the wrong blocks.
void remapMatrixRowEndpoints (std::array<MatrixRow, 64>& rows, const std::vector<juce::int64>& blockIds,
                              bool bindMissingIds)
{
    for (auto& row : rows)
    {
        remapSource (row, blockIds, bindMissingIds);
        remapDestination (row, blockIds, bindMissingIds);
    }
}

//==============================================================================
namespace
{
    constexpr float top = 0.99999994f;   // the largest float below 1

    // Rounds halves away from zero and saturates at 2 billion either way, because converting a
    // double outside int's range is undefined.
    int roundToInt (double v) noexcept
    {
        const auto r = std::round (v);

        // The negated comparison also catches NaN, which ends at the lower limit.
        if (! (r >= -2.0e9))
            return -2000000000;

        return r > 2.0e9 ? 2000000000 : (int) r;
    }

    /** The old value moved toward the target by the depth, rounded, within [lo, hi]. */
    int blend (int oldValue, int target, float depth, int lo, int hi) noexcept
    {
        // From 0 toward 127 at depth 0.5 the result is 63.5, which rounds to 64.
        return std::clamp (roundToInt ((double) std::round ((float) oldValue + (float) (target - oldValue) * depth)), lo, hi);
    }

    float unit (float x) noexcept
    {
        // NaN fails the comparison and becomes 0, as negative values do.
        return ! (x >= 0.0f) ? 0.0f : std::min (x, 1.0f);
    }

    /** A cadence row's given current value, or -1 when it has none. */
    float givenValue (const MatrixRow& row, int rowIndex, const float* values, int valueCount) noexcept
    {
        // A negative or NaN entry in the array means that no value was given for that row. The
        // result -1 lies outside 0..1, so the caller can tell it from a real value.
        if (! MatrixSource::isCadence (row.sourceId) || values == nullptr
            || rowIndex < 0 || rowIndex >= valueCount || ! (values[rowIndex] >= 0.0f))
            return -1.0f;

        return std::min (values[rowIndex], 1.0f);
    }

    /** The value of a row for a whole-pattern evaluation (bank choice, sequence targets). */
    float wholePatternValue (const MatrixRow& row, const MatrixSourceSnapshot& snapshot, int rowIndex,
                             int cycleLength, const float* values, int valueCount)
    {
        const auto given = givenValue (row, rowIndex, values, valueCount);

        if (given >= 0.0f)
            return given;

        if (MatrixSource::isCadence (row.sourceId))
        {
            // A cadence row is evaluated at step 0 with a fresh hold, so a random row draws a new
            // number on each call. No values are passed on, since a given one has already been
            // ruled out above.
            RandomStepHold hold;
            return matrixRowValueAtStep (row, snapshot, rowIndex, 0, cycleLength, hold, nullptr, 0);
        }

        return readMatrixSourceValue (snapshot, row.sourceId, row.sourceDetailId);
    }

    // The thresholds from 0.249 up lie just under the lengths in the table below, so a length
    // stored slightly low still finds its index. A length between two entries takes the lower one:
    // 3.0 gives index 5, which is 2.0.
    int durationIndexOf (float duration) noexcept
    {
        if (duration >= 7.99f) return 7;
        if (duration >= 3.99f) return 6;
        if (duration >= 1.99f) return 5;
        if (duration >= 0.99f) return 4;
        if (duration >= 0.49f) return 3;
        if (duration >= 0.249f) return 2;
        if (duration >= 0.124f) return 1;
        return 0;
    }

    // Entry i holds the length that durationIndexOf turns back into i, so the two must be changed
    // together.
    constexpr float durationOfIndex[] = { 0.0f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f };

    int stackNoteCount (const SequenceSettings& settings, int bank)
    {
        return std::clamp ((int) settings.stkBanks[(size_t) bank].entries.size(), 0, 8);
    }

    // Finds the stack bank a step plays, 0 to 11: the first slot wins, then stackBankA, then the
    // global bank, and last the selected one. That last choice is clamped, so the result can index
    // the banks without a further check.
    int stackBankInUse (const IntervalEntry& entry, const SequenceSettings& settings) noexcept
    {
        if (entry.stackBanks[0] >= 0)
            return std::min (entry.stackBanks[0], 11);

        if (entry.stackBankA >= 0)
            return std::min (entry.stackBankA, 11);

        if (settings.globalStkBankIdx >= 0 && settings.globalStkBankIdx <= 11)
            return settings.globalStkBankIdx;

        return std::clamp (settings.selectedStkBank, 0, 11);
    }

    // Uses the same two last choices as stackBankInUse, for rows that change the whole sequence
    // and so have no step to ask.
    int sequenceStackBank (const SequenceSettings& settings) noexcept
    {
        if (settings.globalStkBankIdx >= 0 && settings.globalStkBankIdx <= 11)
            return settings.globalStkBankIdx;

        return std::clamp (settings.selectedStkBank, 0, 11);
    }

    bool listsStep (const MatrixRow& row, int stepNumber) noexcept
    {
        // The clamp keeps a stored count that is out of range from reading past the array.
        const auto count = std::clamp (row.eventChoiceCount, 0, MatrixRow::maxEventChoices);

        for (int c = 0; c < count; ++c)
            if (row.eventChoices[(size_t) c] == stepNumber)
                return true;

        return false;
    }

    /** "Gate Length": the step's gate 0.1..1; a step that took the persisted gate takes its own. */
    void applyGateLength (IntervalEntry& entry, const MatrixRow& row, float x, float d)
    {
        // A negative override counts as a full gate. From there, a target of 0.2 at depth 0.5
        // gives 0.6.
        const auto old = entry.noteLengthOverride < 0.0f ? 1.0f : std::clamp (entry.noteLengthOverride, 0.1f, 1.0f);
        const auto t = (float) mapUnitToRowRange (row, 10, 100, x) * 0.01f;
        entry.noteLengthOverride = std::clamp (old + (t - old) * d, 0.1f, 1.0f);

        if (entry.gateMode == StepValueMode::follow)
            entry.gateMode = 1;
    }

    /** "Stack Bank": the step's first stack slot, set as the step's own. */
    void applyStackBank (IntervalEntry& entry, const MatrixRow& row, float x, float d)
    {
        // The blend starts from the step's own slot, and an unset slot counts as bank 0.
        // applyMatrixKeyTargets starts from the bank in use instead.
        const auto old = std::clamp (entry.stackBanks[0], 0, 11);
        const auto bank = blend (old, mapUnitToRowRange (row, 0, 11, x), d, 0, 11);
        entry.stackBanks[0] = bank;
        // Both fields get the same bank because stackBankInUse reads the slot first and falls back
        // to this one.
        entry.stackBankA = bank;
        entry.stackBankModes[0] = 1;
        entry.stackBankMode = 1;
        entry.stackBankCount = std::max (entry.stackBankCount, 1);
    }

    /** The one step record application of one acting row. */
    void applyStepTarget (IntervalEntry& entry, int stepIndex, const MatrixRow& row, float v)
    {
        using namespace MatrixDestination;

        // The shaped value x drives the range mappings, while v is kept for chooseAlternateIndex,
        // which works on the unshaped value.
        const auto x = shapeMatrixSourceValue (row, v);
        const auto d = matrixAmountDepth (row);

        switch (row.destinationId)
        {
            case velocity:
            {
                entry.velocity = blend (std::clamp (entry.velocity, 0, 127), mapUnitToRowRange (row, 0, 127, x), d, 0, 127);

                // Only the follow mode is replaced; a step with another mode keeps it.
                if (entry.velocityMode == StepValueMode::follow)
                    entry.velocityMode = 1;

                break;
            }

            case gateLength:
            case gateLengthAlt:
                applyGateLength (entry, row, x, d);
                break;

            case ratchetCount:
            {
                // A count of 0 or below is taken as one hit, so the blend starts inside 1..8.
                const auto old = entry.ratchetCount <= 0 ? 1 : std::min (entry.ratchetCount, 8);
                entry.ratchetCount = blend (old, mapUnitToRowRange (row, 1, 8, x), d, 1, 8);

                if (entry.ratchetCountMode == StepValueMode::follow)
                    entry.ratchetCountMode = 1;

                // The combined mode is derived from the count and timing modes, so it has to be
                // refreshed after either one changes, as the timing case below also does.
                entry.ratchetMode = std::max (entry.ratchetCountMode, entry.ratchetTimingMode);
                break;
            }

            case ratchetType:
            {
                entry.ratchetTiming = blend (std::clamp (entry.ratchetTiming, 1, 5), mapUnitToRowRange (row, 1, 5, x), d, 1, 5);

                if (entry.ratchetTimingMode == StepValueMode::follow)
                    entry.ratchetTimingMode = 1;

                entry.ratchetMode = std::max (entry.ratchetCountMode, entry.ratchetTimingMode);
                break;
            }

            case duration:
            {
                const auto target = std::min (mapUnitToRowRange (row, 0, 7, x), 7);
                // The blend moves through table indices, not lengths: from 0.25 (index 2) toward
                // 4.0 (index 6) at depth 0.5 it lands on index 4, a length of 1.0. Its limits of 0
                // and 7 also keep the table access in range.
                const auto index = blend (durationIndexOf (entry.noteDurationOverride), target, d, 0, 7);
                entry.noteDurationOverride = durationOfIndex[index];

                if (entry.durationMode == StepValueMode::follow)
                    entry.durationMode = 1;

                break;
            }

            case stackBank:
                applyStackBank (entry, row, x, d);
                break;

            case stackNoteGate:
            {
                // A step without a stack bank of its own is left alone. A stack bank row earlier
                // in the list sets both fields, so the order of the two rows decides whether this
                // one acts.
                if (entry.stackBankA < 0 && entry.stackBanks[0] < 0)
                    break;

                // An override outside 0..8 counts as 8, the largest gate.
                const auto old = entry.stackNoteGateOverride >= 0 && entry.stackNoteGateOverride <= 8 ? entry.stackNoteGateOverride : 8;
                entry.stackNoteGateOverride = blend (old, mapUnitToRowRange (row, 0, 8, x), d, 0, 8);
                break;
            }

            case alternateKnob:
            {
                // The row's event choices list step numbers from 1, hence the + 1. A mask of 1 or
                // less leaves at most the first alternate active, so there is nothing to choose.
                if (! listsStep (row, stepIndex + 1) || entry.alternatePlaybackMode != AlternateMode::fixed || entry.alternateActiveMask <= 1)
                    break;

                entry.alternateIndex = chooseAlternateIndex (row, entry, v);
                entry.alternateIndexMode = 1;
                break;
            }

            default:
                break;
        }
    }

    constexpr size_t maxHeldRows = 64;

    /** The destinations a step application changes. */
    struct StepDestinationSet
    {
        bool count (int d) const noexcept
        {
            using namespace MatrixDestination;
            // The first comparison takes in whatever ids lie between velocity and duration, so the
            // numbering of those constants matters here. stackArp is not among them;
            // applyMatrixKeyTargets handles it per step.
            return (d >= velocity && d <= duration) || d == stackBank || d == stackNoteGate || d == alternateKnob;
        }
    };

    constexpr StepDestinationSet stepDestinations {};
}

//==============================================================================
bool isActingMatrixRow (const MatrixRow& row, const MatrixSourceSnapshot& snapshot)
{
    // The event filter depends on the snapshot, so a row can act for one snapshot and not for
    // another.
    return row.isEffective() && passesEventDetailFilter (row, snapshot);
}

// Gives a row's value, 0 to 1, at one step. Source rows read the snapshot, and a given value takes
// precedence over a computed one. Otherwise the step is turned into n, the number of moves the
// cadence has made by then, and n into a random, round robin or pendulum value. Only the random
// branch keeps state, in `hold`, so the other two can be asked for steps in any order.
float matrixRowValueAtStep (const MatrixRow& row, const MatrixSourceSnapshot& snapshot, int rowIndex, int step,
                            int stepCount, RandomStepHold& hold, const float* values, int valueCount)
{
    if (! MatrixSource::isCadence (row.sourceId))
        return unit (readMatrixSourceValue (snapshot, row.sourceId, row.sourceDetailId));

    if (values != nullptr && rowIndex >= 0 && rowIndex < valueCount && values[rowIndex] >= 0.0f)
        return unit (std::min (values[rowIndex], 1.0f));

    // At least 1, so the divisions below are valid; 64 bits keep q * c from overflowing.
    const juce::int64 q = std::clamp (row.sourceDetail2Id, 1, 4096);
    const juce::int64 s = std::max (step, 0);
    const juce::int64 c = std::max (stepCount, 1);
    juce::int64 n = s;

    switch (row.sourceDetailId)
    {
        // With q = 4, steps 0 to 3 give n = 0 and step 4 gives 1.
        case MatrixSource::cadenceStepQty: n = s / q; break;
        case MatrixSource::cadenceSpecific:
        {
            // Moves once per cycle, on step q counted from 1, or on the last step if the cycle is
            // shorter. With q = 3 and c = 8, step 1 gives 0, step 2 gives 1 and step 10 gives 1 +
            // 1 = 2.
            const auto length = q <= c ? q : c;
            n = s / c + ((s % c) >= length - 1 ? 1 : 0);
            break;
        }
        // Moves once after every q whole cycles: with q = 2 and c = 8, n first becomes 1 at step
        // 16.
        case MatrixSource::cadenceRotation: n = s / (q * c); break;
        default: break;
    }

    if (row.sourceId == MatrixSource::random)
    {
        // A new number is drawn only when n changes, so the steps between two moves share one.
        // This needs a separate hold for each row, kept by the caller from step to step.
        if (! hold.valid || hold.position != (int) n)
        {
            hold.value = nextMatrixRandom (snapshot);
            hold.position = (int) n;
            hold.valid = true;
        }

        return unit (hold.value);
    }

    const auto [lo, hi] = getMatrixRowRange (row);
    const double w = (double) std::max (hi - lo, 0);

    if (w <= 0.0)
        return 0.0f;

    // For an alternate row the amount limits which alternates may be chosen, in
    // chooseAlternateIndex. It must not act as a step size or direction here, so such rows move up
    // one place at a time.
    const bool alternate = row.destinationId == MatrixDestination::alternateKnob;
    double t = 1.0;

    if (! alternate)
    {
        t = std::abs ((double) row.amount);

        // For these destinations the amount is a percentage of the w + 1 places in the range: with
        // w = 7 and amount 25 a move is 0.25 x 8 = 2 places. Elsewhere the amount is the number of
        // places itself.
        if (isPercentStepDestination (row.destinationId))
            t *= 0.01 * (w + 1.0);
    }

    if (t == 0.0)
        return 0.0f;

    if (row.sourceId == MatrixSource::roundRobin)
    {
        if (row.amount < 0 && ! alternate)
            t = -t;

        // Wrapping over w + 1 places gives both ends a turn: with w = 3 and t = 1 the positions
        // run 0, 1, 2, 3, 0.
        auto p = std::fmod ((double) n * t, w + 1.0);

        // fmod keeps the sign of its first argument. With w = 3 and t = -1 the first move gives
        // -1, which becomes 3, so a falling row goes from the bottom to the top and then down.
        if (p < 0.0)
            p += w + 1.0;

        // A fractional t can leave p between w and w + 1, which counts as the top.
        return unit ((float) (std::min (p, w) / w));
    }

    // Pendulum: n moves from the start.
    const bool down = row.amount < 0 && ! alternate;
    // A negative amount starts at the top and moves down first.
    double position = down ? w : 0.0;
    int direction = down ? -1 : 1;

    // The walk is made move by move because an overshoot stops at the end instead of being
    // reflected. With w = 5 and t = 2 the positions are 0, 2, 4, 5, 3, 1, 0, 2. The cost grows
    // with n.
    for (juce::int64 m = 0; m < n; ++m)
    {
        const auto u = position + direction * t;

        if (u >= w)
        {
            position = w;
            direction = -1;
        }
        else if (u <= 0.0)
        {
            position = 0.0;
            direction = 1;
        }
        else { position = u; }
    }

    return unit ((float) (position / w));
}

// Changes each step's record by the acting rows. Steps form the outer loop and rows the inner one,
// so within a step a row sees the results of earlier rows, and random numbers are drawn step by
// step rather than row by row.
void applyMatrixStepTargets (std::vector<IntervalEntry>& entries, MatrixRowList rows,
                             const MatrixSourceSnapshot& snapshot, const float* values, int valueCount)
{
    if (entries.empty() || rows.count <= 0)
        return;

    // The holds live on the stack: a step application allocates nothing.
    std::array<RandomStepHold, maxHeldRows> holds {};
    // Stays empty up to 64 rows; holdOf sends the rows beyond that here, by their place in the
    // whole list.
    std::vector<RandomStepHold> moreHolds ((size_t) std::max (0, rows.count - (int) maxHeldRows));
    const auto holdOf = [&] (int j) -> RandomStepHold& { return j < (int) maxHeldRows ? holds[(size_t) j] : moreHolds[(size_t) j - maxHeldRows]; };

    const auto count = (int) entries.size();

    // Whether a row acts, and the value of a row that reads a source, are the same at every step.
    std::vector<int> acting;
    acting.reserve ((size_t) rows.count);

    for (int j = 0; j < rows.count; ++j)
        if (isActingMatrixRow (rows[j], snapshot) && stepDestinations.count (rows[j].destinationId) != 0)
            acting.push_back (j);

    if (acting.empty())
        return;

    // Indexed by place in `acting`, not by row number. Cadence rows leave their entry at 0 and are
    // evaluated per step below.
    std::vector<float> sourceValues (acting.size(), 0.0f);

    for (size_t a = 0; a < acting.size(); ++a)
        if (const auto& row = rows[acting[a]]; ! MatrixSource::isCadence (row.sourceId))
            sourceValues[a] = unit (readMatrixSourceValue (snapshot, row.sourceId, row.sourceDetailId));

    for (int i = 0; i < count; ++i)
    {
        for (size_t a = 0; a < acting.size(); ++a)
        {
            const auto j = acting[a];
            const auto& row = rows[j];
            const auto v = MatrixSource::isCadence (row.sourceId)
                ? matrixRowValueAtStep (row, snapshot, j, i, count, holdOf (j), values, valueCount)
                : sourceValues[a];
            applyStepTarget (entries[(size_t) i], i, row, v);
        }
    }
}

// Applies the stack destinations to each step in a fixed order: the bank first, then arp and note
// gate, which take their starting values from the bank just chosen. The order of the rows
// therefore matters only among rows of the same destination.
void applyMatrixKeyTargets (std::vector<IntervalEntry>& entries, const SequenceSettings& settings, MatrixRowList rows,
                            const MatrixSourceSnapshot& snapshot, const float* values, int valueCount)
{
    using namespace MatrixDestination;

    if (entries.empty() || rows.count <= 0)
        return;

    std::array<RandomStepHold, maxHeldRows> holds {};
    std::vector<RandomStepHold> moreHolds ((size_t) std::max (0, rows.count - (int) maxHeldRows));
    const auto holdOf = [&] (int j) -> RandomStepHold& { return j < (int) maxHeldRows ? holds[(size_t) j] : moreHolds[(size_t) j - maxHeldRows]; };

    const auto count = (int) entries.size();

    for (int i = 0; i < count; ++i)
    {
        auto& entry = entries[(size_t) i];

        // Runs `apply` for the acting rows of one destination and reports whether there were any.
        // The overrides are written only then, so a step that no row touches keeps its unset
        // fields.
        const auto eachActing = [&] (int destination, auto&& apply) {
            bool acted = false;

            for (int j = 0; j < rows.count; ++j)
            {
                const auto& row = rows[j];

                if (row.destinationId != destination || ! isActingMatrixRow (row, snapshot))
                    continue;

                const auto v = matrixRowValueAtStep (row, snapshot, j, i, count, holdOf (j), values, valueCount);
                apply (row, shapeMatrixSourceValue (row, v), matrixAmountDepth (row));
                acted = true;
            }

            return acted;
        };

        auto bank = stackBankInUse (entry, settings);

        if (eachActing (stackBank, [&] (const MatrixRow& row, float x, float d) { bank = blend (bank, mapUnitToRowRange (row, 0, 11, x), d, 0, 11); }))
        {
            entry.stackBankCount = std::max (entry.stackBankCount, 1);
            entry.stackBanks[0] = bank;
            entry.stackBankA = bank;
            entry.stackBankModes[0] = 1;
            entry.stackBankMode = 1;
        }

        // Looked up again because the bank rows above may have given the step another bank.
        const auto inUse = stackBankInUse (entry, settings);
        const auto& stack = settings.stkBanks[(size_t) inUse];

        // The value 1001 lies outside -500..500 and marks a step without an arp time of its own,
        // which then starts from the bank's.
        auto arp = std::clamp (entry.arpMsOverride == 1001 ? stack.arpMs : entry.arpMsOverride, -500, 500);

        if (eachActing (stackArp, [&] (const MatrixRow& row, float x, float d) { arp = blend (arp, mapUnitToRowRange (row, -500, 500, x), d, -500, 500); }))
            entry.arpMsOverride = arp;

        const auto m = stackNoteCount (settings, inUse);
        // The step's own gate wins, then the bank's, then all m notes of the stack. The cut to m
        // below matters when the gate was set for a larger stack.
        auto gate = entry.stackNoteGateOverride >= 0 ? entry.stackNoteGateOverride
            : stack.gateCount >= 0                   ? stack.gateCount
                                                     : m;
        gate = std::min (gate, m);

        if (eachActing (stackNoteGate, [&] (const MatrixRow& row, float x, float d) { gate = blend (gate, mapUnitToRowRange (row, 0, m, x), d, 0, m); }))
            entry.stackNoteGateOverride = gate;
    }
}

namespace
{
    /** "Range": the range of the direction bank that takes the note. */
    void applyRangeRow (SequenceSettings& settings, const PatternRuntimeState& runtime, const MatrixRow& row, float x, float d)
    {
        // An earlier MIDI input row may have changed the current note, and with it the bank that
        // is edited here.
        auto k = runtime.currentNote < 0 ? std::clamp (settings.globalDirBankIdx, 0, 3)
                                         : laneForPitchClass (settings, runtime, runtime.currentNote);
        k = std::clamp (k, 0, 3);
        auto& bank = settings.dirBanks[(size_t) k];

        auto old = bank.rangeOctaves * 12 + bank.rangeSemitones;

        // A bank whose own range is below one semitone starts from the sequence's range.
        if (old < 1)
            old = settings.rangeOctaves * 12 + settings.rangeSemitones;

        old = std::clamp (old, 0, 96);

        // Squaring spreads the small ranges over more of the source's travel: 0.5 becomes 0.25.
        // Cadence rows are left out, so their evenly spaced places stay even.
        if (! MatrixSource::isCadence (row.sourceId))
            x = x * x;

        const auto r = blend (old, mapUnitToRowRange (row, 0, 96, x), d, 0, 96);
        // A range of 31 semitones is stored as 2 octaves and 7 semitones. The bank and the
        // sequence receive the same range.
        bank.rangeOctaves = r / 12;
        bank.rangeSemitones = r % 12;
        settings.rangeOctaves = r / 12;
        settings.rangeSemitones = r % 12;
    }

    /** "Offset" and its optimised form: the start offset among the cycle's `stepCount` steps. */
    void applyOffsetRow (SequenceSettings& settings, const MatrixRow& row, float x, float d, int stepCount, bool patternRows)
    {
        if (row.destinationId == MatrixDestination::offsetOptimized)
            settings.optimizeOffset = true;

        const auto N = std::max (stepCount, 1);
        // Offsets count from 1. Pattern rows and rows driven by a pattern note use their own
        // range; the others spread over the whole cycle: with N = 8 and x = 0.5, 3.5 rounds to 4
        // and the target is 5.
        const auto target = (patternRows || isPatternNoteRow (row))
            ? mapUnitToRowRange (row, 1, N, x)
            : std::clamp (roundToInt ((double) (N - 1) * (double) x) + 1, 1, N);
        const auto old = settings.rootStartOffset <= 0 ? 1 : std::min (settings.rootStartOffset, N);
        const auto result = blend (old, target, d, 1, N);

        settings.rootStartOffset = result;
        // The result also replaces the stored offsets, whatever they held before.
        settings.savedStartOffsets.fill (result);
        settings.midiTransposeStartOffsets.fill (result);
    }

    /** "Octave Shift": a semitone shift for the global rows a pattern note drives,
        a chosen semitone for rows with event choices, else the octave shift. */
    void applyOctaveShiftRow (SequenceSettings& settings, const MatrixRow& row, float v, float x, float d, bool patternRows)
    {
        if (! patternRows && isPatternNoteRow (row))
        {
            // This case sets the shift outright: neither the old shift nor the depth plays a part,
            // and the octaves are cleared so that they do not add to it.
            settings.midiOctaveShift = 0;
            settings.midiSemitoneShift = mapUnitToRowRange (row, -24, 24, x);
        }
        else if (row.eventChoiceCount > 0)
        {
            int c = 0;

            if (row.sourceId == MatrixSource::random)
            {
                const auto list = collectSemitoneChoices (row);
                const auto size = (int) list.size();
                // Each choice gets an equal share of 0..1: with three choices, 0.5 gives
                // floor(1.5) = 1. The cap below 1 and the limit of size - 1 keep a value of 1
                // inside the list.
                const auto index = std::min ((int) std::floor ((float) size * std::min (unit (v), top)), size - 1);
                c = list[(size_t) std::max (index, 0)];
            }
            else
            {
                c = pickSemitoneChoice (row, v);
            }

            // The octave shift is folded into semitones and then cleared so that it is not counted
            // twice: 2 semitones, 1 octave and a choice of 7 make 21.
            settings.midiSemitoneShift = std::clamp (settings.midiSemitoneShift + 12 * settings.midiOctaveShift + c, -96, 96);
            settings.midiOctaveShift = 0;
        }
        else
        {
            settings.midiOctaveShift = blend (std::clamp (settings.midiOctaveShift, -2, 2),
                                              mapUnitToRowRange (row, -2, 2, x), d, -2, 2);
        }
    }

    // patternBank, lane and stepReset are not listed because functions further down evaluate them
    // on their own.
    bool isSequenceDestination (int destination) noexcept
    {
        using namespace MatrixDestination;
        return isBlockMidiIn (destination) || destination == directionBank || destination == range
            || destination == offset || destination == offsetOptimized || destination == octShift
            || destination == stackArp || destination == stackNoteGate;
    }
}

// Applies the whole-pattern rows to the settings and the runtime note in list order. Later rows
// see earlier changes: while there is no current note, for example, a direction bank row decides
// which bank a following range row edits.
void applyMatrixSequenceTargets (SequenceSettings& settings, PatternRuntimeState& runtime, MatrixRowList rows,
                                 const MatrixSourceSnapshot& snapshot, int blockIndex, int cycleLength,
                                 bool patternRows, const float* values, int valueCount)
{
    using namespace MatrixDestination;

    // The starting note is the current one, else the reference note, else 0; a negative value
    // means there is none.
    int note = runtime.currentNote >= 0 ? runtime.currentNote : runtime.referenceNote >= 0 ? runtime.referenceNote
                                                                                           : 0;
    note = std::min (note, 127);

    for (int j = 0; j < rows.count; ++j)
    {
        const auto& row = rows[j];

        if (! isActingMatrixRow (row, snapshot) || ! isSequenceDestination (row.destinationId))
            continue;

        const auto destination = row.destinationId;
        const auto v = wholePatternValue (row, snapshot, j, cycleLength, values, valueCount);
        const auto x = shapeMatrixSourceValue (row, v);
        const auto d = matrixAmountDepth (row);

        if (isBlockMidiIn (destination))
        {
            // The destination id carries the index of the block it aims at, so rows meant for
            // other blocks are passed over here.
            if (destination - firstBlockMidiIn != blockIndex || MatrixSource::isPatternNote (row.sourceId))
                continue;

            // The target lies on the piano's keys by default, but the blend may end anywhere in
            // 0..127, since the old note can lie outside them.
            note = blend (note, mapUnitToRowRange (row, 21, 108, x), d, 0, 127);
            // Both notes are updated because laneForPitchClass is asked about the current note
            // while effectiveRootPitchClass reads the reference note.
            runtime.currentNote = note;
            runtime.referenceNote = note;
        }
        else if (destination == directionBank)
        {
            const auto bank = blend (std::clamp (settings.globalDirBankIdx, 0, 3), mapUnitToRowRange (row, 0, 3, x), d, 0, 3);
            settings.globalDirBankIdx = bank;
            settings.selectedDirBank = bank;
        }
        else if (destination == range)
        {
            applyRangeRow (settings, runtime, row, x, d);
        }
        else if (destination == offset || destination == offsetOptimized)
        {
            // Without a given cycle length the runtime's step count sets the highest offset.
            applyOffsetRow (settings, row, x, d, cycleLength > 0 ? cycleLength : runtime.stepCount, patternRows);
        }
        else if (destination == octShift)
        {
            applyOctaveShiftRow (settings, row, v, x, d, patternRows);
        }
        else if (destination == stackArp)
        {
            auto& bank = settings.stkBanks[(size_t) sequenceStackBank (settings)];
            bank.arpMs = blend (std::clamp (bank.arpMs, -500, 500), mapUnitToRowRange (row, -500, 500, x), d, -500, 500);
        }
        else if (destination == stackNoteGate && ! patternRows)
        {
            const auto b = sequenceStackBank (settings);
            auto& bank = settings.stkBanks[(size_t) b];
            const auto m = stackNoteCount (settings, b);
            // A gate count outside 0..m stands for the whole stack, so the blend starts from m.
            const auto old = bank.gateCount >= 0 && bank.gateCount <= m ? bank.gateCount : m;
            bank.gateCount = blend (old, mapUnitToRowRange (row, 0, m, x), d, 0, m);
        }
    }
}

// Picks a pattern bank, 0 to bankCount - 1. The rows move the choice away from fallbackBank one
// after another; with no acting row the clamped fallback is returned.
int evaluateMatrixPatternBankChoice (MatrixRowList rows, const MatrixSourceSnapshot& snapshot, int fallbackBank,
                                     int bankCount, const float* values, int valueCount)
{
    if (bankCount <= 1)
        return 0;

    const auto c = bankCount - 1;
    auto result = std::clamp (fallbackBank, 0, c);

    for (int j = 0; j < rows.count; ++j)
    {
        const auto& row = rows[j];

        if (row.destinationId != MatrixDestination::patternBank || ! isActingMatrixRow (row, snapshot))
            continue;

        const auto v = wholePatternValue (row, snapshot, j, 1, values, valueCount);
        result = blend (result, mapUnitToRowRange (row, 0, c, shapeMatrixSourceValue (row, v)), matrixAmountDepth (row), 0, c);
    }

    return result;
}

// Works like the bank choice, but starts from lane 0 and takes no given values, so cadence rows
// are computed for step 0.
int evaluateMatrixLaneChoice (MatrixRowList rows, const MatrixSourceSnapshot& snapshot, int laneCount)
{
    if (laneCount <= 1)
        return 0;

    int result = 0;

    for (int j = 0; j < rows.count; ++j)
    {
        const auto& row = rows[j];

        if (row.destinationId != MatrixDestination::lane || ! isActingMatrixRow (row, snapshot))
            continue;

        const auto v = wholePatternValue (row, snapshot, j, 1, nullptr, 0);
        result = blend (result, mapUnitToRowRange (row, 0, laneCount - 1, shapeMatrixSourceValue (row, v)),
                        matrixAmountDepth (row), 0, laneCount - 1);
    }

    return result;
}

bool matrixRowStepResetActive (const MatrixRow& row, float value)
{
    if (! row.isEffective() || row.destinationId != MatrixDestination::stepReset)
        return false;

    const auto a = std::clamp (row.rangeMin, 0, 1);
    const auto b = std::clamp (row.rangeMax, 0, 1);
    const auto lo = (float) std::min (a, b);
    const auto hi = (float) std::max (a, b);
    return (lo + (hi - lo) * shapeMatrixSourceValue (row, value)) * matrixAmountDepth (row) >= 0.5f;
}

bool matrixRowFiresStepReset (const MatrixRow& row, const MatrixSourceSnapshot& snapshot)
{
    if (row.destinationId != MatrixDestination::stepReset || ! isActingMatrixRow (row, snapshot))
        return false;

    float v;

    if (MatrixSource::isCadence (row.sourceId))
    {
        RandomStepHold hold;
        // The row index 0 has no effect, because it is only used to look up given values and none
        // are passed.
        v = matrixRowValueAtStep (row, snapshot, 0, 0, 1, hold, nullptr, 0);
    }
    else
    {
        v = readMatrixSourceValue (snapshot, row.sourceId, row.sourceDetailId);
    }

    return matrixRowStepResetActive (row, v);
}

// Returns the number, 1 to 4, of an active alternate. Bit k - 1 of the mask stands for alternate
// k, and the first one is forced on, so the list is not empty.
int chooseAlternateIndex (const MatrixRow& row, const IntervalEntry& entry, float value)
{
    auto mask = entry.alternateActiveMask < 0 ? 1 : std::min (entry.alternateActiveMask, 15);
    mask |= 1;

    std::array<int, 4> list {};
    int count = 0;
    // The amount is the highest alternate allowed: mask 13 marks 1, 3 and 4, and an amount of 3
    // leaves 1 and 3.
    const auto last = std::min (std::max (row.amount, 1), 4);

    for (int k = 1; k <= last; ++k)
        if ((mask & (1 << (k - 1))) != 0)
            list[(size_t) count++] = k;

    if (isPatternNoteRow (row))
        return list[(size_t) count - 1];

    const auto x = unit (value);
    // Random uses floor so that each alternate gets an equal share. Other sources round, so 0
    // gives the first and 1 the last.
    const auto index = row.sourceId == MatrixSource::random ? (int) std::floor ((float) count * std::min (x, top))
                                                            : roundToInt ((double) (count - 1) * (double) x);
    return list[(size_t) std::clamp (index, 0, count - 1)];
}

// Returns the row's distinct choices within -24..24 in rising order. 0 is always included, so
// callers can index the list without testing for an empty one.
std::vector<int> collectSemitoneChoices (const MatrixRow& row)
{
    std::vector<int> choices;
    const auto count = std::clamp (row.eventChoiceCount, 0, MatrixRow::maxEventChoices);

    for (int c = 0; c < count; ++c)
    {
        const auto v = row.eventChoices[(size_t) c];

        if (v >= -24 && v <= 24 && std::find (choices.begin(), choices.end(), v) == choices.end())
            choices.push_back (v);
    }

    if (std::find (choices.begin(), choices.end(), 0) == choices.end())
        choices.push_back (0);

    std::sort (choices.begin(), choices.end());
    return choices;
}

// The sign of the amount selects the upward or downward choices, and its size sets how many of
// them, counted outward from 0, can be reached.
int pickSemitoneChoice (const MatrixRow& row, float value)
{
    if (row.amount == 0)
        return 0;

    std::vector<int> list { 0 };

    for (const auto c : collectSemitoneChoices (row))
        if (c != 0 && (c > 0) == (row.amount > 0))
            list.push_back (c);

    // Sorting starts after the first element, so 0 stays in front as the choice for a value of 0.
    std::stable_sort (list.begin() + 1, list.end(), [] (int a, int b) { return std::abs (a) < std::abs (b); });

    const auto k = (int) list.size() - 1;
    const auto share = std::clamp (std::abs ((float) row.amount) * 0.01f, 0.0f, 1.0f);
    // With choices 3, 7 and 12 and amount 50, k is 3 and 1.5 rounds to a reach of 2. A value of
    // 0.5 then picks 3 and a value of 1 picks 7.
    const auto reach = std::min (k, roundToInt ((double) k * (double) share));

    if (reach == 0)
        return 0;

    return list[(size_t) std::min (roundToInt ((double) reach * (double) unit (value)), reach)];
}
