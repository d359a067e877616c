/*
 * These tests follow a compiled step to the values that are played: rollStepChances merges the
 * step's own settings, chance draws, values persisted from earlier steps and matrix overrides into
 * a StepValues, and sendStepCc turns a controller lane into queued events, matrix calls or just a
 * remembered value. Draws come from a fixed seed, so exact hit patterns can be compared. Persisted
 * values and the controller memory carry over between calls, which makes the order of calls inside
 * a test part of what it checks. Glides deliver their values by timer and need the message loop to
 * be served.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "support/MessageLoop.h"

using namespace velto::test;

namespace
{
    // Switches the chance path on and leaves the rest at its defaults, so each test sets only the
    // fields it is about.
    CompiledStep chanceStep()
    {
        CompiledStep step;
        step.hasChanceValues = true;
        return step;
    }

    StackNoteSet stackOf (std::vector<int> notes, int arpMs = 0)
    {
        StackNoteSet set;
        set.noteCount = (int) notes.size();

        // The loop stops at eight notes so that a longer list cannot write past the eighth entry.
        for (size_t i = 0; i < notes.size() && i < 8; ++i)
            set.notes[i] = notes[i];

        set.arpMs = arpMs;
        return set;
    }
}

TEST (PlaybackEngineStepValues, ChancesFollowTheFixedSeedAndSkipDrawsWhenCertain)
{
    auto engine = makeEngine (true);
    const auto seed = PlaybackEngineProbe::player (*engine).chanceRandom;

    EXPECT_TRUE (engine->rollChance (1.0f));
    EXPECT_TRUE (engine->rollChance (2.0f));
    EXPECT_FALSE (engine->rollChance (0.0f));
    EXPECT_FALSE (engine->rollChance (-0.5f));
    // A certain result must not use up a draw, otherwise adding a step with chance 1 or 0 would
    // shift the results of the steps after it.
    EXPECT_EQ (PlaybackEngineProbe::player (*engine).chanceRandom, seed);

    for (int run = 0; run < 2; ++run)
    {
        // One engine of each mode is built, since both must produce the same sequence from the
        // fixed seed.
        auto fresh = makeEngine (run == 0);
        std::vector<int> rolls;

        for (int i = 0; i < 12; ++i)
            rolls.push_back (fresh->rollChance (0.5f) ? 1 : 0);

        EXPECT_EQ (rolls, (std::vector<int> { 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1 }));
    }
}

TEST (PlaybackEngineStepValues, PlainStepsUseTheirOwnValues)
{
    auto engine = makeEngine (true);
    engine->setGate (0.4f);

    CompiledStep step;
    step.velocity = 77;
    step.rest = true;
    step.ratchetCount = 3;
    step.ratchetTiming = 2;
    step.arpMs = -30;
    // Ten notes are given and eight are kept: the last one that arrives is note 8 at index 7.
    step.stackNotes = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

    auto values = engine->rollStepChances (step);
    EXPECT_EQ (values.velocity, 77);
    EXPECT_FLOAT_EQ (values.gate, 0.4f);   // no gate of its own: the engine's
    EXPECT_TRUE (values.rest);
    EXPECT_EQ (values.ratchetCount, 3);
    EXPECT_EQ (values.ratchetTiming, 2);
    EXPECT_EQ (values.arpMs, -30);
    EXPECT_EQ (values.stackNoteCount, 8);
    EXPECT_EQ (values.stackNotes[7], 8);

    // A gate set on the step takes precedence over the engine's 0.4 and is limited to 1.
    step.gate = 3.0f;
    EXPECT_FLOAT_EQ (engine->rollStepChances (step).gate, 1.0f);

    // Matrix overrides come last.
    PatternRuntimeScalarSnapshot scalars;
    // The pair is a target and its value. Target 7 lands on the ratchet count, so the step's own 3
    // is replaced by 6.
    scalars.pairs[0] = { 7, 6 };
    engine->setMatrixOverrides (scalars);
    EXPECT_EQ (engine->rollStepChances (step).ratchetCount, 6);
}

TEST (PlaybackEngineStepValues, PersistedValuesHoldUntilTheCycleStartsAgain)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (1), false);
    PlaybackEngineProbe::steps (*engine).midiVelocityEnabled = true;

    auto persisting = chanceStep();
    // Mode 2 uses the value for this step and also stores it for the steps that follow.
    persisting.velocityMode = 2;
    persisting.chanceVelocity = 40;
    persisting.gateMode = 2;
    persisting.chanceGate = 0.3f;

    const auto quiet = chanceStep();   // chances off: persisted values apply

    auto first = engine->rollStepChances (quiet);
    EXPECT_EQ (first.velocity, 100);
    EXPECT_TRUE (first.useTriggerVelocity);   // a new cycle starts from the trigger velocity

    // The result is not needed here; the call is made for its side effect of storing velocity 40
    // and gate 0.3.
    engine->rollStepChances (persisting);
    const auto later = engine->rollStepChances (quiet);
    EXPECT_EQ (later.velocity, 40);
    EXPECT_FALSE (later.useTriggerVelocity);
    EXPECT_FLOAT_EQ (later.gate, 0.3f);

    // Setting the flag imitates the start of a new cycle, which must bring the velocity back from
    // 40 to 100.
    PlaybackEngineProbe::player (*engine).cycleStart = true;
    EXPECT_EQ (engine->rollStepChances (quiet).velocity, 100);

    // The 40 is stored again first, because the cycle start has just cleared it and the reset flag
    // would otherwise have nothing to undo.
    engine->rollStepChances (persisting);
    auto reset = quiet;
    reset.resetPersistedValues = true;
    EXPECT_EQ (engine->rollStepChances (reset).velocity, 100);

    // Mode 1 applies to its own step only.
    auto once = persisting;
    once.velocityMode = 1;
    EXPECT_EQ (engine->rollStepChances (once).velocity, 40);
    // The value 100 shows two things: mode 1 stored nothing, and the reset above really cleared
    // the earlier 40 instead of hiding it for one step.
    EXPECT_EQ (engine->rollStepChances (quiet).velocity, 100);
}

TEST (PlaybackEngineStepValues, RestChoicesAndRatchetChances)
{
    struct Case
    {
        int restChoice;
        bool chanceRest;
        bool rest;
        bool skip;
    };
    // Choice 0 plays, 1 rests, and 2 rests and also skips the step. The last row shows that
    // chanceRest alone makes a step rest even with choice 0, without skipping it.
    const Case cases[] = { { 0, false, false, false }, { 1, false, true, false }, { 2, false, true, true }, { 0, true, true, false } };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        auto step = chanceStep();
        step.restMode = 1;
        step.chanceStepRest = c.restChoice;
        step.chanceRest = c.chanceRest;
        const auto values = engine->rollStepChances (step);
        EXPECT_EQ (values.rest, c.rest) << c.restChoice;
        EXPECT_EQ (values.skip, c.skip) << c.restChoice;
    }

    // One draw per step decides the ratchet count and timing together, so the hits
    // follow the fixed-seed rolls one for one.
    auto engine = makeEngine (true);
    auto step = chanceStep();
    step.ratchetCountMode = 1;
    step.ratchetTimingMode = 1;
    step.probRatchet = 0.5f;
    // Count 12 and timing 9 are deliberately too high: a hit must show the limits 8 and 5.
    step.chanceRatchetCount = 12;
    step.chanceRatchetTiming = 9;
    step.chanceRatchetDelayMs = 250;

    std::vector<int> hits;

    for (int i = 0; i < 12; ++i)
    {
        const auto values = engine->rollStepChances (step);
        // The hit is read from the count alone, then timing and delay are checked against it, so a
        // separate draw for either would soon disagree.
        const bool hit = values.ratchetCount == 8;
        hits.push_back (hit ? 1 : 0);
        EXPECT_EQ (values.ratchetTiming, hit ? 5 : 1);
        EXPECT_EQ (values.ratchetDelayMs, hit ? 250 : 0);
    }

    // This is the same pattern that rollChance (0.5f) gives from the seed. A second draw per step
    // would use up every other roll and break the match.
    EXPECT_EQ (hits, (std::vector<int> { 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1 }));
    EXPECT_EQ (PlaybackEngineProbe::player (*engine).persistedRatchetCount, 1);   // mode 1 does not persist
}

TEST (PlaybackEngineStepValues, StackBanksTakeTurnsOrDrawOne)
{
    auto step = chanceStep();
    step.chanceStackBankCount = 3;
    // Only the first three slots count; the -1 marks the fourth as empty.
    step.chanceStackBanks = { { 2, 5, 7, -1 } };
    step.chanceStackBankModes = { { 0, 1, 1, 0 } };
    step.defaultStackBank = 20;
    step.stackBankNotes[2] = stackOf ({ 62 }, 10);
    step.stackBankNotes[5] = stackOf ({ 65, 69 });
    step.stackBankNotes[7] = stackOf ({ 67, 71, 74 });
    // Bank 11 is where the default of 20 ends after limiting. Its note 99 would appear in the
    // results if the turn-taking fell back to the default by mistake.
    step.stackBankNotes[11] = stackOf ({ 99 });

    auto engine = makeEngine (true);
    std::vector<int> firstNotes;

    for (int i = 0; i < 4; ++i)
        firstNotes.push_back (engine->rollStepChances (step).stackNotes[0]);

    // The fourth roll returns to bank 2, so the turn wraps after three slots and not after four.
    EXPECT_EQ (firstNotes, (std::vector<int> { 62, 65, 67, 62 }));

    auto randomStep = step;
    randomStep.chanceStackRelation = 1;
    auto a = makeEngine (true);
    auto b = makeEngine (false);

    // The banks hold one, two and three notes, so comparing the counts is enough to tell whether
    // both engines drew the same bank.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (a->rollStepChances (randomStep).stackNoteCount, b->rollStepChances (randomStep).stackNoteCount);

    // No slot in use: the default bank, limited to 0..11, with its strum and ratchet settings.
    auto fallback = chanceStep();
    fallback.defaultStackBank = 20;
    fallback.stackBankNotes[11] = stackOf ({ 99 }, -40);
    fallback.stackBankNotes[11].ratchetModeStack = 2;
    const auto values = engine->rollStepChances (fallback);
    EXPECT_EQ (values.stackNoteCount, 1);
    EXPECT_EQ (values.stackNotes[0], 99);
    EXPECT_EQ (values.arpMs, -40);
    EXPECT_EQ (values.ratchetModeStack, 2);
}

TEST (PlaybackEngineStepValues, StepVelocityAndGlideCurves)
{
    auto engine = makeEngine (true);
    StepValues values;
    // Velocity 0 must be raised to 1, because a MIDI note-on with velocity 0 is read as a
    // note-off. The same floor applies to the trigger velocity below.
    values.velocity = 0;
    EXPECT_EQ (engine->getStepVelocity (values), 1);
    values.useTriggerVelocity = true;
    PlaybackEngineProbe::transport (*engine).triggerVelocity = 0;
    EXPECT_EQ (engine->getStepVelocity (values), 1);
    PlaybackEngineProbe::transport (*engine).triggerVelocity = 90;
    EXPECT_EQ (engine->getStepVelocity (values), 90);

    struct Case
    {
        double x;
        int slew;
        double out;
        double in;
    };
    // A high slew keeps a curve from reaching its target: with slew 100 even x = 1 gives only
    // about 0.15 outwards and 0.08 inwards. With slew 0 the outward curve has already arrived at x
    // = 0.5, while the inward one is at half.
    const Case cases[] = {
        { 1.0, 0, 1.0, 1.0 },
        { 0.5, 0, 1.0, 0.5 },
        { 1.0, 100, 0.1535, 0.0788 },
        { 2.0, 100, 0.1535, 0.0788 },   // x is limited to 1
        { 0.5, 1, 1.0, 0.495 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (PlaybackEngine::easeOutCurve (c.x, c.slew), c.out, 1e-3) << c.x << " " << c.slew;
        EXPECT_NEAR (PlaybackEngine::easeInCurve (c.x, c.slew), c.in, 1e-3) << c.x << " " << c.slew;
    }
}

TEST (PlaybackEngineStepValues, ControllerLanesSendOrOnlyRemember)
{
    CompiledCcLane lane;
    lane.ccNumber = 7;
    lane.ccValue = 300;

    // Timer path: only the memory changes.
    auto timer = makeEngine (false);
    std::array<double, 128> memory;
    // The -1 lies outside the controller range and marks a controller for which no value is
    // remembered yet.
    memory.fill (-1.0);
    timer->sendStepCc (lane, memory.data(), 100.0, PlaybackEngineProbe::player (*timer).stepGeneration.load(), 1, 0);
    EXPECT_EQ (memory[7], 127.0);

    // Host-driven: sent at once.
    auto host = makeEngine (true);
    memory.fill (-1.0);
    host->sendStepCc (lane, memory.data(), 100.0, 0, 4, 0);
    auto events = drainNoteQueue (*host);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].data1, 7);
    EXPECT_EQ (events[0].data2, 127);
    EXPECT_EQ (events[0].channel, 4);

    // Glide in with an equal value repeats the remembered value.
    lane.ccShape = 1;
    lane.ccValue = 127;
    // The memory still holds 127 from the send before, so start and target are equal and a single
    // event is enough. The lane, the memory and the host engine are shared by all these sections,
    // so moving one changes the starting point of the next.
    host->sendStepCc (lane, memory.data(), 100.0, 0, 4, 0);
    events = drainNoteQueue (*host);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].data2, 127);

    // Wobble: the first value at once, the memory at the lane's value.
    lane.ccShape = 2;
    lane.ccValue = 64;
    host->sendStepCc (lane, memory.data(), 100.0, 0, 4, 0);
    // Draining without serving any timers shows just what was sent during the call itself.
    events = drainNoteQueue (*host);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].data2, 64);
    EXPECT_EQ (memory[7], 64.0);

    // Random: some value 0..127, remembered.
    lane.ccShape = 3;
    // The value is drawn, so the check compares the memory with the event instead of with a fixed
    // number.
    host->sendStepCc (lane, memory.data(), 100.0, 0, 4, 0);
    events = drainNoteQueue (*host);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (memory[7], (double) events[0].data2);

    // The pattern's matrix value, whatever the mode and channel.
    std::vector<std::pair<int, int>> matrix;
    // The offset 2 and the lane index 3 passed below add up to the reported lane 5.
    timer->setMatrixLaneOffset (2);
    timer->onMatrixController = [&] (int laneIndex, int value) { matrix.emplace_back (laneIndex, value); };
    lane.ccNumber = 128;
    lane.ccValue = 10;
    timer->sendStepCc (lane, memory.data(), 100.0, 0, 5, 3);
    EXPECT_EQ (matrix, (std::vector<std::pair<int, int>> { { 5, 10 } }));

    // A lane without chance does nothing.
    lane.ccProb = 0.0f;
    timer->sendStepCc (lane, memory.data(), 100.0, 0, 5, 3);
    // The count stays at the one call from before, so the skipped lane did not reach the callback
    // either.
    EXPECT_EQ (matrix.size(), 1u);
}

TEST (PlaybackEngineStepValues, ControllerLaneChanceLeavesTheMemoryOfSkippedSteps)
{
    auto engine = makeEngine (true);
    CompiledCcLane lane;
    lane.ccNumber = 1;
    lane.ccValue = 90;
    lane.ccProb = 0.5f;

    int sent = 0, skipped = 0;

    for (int i = 0; i < 200; ++i)
    {
        std::array<double, 128> memory;
        // The memory is refilled on each pass; otherwise a skipped step would still show the 90
        // left by an earlier one.
        memory.fill (-1.0);
        engine->sendStepCc (lane, memory.data(), 100.0, 0, 1, 0);
        const auto events = drainNoteQueue (*engine);

        if (events.empty())
        {
            ++skipped;
            EXPECT_EQ (memory[1], -1.0);
        }
        else
        {
            ++sent;
            EXPECT_EQ (memory[1], 90.0);
        }
    }

    // Both branches must have run, or the checks inside one of them would have proved nothing.
    // With 200 even draws, getting only one kind is practically impossible.
    EXPECT_GT (sent, 0);
    EXPECT_GT (skipped, 0);
}

TEST (PlaybackEngineStepValues, GlidingControllersArriveLaterUnlessTheStepMovedOn)
{
    auto engine = makeEngine (true);
    CompiledCcLane lane;
    lane.ccNumber = 11;
    lane.ccValue = 100;
    lane.ccSlew = 50;

    std::array<double, 128> memory;
    memory.fill (-1.0);
    // A remembered start value gives the glide a distance to cover, here from 0 towards 100.
    memory[11] = 0.0;
    engine->sendStepCc (lane, memory.data(), 32.0, PlaybackEngineProbe::player (*engine).stepGeneration.load(), 2, 0);

    // The glide ends where the curve ends, not at the lane's 100, because slew 50 keeps the curve
    // below 1 at x = 1.
    const auto arrived = PlaybackEngine::easeOutCurve (1.0, 50) * 100.0;
    // The memory takes the final value at once, before a single event has been sent, so a
    // following step starts from where this glide will end.
    EXPECT_NEAR (memory[11], arrived, 1e-9);
    EXPECT_TRUE (drainNoteQueue (*engine).empty());

    ASSERT_TRUE (velto::test::serveTimersDueWithin (150));
    auto events = drainNoteQueue (*engine);
    // A glide of 32 ms gives 16 events, one for every 2 ms.
    ASSERT_EQ (events.size(), 16u);
    EXPECT_EQ (events.back().data2, (int) std::round (arrived));

    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_GE (events[i].data2, events[i - 1].data2);

    // A new step cancels what is still pending; a destroyed engine is not called.
    engine->sendStepCc (lane, memory.data(), 32.0, PlaybackEngineProbe::player (*engine).stepGeneration.load(), 2, 0);
    // The pending glide carries the generation it was started with, so the number has to move on
    // after sendStepCc; raised before it, the glide would still count as current.
    ++PlaybackEngineProbe::player (*engine).stepGeneration;
    auto doomed = makeEngine (true);
    doomed->sendStepCc (lane, memory.data(), 32.0, PlaybackEngineProbe::player (*doomed).stepGeneration.load(), 2, 0);
    // The engine is destroyed while its glide is pending, so its timers come due only in the
    // serving below, when they must no longer touch it.
    doomed.reset();

    ASSERT_TRUE (velto::test::serveTimersDueWithin (150));
    EXPECT_TRUE (drainNoteQueue (*engine).empty());
}
