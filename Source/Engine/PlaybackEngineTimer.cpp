/*
 * Plays one step per timer callback while the engine keeps its own time. advanceStep reads the
 * clock, asks findPlayableStep for a step, releases what the last one left sounding, sends glide
 * and controllers, then hands a StepPlay to the plain, strummed or ratcheted path and re-arms the
 * timer. The step generation goes up after the old notes are released and before anything new is
 * posted, because the delayed actions of a step carry that number. position.previousNote and
 * position.tiedNotes hand the sounding notes from one step to the next.
 */
#include "Engine/TimerPlayer.h"
#include "Engine/EngineTimerClock.h"
#include "Engine/StepPlans.h"

#include <cmath>

// Step playback on the engine's own timer (standalone program). The timer fires
// once per step and is re-armed with that step's length; everything later inside
// a step is a delayed action that carries the step's generation and does nothing
// once a newer step, a stop or a reset has moved the generation on.

//==============================================================================
void PlaybackEngine::timerCallback()
{
    TimerPlayer producer (*this);
    produceSteps (producer);
}

// Ends what the last step left sounding. With previousNote at -1 the step note is left alone and
// only the tied notes go, which is how advanceStep keeps the old note sounding under a glide.
void PlaybackEngine::releaseSoundingStepNotes (int previousNote)
{
    TimerPlayer::releaseUnfinishedGlide (*this);

    // The last argument repeats the numbering that playPlainStep gives noteOn: 0 for the step
    // note, 1 and up for the stack notes.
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

    // Lane j is paired with memory slot j, so a lane finds the same memory again on the next step.
    // The generation lets a newer step cut off what this one still has to send.
    for (int j = 0; j < lanes; ++j)
        sendStepCc (step.ccLanes[(size_t) j], position.controllerMemory()[(size_t) j].data(), stepMs, generation,
                    step.outputChannel, j);
}

/** What one played step plays: the step, its rolled values, its index, its length, its gate
    fraction, the generation its delayed actions carry and the clock position it reports. */
struct PlaybackEngine::StepPlay
{
    const CompiledStep& step;
    const StepValues& values;
    int index = 0;
    double stepMs = 0.0;
    float gate = 1.0f;
    int generation = 0;
    int clockPosition = 0;
};

void PlaybackEngine::advanceStep()
{
    const auto numSteps = getNumSteps();

    // An empty list ends playback. The reset stops the timer too, so no further callback arrives.
    if (numSteps == 0)
    {
        resetPlayback();
        return;
    }

    int tick = 0;
    int clockPosition = -1;

    // In the triggered modes notes move the steps on, not the clock. The tick then stays 0 and
    // clockPosition stays -1 until it is derived from the step index below.
    if (! PlayMode::isTriggered (config.playMode))
    {
        const auto clock = readClock();

        // A clock position that does not read still takes its time: it is reported as silent and
        // the timer waits one step length, while the step index is not moved here.
        if (! clock.reads)
        {
            reportSilentStep (clock.position);
            TimerPlayer::armStepTimer (*this, getStepLengthMs (clock.tick));
            return;
        }

        tick = clock.tick;
        clockPosition = clock.position;
    }

    auto& pos = position;
    StepValues values;
    const auto search = findPlayableStep (values, config.playMode == PlayMode::loopOff);

    // With nothing left to play here, playback ends instead of waiting for another step.
    if (search == StepSearch::passOver)
    {
        resetPlayback();
        return;
    }

    // Every step was skipped this time, but playback goes on: the timer waits one plain step
    // length and the next callback searches again.
    if (search == StepSearch::allSkipped)
    {
        TimerPlayer::armStepTimer (*this, getStepLengthMs (tick));
        return;
    }

    // Taken after the search and before moveOnFrom, so the index names the step being played for
    // the rest of the function.
    const auto index = pos.stepIndex;
    const auto& step = steps.compiledSteps[(size_t) index];

    // Without a clock reading the position follows the step index: index 10 with a step count of 8
    // reports 2. The lower bound of 1 keeps the modulo from dividing by zero.
    if (clockPosition < 0)
        clockPosition = index % juce::jmax (1, config.stepCount.load());

    const auto stepMs = getStepLengthMsAt (index, tick);
    const auto stepGate = values.gate;
    const auto previous = pos.previousNote;
    // A glide needs a note still held from the step before, a different target and a step that is
    // not a rest.
    const auto glides = step.portamento > 0 && previous >= 0 && ! values.rest && previous != step.note;

    releaseSoundingStepNotes (glides ? -1 : previous);
    player.outputChannel = step.outputChannel;
    // Raised only after the old notes are released. From here on the delayed actions of earlier
    // steps are stale, and everything posted below carries the new number.
    const auto generation = ++player.stepGeneration;

    if (glides)
        TimerPlayer::postGlide (*this, previous, step.note, step.portamento, stepMs, generation);

    sendStepControllers (step, stepMs, generation);

    if (values.rest)
    {
        // A rest leaves nothing for the next step to release or to glide from.
        pos.previousNote = -1;
        reportStep (-1, index, clockPosition);
    }
    else
    {
        pos.previousNote = step.note;

        const StepPlay play { step, values, index, stepMs, stepGate, generation, clockPosition };

        // A count of 0 or 1 means a single hit and takes the plain path.
        if (values.ratchetCount < 2)
            playPlainStep (play);
        else
            playRatchetedStep (play);
    }

    // No step follows this one, so the timer stops and the reset waits for the end of the gate: a
    // gate of 0.5 in a 400 ms step resets after 200 ms. If another step has started by then, the
    // generation differs and the reset is dropped.
    if (moveOnFrom (index))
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

// Starts the step note and its stack together. Notes whose modulators set a gate get their own
// note-off; otherwise one release ends the chord, or the next step does.
void PlaybackEngine::playPlainStep (const StepPlay& play)
{
    position.tiedNotes.clear();

    // A strum time only matters if there are stack notes to spread.
    if (play.values.arpMs != 0 && play.values.stackNoteCount > 0)
    {
        playStrummedStep (play);
        return;
    }

    const auto& step = play.step;
    const auto stack = TimerPlayer::stackOf (play.values);
    const auto velocity = getStepVelocity (play.values);
    bool anyOwnGate = false;

    // Evaluated afresh for each note, so velocity and gate can differ within one chord.
    const auto m = evaluateStepModulators (velocity, play.gate, false);
    noteOn (step.note, m.velocity, -1, 0);

    if (m.gateOverridden)
    {
        // One note with its own gate is enough to turn off the shared chord release below.
        anyOwnGate = true;
        TimerPlayer::postStepNoteOff (*this, TimerPlayer::atLeastOneMs ((double) m.gate * play.stepMs), step.note, play.generation, true);
    }

    for (int i = 0; i < stack.count; ++i)
    {
        const auto note = stack.notes[(size_t) i];
        const auto mi = evaluateStepModulators (velocity, play.gate, false);
        noteOn (note, mi.velocity, -1, i + 1);
        TimerPlayer::tieNote (*this, note);

        if (mi.gateOverridden)
        {
            anyOwnGate = true;
            TimerPlayer::postStepNoteOff (*this, TimerPlayer::atLeastOneMs ((double) mi.gate * play.stepMs), note, play.generation, false);
        }
    }

    reportStep (step.note, play.index, play.clockPosition);

    // At full gate in a looping mode nothing is posted: the notes ring until the next step
    // releases them or glides on. In the triggered modes the next step may be long in coming, so
    // the release is posted even at full gate.
    if (! anyOwnGate && (play.gate < 1.0f || PlayMode::isTriggered (config.playMode)))
        TimerPlayer::postChordRelease (*this, TimerPlayer::atLeastOneMs ((double) play.gate * play.stepMs), step.note, stack, play.generation);
}

// Starts the chord one note after another, in the order sortedChord gives. The gate runs from the
// last note's start.
void PlaybackEngine::playStrummedStep (const StepPlay& play)
{
    const auto& step = play.step;
    const auto stack = TimerPlayer::stackOf (play.values);
    const auto velocity = getStepVelocity (play.values);
    std::array<int, 9> chord {};
    const auto size = TimerPlayer::sortedChord (stack, step.note, play.values.arpMs, chord);
    int lastOffset = 0;
    bool anyOwnGate = false;

    for (int i = 0; i < size; ++i)
    {
        const auto note = chord[(size_t) i];
        const auto isStepNote = note == step.note;
        // The offsets use only the size of arpMs, whose sign goes to sortedChord: -20 starts the
        // notes at 0, 20 and 40 ms.
        const auto offset = (int) ((double) i * std::abs (play.values.arpMs));
        const auto m = evaluateStepModulators (velocity, play.gate, false);
        lastOffset = juce::jmax (lastOffset, offset);

        // The step note is already remembered in position.previousNote; tying it as well would
        // release it twice.
        if (! isStepNote)
            TimerPlayer::tieNote (*this, note);

        if (offset > 0)
            TimerPlayer::postNoteOn (*this, offset, note, m.velocity, play.generation, false);
        else
            noteOn (note, m.velocity, -1, -1);

        if (m.gateOverridden)
        {
            anyOwnGate = true;
            TimerPlayer::postStepNoteOff (*this, juce::jmax (1, offset + (int) ((double) m.gate * play.stepMs)), note, play.generation,
                                          isStepNote);
        }
    }

    // The last offset is added so that the latest note gets its full gate: 0.5 of 400 ms plus an
    // offset of 40 releases the chord at 240 ms.
    if (! anyOwnGate)
        TimerPlayer::postChordRelease (*this, TimerPlayer::atLeastOneMs ((double) play.gate * play.stepMs) + lastOffset, step.note, stack,
                                       play.generation);

    reportStep (step.note, play.index, play.clockPosition);
}

/** What every hit of a ratcheted step is drawn from: the stack, the hit list in strum order,
    the step velocity and the number of hits. */
struct PlaybackEngine::RatchetHits
{
    TimerPlayer::StackList stack;
    TimerPlayer::HitList hits;
    int velocity = 0;
    int count = 1;
    bool cyclesNotes = false;   // the hits take the step's notes in turn
};

void PlaybackEngine::playRatchetedStep (const StepPlay& play)
{
    const auto stack = TimerPlayer::stackOf (play.values);
    // Cycling needs at least one stack note, since playRepeatingRatchet takes a modulo by the
    // stack size.
    const RatchetHits ratchet { stack, TimerPlayer::buildHitList (stack, play.step.note, play.values.arpMs), getStepVelocity (play.values),
                                juce::jlimit (1, StepPlans::maxRatchetHits, play.values.ratchetCount),
                                play.values.ratchetModeStack == RatchetStackMode::cycleNotes && stack.count > 0 };

    if (play.values.ratchetTiming == RatchetTiming::repeats)
        playRepeatingRatchet (play, ratchet);
    else if (ratchet.cyclesNotes)
        playCycledRatchet (play, ratchet);
    else
        playRatchetHits (play, ratchet);

    reportStep (play.step.note, play.index, play.clockPosition);
}

// Plays the first hits as ordinary step notes, then queues the repeats at multiples of the delay.
// The repeats check the note generation, which advanceStep does not raise itself, so they can run
// on past the end of the step; stopAll and replaceSteps do raise it.
void PlaybackEngine::playRepeatingRatchet (const StepPlay& play, const RatchetHits& ratchet)
{
    position.tiedNotes.clear();

    for (int e = 0; e < ratchet.hits.count; ++e)
    {
        const auto& hit = ratchet.hits.entries[(size_t) e];

        // When cycling, only the step note strikes first; the stack notes come in one by one as
        // repeats.
        if (ratchet.cyclesNotes && ! hit.isStepNote)
            continue;

        TimerPlayer::playSingleHit (*this, hit, evaluateStepModulators (ratchet.velocity, play.gate, false), play.stepMs, play.generation);
    }

    position.previousNote = play.step.note;

    const auto delay = TimerPlayer::repeatDelayMs (play.values, config.tempo);
    const auto heldGeneration = player.noteGeneration.load();
    const auto channel = play.step.outputChannel;

    // Plays or queues one repeat and its release. The release is timed from the repeat's own
    // start: a gate of 0.5 in a 200 ms step is 100 ms, so a repeat at 60 ms ends at 160 ms.
    const auto repeat = [&] (int note, int off) {
        const auto m = evaluateStepModulators (ratchet.velocity, play.gate, true);
        const auto len = TimerPlayer::atLeastOneMs ((double) m.gate * play.stepMs);

        if (off < 1 && player.noteGeneration.load() == heldGeneration)
            holdNote (note, m.velocity, channel);
        else if (off >= 1)
            TimerPlayer::postHold (*this, off, note, m.velocity, heldGeneration, channel);

        TimerPlayer::postHoldRelease (*this, len + off, note, heldGeneration, channel);
    };

    if (ratchet.cyclesNotes)
    {
        std::array<int, 8> pool {};
        const auto poolSize = ratchet.stack.count;
        std::copy (ratchet.stack.notes.begin(), ratchet.stack.notes.begin() + poolSize, pool.begin());
        StepPlans::sortForStrum (pool.begin(), pool.begin() + poolSize, play.values.arpMs);

        // Hit 0 was the step note, hence k - 1: two stack notes and four hits give pool entries 0,
        // 1, 0.
        for (int k = 1; k < ratchet.count; ++k)
            repeat (pool[(size_t) ((k - 1) % poolSize)], juce::jmax (0, k * delay));

        return;
    }

    for (int e = 0; e < ratchet.hits.count; ++e)
    {
        const auto& hit = ratchet.hits.entries[(size_t) e];

        // Stack notes repeat only if ratchetStackNotes is set. Each repeat keeps its strum offset:
        // k = 2 with a delay of 100 ms and an offset of 20 falls at 220 ms.
        if (hit.isStepNote || play.values.ratchetStackNotes)
            for (int k = 1; k < ratchet.count; ++k)
                repeat (hit.note, juce::jmax (0, k * delay + hit.offsetMs));
    }
}

namespace
{
    /** The hit plan of a ratcheted step of `stepMs` (every timing but the repeats). */
    StepPlans::RatchetPlan ratchetPlanFor (const StepValues& values, int hitCount, double stepMs)
    {
        juce::Random jitter;
        return StepPlans::makeRatchetPlan (hitCount, values.ratchetTiming, stepMs, [&jitter] { return (double) jitter.nextDouble(); });
    }
}

void PlaybackEngine::playCycledRatchet (const StepPlay& play, const RatchetHits& ratchet)
{
    const auto plan = ratchetPlanFor (play.values, ratchet.count, play.stepMs);
    std::array<int, 9> pool {};
    int poolSize = 0;

    // Without a strum time the cycle starts on the step note and follows the stack as stored; with
    // one it follows the strum order, where the step note may come later.
    if (play.values.arpMs == 0)
    {
        pool[(size_t) poolSize++] = play.step.note;

        for (int i = 0; i < ratchet.stack.count; ++i)
            pool[(size_t) poolSize++] = ratchet.stack.notes[(size_t) i];
    }
    else
    {
        poolSize = TimerPlayer::sortedChord (ratchet.stack, play.step.note, play.values.arpMs, pool);
    }

    for (int i = 0; i < ratchet.count; ++i)
    {
        // The pool wraps round: three notes and four hits play entries 0, 1, 2, 0.
        const auto note = pool[(size_t) (i % poolSize)];
        // The last argument is false for the first hit and true for the later ones, so the
        // modulators can tell them apart.
        const auto m = evaluateStepModulators (ratchet.velocity, play.gate, i != 0);
        TimerPlayer::strike (*this,
                             { note, m.velocity, juce::jmax (0, (int) plan.start[(size_t) i]),
                               TimerPlayer::atLeastOneMs ((double) m.gate * plan.length[(size_t) i]), note == play.step.note },
                             play.generation);
    }
}

// Gives each ratcheted note the whole hit plan, shifted by its strum offset. Stack notes that do
// not take part strike once, gated against the full step length.
void PlaybackEngine::playRatchetHits (const StepPlay& play, const RatchetHits& ratchet)
{
    const auto plan = ratchetPlanFor (play.values, ratchet.count, play.stepMs);

    for (int e = 0; e < ratchet.hits.count; ++e)
    {
        const auto& hit = ratchet.hits.entries[(size_t) e];

        if (! hit.isStepNote && ! play.values.ratchetStackNotes)
        {
            TimerPlayer::playSingleHit (*this, hit, evaluateStepModulators (ratchet.velocity, play.gate, false), play.stepMs,
                                        play.generation);
            continue;
        }

        for (int i = 0; i < ratchet.count; ++i)
        {
            const auto m = evaluateStepModulators (ratchet.velocity, play.gate, i != 0);
            // Offset and plan start add up: a note 20 ms into the strum whose hit starts at 125 ms
            // strikes at 145 ms. The gate scales the hit's length, not the step's.
            TimerPlayer::strike (*this,
                                 { hit.note, m.velocity, juce::jmax (0, hit.offsetMs + (int) plan.start[(size_t) i]),
                                   TimerPlayer::atLeastOneMs ((double) m.gate * plan.length[(size_t) i]), hit.isStepNote },
                                 play.generation);
        }
    }
}
