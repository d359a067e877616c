/*
 * Plays steps from the engine's timer: a tick advances the engine by one step, and the notes,
 * releases, retriggers and glide moves due later in that step are posted as delayed actions. Step
 * actions carry a step generation and do nothing once the engine's number differs; hold actions
 * check the note generation instead, so stale work is ignored when it fires rather than removed
 * from a queue. Chords pass from a step's values into a fixed-size stack, then into hits with
 * strum offsets, which become note-ons with matching delayed note-offs. The actions share the
 * engine's position (previous note, tied notes) and its timer state.
 */
#include "Engine/TimerPlayer.h"
#include "Engine/EngineTimerClock.h"
#include "Engine/StepPlans.h"

#include <cmath>

//==============================================================================
void PlaybackEngine::TimerPlayer::produceSteps()
{
    // A triggered play mode does not advance on ticks, so a timer still running is stopped here.
    if (PlayMode::isTriggered (owner.config.playMode))
    {
        owner.stopTimer();
        return;
    }

    owner.advanceStep();
}

void PlaybackEngine::TimerPlayer::post (PlaybackEngine& engine, int delayMs, std::function<void (PlaybackEngine&)> action)
{
    // The delay is at least 1 ms, so a zero or negative delay still goes through the clock or
    // timer as a delayed action.
    delayMs = juce::jmax (1, delayMs);

    // An installed clock takes over the scheduling; otherwise the engine's own delayed call does
    // it.
    if (auto* clock = EngineTimerClock::getInstalled())
        clock->post (engine, delayMs, std::move (action));
    else
        engine.callAfterDelay (delayMs, std::move (action));
}

void PlaybackEngine::TimerPlayer::armStepTimer (PlaybackEngine& engine, double ms)
{
    // The timer is armed only for a playing engine that keeps its own time: host-driven and
    // triggered playback get their steps without it.
    if (! engine.config.hostDriven && engine.playing.load() && ! PlayMode::isTriggered (engine.config.playMode))
        engine.startTimer (atLeastOneMs (ms));
}

void PlaybackEngine::TimerPlayer::tieNote (PlaybackEngine& engine, int note)
{
    // Beyond 128 entries the note is not recorded, which bounds the list; it relies on its own
    // note-off then.
    if (engine.position.tiedNotes.size() < maxTiedNotes)
        engine.position.tiedNotes.push_back (note);
}

bool PlaybackEngine::TimerPlayer::isCurrent (const PlaybackEngine& engine, int generation) noexcept
{
    return engine.player.stepGeneration.load() == generation;
}

void PlaybackEngine::TimerPlayer::postNoteOn (PlaybackEngine& engine, int delayMs, int note, int velocity, int generation, bool tie)
{
    post (engine, delayMs, [note, velocity, generation, tie] (PlaybackEngine& e) {
        // The check runs when the action fires, not when it is posted, so a step that began in
        // between silences this note-on.
        if (! isCurrent (e, generation))
            return;

        e.noteOn (note, velocity, -1, -1);

        if (tie)
            tieNote (e, note);
    });
}

void PlaybackEngine::TimerPlayer::postNoteOff (PlaybackEngine& engine, int delayMs, int note, int generation)
{
    post (engine, delayMs, [note, generation] (PlaybackEngine& e) {
        if (isCurrent (e, generation))
            e.noteOff (note, -1, -1);
    });
}

void PlaybackEngine::TimerPlayer::postStepNoteOff (PlaybackEngine& engine, int delayMs, int note, int generation, bool isStepNote)
{
    post (engine, delayMs, [note, generation, isStepNote] (PlaybackEngine& e) {
        if (! isCurrent (e, generation))
            return;

        e.noteOff (note, -1, -1);

        // previousNote is cleared only if it still names this note; a later strike may have put
        // another note there.
        if (isStepNote && e.position.previousNote == note)
            e.position.previousNote = -1;
    });
}

void PlaybackEngine::TimerPlayer::postChordRelease (PlaybackEngine& engine, int delayMs, int stepNote, const StackList& stack, int generation)
{
    // The stack is captured by value because the action runs after the caller's copy may be gone.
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

void PlaybackEngine::TimerPlayer::restrike (PlaybackEngine& engine, int note, int velocity, bool isStepNote)
{
    // The note-off comes first so that a note still sounding from an earlier hit is ended before
    // it is struck again.
    engine.noteOff (note, -1, -1);
    engine.noteOn (note, velocity, -1, -1);

    if (isStepNote)
        engine.position.previousNote = note;
    else
        tieNote (engine, note);
}

void PlaybackEngine::TimerPlayer::postRestrike (PlaybackEngine& engine, int delayMs, int note, int velocity, int generation, bool isStepNote)
{
    post (engine, delayMs, [note, velocity, generation, isStepNote] (PlaybackEngine& e) {
        if (isCurrent (e, generation))
            restrike (e, note, velocity, isStepNote);
    });
}

void PlaybackEngine::TimerPlayer::postHold (PlaybackEngine& engine, int delayMs, int note, int velocity, int noteGeneration, int channel)
{
    post (engine, delayMs, [note, velocity, noteGeneration, channel] (PlaybackEngine& e) {
        // Holds follow the note generation, so a new step alone does not cancel them.
        if (e.player.noteGeneration.load() == noteGeneration)
            e.holdNote (note, velocity, channel);
    });
}

void PlaybackEngine::TimerPlayer::postHoldRelease (PlaybackEngine& engine, int delayMs, int note, int noteGeneration, int channel)
{
    post (engine, delayMs, [note, noteGeneration, channel] (PlaybackEngine& e) {
        if (e.player.noteGeneration.load() != noteGeneration || note < 0)
            return;

        // Overlapping repeats of one note keep it sounding until the last of them ends;
        // each repeat's note-on still gets its own note-off then.
        auto& deferred = e.timerState.deferredHoldReleases;

        // Counts left from another note generation are dropped before use, or they would send
        // note-offs for notes of an earlier run.
        if (e.timerState.deferredHoldGeneration != noteGeneration)
        {
            deferred.fill (0);
            e.timerState.deferredHoldGeneration = noteGeneration;
        }

        const auto index = (size_t) juce::jmin (note, 127);

        // With three overlapping repeats, the first two releases each lower the hold and count one
        // deferral; the third releases the note and then sends the two note-offs still owed.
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

void PlaybackEngine::TimerPlayer::postGlide (PlaybackEngine& engine, int startNote, int targetNote, int portamento, double stepMs, int generation)
{
    // Remembers the start note so that releaseUnfinishedGlide can end it if the last sub-step
    // never runs.
    engine.timerState.pendingGlideNote = startNote;
    engine.timerState.pendingGlideGeneration = generation;
    // The factor 0.0625 is one sixteenth, matching glideSubSteps. Portamento 50 on a 200 ms step
    // gives 6.25 ms per sub-step: the first fires at 6 ms, the last at 100 ms.
    const auto subStepMs = (double) portamento * 0.01 * stepMs * 0.0625;

    for (int k = 1; k <= glideSubSteps; ++k)
    {
        const auto isLast = k == glideSubSteps;

        post (engine, (int) ((double) k * subStepMs), [startNote, targetNote, isLast, generation] (PlaybackEngine& e) {
            if (! isCurrent (e, generation))
                return;

            e.sendNoteChange (e.transposeNote (targetNote));

            // The pending note is compared so that a start note already released elsewhere does
            // not get a second note-off.
            if (isLast && e.timerState.pendingGlideNote == startNote)
            {
                e.timerState.pendingGlideNote = -1;
                e.noteOff (startNote, -1, -1);
            }
        });
    }
}

void PlaybackEngine::TimerPlayer::releaseUnfinishedGlide (PlaybackEngine& engine)
{
    // Only a glide of the current step generation is released here; one of another generation is
    // merely forgotten. Call order against a generation change therefore matters.
    if (engine.timerState.pendingGlideNote >= 0 && engine.timerState.pendingGlideGeneration == engine.player.stepGeneration.load())
        engine.noteOff (engine.timerState.pendingGlideNote, -1, -1);

    engine.timerState.pendingGlideNote = -1;
}

PlaybackEngine::TimerPlayer::StackList PlaybackEngine::TimerPlayer::stackOf (const StepValues& values)
{
    StackList stack;

    // rollStepChances never hands on more than its eight stack notes.
    jassert (values.stackNoteCount >= 0 && values.stackNoteCount <= (int) stack.notes.size());
    // The clamp keeps the copy below inside the eight-note array in builds where the assertion is
    // compiled out.
    stack.count = juce::jlimit (0, (int) stack.notes.size(), values.stackNoteCount);

    for (int i = 0; i < stack.count; ++i)
        stack.notes[(size_t) i] = values.stackNotes[(size_t) i];

    return stack;
}

int PlaybackEngine::TimerPlayer::sortedChord (const StackList& stack, int stepNote, int arpMs, std::array<int, 9>& chord)
{
    int size = 0;

    for (int i = 0; i < stack.count; ++i)
        chord[(size_t) size++] = stack.notes[(size_t) i];

    // Eight stack notes plus the step note fill the nine places exactly. With a spacing of 0 the
    // sort leaves this order, step note last.
    chord[(size_t) size++] = stepNote;
    StepPlans::sortForStrum (chord.begin(), chord.begin() + size, arpMs);
    return size;
}

PlaybackEngine::TimerPlayer::HitList PlaybackEngine::TimerPlayer::buildHitList (const StackList& stack, int stepNote, int arpMs)
{
    HitList hits;

    // Without a strum, or with nothing to strum against, everything is struck at offset 0, step
    // note first.
    if (arpMs == 0 || stack.count == 0)
    {
        hits.entries[0] = { stepNote, 0, true };
        hits.count = 1;

        // A stack holds at most its eight notes; the bound lets the compiler see the room left.
        for (size_t i = 0; i < juce::jmin ((size_t) stack.count, stack.notes.size()); ++i)
            hits.entries[(size_t) hits.count++] = { stack.notes[i], 0, false };

        return hits;
    }

    std::array<int, 9> chord {};
    hits.count = sortedChord (stack, stepNote, arpMs, chord);

    // The sign of the spacing sets only the order, its size the offsets. Stack 64, 67 with step
    // note 60 and -30 ms gives 67 at 0, 64 at 30 and 60 at 60 ms.
    for (int i = 0; i < hits.count; ++i)
        hits.entries[(size_t) i] = { chord[(size_t) i], (int) ((double) i * std::abs (arpMs)), chord[(size_t) i] == stepNote };

    return hits;
}

void PlaybackEngine::TimerPlayer::playSingleHit (PlaybackEngine& engine, const HitEntry& hit, const ModulatedValues& m, double stepMs, int generation)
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

    // The gate counts from the strum offset: gate 0.5 of a 200 ms step with offset 30 releases at
    // 130 ms.
    postNoteOff (engine, len + off, hit.note, generation);
}

int PlaybackEngine::TimerPlayer::repeatDelayMs (const StepValues& values, int tempo)
{
    if (values.ratchetDelaySyncValue >= 1)
    {
        // Code 3 is one beat, 500 ms at tempo 120; code 6 is an eighth of a beat, 62.5 ms, which
        // rounds to 62. A tempo below 1 counts as 1, avoiding a division by zero.
        const auto ms = StepPlans::syncedDelayBeats (values.ratchetDelaySyncValue) * 60000.0 / (double) juce::jmax (1, tempo);
        return juce::jmax (1, (int) std::nearbyint (ms));
    }

    return juce::jlimit (0, 5000, values.ratchetDelayMs);
}

void PlaybackEngine::TimerPlayer::strike (PlaybackEngine& engine, const RatchetStrike& hit, int generation)
{
    if (hit.offsetMs < 1 && isCurrent (engine, generation))
        restrike (engine, hit.note, hit.velocity, hit.isStepNote);
    else if (hit.offsetMs >= 1)
        postRestrike (engine, hit.offsetMs, hit.note, hit.velocity, generation, hit.isStepNote);

    // The release is posted for immediate and delayed hits alike, and checks the generation itself
    // when it fires.
    postStepNoteOff (engine, hit.offsetMs + hit.lengthMs, hit.note, generation, hit.isStepNote);
}
