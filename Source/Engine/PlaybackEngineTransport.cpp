/*
 * Keeps the engine's settings, works out step lengths, starts and stops playback and replaces the
 * step list. Setters that change the pace end in retime. While the engine is host-driven, starts
 * are left in the transport fields, triggered steps in the command queue and new lists in a
 * staging slot, all for the block scheduler; otherwise the first step plays at once and the timer
 * is armed. Stops meet in stopAll, which raises the step and note generations so that delayed
 * actions still under way turn stale.
 */
#include "Engine/PlaybackEngine.h"

#include <cmath>
#include <mutex>

namespace
{
    constexpr double twoThirds = 0.6666666666666666;
}

//==============================================================================
// Settings

void PlaybackEngine::retime()
{
    // The triggered modes have no running grid to adjust. While a pattern is being applied the
    // setters only store their values, so the timer is not restarted once per setting.
    if (! playing || PlayMode::isTriggered (config.playMode) || config.applyingPattern)
        return;

    // The block scheduler picks the change up from the flag. The engine's own timer starts over
    // from now with a full step length, where -1 stands for the current step counter.
    if (config.hostDriven)
        transport.timingChanged = true;
    else
        restartTimerMs (getStepLengthMs (-1));
}

void PlaybackEngine::restartTimerMs (double ms)
{
    // Fractions of a millisecond are dropped, and anything below 1 ms becomes 1.
    startTimer (juce::jmax (1, (int) ms));
}

void PlaybackEngine::setHostDriven (bool shouldBeHostDriven)
{
    // Done before the switch because installSteps then writes the list directly: an older list
    // left in the staging slot could otherwise replace a newer one later.
    if (! shouldBeHostDriven)
        adoptPendingSteps();   // a list still waiting for the block scheduler

    config.hostDriven = shouldBeHostDriven;

    // A host-driven engine never runs its own timer.
    if (config.hostDriven)
        stopTimer();
}

void PlaybackEngine::setSampleRate (double newSampleRate)
{
    config.sampleRate = newSampleRate;
    if (sineSynth != nullptr)
        sineSynth->setSampleRate (newSampleRate);
}

void PlaybackEngine::setTempo (int bpm)
{
    const auto clamped = playedTempo (bpm);

    // Compared after clamping, so a request outside the range that ends at the same tempo does not
    // restart the timer.
    if (clamped == config.tempo)
        return;

    config.tempo = clamped;
    retime();
}

void PlaybackEngine::setNoteValue (int code)
{
    const auto clamped = juce::jlimit (1, 10, code);

    if (clamped == config.noteValue)
        return;

    config.noteValue = clamped;
    retime();
}

void PlaybackEngine::setSwing (int type, int amount)
{
    const auto newType = juce::jlimit (0, 2, type);
    const auto newAmount = juce::jlimit (10, 90, amount);
    const auto oldType = config.swingType.exchange (newType);
    const auto oldAmount = config.swingAmount.exchange (newAmount);

    // The amount counts only for type 2. With the other types a new amount is stored for later
    // without disturbing the running step.
    if (oldType == newType && (newType != 2 || oldAmount == newAmount))
        return;

    retime();
}

void PlaybackEngine::setTimingMode (int mode, int newRatioCount, double newRatioSpanBeats, int newFitCount, double newFitSpanBeats)
{
    // These lower bounds keep the divisions in beatsByTimingMode away from zero and the step
    // lengths above it.
    newRatioCount = juce::jmax (1, newRatioCount);
    newFitCount = juce::jmax (1, newFitCount);
    newRatioSpanBeats = juce::jmax (0.001, newRatioSpanBeats);
    newFitSpanBeats = juce::jmax (0.001, newFitSpanBeats);

    if (mode == config.timingMode && newRatioCount == config.ratioCount && newRatioSpanBeats == config.ratioSpanBeats
        && newFitCount == config.fitCount && newFitSpanBeats == config.fitSpanBeats)
        return;

    config.timingMode = mode;
    config.ratioCount = newRatioCount;
    config.ratioSpanBeats = newRatioSpanBeats;
    config.fitCount = newFitCount;
    config.fitSpanBeats = newFitSpanBeats;
    retime();
}

// Rounds down to 1, 2, 4 or 8: 3 becomes 2, 7 becomes 4, and 0 or less becomes 1. Nothing is
// retimed, so the new value counts from the next length worked out.
void PlaybackEngine::setClockMultiplier (int multiplier)
{
    config.clockMultiplier = multiplier >= 8 ? 8 : multiplier >= 4 ? 4
        : multiplier < 2                                           ? 1
                                                                   : 2;
}

void PlaybackEngine::setClockSyncMode (int mode)
{
    // A mode that stays is not stored again; a change is counted after it is stored, so whoever
    // sees the count move also sees the new mode.
    const auto normalised = juce::jlimit (ClockSyncMode::free, ClockSyncMode::bar, mode);

    if (config.clockSyncMode.load (std::memory_order_relaxed) != normalised)
    {
        config.clockSyncMode = normalised;
        clockSyncModeChanges.fetch_add (1);
    }
}

void PlaybackEngine::setGate (float newGate)
{
    config.gate = juce::jlimit (0.1f, 1.0f, newGate);
}

void PlaybackEngine::setStepCount (int count, const std::uint8_t flags[32])
{
    // Every install stores a pattern's count and flags under the audio lock: what stays is not written again.
    const auto clamped = juce::jlimit (1, maxClockSteps, count);

    if (config.stepCount.load (std::memory_order_relaxed) != clamped)
        config.stepCount = clamped;

    for (int i = 0; i < maxClockSteps; ++i)
    {
        // Positions past the count are set to read, and flags is not looked at there: a caller
        // need only fill the first `count` entries.
        const bool read = i < clamped ? flags[i] != 0 : true;

        if (config.clockReadFlags[(size_t) i].load (std::memory_order_relaxed) != read)
            config.clockReadFlags[(size_t) i] = read;
    }
}

void PlaybackEngine::setTriggerMode (int mode)
{
    if (mode == config.triggerMode)
        return;

    // Stops while the old mode is still stored, so the reset runs under the rules that playback
    // started with.
    if (playing)
        resetPlayback();

    config.triggerMode = mode;
}

void PlaybackEngine::setPlayMode (int mode)
{
    if (mode == config.playMode)
        return;

    // Switching between the two looping modes keeps playing; going into or out of a triggered mode
    // stops first, because steps are then driven in another way.
    if ((PlayMode::isTriggered (config.playMode) || PlayMode::isTriggered (mode)) && playing)
        resetPlayback();

    config.playMode = mode;
}

void PlaybackEngine::setTriggerVelocity (int note, int velocity)
{
    // Only the note that currently triggers the engine may change the velocity. The check for 0
    // and up keeps a note of -1 from matching the -1 that stands for no trigger.
    if (note >= 0 && note == transport.triggerNote)
        transport.triggerVelocity = juce::jlimit (1, 127, velocity);
}

void PlaybackEngine::setStepPosition (int index)
{
    const auto numSteps = getInstalledStepCount();

    if (numSteps == 0)
        return;

    // An index past the end lands on the last step: 99 in a list of 16 becomes 15. The group and
    // direction counters start over, since they belong to the old place in the list.
    position.stepIndex = juce::jlimit (0, numSteps - 1, index);
    player.cycleStart = true;
    position.groupCounter = 0;
    position.directionCounter = 0;
    position.soundingStep = -1;
}

//==============================================================================
// Step lengths

double PlaybackEngine::noteValueToBeats (int code) noexcept
{
    // The results are in whole notes, which beatsByTimingMode multiplies by 4: code 3 comes to one
    // beat, code 9 to twelve. An unknown code counts as code 3.
    switch (code)
    {
        case 1: return 1.0;
        case 2: return 0.5;
        case 3: return 0.25;
        case 4: return 0.125;
        case 5: return 0.0625;
        case 6: return 0.03125;
        case 7: return 0.015625;
        case 8: return 2.0;
        case 9: return 3.0;
        case 10: return 4.0;
        default: return 0.25;
    }
}

int PlaybackEngine::countActiveSteps (int n, int length, const std::uint8_t flags[]) noexcept
{
    bool asBools[maxClockSteps] {};
    const auto clampedLength = juce::jlimit (1, maxClockSteps, length);

    for (int i = 0; i < clampedLength; ++i)
        asBools[i] = flags[i] != 0;

    return countActiveSteps (n, clampedLength, asBools);
}

// Finds how many clock positions must pass until n of them have read, going round the flags as
// often as needed. With flags 1, 0 and n = 3 the reads fall on positions 0, 2 and 4, so the result
// is 5.
int PlaybackEngine::countActiveSteps (int n, int length, const bool flags[]) noexcept
{
    n = juce::jmax (1, n);
    length = juce::jlimit (1, maxClockSteps, length);

    bool anySet = false;

    for (int i = 0; i < length; ++i)
        anySet = anySet || flags[i];

    // With no flag set the walk would never count anything, so the pattern is treated as if every
    // position read.
    if (! anySet)
        return n;

    // Bounds the walk. Even a single set flag in 32 positions needs no more than 32 * n of them,
    // which stays within this limit.
    const auto limit = 64 * n + 64;
    int counted = 0;
    int walked = 0;

    while (counted < n && walked < limit)
    {
        if (flags[walked % length])
            ++counted;

        ++walked;
    }

    return juce::jmax (1, walked);
}

// Gives the length of one clock position in beats, before swing, the step's own factor and the
// clock multiplier.
double PlaybackEngine::beatsByTimingMode() const
{
    const auto mode = config.timingMode.load();

    if (mode == StepTimingMode::fit)
    {
        bool flags[maxClockSteps] {};

        for (size_t i = 0; i < config.clockReadFlags.size(); ++i)
            flags[i] = config.clockReadFlags[i].load();

        // The span is shared among all the positions walked, silent ones included: 4 beats for 3
        // steps with flags 1, 0 gives 4 / 5 = 0.8 beats each.
        return config.fitSpanBeats / countActiveSteps (config.fitCount, config.stepCount, flags);
    }

    if (mode == StepTimingMode::ratio)
        return config.ratioSpanBeats / config.ratioCount;

    return 4.0 * noteValueToBeats (config.noteValue);
}

// Returns the factor for one step's length. A negative type means that the step has no swing of
// its own and takes the engine's, which applies only in the note value timing mode; a step's own
// swing applies in every mode.
double PlaybackEngine::getSwingFactor (int counter, int type, int amount) const
{
    if (type < 0)
    {
        if (config.timingMode != StepTimingMode::noteValue)
            return 1.0;

        type = config.swingType.load();
        amount = config.swingAmount.load();

        if (type < 0)
            return 1.0;
    }

    if (type == SwingType::triplet)
        return twoThirds;

    if (type == SwingType::straight)
        return 1.0;

    const auto d = juce::jlimit (10, 90, amount);
    // Each even and odd pair adds up to 2, so swing moves the second step without changing the
    // tempo: an amount of 60 gives 1.2 for even counters and 0.8 for odd ones.
    return (counter > 0 && (counter % 2) == 1) ? (100 - d) / 50.0 : d / 50.0;
}

// Length of a step that has no settings of its own. A negative counter means the current one,
// which matters only for swing.
double PlaybackEngine::getStepLengthMs (int counter) const
{
    if (counter < 0)
        counter = player.stepCounter.load();

    const auto swing = config.timingMode == StepTimingMode::noteValue ? getSwingFactor (counter, juce::jmax (0, config.swingType.load()), config.swingAmount.load()) : 1.0;
    // One beat at 120 bpm is 500 ms; a clock multiplier of 2 makes it 250 ms.
    return beatsByTimingMode() * 60.0 / config.tempo * 1000.0 * swing / config.clockMultiplier;
}

// Length of a particular step with its own beats, factor and swing. An index outside the list
// falls back on the engine-wide length.
double PlaybackEngine::getStepLengthMsAt (int stepIndex, int counter) const
{
    if (stepIndex < 0 || stepIndex >= getNumSteps())
        return getStepLengthMs (counter);

    if (counter < 0)
        counter = player.stepCounter.load();

    const auto& step = steps.compiledSteps[(size_t) stepIndex];
    const auto beats = step.stepBeats > 0.0 ? step.stepBeats : beatsByTimingMode();
    auto ms = 60.0 / config.tempo * 1000.0 * beats;
    const auto factor = getStepLengthFactor (step);

    // A factor of zero or less means no change, so the length can't collapse to nothing here.
    if (factor > 0.0f)
        ms *= factor;

    return ms * getSwingFactor (counter, step.swingType, step.swingAmount) / config.clockMultiplier;
}

// The same sum as getStepLengthMsAt but in beats, without the tempo. A change to one has to be
// made in the other, or the two ways of timing drift apart.
[[gnu::hot]] double PlaybackEngine::getStepDurationBeats (int stepIndex, int counter) const
{
    if (counter < 0)
        counter = player.stepCounter.load();

    if (stepIndex < 0 || stepIndex >= getNumSteps())
        return beatsByTimingMode() * getSwingFactor (counter, -1, -1) / config.clockMultiplier;

    const auto& step = steps.compiledSteps[(size_t) stepIndex];
    auto beats = step.stepBeats > 0.0 ? step.stepBeats : beatsByTimingMode();
    const auto factor = getStepLengthFactor (step);

    if (factor > 0.0f)
        beats *= factor;

    return beats * getSwingFactor (counter, step.swingType, step.swingAmount) / config.clockMultiplier;
}

//==============================================================================
// Transport

void PlaybackEngine::rewindPosition()
{
    // Only the place in the pattern goes back to the start. Sounding notes, previousNote and the
    // generations stay, so the next step still releases what the last one left.
    position.stepIndex = 0;
    player.cycleStart = true;
    position.groupCounter = 0;
    position.directionCounter = 0;
    position.soundingStep = -1;
    player.clockReadCounter = 0;
    player.stepCounter = 0;
}

void PlaybackEngine::startAfresh()
{
    // Raised first, so that delayed actions of the run before can't play into the new one once its
    // notes are cleared.
    ++player.stepGeneration;
    clearNoteFifo();
    resetActiveNotes();
    position.tiedNotes.clear();
    position.previousNote = -1;
    position.clearControllerMemory();
    rewindPosition();
    playing = true;
}

void PlaybackEngine::playFirstStepAndArm()
{
    advanceStep();

    // In loopOff mode advanceStep may have played the last step and stopped the timer; arming it
    // again here would run past the end. The timer that advanceStep left is therefore kept in that
    // mode.
    if (config.hostDriven || ! playing || config.playMode == PlayMode::loopOff || PlayMode::isTriggered (config.playMode))
        return;

    // Swing must follow the step that has just played, whose counter is taken as one less than the
    // current one, and never below 0.
    const auto counter = juce::jmax (0, player.stepCounter.load() - 1);
    const auto sounding = position.soundingStep;
    // If no valid step is sounding, for instance after a silent clock position, the engine-wide
    // length is used.
    const auto ms = (sounding >= 0 && sounding < getNumSteps()) ? getStepLengthMsAt (sounding, counter)
                                                                : getStepLengthMs (counter);
    restartTimerMs (ms);
}

double PlaybackEngine::lastNoteOnOrNone() const noexcept
{
    return config.lastNoteOnPosition != nullptr ? *config.lastNoteOnPosition : -1.0;
}

juce::int64 PlaybackEngine::lastNoteOnSampleOrNone() const noexcept
{
    return config.lastNoteOnSample != nullptr ? *config.lastNoteOnSample : -1;
}

void PlaybackEngine::triggerStepInTriggeredMode (int note)
{
    const auto previous = transport.lastTriggerNote.exchange (note);
    // Only a different note starts the pattern over. The same note again, or the first one after a
    // stop, plays the next step.
    const bool refresh = config.playMode == PlayMode::trigRefresh && previous >= 0 && previous != note;

    playing = true;

    // A shorter list may have been installed since the last trigger, which leaves the index past
    // its end.
    if (position.stepIndex >= getInstalledStepCount())
        position.stepIndex = 0;

    if (config.hostDriven)
    {
        // The rewind travels with the command as 1, because position belongs to the thread that
        // plays the steps; 0 asks for the next step only.
        commands.tryPush ((std::uint8_t) (refresh ? 1 : 0));
        return;
    }

    if (refresh)
        rewindPosition();

    advanceStep();
}

// Starts playback that further notes do not restart: a call while already playing returns at once.
// The latch makes the release of the trigger note stop the engine.
void PlaybackEngine::startLatched (double start, juce::int64 sample)
{
    if (playing)
        return;

    transport.latchedByTrigger = true;
    playing = true;
    rewindPosition();

    // With no steps the engine still counts as playing, so replaceSteps can start a list that
    // arrives while the note is held.
    if (getInstalledStepCount() == 0)
        return;

    if (config.hostDriven)
    {
        transport.startPosition = start;
        transport.startSample = sample;
        transport.restartPending = true;
        return;
    }

    playFirstStepAndArm();
}

void PlaybackEngine::holdForHostKey (int channel, int note) noexcept
{
    // A note from before the pattern that the audio thread started does not hold it.
    if (const auto startedAhead = transport.hostNoteStartedAhead.load(); startedAhead >= 0)
        if (const auto servedAt = lastNoteOnSampleOrNone(); servedAt >= 0 && servedAt < startedAhead)
            return;

    transport.hostHoldKey = hostKeyHolding (channel, note);
}

int PlaybackEngine::hostKeyHolding (int channel, int note) const noexcept
{
    // Only where the key's note-off will stop the engine (handleTriggerNoteOff), as the
    // engine's modes stand now: the audio thread reads none of them but the atomic key.
    const auto releaseStops = ! PlayMode::isTriggered (config.playMode) && (config.triggerMode == TriggerMode::restart || config.playMode == PlayMode::loopOff || transport.latchedByTrigger);
    // Channel and note are packed into one atomic number: channel 2, note 60 gives 2 * 128 + 60 =
    // 316. The smallest key is 128, so -1 can't be mistaken for one.
    return releaseStops ? juce::jlimit (1, 16, channel) * 128 + juce::jlimit (0, 127, note) : -1;
}

bool PlaybackEngine::isHeldByHostKey (int channel, int note) const noexcept
{
    const auto key = transport.hostHoldKey.load();
    return key >= 0 && key == juce::jlimit (1, 16, channel) * 128 + juce::jlimit (0, 127, note);
}

// Takes a release on the host's side only if this key holds the engine and its note is still the
// trigger note. The stop itself is left as a sample position; the return value tells whether the
// release counted.
bool PlaybackEngine::noteHostRelease (int channel, int note, juce::int64 sample) noexcept
{
    if (! isHeldByHostKey (channel, note))
        return false;

    if (! playing.load() || note != transport.triggerNote.load())
        return false;

    endWithSource (sample);
    return true;
}

void PlaybackEngine::endWithSource (juce::int64 sample) noexcept
{
    if (! playing.load() || PlayMode::isTriggered (config.playMode))
        return;

    // The earliest release wins: after 500, a release at 300 replaces it and one at 700 does not.
    // A negative value means that none is waiting.
    if (scheduler.hostReleaseSample < 0 || sample < scheduler.hostReleaseSample)
        scheduler.hostReleaseSample = sample;
}

// Tells whether startForHostNote may start this pattern directly. Otherwise the note has to go
// through the message thread.
bool PlaybackEngine::startsAfreshForHostNote (const PreparedSequence& sequence) const noexcept
{
    const auto newTriggerMode = sequence.triggerMode;
    const auto newPlayMode = sequence.playMode;

    if (! config.hostDriven)
        return false;

    if (! playing.load())
        return true;

    // In the triggered play modes every note plays the next step, whatever holds the engine.
    if (PlayMode::isTriggered (newPlayMode) || PlayMode::isTriggered (config.playMode))
        return newPlayMode == config.playMode && newTriggerMode == config.triggerMode;

    // A playing engine keeps its modes: a change of them stops it first, on the message thread.
    // A key that the host let go of (noteHostRelease) no longer holds it: the message thread
    // will stop it before it routes the next note.
    if (newTriggerMode != config.triggerMode || newPlayMode != config.playMode)
        return false;

    const auto released = scheduler.hostReleaseSample >= 0;

    // In restart mode a playing engine may start over only once no trigger note is held; while one
    // is held, a new note just takes it over, as in handleTriggerNoteOn.
    return released || (config.triggerMode == TriggerMode::restart && transport.triggerNote.load() < 0);
}

void PlaybackEngine::startForHostNote (CompiledStepSequence& newSteps, const PreparedPattern& form, const HostNoteStart& hostNote)
{
    const auto note = hostNote.note;
    const auto sample = hostNote.sample;

    jassert (startsAfreshForHostNote (form.sequence) && ! newSteps.compiledSteps.empty());

    // A list that the message thread left waiting is older than this one.
    adoptPendingSteps();
    // The caller gets the replaced list back in newSteps. Swapping moves the containers without
    // copying the steps.
    std::swap (steps, newSteps);
    installedStepCount.store ((int) steps.compiledSteps.size(), std::memory_order_release);
    // The index may lie past the end of the new list, so it is wrapped before anything plays from
    // it.
    wrapPositionIntoSteps();

    // Comes before the mode checks below, which are meant to follow the new pattern's settings.
    takePattern (form);

    transport.rootNote = juce::jlimit (0, 127, note);
    transport.triggerNote = note;
    transport.triggerVelocity = juce::jlimit (1, 127, hostNote.velocity);
    // Remembers the sample of this start, by which handleTriggerNoteOn and handleTriggerNoteOff
    // tell older events from this note and later ones.
    transport.hostNoteStartedAhead = sample;

    // The next step, which the block scheduler plays as the next stretch begins: on the note's sample.
    if (PlayMode::isTriggered (config.playMode))
    {
        transport.hostHoldKey = -1;
        triggerStepInTriggeredMode (note);
        return;
    }

    // As handleTriggerNoteOn starts a pattern afresh, in either trigger mode.
    transport.latchedByTrigger = config.triggerMode != TriggerMode::restart;

    startAfresh();
    transport.stopWhenDrained = false;

    transport.startPosition = hostNote.position;
    transport.startSample = sample;
    transport.restartPending = true;

    // Has to follow the latch set above, because hostKeyHolding reads it to decide whether the
    // key's release will stop the engine.
    transport.hostHoldKey = hostKeyHolding (hostNote.channel, note);
}

void PlaybackEngine::handleTriggerNoteOn (int note, int velocity)
{
    // A host note whose pattern the audio thread started at its sample (startForHostNote): the
    // message thread only hears of it, and a note from before that start has had its time.
    if (const auto startedAhead = transport.hostNoteStartedAhead.load(); startedAhead >= 0)
    {
        const auto servedAt = lastNoteOnSampleOrNone();

        // With a start at sample 1000, a note served at 900 is ignored, the same note at 1000 only
        // informs the listeners, and one at 1200 is handled below as a new note.
        if (servedAt >= 0 && servedAt < startedAhead)
            return;

        transport.hostNoteStartedAhead = -1;

        if (servedAt == startedAhead && note == transport.triggerNote)
        {
            if (onTriggerNoteReceived)
                onTriggerNoteReceived (note);

            if (onTriggerNote)
                onTriggerNote (note);

            return;
        }
    }

    transport.hostHoldKey = -1;
    transport.rootNote = juce::jlimit (0, 127, note);
    // Worked out before triggerNote is overwritten. A new key pressed while another holds the
    // engine in restart mode takes over root, velocity and release, but the pattern runs on.
    const bool wasHeld = transport.triggerNote >= 0 && playing && config.triggerMode == TriggerMode::restart && ! PlayMode::isTriggered (config.playMode);

    transport.triggerNote = note;
    transport.triggerVelocity = juce::jlimit (1, 127, velocity);

    // Both callbacks run before the step count is read below, so steps that a listener installs
    // here are the ones that start.
    if (onTriggerNoteReceived)
        onTriggerNoteReceived (note);

    if (onTriggerNote)
        onTriggerNote (note);

    if (PlayMode::isTriggered (config.playMode))
    {
        if (getInstalledStepCount() > 0)
            triggerStepInTriggeredMode (note);

        return;
    }

    if (config.triggerMode != TriggerMode::restart)
    {
        startLatched (lastNoteOnOrNone(), lastNoteOnSampleOrNone());
        return;
    }

    if (wasHeld)
        return;

    // The timer stops before the state is cleared; playFirstStepAndArm arms it again if there are
    // steps.
    if (! config.hostDriven)
        stopTimer();

    startAfresh();

    if (config.hostDriven)
    {
        transport.startPosition = lastNoteOnOrNone();
        transport.startSample = lastNoteOnSampleOrNone();
        transport.restartPending = true;
        return;
    }

    if (getInstalledStepCount() > 0)
        playFirstStepAndArm();
}

// Acts like a trigger note but tells no listener, and it never restarts a looping pattern that is
// already playing. The trigger fields are set even when there are no steps to play.
void PlaybackEngine::retrigger (int note, int velocity, bool atRoutedNote)
{
    transport.hostHoldKey = -1;
    transport.rootNote = juce::jlimit (0, 127, note);
    transport.triggerNote = note;
    transport.triggerVelocity = juce::jlimit (1, 127, velocity);

    if (getInstalledStepCount() == 0)
        return;

    // A host note being routed anchors the grid at its own time, as a trigger note does.
    if (PlayMode::isTriggered (config.playMode))
        triggerStepInTriggeredMode (note);
    else if (atRoutedNote)
        startLatched (lastNoteOnOrNone(), lastNoteOnSampleOrNone());
    else
        startLatched (-1.0, -1);
}

void PlaybackEngine::handleTriggerNoteOff (int note)
{
    // Only the latest trigger note can stop the engine: with 60 then 64 pressed, releasing 60
    // changes nothing.
    if (note != transport.triggerNote)
        return;

    // A release from before the pattern that the audio thread started ended what came before it.
    if (const auto startedAhead = transport.hostNoteStartedAhead.load(); startedAhead >= 0)
        if (const auto servedAt = lastNoteOnSampleOrNone(); servedAt >= 0 && servedAt < startedAhead)
            return;

    transport.triggerNote = -1;

    // In the triggered modes each note plays its own step, so a release leaves the position alone
    // and ends nothing here.
    if (PlayMode::isTriggered (config.playMode))
        return;

    if (config.triggerMode == TriggerMode::restart || config.playMode == PlayMode::loopOff)
    {
        resetPlayback();
        return;
    }

    // Only playback that a trigger note latched ends with that note; a pattern begun through
    // start() keeps running.
    if (transport.latchedByTrigger)
    {
        resetPlayback();
        transport.latchedByTrigger = false;
    }
}

// Starts a pattern without a note. In restart mode and in the triggered modes playing is left to
// trigger notes, so the call does nothing, nor does it without steps.
void PlaybackEngine::start()
{
    if (config.triggerMode == TriggerMode::restart || getInstalledStepCount() == 0 || PlayMode::isTriggered (config.playMode))
        return;

    transport.latchedByTrigger = false;
    allNotesOff();
    playing = true;
    position.stepIndex = 0;
    player.cycleStart = true;
    position.groupCounter = 0;
    position.directionCounter = 0;
    position.soundingStep = -1;
    position.clearControllerMemory();
    player.clockReadCounter = 0;
    player.stepCounter = 0;
    transport.stopWhenDrained = false;

    if (config.hostDriven)
    {
        transport.restartPending = true;
        // Negative values mean that no host note anchors this start.
        transport.startPosition = -1.0;
        transport.startSample = -1;
        return;
    }

    scheduler.nextStepTime = 0.0;
    playFirstStepAndArm();
}

void PlaybackEngine::rewind()
{
    // Only an endless loop can go on from the beginning; any other mode is stopped altogether.
    if (config.playMode != PlayMode::loopOn)
    {
        resetPlayback();
        return;
    }

    rewindPosition();
    transport.stopWhenDrained = false;
}

void PlaybackEngine::restartLoop()
{
    if (playing && (config.playMode == PlayMode::loopOn || config.playMode == PlayMode::loopOff))
        rewindPosition();
}

// Brings notes, position, transport and queues back to rest. It does not touch triggerNote or
// latchedByTrigger, so callers that end a trigger have to clear those themselves.
void PlaybackEngine::stopAll (bool notify)
{
    if (! config.hostDriven)
        stopTimer();

    player.clockReadCounter = 0;
    player.stepCounter = 0;
    ++player.stepGeneration;
    clearNoteFifo();

    resetActiveNotes();
    position.tiedNotes.clear();
    // Cancels the held ratchet repeats that the step generation does not cover. Their releases
    // will not run either, so the hold counts are set to zero with them.
    ++player.noteGeneration;
    holdCounts.fill (0);

    playing = false;
    position.stepIndex = 0;
    player.cycleStart = true;
    position.groupCounter = 0;
    position.directionCounter = 0;
    position.soundingStep = -1;
    position.previousNote = -1;
    position.clearControllerMemory();

    transport.startPosition = -1.0;
    transport.startSample = -1;
    transport.hostHoldKey = -1;
    requestTimelineReset();
    transport.restartPending = false;
    transport.timingChanged = false;
    transport.stopWhenDrained = false;

    // Steps triggered but not yet played must not sound after the stop.
    commands.clear();

    // The modulator states belong to the thread that plays the steps.
    if (config.hostDriven)
        modulatorResetRequests.fetch_add (1, std::memory_order_acq_rel);
    else
        resetModulatorStates();

    transport.lastTriggerNote = -1;
    transport.rootNote = -1;
    writeStoppedSnapshot();

    // Comes last, so a listener finds the engine fully stopped and may start it again from the
    // callback.
    if (notify && onStopped)
        onStopped();
}

void PlaybackEngine::requestTimelineReset()
{
    // The block scheduler owns its timeline while the engine is host-driven: hand the
    // reset over instead of writing under its feet.
    if (config.hostDriven)
    {
        timelineResetRequests.fetch_add (1, std::memory_order_acq_rel);
        return;
    }

    // Without a block scheduler at work the timeline can be written directly.
    scheduler.nextStepTime = 0.0;
    scheduler.freeRunPosition = 0.0;
}

void PlaybackEngine::resetPlayback()
{
    stopAll (true);
}

// Acts only in trigCycle mode and tells no listener. The trigger note is cleared as well, so its
// later release is ignored.
void PlaybackEngine::stopTriggeredPlayback()
{
    if (config.playMode != PlayMode::trigCycle)
        return;

    stopAll (false);
    transport.triggerNote = -1;
    transport.latchedByTrigger = false;
}

void PlaybackEngine::resetKeepingPosition()
{
    if (! PlayMode::isTriggered (config.playMode))
    {
        resetPlayback();
        return;
    }

    // stopAll clears the step index, the counters, cycleStart and the last trigger note, so they
    // are copied out first and put back after the reset. The player's persisted choices and round
    // robin state are carried over too, so the next trigger continues where the last one left off.
    const auto savedStepIndex = position.stepIndex;
    const auto savedDirectionCounter = position.directionCounter;
    const auto savedGroupCounter = position.groupCounter;
    const auto savedLastTriggerNote = transport.lastTriggerNote.load();
    const auto savedVelocity = player.persistedVelocity;
    const auto savedUseTriggerVelocity = player.persistedUseTriggerVelocity;
    const auto savedGate = player.persistedGate;
    const auto savedRestChoice = player.persistedRestChoice;
    const auto savedRatchetCount = player.persistedRatchetCount;
    const auto savedRatchetTiming = player.persistedRatchetTiming;
    const auto savedRatchetDelayMs = player.persistedRatchetDelayMs;
    const auto savedRatchetDelaySyncValue = player.persistedRatchetDelaySyncValue;
    const auto savedStackChoices = player.persistedStackChoices;
    const auto savedStackRoundRobin = player.stackRoundRobin;
    const auto savedCycleStart = player.cycleStart;

    resetPlayback();

    position.stepIndex = savedStepIndex;
    position.directionCounter = savedDirectionCounter;
    position.groupCounter = savedGroupCounter;
    transport.lastTriggerNote = savedLastTriggerNote;
    player.persistedVelocity = savedVelocity;
    player.persistedUseTriggerVelocity = savedUseTriggerVelocity;
    player.persistedGate = savedGate;
    player.persistedRestChoice = savedRestChoice;
    player.persistedRatchetCount = savedRatchetCount;
    player.persistedRatchetTiming = savedRatchetTiming;
    player.persistedRatchetDelayMs = savedRatchetDelayMs;
    player.persistedRatchetDelaySyncValue = savedRatchetDelaySyncValue;
    player.persistedStackChoices = savedStackChoices;
    player.stackRoundRobin = savedStackRoundRobin;
    player.cycleStart = savedCycleStart;
}

void PlaybackEngine::setCompiledSteps (const CompiledStepSequence& sequence, bool keepPosition)
{
    replaceSteps (sequence, nullptr, keepPosition);
}

// Exchanges the lists instead of copying. What `sequence` holds afterwards is a replaced list, not
// the one handed in.
void PlaybackEngine::swapInCompiledSteps (CompiledStepSequence& sequence, bool keepPosition)
{
    replaceSteps (sequence, &sequence, keepPosition);
}

void PlaybackEngine::replaceSteps (const CompiledStepSequence& sequence, CompiledStepSequence* swapWith,
                                   bool keepPosition)
{
    // With swapWith, `sequence` is the same list and holds the replaced one once installSteps
    // returns: nothing below reads it after that.
    const auto newCount = (int) sequence.compiledSteps.size();

    // Playback goes on undisturbed and only the list changes; wrapPositionIntoSteps brings the
    // position into range. An empty list with keepPosition takes the long way, since a looping
    // mode has to stop then.
    if ((keepPosition && newCount > 0) || PlayMode::isTriggered (config.playMode))
    {
        installSteps (sequence, swapWith);
        return;
    }

    // Read now because the outcome below depends on it: a playing engine restarts with the new
    // list, a stopped one stays stopped.
    const bool wasPlaying = playing;

    if (wasPlaying)
    {
        if (! config.hostDriven)
            stopTimer();

        // Sounding notes belong to the old list. Raising the note generation keeps its queued
        // repeats and releases from acting on the new one.
        resetActiveNotes();
        position.tiedNotes.clear();
        ++player.noteGeneration;
        holdCounts.fill (0);
    }
    else
    {
        allNotesOff();
    }

    ++player.stepGeneration;
    // Steps that the block scheduler has already laid out come from the old list; the raised count
    // asks it to drop them.
    scheduleDiscardRequests.fetch_add (1, std::memory_order_acq_rel);
    transport.stopWhenDrained = false;
    player.cycleStart = true;
    position.stepIndex = 0;
    position.groupCounter = 0;
    position.directionCounter = 0;
    position.soundingStep = -1;
    position.previousNote = -1;
    position.clearControllerMemory();
    position.tiedNotes.clear();
    installSteps (sequence, swapWith);

    if (! wasPlaying || newCount == 0)
    {
        writeStoppedSnapshot();
        playing = false;
        return;
    }

    if (config.hostDriven)
    {
        playing = true;
        transport.startPosition = -1.0;
        transport.startSample = -1;
        transport.restartPending = true;
        return;
    }

    // start() returns at once in restart mode, so this case rewinds and plays by itself.
    if (config.triggerMode == TriggerMode::restart)
    {
        playing = true;
        rewindPosition();
        playFirstStepAndArm();
        return;
    }

    start();
}

void PlaybackEngine::installSteps (const CompiledStepSequence& sequence, CompiledStepSequence* swapWith)
{
    // Stored before the list is in use, so while a list waits in the staging slot this count
    // already speaks for the new one. Code that indexes `steps` checks getNumSteps instead.
    installedStepCount.store ((int) sequence.compiledSteps.size(), std::memory_order_release);

    if (! config.hostDriven)
    {
        if (swapWith != nullptr)
            std::swap (steps, *swapWith);
        else
            steps = sequence;

        wrapPositionIntoSteps();
        return;
    }

    // The block scheduler reads `steps` while it plays: the new list waits in the staging
    // slot until the scheduler takes it at the start of its next block. A list that is still
    // waiting is simply replaced.
    if (swapWith != nullptr)
        pendingSteps.stageBySwap (*swapWith);
    else
        pendingSteps.stage (sequence);

    // Raised only once the list is in place. The release order pairs with the acquire in
    // adoptPendingSteps, so whoever sees the new count also sees the staged list.
    stepsStaged.fetch_add (1, std::memory_order_release);
}

[[gnu::hot]] void PlaybackEngine::adoptPendingSteps() noexcept
{
    const auto staged = stepsStaged.load (std::memory_order_acquire);

    // The usual case: nothing new was staged, and the cost is a single atomic read.
    if (staged == scheduler.stepsStagedSeen)
        return;

    // Seen once looked at: a list that a writer stages while the slot is busy just now raises
    // the count again when it is done, and the next look takes it.
    scheduler.stepsStagedSeen = staged;

    // A swap moves the containers without allocating; the old list goes back to the staging
    // slot, where the message thread releases or reuses it.
    if (pendingSteps.tryTake (steps))
        wrapPositionIntoSteps();
}

void PlaybackEngine::wrapPositionIntoSteps() noexcept
{
    const auto count = getNumSteps();

    // Nothing to wrap into, and the modulo below would divide by zero.
    if (count == 0)
        return;

    // Wraps instead of starting over: index 10 in a new list of 4 steps continues at 2.
    if (position.stepIndex >= count)
        position.stepIndex %= count;

    // A group size of zero or less makes the whole list one group, and a larger one is cut to the
    // list. With groups of 3 a counter of 5 becomes 2.
    const auto group = juce::jlimit (1, count, steps.groupSize <= 0 ? count : steps.groupSize);

    if (position.groupCounter >= group)
        position.groupCounter %= group;
}
