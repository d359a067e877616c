/*
 * Turns the pitch motions left by the walk into compiled steps, each with its row values, clock
 * bank, swing and stack notes resolved. emitSteps runs one StepEmitter per compile: emitAll
 * prepares lookup tables, lays out a list of motion indices (one pass, repeated where rows or
 * choices vary) and emits it strictly in order. The order matters because persisted values, the
 * clock lane, turn counters and random draws carry over from one step to the next. Persisted
 * values and the lane restart at each pass, while the counters run on. A lone note goes through
 * emitSingleNote instead.
 */
#include "Engine/PatternCompilerDetail.h"

#include <algorithm>
#include <numeric>

using namespace PatternCompilerDetail;

namespace
{
    constexpr int stackBankTotal = 12;
    // A slot probability at or above this counts as unset, which lets a lower value in the older
    // single field take its place.
    constexpr float certain = 0.999f;

    //==============================================================================
    // Slot values of a step record, with the fallbacks to the older single fields.
    int stackSlotValue (const IntervalEntry& e, int k) noexcept
    {
        if (k == 0)
            return e.stackBanks[0] >= 0 ? e.stackBanks[0] : e.stackBankA;

        // The older field wins only when it holds a bank; otherwise the slot's own negative value
        // is handed back unchanged.
        if (k == 1)
            return e.stackBanks[1] >= 0 ? e.stackBanks[1] : (e.stackBankB >= 0 ? e.stackBankB : e.stackBanks[1]);

        return e.stackBanks[(size_t) k];
    }

    // A negative slot value is kept when the older field is empty too, because -2..-12 still mean
    // a set of banks to resolveClockChoice. A bank in the older field takes precedence over such a
    // set.
    int clockSlotValue (const IntervalEntry& e, int k) noexcept
    {
        if (k == 0)
            return e.clockBanks[0] >= 0 ? e.clockBanks[0] : (e.clockBankOverride >= 0 ? e.clockBankOverride : e.clockBanks[0]);

        if (k == 1)
            return e.clockBanks[1] >= 0 ? e.clockBanks[1] : (e.clockBankB >= 0 ? e.clockBankB : e.clockBanks[1]);

        return e.clockBanks[(size_t) k];
    }

    // A record that fills only the older second field still has two slots: a count of 1 with
    // stackBankB = 5 gives 2.
    int stackSlotCount (const IntervalEntry& e) noexcept
    {
        const auto count = std::clamp (e.stackBankCount, 1, 4);
        return count < 2 && e.stackBankB >= 0 ? 2 : count;
    }

    int clockSlotCount (const IntervalEntry& e) noexcept
    {
        const auto count = std::clamp (e.clockBankCount, 1, 4);
        return count < 2 && e.clockBankB >= 0 ? 2 : count;
    }

    // Bit 0 is not looked at, since alternative 1 always counts: mask 10 (bits 1 and 3) gives 1 +
    // 1 + 0 + 1 = 3.
    int activeAlternativeCount (int mask) noexcept
    {
        return 1 + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1);
    }

    /** The active alternatives in ascending order (1 always); returns their number. */
    int listActiveAlternatives (int mask, std::array<int, 4>& active) noexcept
    {
        // Bit k stands for alternative k + 1, so mask 10 fills { 1, 2, 4 } and returns 3. Entries
        // past the returned number are left untouched.
        int n = 0;
        active[(size_t) n++] = 1;

        for (int k = 1; k < 4; ++k)
            if ((mask & (1 << k)) != 0)
                active[(size_t) n++] = k + 1;

        return n;
    }

    // The list is ascending, so the last match is the highest: { 1, 2, 4 } with limit 3 gives 2. A
    // limit below 1 still gives 1, which is always active.
    int highestActiveNotAbove (const std::array<int, 4>& active, int n, int limit) noexcept
    {
        int result = 1;

        for (int i = 0; i < n; ++i)
            if (active[(size_t) i] <= limit)
                result = active[(size_t) i];

        return result;
    }

    /** A clock slot value: a bank 0..3, or a set of banks of which one is drawn. */
    int resolveClockChoice (int value)
    {
        if (value >= 0 && value <= 3)
            return value;

        // Row -2 - value belongs to a set code: -2 reads { 0, 1 }, -8 reads { 0, 1, 2 } and -12
        // all four banks. Adding a row means widening the range check below as well.
        static constexpr int sets[][4] {
            { 0, 1, -1, -1 },
            { 0, 2, -1, -1 },
            { 0, 3, -1, -1 },
            { 1, 2, -1, -1 },
            { 1, 3, -1, -1 },
            { 2, 3, -1, -1 },
            { 0, 1, 2, -1 },
            { 0, 1, 3, -1 },
            { 0, 2, 3, -1 },
            { 1, 2, 3, -1 },
            { 0, 1, 2, 3 }
        };

        // The remaining values, -1 and anything above 3 or below -12, name no bank and would index
        // outside the table.
        if (value > -2 || value < -12)
            return -1;

        const auto& set = sets[-2 - value];
        // Short sets are padded with -1 at the end, so the first padded place tells the size.
        const auto size = set[3] >= 0 ? 4 : (set[2] >= 0 ? 3 : 2);
        return set[juce::Random::getSystemRandom().nextInt (size)];
    }

    /** The slots in use (the first `slotCount`, clamped to 1..4) that hold a
        bank, in order; returns their number. */
    int collectFilledSlots (const std::array<int, 4>& slots, int slotCount, std::array<int, 4>& filled) noexcept
    {
        // Closes the gaps between filled slots: { 3, -1, 5, -1 } with three slots in use becomes {
        // 3, 5 } and returns 2. Only the first `count` entries of the result are meaningful.
        int count = 0;

        for (int k = 0; k < std::clamp (slotCount, 1, 4); ++k)
            if (slots[(size_t) k] >= 0)
                filled[(size_t) count++] = slots[(size_t) k];

        return count;
    }

    /** The next of `count` choices by a turn counter that runs through a whole compile. */
    int takeInTurn (const std::array<int, 4>& choices, int count, int& turn) noexcept
    {
        // `count` must be above 0, as it divides. The counter is shared by steps with different
        // numbers of choices, hence the remainder on reading: turn 2 with two choices takes index
        // 0 and leaves turn 1.
        const auto choice = choices[(size_t) (turn % count)];
        turn = (turn + 1) % count;
        return choice;
    }

    /** The values of a step record's modes as one row is resolved. */
    struct RowModes
    {
        // Each is 0..2 once rowModes has clamped it.
        int velocity, gate, duration, rest, ratchetCount, ratchetTiming;
    };

    //==============================================================================
    class StepEmitter
    {
    public:
        // Only references are kept, so the arguments, the sequence and the walk must outlive the
        // emitter.
        StepEmitter (const CompileArguments& a, CompiledStepSequence& s, const WalkResult& w)
            : args (a), settings (a.settings), sequence (s), walk (w)
        {
        }

        void emitSingleNote();
        void emitAll();

    private:
        const CompileArguments& args;
        const SequenceSettings& settings;
        CompiledStepSequence& sequence;
        const WalkResult& walk;

        // The values that steps in follow mode read. Anchored values are written here, and
        // startPass sets it back to a default entry.
        IntervalEntry persisted;
        // While true, steps that follow the velocity play the trigger's own. The first anchored
        // velocity of a pass switches it off until the next pass.
        bool velocityThrough = false;
        // The clock bank, 0..3, of steps whose row names none.
        int noteClockBank = 0;
        // The clock bank of the step emitted last; at the start of a pass it is noteClockBank.
        int clockLane = 0;
        int defaultStackBank = 0;
        // True when a row in use has an alternative besides the first; rowModes then leaves out
        // most of its implicit modes.
        bool hasAlternatives = false;
        // Visits so far per row, counted through the whole compile and not reset between passes.
        std::vector<int> crossings;
        uint32_t alternativeSeed = 0;
        // Seeds itself on construction, so slot probabilities and random slot choices can come out
        // differently in two compiles of the same pattern.
        juce::Random rng;
        // Both turn counters run on across passes: with two banks and a pass of three steps, the
        // second pass starts on the other bank. Clock and stack count separately, so neither
        // shifts the other.
        int clockTurn = 0;
        int stackTurn = 0;
        // Left empty when the rows are read in their plain order or when the bank mode does not
        // walk rows.
        std::vector<int> rowOrder;
        // The pitches of one pass, without the repetitions that listToEmit adds. Its size is the
        // pass length used for wrapping throughout.
        std::vector<int> passPitches;
        std::array<double, 4> clockBeats {};   // step length of each clock bank for one pass

        /** Where a step stands for its stack notes: its walk position, the
            pitch there and its index in the pass. */
        struct StackPosition
        {
            WalkResult::Position walked;
            int64_t walkedPitch = 0;
            int passIndex = 0;
        };

        /** The first entries of one stack bank with their offsets split once
            per compile. */
        struct StackPlan
        {
            struct Entry
            {
                int64_t offset = 0;
                bool isSemitone = false;
                // The offset split into whole turns and a remainder of the interval steps, for
                // notes reached by walking on.
                WalkResult::Position stepShift;
                // The offset wrapped into 0 .. pass length - 1, for notes taken from the pass
                // itself.
                int passShift = 0;
            };

            std::array<Entry, maxStackNotes> entries {};
            int count = 0;
        };

        std::array<StackPlan, stackBankTotal> stackPlans {};

        /** What the stack notes of a step depend on, and the step that was
            built with them. Repetitions of a pass meet the same motion with
            the same row values again and again, so their twelve stack sets
            are copied instead of being built anew. */
        struct StackMemo
        {
            // Index into compiledSteps of the step holding the finished sets; -1 marks an unused
            // memo.
            int stepIndex = -1;
            int note = 0;
            int gateOverride = 0;
            int arpMsOverride = 0;
            int64_t walked = 0;
            int passIndex = 0;

            // Compares every input of buildStackNotes that differs between steps. If those notes
            // come to depend on another step value, it has to be stored and compared here too, or
            // stale sets would be copied.
            bool matches (const CompiledStep& step, int64_t w, int p) const noexcept
            {
                return stepIndex >= 0 && note == step.note && gateOverride == step.stackNoteGateOverride
                    && arpMsOverride == step.arpMsOverride && walked == w && passIndex == p;
            }
        };

        std::vector<StackMemo> stackMemos;   // one per position in the pass

        void prepare();
        void walkRowsByTheirDirections();
        std::vector<int> listToEmit();
        int variationFactor() const;
        void prepareStackPlans();
        void startPass();

        const IntervalEntry* bankRow (int row) const;
        void emitStep (const PatternMotion& motion, int e, bool firstStep);
        const IntervalEntry* chooseRow (CompiledStep& step, const PatternMotion& motion, int c, int& rowIndex) const;
        void setStackBankNotes (CompiledStep& step, const PatternMotion& motion, int e);
        void resolveRow (CompiledStep& step, const IntervalEntry& row, int r, bool firstStep);
        const IntervalEntry& chooseAlternativeEntry (const IntervalEntry& row, int r, int& supplier);
        RowModes rowModes (const IntervalEntry& e) const;
        static void setChanceFields (CompiledStep& step, const IntervalEntry& e, const RowModes& modes);
        void resolveStackSlots (CompiledStep& step, const IntervalEntry& e);
        int applyPersistedValues (CompiledStep& step, const IntervalEntry& e, const RowModes& modes, bool firstStep);
        void resolveClockSlots (CompiledStep& step, const IntervalEntry& e);
        void mirrorPersistedSlots (const IntervalEntry& e);
        void setRowFields (CompiledStep& step, const IntervalEntry& e, int supplier, int restChoice) const;
        int chooseAlternative (int mask, int mode, int index, int r);
        void chooseClockSlot (CompiledStep& step);
        void applySwing (CompiledStep& step) const;
        void buildStackNotes (const CompiledStep& step, const StackPosition& position, int k, StackNoteSet& set) const;
        void chooseStackSlot (CompiledStep& step);
    };

    //==============================================================================
    void StepEmitter::prepare()
    {
        // A pattern without a trigger note has no note to look up a lane for, so it takes the
        // global clock bank.
        noteClockBank = walk.note >= 0 ? settings.laneForNote (walk.note)
                                       : std::clamp (settings.globalClkBankIdx, 0, 3);

        // laneForNote answers a lane 0..3 for any settings; the clamp stays as the guard of
        // the clock bank arrays.
        jassert (noteClockBank >= 0 && noteClockBank <= 3);
        noteClockBank = std::clamp (noteClockBank, 0, 3);

        // A global stack bank counts only when it lies in 0..11; otherwise the selected bank is
        // clamped into that range.
        defaultStackBank = settings.globalStkBankIdx >= 0 && settings.globalStkBankIdx < stackBankTotal
            ? settings.globalStkBankIdx
            : std::clamp (settings.selectedStkBank, 0, stackBankTotal - 1);

        // Needs bankRows to be set whenever stepCount is above 0. The loop ends at the first row
        // that has a further alternative.
        for (int r = 0; r < walk.stepCount && ! hasAlternatives; ++r)
            hasAlternatives = ((*args.bankRows)[(size_t) r].alternateActiveMask & ~1) != 0;

        // The step lengths depend on passNoteCount, which therefore has to be final before emitAll
        // starts.
        for (size_t b = 0; b < clockBeats.size(); ++b)
            clockBeats[b] = clockStepBeats (settings.clkBanks[b], sequence.passNoteCount);

        // At least one counter exists even without rows, because chooseAlternative falls back to
        // counter 0 for a step without a row index.
        crossings.assign ((size_t) std::max (1, walk.stepCount), 0);
        // A missing note counts as 0. The same trigger note gives the same seed, so random
        // alternatives repeat from compile to compile, unlike the draws from rng.
        alternativeSeed = ((uint32_t) std::max (walk.note, 0) + 1u) * 2654435761u;

        if (args.bankMode == BankStepMode::rowWalk && walk.stepCount > 0)
        {
            if (args.perStepDirection)
            {
                walkRowsByTheirDirections();
            }
            else if (args.usesDirection)
            {
                // The generator is handed over only for the random order; a null pointer makes
                // directionOrder stop when a position recurs.
                juce::Random random;
                rowOrder = directionOrder (walk.direction, walk.stepCount,
                                           walk.direction.order == DirectionOrder::random ? &random : nullptr);
            }
        }
    }

    void StepEmitter::walkRowsByTheirDirections()
    {
        // Each row's own direction leads to the next row, until a row comes back.
        const auto count = walk.stepCount;
        std::vector<bool> visited ((size_t) count, false);
        juce::Random random;
        int a = 0;

        // Each turn marks a new row or leaves the loop, so the visited check ends it after at most
        // count + 1 turns and the larger bound is not reached.
        for (int i = 0; i < count + 8; ++i)
        {
            if (visited[(size_t) a])
                break;

            visited[(size_t) a] = true;
            rowOrder.push_back (a);

            const auto h = (*args.bankRows)[(size_t) a].stepDirection;
            int64_t d = a + 1;

            // Directions are limited to 12 rows either way. From row 1 of 8, a direction of -3
            // gives -2, which wraps to row 6.
            if (h < -12)
            {
                d = a - 12;
            }
            else if (h != 0)
            {
                d = a + std::min (h, 12);
            }
            else
            {
                // Direction 0 jumps to a random row, which takes at least two rows.
                if (count < 2)
                    break;

                // A draw that hits the current row is replaced by one among the others: from row 2
                // of 4, 3 + (0..2) wraps to 3, 0 or 1. The jump may still land on a visited row,
                // which ends the order.
                const auto x = random.nextInt (count);

                if (x != a)
                {
                    a = x;
                    continue;
                }

                d = a + 1 + random.nextInt (count - 1);
            }

            const auto next = (int) wrapIndex (d, count);

            // A direction that is a multiple of the row count, such as 8 with 8 rows, leads back
            // to the same row and ends the order here.
            if (next == a)
                break;

            a = next;
        }

        if (rowOrder.empty())
            rowOrder.push_back (0);
    }

    // Tells how often the list is to be repeated so that changing clock slots and alternatives get
    // room to vary: 16 times for random choices, 2 for slots taken in turn, otherwise the number
    // of alternatives played round robin.
    int StepEmitter::variationFactor() const
    {
        bool everyStep = false, everyOther = false, roundRobin = false;
        int mostAlternatives = 1;

        for (int r = 0; r < walk.stepCount; ++r)
        {
            const auto& row = (*args.bankRows)[(size_t) r];
            const auto slots = std::clamp (row.clockBankCount, 1, 4);
            int validSlots = 0;

            for (int k = 0; k < slots; ++k)
            {
                // Follows the fallbacks of clockSlotValue but counts plain banks only; a negative
                // set code does not make a slot valid here.
                const auto valid = k == 0 ? (row.clockBanks[0] >= 0 || row.clockBankOverride >= 0)
                    : k == 1              ? (row.clockBanks[1] >= 0 || row.clockBankB >= 0)
                                          : row.clockBanks[(size_t) k] >= 0;
                validSlots += valid ? 1 : 0;
            }

            // The relation matters only where there are at least two banks to choose between.
            if (validSlots >= 2)
            {
                everyOther = everyOther || row.clockRelation == 0;
                everyStep = everyStep || row.clockRelation == 1;
            }

            const auto alternatives = activeAlternativeCount (row.alternateActiveMask);
            mostAlternatives = std::max (mostAlternatives, alternatives);

            if (alternatives >= 2)
            {
                everyStep = everyStep || row.alternatePlaybackMode == AlternateMode::random;
                roundRobin = roundRobin || row.alternatePlaybackMode == AlternateMode::roundRobin;
            }
        }

        // The tests run from the largest need to the smallest, so a pattern that mixes random and
        // alternating rows gets 16.
        if (everyStep)
            return 16;

        if (everyOther)
            return 2;

        // The highest number of alternatives of any row is used, whatever that row's own mode:
        // three alternatives repeat the list three times.
        if (roundRobin && mostAlternatives > 1)
            return mostAlternatives;

        return 1;
    }

    /** Repeats the list cyclically up to `target` entries; never shortens it. */
    void repeatCyclically (std::vector<int>& list, int64_t target)
    {
        // The size is taken before the list grows, so entries are copied from the original part: {
        // 5, 7, 9 } with target 7 becomes { 5, 7, 9, 5, 7, 9, 5 }. The list must not be empty, as
        // its size divides.
        const auto size = list.size();
        // The cap bounds the compiled sequence and can cut the last repetition short.
        target = std::min<int64_t> (target, maxRepeatedSteps);

        for (auto k = (int64_t) size; k < target; ++k)
            list.push_back (list[(size_t) k % size]);
    }

    // Besides returning the list, this fills passPitches and sets groupSize, so it runs once per
    // compile and before prepareStackPlans.
    std::vector<int> StepEmitter::listToEmit()
    {
        std::vector<int> list;

        for (size_t m = 0; m < sequence.motions.size(); ++m)
        {
            const auto& motion = sequence.motions[m];

            // A dropped end is missing from the list and from passPitches alike, which keeps
            // position i of both on the same motion.
            if (! (walk.dropDoubledEnd && motion.cycleEnd))
            {
                list.push_back ((int) m);
                passPitches.push_back (motion.pitch);
            }
        }

        if (args.bankMode == BankStepMode::rowWalk && walk.stepCount > 0 && ! list.empty())
        {
            const auto rows = rowOrder.empty() ? walk.stepCount : (int) rowOrder.size();
            // The list grows until motions and rows come back to their start together: 6 motions
            // over 4 rows give 12 entries. passPitches keeps its 6.
            repeatCyclically (list, std::lcm ((int64_t) list.size(), (int64_t) rows));
        }

        // Taken before the variation copies are added: 12 entries repeated twice give 24 steps but
        // a group size of 12.
        sequence.groupSize = std::max (1, (int) list.size());

        if (! list.empty() && walk.stepCount > 0)
        {
            const auto factor = variationFactor();

            if (factor > 1)
                repeatCyclically (list, (int64_t) list.size() * factor);
        }

        return list;
    }

    // Returns null for a missing bank or a row outside those in use; emitStep then leaves the row
    // values of the step at their defaults.
    const IntervalEntry* StepEmitter::bankRow (int row) const
    {
        if (args.bankRows == nullptr || row < 0 || row >= walk.stepCount)
            return nullptr;

        return &(*args.bankRows)[(size_t) row];
    }

    // Runs before the first step and again at each pass boundary, so nothing anchored in one pass
    // reaches the next. Turn counters, crossings and rng are left alone on purpose of variation
    // between passes: resetting them would make repeated passes choose alike.
    void StepEmitter::startPass()
    {
        persisted = IntervalEntry();
        velocityThrough = args.midiVelocityEnabled;
        clockLane = noteClockBank;
    }

    //==============================================================================
    void StepEmitter::emitAll()
    {
        // prepare gives the row order that listToEmit measures, and listToEmit gives the pass
        // length that prepareStackPlans wraps offsets by, so these three calls keep this order.
        prepare();
        const auto list = listToEmit();
        prepareStackPlans();
        // Counts the steps of one pass and is at least 1, because it divides below.
        const auto baseCount = std::max<size_t> (1, passPitches.size());

        startPass();
        sequence.compiledSteps.reserve (list.size());
        stackMemos.assign (std::max<size_t> (1, passPitches.size()), StackMemo());

        for (size_t e = 0; e < list.size(); ++e)
        {
            auto firstStep = e == 0;

            // The boundary follows the pass, not the group: a list of 12 built from a pass of 6
            // restarts its persisted values at step 6.
            if (e > 0 && e % baseCount == 0)
            {
                startPass();
                firstStep = true;
            }

            emitStep (sequence.motions[(size_t) list[e]], (int) e, firstStep);
        }
    }

    // The order of the stages matters. The row fills the slots, the clock slot settles the bank,
    // and swing reads that bank. The stack sets have to exist before chooseStackSlot copies one of
    // them into the step.
    void StepEmitter::emitStep (const PatternMotion& motion, int e, bool firstStep)
    {
        sequence.compiledSteps.emplace_back();
        // The reference holds for the whole method, since no other step is appended until the next
        // call.
        auto& step = sequence.compiledSteps.back();
        step.note = motion.pitch;
        step.wrapped = motion.wrapped;
        step.returnsToStart = sequence.returnPitches.count (motion.pitch) > 0;
        step.rest = motion.rest;
        step.skip = motion.skip;
        step.resetPersistedValues = firstStep;
        // A starting value, which the row's first clock slot and then chooseClockSlot may replace.
        step.clockBank = noteClockBank;

        int rowIndex = -1;

        if (const auto* row = chooseRow (step, motion, e, rowIndex))
            resolveRow (step, *row, rowIndex, firstStep);

        chooseClockSlot (step);
        applySwing (step);

        // Updated only after the choice, so a step that keeps the lane gets the bank of the step
        // before it.
        if (step.clockBank >= 0)
            clockLane = step.clockBank;

        step.defaultStackBank = defaultStackBank;
        setStackBankNotes (step, motion, e);
        chooseStackSlot (step);
    }

    // Picks the record that supplies the step's values and reports where it came from. rowIndex is
    // set only for bank rows; it stays -1 for interval steps, which keeps the alternative lists
    // out of play for them.
    const IntervalEntry* StepEmitter::chooseRow (CompiledStep& step, const PatternMotion& motion, int c, int& rowIndex) const
    {
        step.sourceIndex = c;

        if (args.bankMode == BankStepMode::rowPerStep)
        {
            if (walk.stepCount <= 0)
                return nullptr;

            const auto count = walk.stepCount;
            // A fold count of 0 or less means no folding, and a larger one is held to the rows in
            // use.
            const auto fold = args.foldCount > 0 ? std::min (args.foldCount, count) : count;
            // A motion without a number uses its place in the emitted list instead.
            const auto n = std::max<int64_t> (0, motion.number < 0 ? c : motion.number);
            // With 8 rows, a fold of 4 and rotation 1, motion number 5 gives row 6 and column 2.
            // The values come from column 2, while sourceIndex keeps the unfolded row 6.
            const auto stepRow = (int) wrapIndex (n + walk.rotation, count);
            const auto column = (int) wrapIndex (stepRow, fold);
            rowIndex = column;
            step.sourceIndex = stepRow;
            step.entryColumn = column;
            return bankRow (column);
        }

        if (args.bankMode == BankStepMode::rowWalk)
        {
            if (walk.stepCount <= 0)
                return nullptr;

            // Both forms wrap by the number of rows visited, the same number that listToEmit used
            // for the length of the list.
            const auto r = rowOrder.empty() ? c % walk.stepCount
                                            : rowOrder[(size_t) c % rowOrder.size()];

            // The row order holds positions among the bank's rows in use.
            jassert (r >= 0 && r < walk.stepCount);
            const auto* row = bankRow (r);

            if (row != nullptr)
            {
                rowIndex = r;
                step.sourceIndex = r;
                step.entryColumn = r;
            }

            return row;
        }

        step.sourceIndex = motion.sourceIndex < 0 ? c : motion.sourceIndex;

        // Interval step 0 is represented by the walk's template step; later ones are read from the
        // arguments, and a bare interval with a negative index supplies no record.
        if (motion.sourceIndex == 0)
            return &walk.templateStep;

        if (motion.sourceIndex >= 1 && motion.sourceIndex < (int) args.intervalSteps.size())
            return &args.intervalSteps[(size_t) motion.sourceIndex];

        return nullptr;
    }

    // Has to run after resolveRow, because the gate and arp overrides of the step decide the notes
    // and are part of the memo key.
    void StepEmitter::setStackBankNotes (CompiledStep& step, const PatternMotion& motion, int e)
    {
        // Not 0 here: an emitted step comes from a list that is built from a non-empty pass.
        const auto passSize = (int) passPitches.size();
        const int64_t f = motion.number < 0 ? e : motion.number;
        // A motion number inside the pass is used directly; otherwise the place in the list is
        // wrapped into the pass.
        const auto passIndex = motion.number >= 0 && motion.number < passSize ? motion.number : e % passSize;
        auto& memo = stackMemos[(size_t) (e % passSize)];

        if (memo.matches (step, f, passIndex))
        {
            // The remembered step lies earlier in compiledSteps and is already complete, so its
            // twelve sets can be copied as they stand.
            step.stackBankNotes = sequence.compiledSteps[(size_t) memo.stepIndex].stackBankNotes;
            return;
        }

        StackPosition position;
        position.walked = walk.positionOf (f);
        position.walkedPitch = walk.walkPitch (sequence.startNote, position.walked);
        position.passIndex = passIndex;

        for (int k = 0; k < stackBankTotal; ++k)
            buildStackNotes (step, position, k, step.stackBankNotes[(size_t) k]);

        // Filled by position, so the order here has to match the member order of StackMemo. The
        // list index e equals the step's index in compiledSteps.
        memo = { e, step.note, step.stackNoteGateOverride, step.arpMsOverride, f, passIndex };
    }

    // Returns one of the active alternatives, 1..4. The wanted index is first lowered to an active
    // one, which is the answer in fixed mode and the starting point in round robin; random mode
    // ignores it.
    int StepEmitter::chooseAlternative (int mask, int mode, int index, int r)
    {
        std::array<int, 4> active {};
        const auto n = listActiveAlternatives (mask, active);
        const auto start = highestActiveNotAbove (active, n, std::min (index, 4));

        // Leaves before the counter is touched, so fixed rows do not count their visits.
        if (mode == AlternateMode::fixed)
            return start;

        // r is a row index below walk.stepCount, and crossings holds one counter per row.
        jassert (r < (int) crossings.size());
        const auto d = r < 0 ? 0 : std::min (r, (int) crossings.size() - 1);
        // Reads the number of earlier visits and then counts this one.
        const auto t = (uint32_t) crossings[(size_t) d]++;

        if (mode == AlternateMode::random)
        {
            // A hash of visit, row and seed replaces a running generator, so a draw depends only
            // on these three and not on what other rows drew. The arithmetic relies on unsigned
            // wrap-around.
            auto h = ((t + 1u) * 1028477379u - 1u) ^ (((uint32_t) d + 1u) * 2048144777u - 1u) ^ alternativeSeed;
            h ^= h >> 15;
            h *= 0x85EBCA77u;
            h ^= h >> 13;
            h *= 0xC2B2AE3Du;
            h ^= h >> 16;
            return active[(size_t) (h % (uint32_t) n)];
        }

        const auto i = (uint32_t) (std::find (active.begin(), active.begin() + n, start) - active.begin());
        // With { 1, 2, 4 } active and a start of 2, successive visits give 2, 4, 1 and then 2
        // again.
        return active[(size_t) ((t + i) % (uint32_t) n)];
    }

    // From here on everything is read from the chosen alternative's entry, not from the row.
    // setChanceFields comes first because it saves the rest and skip flags of the motion before
    // setRowFields adds the row's. setRowFields comes last because it reads the slots resolved in
    // between.
    void StepEmitter::resolveRow (CompiledStep& step, const IntervalEntry& row, int r, bool firstStep)
    {
        int supplier = 1;
        const auto& e = chooseAlternativeEntry (row, r, supplier);
        const auto modes = rowModes (e);

        setChanceFields (step, e, modes);
        resolveStackSlots (step, e);
        const auto restChoice = applyPersistedValues (step, e, modes, firstStep);
        resolveClockSlots (step, e);
        mirrorPersistedSlots (e);
        setRowFields (step, e, supplier, restChoice);
    }

    const IntervalEntry& StepEmitter::chooseAlternativeEntry (const IntervalEntry& row, int r, int& supplier)
    {
        auto& p = persisted;
        // Alternative 1 is forced on, so there is always something to choose.
        const auto mask = row.alternateActiveMask | 1;
        const auto mode = std::clamp (row.alternatePlaybackMode, AlternateMode::fixed, AlternateMode::roundRobin);
        std::array<int, 4> active {};
        const auto activeCount = listActiveAlternatives (mask, active);
        // A followed index may name an alternative that is inactive in this row; chooseAlternative
        // lowers it to an active one.
        const auto index = row.alternateIndexMode == StepValueMode::follow
            ? p.alternateIndex
            : highestActiveNotAbove (active, activeCount, std::clamp (row.alternateIndex, 1, 4));
        const auto chosen = chooseAlternative (mask, mode, index, r);

        if (row.alternateIndexMode == StepValueMode::anchor)
        {
            // The drawn alternative is kept, not the row's own index, so later rows that follow
            // start from what was really chosen.
            p.alternateIndex = chosen;
            p.alternatePlaybackMode = mode;
            p.alternateActiveMask = mask;
        }

        supplier = 1;

        // An alternative is always one of the active ones, 1..4: 2..4 index the three lists.
        jassert (chosen >= 1 && chosen <= 4);

        if (chosen >= 2 && r >= 0)
        {
            // Alternatives 2..4 are lists 0..2. When the list is missing or too short, the row
            // itself supplies the values and supplier stays 1. The returned reference points into
            // the arguments or the row, not to a copy.
            const auto* list = args.alternatives[(size_t) (chosen - 2)];

            if (list != nullptr && r < (int) list->size())
            {
                supplier = chosen;
                return (*list)[(size_t) r];
            }
        }

        return row;
    }

    RowModes StepEmitter::rowModes (const IntervalEntry& e) const
    {
        auto velocityMode = e.velocityMode, gateMode = e.gateMode, durationMode = e.durationMode,
             restMode = e.restMode, countMode = e.ratchetCountMode, timingMode = e.ratchetTimingMode;

        // Fold-mode rows carry implicit modes.
        if (args.bankMode == BankStepMode::rowPerStep)
        {
            // The older joint ratchet mode sets both newer ones, but only while both are still on
            // follow.
            if (countMode == StepValueMode::follow && timingMode == StepValueMode::follow && e.ratchetMode != StepValueMode::follow)
                countMode = timingMode = std::clamp (e.ratchetMode, 0, 2);

            if (! hasAlternatives)
            {
                // A row on follow whose value differs from the neutral one is taken to mean that
                // value: velocity 80 plays 80 instead of the persisted velocity. Values equal to
                // the neutral one keep following.
                if (velocityMode == StepValueMode::follow && e.velocity != 100) velocityMode = StepValueMode::own;
                if (gateMode == StepValueMode::follow && e.noteLengthOverride > 0.0f) gateMode = StepValueMode::own;
                if (durationMode == StepValueMode::follow && e.noteDurationOverride > 0.0f) durationMode = StepValueMode::own;
                if (restMode == StepValueMode::follow && e.stepRest != 0) restMode = StepValueMode::own;
                if (countMode == StepValueMode::follow && e.ratchetCount != 1) countMode = StepValueMode::own;

                if (timingMode == StepValueMode::follow && (e.ratchetTiming != RatchetTiming::even || e.ratchetDelayMs != 0 || e.ratchetDelaySyncValue != 0))
                    timingMode = StepValueMode::own;
            }
        }

        // Clamping matters because applyPersistedValues would treat any value besides 0 and 2 as
        // the row's own.
        return { std::clamp (velocityMode, 0, 2), std::clamp (gateMode, 0, 2),
                 std::clamp (durationMode, 0, 2), std::clamp (restMode, 0, 2),
                 std::clamp (countMode, 0, 2), std::clamp (timingMode, 0, 2) };
    }

    void StepEmitter::setChanceFields (CompiledStep& step, const IntervalEntry& e, const RowModes& modes)
    {
        // Rolled by the engine when the step plays.
        step.hasChanceValues = true;
        // These keep what the motion asked for, before the row's own rest choice is merged into
        // step.rest and step.skip.
        step.chanceRest = step.rest;
        step.chanceSkip = step.skip;
        step.chanceVelocity = e.velocity;
        step.velocityMode = modes.velocity;
        step.gateMode = modes.gate;
        step.restMode = modes.rest;
        step.ratchetCountMode = modes.ratchetCount;
        step.ratchetTimingMode = modes.ratchetTiming;
        step.probVelocity = juce::jlimit (0.0f, 1.0f, e.probVelocity);
        step.probGate = juce::jlimit (0.0f, 1.0f, e.probGate);
        step.probRest = juce::jlimit (0.0f, 1.0f, e.probRest);
        step.probRatchet = juce::jlimit (0.0f, 1.0f, e.probRatchet);
        step.chanceGate = e.noteLengthOverride;
        step.chanceStepRest = std::clamp (e.stepRest, 0, 2);
        step.chanceRatchetCount = std::clamp (e.ratchetCount, 1, 8);
        step.chanceRatchetTiming = std::clamp (e.ratchetTiming, 1, 5);
        step.chanceRatchetDelayMs = e.ratchetDelayMs;
        step.chanceRatchetDelaySyncValue = e.ratchetDelaySyncValue;
        step.chanceStackRelation = e.stackRelation;
    }

    void StepEmitter::resolveStackSlots (CompiledStep& step, const IntervalEntry& e)
    {
        const auto stackSlots = stackSlotCount (e);
        step.chanceStackBankCount = stackSlots;

        for (int k = 0; k < 4; ++k)
        {
            const auto value = stackSlotValue (e, k);
            auto slotMode = e.stackBankModes[(size_t) k];

            // Only the first slot has an older single mode to fall back on at this point.
            if (k == 0 && slotMode == StepValueMode::follow)
                slotMode = e.stackBankMode;

            // After this, mode and content agree: an empty slot always follows, and a filled one
            // is at least the row's own.
            if (value < 0)
                slotMode = StepValueMode::follow;
            else if (slotMode == StepValueMode::follow)
                slotMode = StepValueMode::own;

            auto probability = e.probStackBanks[(size_t) k];

            // The older probability counts only while the slot's own is practically 1: 1.0 with an
            // older 0.4 gives 0.4, but 0.7 with 0.4 stays 0.7.
            if (k == 0 && probability >= certain && e.probStackA < certain)
                probability = e.probStackA;
            else if (k == 1 && probability >= certain && e.probStackB < certain)
                probability = e.probStackB;

            step.chanceStackBanks[(size_t) k] = value;
            step.chanceStackBankModes[(size_t) k] = slotMode;
            step.chanceProbStackBanks[(size_t) k] = juce::jlimit (0.0f, 1.0f, probability);
            // Slots beyond the count are blanked here, while the chance fields above keep their
            // raw values.
            step.stackBanks[(size_t) k] = k < stackSlots && value >= 0 ? value : -1;

            if (slotMode == StepValueMode::anchor)
                persisted.stackBanks[(size_t) k] = value;
        }
    }

    // Returns the rest choice instead of applying it, so that setRowFields can merge it with the
    // motion's rest.
    int StepEmitter::applyPersistedValues (CompiledStep& step, const IntervalEntry& e, const RowModes& modes, bool firstStep)
    {
        // Mode 0 takes the persisted value, 1 the row's, 2 the row's and keeps
        // it for the following steps of the pass.
        auto& p = persisted;

        if (modes.velocity == 0)
        {
            step.velocity = p.velocity;
            // Until a velocity is anchored, a following step carries both the persisted velocity
            // and the flag for the trigger's.
            step.useTriggerVelocity = velocityThrough;
        }
        else
        {
            step.velocity = e.velocity;
            step.useTriggerVelocity = false;

            if (modes.velocity == 2)
            {
                p.velocity = e.velocity;
                velocityThrough = false;
            }
        }

        step.gate = modes.gate == 0 ? p.noteLengthOverride : e.noteLengthOverride;

        if (modes.gate == 2)
            p.noteLengthOverride = e.noteLengthOverride;

        if (modes.duration == 0)
            step.duration = firstStep && e.noteDurationOverride > 0.0f ? e.noteDurationOverride : p.noteDurationOverride;
        else
            step.duration = e.noteDurationOverride;

        if (modes.duration == 2)
            p.noteDurationOverride = e.noteDurationOverride;

        const auto restChoice = modes.rest == 0 ? p.stepRest : e.stepRest;

        if (modes.rest == 2)
            p.stepRest = e.stepRest;

        step.ratchetCount = modes.ratchetCount == 0 ? p.ratchetCount : e.ratchetCount;

        if (modes.ratchetCount == 2)
            p.ratchetCount = e.ratchetCount;

        // Timing and both delays come from the same source, so a step never combines one row's
        // timing with another's delay.
        const auto& timingSource = modes.ratchetTiming == 0 ? p : e;
        step.ratchetTiming = timingSource.ratchetTiming;
        step.ratchetDelayMs = timingSource.ratchetDelayMs;
        step.ratchetDelaySyncValue = timingSource.ratchetDelaySyncValue;

        if (modes.ratchetTiming == 2)
        {
            p.ratchetTiming = e.ratchetTiming;
            p.ratchetDelayMs = e.ratchetDelayMs;
            p.ratchetDelaySyncValue = e.ratchetDelaySyncValue;
        }

        return restChoice;
    }

    // A slot takes the row's value when it is in use, does not follow and wins its probability;
    // otherwise it takes the persisted slot. Set codes become a single bank here, so the step
    // holds banks or -1.
    void StepEmitter::resolveClockSlots (CompiledStep& step, const IntervalEntry& e)
    {
        const auto clockSlots = clockSlotCount (e);

        for (int k = 0; k < 4; ++k)
        {
            const auto slotMode = k == 0 && e.clockBankModes[0] == 0 ? e.clockBankMode : e.clockBankModes[(size_t) k];
            auto probability = e.probClockBanks[(size_t) k];

            if (k == 0 && probability >= certain && e.probClockBank < certain)
                probability = e.probClockBank;

            probability = std::min (probability, 1.0f);
            int slot;

            // A probability of 1 skips the draw and leaves rng where it is; 0 fails without a
            // draw. nextFloat stays below 1, so 0.25 passes for draws under 0.25.
            if (k < clockSlots && slotMode != StepValueMode::follow && probability > 0.0f
                && (probability >= 1.0f || probability > rng.nextFloat()))
                slot = resolveClockChoice (clockSlotValue (e, k));
            else
                slot = clockSlotValue (persisted, k);

            // What is stored is the bank already drawn from a set, so following steps repeat that
            // bank instead of drawing again.
            if (slotMode == StepValueMode::anchor)
                persisted.clockBanks[(size_t) k] = slot;

            step.clockBanks[(size_t) k] = slot;
        }
    }

    void StepEmitter::mirrorPersistedSlots (const IntervalEntry& e)
    {
        // The single-slot fields follow the persisted slot arrays.
        auto& p = persisted;
        p.stackRelation = e.stackRelation;
        p.clockRelation = e.clockRelation;
        p.stackBankA = stackSlotValue (p, 0);
        p.stackBankB = stackSlotValue (p, 1);
        p.stackBankMode = p.stackBankModes[0];
        p.stackBankBMode = p.stackBankModes[1];
        p.probStackA = p.probStackBanks[0];
        p.probStackB = p.probStackBanks[1];
        // clockSlotValue also reads this field, so an anchored slot that resolved to -1 does not
        // clear an earlier bank: with 2 stored before, following steps still get 2.
        p.clockBankOverride = clockSlotValue (p, 0);
        p.clockBankB = clockSlotValue (p, 1);
        p.clockBankMode = p.clockBankModes[0];
        p.clockBankBMode = p.clockBankModes[1];
        p.probClockBank = p.probClockBanks[0];
        p.probClockBankB = p.probClockBanks[1];
    }

    void StepEmitter::setRowFields (CompiledStep& step, const IntervalEntry& e, int supplier, int restChoice) const
    {
        // The row can only add to the motion: 1 rests, 2 rests and skips, and 0 leaves both flags
        // as they were.
        if (restChoice == 2)
            step.rest = step.skip = true;
        else if (restChoice == 1)
            step.rest = true;

        // The alternative that really supplied the values, which is 1 when the chosen list had no
        // such row.
        step.alternateIndex = supplier;
        step.alternatePlaybackMode = e.alternatePlaybackMode;
        step.alternateActiveMask = e.alternateActiveMask | 1;
        step.portamento = e.portamento;
        step.jump = sequence.jumpEnabled ? std::clamp (e.stepDirection, -12, 12) : 1;
        step.stackBankA = step.stackBanks[0];
        step.stackBankB = step.stackBanks[1];
        step.stackBankCount = step.chanceStackBankCount;
        step.stackNoteGateOverride = e.stackNoteGateOverride;
        step.arpMsOverride = e.arpMsOverride;
        step.stackRelation = e.stackRelation;
        step.clockBankB = step.clockBanks[1];
        step.clockBankCount = clockSlotCount (e);
        step.clockRelation = e.clockRelation;
        step.ccLaneCount = std::clamp (e.midiCcLaneCount, 0, 12);

        const auto channel = e.midiOutChannel;
        // A channel outside the accepted codes becomes channel 1; the upper bound lets the
        // no-output code through.
        step.outputChannel = (channel >= 1 && channel <= MidiChannelCode::noOutput) ? channel : 1;

        for (int k = 0; k < step.ccLaneCount; ++k)
        {
            const auto& lane = e.ccLanes[(size_t) k];
            auto& compiled = step.ccLanes[(size_t) k];
            compiled.ccNumber = CompiledCcLane::fitWide (lane.ccNumber);
            compiled.ccShape = CompiledCcLane::fitNarrow (lane.ccShape);
            compiled.ccValue = CompiledCcLane::fitWide (lane.ccValue);
            compiled.ccSlew = CompiledCcLane::fitWide (lane.ccSlew);
            compiled.ccProb = lane.ccProb;
        }

        const auto firstClock = step.clockBanks[0];

        // Only the first slot is applied here. When it is empty, the step keeps the note's clock
        // bank; when several slots are filled, chooseClockSlot decides afterwards.
        if (firstClock >= 0 && firstClock <= 3)
        {
            step.clockBank = firstClock;
            step.stepBeats = clockBeats[(size_t) firstClock];
        }
    }

    void StepEmitter::chooseClockSlot (CompiledStep& step)
    {
        std::array<int, 4> choices {};
        const auto count = collectFilledSlots (step.clockBanks, step.clockBankCount, choices);

        // With fewer than two filled slots or a negative relation, the bank set before stays.
        if (count < 2 || step.clockRelation < 0)
            return;

        int bank;

        if (step.clockRelation == 1)
        {
            bank = choices[(size_t) rng.nextInt (count)];
        }
        else if (step.clockRelation == 0)
        {
            bank = takeInTurn (choices, count, clockTurn);
        }
        else
        {
            // Other relations stay on the lane, which is the previous step's bank, or the note's
            // bank at the start of a pass.
            bank = clockLane;
        }

        // The filled slots hold drawn banks 0..3 (resolveClockChoice), and the clock lane
        // follows a step's clock bank: nothing outside 0..3 reaches here.
        jassert (bank >= 0 && bank <= 3);
        step.clockBank = std::clamp (bank, 0, 3);
        // The step length has to change together with the bank.
        step.stepBeats = clockBeats[(size_t) step.clockBank];
    }

    void StepEmitter::applySwing (CompiledStep& step) const
    {
        // Every path that sets a step's clock bank keeps it in 0..3.
        jassert (step.clockBank >= 0 && step.clockBank <= 3);
        const auto& bank = settings.clkBanks[(size_t) std::clamp (step.clockBank, 0, 3)];
        // Swing applies only to banks clocked by note values; for other clock modes the type is 0,
        // though the amount is still filled in.
        step.swingType = bank.clockModeState == ClockMode::noteValue ? std::clamp (bank.clockRhythmMode, SwingType::straight, SwingType::swung) : 0;
        step.swingAmount = std::clamp (bank.clockSwingPercent, 10, 90);
    }

    // Copies one of the step's finished stack sets into its playing fields. No filled slot means
    // the default bank. A single filled slot is taken without moving the turn counter, so only
    // steps with a real choice advance it.
    void StepEmitter::chooseStackSlot (CompiledStep& step)
    {
        std::array<int, 4> choices {};
        const auto count = collectFilledSlots (step.stackBanks, step.stackBankCount, choices);

        int bank = defaultStackBank;

        if (count == 1)
        {
            bank = choices[0];
        }
        else if (count >= 2)
        {
            if (step.stackRelation == 1)
            {
                bank = choices[(size_t) rng.nextInt (count)];
            }
            else
            {
                // Every relation but 1 takes the banks in turn, negative ones included.
                bank = takeInTurn (choices, count, stackTurn);
            }
        }

        const auto& set = step.stackBankNotes[(size_t) std::clamp (bank, 0, stackBankTotal - 1)];
        step.arpMs = set.arpMs;
        step.ratchetStackNotes = set.ratchetStackNotes;
        step.ratchetModeStack = set.ratchetModeStack;
        // Only the first noteCount entries of the fixed array are valid notes.
        step.stackNotes.assign (set.notes.begin(), set.notes.begin() + set.noteCount);
    }

    void StepEmitter::prepareStackPlans()
    {
        const auto passSize = (int64_t) passPitches.size();

        for (size_t k = 0; k < stackPlans.size(); ++k)
        {
            const auto& entries = settings.stkBanks[k].entries;
            auto& plan = stackPlans[k];
            // Entries beyond the eight of a plan are ignored.
            plan.count = (int) std::min (entries.size(), plan.entries.size());

            for (int i = 0; i < plan.count; ++i)
            {
                const auto& entry = entries[(size_t) i];
                auto& planned = plan.entries[(size_t) i];
                planned.offset = entry.offset;
                planned.isSemitone = entry.isSemitone;
                // With 7 interval steps, an offset of -1 becomes turn -1 with remainder 6. The
                // step list must not be empty, since positionOf divides by its size.
                planned.stepShift = walk.positionOf (entry.offset);
                // In a pass of 5 notes, an offset of -2 becomes 3, so the later addition needs no
                // negative case.
                planned.passShift = passSize > 0 ? (int) wrapIndex (entry.offset, passSize) : 0;
            }
        }
    }

    // Builds one bank's set for one step from the prepared plan. Semitone entries are added to the
    // step's note; the others go by the bank's method, either walking on through the intervals or
    // picking another note of the pass.
    void StepEmitter::buildStackNotes (const CompiledStep& step, const StackPosition& position, int k, StackNoteSet& set) const
    {
        const auto& bank = settings.stkBanks[(size_t) k];
        const auto& plan = stackPlans[(size_t) k];

        // An override of 1001 lies outside the clamped range and selects the bank's own value;
        // other overrides are used directly.
        set.arpMs = std::clamp (step.arpMsOverride == 1001 ? bank.arpMs : step.arpMsOverride, -500, 500);
        set.ratchetStackNotes = bank.ratchetModeStack > RatchetStackMode::off;
        set.ratchetModeStack = StackNoteSet::fitMode (bank.ratchetModeStack);
        set.noteCount = 0;

        // Every entry gives a note, so no more than the first eight are read.
        auto used = plan.count;
        const auto gate = step.stackNoteGateOverride >= 0 ? step.stackNoteGateOverride : bank.gateCount;

        // A gate of 0 gives no stack notes, and a negative one sets no limit. The step's override
        // goes before the bank's gate when it is 0 or more.
        if (gate >= 0)
            used = std::min (used, gate);

        const auto passSize = (int) passPitches.size();
        const auto startNote = (int64_t) sequence.startNote;

        for (int i = 0; i < used; ++i)
        {
            const auto& entry = plan.entries[(size_t) i];
            int64_t note;

            if (entry.isSemitone)
            {
                note = (int64_t) step.note + entry.offset;
            }
            else if (bank.method != 0)
            {
                // Reach: the note that many interval steps further on.
                const auto reached = walk.walkPitch (startNote, walk.advance (position.walked, entry.stepShift));
                // Either the reached pitch itself or its distance from the walked pitch, added to
                // the step's note: with note 72, reached 67 and walked 60, the result is 67 or 79.
                note = bank.reachIgnoresMethod ? reached : step.note + reached - position.walkedPitch;
            }
            else
            {
                // Stay: a later (or earlier) note of the pass itself.
                auto index = position.passIndex + entry.passShift;

                // Both lie in 0 .. passSize - 1, so one subtraction wraps their sum.
                jassert (index >= 0 && index < 2 * passSize);
                // In a pass of 5, index 4 with a shift of 3 gives 7, which wraps to 2.
                note = passPitches[(size_t) (index >= passSize ? index - passSize : index)];
            }

            // Notes outside the range are held at its ends rather than moved by octaves, so
            // several entries can end on the same note.
            set.notes[(size_t) set.noteCount++] = (int) std::clamp<int64_t> (note, lowestNote, highestNote);
        }
    }

    //==============================================================================
    void StepEmitter::emitSingleNote()
    {
        // Needed for the note's clock bank and the default stack bank, which the single step uses
        // below.
        prepare();
        const auto& t = walk.templateStep;

        sequence.midiVelocityEnabled = args.midiVelocityEnabled;
        sequence.passNoteCount = 1;
        sequence.groupSize = 1;

        sequence.compiledSteps.emplace_back();
        auto& step = sequence.compiledSteps.back();
        step.note = sequence.startNote;
        step.sourceIndex = 0;
        step.returnsToStart = true;
        // The template's values are taken as they are: there is no pass here, so persisted values,
        // alternatives and probabilities play no part.
        step.velocity = t.velocity;
        step.gate = t.noteLengthOverride;
        step.duration = t.noteDurationOverride;
        step.stackBankA = t.stackBankA;
        step.stackBankB = t.stackBankB;
        std::copy (t.stackBanks.begin(), t.stackBanks.end(), step.stackBanks.begin());
        step.stackBankCount = t.stackBankCount;
        step.stackRelation = t.stackRelation;
        step.clockBankB = t.clockBankB;
        std::copy (t.clockBanks.begin(), t.clockBanks.end(), step.clockBanks.begin());
        step.clockBankCount = t.clockBankCount;
        step.clockRelation = t.clockRelation;
        step.ratchetCount = t.ratchetCount;
        step.ratchetTiming = t.ratchetTiming;
        step.ratchetDelayMs = t.ratchetDelayMs;
        step.ratchetDelaySyncValue = t.ratchetDelaySyncValue;
        step.clockBank = noteClockBank;

        // Only a plain bank replaces the note's clock bank. The step length is then worked out
        // from the bank's own total steps, not from a pass length.
        if (t.clockBankOverride >= 0 && t.clockBankOverride <= 3)
        {
            const auto& bank = settings.clkBanks[(size_t) t.clockBankOverride];
            step.clockBank = t.clockBankOverride;
            step.stepBeats = clockStepBeats (bank, bank.clockTotalSteps);
        }

        applySwing (step);

        // Only the default bank's arp and ratchet settings are applied; no stack notes are built
        // on this path.
        const auto& stack = settings.stkBanks[(size_t) defaultStackBank];
        step.defaultStackBank = defaultStackBank;
        step.arpMs = std::clamp (stack.arpMs, -500, 500);
        step.ratchetStackNotes = stack.ratchetModeStack > RatchetStackMode::off;
        step.ratchetModeStack = stack.ratchetModeStack;
    }
}

//==============================================================================
namespace PatternCompilerDetail
{
    // The walk must be finished, and compiledSteps has to be empty on entry, because the stack
    // memos use the position in the list as the index of the compiled step.
    void emitSteps (const CompileArguments& args, CompiledStepSequence& sequence, const WalkResult& walk)
    {
        StepEmitter emitter (args, sequence, walk);

        if (walk.singleNote)
            emitter.emitSingleNote();
        else
            emitter.emitAll();
    }
}
