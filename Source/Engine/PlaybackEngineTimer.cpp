#include "Engine/PlaybackEngine.h"
#include "Engine/EngineTimerClock.h"
#include "Engine/StepPlans.h"

#include <cmath>

// Step playback on the engine's own timer (standalone program). The timer fires
// once per step and is re-armed with that step's length; everything later inside
// a step is a delayed action that carries the step's generation and does nothing
// once a newer step, a stop or a reset has moved the generation on.

/** The timer-mode step producer: the engine's timer plays one step per tick on the message
    thread, and what comes later inside a step is posted as a delayed action. Its helpers
    serve the engine's step players in this file. */
class PlaybackEngine::TimerPlayer final : public PlaybackEngine::StepProducer
{
public:
    explicit TimerPlayer (PlaybackEngine& e) noexcept : owner (e) {}

    void produceSteps() override
    {
        if (PlayMode::isTriggered (owner.config.playMode))
        {
            owner.stopTimer();
            return;
        }

        owner.advanceStep();
    }

    static constexpr int glideSubSteps = 16;
    static constexpr size_t maxTiedNotes = 128;

    static int atLeastOneMs (double ms) noexcept { return juce::jmax (1, (int) ms); }

    static void post (PlaybackEngine& engine, int delayMs, std::function<void (PlaybackEngine&)> action)
    {
        delayMs = juce::jmax (1, delayMs);

        if (auto* clock = EngineTimerClock::getInstalled())
            clock->post (engine, delayMs, std::move (action));
        else
            engine.callAfterDelay (delayMs, std::move (action));
    }

    static void armStepTimer (PlaybackEngine& engine, double ms)
    {
        if (! engine.config.hostDriven && engine.position.playing.load() && ! PlayMode::isTriggered (engine.config.playMode))
            engine.startTimer (atLeastOneMs (ms));
    }

    static void tieNote (PlaybackEngine& engine, int note)
    {
        if (engine.position.tiedNotes.size() < maxTiedNotes)
            engine.position.tiedNotes.push_back (note);
    }

    static bool isCurrent (const PlaybackEngine& engine, int generation) noexcept
    {
        return engine.player.stepGeneration.load() == generation;
    }

    //==============================================================================
    // Delayed actions

    static void postNoteOn (PlaybackEngine& engine, int delayMs, int note, int velocity, int generation, bool tie)
    {
        post (engine, delayMs, [note, velocity, generation, tie] (PlaybackEngine& e) {
            if (! isCurrent (e, generation))
                return;

            e.noteOn (note, velocity, -1, -1);

            if (tie)
                tieNote (e, note);
        });
    }

    static void postNoteOff (PlaybackEngine& engine, int delayMs, int note, int generation)
    {
        post (engine, delayMs, [note, generation] (PlaybackEngine& e) {
            if (isCurrent (e, generation))
                e.noteOff (note, -1, -1);
        });
    }

    static void postStepNoteOff (PlaybackEngine& engine, int delayMs, int note, int generation, bool isStepNote)
    {
        post (engine, delayMs, [note, generation, isStepNote] (PlaybackEngine& e) {
            if (! isCurrent (e, generation))
                return;

            e.noteOff (note, -1, -1);

            if (isStepNote && e.position.previousNote == note)
                e.position.previousNote = -1;
        });
    }

    struct StackList
    {
        std::array<int, 8> notes {};
        int count = 0;
    };

    static void postChordRelease (PlaybackEngine& engine, int delayMs, int stepNote, const StackList& stack, int generation)
    {
        post (engine, delayMs, [stepNote, stack, generation] (PlaybackEngine& e) {
            if (! isCurrent (e, generation))
                return;

            e.noteOff (stepNote, -1, -1);

            if (e.position.previousNote == stepNote)
                e.position.previousNote = -1;

            for (int i = 0; i < stack.count; ++i)
                e.noteOff (stack.notes[(size_t) i], -1, -1);

            e.position.tiedNotes.clear();
        });
    }

    static void restrike (PlaybackEngine& engine, int note, int velocity, bool isStepNote)
    {
        engine.noteOff (note, -1, -1);
        engine.noteOn (note, velocity, -1, -1);

        if (isStepNote)
            engine.position.previousNote = note;
        else
            tieNote (engine, note);
    }

    static void postRestrike (PlaybackEngine& engine, int delayMs, int note, int velocity, int generation, bool isStepNote)
    {
        post (engine, delayMs, [note, velocity, generation, isStepNote] (PlaybackEngine& e) {
            if (isCurrent (e, generation))
                restrike (e, note, velocity, isStepNote);
        });
    }

    static void postHold (PlaybackEngine& engine, int delayMs, int note, int velocity, int noteGeneration, int channel)
    {
        post (engine, delayMs, [note, velocity, noteGeneration, channel] (PlaybackEngine& e) {
            if (e.player.noteGeneration.load() == noteGeneration)
                e.holdNote (note, velocity, channel);
        });
    }

    static void postHoldRelease (PlaybackEngine& engine, int delayMs, int note, int noteGeneration, int channel)
    {
        post (engine, delayMs, [note, noteGeneration, channel] (PlaybackEngine& e) {
            if (e.player.noteGeneration.load() != noteGeneration || note < 0)
                return;

            // Overlapping repeats of one note keep it sounding until the last of them ends;
            // each repeat's note-on still gets its own note-off then.
            auto& deferred = e.timerState.deferredHoldReleases;

            if (e.timerState.deferredHoldGeneration != noteGeneration)
            {
                deferred.fill (0);
                e.timerState.deferredHoldGeneration = noteGeneration;
            }

            const auto index = (size_t) juce::jmin (note, 127);

            if (e.holdCounts[index] > 1)
            {
                ++deferred[index];
                e.releaseHeldNote (note, channel);
                return;
            }

            e.releaseHeldNote (note, channel);

            for (; deferred[index] > 0; --deferred[index])
                e.noteOff (note, channel, -1);
        });
    }

    //==============================================================================
    /** The glide from the previous note into a step's note: sixteen sub-steps over the
        step's portamento share of its length. Each retunes the engine's preview voices to
        the (transposed) target; the last one releases the start note. The target itself
        was struck with the step, once. */
    static void postGlide (PlaybackEngine& engine, int startNote, int targetNote, int portamento, double stepMs, int generation)
    {
        engine.timerState.pendingGlideNote = startNote;
        engine.timerState.pendingGlideGeneration = generation;
        const auto subStepMs = (double) portamento * 0.01 * stepMs * 0.0625;

        for (int k = 1; k <= glideSubSteps; ++k)
        {
            const auto isLast = k == glideSubSteps;

            post (engine, (int) ((double) k * subStepMs), [startNote, targetNote, isLast, generation] (PlaybackEngine& e) {
                if (! isCurrent (e, generation))
                    return;

                e.sendNoteChange (e.transposeNote (targetNote));

                if (isLast && e.timerState.pendingGlideNote == startNote)
                {
                    e.timerState.pendingGlideNote = -1;
                    e.noteOff (startNote, -1, -1);
                }
            });
        }
    }

    /** A glide cut short by the next step would leave its start note sounding. */
    static void releaseUnfinishedGlide (PlaybackEngine& engine)
    {
        if (engine.timerState.pendingGlideNote >= 0 && engine.timerState.pendingGlideGeneration == engine.player.stepGeneration.load())
            engine.noteOff (engine.timerState.pendingGlideNote, -1, -1);

        engine.timerState.pendingGlideNote = -1;
    }

    //==============================================================================
    struct HitEntry
    {
        int note = 0;
        int offsetMs = 0;
        bool isStepNote = false;
    };

    struct HitList
    {
        std::array<HitEntry, 9> entries {};
        int count = 0;
    };

    static StackList stackOf (const StepValues& values)
    {
        StackList stack;

        // rollStepChances never hands on more than its eight stack notes.
        jassert (values.stackNoteCount >= 0 && values.stackNoteCount <= (int) stack.notes.size());
        stack.count = juce::jlimit (0, (int) stack.notes.size(), values.stackNoteCount);

        for (int i = 0; i < stack.count; ++i)
            stack.notes[(size_t) i] = values.stackNotes[(size_t) i];

        return stack;
    }

    /** The stack plus the step note, in strum order. */
    static int sortedChord (const StackList& stack, int stepNote, int arpMs, std::array<int, 9>& chord)
    {
        int size = 0;

        for (int i = 0; i < stack.count; ++i)
            chord[(size_t) size++] = stack.notes[(size_t) i];

        chord[(size_t) size++] = stepNote;
        StepPlans::sortForStrum (chord.begin(), chord.begin() + size, arpMs);
        return size;
    }

    static HitList buildHitList (const StackList& stack, int stepNote, int arpMs)
    {
        HitList hits;

        if (arpMs == 0 || stack.count == 0)
        {
            hits.entries[0] = { stepNote, 0, true };
            hits.count = 1;

            for (int i = 0; i < stack.count; ++i)
                hits.entries[(size_t) hits.count++] = { stack.notes[(size_t) i], 0, false };

            return hits;
        }

        std::array<int, 9> chord {};
        hits.count = sortedChord (stack, stepNote, arpMs, chord);

        for (int i = 0; i < hits.count; ++i)
            hits.entries[(size_t) i] = { chord[(size_t) i], (int) ((double) i * std::abs (arpMs)), chord[(size_t) i] == stepNote };

        return hits;
    }

    /** One hit of a note that is not ratcheted: struck now or after its strum offset, tied to
        the step and released after its gate. */
    static void playSingleHit (PlaybackEngine& engine, const HitEntry& hit, const ModulatedValues& m, double stepMs, int generation)
    {
        const auto off = juce::jmax (0, hit.offsetMs);
        const auto len = atLeastOneMs ((double) m.gate * stepMs);

        if (off < 1 && isCurrent (engine, generation))
        {
            engine.noteOn (hit.note, m.velocity, -1, -1);
            tieNote (engine, hit.note);
        }
        else if (off >= 1)
        {
            postNoteOn (engine, off, hit.note, m.velocity, generation, true);
        }

        postNoteOff (engine, len + off, hit.note, generation);
    }

    /** Delay between the repeats of ratchet timing 5, in ms. Synced values round half to even. */
    static int repeatDelayMs (const StepValues& values, int tempo)
    {
        if (values.ratchetDelaySyncValue >= 1)
        {
            const auto ms = StepPlans::syncedDelayBeats (values.ratchetDelaySyncValue) * 60000.0 / (double) juce::jmax (1, tempo);
            return juce::jmax (1, (int) std::nearbyint (ms));
        }

        return juce::jlimit (0, 5000, values.ratchetDelayMs);
    }

private:
    PlaybackEngine& owner;
};

//==============================================================================
void PlaybackEngine::timerCallback()
{
    TimerPlayer producer (*this);
    produceSteps (producer);
}

bool PlaybackEngine::readClockSlot (int& tick, int& clockPosition)
{
    tick = player.stepCounter++;
    clockPosition = player.clockReadCounter % juce::jmax (1, config.stepCount.load());
    ++player.clockReadCounter;

    // setStepCount keeps the count in 1..maxClockSteps, and the read counter starts at 0.
    jassert (clockPosition >= 0 && clockPosition < maxClockSteps);

    if (config.clockReadFlags[(size_t) clockPosition])
        return true;

    reportSilentStep (clockPosition);
    TimerPlayer::armStepTimer (*this, getStepLengthMs (tick));
    return false;
}

void PlaybackEngine::releaseSoundingStepNotes (int previousNote)
{
    TimerPlayer::releaseUnfinishedGlide (*this);

    if (previousNote >= 0)
        releaseIfNotHeld (previousNote, -1, 0);

    auto& tied = position.tiedNotes;

    for (size_t j = 0; j < tied.size(); ++j)
        releaseIfNotHeld (tied[j], -1, (int) j + 1);

    tied.clear();
}

void PlaybackEngine::sendStepControllers (const CompiledStep& step, double stepMs, int generation)
{
    // The compiler gives a step at most twelve controller lanes; the clamp guards the lane
    // and memory arrays.
    jassert (step.ccLaneCount >= 0 && step.ccLaneCount <= numControllerLanes);
    const auto lanes = juce::jlimit (0, numControllerLanes, step.ccLaneCount);

    for (int j = 0; j < lanes; ++j)
        sendStepCc (step.ccLanes[(size_t) j], position.controllerMemory[(size_t) j].data(), stepMs, generation,
                    step.outputChannel, j);
}

void PlaybackEngine::advanceStep()
{
    const auto numSteps = getNumSteps();

    if (numSteps == 0)
    {
        resetPlayback();
        return;
    }

    int tick = 0;
    int clockPosition = -1;

    if (! PlayMode::isTriggered (config.playMode) && ! readClockSlot (tick, clockPosition))
        return;

    auto& pos = position;
    StepValues values;
    bool found = false;

    for (int attempt = 0; attempt < numSteps && ! found; ++attempt)
    {
        if (pos.stepIndex >= numSteps)
        {
            if (config.playMode == PlayMode::loopOff)
            {
                resetPlayback();
                return;
            }

            pos.stepIndex = 0;
        }

        values = rollStepChances (steps.compiledSteps[(size_t) pos.stepIndex]);

        if (values.skip)
            ++pos.stepIndex;
        else
            found = true;
    }

    if (! found)
    {
        TimerPlayer::armStepTimer (*this, getStepLengthMs (tick));
        return;
    }

    const auto index = pos.stepIndex;
    const auto& step = steps.compiledSteps[(size_t) index];

    if (clockPosition < 0)
        clockPosition = index % juce::jmax (1, config.stepCount.load());

    const auto stepMs = getStepLengthMsAt (index, tick);
    const auto stepGate = values.gate;
    const auto previous = pos.previousNote;
    const auto glides = step.portamento > 0 && previous >= 0 && ! values.rest && previous != step.note;

    releaseSoundingStepNotes (glides ? -1 : previous);
    player.outputChannel = step.outputChannel;
    const auto generation = ++player.stepGeneration;

    if (glides)
        TimerPlayer::postGlide (*this, previous, step.note, step.portamento, stepMs, generation);

    sendStepControllers (step, stepMs, generation);

    if (values.rest)
    {
        pos.previousNote = -1;
        reportStep (-1, index, clockPosition);
    }
    else
    {
        pos.previousNote = step.note;

        if (values.ratchetCount < 2)
            playPlainStep (step, values, index, stepMs, stepGate, generation, clockPosition);
        else
            playRatchetedStep (step, values, index, stepMs, stepGate, generation, clockPosition);
    }

    const auto passEnded = nextStepIndex (index);

    if (config.playMode == PlayMode::loopOff && passEnded)
    {
        TimerPlayer::post (*this, TimerPlayer::atLeastOneMs ((double) stepGate * stepMs), [generation] (PlaybackEngine& e) {
            if (TimerPlayer::isCurrent (e, generation))
                e.resetPlayback();
        });

        stopTimer();
        return;
    }

    TimerPlayer::armStepTimer (*this, stepMs);
}

void PlaybackEngine::playPlainStep (const CompiledStep& step, const StepValues& values, int stepIndex, double stepMs,
                                    float stepGate, int generation, int clockPosition)
{
    position.tiedNotes.clear();
    const auto stack = TimerPlayer::stackOf (values);
    const auto velocity = getStepVelocity (values);
    const auto gateMs = (double) stepGate * stepMs;
    bool anyOwnGate = false;

    if (values.arpMs != 0 && stack.count > 0)
    {
        std::array<int, 9> chord {};
        const auto size = TimerPlayer::sortedChord (stack, step.note, values.arpMs, chord);
        int lastOffset = 0;

        for (int i = 0; i < size; ++i)
        {
            const auto note = chord[(size_t) i];
            const auto isStepNote = note == step.note;
            const auto offset = (int) ((double) i * std::abs (values.arpMs));
            const auto m = evaluateStepModulators (velocity, stepGate, false);
            lastOffset = juce::jmax (lastOffset, offset);

            if (! isStepNote)
                TimerPlayer::tieNote (*this, note);

            if (offset > 0)
                TimerPlayer::postNoteOn (*this, offset, note, m.velocity, generation, false);
            else
                noteOn (note, m.velocity, -1, -1);

            if (m.gateOverridden)
            {
                anyOwnGate = true;
                TimerPlayer::postStepNoteOff (*this, juce::jmax (1, offset + (int) ((double) m.gate * stepMs)), note, generation, isStepNote);
            }
        }

        if (! anyOwnGate)
            TimerPlayer::postChordRelease (*this, TimerPlayer::atLeastOneMs (gateMs) + lastOffset, step.note, stack, generation);

        reportStep (step.note, stepIndex, clockPosition);
        return;
    }

    const auto m = evaluateStepModulators (velocity, stepGate, false);
    noteOn (step.note, m.velocity, -1, 0);

    if (m.gateOverridden)
    {
        anyOwnGate = true;
        TimerPlayer::postStepNoteOff (*this, TimerPlayer::atLeastOneMs ((double) m.gate * stepMs), step.note, generation, true);
    }

    for (int i = 0; i < stack.count; ++i)
    {
        const auto note = stack.notes[(size_t) i];
        const auto mi = evaluateStepModulators (velocity, stepGate, false);
        noteOn (note, mi.velocity, -1, i + 1);
        TimerPlayer::tieNote (*this, note);

        if (mi.gateOverridden)
        {
            anyOwnGate = true;
            TimerPlayer::postStepNoteOff (*this, TimerPlayer::atLeastOneMs ((double) mi.gate * stepMs), note, generation, false);
        }
    }

    reportStep (step.note, stepIndex, clockPosition);

    if (! anyOwnGate && (stepGate < 1.0f || PlayMode::isTriggered (config.playMode)))
        TimerPlayer::postChordRelease (*this, TimerPlayer::atLeastOneMs (gateMs), step.note, stack, generation);
}

void PlaybackEngine::playRatchetedStep (const CompiledStep& step, const StepValues& values, int stepIndex, double stepMs,
                                        float stepGate, int generation, int clockPosition)
{
    const auto stack = TimerPlayer::stackOf (values);
    const auto velocity = getStepVelocity (values);
    const auto n = juce::jlimit (1, StepPlans::maxRatchetHits, values.ratchetCount);
    const auto hits = TimerPlayer::buildHitList (stack, step.note, values.arpMs);
    const auto cycle = values.ratchetModeStack == RatchetStackMode::cycleNotes && stack.count > 0;

    if (values.ratchetTiming == 5)
    {
        position.tiedNotes.clear();

        for (int e = 0; e < hits.count; ++e)
        {
            const auto& hit = hits.entries[(size_t) e];

            if (cycle && ! hit.isStepNote)
                continue;

            TimerPlayer::playSingleHit (*this, hit, evaluateStepModulators (velocity, stepGate, false), stepMs, generation);
        }

        position.previousNote = step.note;

        const auto delay = TimerPlayer::repeatDelayMs (values, config.tempo);
        const auto heldGeneration = player.noteGeneration.load();
        const auto channel = step.outputChannel;

        const auto repeat = [&] (int note, int off) {
            const auto m = evaluateStepModulators (velocity, stepGate, true);
            const auto len = TimerPlayer::atLeastOneMs ((double) m.gate * stepMs);

            if (off < 1 && player.noteGeneration.load() == heldGeneration)
                holdNote (note, m.velocity, channel);
            else if (off >= 1)
                TimerPlayer::postHold (*this, off, note, m.velocity, heldGeneration, channel);

            TimerPlayer::postHoldRelease (*this, len + off, note, heldGeneration, channel);
        };

        if (cycle)
        {
            std::array<int, 8> pool {};
            const auto poolSize = stack.count;
            std::copy (stack.notes.begin(), stack.notes.begin() + poolSize, pool.begin());
            StepPlans::sortForStrum (pool.begin(), pool.begin() + poolSize, values.arpMs);

            for (int k = 1; k < n; ++k)
                repeat (pool[(size_t) ((k - 1) % poolSize)], juce::jmax (0, k * delay));
        }
        else
        {
            for (int e = 0; e < hits.count; ++e)
            {
                const auto& hit = hits.entries[(size_t) e];

                if (hit.isStepNote || values.ratchetStackNotes)
                    for (int k = 1; k < n; ++k)
                        repeat (hit.note, juce::jmax (0, k * delay + hit.offsetMs));
            }
        }

        reportStep (step.note, stepIndex, clockPosition);
        return;
    }

    juce::Random jitter;
    const auto plan = StepPlans::makeRatchetPlan (n, values.ratchetTiming, stepMs, [&jitter] { return (double) jitter.nextDouble(); });

    const auto strike = [&] (int note, int velocityOfHit, int off, int len, bool isStepNote) {
        if (off < 1 && TimerPlayer::isCurrent (*this, generation))
            TimerPlayer::restrike (*this, note, velocityOfHit, isStepNote);
        else if (off >= 1)
            TimerPlayer::postRestrike (*this, off, note, velocityOfHit, generation, isStepNote);

        TimerPlayer::postStepNoteOff (*this, off + len, note, generation, isStepNote);
    };

    if (cycle)
    {
        std::array<int, 9> pool {};
        int poolSize = 0;

        if (values.arpMs == 0)
        {
            pool[(size_t) poolSize++] = step.note;

            for (int i = 0; i < stack.count; ++i)
                pool[(size_t) poolSize++] = stack.notes[(size_t) i];
        }
        else
        {
            poolSize = TimerPlayer::sortedChord (stack, step.note, values.arpMs, pool);
        }

        for (int i = 0; i < n; ++i)
        {
            const auto note = pool[(size_t) (i % poolSize)];
            const auto m = evaluateStepModulators (velocity, stepGate, i != 0);
            strike (note, m.velocity, juce::jmax (0, (int) plan.start[(size_t) i]),
                    TimerPlayer::atLeastOneMs ((double) m.gate * plan.length[(size_t) i]), note == step.note);
        }

        reportStep (step.note, stepIndex, clockPosition);
        return;
    }

    for (int e = 0; e < hits.count; ++e)
    {
        const auto& hit = hits.entries[(size_t) e];

        if (! hit.isStepNote && ! values.ratchetStackNotes)
        {
            TimerPlayer::playSingleHit (*this, hit, evaluateStepModulators (velocity, stepGate, false), stepMs, generation);
            continue;
        }

        for (int i = 0; i < n; ++i)
        {
            const auto m = evaluateStepModulators (velocity, stepGate, i != 0);
            strike (hit.note, m.velocity, juce::jmax (0, hit.offsetMs + (int) plan.start[(size_t) i]),
                    TimerPlayer::atLeastOneMs ((double) m.gate * plan.length[(size_t) i]), hit.isStepNote);
        }
    }

    reportStep (step.note, stepIndex, clockPosition);
}
