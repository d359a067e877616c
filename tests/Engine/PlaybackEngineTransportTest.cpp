#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "support/AllocationCounter.h"

#include <set>
#include <sstream>

using namespace velto::test;

namespace
{
    /** A script of transport actions for an engine in one play mode and
        trigger mode, and what must be seen after each action. */
    struct TriggerCase
    {
        int playMode;
        int triggerMode;
        std::vector<std::string> script;
        std::vector<std::string> expected;
    };

    /** Runs a script of transport actions on a host-driven engine and describes, after
        each action, whether it plays and what it asked of the block scheduler. */
    std::vector<std::string> runScript (int playMode, int triggerMode, const std::vector<std::string>& script)
    {
        auto engine = makeEngine (true);
        install (*engine, makeSequence (4), false);
        engine->setPlayMode (playMode);
        engine->setTriggerMode (triggerMode);

        std::vector<std::string> observed;

        for (const auto& action : script)
        {
            if (action == "start")
                engine->start();
            else if (action == "stopTrig")
                engine->stopTriggeredPlayback();
            else if (action.rfind ("on", 0) == 0)
                engine->handleTriggerNoteOn (std::stoi (action.substr (2)), 100);
            else if (action.rfind ("off", 0) == 0)
                engine->handleTriggerNoteOff (std::stoi (action.substr (3)));

            std::ostringstream text;
            text << (engine->isPlaying() ? "play" : "stop");

            if (PlaybackEngineProbe::transport (*engine).restartPending.exchange (false))
                text << "+restart";

            for (auto command : drainCommands (*engine))
                text << "+cmd" << command;

            observed.push_back (text.str());
        }

        return observed;
    }
}

TEST (PlaybackEngineTransport, TriggerNotesByPlayModeAndTriggerMode)
{
    const TriggerCase cases[] = {
        // Loop On, trigger mode 0: a trigger starts a stopped pattern; releasing it stops
        // only what that trigger started.
        { 0, 0, { "on60", "off60" }, { "play+restart", "stop" } },
        { 0, 0, { "start", "on60", "off60" }, { "play+restart", "play", "play" } },
        { 0, 0, { "on60", "on64", "off60", "off64" }, { "play+restart", "play", "play", "stop" } },
        // Loop Off, trigger mode 0: releasing the trigger note always stops.
        { 1, 0, { "on60", "off60" }, { "play+restart", "stop" } },
        { 1, 0, { "start", "on60", "off60" }, { "play+restart", "play", "stop" } },
        // Trigger mode 1: every trigger restarts unless the previous one is still held.
        { 0, 1, { "on60", "on64", "off60", "off64" }, { "play+restart", "play", "play", "stop" } },
        { 0, 1, { "on60", "off60", "on62" }, { "play+restart", "stop", "play+restart" } },
        { 0, 1, { "start" }, { "stop" } },
        { 1, 1, { "on60", "off60" }, { "play+restart", "stop" } },
        // Trig Refresh: a different note than the last restarts from the first step.
        { 2, 0, { "on60", "on60", "on62", "off62", "start", "stopTrig" }, { "play+cmd0", "play+cmd0", "play+cmd1", "play", "play", "play" } },
        { 2, 1, { "on60", "on62" }, { "play+cmd0", "play+cmd1" } },
        // Trig Cycle: every trigger plays the next step; the router's stop rewinds.
        { 3, 0, { "on60", "on62", "off62", "stopTrig" }, { "play+cmd0", "play+cmd0", "play", "stop" } },
        // Trig Free: the router's stop does not apply.
        { 4, 1, { "on60", "on62", "stopTrig" }, { "play+cmd0", "play+cmd0", "play" } },
        // Loop Off, trigger mode 1: a second trigger while the first is held does not restart.
        { 1, 1, { "on60", "on62", "off60", "off62" }, { "play+restart", "play", "play", "stop" } },
        // Triggered modes ignore the trigger mode and releases.
        { 2, 1, { "on60", "off60", "on60" }, { "play+cmd0", "play", "play+cmd0" } },
        { 3, 1, { "on60", "off60", "on60", "stopTrig", "on60" }, { "play+cmd0", "play", "play+cmd0", "stop", "play+cmd0" } },
        { 4, 0, { "on60", "off60", "on62", "start" }, { "play+cmd0", "play", "play+cmd0", "play" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (runScript (c.playMode, c.triggerMode, c.script), c.expected)
            << "play mode " << c.playMode << ", trigger mode " << c.triggerMode << ", first action " << c.script.front();
}

namespace
{
    /** The same scripts on the engine's own timer: after each action, whether it plays,
        the step it played at once ("@n") and whether its step timer runs. */
    std::vector<std::string> runTimerScript (int playMode, int triggerMode, const std::vector<std::string>& script)
    {
        auto engine = makeEngine (false);
        engine->setCompiledSteps (makeSequence (4), false);
        engine->setPlayMode (playMode);
        engine->setTriggerMode (triggerMode);

        std::vector<std::string> observed;
        int lastSeen = -1;
        int out[7] {};
        engine->pollSnapshot (lastSeen, out);

        for (const auto& action : script)
        {
            if (action == "start")
                engine->start();
            else if (action == "stopTrig")
                engine->stopTriggeredPlayback();
            else if (action.rfind ("on", 0) == 0)
                engine->handleTriggerNoteOn (std::stoi (action.substr (2)), 100);
            else if (action.rfind ("off", 0) == 0)
                engine->handleTriggerNoteOff (std::stoi (action.substr (3)));

            std::ostringstream text;
            text << (engine->isPlaying() ? "play" : "stop");

            if (engine->pollSnapshot (lastSeen, out) && out[0] == PlaybackSnapshot::stepPlayed)
                text << "@" << out[2];

            if (engine->isTimerRunning())
                text << "+timer";

            observed.push_back (text.str());
        }

        engine->resetPlayback();
        return observed;
    }
}

TEST (PlaybackEngineTransport, TimerModeTriggerNotesByPlayModeAndTriggerMode)
{
    const TriggerCase cases[] = {
        // Loop On / Loop Off: a start plays the first step at once and arms the step timer.
        { 0, 0, { "on60", "on64", "off60", "off64" }, { "play@0+timer", "play+timer", "play+timer", "stop" } },
        { 0, 0, { "start", "on60", "off60" }, { "play@0+timer", "play+timer", "play+timer" } },
        { 1, 0, { "on60", "off60" }, { "play@0+timer", "stop" } },
        { 1, 0, { "start", "on60", "off60" }, { "play@0+timer", "play+timer", "stop" } },
        { 0, 1, { "on60", "on64", "off60", "off64" }, { "play@0+timer", "play+timer", "play+timer", "stop" } },
        { 0, 1, { "on60", "off60", "on62", "start" }, { "play@0+timer", "stop", "play@0+timer", "play+timer" } },
        { 1, 1, { "on60", "on62", "off62" }, { "play@0+timer", "play+timer", "stop" } },
        // Triggered modes: each trigger plays one step in place, the timer never runs.
        { 2, 0, { "on60", "on60", "on62", "off62", "start" }, { "play@0", "play@1", "play@0", "play", "play" } },
        { 2, 1, { "on60", "off60", "on60", "on61" }, { "play@0", "play", "play@1", "play@0" } },
        { 3, 0, { "on60", "on62", "stopTrig", "on60" }, { "play@0", "play@1", "stop", "play@0" } },
        { 3, 1, { "on60", "off60", "on60" }, { "play@0", "play", "play@1" } },
        { 4, 0, { "on60", "on62", "stopTrig", "on64" }, { "play@0", "play@1", "play", "play@2" } },
        { 4, 1, { "on60", "on60", "off60" }, { "play@0", "play@1", "play" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (runTimerScript (c.playMode, c.triggerMode, c.script), c.expected)
            << "play mode " << c.playMode << ", trigger mode " << c.triggerMode << ", first action " << c.script.front();
}

TEST (PlaybackEngineTransport, TriggersCallBackAndRememberWhereTheyStarted)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);
    double lastNoteOn = 10.5;
    engine->setLastNoteOnSources (&lastNoteOn, nullptr);

    std::vector<std::string> calls;
    engine->onTriggerNoteReceived = [&] (int note) { calls.push_back ("received " + std::to_string (note)); };
    engine->onTriggerNote = [&] (int note) { calls.push_back ("trigger " + std::to_string (note)); };

    engine->handleTriggerNoteOn (200, 0);
    EXPECT_EQ (calls, (std::vector<std::string> { "received 200", "trigger 200" }));
    EXPECT_EQ (engine->getRootNote(), 127);
    EXPECT_EQ (engine->getTriggerNote(), 200);
    EXPECT_EQ (engine->getTriggerVelocity(), 1);
    EXPECT_EQ (PlaybackEngineProbe::transport (*engine).startPosition.load(), 10.5);

    // A bank's retrigger for a routed host note starts where that note lies too; any other
    // where the block scheduler is.
    engine->handleTriggerNoteOff (200);
    calls.clear();
    lastNoteOn = 12.25;
    engine->retrigger (64, 90, true);
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (engine->isPlaying());
    EXPECT_EQ (PlaybackEngineProbe::transport (*engine).startPosition.load(), 12.25);
    EXPECT_EQ (engine->getTriggerVelocity(), 90);

    engine->handleTriggerNoteOff (64);
    engine->retrigger (65, 90);
    EXPECT_EQ (PlaybackEngineProbe::transport (*engine).startPosition.load(), -1.0);
}

TEST (PlaybackEngineTransport, TimerModeTrigRefreshPlaysStepsInPlace)
{
    auto engine = makeEngine (false);
    install (*engine, makeSequence (4), false);
    engine->setPlayMode (2);

    std::vector<int> played;

    for (auto note : { 60, 60, 62, 62 })
    {
        engine->handleTriggerNoteOn (note, 100);
        played.push_back (pollNow (*engine).stepIndex);
    }

    EXPECT_EQ (played, (std::vector<int> { 0, 1, 0, 1 }));
    EXPECT_FALSE (engine->isTimerRunning());
}

TEST (PlaybackEngineTransport, FullStopResetsEverything)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);
    engine->setPlayMode (2);
    engine->handleTriggerNoteOn (60, 100);
    PlaybackEngineProbe::position (*engine).stepIndex = 3;
    PlaybackEngineProbe::position (*engine).groupCounter = 2;
    PlaybackEngineProbe::stepModulatorStates (*engine)[5].hasValue = true;
    PlaybackEngineProbe::scheduler (*engine).nextStepTime = 12.0;
    PlaybackEngineProbe::scheduler (*engine).freeRunPosition = 7.0;
    engine->reportStep (60, 3, 1);

    int stops = 0;
    engine->onStopped = [&] { ++stops; };
    engine->resetPlayback();

    EXPECT_EQ (stops, 1);
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 0);
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).groupCounter, 0);
    EXPECT_TRUE (PlaybackEngineProbe::player (*engine).cycleStart);
    EXPECT_EQ (PlaybackEngineProbe::transport (*engine).lastTriggerNote.load(), -1);
    EXPECT_TRUE (drainCommands (*engine).empty());
    EXPECT_EQ (pollNow (*engine).state, 0);
    EXPECT_EQ (pollNow (*engine).stepIndex, -1);

    // The scheduler's timeline and modulator states are reset on its own thread, at its
    // next block.
    EXPECT_EQ (PlaybackEngineProbe::scheduler (*engine).nextStepTime, 12.0);
    EXPECT_TRUE (PlaybackEngineProbe::stepModulatorStates (*engine)[5].hasValue);
    engine->applyPendingResets();
    EXPECT_EQ (PlaybackEngineProbe::scheduler (*engine).nextStepTime, 0.0);
    EXPECT_EQ (PlaybackEngineProbe::scheduler (*engine).freeRunPosition, 0.0);
    EXPECT_FALSE (PlaybackEngineProbe::stepModulatorStates (*engine)[5].hasValue);

    auto timer = makeEngine (false);
    PlaybackEngineProbe::stepModulatorStates (*timer)[5].hasValue = true;
    PlaybackEngineProbe::scheduler (*timer).nextStepTime = 3.0;
    timer->resetPlayback();
    EXPECT_FALSE (PlaybackEngineProbe::stepModulatorStates (*timer)[5].hasValue);
    EXPECT_EQ (PlaybackEngineProbe::scheduler (*timer).nextStepTime, 0.0);
}

TEST (PlaybackEngineTransport, TriggersAndStopsForgetControllerValues)
{
    // Every trigger and every full stop forgets the values the lanes sent: nothing of a value
    // sent before may survive either.
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);
    engine->setTriggerMode (TriggerMode::restart);

    const auto remembered = [&] {
        int count = 0;

        for (const auto& lane : PlaybackEngineProbe::position (*engine).controllerMemory())
            count += (int) std::count_if (lane.begin(), lane.end(), [] (double v) { return v != -1.0; });

        return count;
    };

    const auto send = [&] (int seed) {
        auto& memory = PlaybackEngineProbe::position (*engine).controllerMemory();
        memory[0][(size_t) seed] = 64.0;
        memory[11][127] = 1.0;
        memory[(size_t) (seed % 12)][(size_t) (seed * 7 % 128)] = 3.0;
    };

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        send (round);
        engine->handleTriggerNoteOn (60, 100);   // starts afresh: nothing holds it
        EXPECT_EQ (remembered(), 0);

        send (round + 40);
        engine->handleTriggerNoteOff (60);   // a full stop
        EXPECT_FALSE (engine->isPlaying());
        EXPECT_EQ (remembered(), 0);
    }

    // The trigger that clears it, under the audio lock, allocates nothing.
    send (3);
    AllocationCounter counter;
    engine->handleTriggerNoteOn (62, 90);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (remembered(), 0);
}

TEST (PlaybackEngineTransport, ResetKeepingPositionKeepsATriggeredPatternsPlace)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);
    engine->setPlayMode (3);
    engine->handleTriggerNoteOn (60, 100);
    PlaybackEngineProbe::position (*engine).stepIndex = 2;
    PlaybackEngineProbe::player (*engine).persistedVelocity = 33;
    PlaybackEngineProbe::player (*engine).cycleStart = false;

    engine->resetKeepingPosition();
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 2);
    EXPECT_EQ (PlaybackEngineProbe::player (*engine).persistedVelocity, 33);
    EXPECT_FALSE (PlaybackEngineProbe::player (*engine).cycleStart);
    EXPECT_EQ (PlaybackEngineProbe::transport (*engine).lastTriggerNote.load(), 60);

    engine->setPlayMode (0);
    PlaybackEngineProbe::position (*engine).stepIndex = 2;
    engine->resetKeepingPosition();
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 0);

    engine->start();
    PlaybackEngineProbe::position (*engine).stepIndex = 3;
    engine->rewind();
    EXPECT_TRUE (engine->isPlaying());
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 0);

    engine->setPlayMode (1);
    engine->rewind();
    EXPECT_FALSE (engine->isPlaying());
}

TEST (PlaybackEngineTransport, NewStepListsKeepOrRestartThePosition)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (8), false);
    engine->start();
    PlaybackEngineProbe::transport (*engine).restartPending = false;
    PlaybackEngineProbe::position (*engine).stepIndex = 7;
    PlaybackEngineProbe::position (*engine).groupCounter = 6;

    auto shorter = makeSequence (5);
    shorter.groupSize = 4;
    install (*engine, shorter, true);
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 2);
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).groupCounter, 2);
    EXPECT_FALSE (PlaybackEngineProbe::transport (*engine).restartPending.load());
    EXPECT_EQ (engine->getNumSteps(), 5);

    install (*engine, makeSequence (3), false);
    EXPECT_TRUE (engine->isPlaying());
    EXPECT_TRUE (PlaybackEngineProbe::transport (*engine).restartPending.load());
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 0);

    install (*engine, CompiledStepSequence {}, false);
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_EQ (pollNow (*engine).state, 0);

    // An empty list with keepPosition still replaces the steps.
    install (*engine, CompiledStepSequence {}, true);
    EXPECT_EQ (engine->getNumSteps(), 0);
}

TEST (PlaybackEngineTransport, HostDrivenStepListsWaitForTheBlockScheduler)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (8));
    PlaybackEngineProbe::position (*engine).stepIndex = 6;

    engine->setCompiledSteps (makeSequence (3), true);
    engine->setCompiledSteps (makeSequence (5), true);   // replaces the list still waiting
    EXPECT_EQ (engine->getNumSteps(), 8);                // the scheduler still plays the old one
    EXPECT_EQ (engine->getInstalledStepCount(), 5);
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 6);

    engine->applyPendingResets();
    EXPECT_EQ (engine->getNumSteps(), 5);
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 1);

    // Triggers look at the list installed last, even before the scheduler took it.
    engine->setCompiledSteps (CompiledStepSequence {}, true);
    engine->setPlayMode (2);
    engine->handleTriggerNoteOn (60, 100);
    EXPECT_TRUE (drainCommands (*engine).empty());

    // Switching to the engine's own timer takes a waiting list at once.
    engine->setCompiledSteps (makeSequence (2), true);
    engine->setHostDriven (false);
    EXPECT_EQ (engine->getNumSteps(), 2);
}

TEST (PlaybackEngineTransport, SwappedInStepListsHandBackWhatTheyReplacedWithoutAllocating)
{
    auto firstNote = [] (const CompiledStepSequence& s) { return s.compiledSteps.empty() ? -1 : s.compiledSteps.front().note; };

    auto engine = makeEngine (true);
    install (*engine, makeSequence (8, 60));
    engine->start();
    PlaybackEngineProbe::transport (*engine).restartPending = false;

    auto waiting = makeSequence (3, 70);
    auto replacing = makeSequence (5, 80);
    auto next = makeSequence (2, 90);
    auto restart = makeSequence (4, 100);
    std::size_t allocations = 0;

    {
        AllocationCounter counter;
        engine->swapInCompiledSteps (waiting, true);
        engine->swapInCompiledSteps (replacing, true);   // the list still waiting comes back
        allocations += counter.count();
    }

    EXPECT_EQ (firstNote (replacing), 70);
    EXPECT_EQ (engine->getInstalledStepCount(), 5);
    EXPECT_EQ (engine->getNumSteps(), 8);

    engine->applyPendingResets();
    EXPECT_EQ (firstNote (PlaybackEngineProbe::steps (*engine)), 80);

    {
        AllocationCounter counter;
        engine->swapInCompiledSteps (next, true);       // the list the scheduler played before
        engine->swapInCompiledSteps (restart, false);   // a restart swaps the same way
        allocations += counter.count();
    }

    EXPECT_EQ (firstNote (next), 60);
    EXPECT_EQ (next.compiledSteps.size(), 8u);
    EXPECT_EQ (firstNote (restart), 90);
    EXPECT_TRUE (PlaybackEngineProbe::transport (*engine).restartPending.load());
    EXPECT_EQ (allocations, 0u);

    // An engine on its own timer plays the new list at once and hands back the one it played.
    auto timerEngine = makeEngine (false);
    install (*timerEngine, makeSequence (6, 40));
    auto replacement = makeSequence (2, 50);
    timerEngine->swapInCompiledSteps (replacement, true);
    EXPECT_EQ (firstNote (PlaybackEngineProbe::steps (*timerEngine)), 50);
    EXPECT_EQ (firstNote (replacement), 40);
}

TEST (PlaybackEngineTransport, NextStepIndexByDirectionMode)
{
    struct Case
    {
        const char* name;
        int mode;
        int count;
        std::vector<int> expectedOffsets;
    };

    const Case cases[] = {
        { "forward", 0, 3, { 1, 2, 3, 1, 2, 3, 1 } },
        { "forward from a negative mode", -2, 3, { 1, 2, 3, 1, 2, 3, 1 } },
        { "backward", 1, 3, { 3, 2, 1, 3, 2, 1, 3 } },
        { "pendulum", 2, 3, { 1, 2, 3, 2, 1, 2, 3 } },
        { "pendulum of one", 2, 1, { 1, 1, 1, 1, 1, 1, 1 } },
        { "more than eight offsets", 0, 12, { 1, 2, 3, 4, 5, 6, 7, 12 } },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        auto sequence = makeSequence (40);
        sequence.directionEnabled = true;
        sequence.directionMode = c.mode;
        sequence.directionCount = c.count;
        sequence.directionOffsets = { { 1, 2, 3, 4, 5, 6, 7, 20 } };
        install (*engine, sequence, false);

        std::vector<int> offsets;

        for (size_t i = 0; i < c.expectedOffsets.size(); ++i)
        {
            EXPECT_FALSE (engine->nextStepIndex (16));
            offsets.push_back (PlaybackEngineProbe::position (*engine).stepIndex - 16);
        }

        EXPECT_EQ (offsets, c.expectedOffsets) << c.name;
        EXPECT_EQ (PlaybackEngineProbe::position (*engine).soundingStep, 16);
    }

    // Random direction draws among the offsets in use.
    auto engine = makeEngine (true);
    auto sequence = makeSequence (40);
    sequence.directionEnabled = true;
    sequence.directionMode = 9;
    sequence.directionCount = 2;
    sequence.directionOffsets = { { -1, 1, 5, 5, 5, 5, 5, 5 } };
    install (*engine, sequence, false);

    for (int i = 0; i < 20; ++i)
    {
        engine->nextStepIndex (16);
        EXPECT_TRUE (PlaybackEngineProbe::position (*engine).stepIndex == 15 || PlaybackEngineProbe::position (*engine).stepIndex == 17);
    }
}

TEST (PlaybackEngineTransport, NextStepIndexWalksGroupsAndJumps)
{
    // Plain stepping: a group of two completes on every second step.
    auto engine = makeEngine (true);
    auto sequence = makeSequence (4);
    sequence.groupSize = 2;
    install (*engine, sequence, false);

    std::vector<std::pair<int, bool>> walk;

    for (int played = 0; played < 4; ++played)
    {
        const auto completed = engine->nextStepIndex (played);
        walk.emplace_back (PlaybackEngineProbe::position (*engine).stepIndex, completed);
    }

    EXPECT_EQ (walk, (std::vector<std::pair<int, bool>> { { 1, false }, { 2, true }, { 3, false }, { 4, true } }));

    // Jumps move within the group; completing a group moves on to the next one and wraps.
    sequence = makeSequence (6);
    sequence.groupSize = 3;
    sequence.jumpEnabled = true;
    sequence.compiledSteps[0].jump = 2;
    sequence.compiledSteps[2].jump = -4;   // 2 - 4 wraps to the group's last step
    sequence.compiledSteps[5].jump = 40;   // limited to 12: 2 + 12 -> 14 mod 3 = 2
    install (*engine, sequence, false);

    EXPECT_FALSE (engine->nextStepIndex (0));
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 2);
    EXPECT_FALSE (engine->nextStepIndex (2));
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 1);
    PlaybackEngineProbe::player (*engine).cycleStart = false;
    EXPECT_TRUE (engine->nextStepIndex (1));   // third step of the group: on to steps 3..5
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 5);
    EXPECT_TRUE (PlaybackEngineProbe::player (*engine).cycleStart);

    PlaybackEngineProbe::position (*engine).groupCounter = 2;
    EXPECT_TRUE (engine->nextStepIndex (5));   // past the last group: back to the first
    EXPECT_EQ (PlaybackEngineProbe::position (*engine).stepIndex, 2);

    EXPECT_FALSE (makeEngine (true)->nextStepIndex (0));   // no steps

    // A jump of 0 lands on a random step of the same group.
    for (auto& step : sequence.compiledSteps)
        step.jump = 0;

    install (*engine, sequence, false);
    std::set<int> landed;

    for (int i = 0; i < 200; ++i)
    {
        PlaybackEngineProbe::position (*engine).groupCounter = 0;
        EXPECT_FALSE (engine->nextStepIndex (4));
        landed.insert (PlaybackEngineProbe::position (*engine).stepIndex);
    }

    EXPECT_EQ (landed, (std::set<int> { 3, 4, 5 }));
}

TEST (PlaybackEngineTransport, RandomBelowStaysInRange)
{
    auto engine = makeEngine (true);
    const auto state = PlaybackEngineProbe::player (*engine).directionRandom;
    EXPECT_EQ (engine->randomBelow (1), 0);
    EXPECT_EQ (engine->randomBelow (-3), 0);
    EXPECT_EQ (PlaybackEngineProbe::player (*engine).directionRandom, state);

    for (int i = 0; i < 200; ++i)
    {
        const auto r = engine->randomBelow (5);
        ASSERT_GE (r, 0);
        ASSERT_LT (r, 5);
    }

    EXPECT_NE (PlaybackEngineProbe::player (*engine).directionRandom, state);
}
