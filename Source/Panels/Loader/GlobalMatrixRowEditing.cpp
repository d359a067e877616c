/*
 * Turns what a global matrix row's controls show into the fields of a MatrixRow, and derives the
 * amount knob and the choice summary back from that row. commit first writes source and
 * destination, since amount, target, choices and range all depend on them; choices and range come
 * last because they also depend on the target pattern. applyDestinationRange, by contrast, refits
 * a row while it still holds its old destination, and stores the new one at the end. Chosen values
 * and their probabilities live in two parallel arrays in which just the first eventChoiceCount
 * entries count, so edits to them go through filterChoices, setChoices or sortChoicesWithNeutral.
 */
#include "Panels/Loader/GlobalMatrixRowEditing.h"

#include "Model/MatrixVocabulary.h"
#include "State/MatrixRowTree.h"

#include <algorithm>

namespace
{
    namespace Source = MatrixSource;
    namespace Destination = MatrixDestination;

    // In semitones, so two octaves either way.
    constexpr int octaveLimit = 24;
    // Stored behaviour ids are one lower than the item ids of their box, so item 4, "Toggle", is 3
    // here.
    constexpr int toggleBehaviour = 3;
    constexpr int maxChoices = MatrixRow::maxEventChoices;

    // A box without a selection reports 0; that and any other id below 2 is stored as 1.
    int atLeastOne (int id) noexcept { return id < 2 ? 1 : id; }

    // For these destinations the destination id already says what is driven, so the row must not
    // carry a separate target as well.
    bool namesItsOwnTarget (int destinationId) noexcept
    {
        return Destination::isBlockMidiIn (destinationId) || Destination::isPoolToggle (destinationId)
            || Destination::isMadrigalToggle (destinationId) || Destination::isGlobalRowAmount (destinationId);
    }

    // A block id of 0 means that no pattern has been picked, even if the type says pattern.
    bool targetsOnePattern (const MatrixRow& row) noexcept
    {
        return row.targetTypeId == MatrixTargetType::pattern && row.targetBlockId != 0;
    }

    // Resets the target fields as a group, so that switching from one target type to another
    // leaves no id of the earlier type behind.
    void clearTarget (MatrixRow& row) noexcept
    {
        row.targetTypeId = MatrixTargetType::allPatterns;
        row.targetBlockId = 0;
        row.targetMadrigalId = 0;
        row.targetZoneBlocks = { 0, 0, 0, 0 };
        row.targetZoneBlockCount = 0;
    }

    /** Sets the target the target box shows; an id that resolves to nothing leaves it. */
    void takeTarget (MatrixRow& row, int targetId, const GlobalMatrixScene& scene)
    {
        using namespace GlobalMatrixLists;

        // Target ids fall into consecutive bands for blocks, madrigals and zones, and the offset
        // within a band is a position in the scene's list. An id past the zone band, such as
        // missingTarget, matches no branch and the row keeps its target.
        if (targetId == targetAll)
        {
            clearTarget (row);
        }
        else if (targetId >= firstTargetBlock && targetId < firstTargetMadrigal)
        {
            const auto index = targetId - firstTargetBlock;

            // The position is checked before clearTarget runs; clearing first would lose the old
            // target when the id is stale.
            if (juce::isPositiveAndBelow (index, (int) scene.blocks.size()))
            {
                clearTarget (row);
                row.targetTypeId = MatrixTargetType::pattern;
                // The block's id is stored and not its position in the list, which is only
                // meaningful for this scene.
                row.targetBlockId = scene.blocks[(size_t) index].id;
            }
        }
        else if (targetId >= firstTargetMadrigal && targetId < firstTargetZone)
        {
            const auto index = targetId - firstTargetMadrigal;

            if (juce::isPositiveAndBelow (index, (int) scene.madrigals.size()))
            {
                clearTarget (row);
                row.targetTypeId = MatrixTargetType::madrigal;
                row.targetMadrigalId = scene.madrigals[(size_t) index].madrigalId;
            }
        }
        else if (targetId >= firstTargetZone && targetId < missingTarget)
        {
            const auto index = targetId - firstTargetZone;

            if (juce::isPositiveAndBelow (index, (int) scene.zones.size()))
            {
                // Works on a sorted copy, so the same set of blocks gives the same stored array
                // whatever order the zone lists them in. Blocks 9, 4 and 7 become { 4, 7, 9, 0 }
                // with a count of 3.
                auto ids = scene.zones[(size_t) index].blockIds;
                std::sort (ids.begin(), ids.end());
                clearTarget (row);
                row.targetTypeId = MatrixTargetType::zone;
                // The row has four slots; a larger zone keeps its four lowest block ids.
                row.targetZoneBlockCount = std::min ((int) ids.size(), 4);

                for (int k = 0; k < row.targetZoneBlockCount; ++k)
                    row.targetZoneBlocks[(size_t) k] = ids[(size_t) k];
            }
        }
    }

    /** Keeps the choices `keep` accepts, each value once, in their order. */
    template <typename Keep, typename Probability>
    void filterChoices (MatrixRow& row, Keep keep, Probability probabilityOf)
    {
        // Compacts both arrays in place. Since kept is at most i, a write can't overwrite an entry
        // that has yet to be read. With 3, 5, 3, 9 and a test that accepts values up to 5, the
        // result is 3, 5 and a count of 2.
        int kept = 0;

        for (int i = 0; i < row.eventChoiceCount; ++i)
        {
            const auto value = row.eventChoices[(size_t) i];
            // Searches just the part already kept, so the first occurrence of a duplicate survives
            // along with its probability.
            const auto seen = std::find (row.eventChoices.begin(), row.eventChoices.begin() + kept, value)
                != row.eventChoices.begin() + kept;

            if (seen || ! keep (value))
                continue;

            // The probability moves to the same slot as its value; kept may only advance after
            // both are written.
            row.eventChoiceProbabilities[(size_t) kept] = probabilityOf (row.eventChoiceProbabilities[(size_t) i]);
            row.eventChoices[(size_t) kept++] = value;
        }

        // Slots behind the last kept choice go back to 100, so a choice appended later doesn't
        // inherit an old probability.
        for (int i = kept; i < maxChoices; ++i)
            row.eventChoiceProbabilities[(size_t) i] = 100;

        row.eventChoiceCount = kept;
    }

    int clampedProbability (int probability) noexcept { return juce::jlimit (0, 100, probability); }

    bool holdsChoice (const MatrixRow& row, int value) noexcept
    {
        // The search stops at eventChoiceCount because the slots behind it can still hold values
        // from an earlier, longer list.
        return std::find (row.eventChoices.begin(), row.eventChoices.begin() + row.eventChoiceCount, value)
            != row.eventChoices.begin() + row.eventChoiceCount;
    }

    // Replaces the whole list. Values beyond maxChoices are dropped, and a missing probability
    // counts as 100: values 1, 2, 3 with probabilities 40, 120 end up with 40, 100, 100.
    void setChoices (MatrixRow& row, const std::vector<int>& values, const std::vector<int>& probabilities = {})
    {
        GlobalMatrixRowEditing::clearChoices (row);
        row.eventChoiceCount = std::min ((int) values.size(), maxChoices);

        for (int i = 0; i < row.eventChoiceCount; ++i)
        {
            row.eventChoices[(size_t) i] = values[(size_t) i];
            row.eventChoiceProbabilities[(size_t) i] = i < (int) probabilities.size()
                ? clampedProbability (probabilities[(size_t) i])
                : 100;
        }
    }

    void sortChoicesWithNeutral (MatrixRow& row)
    {
        // The neutral 0 is added only while a slot is free; a full list is sorted as it is.
        if (! holdsChoice (row, 0) && row.eventChoiceCount < maxChoices)
            row.eventChoices[(size_t) row.eventChoiceCount++] = 0;

        std::sort (row.eventChoices.begin(), row.eventChoices.begin() + row.eventChoiceCount);
        // Sorting moves the values without their probabilities, so the old pairing no longer holds
        // and the defaults are restored.
        fillDefaultChoiceProbabilities (row.eventChoiceProbabilities);
    }

    std::vector<int> alternateSteps (const std::vector<XYLoader::AlternateStepTargetInfo>& targets)
    {
        std::vector<int> steps;

        for (const auto& target : targets)
            steps.push_back (target.step);

        return steps;
    }

    bool contains (const std::vector<int>& values, int value)
    {
        return std::find (values.begin(), values.end(), value) != values.end();
    }

    // Only positive values need a sign added, as the number itself brings the minus; 0 stays bare.
    juce::String signedText (int value)
    {
        return (value > 0 ? "+" : "") + juce::String (value);
    }

    juce::String choiceText (int destinationId, int value)
    {
        // Octave shifts are chosen in semitones, so they are shown as signed numbers and bypass
        // the destination's own value text.
        return destinationId == Destination::octShift ? signedText (value) : getMatrixTargetValueText (destinationId, value);
    }

    // Range for a destination that the box shows but the row may not hold yet. Toggles count what
    // they can switch between, and the rest is left to valueRange.
    std::pair<int, int> destinationRange (const MatrixRow& row, int destinationId, const GlobalMatrixScene& scene)
    {
        if (Destination::isBlockMidiIn (destinationId))
            return { 21, 108 };

        if (Destination::isPoolToggle (destinationId))
        {
            const auto& pool = scene.pools[(size_t) (destinationId - Destination::firstPoolToggle)];
            // Each set bit in the mask is one external channel and counts as a source. With two
            // bits set and three listed blocks, one of which has left the scene, the range is
            // 1..4.
            int sources = juce::countNumberOfBits ((juce::uint32) pool.sourceExternalChannelMask);

            for (const auto id : pool.sources)
                if (scene.findBlock (id) != nullptr)
                    ++sources;

            // An empty pool still yields 1..1, which keeps the upper bound from falling below the
            // lower one for the jlimit calls that use it.
            return { 1, std::max (1, sources) };
        }

        if (Destination::isMadrigalToggle (destinationId))
        {
            const auto index = destinationId - Destination::firstMadrigalToggle;
            // A toggle whose madrigal isn't in the scene counts as having one member, giving 1..1.
            const auto members = juce::isPositiveAndBelow (index, (int) scene.madrigals.size())
                ? (int) scene.madrigals[(size_t) index].members.size()
                : 1;
            return { 1, std::max (1, members) };
        }

        // valueRange reads the destination from the row, so it gets a copy with the shown one and
        // the caller's row stays untouched.
        MatrixRow shown (row);
        shown.destinationId = destinationId;
        return GlobalMatrixRowEditing::valueRange (shown, scene);
    }
}

//==============================================================================
std::vector<XYLoader::AlternateStepTargetInfo> GlobalMatrixEditContext::alternateTargetsOfRow (const MatrixRow& row) const
{
    // Calling an empty std::function would throw, so an unset callback is treated like a pattern
    // without alternates.
    if (! targetsOnePattern (row) || alternateTargetsOf == nullptr)
        return {};

    return alternateTargetsOf (row.targetBlockId);
}

juce::String GlobalMatrixAmountKnob::textFor (const MatrixRow& row, int knobValue) const
{
    switch (kind)
    {
        case Kind::alternates:
            return "A" + juce::String (juce::jlimit (1, 4, knobValue));

        // The knob holds a position counted from 1 in the choice list, not a value. With choices
        // -12, 0, 7 on an octave shift, position 3 reads "+7". The empty list must be caught
        // first, since jlimit needs an upper bound of at least 1.
        case Kind::toggleChoice:
            if (row.eventChoiceCount == 0)
                return "-";

            return choiceText (row.destinationId,
                               row.eventChoices[(size_t) (juce::jlimit (1, row.eventChoiceCount, knobValue) - 1)]);

        case Kind::steppedPercent:
            return knobValue == 0 ? juce::String ("-") : signedText (knobValue) + "%";

        case Kind::steppedValue:
            return knobValue == 0 ? juce::String ("-") : signedText (knobValue);

        // These two share the unsigned text below, in which 0 reads "-".
        case Kind::octaveShift:
        case Kind::plain:
            break;
    }

    return knobValue == 0 ? juce::String ("-") : juce::String (knobValue);
}

//==============================================================================
namespace GlobalMatrixRowEditing
{
    bool isEventRow (const MatrixRow& row) noexcept
    {
        return Source::isPatternNote (row.sourceId) && Source::isNoteDetail (row.sourceDetailId);
    }

    // The excluded destinations have ranges made of notes, pool sources or madrigal members, and
    // their rows get no toggle-choice knob in amountKnob.
    bool isEventChoiceRow (const MatrixRow& row) noexcept
    {
        return isEventRow (row)
            && ! Destination::isBlockMidiIn (row.destinationId)
            && ! Destination::isPoolToggle (row.destinationId)
            && ! Destination::isMadrigalToggle (row.destinationId);
    }

    bool isOctaveShiftRoute (const MatrixRow& row) noexcept
    {
        return targetsOnePattern (row) && row.destinationId == Destination::octShift && ! isEventRow (row);
    }

    bool isSteppingSource (int sourceId) noexcept { return Source::isCadence (sourceId); }

    void clearChoices (MatrixRow& row) noexcept
    {
        row.eventChoiceCount = 0;
        fillDefaultChoiceProbabilities (row.eventChoiceProbabilities);
    }

    // The first matching rule wins: semitones for event-driven octave shifts, then the target
    // port's cycle for offsets, then the destination's general range.
    std::pair<int, int> valueRange (const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        if (isEventRow (row) && row.destinationId == Destination::octShift)
            return { -octaveLimit, octaveLimit };

        if ((row.destinationId == Destination::offset || row.destinationId == Destination::offsetOptimized)
            && targetsOnePattern (row))
        {
            // An offset can't go beyond the cycle of the port that holds the pattern: a
            // cycleLength of 16 gives 1..16, and 0 gives 1..1. If no port is found, the general
            // range applies.
            if (const auto* port = scene.findPortOfBlock (row.targetBlockId))
                return { 1, std::max (1, port->cycleLength) };
        }

        return getMatrixTargetRange (row.destinationId);
    }

    int highestAlternateCount (const MatrixRow& row, const GlobalMatrixEditContext& context)
    {
        if (row.destinationId != Destination::alternateKnob)
            return 1;

        int highest = 1;

        // Each count is limited to 1..4 before the comparison, so counts of 2 and 7 give 4. A
        // pattern without targets gives 1, which callers can use directly as an upper bound.
        for (const auto& target : context.alternateTargetsOfRow (row))
            highest = std::max (highest, juce::jlimit (1, 4, target.alternateCount));

        return highest;
    }

    namespace
    {
        void takeSource (MatrixRow& row, const GlobalMatrixControlValues& controls)
        {
            row.sourceId = atLeastOne (controls.sourceId);

            // A stepping source uses both detail fields: the cadence goes into the first and the
            // quantity from the detail box into the second. Other sources use just the first, and
            // the second falls back to 1.
            if (isSteppingSource (row.sourceId))
            {
                row.sourceDetailId = atLeastOne (controls.cadenceId);
                row.sourceDetail2Id = atLeastOne (controls.detailId);
            }
            else
            {
                // While a row waits for a controller its box shows "Learn": the row keeps the
                // controller it had, so that no reader ever meets the box's own id.
                if (! (row.sourceId == Source::midiCc && controls.detailId == Source::ccDetailLearn))
                    row.sourceDetailId = atLeastOne (controls.detailId);

                row.sourceDetail2Id = 1;
            }
        }

        // Needs the row's source, destination and behaviour to be in place, as together they
        // decide what the amount means.
        void takeAmount (MatrixRow& row, const GlobalMatrixControlValues& controls, const GlobalMatrixEditContext& context)
        {
            const auto knob = juce::roundToInt (controls.amount);

            // Here the amount is an alternate number from 1 to the highest count. With a highest
            // count of 3, a knob at 5 stores 3, and one at 0 or below stores 1.
            if (row.destinationId == Destination::alternateKnob)
                row.amount = knob > 0 ? std::min (knob, std::max (1, highestAlternateCount (row, context))) : 1;
            else if (isEventRow (row) && row.eventBehaviorId == toggleBehaviour)
                row.amount = knob > 0 ? std::min (knob, std::max (1, row.eventChoiceCount)) : 1;
            else if (! isEventRow (row))
                row.amount = juce::jlimit (-100, 100, knob);

            if (isEventRow (row))
                row.eventSelectionMethodId = 1;
        }

        /** The ids of the blocks the row's source and destination name, and its target. */
        void takeBlocksAndTarget (MatrixRow& row, const GlobalMatrixControlValues& controls, const GlobalMatrixScene& scene)
        {
            // Pattern-note sources have one id per pattern, while the ids from 20000 to 29999 give
            // each pattern a group of 100, so 20350 belongs to pattern index 3. Any other source
            // gives -1.
            const auto patternIndex = Source::isPatternNote (row.sourceId) ? row.sourceId - Source::firstPatternNote
                : row.sourceId >= 20000 && row.sourceId <= 29999           ? (row.sourceId - 20000) / 100
                                                                           : -1;
            if (patternIndex < 0)
                row.sourceBlockId = 0;
            else if (patternIndex < (int) scene.blocks.size())
                row.sourceBlockId = scene.blocks[(size_t) patternIndex].id;

            if (Destination::isBlockMidiIn (row.destinationId))
            {
                const auto index = row.destinationId - Destination::firstBlockMidiIn;

                // As with the source, an index the scene doesn't hold leaves the stored block id
                // alone.
                if (index < (int) scene.blocks.size())
                    row.destinationBlockId = scene.blocks[(size_t) index].id;

                clearTarget (row);
            }
            else
            {
                row.destinationBlockId = 0;

                if (namesItsOwnTarget (row.destinationId))
                    clearTarget (row);
                else
                    takeTarget (row, controls.targetId, scene);
            }
        }

        /** Keeps the chosen values the row's destination offers; returns its value range. */
        std::pair<int, int> keepOfferedChoices (MatrixRow& row, const GlobalMatrixEditContext& context)
        {
            // Has to run after the target is stored, because the alternate steps and the cycle
            // length both come from the target pattern.
            auto [lo, hi] = valueRange (row, context.scene);

            if (row.destinationId == Destination::alternateKnob)
            {
                lo = 1;
                hi = highestAlternateCount (row, context);
                const auto steps = alternateSteps (context.alternateTargetsOfRow (row));
                // Only event rows keep individual probabilities for their alternate steps; on
                // other rows they go back to 100.
                const auto eventRow = isEventRow (row);
                filterChoices (
                    row, [&] (int value) { return contains (steps, value); },
                    [eventRow] (int probability) { return eventRow ? clampedProbability (probability) : 100; });
            }
            else if (isOctaveShiftRoute (row))
            {
                lo = -octaveLimit;
                hi = octaveLimit;
                filterChoices (
                    row, [] (int value) { return std::abs (value) <= octaveLimit; }, clampedProbability);
                // Runs after the filter, so duplicates and values beyond two octaves don't take up
                // the slot that 0 may need.
                sortChoicesWithNeutral (row);
            }
            else if (isEventRow (row) && row.eventChoiceCount > 0)
            {
                // The bounds are copied with init captures, since a lambda can't capture
                // structured bindings by plain name before C++20. A row without chosen values
                // skips this branch and stays empty.
                filterChoices (
                    row, [lo = lo, hi = hi] (int value) { return value >= lo && value <= hi; },
                    clampedProbability);
            }

            return { lo, hi };
        }
    }

    void commit (MatrixRow& row, const GlobalMatrixControlValues& controls, const GlobalMatrixEditContext& context)
    {
        takeSource (row, controls);
        row.destinationId = atLeastOne (controls.destinationId);

        // Item ids count from 1 and stored behaviours from 0. Without a selection the row keeps
        // its behaviour.
        if (controls.behaviourItemId > 0)
            row.eventBehaviorId = juce::jlimit (0, 3, controls.behaviourItemId - 1);

        takeAmount (row, controls, context);
        takeBlocksAndTarget (row, controls, context.scene);

        const auto [lo, hi] = keepOfferedChoices (row, context);
        // Passes the row's own value back through the limiter, so a stored persistence outside the
        // permitted values is corrected on each commit.
        takePersistence (row, row.eventPersistence);

        // These rows have a fixed range, so the range knobs are ignored.
        if (row.destinationId == Destination::alternateKnob || isOctaveShiftRoute (row))
        {
            row.rangeMin = lo;
            row.rangeMax = hi;
        }
        else
        {
            // A knob that isn't shown counts as the end of the range. The maximum is lifted to the
            // minimum if they cross: within 1..16, knobs at 12 and 5 store 12..12.
            row.rangeMin = juce::jlimit (lo, hi, controls.rangeMin.value_or (lo));
            row.rangeMax = std::max (row.rangeMin, juce::jlimit (lo, hi, controls.rangeMax.value_or (hi)));
        }
    }

    namespace
    {
        /** An octave shift row keeps its shifts within two octaves: a new row offers every
            semitone, a row without choices the octaves of its range. */
        void applyOctaveShiftRange (MatrixRow& row, bool isNew, bool changed)
        {
            // Comes before the count is tested, so a row whose choices all lie outside two octaves
            // is handled below like a row without choices.
            filterChoices (
                row, [] (int value) { return std::abs (value) <= octaveLimit; }, clampedProbability);

            if (isNew)
            {
                std::vector<int> all;

                for (int semitone = -octaveLimit; semitone <= octaveLimit; ++semitone)
                    all.push_back (semitone);

                setChoices (row, all);

                // Only a real change of destination sets the full amount; a reset on the same
                // destination keeps the amount the row has.
                if (changed)
                    row.amount = 100;
            }
            else if (row.eventChoiceCount > 0)
            {
                sortChoicesWithNeutral (row);
            }
            else
            {
                std::vector<int> octaves;
                // Here the row's range is read as octaves, in either order, and limited to two
                // each way: -1..1 gives -12, 0, 12. It must be read before the range is
                // overwritten with semitones below.
                const auto from = juce::jlimit (-2, 2, std::min (row.rangeMin, row.rangeMax));
                const auto to = juce::jlimit (-2, 2, std::max (row.rangeMin, row.rangeMax));

                for (int octave = from; octave <= to; ++octave)
                    octaves.push_back (12 * octave);

                setChoices (row, octaves);
            }

            fillDefaultChoiceProbabilities (row.eventChoiceProbabilities);
            row.rangeMin = -octaveLimit;
            row.rangeMax = octaveLimit;
        }
    }

    std::pair<int, int> applyDestinationRange (MatrixRow& row, int shownDestinationId, bool reset,
                                               const GlobalMatrixEditContext& context)
    {
        const auto destination = atLeastOne (shownDestinationId);
        // Compared before the row receives its new destination at the end; after that the change
        // could no longer be seen.
        const auto changed = destination != row.destinationId;
        const auto isNew = reset || changed;
        const auto [lo, hi] = destinationRange (row, destination, context.scene);

        // The checks on targets and routes read the row's destination, so they are given this copy
        // while the row still has the old one.
        MatrixRow shown (row);
        shown.destinationId = destination;

        if (destination == Destination::alternateKnob)
        {
            const auto steps = alternateSteps (context.alternateTargetsOfRow (shown));
            const auto highest = highestAlternateCount (shown, context);

            if (isNew)
            {
                setChoices (row, steps);
                row.eventBehaviorId = 0;
                row.amount = highest;
            }
            else
            {
                filterChoices (
                    row, [&] (int value) { return contains (steps, value); }, clampedProbability);
                // An amount below 1 isn't a valid alternate number and becomes the highest one.
                // With a highest count of 3, amounts of 0 and 4 both give 3, while 2 stays.
                row.amount = std::min (highest, row.amount < 1 ? highest : row.amount);
            }

            row.rangeMin = 1;
            row.rangeMax = highest;
        }
        else if (isOctaveShiftRoute (shown))
        {
            applyOctaveShiftRange (row, isNew, changed);
        }
        else if (isNew)
        {
            row.rangeMin = lo;
            row.rangeMax = hi;
        }
        else
        {
            // The destination is unchanged, so the existing range is kept and merely fitted into
            // bounds that may have shrunk, for instance with a shorter cycle.
            row.rangeMin = juce::jlimit (lo, hi, row.rangeMin);
            row.rangeMax = std::max (row.rangeMin, juce::jlimit (lo, hi, row.rangeMax));
        }

        row.destinationId = destination;
        return { lo, hi };
    }

    // The order of the tests matters: an alternate, octave shift or toggle row gets its own knob
    // even when its source is a stepped one.
    GlobalMatrixAmountKnob amountKnob (const MatrixRow& row, const GlobalMatrixEditContext& context)
    {
        using Kind = GlobalMatrixAmountKnob::Kind;
        GlobalMatrixAmountKnob knob;
        const auto stepped = row.sourceId == Source::roundRobin || row.sourceId == Source::pendulum;
        const auto d = row.destinationId;

        if (d == Destination::alternateKnob)
        {
            const auto highest = highestAlternateCount (row, context);
            // With a single alternate or no chosen steps there is nothing to select, so the knob
            // is shown but can't be turned.
            knob = { Kind::alternates, 1, highest, std::min (highest, row.amount < 1 ? highest : row.amount),
                     highest >= 2 && row.eventChoiceCount > 0 };
        }
        else if (isOctaveShiftRoute (row))
        {
            knob = { Kind::octaveShift, -100, 100, juce::jlimit (-100, 100, row.amount), row.sourceId != Source::random };
        }
        else if (isEventChoiceRow (row) && row.eventBehaviorId == toggleBehaviour)
        {
            // At least 1, so the knob's range stays valid for an empty list; the last field then
            // disables it.
            const auto count = std::max (1, row.eventChoiceCount);
            knob = { Kind::toggleChoice, 1, count, juce::jlimit (1, count, row.amount), row.eventChoiceCount > 0 };
        }
        else if (stepped && ((d >= Destination::velocity && d <= Destination::gateLengthAlt) || d == Destination::range || d == Destination::stackArp || Destination::isPatternRowAmount (d) || Destination::isGlobalRowAmount (d)))
        {
            knob = { Kind::steppedPercent, -100, 100, juce::jlimit (-100, 100, row.amount), true };
        }
        else if (stepped)
        {
            const auto [lo, hi] = valueRange (row, context.scene);
            // Half the number of values, in both directions: a range of 1..16 gives -8..8. A range
            // with one value would give 0, so 1 is the least.
            const auto reach = std::max (1, (hi - lo + 1) / 2);
            knob = { Kind::steppedValue, -reach, reach, juce::jlimit (-reach, reach, row.amount), true };
        }
        else
        {
            knob = { Kind::plain, -100, 100, juce::jlimit (-100, 100, row.amount),
                     ! isEventRow (row) && row.sourceId != Source::random };
        }

        return knob;
    }

    // Up to twelve values are spelled out and longer lists give just their number. Octave shifts
    // of -12, 0 and 12 read "Selected: -12, 0, +12".
    juce::String describeMatrixChoices (const MatrixRow& row, int destinationId)
    {
        if (row.eventChoiceCount == 0)
            return "Choose which destination values are valid for this Pattern-note event";

        if (row.eventChoiceCount > 12)
            return juce::String (row.eventChoiceCount) + " destination values selected";

        juce::StringArray texts;

        for (int i = 0; i < row.eventChoiceCount; ++i)
            texts.add (choiceText (destinationId, row.eventChoices[(size_t) i]));

        return "Selected: " + texts.joinIntoString (", ");
    }

    void prepareForPage (MatrixRow& row, const GlobalMatrixScene& scene)
    {
        resetRetiredMatrixRow (row);

        // For a void pattern, only velocity and octave shift remain possible. Any other
        // destination is dropped along with its block, choices and behaviour, which would have no
        // meaning without it.
        if (GlobalMatrixLists::targetsVoidPattern (row, scene) && row.destinationId != Destination::none
            && row.destinationId != Destination::velocity && row.destinationId != Destination::octShift)
        {
            row.destinationId = Destination::none;
            row.destinationBlockId = 0;
            clearChoices (row);
            row.eventBehaviorId = 0;
        }

        if (isEventRow (row) && row.eventSelectionMethodId == 0)
        {
            std::vector<int> values;

            // Lists the whole range, whichever end is stored as the minimum, until the list is
            // full: 5 and 2 give 2, 3, 4, 5. Setting the method to 1 afterwards keeps a later page
            // build from replacing choices made since.
            for (int value = std::min (row.rangeMin, row.rangeMax);
                 value <= std::max (row.rangeMin, row.rangeMax) && (int) values.size() < maxChoices; ++value)
                values.push_back (value);

            setChoices (row, values);
            row.eventSelectionMethodId = 1;
        }

        row.scopeId = 2;
    }

    void takeAlternateChoices (MatrixRow& row, const std::vector<int>& steps, const std::vector<int>& probabilities)
    {
        setChoices (row, steps, probabilities);
    }

    // Values beyond two octaves are pulled to the limit, so 30 becomes 24. That can create
    // duplicates, which commit removes for an octave shift route, adding the neutral 0 if there is
    // room.
    void takeOctaveShiftChoices (MatrixRow& row, const std::vector<int>& semitones)
    {
        std::vector<int> clamped;

        for (const auto semitone : semitones)
            clamped.push_back (juce::jlimit (-octaveLimit, octaveLimit, semitone));

        setChoices (row, clamped);
        row.rangeMin = -octaveLimit;
        row.rangeMax = octaveLimit;
    }

    void takeEventChoices (MatrixRow& row, const std::vector<int>& values, const std::vector<int>& probabilities)
    {
        const auto toggle = row.eventBehaviorId == toggleBehaviour;
        std::optional<int> remembered;

        // A toggle's amount is a position, which would point at another value once the list
        // changes. The value itself is therefore remembered before setChoices overwrites it.
        if (toggle && row.eventChoiceCount > 0)
            remembered = row.eventChoices[(size_t) (juce::jlimit (1, row.eventChoiceCount, row.amount) - 1)];

        setChoices (row, values, probabilities);

        if (! toggle)
            return;

        const auto end = row.eventChoices.begin() + row.eventChoiceCount;
        const auto found = remembered ? std::find (row.eventChoices.begin(), end, *remembered) : end;

        // With choices 2, 5, 9 and an amount of 2, the remembered value is 5; in a new list 5, 9,
        // 11 it comes first, so the amount becomes 1. If the value is gone, the position stays but
        // is limited to the new count.
        if (found != end)
            row.amount = (int) (found - row.eventChoices.begin()) + 1;
        else
            row.amount = row.eventChoiceCount == 0 ? 1 : std::min (row.eventChoiceCount, std::max (1, row.amount));
    }

    void takePersistence (MatrixRow& row, int persistence) noexcept
    {
        // -1 is a value of its own and passes unchanged; everything else is limited, so -5 becomes
        // 0 and 40 becomes 16.
        row.eventPersistence = persistence == -1 ? -1 : juce::jlimit (0, maxPersistence, persistence);
    }

    MatrixRow pastedRow (const MatrixRow& copied, int rowIndex) noexcept
    {
        MatrixRow row (copied);

        // Each row's amount has its own destination id, so only the one that belongs to rowIndex
        // is dropped. Amounts of other rows remain valid destinations.
        if (row.destinationId == Destination::firstGlobalRowAmount + rowIndex)
            row.destinationId = Destination::none;

        return row;
    }

    int learnedDetail (int controllerNumber) noexcept
    {
        // Details count from 1 and controllers from 0, so controller 0 is stored as 1 and 127 as
        // 128. A negative number, meaning no controller, also gives 1.
        return controllerNumber < 0 ? 1 : juce::jlimit (1, 128, controllerNumber + 1);
    }
}
