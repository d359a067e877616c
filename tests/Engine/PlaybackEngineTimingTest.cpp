/*
 * Checks how the engine turns its settings into step lengths. Settings go in through the public
 * setters, and results are read back through getters or, for values without one here, through
 * PlaybackEngineProbe. The timing checks go from setter to getStepLengthMs or
 * getStepDurationBeats, which apply the timing mode, swing and clock multiplier to one step. The
 * expected lengths rest on a tempo of 120, where one beat lasts 500 ms. Table-driven checks build
 * a fresh engine for each case, while the others keep one engine, so there the order of calls
 * matters.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"

#include <functional>

using namespace velto::test;

TEST (PlaybackEngineSettings, SettersClampTheirValues)
{
    // One setting and its read-back. Every getter returns double so that int, float and atomic
    // settings fit the same table.
    struct Case
    {
        const char* name;
        std::function<void (PlaybackEngine&)> set;
        std::function<double (const PlaybackEngine&)> get;
        double expected;
    };

    const auto tempo = [] (const PlaybackEngine& e) { return (double) e.getTempo(); };
    const auto noteValue = [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).noteValue; };
    const auto multiplier = [] (const PlaybackEngine& e) { return (double) e.getClockMultiplier(); };
    const auto syncMode = [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).clockSyncMode; };

    // Out-of-range input is pulled to the nearest limit, but multipliers drop to the next lower
    // power of two between 1 and 8: 3 gives 2, while 5 and 7 give 4. The expected gate minimum is
    // 0.1f and not 0.1, because the float widened to double is about 0.1000000015 and would miss
    // the double literal. The trigger velocity changes only when the note passed matches the
    // triggered one: 300 for note 60 becomes 127, but note 61 leaves the 90 in place.
    const Case cases[] = {
        { "tempo 20", [] (PlaybackEngine& e) { e.setTempo (20); }, tempo, 40 },
        { "tempo 500", [] (PlaybackEngine& e) { e.setTempo (500); }, tempo, 200 },
        { "note value 0", [] (PlaybackEngine& e) { e.setNoteValue (0); }, noteValue, 1 },
        { "note value 11", [] (PlaybackEngine& e) { e.setNoteValue (11); }, noteValue, 10 },
        { "multiplier 5", [] (PlaybackEngine& e) { e.setClockMultiplier (5); }, multiplier, 4 },
        { "multiplier 3", [] (PlaybackEngine& e) { e.setClockMultiplier (3); }, multiplier, 2 },
        { "multiplier 0", [] (PlaybackEngine& e) { e.setClockMultiplier (0); }, multiplier, 1 },
        { "multiplier 100", [] (PlaybackEngine& e) { e.setClockMultiplier (100); }, multiplier, 8 },
        { "multiplier 7", [] (PlaybackEngine& e) { e.setClockMultiplier (7); }, multiplier, 4 },
        { "sync -1", [] (PlaybackEngine& e) { e.setClockSyncMode (-1); }, syncMode, 0 },
        { "sync 1", [] (PlaybackEngine& e) { e.setClockSyncMode (1); }, syncMode, 1 },
        { "sync 5", [] (PlaybackEngine& e) { e.setClockSyncMode (5); }, syncMode, 2 },
        { "gate 0", [] (PlaybackEngine& e) { e.setGate (0.0f); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).gate; }, 0.1f },
        { "gate 2", [] (PlaybackEngine& e) { e.setGate (2.0f); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).gate; }, 1.0 },
        { "swing type 5", [] (PlaybackEngine& e) { e.setSwing (5, 5); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).swingType; }, 2 },
        { "swing amount 5", [] (PlaybackEngine& e) { e.setSwing (5, 5); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).swingAmount; }, 10 },
        { "swing amount 100", [] (PlaybackEngine& e) { e.setSwing (-1, 100); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).swingAmount; }, 90 },
        { "ratio count 0", [] (PlaybackEngine& e) { e.setTimingMode (2, 0, 0.0, -2, 0.0); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).ratioCount; }, 1 },
        { "ratio span 0", [] (PlaybackEngine& e) { e.setTimingMode (2, 0, 0.0, -2, 0.0); }, [] (const PlaybackEngine& e) { return PlaybackEngineProbe::config (e).ratioSpanBeats.load(); }, 0.001 },
        { "fit count -2", [] (PlaybackEngine& e) { e.setTimingMode (2, 0, 0.0, -2, 0.0); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).fitCount; }, 1 },
        { "step count 40", [] (PlaybackEngine& e) { const std::uint8_t f[32] {}; e.setStepCount (40, f); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).stepCount; }, 32 },
        { "step count 0", [] (PlaybackEngine& e) { const std::uint8_t f[32] {}; e.setStepCount (0, f); }, [] (const PlaybackEngine& e) { return (double) PlaybackEngineProbe::config (e).stepCount; }, 1 },
        { "trigger velocity of the held note", [] (PlaybackEngine& e) { e.handleTriggerNoteOn (60, 90); e.setTriggerVelocity (60, 300); },
          [] (const PlaybackEngine& e) { return (double) e.getTriggerVelocity(); }, 127 },
        { "trigger velocity of another note", [] (PlaybackEngine& e) { e.handleTriggerNoteOn (60, 90); e.setTriggerVelocity (61, 10); },
          [] (const PlaybackEngine& e) { return (double) e.getTriggerVelocity(); }, 90 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        c.set (*engine);
        EXPECT_DOUBLE_EQ (c.get (*engine), c.expected) << c.name;
    }
}

// Entries at or past the step count become true whatever the caller passed, so the array's zeros
// from index 3 on must not show up in the config.
TEST (PlaybackEngineSettings, StepCountReadsFlagsOnlyInsideTheCount)
{
    auto engine = makeEngine (true);
    std::uint8_t flags[32] {};
    flags[1] = 1;
    engine->setStepCount (3, flags);

    EXPECT_FALSE (PlaybackEngineProbe::config (*engine).clockReadFlags[0]);
    EXPECT_TRUE (PlaybackEngineProbe::config (*engine).clockReadFlags[1]);
    EXPECT_FALSE (PlaybackEngineProbe::config (*engine).clockReadFlags[2]);

    for (size_t i = 3; i < 32; ++i)
        EXPECT_TRUE (PlaybackEngineProbe::config (*engine).clockReadFlags[i]) << i;
}

// The changes run in sequence on one engine, and each expectation depends on the values the
// previous call left, so reordering them changes the results.
TEST (PlaybackEngineSettings, TimingChangesRetimeOnlyARunningLoop)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);
    engine->start();
    ASSERT_TRUE (engine->isPlaying());

    // Clears the flag before the change, so the result tells about this one call and not an
    // earlier one.
    const auto retimedBy = [&] (std::function<void()> change) {
        PlaybackEngineProbe::transport (*engine).timingChanged = false;
        change();
        return PlaybackEngineProbe::transport (*engine).timingChanged.load();
    };

    EXPECT_TRUE (retimedBy ([&] { engine->setTempo (130); }));
    // Setting the same tempo again is not a change and must not raise the flag.
    EXPECT_FALSE (retimedBy ([&] { engine->setTempo (130); }));
    EXPECT_TRUE (retimedBy ([&] { engine->setNoteValue (4); }));
    EXPECT_TRUE (retimedBy ([&] { engine->setSwing (1, 55); }));
    EXPECT_FALSE (retimedBy ([&] { engine->setSwing (1, 70); }));   // amount matters only for type 2
    // The amount stays at 70 here, so it is the type going from 1 to 2 that raises the flag.
    EXPECT_TRUE (retimedBy ([&] { engine->setSwing (2, 70); }));
    EXPECT_TRUE (retimedBy ([&] { engine->setSwing (2, 60); }));
    EXPECT_TRUE (retimedBy ([&] { engine->setTimingMode (2, 3, 1.0, 1, 4.0); }));
    EXPECT_FALSE (retimedBy ([&] { engine->setTimingMode (2, 3, 1.0, 1, 4.0); }));
    // The multiplier does shorten steps, yet changing it does not raise this flag.
    EXPECT_FALSE (retimedBy ([&] { engine->setClockMultiplier (4); }));

    // While a pattern is being applied, even a real tempo change from 130 to 140 leaves the flag
    // down.
    engine->setApplyingPattern (true);
    EXPECT_FALSE (retimedBy ([&] { engine->setTempo (140); }));
    engine->setApplyingPattern (false);

    // A reset stops the engine, and a stopped engine has no loop to retime.
    engine->resetPlayback();
    EXPECT_FALSE (retimedBy ([&] { engine->setTempo (150); }));
}

TEST (PlaybackEngineTiming, EveryNoteValueAtTempo120)
{
    // Codes 1 to 7 halve the length each time, from 4 beats down to 1/16 of a beat. Codes 8 to 10
    // break that order and are longer than code 1, at 8, 12 and 16 beats.
    const std::pair<int, double> cases[] = { { 1, 2000.0 }, { 2, 1000.0 }, { 3, 500.0 }, { 4, 250.0 }, { 5, 125.0 }, { 6, 62.5 }, { 7, 31.25 }, { 8, 4000.0 }, { 9, 6000.0 }, { 10, 8000.0 } };

    for (const auto& [code, ms] : cases)
    {
        auto engine = makeEngine (true);
        engine->setNoteValue (code);
        EXPECT_DOUBLE_EQ (engine->getStepLengthMs (0), ms) << code;
        // A step index of -1 asks for the engine-wide length, with no step's own values mixed in.
        EXPECT_DOUBLE_EQ (engine->getStepDurationBeats (-1, 0), ms / 500.0) << code;
    }

    // The static conversion does not clamp as setNoteValue does: an unknown code gives a quarter
    // of a beat, the length of code 5, and not that of code 10.
    EXPECT_DOUBLE_EQ (PlaybackEngine::noteValueToBeats (42), 0.25);
}

TEST (PlaybackEngineTiming, SwingTypesAndParity)
{
    struct Case
    {
        int type;
        int amount;
        int counter;
        double factor;
    };
    // Type 1 scales every step by 2/3, whatever the counter or amount. Type 2 uses amount/50 on
    // even counters and (100 - amount)/50 on odd ones, so 55 gives 1.1 and 0.9, and a pair of
    // steps still lasts two plain ones.
    const Case cases[] = {
        { 0, 55, 1, 1.0 },
        { 1, 55, 0, 2.0 / 3.0 },
        { 1, 55, 1, 2.0 / 3.0 },
        { 1, 55, 2, 2.0 / 3.0 },
        { 2, 55, 0, 1.1 },
        { 2, 55, 1, 0.9 },
        { 2, 55, 2, 1.1 },
        { 2, 55, 3, 0.9 },
        { 2, 5, 1, 1.8 },
        { 2, 5, 2, 0.2 },   // an amount of 5 acts as 10
        { 2, 90, 1, 0.2 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        engine->setSwing (c.type, c.amount);
        EXPECT_NEAR (engine->getStepLengthMs (c.counter), 500.0 * c.factor, 1e-9)
            << "type " << c.type << " amount " << c.amount << " counter " << c.counter;
    }

    // A negative counter means the engine's own step counter.
    auto engine = makeEngine (true);
    engine->setSwing (2, 55);
    // An odd counter takes the short side: (100 - 55)/50 = 0.9, and 0.9 of 500 ms is 450 ms.
    PlaybackEngineProbe::player (*engine).stepCounter = 3;
    EXPECT_NEAR (engine->getStepLengthMs (-1), 450.0, 1e-9);
}

// One engine passes through all three modes, so the swing set at the start and the multiplier set
// midway still count in the last check.
TEST (PlaybackEngineTiming, TimingModesAndMultiplier)
{
    auto engine = makeEngine (true);
    std::uint8_t flags[32] {};
    flags[0] = 1;
    flags[2] = 1;
    engine->setStepCount (4, flags);
    engine->setSwing (1, 55);

    // Fit: 4 beats over the positions that three read steps need (1,0,1,0,1 -> 5).
    engine->setTimingMode (1, 1, 1.0, 3, 4.0);
    EXPECT_DOUBLE_EQ (engine->getStepLengthMs (1), 4.0 / 5.0 * 500.0);   // engine swing ignored

    // Ratio: 3 beats in 2 steps, divided by the clock multiplier.
    engine->setTimingMode (2, 2, 3.0, 1, 4.0);
    engine->setClockMultiplier (2);
    // 3 beats over 2 steps is 1.5 beats or 750 ms, and the multiplier of 2 halves it. Swing type 1
    // is still set but has no effect in this mode.
    EXPECT_DOUBLE_EQ (engine->getStepLengthMs (1), 375.0);
    EXPECT_DOUBLE_EQ (engine->getStepDurationBeats (-1, 1), 0.75);

    // Back on note values, both leftovers apply: 500 ms halved by the multiplier, then cut to 2/3
    // by the swing.
    engine->setTimingMode (0, 1, 1.0, 1, 4.0);
    EXPECT_DOUBLE_EQ (engine->getStepLengthMs (1), 250.0 * 2.0 / 3.0);
}

TEST (PlaybackEngineTiming, EveryClockMultiplierInEveryTimingMode)
{
    // Tempo 120: note value 3 is 500 ms; fit spreads 4 beats over 2 steps (1000 ms);
    // ratio puts 3 beats into 4 steps (375 ms). Swing type 2 at 60 lengthens even counters.
    struct Case
    {
        // The step length before swing and multiplier.
        int mode;
        double plainMs;
    };
    const Case modes[] = { { 0, 500.0 }, { 1, 1000.0 }, { 2, 375.0 } };

    for (const auto& c : modes)
    {
        for (const auto multiplier : { 1, 2, 4, 8 })
        {
            auto engine = makeEngine (true);
            // The same arguments serve all modes, since each mode reads only its own: ratio takes
            // the 4 steps and 3.0 beats, fit takes the 2 steps and 4.0 beats.
            engine->setTimingMode (c.mode, 4, 3.0, 2, 4.0);
            engine->setClockMultiplier (multiplier);
            engine->setSwing (2, 60);
            const auto swing = c.mode == 0 ? 1.2 : 1.0;   // the engine's swing counts only with note values

            // With note values and a multiplier of 4, this is 500 x 1.2 / 4 = 150 ms, or 0.3
            // beats.
            EXPECT_DOUBLE_EQ (engine->getStepLengthMs (0), c.plainMs * swing / multiplier) << c.mode << " x" << multiplier;
            EXPECT_DOUBLE_EQ (engine->getStepDurationBeats (-1, 0), c.plainMs / 500.0 * swing / multiplier)
                << c.mode << " x" << multiplier;
        }
    }
}

TEST (PlaybackEngineTiming, StepsCarryTheirOwnLengthSwingAndDuration)
{
    auto engine = makeEngine (true);
    auto sequence = makeSequence (3);
    // A step's own length replaces the engine-wide one, while the duration set on the next step is
    // a factor on it.
    sequence.compiledSteps[0].stepBeats = 2.0;
    sequence.compiledSteps[0].swingType = 2;
    sequence.compiledSteps[0].swingAmount = 60;
    sequence.compiledSteps[1].duration = 0.5f;
    install (*engine, sequence, false);
    engine->setTimingMode (2, 4, 1.0, 1, 4.0);   // engine-wide: a quarter of a beat

    // The step's own swing applies in every timing mode: 2 beats x 40/50 at an odd counter.
    EXPECT_DOUBLE_EQ (engine->getStepLengthMsAt (0, 1), 800.0);
    EXPECT_DOUBLE_EQ (engine->getStepDurationBeats (0, 1), 1.6);
    // The quarter beat times the step's 0.5 is 0.125 beats, or 62.5 ms.
    EXPECT_DOUBLE_EQ (engine->getStepLengthMsAt (1, 1), 62.5);
    EXPECT_DOUBLE_EQ (engine->getStepDurationBeats (1, 1), 0.125);
    EXPECT_DOUBLE_EQ (engine->getStepLengthMsAt (7, 1), 125.0);   // outside the list

    // A duration override (code 6 = x4) replaces the step's factor while overrides are on.
    PatternRuntimeScalarSnapshot scalars;
    // 0.25 beats x 4 is 500 ms. Had the override multiplied the step's 0.5 instead of replacing
    // it, the result would be 250 ms.
    scalars.pairs[2] = { 9, 6 };
    engine->setMatrixOverrides (scalars);
    EXPECT_DOUBLE_EQ (engine->getStepLengthMsAt (1, 1), 500.0);

    // The override stays set but no longer counts, so the step's own factor returns.
    PlaybackEngineProbe::config (*engine).durationOverrideEnabled = false;
    EXPECT_DOUBLE_EQ (engine->getStepLengthMsAt (1, 1), 62.5);
}

// The result is how many positions must be walked, wrapping at the length, to meet n flagged
// steps. With no flag set it is n itself, and at least 1.
TEST (PlaybackEngineTiming, CountActiveSteps)
{
    struct Case
    {
        int n;
        int length;
        std::vector<std::uint8_t> flags;
        int expected;
    };
    const Case cases[] = {
        { 3, 4, { 1, 0, 1, 0 }, 5 },
        { 3, 4, { 0, 0, 0, 0 }, 3 },
        { 1, 4, { 0, 0, 0, 1 }, 4 },
        { 0, 4, { 0, 0, 0, 0 }, 1 },
        { 2, 40, std::vector<std::uint8_t> (32, 0), 2 },
        { 4, 2, { 1, 1 }, 4 },
    };

    for (const auto& c : cases)
    {
        auto flags = c.flags;
        // Pads the short lists to 32 entries, as many as the function uses even when the length
        // given is 40.
        flags.resize (32, 0);
        EXPECT_EQ (PlaybackEngine::countActiveSteps (c.n, c.length, flags.data()), c.expected)
            << c.n << " of " << c.length;
    }

    std::vector<std::uint8_t> onlyFirst (32, 0);
    onlyFirst[0] = 1;
    // The length of 40 acts as 32, so the only flagged step comes round again at position 32, the
    // 33rd walked. Without that limit the count would be 41.
    EXPECT_EQ (PlaybackEngine::countActiveSteps (2, 40, onlyFirst.data()), 33);
}
