/*
 * Builds matrix rows by hand, feeds them a snapshot holding a known controller value and a seeded
 * random generator, and compares what the engine writes or picks with numbers worked out
 * beforehand. Step targets go through a small helper, while key and sequence targets call the
 * engine directly because they also need settings, and sequence targets a runtime state as well.
 * Many cases start from a default-constructed record, so the expected numbers rest on its
 * defaults, such as velocity 100. The closing arguments of the apply calls are an array of current
 * row values and its length; with nullptr and 0 each row is evaluated from the snapshot instead.
 */
#include "Engine/MatrixTargets.h"
#include "Model/MatrixModulation.h"
#include "Model/MatrixVocabulary.h"
#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"

#include <gtest/gtest.h>

// How matrix rows change step records, stack settings and sequence settings.

namespace
{
    /** A snapshot whose controller 1 reads `value` and whose random draws repeat. */
    struct Source
    {
        // The snapshot keeps a pointer to this object's own generator, so a Source has to stay
        // where it was built. A copy would still draw from the first object's generator, and would
        // dangle once that object is gone.
        explicit Source (float controllerValue = 1.0f)
        {
            // Index 1 is what controllerRow reads through source detail 2: the detail id is one
            // above the controller number.
            snapshot.values[1] = controllerValue;
            snapshot.random = &random;
        }

        MatrixSourceSnapshot snapshot;
        // The seed is fixed because some checks ask that two draws differ. With another seed two
        // draws in 0..127 could happen to be equal.
        juce::Random random { 7 };
    };

    // Fields not set here keep the defaults of MatrixRow. The amount is in percent and its sign
    // gives the direction; lo and hi are in the destination's own units, such as 10..100 for a
    // gate in percent.
    MatrixRow controllerRow (int destination, int amount, int lo, int hi)
    {
        MatrixRow row;
        row.sourceId = MatrixSource::midiCc;
        row.sourceDetailId = 2;   // controller 1
        row.amount = amount;
        row.destinationId = destination;
        row.rangeMin = lo;
        row.rangeMax = hi;
        return row;
    }

    // For the stepping sources the amount is the distance moved per advance, not a blend depth:
    // amount 1 over 0..3 visits 0, 1, 2, 3. With the "Step Qty" cadence the quantity says how many
    // steps share one value.
    MatrixRow cadenceRow (int source, int cadence, int quantity, int destination, int amount, int lo, int hi)
    {
        MatrixRow row;
        row.sourceId = source;
        row.sourceDetailId = cadence;
        row.sourceDetail2Id = quantity;
        row.amount = amount;
        row.destinationId = destination;
        row.rangeMin = lo;
        row.rangeMax = hi;
        return row;
    }

    // A braced row list passed here is a temporary that lives until the call returns, which is
    // long enough for the row references built from it.
    void applySteps (std::vector<IntervalEntry>& entries, const std::vector<MatrixRow>& rows, const Source& source)
    {
        applyMatrixStepTargets (entries, MatrixRowRefs (rows), source.snapshot, nullptr, 0);
    }
}

// Each row places the controller value in its range, then moves the step's present value toward
// that target by the amount. Start 100, target 127 and amount 50 give 100 + 27 x 0.5 = 113.5,
// stored as 114.
TEST (MatrixStepTargets, ControllerRowsBlendTheStepValuesInRowOrder)
{
    using namespace MatrixDestination;

    struct Case
    {
        const char* name;
        std::vector<MatrixRow> rows;
        float controller;
        // Runs on the default entry before the rows act, so a case states only the fields that
        // differ from the defaults.
        std::function<void (IntervalEntry&)> prepare;
        std::function<void (const IntervalEntry&)> check;
    };

    // The second velocity row starts from the rounded 114, not from 113.5: 114 + 13 x 0.5 = 120.5,
    // stored as 121. Gate ranges are in percent while the step stores a fraction, so a target of
    // 10 is 0.1, and halfway down from 1.0 is 0.55. For the ratchet count, controller 0.5 over
    // 1..8 gives 4.5, which becomes 5.
    const Case cases[] {
        { "velocity: amount 50 toward 127 from 100 gives 114 (113.5 rounds up)",
          { controllerRow (velocity, 50, 0, 127) },
          1.0f,
          [] (IntervalEntry&) {},
          [] (const IntervalEntry& e) { EXPECT_EQ (e.velocity, 114); EXPECT_EQ (e.velocityMode, 1); } },
        { "velocity: a second row starts from the first one's result",
          { controllerRow (velocity, 50, 0, 127), controllerRow (velocity, 50, 0, 127) },
          1.0f,
          [] (IntervalEntry&) {},
          [] (const IntervalEntry& e) { EXPECT_EQ (e.velocity, 121); } },
        { "gate: a step without a gate of its own starts from 1.0",
          { controllerRow (gateLength, 50, 10, 100) },
          0.0f,
          [] (IntervalEntry&) {},
          [] (const IntervalEntry& e) { EXPECT_FLOAT_EQ (e.noteLengthOverride, 0.55f); EXPECT_EQ (e.gateMode, 1); } },
        { "gate: never below 0.1",
          { controllerRow (gateLengthAlt, 100, 10, 100) },
          0.0f,
          [] (IntervalEntry& e) { e.noteLengthOverride = 0.02f; },
          [] (const IntervalEntry& e) { EXPECT_FLOAT_EQ (e.noteLengthOverride, 0.1f); } },
        { "duration: index 2 (0.3) moved to the top writes 8 beats",
          { controllerRow (duration, 100, 0, 7) },
          1.0f,
          [] (IntervalEntry& e) { e.noteDurationOverride = 0.3f; },
          [] (const IntervalEntry& e) { EXPECT_FLOAT_EQ (e.noteDurationOverride, 8.0f); EXPECT_EQ (e.durationMode, 1); } },
        { "duration: moved to the bottom writes none",
          { controllerRow (duration, 100, 0, 7) },
          0.0f,
          [] (IntervalEntry& e) { e.noteDurationOverride = 0.3f; },
          [] (const IntervalEntry& e) { EXPECT_FLOAT_EQ (e.noteDurationOverride, 0.0f); } },
        { "ratchet count: a count of 0 counts as 1; the mode follows",
          { controllerRow (ratchetCount, 100, 1, 8) },
          0.5f,
          [] (IntervalEntry& e) { e.ratchetCount = 0; },
          [] (const IntervalEntry& e) { EXPECT_EQ (e.ratchetCount, 5); EXPECT_EQ (e.ratchetMode, 1); } },
        { "stack bank: every stack field follows",
          { controllerRow (stackBank, 100, 0, 11) },
          1.0f,
          [] (IntervalEntry& e) { e.stackBankCount = 0; },
          [] (const IntervalEntry& e) {
        // The bank is held both in the first slot of the list and in the single field, each with
        // its own mode. They have to agree, and a slot count of 0 has to rise to 1 so that the
        // list's first slot counts.
        EXPECT_EQ (e.stackBanks[0], 11);
        EXPECT_EQ (e.stackBankA, 11);
        EXPECT_EQ (e.stackBankModes[0], 1);
        EXPECT_EQ (e.stackBankMode, 1);
        EXPECT_EQ (e.stackBankCount, 1);
         } },
        { "stack note gate: bounded by 8 on the step records, and only with a stack bank",
          { controllerRow (stackNoteGate, 100, 0, 8) },
          1.0f,
          [] (IntervalEntry& e) { e.stackBankA = 2; e.stackNoteGateOverride = 1; },
          [] (const IntervalEntry& e) { EXPECT_EQ (e.stackNoteGateOverride, 8); } },
        { "stack note gate: a step without a stack bank is left alone",
          { controllerRow (stackNoteGate, 100, 0, 8) },
          1.0f,
          [] (IntervalEntry&) {},
          [] (const IntervalEntry& e) { EXPECT_EQ (e.stackNoteGateOverride, -1); } },
        { "a row with amount 0 does not act",
          { controllerRow (velocity, 0, 0, 127) },
          1.0f,
          [] (IntervalEntry&) {},
          [] (const IntervalEntry& e) { EXPECT_EQ (e.velocity, 100); EXPECT_EQ (e.velocityMode, 0); } },
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Source source (c.controller);
        // The entry and the source are new for each case, so neither a written value nor a mode
        // flag carries over to the next one.
        std::vector<IntervalEntry> entries (1);
        c.prepare (entries[0]);
        applySteps (entries, c.rows, source);
        c.check (entries[0]);
    }
}

TEST (MatrixStepTargets, CadenceRowsFollowTheStepPositions)
{
    using namespace MatrixDestination;
    // One source serves all the sections, so the second random section goes on from the generator
    // state the first one left. Adding or removing a draw above changes the numbers below.
    Source source;

    // "Random" with "Step Qty" 2 over six steps: three draws, each shared by two steps.
    std::vector<IntervalEntry> entries (6);
    // The amount is 0, yet the random row has to act, unlike a controller row with amount 0. If it
    // were skipped, all six velocities would stay equal and the check after the pairs would fail.
    applySteps (entries, { cadenceRow (MatrixSource::random, MatrixSource::cadenceStepQty, 2, velocity, 0, 0, 127) }, source);

    for (int pair = 0; pair < 3; ++pair)
        EXPECT_EQ (entries[(size_t) (2 * pair)].velocity, entries[(size_t) (2 * pair + 1)].velocity) << pair;

    // Two of the three draws may coincide; only three equal ones would mean that the row never
    // drew again.
    EXPECT_FALSE (entries[0].velocity == entries[2].velocity && entries[2].velocity == entries[4].velocity);

    // "Specific" 3 over four steps: steps 1 and 2 share a draw, steps 3 and 4 another.
    entries.assign (4, IntervalEntry());
    applySteps (entries, { cadenceRow (MatrixSource::random, MatrixSource::cadenceSpecific, 3, velocity, 0, 0, 127) }, source);
    EXPECT_EQ (entries[0].velocity, entries[1].velocity);
    EXPECT_EQ (entries[2].velocity, entries[3].velocity);
    EXPECT_NE (entries[1].velocity, entries[2].velocity);

    // Round Robin, one step per record, over the stack banks 0..3: 0, 1, 2, 3, 0.
    entries.assign (5, IntervalEntry());
    // The amount of 1 is the round robin's stride. The fifth step would be bank 4, past the
    // range's end, and so wraps to 0, which is what i % 4 expresses.
    applySteps (entries, { cadenceRow (MatrixSource::roundRobin, MatrixSource::cadenceStepQty, 1, stackBank, 1, 0, 3) }, source);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (entries[(size_t) i].stackBanks[0], i % 4) << i;

    // A current value given for the row stands for every step.
    entries.assign (3, IntervalEntry());
    // Position 1.0 is the top of the row's 0..127 range. Without the given value the pendulum
    // would move by 10 per step and the three velocities would differ.
    const float values[] { 1.0f };
    const std::vector<MatrixRow> rows { cadenceRow (MatrixSource::pendulum, MatrixSource::cadenceStepQty, 1, velocity, 10, 0, 127) };
    applyMatrixStepTargets (entries, MatrixRowRefs (rows), source.snapshot, values, 1);

    for (const auto& e : entries)
        EXPECT_EQ (e.velocity, 127);
}

// The active alternatives up to the amount form a list, and the controller picks from it by
// rounding. Mask 5 with amount 4 leaves { 1, 3 }: value 0.4 rounds to the first place and gives 1,
// value 1.0 gives 3.
TEST (MatrixStepTargets, TheAlternateKnobPicksAmongTheActiveAlternativesOfListedSteps)
{
    struct Case
    {
        // Bit n - 1 stands for alternative n, so 5 is alternatives 1 and 3, and 15 is all four.
        int mask;
        int amount;
        float controller;
        // Counts from 0, whereas the row's event choices count steps from 1. Choice 1 is therefore
        // entry 0.
        int step;
        int expected;
    };

    const Case cases[] {
        { 1, 4, 1.0f, 0, 1 },    // only alternative 1 active: nothing changes
        { 5, 4, 1.0f, 0, 3 },    // alternatives 1 and 3: the top of the knob picks 3
        { 5, 4, 0.4f, 0, 1 },    // ... 0.4 rounds to the first
        { 15, 2, 1.0f, 0, 2 },   // the amount limits the knob to alternatives 1..2
        { 5, 4, 1.0f, 1, 1 },    // step 2 is not listed among the row's choices
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mask " << c.mask << " amount " << c.amount << " value " << c.controller);
        Source source (c.controller);
        auto row = controllerRow (MatrixDestination::alternateKnob, c.amount, 1, 4);
        row.eventChoiceCount = 1;
        row.eventChoices[0] = 1;   // step 1

        // Both entries get the same mask, so the row's list of steps is the only thing that can
        // make their results differ.
        std::vector<IntervalEntry> entries (2);

        for (auto& e : entries)
            e.alternateActiveMask = c.mask;

        applySteps (entries, { MatrixRow (row) }, source);
        EXPECT_EQ (entries[(size_t) c.step].alternateIndex, c.expected);
    }
}

// Unlike the step records, where the gate is bounded by 8, key targets know the settings and so
// the number of notes in the stack bank. The row asks for 8, and the three entries of bank 2 bring
// it down to 3.
TEST (MatrixKeyTargets, StackTargetsAreMeasuredAgainstTheStackBanks)
{
    using namespace MatrixDestination;
    Source source (1.0f);
    SequenceSettings settings;
    settings.stkBanks[2].entries.resize (3);
    settings.stkBanks[2].arpMs = 100;
    // The entries name no stack bank of their own, so the global index decides which bank supplies
    // the note count and the arp time.
    settings.globalStkBankIdx = 2;

    std::vector<IntervalEntry> entries (2);
    const std::vector<MatrixRow> gateRows { controllerRow (stackNoteGate, 100, 0, 8) };
    applyMatrixKeyTargets (entries, settings, MatrixRowRefs (gateRows), source.snapshot, nullptr, 0);
    EXPECT_EQ (entries[0].stackNoteGateOverride, 3) << "three notes in the bank in use: never above 3";

    const std::vector<MatrixRow> arpRows { controllerRow (stackArp, 50, -500, 500) };
    // The entries still carry the gate override from the call before. The arp row writes another
    // field and starts from the bank's 100: 100 + (500 - 100) x 0.5 = 300.
    applyMatrixKeyTargets (entries, settings, MatrixRowRefs (arpRows), source.snapshot, nullptr, 0);
    EXPECT_EQ (entries[1].arpMsOverride, 300) << "from the bank's 100 halfway to 500";

    // A stack-bank row moves the bank first; the other rows then measure the new bank.
    const std::vector<MatrixRow> both { controllerRow (stackBank, 100, 0, 5), controllerRow (stackNoteGate, 100, 0, 8) };
    // Fresh entries are needed here, since the overrides left by the earlier calls would otherwise
    // be part of the starting point.
    entries.assign (1, IntervalEntry());
    applyMatrixKeyTargets (entries, settings, MatrixRowRefs (both), source.snapshot, nullptr, 0);
    EXPECT_EQ (entries[0].stackBanks[0], 5);
    EXPECT_EQ (entries[0].stackNoteGateOverride, 0) << "bank 5 has no notes";
}

// Each block has its own settings and runtime state. After the snapshot, the calls take the block
// index, the step count that bounds an offset, and a flag telling whether the rows belong to a
// pattern (true) or are global (false).
TEST (MatrixSequenceTargets, SequenceDestinationsChangeTheSettings)
{
    using namespace MatrixDestination;

    {
        SCOPED_TRACE ("Range: a controller's value is squared, written into the direction bank and the settings");
        Source source (0.5f);
        SequenceSettings settings;
        PatternRuntimeState runtime;
        const std::vector<MatrixRow> rows { controllerRow (range, 100, 0, 96) };
        applyMatrixSequenceTargets (settings, runtime, MatrixRowRefs (rows), source.snapshot, 0, 8, true, nullptr, 0);
        // 0.5 squared is 0.25, and a quarter of 96 semitones is 24: two whole octaves and no
        // semitones left over.
        EXPECT_EQ (settings.dirBanks[0].rangeOctaves, 2);
        EXPECT_EQ (settings.dirBanks[0].rangeSemitones, 0);
        EXPECT_EQ (settings.rangeOctaves, 2);
    }

    {
        SCOPED_TRACE ("Offset from a global row ignores the row's range");
        Source source (1.0f);
        SequenceSettings settings;
        PatternRuntimeState runtime;
        const std::vector<MatrixRow> rows { controllerRow (offset, 100, 1, 4) };
        applyMatrixSequenceTargets (settings, runtime, MatrixRowRefs (rows), source.snapshot, 0, 16, false, nullptr, 0);
        // 16 is the step count handed in, not the row's upper end of 4. The per-key offset tables
        // have to receive it as well as the root offset.
        EXPECT_EQ (settings.rootStartOffset, 16);
        EXPECT_EQ (settings.savedStartOffsets[10], 16);
        EXPECT_EQ (settings.midiTransposeStartOffsets[11], 16);

        // The same rows run again on new settings with only the flag changed, so the drop from 16
        // to 4 comes from the flag alone.
        SequenceSettings patternSettings;
        applyMatrixSequenceTargets (patternSettings, runtime, MatrixRowRefs (rows), source.snapshot, 0, 16, true, nullptr, 0);
        EXPECT_EQ (patternSettings.rootStartOffset, 4) << "a pattern row keeps to its range";
    }

    {
        SCOPED_TRACE ("Oct Shift with semitone choices adds the choice and folds the octave shift in");
        Source source (1.0f);
        SequenceSettings settings;
        settings.midiOctaveShift = 1;
        PatternRuntimeState runtime;
        auto row = controllerRow (octShift, 100, -2, 2);
        row.eventChoiceCount = 2;
        row.eventChoices[0] = 7;
        row.eventChoices[1] = -5;
        const std::vector<MatrixRow> rows { MatrixRow (row) };
        applyMatrixSequenceTargets (settings, runtime, MatrixRowRefs (rows), source.snapshot, 0, 8, true, nullptr, 0);
        // Amount 100 and value 1 pick the 7 out of { 0, 7 }. The octave shift of 1 adds 12, giving
        // 19, and then has to be cleared or the octave would count twice.
        EXPECT_EQ (settings.midiSemitoneShift, 19);
        EXPECT_EQ (settings.midiOctaveShift, 0);
    }

    {
        SCOPED_TRACE ("Oct Shift without choices blends the octave shift");
        Source source (1.0f);
        SequenceSettings settings;
        PatternRuntimeState runtime;
        const std::vector<MatrixRow> rows { controllerRow (octShift, 50, -2, 2) };
        applyMatrixSequenceTargets (settings, runtime, MatrixRowRefs (rows), source.snapshot, 0, 8, true, nullptr, 0);
        // Halfway from the default shift of 0 to the range's top of 2.
        EXPECT_EQ (settings.midiOctaveShift, 1);
    }

    {
        SCOPED_TRACE ("Direction bank and a block's own MIDI-in note");
        Source source (1.0f);
        SequenceSettings settings;
        PatternRuntimeState runtime;
        const std::vector<MatrixRow> rows { controllerRow (directionBank, 100, 0, 3),
                                            controllerRow (firstBlockMidiIn + 3, 100, 21, 108),
                                            controllerRow (firstBlockMidiIn + 4, 100, 21, 108) };
        // The block index is 3, so the row for firstBlockMidiIn + 3 is this block's own. Both the
        // live note and the reference note take its value.
        applyMatrixSequenceTargets (settings, runtime, MatrixRowRefs (rows), source.snapshot, 3, 8, false, nullptr, 0);
        EXPECT_EQ (settings.globalDirBankIdx, 3);
        EXPECT_EQ (settings.selectedDirBank, 3);
        EXPECT_EQ (runtime.currentNote, 108);
        EXPECT_EQ (runtime.referenceNote, 108);
    }
}

// Collecting sorts the choices, drops the duplicate 7 and the out-of-reach 30, and adds 0, which
// stands for no shift. Picking then uses 0 and the choices on the side given by the amount's sign.
TEST (MatrixSemitoneChoices, TheAmountSetsTheReachAndTheValuePicks)
{
    MatrixRow row;
    row.eventChoiceCount = 6;
    const int choices[] { 7, -5, 12, 7, 30, -24 };
    std::copy (std::begin (choices), std::end (choices), row.eventChoices.begin());

    EXPECT_EQ (collectSemitoneChoices (row), (std::vector<int> { -24, -5, 0, 7, 12 }));

    struct Case
    {
        int amount;
        float value;
        int expected;
    };

    // The reach is the number of nonzero choices on that side times the amount, rounded, and the
    // value picks a place within it by rounding. For amount -100 and value 0.3 the reach is 2, and
    // 0.6 rounds to place 1 of { 0, -5, -24 }, which is -5.
    const Case cases[] {
        { 0, 1.0f, 0 },
        { 100, 1.0f, 12 },   // 0, 7, 12: the whole reach
        { 100, 0.5f, 7 },
        { 50, 1.0f, 7 },       // half the reach: 0, 7
        { 20, 1.0f, 0 },       // round (2 x 0.2) = 0: no reach
        { -100, 1.0f, -24 },   // the negative side, nearest first: 0, -5, -24
        { -100, 0.3f, -5 },
    };

    for (const auto& c : cases)
    {
        row.amount = c.amount;
        EXPECT_EQ (pickSemitoneChoice (row, c.value), c.expected) << c.amount << " " << c.value;
    }

    MatrixRow none;
    // The list is never empty: a row without choices still offers 0, so a pick from it leaves the
    // pitch alone.
    EXPECT_EQ (collectSemitoneChoices (none), std::vector<int> { 0 });
}

TEST (MatrixChoices, BankChoiceLaneChoiceAndStepReset)
{
    using namespace MatrixDestination;
    Source source (1.0f);

    const std::vector<MatrixRow> bankRows { controllerRow (patternBank, 100, 0, 3) };
    // The 0 after the snapshot is the fallback and the 4 is the number of banks. The next call
    // allows one bank, so the same row's 3 is cut to 0.
    EXPECT_EQ (evaluateMatrixPatternBankChoice (MatrixRowRefs (bankRows), source.snapshot, 0, 4, nullptr, 0), 3);
    EXPECT_EQ (evaluateMatrixPatternBankChoice (MatrixRowRefs (bankRows), source.snapshot, 0, 1, nullptr, 0), 0);
    EXPECT_EQ (evaluateMatrixPatternBankChoice (MatrixRowRefs(), source.snapshot, 7, 4, nullptr, 0), 3) << "no rows: the fallback, clamped";

    const std::vector<MatrixRow> laneRows { controllerRow (lane, 50, 0, 3) };
    // Half of the way from 0 to 3 is 1.5, which rounds up to lane 2.
    EXPECT_EQ (evaluateMatrixLaneChoice (MatrixRowRefs (laneRows), source.snapshot, 4), 2);

    struct ResetCase
    {
        int amount;
        int lo;
        int hi;
        float value;
        bool fires;
    };

    // The value, scaled by the amount, is placed in lo..hi, and the reset fires when the result
    // reaches one half. A negative amount runs the range backwards, so value 0 lands on 1.
    const ResetCase resets[] {
        { 100, 0, 1, 1.0f, true },
        { 100, 0, 1, 0.49f, false },
        { 40, 0, 1, 1.0f, false },    // depth 0.4 keeps it below the half
        { -100, 0, 1, 0.0f, true },   // a negative amount inverts the source
        { 100, 1, 1, 0.0f, true },    // a range of 1..1 fires whatever the value
    };

    for (const auto& c : resets)
    {
        const auto row = controllerRow (stepReset, c.amount, c.lo, c.hi);
        EXPECT_EQ (matrixRowStepResetActive (row, c.value), c.fires) << c.amount << " " << c.value;
    }

    // matrixRowStepResetActive is handed a value, whereas this call reads the controller from the
    // snapshot itself. It therefore needs one source below the half and one above.
    Source low (0.2f);
    EXPECT_FALSE (matrixRowFiresStepReset (controllerRow (stepReset, 100, 0, 1), low.snapshot));
    EXPECT_TRUE (matrixRowFiresStepReset (controllerRow (stepReset, 100, 0, 1), source.snapshot));
}

// Compares two ways to the same value: computing it directly for a step number, and advancing a
// runtime once per step. A change to the stepping rules has to be made in both.
TEST (MatrixRowValueAtStep, SteppingRowsGiveTheValuesOfThatManyAdvances)
{
    Source source;

    for (const auto sourceId : { MatrixSource::roundRobin, MatrixSource::pendulum })
    {
        for (const auto amount : { 1, 2, -1 })
        {
            const auto row = cadenceRow (sourceId, MatrixSource::cadenceStepQty, 1, MatrixDestination::stackBank, amount, 0, 3);
            // Lives across the whole step loop, so after its nth advance it stands where the
            // direct calculation puts step n. The loop begins at 1 to match the first advance.
            MatrixRowRuntime runtime;

            for (int step = 1; step < 12; ++step)
            {
                // A new hold for every step keeps the direct calculation from leaning on anything
                // remembered from the step before.
                RandomStepHold hold;
                const auto expected = runtime.advance (row, 0.0f);
                EXPECT_FLOAT_EQ (matrixRowValueAtStep (row, source.snapshot, 0, step, 100, hold, nullptr, 0), expected)
                    << sourceId << " amount " << amount << " step " << step;
            }
        }
    }
}
