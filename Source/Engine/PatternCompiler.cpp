/*
 * Compiles a pattern by walking its interval steps from a start note and collecting the visited
 * notes as motions. walkPattern runs the phases in a fixed order, with a WalkResult carrying the
 * working state between them and a CompiledStepSequence receiving the output. Step collection,
 * cycle length and start offset come first, since the prefix sums, start note and range walk
 * depend on them; the direction bank then reorders the finished motions. When the walk succeeds,
 * compilePattern hands both records to emitSteps. clockStepBeats stands apart and converts clock
 * bank settings into a step length.
 */
#include "Engine/PatternCompiler.h"
#include "Engine/PatternCompilerDetail.h"

#include "Engine/MatrixTargets.h"
#include "Model/PatternBlockState.h"

#include <algorithm>
#include <numeric>

using namespace PatternCompilerDetail;

namespace
{
    // Takes 64 bits so that sums of notes, ranges and offsets reach the clamp before they are
    // narrowed to int.
    int clampNote (int64_t note) noexcept
    {
        return (int) std::clamp<int64_t> (note, lowestNote, highestNote);
    }

    // Results are compared with startNote % 12, so negative pitches must land in 0..11 too; a
    // plain % would turn -1 into -1 instead of 11.
    int pitchClassOf (int64_t note) noexcept
    {
        return (int) wrapIndex (note, 12);
    }

    //==============================================================================
    // Phase 1: the steps and the template step.
    bool collectSteps (const CompileArguments& args, WalkResult& walk)
    {
        if (args.intervalSteps.empty())
        {
            walk.steps.reserve (args.intervals.size());
            walk.sources.reserve (args.intervals.size());

            for (auto interval : args.intervals)
            {
                IntervalEntry step;
                step.semitones = interval;
                walk.steps.push_back (step);
                // Source -1 means that no interval step stands behind this step. Each branch fills
                // sources in parallel with steps, because later phases index both with the same
                // position.
                walk.sources.push_back (-1);
            }
        }
        else
        {
            // The first entry is the template and is not walked, so a list holding just that entry
            // yields no steps.
            walk.templateStep = args.intervalSteps.front();
            walk.steps.assign (args.intervalSteps.begin() + 1, args.intervalSteps.end());
            walk.sources.reserve (args.intervalSteps.size() - 1);

            // Sources are indexes into intervalSteps, not into walk.steps: four entries give
            // sources 1, 2, 3 for steps 0, 1, 2.
            for (size_t k = 1; k < args.intervalSteps.size(); ++k)
                walk.sources.push_back ((int) k);
        }

        // Later phases divide by the number of steps, so an empty list has to end the compile
        // here.
        return ! walk.steps.empty();
    }

    // Phase 2: steps until the pitch class returns.
    int computeCycleLength (const std::vector<IntervalEntry>& steps)
    {
        // One pass through the steps moves the pitch class by sum mod 12, and it returns after 12
        // / gcd(12, remainder) passes. Steps 4, 4 sum to 8, the gcd is 4, so three passes or 6
        // steps; steps 4, 3 sum to 7 and need twelve passes, 24 steps.
        int64_t sum = 0;

        for (const auto& step : steps)
            sum += step.semitones;

        const auto size = (int64_t) steps.size();
        const auto remainder = (int) wrapIndex (sum, 12);
        const auto length = remainder == 0 ? size : size * 12 / std::gcd (12, remainder);
        return (int) std::clamp<int64_t> (length, 1, std::numeric_limits<int>::max());
    }

    // Phase 3: the start offset of the trigger note rotates the steps.
    int64_t applyStartOffset (const CompileArguments& args, int cycleLength, WalkResult& walk)
    {
        const auto note = walk.note;

        if (note < 0)
            return 0;

        const auto& settings = args.settings;
        const auto pc = note % 12;
        // Offsets count from 1, so 1 means that the walk starts at the first step unrotated.
        int offset = 1;

        if (settings.midiTransposeActive)
        {
            // The cycle length is the upper limit because offsets beyond it would repeat positions
            // of the same cycle.
            offset = std::clamp (settings.midiTransposeStartOffsets[(size_t) pc], 1, cycleLength);
        }
        else
        {
            // A fundamental outside 0..11 leaves the key without an offset.
            const auto interval = (int) (((int64_t) pc - settings.fundamentalPC + 12) % 12);

            // The root has its own setting, so the saved array starts at distance 1. Note 64 with
            // fundamental 0 has distance 4 and reads savedStartOffsets[3].
            if (interval == 0)
                offset = std::clamp (settings.rootStartOffset, 1, cycleLength);
            else if (interval >= 1 && interval <= 11)
                offset = std::clamp (settings.savedStartOffsets[(size_t) (interval - 1)], 1, cycleLength);
        }

        const auto n = offset - 1;

        if (n <= 0)
            return 0;

        const auto size = (int64_t) walk.steps.size();
        int64_t pitchOffset = 0;

        // Adds up the steps that the offset jumps over, going round the list as often as needed.
        // Steps 4, 3 with offset 4 give n = 3 and a pitch offset of 4 + 3 + 4 = 11.
        for (int64_t j = 0; j < n; ++j)
            pitchOffset += walk.steps[(size_t) (j % size)].semitones;

        if (! args.intervalSteps.empty())
        {
            // The last step jumped over is the one that leads to the new start note, so its entry
            // becomes the template. This lookup needs the unrotated sources and must stay ahead of
            // the rotation.
            const auto source = walk.sources[(size_t) ((n - 1) % size)];

            // collectSteps numbers the interval steps 1 .. size - 1 when there are any.
            jassert (source >= 1 && source < (int) args.intervalSteps.size());

            if (source >= 0 && source < (int) args.intervalSteps.size())
                walk.templateStep = args.intervalSteps[(size_t) source];
        }

        // Full passes leave the order as it was, so only the remainder rotates, although
        // pitchOffset includes the full passes.
        const auto shift = (size_t) (n % size);

        if (shift > 0)
        {
            // Both vectors rotate by the same amount, otherwise a step would be paired with
            // another step's source.
            std::rotate (walk.steps.begin(), walk.steps.begin() + (std::ptrdiff_t) shift, walk.steps.end());
            std::rotate (walk.sources.begin(), walk.sources.begin() + (std::ptrdiff_t) shift, walk.sources.end());
        }

        // Keeps the full number of skipped steps, not the remainder used for rotating.
        walk.rotation = n;
        return pitchOffset;
    }

    // Phase 5: the start note.
    int computeStartNote (const CompileArguments& args, const WalkResult& walk, int64_t pitchOffset)
    {
        const auto& settings = args.settings;
        int64_t base = 0;

        if (settings.midiTransposeActive)
        {
            // In this mode the reference note replaces the saved octave and the fundamental as the
            // base.
            base = clampNote (args.runtime.referenceNote);
        }
        else
        {
            int64_t octave = settings.savedStartingOctave;

            // Octave 9 is a code for following the trigger note: note 60 gives 60 / 12 - 1 = 4,
            // which is also the value used without a note.
            if (octave == 9)
                octave = walk.note >= 0 ? walk.note / 12 - 1 : 4;

            // The extra 12 turns an octave number into a note number: fundamental 0 in octave 4
            // gives b = 48 and base 60. If that is still below the range, one more octave is
            // added.
            const int64_t b = (int64_t) args.fundamental + 12 * octave;
            const auto upOneFits = b + 12 >= lowestNote;
            base = upOneFits ? b + 12 : b + 24;

            // Too high a base drops by one octave, which keeps its pitch class; the clamp below
            // handles what still lies outside.
            if (base > highestNote)
                base = upOneFits ? b : b + 12;

            base = clampNote (base);
        }

        // Moves the start to the pitch that the unrotated steps would have reached after the
        // skipped ones.
        auto x = base + pitchOffset;

        if (settings.optimizeOffset)
        {
            // The octave search aims at the unshifted base, or at the reference note when MIDI
            // transpose is active.
            const int64_t target = settings.midiTransposeActive ? clampNote (args.runtime.referenceNote) : base;
            x = foldIntoRange (x);

            // Moves by octaves while that brings x strictly closer to the target, so the loop must
            // end. With target 60, 71 moves to 59, while 66 stays because 54 is equally far away.
            for (;;)
            {
                const auto distance = std::abs (x - target);

                if (x - 12 >= lowestNote && std::abs (x - 12 - target) < distance)
                    x -= 12;
                else if (x + 12 <= highestNote && std::abs (x + 12 - target) < distance)
                    x += 12;
                else
                    break;
            }
        }
        else
        {
            x = foldIntoRange (x);
        }

        // The user shifts come after the octave search, which could otherwise undo an octave
        // shift. They can leave the note range, hence the final fold.
        if (settings.midiTransposeActive)
            x += (int64_t) settings.midiOctaveShift * 12 + settings.midiSemitoneShift;

        return foldIntoRange (x);
    }

    // Builds one walked note. Skip is false because walkInsideRange leaves skipped steps out of
    // the motions altogether; the start note uses source 0 and number 0.
    PatternMotion makeMotion (int pitch, int wrapped, bool rest, int sourceIndex, int number, bool cycleEnd)
    {
        PatternMotion motion;
        motion.pitch = pitch;
        motion.wrapped = wrapped;
        motion.rest = rest;
        motion.skip = false;
        motion.sourceIndex = sourceIndex;
        motion.number = number;
        motion.cycleEnd = cycleEnd;
        return motion;
    }

    /** The note of the pitch's pitch class inside lo..hi nearest the start
        note (the start note, clamped, when that class has none within two octaves). */
    int64_t wrapIntoRange (int64_t pitch, int startNote, int lo, int hi)
    {
        const auto pc = pitchClassOf (pitch);

        // Searches outward and tries the upper candidate first, so a tie goes up. With start 60
        // and range 55..65, pitch 67 becomes 55, found at distance 5.
        for (int d = 0; d < 24; ++d)
            for (auto candidate : { startNote + d, startNote - d })
                if (pitchClassOf (candidate) == pc && candidate >= lo && candidate <= hi)
                    return candidate;

        return startNote < lo ? lo : std::min (startNote, hi);
    }

    // Phase 6: the walk inside lo..hi.
    void walkInsideRange (CompiledStepSequence& sequence, const WalkResult& walk,
                          WalkMethod method, int lo, int hi, int cut)
    {
        const auto startNote = sequence.startNote;
        const auto startPC = startNote % 12;
        const auto size = (int) walk.steps.size();
        // The limit includes the start note, so a cycle of 6 with a cut of 2 emits 4 notes.
        const auto stepsToEmit = std::max (1, sequence.cycleLength - cut);
        const auto stopsAtCycleEnd = method != WalkMethod::fill;

        sequence.motions.push_back (makeMotion (startNote, 0, false, 0, 0, false));
        sequence.returnPitches.insert (startNote);

        int emitted = 1;
        int64_t pitch = startNote;
        int wrapped = 0;
        int position = 0;

        // The bound matters for fill, which does not stop at the cycle end: steps that sum to zero
        // may stay in range forever.
        for (int k = 1; k <= maxWalkSteps; ++k)
        {
            const auto& step = walk.steps[(size_t) position];
            pitch += step.semitones;
            // Both tests are needed. The start pitch class can turn up in the middle of a pass,
            // and a finished pass can end on another class: steps 4, 3 from 60 stand on 67 after
            // one pass.
            const auto cycleEnd = (k % size == 0) && pitchClassOf (pitch) == startPC;
            const auto skipRest = step.skipRest;

            if (stopsAtCycleEnd)
            {
                // With a cut the return note is left out as well, and returnNote stays unset.
                if (cycleEnd && cut > 0)
                    break;

                // Skipped steps and the cycle end pass this limit, so the walk can still reach the
                // return note after the last counted note.
                if (skipRest != 1 && ! cycleEnd && emitted >= stepsToEmit)
                    break;
            }

            if (pitch < lo || pitch > hi)
            {
                if (method != WalkMethod::finish)
                    break;

                // The walk continues from the moved pitch. Its pitch class is normally unchanged,
                // so the cycle end test still works, and wrapped stays 1 for the rest of the walk.
                pitch = wrapIntoRange (pitch, startNote, lo, hi);
                wrapped = 1;
            }

            // Read the source before position moves on to the next step.
            const auto source = walk.sources[(size_t) position];
            position = (position + 1) % size;
            const auto note = (int) pitch;

            if (skipRest == 1)
            {
                // A skipped step has already moved the pitch. It adds no motion, but if it closes
                // the cycle its note is still recorded as the return.
                if (cycleEnd)
                {
                    sequence.returnPitches.insert (note);

                    if (stopsAtCycleEnd)
                    {
                        sequence.returnNote = note;
                        break;
                    }

                    // Fill may return several times and keeps the first return note.
                    if (sequence.returnNote < 0)
                        sequence.returnNote = note;
                }

                continue;
            }

            // Finish numbers a note by its place in the walk, the other methods by notes emitted.
            // If the second step is skipped, the third gets number 3 under finish and 2 otherwise.
            const auto number = method == WalkMethod::finish ? k : emitted;

            if (cycleEnd)
            {
                sequence.returnPitches.insert (note);

                // Only the first return to the start pitch class is the cycle end.
                const auto first = sequence.returnNote < 0;
                sequence.motions.push_back (makeMotion (note, wrapped, skipRest == 2, source, number, stopsAtCycleEnd || first));

                if (first || stopsAtCycleEnd)
                    sequence.returnNote = note;

                if (stopsAtCycleEnd)
                    break;

                // Only fill gets here: it passes the cycle end and runs on to the edge of the
                // range.
                ++emitted;
                continue;
            }

            sequence.motions.push_back (makeMotion (note, wrapped, skipRest == 2, source, number, false));
            ++emitted;
        }
    }

    // Phase 7: one cycle from the start note, without the cut.
    void fillCyclePitches (CompiledStepSequence& sequence, const WalkResult& walk)
    {
        const auto size = walk.steps.size();
        int64_t pitch = sequence.startNote;
        sequence.cyclePitches.push_back (sequence.startNote);

        // Runs through the step that closes the cycle, so a single step of 12 from 60 gives 60 and
        // 72. The pattern's range and its wrapping play no part; only the note limits end it
        // early.
        for (int64_t j = 0; j < sequence.cycleLength; ++j)
        {
            const auto& step = walk.steps[(size_t) j % size];
            pitch += step.semitones;

            if (pitch < lowestNote || pitch > highestNote)
                break;

            // A skipped step contributes no pitch, but its interval still counts towards the
            // following ones.
            if (step.skipRest != 1)
                sequence.cyclePitches.push_back ((int) pitch);
        }
    }

    // Phase 8: the direction bank reorders the motions.
    void reorderByDirection (const CompileArguments& args, CompiledStepSequence& sequence, const WalkResult& walk)
    {
        const auto& bank = args.settings.dirBanks[(size_t) walk.directionBank];

        if (sequence.motions.empty() || bank.stepKnobCount < 1)
            return;

        // A random order with several direction steps is not settled at compile time;
        // setSequenceFields sets directionEnabled for it unless jumpEnabled applies. A single step
        // leaves nothing to draw and is reordered below.
        if (walk.direction.order == DirectionOrder::random && bank.stepKnobCount != 1)
            return;

        // The same condition sets jumpEnabled in setSequenceFields, so the motions keep their
        // walked order.
        if (args.perStepDirection && args.bankMode == BankStepMode::rowPerStep)
            return;

        // The order can be shorter or longer than the motions, dropping some and repeating others:
        // four motions with one direction step of 2 give positions 0, 2.
        const auto order = directionOrder (walk.direction, (int) sequence.motions.size(), nullptr);
        std::vector<PatternMotion> reordered;
        reordered.reserve (order.size());

        for (auto position : order)
            reordered.push_back (sequence.motions[(size_t) position]);

        sequence.motions = std::move (reordered);
    }
}

//==============================================================================
namespace PatternCompilerDetail
{
    int foldIntoRange (int64_t note) noexcept
    {
        // Adding 11 rounds the octave count up. A note 3 above the limit drops 12, one exactly 12
        // above lands on the limit, and one 13 above drops 24.
        if (note > highestNote)
            note -= (note - highestNote + 11) / 12 * 12;
        else if (note < lowestNote)
            note += (lowestNote - note + 11) / 12 * 12;

        return (int) std::min<int64_t> (note, highestNote);
    }

    // A pendulum does not repeat its two end steps: four steps read 0 1 2 3 2 1, a period of 6.
    int DirectionReader::period() const noexcept
    {
        return order == DirectionOrder::pendulum && count > 1 ? 2 * count - 2 : count;
    }

    int DirectionReader::indexAt (int64_t turn) const noexcept
    {
        switch (order)
        {
            case DirectionOrder::backward:
                return count - 1 - (int) (turn % count);

            case DirectionOrder::pendulum:
            {
                if (count == 1)
                    return 0;

                const auto p = period();
                // On the way back the index mirrors: with four steps and a period of 6, turn 5
                // gives 6 - 5 = 1.
                const auto j = (int) (turn % p);
                return j >= count ? p - j : j;
            }

            // Correct for a single direction step; with several, directionOrder draws the index
            // itself when it is given a random source.
            case DirectionOrder::random:
                return 0;

            case DirectionOrder::forward:
            default:
                return (int) (turn % count);
        }
    }

    std::vector<int> directionOrder (const DirectionReader& reader, int count, juce::Random* random)
    {
        // Position 0 is present even for a count below 1, so a caller with an empty list must not
        // index with the result, which is why reorderByDirection returns early.
        std::vector<int> order { 0 };

        if (count < 1)
            return order;

        // The walk sets up 1..8 direction steps; every read order divides by the count.
        jassert (reader.count >= 1 && reader.count <= (int) reader.values.size());

        const auto period = reader.period();
        const auto limit = std::max<int64_t> ((int64_t) count * reader.count * 2 + 8, (int64_t) count + 8);
        std::vector<bool> visited;

        if (random == nullptr)
        {
            // A state is the position together with the turn within the period, because the same
            // position continues differently when another direction step is next.
            visited.assign ((size_t) count * (size_t) period, false);
            visited[0] = true;
        }

        int64_t position = 0;

        for (int64_t t = 0; t < limit; ++t)
        {
            const auto j = random != nullptr ? random->nextInt (reader.count) : reader.indexAt (t);
            // Direction steps are relative moves that wrap around the list: -1 from position 0
            // among five lands on 4.
            position = wrapIndex (position + reader.values[(size_t) j], count);

            if (random != nullptr)
            {
                // Random draws have no repeating state to detect, so the order ends once it holds
                // count positions.
                if ((int) order.size() >= count)
                    break;
            }
            else
            {
                // Uses the turn about to be read. With a period of 2, arriving at position 3 on
                // turn 0 gives key 3 * 2 + 1 = 7.
                const auto key = (size_t) position * (size_t) period + (size_t) ((t + 1) % period);

                // Every state has exactly one predecessor, so the first repeat is the starting
                // state. The position is not added again, and the order can loop without doubling
                // its start.
                if (visited[key])
                    break;

                visited[key] = true;
            }

            order.push_back ((int) position);
        }

        return order;
    }

    /** Phase 4: the direction bank that takes the note, with its read order
        and direction steps; returns the range in semitones and the walk method. */
    std::pair<int64_t, WalkMethod> readDirectionBank (const CompileArguments& args, WalkResult& walk)
    {
        const auto& settings = args.settings;
        // A trigger note picks its bank by pitch class, and without a note the global bank
        // applies. The clamp keeps the value usable as an index.
        walk.directionBank = std::clamp (walk.note >= 0 ? laneForPitchClass (settings, args.runtime, walk.note)
                                                        : settings.globalDirBankIdx,
                                         0, 3);
        const auto& bank = settings.dirBanks[(size_t) walk.directionBank];

        auto range = (int64_t) settings.rangeOctaves * 12 + settings.rangeSemitones;
        const auto bankRange = (int64_t) bank.rangeOctaves * 12 + bank.rangeSemitones;

        // A bank other than the selected one brings its own range if that is positive; otherwise
        // the lane's range stays. Two octaves and 3 semitones make 27.
        if (walk.directionBank != std::clamp (settings.selectedDirBank, 0, 3) && bankRange > 0)
            range = bankRange;

        const auto method = walkMethodOf (bank.loopState);
        // When a looping pattern closes on its return note, that note would sound next to the
        // start note of the next pass, so setSequenceFields leaves it out of the count.
        walk.dropDoubledEnd = settings.sustainState == SustainState::codeOf (PlayMode::loopOn) && method != WalkMethod::fill;

        walk.direction.order = directionOrderOf (bank.directionState);

        if (bank.stepKnobCount <= 0)
        {
            // Without direction steps the reader moves on by one each turn, whatever its order.
            walk.direction.count = 1;
            walk.direction.values[0] = 1;
        }
        else
        {
            walk.direction.count = std::min (bank.stepKnobCount, (int) bank.stepValues.size());
            std::copy (bank.stepValues.begin(), bank.stepValues.end(), walk.direction.values.begin());
        }

        return { range, method };
    }

    /** Phase 9: the sequence fields the engine reads beside the steps. */
    void setSequenceFields (const CompileArguments& args, CompiledStepSequence& sequence, const WalkResult& walk)
    {
        const auto& bank = args.settings.dirBanks[(size_t) walk.directionBank];
        int passNotes = 0;

        // Counts the motions after reordering, which may have repeated or dropped some of them.
        for (const auto& motion : sequence.motions)
            if (! (walk.dropDoubledEnd && motion.cycleEnd))
                ++passNotes;

        sequence.passNoteCount = std::max (1, passNotes);
        sequence.compiledSteps.clear();
        sequence.midiVelocityEnabled = args.midiVelocityEnabled;
        sequence.jumpEnabled = args.perStepDirection && args.bankMode == BankStepMode::rowPerStep;
        sequence.directionEnabled = ! sequence.jumpEnabled && bank.stepKnobCount > 1
            && directionOrderOf (bank.directionState) == DirectionOrder::random;
        sequence.directionMode = std::clamp (bank.directionState, (int) DirectionOrder::forward, (int) DirectionOrder::random);
        // Unlike the reader's count, this one stays 0 when the bank has no direction steps.
        sequence.directionCount = std::clamp (bank.stepKnobCount, 0, 8);

        // These offsets are limited to -12..12, while the reader used for reordering takes the
        // bank's values as they are.
        for (int k = 0; k < sequence.directionCount; ++k)
            sequence.directionOffsets[(size_t) k] = std::clamp (bank.stepValues[(size_t) k], -12, 12);
    }

    // Fills sequence and walk phase by phase; false means there is nothing to emit, either for
    // lack of steps or because the range is negative.
    bool walkPattern (const CompileArguments& args, CompiledStepSequence& sequence, WalkResult& walk)
    {
        if (! collectSteps (args, walk))
            return false;

        sequence.cycleLength = computeCycleLength (walk.steps);

        walk.note = args.runtime.currentNote;
        const auto pitchOffset = applyStartOffset (args, sequence.cycleLength, walk);

        // Must follow the rotation. Steps 4, 3 give sums 0, 4, 7, and cycleSum is the move of one
        // pass through the list, not of the whole cycle.
        walk.prefixSums.assign (walk.steps.size() + 1, 0);

        for (size_t k = 0; k < walk.steps.size(); ++k)
            walk.prefixSums[k + 1] = walk.prefixSums[k] + walk.steps[k].semitones;

        walk.cycleSum = walk.prefixSums.back();

        // Phase 4: direction bank, range, method and read order.
        const auto [range, method] = readDirectionBank (args, walk);

        const auto rowCount = args.bankRows != nullptr ? (int) args.bankRows->size() : 0;
        // Limits the rows in use to those that exist; without bank rows the count is 0.
        walk.stepCount = std::clamp (args.stepCount, 0, rowCount);

        sequence.startNote = computeStartNote (args, walk, pitchOffset);

        // Phase 6: the walk.
        if (range == 0)
        {
            // Range 0 plays just the start note and returns before the cycle pitches and sequence
            // fields are filled.
            walk.singleNote = true;
            sequence.motions.push_back (makeMotion (sequence.startNote, 0, false, 0, 0, false));
            sequence.returnPitches.insert (sequence.startNote);
            return true;
        }

        const auto lo = clampNote (sequence.startNote - range);
        const auto hi = clampNote (sequence.startNote + range);

        // A negative range turns the limits around: -5 from 60 gives lo 65 and hi 55. The start
        // note is then reset to -1.
        if (lo >= hi)
        {
            sequence.startNote = -1;
            return false;
        }

        // At least the start note survives the cut.
        const auto cut = std::clamp (args.cutCount, 0, sequence.cycleLength - 1);
        walkInsideRange (sequence, walk, method, lo, hi, cut);
        fillCyclePitches (sequence, walk);
        reorderByDirection (args, sequence, walk);

        // Runs after the reordering because the pass count depends on the final motions.
        setSequenceFields (args, sequence, walk);
        return true;
    }
}

//==============================================================================
CompiledStepSequence compilePattern (const std::vector<int32_t>& intervals,
                                     const std::vector<IntervalEntry>& intervalSteps,
                                     int32_t fundamental,
                                     const SequenceSettings& settings,
                                     const PatternRuntimeState& runtime,
                                     int32_t bankMode,
                                     const std::vector<IntervalEntry>* bankRows,
                                     int32_t stepCount,
                                     bool usesDirection,
                                     int32_t foldCount,
                                     int32_t cutCount,
                                     bool perStepDirection,
                                     bool midiVelocityEnabled,
                                     const std::vector<IntervalEntry>* alternative2,
                                     const std::vector<IntervalEntry>* alternative3,
                                     const std::vector<IntervalEntry>* alternative4)
{
    // The record is filled by position, so its field order has to match this list. It holds
    // references, which stay valid for the duration of the call.
    return compilePattern (PatternCompileArguments { intervals, intervalSteps, fundamental, settings, runtime, bankMode, bankRows, stepCount, usesDirection, foldCount, cutCount, perStepDirection, midiVelocityEnabled, { alternative2, alternative3, alternative4 } });
}

CompiledStepSequence compilePattern (const PatternCompileArguments& args)
{
    CompiledStepSequence sequence;
    WalkResult walk;

    // After a failed walk the sequence is returned without emitting steps, though fields such as
    // cycleLength may already be set.
    if (walkPattern (args, sequence, walk))
        emitSteps (args, sequence, walk);

    return sequence;
}

double clockStepBeats (const ClockBankSettings& bank, int stepCount)
{
    if (bank.clockModeState == ClockMode::linesPerBeat)
    {
        static constexpr double beatUnits[] { 4.0, 2.0, 1.0 };
        // Unit 3 with 4 reads gives 1.0 / 4 = 0.25 quarter notes; reads below 1 count as 1.
        return beatUnits[std::clamp (bank.clockLpbBeatUnit, 1, 3) - 1] / std::max (1, bank.clockReadValue);
    }

    if (bank.clockModeState == ClockMode::fit)
    {
        static constexpr double spans[] { 32.0, 16.0, 8.0, 4.0, 2.0 };
        const auto span = spans[std::clamp (bank.clockFitValue, 0, 4)];
        const auto reads = std::clamp (bank.clockReadValue, 1, 32);
        int64_t n = std::max (1, stepCount);
        int setCircles = 0;

        for (int k = 0; k < reads; ++k)
            setCircles += bank.clockCircles[(size_t) k] ? 1 : 0;

        // With no circle set, the span is simply divided by the step count.
        if (setCircles > 0)
        {
            // Spread the steps over the set circles only: walk the circles
            // cyclically until n set circles are counted.
            const auto fullTurns = (n - 1) / setCircles;
            // Dividing n - 1 keeps remaining at 1 or more, so a last circle is always left to
            // find. With 4 reads, circles 0 and 2 set and 5 steps, there are 2 full turns and 1
            // remaining: position 0, n = 2 * 4 + 0 + 1 = 9.
            auto remaining = n - fullTurns * setCircles;
            int position = 0;

            for (; position < reads; ++position)
                if (bank.clockCircles[(size_t) position] && --remaining == 0)
                    break;

            n = fullTurns * reads + position + 1;
        }

        return span / (double) n;
    }

    switch (bank.clockResolutionValue)
    {
        case 2: return 2.0;
        case 3: return 1.0;
        case 4: return 0.5;
        case 5: return 0.25;
        case 6: return 0.125;
        case 7: return 0.0625;
        case 8: return 8.0;
        case 9: return 12.0;
        // Serves both ends of the code range: 1 and below give a whole note, 10 and above give 16
        // quarter notes.
        default: return bank.clockResolutionValue <= 1 ? 4.0 : 16.0;
    }
}
