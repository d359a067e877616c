/*
 * Plays short step patterns through a PlaybackEngine and compares the notes it reports, with their
 * times, against exact lists. In all but the last test a ManualClock stands in for real timers:
 * the engine posts delayed actions to it, and advanceTo runs them and the step timer in due order
 * while moving a simulated millisecond counter. TimerRig ties engine, clock and note log together.
 * The clock learns of timer changes by itself only while it advances, so a test that starts or
 * resets the engine directly has to call syncTimer before advancing again.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTimerClock.h"
#include "Engine/PlaybackEngine.h"
#include "Engine/EngineTestSteps.h"
#include "Engine/EngineTestSupport.h"
#include "support/MessageLoop.h"

#include <map>

using namespace velto::test;

namespace
{
    /** Simulated milliseconds: runs the engine's timer and its delayed actions in time order.
        Actions due at the same millisecond as the timer run first. */
    class ManualClock : public EngineTimerClock
    {
    public:
        explicit ManualClock (PlaybackEngine& e) : engine (e) { EngineTimerClock::install (this); }
        ~ManualClock() override { EngineTimerClock::install (nullptr); }

        // Nothing runs here, even for the shortest delay; the action waits until advanceTo reaches
        // now + delayMs. The order number keeps actions with the same due time in the sequence in
        // which they were posted.
        void post (PlaybackEngine& target, int delayMs, std::function<void (PlaybackEngine&)> action) override
        {
            EXPECT_GE (delayMs, 1);
            EXPECT_EQ (&target, &engine);
            pending.push_back ({ now + delayMs, order++, std::move (action) });
        }

        /** After the test itself started or stopped the engine. */
        void syncTimer() { timerDue = engine.isTimerRunning() ? now + engine.getTimerInterval() : -1; }

        // Handles one event per pass and searches again afterwards, because an action or a timer
        // callback may post new actions that are themselves due before until. Events due exactly
        // at until still run.
        void advanceTo (juce::int64 until)
        {
            for (;;)
            {
                auto next = std::min_element (pending.begin(), pending.end(),
                                              [] (auto& a, auto& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
                // With nothing pending, the largest value stands for "not due", so the first
                // branch is not taken and the timer alone decides.
                const auto actionDue = next != pending.end() ? next->due : std::numeric_limits<juce::int64>::max();

                if (actionDue <= until && (timerDue < 0 || actionDue <= timerDue))
                {
                    now = actionDue;
                    // The action is moved out and its entry erased before the call, since the
                    // action may post another one. That can reallocate the vector, after which the
                    // iterator would no longer be valid.
                    auto action = std::move (next->action);
                    pending.erase (next);
                    action (engine);

                    // An action can stop the timer, as the final release does with looping off. A
                    // timer that is still running keeps its due time, so actions between two steps
                    // do not shift the next step.
                    if (! engine.isTimerRunning())
                        timerDue = -1;
                }
                else if (timerDue >= 0 && timerDue <= until)
                {
                    now = timerDue;
                    engine.timerCallback();
                    // The next due time is counted from this callback with the interval the engine
                    // has now, so a callback that changes the interval or stops the timer takes
                    // effect at once.
                    syncTimer();
                }
                else
                {
                    break;
                }
            }

            // The counter moves on even when no event fell on until, so that a later start or
            // trigger is stamped with the time the test asked for.
            now = until;
        }

        juce::int64 now = 0;

    private:
        struct Pending
        {
            juce::int64 due;
            int order;
            std::function<void (PlaybackEngine&)> action;
        };

        PlaybackEngine& engine;
        std::vector<Pending> pending;
        // Due time of the next timer callback, or -1 while the timer is not running.
        juce::int64 timerDue = -1;
        int order = 0;
    };

    /** A timer-driven engine on a manual clock, recording its reported notes. */
    struct TimerRig
    {
        TimerRig (int tempo, int noteValue)
        {
            engine.setSampleRate (48000.0);
            engine.setTempo (tempo);
            engine.setNoteValue (noteValue);
            // Each line reads "time on note" or "time off note", with the time taken from the
            // manual clock. The velocity argument is left out of the log.
            engine.onNote = [this] (bool on, int note, int) { lines.push_back (std::to_string (clock.now) + (on ? " on " : " off ") + std::to_string (note)); };
            engine.onStopped = [this] { ++stops; stoppedAt = clock.now; };
        }

        // The steps must be set before the start, and the timer is synced last because start()
        // runs outside advanceTo. First-step notes are logged at the current time, 0 on a fresh
        // rig.
        void play (const std::vector<CompiledStep>& steps)
        {
            engine.setCompiledSteps (makeStepSequence (steps), false);
            engine.start();
            clock.syncTimer();
        }

        std::unique_ptr<PlaybackEngine> enginePointer = std::make_unique<PlaybackEngine>();
        PlaybackEngine& engine = *enginePointer;
        // Declared after the engine it refers to, so it is destroyed first and its destructor
        // uninstalls it while the engine still exists.
        ManualClock clock { engine };
        std::vector<std::string> lines;
        int stops = 0;
        juce::int64 stoppedAt = -1;
    };

    // The full gate makes the note last until the following step, so a release seen earlier comes
    // from the glide and not from the gate.
    CompiledStep glidingStep (int note, int portamento)
    {
        auto step = makeStep (note, 1.0f);
        step.portamento = portamento;
        return step;
    }
}

//==============================================================================
TEST (TimerPlayback, StepsFollowTheTimerAndTheirGates)
{
    // 120 BPM sixteenths: 125 ms per step. Gate 0.5 releases after 62 ms; gate 1.0 holds until the next step.
    TimerRig rig (120, 5);
    rig.play ({ makeStep (60), makeStep (62, 1.0f), withStack (makeStep (64), { 67 }) });
    rig.clock.advanceTo (400);

    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 60", "62 off 60", "125 on 62", "250 off 62", "250 on 64", "250 on 67", "312 off 64", "312 off 67", "375 on 60" }));
    EXPECT_EQ (rig.engine.getTimerInterval(), 125);
}

TEST (TimerPlayback, SkippedStepsArePassedOverAndAllSkippedKeepsTheClock)
{
    TimerRig rig (120, 5);
    // A skipped step takes no time of its own: 64 sounds at 125, where 62 would have been, and the
    // pattern wraps to 60 at 250 instead of 375.
    auto skipped = makeStep (62);
    skipped.skip = true;
    rig.play ({ makeStep (60), skipped, makeStep (64) });
    rig.clock.advanceTo (300);
    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 60", "62 off 60", "125 on 64", "187 off 64", "250 on 60" }));

    TimerRig silent (120, 5);
    // With no step left to play, the engine must neither stop nor search forever; it stays silent
    // and its timer keeps the 125 ms interval. The first rig is not advanced again once this
    // second clock is installed.
    silent.play ({ skipped, skipped });
    silent.clock.advanceTo (1000);
    EXPECT_TRUE (silent.lines.empty());
    EXPECT_TRUE (silent.engine.isPlaying());
    EXPECT_EQ (silent.engine.getTimerInterval(), 125);
}

TEST (TimerPlayback, LoopOffStopsOneGateAfterTheLastStep)
{
    TimerRig rig (120, 5);
    rig.engine.setPlayMode (1);
    // The last step has its own gate of 0.8, which is 100 ms of 125. The stop is therefore
    // expected at 475, together with the release, and not at the step boundary at 500.
    rig.play ({ makeStep (60), makeStep (62), makeStep (64), makeStep (65, 0.8f) });
    rig.clock.advanceTo (2000);

    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 60", "62 off 60", "125 on 62", "187 off 62", "250 on 64", "312 off 64", "375 on 65", "475 off 65" }));
    EXPECT_EQ (rig.stops, 1);
    EXPECT_EQ (rig.stoppedAt, 375 + 100);
    EXPECT_FALSE (rig.engine.isPlaying());
}

TEST (TimerPlayback, GlideStrikesItsTargetOnceAndRetunesToTheTransposedNote)
{
    // 150 BPM quarters: 400 ms steps; portamento 50 spreads 16 sub-steps over 200 ms.
    TimerRig rig (150, 3);
    int transpose = 5;
    rig.engine.setTransposeOffset (&transpose);
    rig.play ({ makeStep (60, 1.0f), glidingStep (62, 50) });

    juce::AudioBuffer<float> audio (2, 16);
    // Renders a short block, then looks up the voice by the note it was struck with. A missing or
    // inactive voice gives -1, which matches no expected note.
    const auto voiceNote = [&] (int note) {
        rig.engine.getSineSynth()->renderNextBlock (audio, 0, 16);
        const auto* voice = rig.engine.getSineSynth()->getVoice (note);
        return voice != nullptr && voice->active ? voice->note : -1;
    };

    // The glide begins at 400, and its first sub-step is due 12.5 ms later, cut to 412. At 411 the
    // voice still has its start note 65; one millisecond later the same voice reports 67, which is
    // 62 plus the transpose of 5.
    rig.clock.advanceTo (411);
    EXPECT_EQ (voiceNote (65), 65);
    rig.clock.advanceTo (412);   // first sub-step: k x 12.5 ms, truncated
    EXPECT_EQ (voiceNote (65), 67);

    rig.clock.advanceTo (1000);
    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 65", "400 on 67", "600 off 65", "800 off 67", "800 on 65" }));
}

TEST (TimerPlayback, GlideSubStepsFollowThePortamento)
{
    struct Case
    {
        int portamento;
        juce::int64 lastSubStep;
    };

    // The portamento is a percentage of the 400 ms step: 25 gives 100 ms, so the last sub-step
    // falls at 500. At 100 it falls at 800, together with the next step, and the release still
    // comes because actions run before the timer.
    for (const auto& c : { Case { 50, 200 }, Case { 25, 100 }, Case { 100, 400 }, Case { 10, 40 } })
    {
        SCOPED_TRACE (c.portamento);
        TimerRig rig (150, 3);
        rig.play ({ makeStep (60, 1.0f), glidingStep (67, c.portamento), makeStep (60, 1.0f) });
        const auto release = std::to_string (400 + c.lastSubStep) + " off 60";
        // Checking one millisecond before and then exactly at the last sub-step pins the release
        // of the start note to that moment.
        rig.clock.advanceTo (400 + c.lastSubStep - 1);
        EXPECT_EQ (std::count (rig.lines.begin(), rig.lines.end(), release), 0);
        rig.clock.advanceTo (400 + c.lastSubStep);
        EXPECT_EQ (std::count (rig.lines.begin(), rig.lines.end(), release), 1);
        // The target is struck when the glide begins and must not be struck a second time when it
        // ends.
        EXPECT_EQ (std::count (rig.lines.begin(), rig.lines.end(), "400 on 67"), 1);
    }

    // A rest does not glide, and the step after a rest has nothing to glide from.
    TimerRig rig (150, 3);
    auto rest = glidingStep (64, 50);
    rest.rest = true;
    // The rest at 400 ends the held 60 without starting 64. At 800 the portamento of 67 has no
    // sounding note to start from, so it is a plain note-on.
    rig.play ({ makeStep (60, 1.0f), rest, glidingStep (67, 50) });
    rig.clock.advanceTo (1000);
    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 60", "400 off 60", "800 on 67" }));
}

TEST (TimerPlayback, StrumsAndRatchetsFollowTheirTimingPlans)
{
    struct Case
    {
        const char* name;
        int tempo, noteValue;
        CompiledStep step;
        std::vector<std::string> expected;
    };

    auto repeats = withRatchets (makeStep (60, 0.2f), 3, 5);
    repeats.ratchetDelaySyncValue = 7;   // a sixteenth of a beat: 62.5 ms at 60 BPM, rounded to even
    auto cycled = withRatchets (withStack (makeStep (60, 0.5f), { 64, 67 }), 4, 1);
    cycled.ratchetModeStack = 2;

    // The expected lists include the order of events at equal times. In "long first hit" the gate
    // of 0.5 applies to each hit's own length: 200 gives 100, and 33 gives 16 after truncation.
    const Case cases[] = {
        // Strum down 30 ms: highest first; the chord is released a gate plus the last offset later.
        { "strum down", 120, 3, withStack (makeStep (60), { 64, 67 }, -30), { "0 on 67", "30 on 64", "60 on 60", "310 off 60", "310 off 64", "310 off 67" } },
        // Four hits, long first: 300 ms step at 200 BPM, hits at 0, 200, 233, 266.
        { "long first hit", 200, 3, withRatchets (makeStep (60), 4, 2), { "0 on 60", "100 off 60", "200 on 60", "216 off 60", "233 on 60", "249 off 60", "266 on 60", "282 off 60" } },
        // Alternating, three hits: lengths 100, 50, 100.
        { "alternating", 200, 3, withRatchets (makeStep (60), 3, 3), { "0 on 60", "50 off 60", "100 on 60", "125 off 60", "150 on 60", "200 off 60" } },
        // Cycled hits walk the step note and the stack.
        { "cycled", 200, 3, cycled, { "0 on 60", "37 off 60", "75 on 64", "112 off 64", "150 on 67", "187 off 67", "225 on 60", "262 off 60" } },
        // Repeats on a synced delay overlap; the note sounds until the last one ends, and every
        // note-on gets its note-off.
        { "repeats", 60, 3, repeats, { "0 on 60", "62 on 60", "124 on 60", "200 off 60", "324 off 60", "324 off 60" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimerRig rig (c.tempo, c.noteValue);
        rig.play ({ c.step });
        // Stops one millisecond before the step comes round again, so each list holds a single
        // pass.
        rig.clock.advanceTo (rig.engine.getTimerInterval() - 1);
        EXPECT_EQ (rig.lines, c.expected);
    }
}

TEST (TimerPlayback, StopAndRestartDropWhatIsPending)
{
    TimerRig rig (120, 3);
    rig.play ({ withStack (makeStep (60), { 64, 67 }, 30), glidingStep (72, 100) });
    rig.clock.advanceTo (10);
    rig.engine.resetPlayback();
    rig.clock.syncTimer();
    // The clock still holds the strum notes posted for 30 and 60 and will run them. That they add
    // no lines shows that the engine ignores actions posted before the reset.
    rig.clock.advanceTo (2000);
    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 60", "10 off 60" }));
    EXPECT_EQ (rig.stops, 1);

    // A restart in the middle of a glide: its pending sub-steps do nothing, the start note still
    // ends, and every note-on has exactly one note-off.
    rig.lines.clear();
    rig.engine.start();
    rig.clock.syncTimer();
    // The second run starts at 2000, so its glide spans 2500 to 3000 and 2600 lies inside it.
    rig.clock.advanceTo (2600);
    rig.engine.start();
    rig.clock.syncTimer();
    rig.clock.advanceTo (4000);
    rig.engine.resetPlayback();

    std::map<int, int> sounding;
    for (const auto& line : rig.lines)
    {
        const auto parts = juce::StringArray::fromTokens (line, " ", "");
        auto& count = sounding[parts[2].getIntValue()];
        count += parts[1] == "on" ? 1 : -1;
        // The count may only move between 0 and 1, which catches a second note-on for a sounding
        // note as well as a note-off without a note-on, even if the totals would balance.
        EXPECT_TRUE (count == 0 || count == 1) << line;
    }
    for (const auto& [note, count] : sounding)
        EXPECT_EQ (count, 0) << note;
    EXPECT_EQ (PlaybackEngineProbe::activeNotes (rig.engine).getNumUsed(), 0);
}

TEST (TimerPlayback, TriggeredModesPlayOneStepAndStopTheTimer)
{
    TimerRig rig (120, 5);
    rig.engine.setPlayMode (4);
    rig.engine.setCompiledSteps (makeStepSequence ({ makeStep (60), makeStep (62) }), false);
    // Each trigger plays the next step of the pattern; the trigger's own note number, 40 or 41,
    // does not show up among the reported notes.
    rig.engine.handleTriggerNoteOn (40, 100);
    rig.clock.syncTimer();
    rig.clock.advanceTo (500);
    rig.engine.handleTriggerNoteOn (41, 100);
    rig.clock.advanceTo (1000);

    EXPECT_EQ (rig.lines, (std::vector<std::string> { "0 on 60", "62 off 60", "500 on 62", "562 off 62" }));
    EXPECT_FALSE (rig.engine.isTimerRunning());

    // Even if the timer is started by hand, a single callback has to stop it again in this mode.
    rig.engine.startTimer (5);
    rig.engine.timerCallback();
    EXPECT_FALSE (rig.engine.isTimerRunning());
}

//==============================================================================
TEST (TimerPlayback, PlaysOnTheRealMessageLoop)
{
    auto engine = std::make_unique<PlaybackEngine>();
    std::vector<std::pair<bool, int>> notes;
    bool stopped = false;
    engine->setSampleRate (48000.0);
    engine->setTempo (200);
    engine->setNoteValue (5);   // 75 ms steps
    engine->setPlayMode (1);
    engine->onNote = [&] (bool on, int note, int) { notes.emplace_back (on, note); };
    engine->onStopped = [&] { stopped = true; };
    engine->setCompiledSteps (makeStepSequence ({ withStack (makeStep (60), { 67 }, 10), makeStep (62), makeStep (64) }), false);

    engine->start();
    // No ManualClock exists here, so the engine runs on real timers. The loop ends on the stop
    // callback, which play mode 1 brings after one pass.
    velto::test::runMessageLoopUntil ([&] { return stopped; });

    // Step timings are checked on the manual clock; here only the order of
    // what the real timers deliver matters, since JUCE's timers may run a
    // little early or late.
    ASSERT_TRUE (stopped);
    EXPECT_EQ (notes, (std::vector<std::pair<bool, int>> { { true, 60 }, { true, 67 }, { false, 60 }, { false, 67 }, { true, 62 }, { false, 62 }, { true, 64 }, { false, 64 } }));
    EXPECT_FALSE (engine->isPlaying());

    // Actions still pending when an engine goes away never reach it.
    engine->start();
    // The engine is destroyed right after its start, with a strummed note and releases still to
    // come. Serving 200 ms of timers goes past those and past the 75 ms step, so a leftover action
    // would have its chance to run.
    engine.reset();
    EXPECT_TRUE (velto::test::serveTimersDueWithin (200));
}
