/*
 * Tests the two ways outside values change a step: cadence rows, set with setStepModulators and
 * applied by evaluateStepModulators, and matrix overrides, set with setMatrixOverrides and read by
 * applyMatrixOverrides and getStepLengthFactor. Both are stored as packed 64-bit words, whose
 * exact bits are checked first. The later tests check the values that come out over successive
 * evaluations. Rows keep state between evaluations, so the order of calls within a test decides
 * the numbers expected.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"

using namespace velto::test;

namespace
{
    EventCadenceEntry cadence (int source, int detail, int count, int amount, int destination, int low = 0, int high = 127)
    {
        EventCadenceEntry e;
        e.sourceId = source;
        e.sourceDetailId = detail;
        e.eventCount = count;
        e.amount = amount;
        e.destinationId = destination;
        e.rangeMin = low;
        e.rangeMax = high;
        return e;
    }

    std::uint64_t word (std::uint64_t source, std::uint64_t destination, std::uint64_t amountPlus100, std::uint64_t low,
                        std::uint64_t high, std::uint64_t detail, std::uint64_t countMinusOne)
    {
        // Builds the expected word independently of the engine. The amount is stored plus 100 to
        // stay non-negative, so -20 becomes 80, and the event count is stored minus one, so 7
        // becomes 6. Each shift leaves room for the field before it: 200 still fits in the eight
        // bits from 9 to 16.
        return source | destination << 4 | amountPlus100 << 9 | low << 17 | high << 25 | detail << 33 | countMinusOne << 36;
    }

    void setOnly (PlaybackEngine& engine, size_t index, const EventCadenceEntry& entry)
    {
        // Starts from a default snapshot, so a row set by an earlier call at another index does
        // not carry over.
        PatternEventCadenceSnapshot snapshot;
        snapshot.entries[index] = entry;
        engine.setStepModulators (snapshot);
    }

    std::vector<int> velocities (PlaybackEngine& engine, int count, bool advance = false)
    {
        std::vector<int> out;

        for (int i = 0; i < count; ++i)
            out.push_back (engine.evaluateStepModulators (100, 1.0f, advance).velocity);

        return out;
    }
}

TEST (PlaybackEngineModulators, PackingKeepsOnlyUsableRows)
{
    struct Case
    {
        const char* name;
        EventCadenceEntry entry;
        std::uint64_t expected;
    };
    // An expected word of 0 marks a row the engine ignores. Out-of-range input is limited rather
    // than refused: count 5000 becomes 4096, stored as 4095, amount 150 becomes 100, stored as
    // 200, and the range -5 to 300 becomes 0 to 255.
    const Case cases[] = {
        { "random needs no amount", cadence (3, 2, 1, 0, 4), word (3, 4, 100, 0, 127, 2, 0) },
        { "round robin without amount", cadence (10, 2, 1, 0, 4), 0 },
        { "pendulum on gate", cadence (11, 3, 7, -20, 6, 10, 90), word (11, 6, 80, 10, 90, 3, 6) },
        { "event count 0 packs like 1", cadence (10, 2, 0, 5, 5), word (10, 5, 105, 0, 127, 2, 0) },
        { "event count 5000 packs as 4096", cadence (10, 2, 5000, 5, 5), word (10, 5, 105, 0, 127, 2, 4095) },
        { "amount and range limited", cadence (10, 2, 1, 150, 4, -5, 300), word (10, 4, 200, 0, 255, 2, 0) },
        { "cadence by steps is not the engine's", cadence (3, 4, 1, 0, 4), 0 },
        { "other destination", cadence (3, 2, 1, 0, 7), 0 },
        { "controller source", cadence (2, 2, 1, 10, 4), 0 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        setOnly (*engine, 71, c.entry);
        EXPECT_EQ (PlaybackEngineProbe::stepModulators (*engine)[71].load(), c.expected) << c.name;
        EXPECT_EQ (PlaybackEngineProbe::stepModulators (*engine)[0].load(), 0u);
    }
}

TEST (PlaybackEngineModulators, OverridesPackUnpackAndApply)
{
    auto engine = makeEngine (true);
    PatternRuntimeScalarSnapshot scalars;
    // Eight pairs fill all eight bytes of the word. They include values beyond the limits, two
    // destinations for the gate (5 and 6), one destination given twice (9) and one that cannot be
    // overridden (1), which packs to byte 0.
    scalars.pairs = { { { 4, 200 }, { 5, 5 }, { 6, 100 }, { 7, 0 }, { 8, 9 }, { 9, 3 }, { 1, 50 }, { 9, 8 } } };
    engine->setMatrixOverrides (scalars);

    const std::uint64_t bytes[] = { 128, 129, 219, 220, 232, 236, 0, 240 };
    std::uint64_t expectedWord = 0;

    for (size_t i = 0; i < 8; ++i)
        expectedWord |= bytes[i] << (8 * i);

    EXPECT_EQ (PlaybackEngineProbe::config (*engine).matrixOverrides.load(), expectedWord);

    // Puts 250 into the seventh byte, which was 0. It is higher than any byte packed here and
    // unpacks to the same empty pair, { 1, 0 }.
    const auto pairs = PlaybackEngine::unpackMatrixOverrides (expectedWord | (std::uint64_t { 250 } << 48));
    const std::pair<int, int> expected[] = { { 4, 127 }, { 5, 10 }, { 5, 100 }, { 7, 1 }, { 8, 5 }, { 9, 3 }, { 1, 0 }, { 9, 7 } };

    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (pairs[i].destinationId, expected[i].first) << i;
        EXPECT_EQ (pairs[i].value, expected[i].second) << i;
    }

    // The starting values differ from the expected ones, so the checks below can tell that the
    // overrides were applied.
    StepValues values;
    values.useTriggerVelocity = true;
    values.ratchetCount = 4;
    engine->applyMatrixOverrides (values);

    EXPECT_EQ (values.velocity, 127);
    EXPECT_FALSE (values.useTriggerVelocity);
    EXPECT_FLOAT_EQ (values.gate, 1.0f);   // the later gate pair wins
    EXPECT_EQ (values.ratchetCount, 1);
    EXPECT_EQ (values.ratchetTiming, 5);
}

TEST (PlaybackEngineModulators, StepLengthFactorFollowsDurationOverrides)
{
    struct Case
    {
        std::vector<int> codes;
        float factor;
    };
    // Without an override the step's own 0.75 stands. Codes 1, 4, 6 and 7 give 1/8, 1, 4 and 8,
    // and code 0 gives 0. With two duration pairs the later one wins, so { 6, 0 } gives 0 and { 0,
    // 6 } gives 4.
    const Case cases[] = { { {}, 0.75f }, { { 1 }, 0.125f }, { { 4 }, 1.0f }, { { 7 }, 8.0f }, { { 6, 0 }, 0.0f }, { { 0, 6 }, 4.0f } };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        PatternRuntimeScalarSnapshot scalars;

        for (size_t i = 0; i < c.codes.size(); ++i)
            scalars.pairs[i] = { 9, c.codes[i] };

        engine->setMatrixOverrides (scalars);
        CompiledStep step;
        step.duration = 0.75f;
        EXPECT_FLOAT_EQ (engine->getStepLengthFactor (step), c.factor) << c.codes.size();
    }
}

TEST (PlaybackEngineModulators, RandomRowsFollowTheFixedSeedAndTheirEventCount)
{
    // Every fresh engine draws the same values; with an event count of 3 each value
    // holds for three evaluated steps.
    for (int run = 0; run < 2; ++run)
    {
        auto engine = makeEngine (true);
        setOnly (*engine, 0, cadence (3, 2, 1, 0, 4));
        EXPECT_EQ (velocities (*engine, 8), (std::vector<int> { 6, 23, 92, 65, 25, 68, 18, 125 }));

        auto counted = makeEngine (false);
        setOnly (*counted, 3, cadence (3, 2, 3, 0, 4));
        // The same draws 6, 23, 92 appear although the row index and the engine mode differ, so
        // neither influences the sequence.
        EXPECT_EQ (velocities (*counted, 7), (std::vector<int> { 6, 6, 6, 23, 23, 23, 92 }));
    }
}

TEST (PlaybackEngineModulators, SteppingRowsWalkTheirRange)
{
    auto engine = makeEngine (true);
    setOnly (*engine, 8, cadence (10, 2, 1, 25, 4, 10, 13));   // 25 % of four values: one per step
    EXPECT_EQ (velocities (*engine, 6), (std::vector<int> { 10, 11, 12, 13, 10, 11 }));

    // A new amount keeps the walk going; a new range starts it again.
    setOnly (*engine, 8, cadence (10, 2, 1, 50, 4, 10, 13));
    // The walk stood at 11, so its next value is 12. The new amount of 50 % of four values moves
    // it by two, and 14 wraps round to 10.
    EXPECT_EQ (velocities (*engine, 2), (std::vector<int> { 12, 10 }));
    setOnly (*engine, 8, cadence (10, 2, 1, 50, 4, 20, 23));
    // Starts at the new low end, 20, and goes on by two: 22, then 24 wraps back to 20.
    EXPECT_EQ (velocities (*engine, 3), (std::vector<int> { 20, 22, 20 }));

    // Pendulum on the gate reflects at both ends.
    setOnly (*engine, 8, cadence (11, 2, 1, 25, 5, 10, 13));
    std::vector<float> gates;

    for (int i = 0; i < 8; ++i)
    {
        const auto m = engine->evaluateStepModulators (100, 0.5f, false);
        EXPECT_TRUE (m.gateOverridden);
        EXPECT_EQ (m.velocity, 100);
        gates.push_back (m.gate);
    }

    // The range 10 to 13 is read as hundredths of the gate. Each end sounds once before the walk
    // turns, so the pattern repeats after six values.
    const float expected[] = { 0.10f, 0.11f, 0.12f, 0.13f, 0.12f, 0.11f, 0.10f, 0.11f };

    for (size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (gates[i], expected[i]) << i;
}

TEST (PlaybackEngineModulators, RatchetCadenceOnlyMovesOnLaterHits)
{
    auto engine = makeEngine (true);
    setOnly (*engine, 2, cadence (10, 3, 1, 25, 4, 10, 13));

    // Evaluations without the later-hit flag leave the velocity alone and do not move the walk,
    // which is why the next line still begins at 10.
    EXPECT_EQ (velocities (*engine, 2, false), (std::vector<int> { 100, 100 }));
    EXPECT_EQ (velocities (*engine, 3, true), (std::vector<int> { 10, 11, 12 }));

    // Later rows overwrite earlier ones; plain values are limited first.
    PatternEventCadenceSnapshot both;
    both.entries[0] = cadence (10, 2, 1, 25, 4, 10, 13);
    both.entries[1] = cadence (10, 2, 1, 25, 4, 50, 53);
    engine->setStepModulators (both);
    // Both rows write the velocity. Row 1 runs after row 0, so its first value, 50, is what
    // remains.
    EXPECT_EQ (engine->evaluateStepModulators (500, 3.0f, false).velocity, 50);

    auto plain = makeEngine (true);
    const auto m = plain->evaluateStepModulators (0, 3.0f, true);
    EXPECT_EQ (m.velocity, 1);
    EXPECT_FLOAT_EQ (m.gate, 1.0f);
    EXPECT_FALSE (m.gateOverridden);

    // A word that stops qualifying forgets its state.
    EXPECT_TRUE (PlaybackEngineProbe::stepModulatorStates (*engine)[0].cacheValid);
    engine->setStepModulators (PatternEventCadenceSnapshot {});
    // The state is checked after another evaluation, so the test promises that it is gone by then,
    // not straight after the empty snapshot is set.
    engine->evaluateStepModulators (100, 1.0f, false);
    EXPECT_FALSE (PlaybackEngineProbe::stepModulatorStates (*engine)[0].cacheValid);
}
