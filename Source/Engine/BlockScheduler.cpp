#include "Engine/BlockScheduler.h"
#include "Engine/StepPlans.h"

#include <cmath>
#include <limits>

// The host-driven block scheduler: inside each audio block it produces every
// note, controller and pitch-wheel event of the steps that fall into the block,
// at sample offsets on the host's timeline. Events that lie beyond the block
// wait in the engine's scheduled slots.

namespace
{
    constexpr int maxStepsPerBlock = 4096;   // guards against degenerate step lengths
    constexpr int maxCommandsPerBlock = 256;
    constexpr double minimumStepBeats = 1.0e-6;
    constexpr double gridToleranceSeconds = 0.045;
    constexpr double relocationToleranceBeats = 0.0625;

    int clampChannelForMidi (int channel) noexcept { return juce::jlimit (1, 16, channel); }

    /** Channels 17 (global matrix) and 18 (no output) are kept, anything else outside 1..16 becomes 1. */
    int resolveEventChannel (int channel) noexcept
    {
        if (MidiChannelCode::producesNoMidi (channel))
            return channel;

        return (channel < 1 || channel > 16) ? 1 : channel;
    }

    constexpr std::uint8_t noteOffStatus = 0x80;
    constexpr std::uint8_t noteOnStatus = 0x90;
    constexpr std::uint8_t controllerStatus = 0xB0;
    constexpr std::uint8_t pitchWheelStatus = 0xE0;

    /** Timeline positions carry the rounding of the host's position and of each stretch's offset
        into its block, so a step that lies on half a sample comes out a hair below or above the
        half depending on where blocks were cut. Rounding allows for this much of a sample, far
        more than that noise and far less than any real step, so that an event lands on the same
        sample however the blocks are cut. */
    constexpr double halfSampleTolerance = 1.0e-6;

    /** Two waiting events this close in beats are one moment that reached the schedule by
        different sums (a note's start plus its length, a lap's start plus a step), whose last
        bits depend on where blocks were cut. They keep the order in which they were scheduled,
        as events of one time do; a sample lasts far longer at any tempo. */
    constexpr double sameMomentBeats = 1.0e-9;

    /** Rounds halves away from zero, as std::lround does, without its library call for the
        values a block deals in. */
    int roundHalfAway (double value) noexcept
    {
        if (! (std::abs (value) < 1.0e9))   // large or not a number
            return (int) std::lround (value);

        const auto whole = (int) value;                 // towards zero
        const auto fraction = value - (double) whole;   // exact for such values

        if (fraction >= 0.5)
            return whole + 1;

        if (fraction <= -0.5)
            return whole - 1;

        return whole;
    }

    /** The step modulators' verdict for each note of one step. Whether any modulator can act is
        asked once per step: most engines have none, and their notes then all get the same values. */
    class StepModulation
    {
    public:
        StepModulation (PlaybackEngine& e, int velocity, float gate)
            : engine (e), stepVelocity (velocity), stepGate (gate), idle (e.stepModulatorsIdle()),
              plain { juce::jlimit (1, 127, velocity), juce::jlimit (0.1f, 1.0f, gate), false }
        {
        }

        ModulatedValues operator() (bool advance) const
        {
            return idle ? plain : engine.evaluateStepModulators (stepVelocity, stepGate, advance);
        }

    private:
        PlaybackEngine& engine;
        const int stepVelocity;
        const float stepGate;
        const bool idle;
        const ModulatedValues plain;
    };
}

struct PlaybackEngine::BlockScheduler::StrumEntry
{
    int note;
    double offset;   // beats
    bool isStepNote;
    int sourceId;
};

struct PlaybackEngine::BlockScheduler::StrumOrder
{
    std::array<StrumEntry, 16> entries;   // only the first `count` are set
    int count = 0;
};

//==============================================================================
[[gnu::hot]] PlaybackEngine::BlockScheduler::BlockScheduler (PlaybackEngine& e, const EngineBlockContext& context, juce::MidiBuffer& out)
    : engine (e), numSamples (context.numSamples), firstSample (context.startSample),
      timelineSample (context.timelineSample), midiOut (out),
      timeSignature (context.timeSignature), lastBarStart (context.lastBarStart)
{
    bpm = (double) engine.config.tempo;
    hostPlaying = context.hostPlaying && std::isfinite (context.hostPpq);

    if (hostPlaying && context.hostBpm > 0.0)
        bpm = context.hostBpm;

    const auto rate = engine.config.sampleRate > 0.0 ? engine.config.sampleRate : 44100.0;
    beatsPerSample = bpm / 60.0 / rate;
    blockStart = hostPlaying ? context.hostPpq : engine.scheduler.freeRunPosition;
    blockEnd = blockStart + (double) numSamples * beatsPerSample;

    // Events are rounded to samples counted from the host's anchor while it plays, and from
    // the free-running timeline's anchor while it is stopped, so that an event's sample (and
    // a position the steps take from a stretch's start) does not depend on where the blocks
    // around it begin.
    if (hostPlaying && context.anchorSample >= 0 && timelineSample >= 0)
    {
        originBeats = context.anchorPpq;
        firstOffset = timelineSample - context.anchorSample;
    }
    else if (! hostPlaying && timelineSample >= 0)
    {
        anchorFreeRun();
        const auto& free = engine.scheduler;
        originBeats = free.freeRunAnchor;
        firstOffset = timelineSample - free.freeRunAnchorSample;
        blockEnd = originBeats + (double) (firstOffset + numSamples) * beatsPerSample;
    }
    else
    {
        originBeats = blockStart;
        firstOffset = 0;
    }

    dueEnd = firstOffset + numSamples;
}

void PlaybackEngine::BlockScheduler::anchorFreeRun() noexcept
{
    // The anchor holds while the position is where it left it at the end of the last stretch,
    // on the next sample, at the same tempo; anything else (a first stretch, a stretch skipped,
    // a tempo change, the position set anew) anchors the timeline afresh at the position.
    auto& free = engine.scheduler;
    const auto anchored = free.freeRunAnchorSample >= 0 && free.freeRunBeatsPerSample == beatsPerSample
                       && timelineSample >= free.freeRunAnchorSample
                       && free.freeRunPosition == free.freeRunAnchor + (double) (timelineSample - free.freeRunAnchorSample) * beatsPerSample;

    if (anchored)
        return;

    free.freeRunAnchor = free.freeRunPosition;
    free.freeRunAnchorSample = timelineSample;
    free.freeRunBeatsPerSample = beatsPerSample;
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::produceSteps()
{
    engine.applyPendingResets();

    if (syncHostTransport())
        return;

    const auto release = hostReleaseOffset();

    emitQueuedEvents();

    if (release == 0)
    {
        // Let go before this block: silent until the message thread stops or restarts it.
        if (engine.scheduler.scheduledCount > 0)
            dropScheduledEvents (true);
    }
    else if (engine.playing.load() && engine.getNumSteps() > 0 && isActive())
    {
        if (release > 0)
            dueEnd = firstOffset + release;

        // A running loop's waiting events sound up to its next step first: the steps this
        // block plays write theirs in time order with them. A loop that restarts or is retimed
        // here lets go of what waits at the block's first sample: only what is due there sounds
        // before, whatever the block's length.
        if (continuesLoop())
            emitDueEventsThrough (engine.scheduler.nextStepTime);
        else if (cutsWaitingEventsAtStart())
            emitDueEventsThrough (blockStart);
        else
            emitDueEvents();

        if (! finishStopIfDrained())
        {
            if (PlayMode::isTriggered (engine.config.playMode))
            {
                playTriggeredSteps();
            }
            else
            {
                prepareLoopTiming();

                if (! finishStopIfDrained())
                {
                    runLoopSteps();
                    finishStopIfDrained();
                }
            }
        }

        emitDueEvents();

        if (release > 0)
            endAtHostRelease (release);
    }

    if (! hostPlaying)
        engine.scheduler.freeRunPosition = blockEnd;

    engine.scheduler.lastBlockEnd = blockEnd;
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::emitQueuedEvents()
{
    const auto queued = engine.eventsQueued.load (std::memory_order_acquire);

    if (queued == engine.scheduler.eventsQueuedSeen)
        return;

    EngineMidiEvent event;
    int n = 0;

    for (; n < 2 * PlaybackEngine::outputQueueSize && engine.popOutputEvent (event); ++n)
        emitEvent (event, 0);

    auto drained = n < 2 * PlaybackEngine::outputQueueSize;

    for (n = 0; n < PlaybackEngine::noteQueueSize && engine.popNoteEvent (event); ++n)
        emitEvent (event, 0);

    // What is left over is read next block, whether or not anything more is pushed.
    if (drained && n < PlaybackEngine::noteQueueSize)
        engine.scheduler.eventsQueuedSeen = queued;
}

bool PlaybackEngine::BlockScheduler::continuesLoop() const noexcept
{
    return ! PlayMode::isTriggered (engine.config.playMode) && ! engine.transport.stopWhenDrained.load()
        && ! engine.transport.restartPending.load() && ! engine.transport.timingChanged.load();
}

bool PlaybackEngine::BlockScheduler::cutsWaitingEventsAtStart() const noexcept
{
    return ! PlayMode::isTriggered (engine.config.playMode) && ! engine.transport.stopWhenDrained.load()
        && (engine.transport.restartPending.load() || engine.transport.timingChanged.load());
}

bool PlaybackEngine::BlockScheduler::isActive() const noexcept
{
    if (PlayMode::isTriggered (engine.config.playMode))
        return true;

    return ! (engine.config.triggerMode == TriggerMode::restart && engine.transport.triggerNote < 0);
}

[[gnu::hot]] int PlaybackEngine::BlockScheduler::hostReleaseOffset()
{
    auto& released = engine.scheduler.hostReleaseSample;

    if (released < 0)
        return -1;

    const auto start = engine.transport.startSample.load();

    if (! engine.playing.load() || timelineSample < 0
        || (engine.transport.restartPending.load() && start >= released))
    {
        released = -1;
        return -1;
    }

    const auto offset = released - timelineSample;

    if (offset >= numSamples)
        return -1;

    return (int) juce::jmax ((juce::int64) 0, offset);
}

void PlaybackEngine::BlockScheduler::endAtHostRelease (int offset)
{
    dropScheduledEvents (true, offset);
    releaseAllNotes (offset);
    dueEnd = firstOffset + numSamples;
}

juce::int64 PlaybackEngine::BlockScheduler::sampleOf (double t) const noexcept
{
    const auto x = (t - originBeats) / beatsPerSample + halfSampleTolerance;

    if (std::abs (x) < 1.0e9)
        return roundHalfAway (x);

    if (x < -1.0e15)
        return -(juce::int64) 1.0e15;

    return x < 1.0e15 ? (juce::int64) std::llround (x) : (juce::int64) 1.0e15;   // not a number: never due
}

int PlaybackEngine::BlockScheduler::offsetOf (double t) const noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples - 1, sampleOf (t) - firstOffset);
}

bool PlaybackEngine::BlockScheduler::beforeWaitingEvents (double t) const noexcept
{
    return engine.scheduler.scheduledCount == 0 || sampleOf (t) < sampleOf (engine.scheduler.earliestScheduledTime);
}

bool PlaybackEngine::BlockScheduler::belongsToBlock (double t) const noexcept
{
    return sampleOf (t) < dueEnd;
}

[[gnu::hot]] bool PlaybackEngine::BlockScheduler::syncHostTransport()
{
    if (hostPlaying == engine.scheduler.hostWasPlaying)
    {
        if (hostPlaying && hostRelocated())
            restartAfterRelocation();

        return false;
    }

    engine.scheduler.hostWasPlaying = hostPlaying;
    dropScheduledEvents (true);

    EngineMidiEvent event;

    for (int n = 0; n < PlaybackEngine::noteQueueSize && engine.popNoteEvent (event); ++n)
        if (event.type == EngineMidiEvent::noteOffType)
            emitEvent (event, 0);

    engine.transport.timingChanged = false;

    if (hostPlaying)
    {
        engine.transport.restartPending = engine.playing.load() && ! PlayMode::isTriggered (engine.config.playMode);
        engine.transport.startPosition = -1.0;
        engine.transport.startSample = -1;
        return false;
    }

    engine.transport.restartPending = false;
    engine.commands.clear();
    releaseAllNotes();
    engine.player.clockReadCounter = 0;
    engine.player.stepCounter = 0;
    engine.scheduler.nextStepTime = engine.scheduler.freeRunPosition = blockEnd;
    engine.reportStep (-1, -1, -1);
    return true;
}

bool PlaybackEngine::BlockScheduler::hostRelocated() const noexcept
{
    return std::abs (blockStart - engine.scheduler.lastBlockEnd) > relocationToleranceBeats;
}

void PlaybackEngine::BlockScheduler::restartAfterRelocation()
{
    dropScheduledEvents (true);

    if (engine.playing.load() && ! PlayMode::isTriggered (engine.config.playMode))
    {
        engine.transport.restartPending = true;
        engine.transport.startPosition = -1.0;
        engine.transport.startSample = -1;
    }
}

void PlaybackEngine::BlockScheduler::emitEvent (const EngineMidiEvent& event, int offset)
{
    offset = juce::jlimit (0, numSamples - 1, offset);
    const auto isNote = event.type == EngineMidiEvent::noteOnType || event.type == EngineMidiEvent::noteOffType;

    if (isNote && event.tracked)
    {
        const auto note = juce::jlimit (0, 127, (int) (event.trackedNote >= 0 ? event.trackedNote : event.data1));

        if (event.type == EngineMidiEvent::noteOnType)
            emitTrackedNoteOn (event, note, offset);
        else
            emitTrackedNoteOff (note, event.sourceId, offset, event.channel != EngineMidiEvent::silentNoteOff);

        return;
    }

    if (MidiChannelCode::producesNoMidi (event.channel))
        return;

    const auto channel = clampChannelForMidi (event.channel);

    switch (event.type)
    {
        case EngineMidiEvent::noteOnType:
            writeMidi (noteOnStatus, channel, juce::jlimit (0, 127, (int) event.data1), juce::jlimit (0, 127, (int) event.data2), offset);
            break;
        case EngineMidiEvent::noteOffType:
            writeMidi (noteOffStatus, channel, juce::jlimit (0, 127, (int) event.data1), 0, offset);
            break;
        case EngineMidiEvent::controllerType:
            writeMidi (controllerStatus, channel, juce::jlimit (0, 127, (int) event.data1), juce::jlimit (0, 127, (int) event.data2), offset);
            break;
        case EngineMidiEvent::pitchWheelType:
            writeMidi (pitchWheelStatus, channel, event.data1 & 127, event.data2 & 127, offset);
            break;
        default:
            writeMidi (noteOffStatus, 1, 0, 0, offset);
            break;
    }
}

void PlaybackEngine::BlockScheduler::writeMidi (std::uint8_t status, int channel, int data1, int data2, int offset)
{
    const std::uint8_t bytes[3] = { (std::uint8_t) (status | (channel - 1)), (std::uint8_t) data1, (std::uint8_t) data2 };
    midiOut.write (bytes, firstSample + offset);
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::emitTrackedNoteOn (const EngineMidiEvent& event, int note, int offset)
{
    const auto report = event.report;
    const auto sourceId = event.sourceId;
    const auto outputNote = event.untransposed ? note : engine.transposeNote (note);
    const auto velocity = juce::jlimit (0, 127, (int) event.data2);
    auto channel = (int) event.channel;
    std::uint8_t kind = ActiveNoteSlot::hostMidi;

    if (channel == MidiChannelCode::noOutput)
    {
        if (! report)
            return;

        kind = ActiveNoteSlot::noOutput;
        channel = 0;
    }
    else if (channel == MidiChannelCode::globalMatrix)
    {
        kind = ActiveNoteSlot::globalMatrix;
        channel = 0;
    }
    else
    {
        channel = clampChannelForMidi (channel);
    }

    // The note as the table will hold it, also for the report (built here rather than
    // copied back out of the table).
    const auto slot = ActiveNoteSlot::sounding (note, outputNote, channel, sourceId, kind, report);

    if (! engine.activeNotes.tryAdd (slot))
    {
        deferTrackedNote (event, note);
        return;
    }

    engine.reportNote (true, slot, velocity, timelineSampleAt (offset));

    if (kind == ActiveNoteSlot::globalMatrix)
    {
        if (engine.onMatrixNote)
            engine.onMatrixNote (true, outputNote, velocity);
    }
    else if (kind == ActiveNoteSlot::hostMidi)
    {
        writeMidi (noteOnStatus, channel, juce::jlimit (0, 127, outputNote), velocity, offset);
    }
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::emitTrackedNoteOff (int note, int sourceId, int offset, bool sounds)
{
    ActiveNoteSlot slot;
    const auto taken = engine.activeNotes.tryTakeNote (note, sourceId, slot);

    if (taken == ActiveNoteTable::Take::busy)
    {
        EngineMidiEvent off;
        off.type = (std::int8_t) EngineMidiEvent::noteOffType;
        off.channel = sounds ? 0 : EngineMidiEvent::silentNoteOff;
        off.sourceId = sourceId;
        deferTrackedNote (off, note);
    }
    else if (taken == ActiveNoteTable::Take::taken && sounds)
        sendNoteOff (slot, offset);
}

void PlaybackEngine::BlockScheduler::deferTrackedNote (const EngineMidiEvent& source, int note)
{
    const auto on = source.type == EngineMidiEvent::noteOnType;
    EngineMidiEvent event;
    event.type = (std::int8_t) (on ? EngineMidiEvent::noteOnType : EngineMidiEvent::noteOffType);
    event.data1 = (std::int16_t) note;
    event.data2 = on ? source.data2 : (std::int16_t) 0;
    event.trackedNote = (std::int16_t) note;
    event.channel = source.channel;
    event.sourceId = source.sourceId;
    event.tracked = true;
    event.report = on && source.report;
    event.untransposed = on && source.untransposed;

    if (auto* slot = takeScheduleSlot (originBeats + (double) dueEnd * beatsPerSample))
        slot->setEvent (event);
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::sendNoteOff (const ActiveNoteSlot& slot, int offset)
{
    engine.reportNote (false, slot, 0, timelineSampleAt (offset));

    if (slot.kind == ActiveNoteSlot::globalMatrix)
    {
        if (engine.onMatrixNote)
            engine.onMatrixNote (false, slot.outputNote, 0);
    }
    else if (slot.kind == ActiveNoteSlot::hostMidi)
    {
        writeMidi (noteOffStatus, clampChannelForMidi (slot.channel), juce::jlimit (0, 127, slot.outputNote), 0, offset);
    }
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::releaseAllNotes (int offset)
{
    // Filled only here: a table's worth of slots is too much to clear on every block.
    std::array<ActiveNoteSlot, ActiveNoteTable::capacity> drained;
    const auto count = engine.activeNotes.drainAll (drained.data());

    for (int i = 0; i < count; ++i)
        sendNoteOff (drained[(size_t) i], offset);

    engine.position.previousNote = -1;
    engine.position.tiedNotes.clear();
}

void PlaybackEngine::BlockScheduler::dropScheduledEvents (bool keepNoteOffs, int offset)
{
    auto& first = engine.scheduler.scheduledFirst;
    auto& count = engine.scheduler.scheduledCount;

    if (keepNoteOffs)
        for (auto i = first; i < first + count; ++i)
            if (const auto e = engine.scheduledEvents[(size_t) i].event(); e.type == EngineMidiEvent::noteOffType)
                emitEvent (e, offset);

    first = 0;
    count = 0;
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::emitDueEvents()
{
    // Asked two or three times in every block of every engine, and mostly nothing is due: the
    // answer is found before the work that writes the events is entered.
    if (engine.scheduler.scheduledCount == 0 || ! belongsToBlock (engine.scheduler.earliestScheduledTime))
        return;

    writeDueEvents();
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::writeDueEvents()
{
    auto& first = engine.scheduler.scheduledFirst;
    auto& count = engine.scheduler.scheduledCount;
    auto& events = engine.scheduledEvents;

    // The list is kept in time order, so what is due comes first. A tracked note deferred
    // while they are written is scheduled at the block's end, after all of them; making room
    // for it may move the list down, so the events are found from `first` each time.
    std::int64_t due = 0;

    while (due < count && belongsToBlock (events[(size_t) (first + due)].time))
        ++due;

    for (std::int64_t i = 0; i < due; ++i)
    {
        const auto scheduled = events[(size_t) (first + i)];
        emitEvent (scheduled.event(), offsetOf (scheduled.time));
    }

    // The due events leave from the front. What waits moves down only once as many have left
    // as still wait, so each event is moved at most once on average.
    first += due;
    count -= due;

    if (count == 0)
    {
        first = 0;
    }
    else if (first >= count)
    {
        std::copy (events.begin() + first, events.begin() + first + count, events.begin());
        first = 0;
    }

    engine.scheduler.earliestScheduledTime = count > 0 ? events[(size_t) first].time : std::numeric_limits<double>::max();
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::emitDueEventsThrough (double t)
{
    const auto blockDueEnd = dueEnd;
    dueEnd = juce::jmin (dueEnd, sampleOf (t) + 1);
    emitDueEvents();
    dueEnd = blockDueEnd;
}

[[gnu::hot]] bool PlaybackEngine::BlockScheduler::finishStopIfDrained()
{
    if (! engine.transport.stopWhenDrained.load())
        return false;

    if (engine.scheduler.scheduledCount == 0)
    {
        releaseAllNotes();
        engine.transport.stopWhenDrained = false;
        engine.playing = false;
        engine.position.stepIndex = 0;
        engine.position.groupCounter = 0;
        engine.position.directionCounter = 0;
        engine.position.soundingStep = -1;
        engine.position.previousNote = -1;
        engine.position.tiedNotes.clear();
        engine.player.clockReadCounter = 0;
        engine.player.stepCounter = 0;
        engine.scheduler.nextStepTime = 0.0;
        engine.transport.restartPending = false;
        engine.transport.timingChanged = false;
        engine.transport.startPosition = -1.0;
        engine.transport.startSample = -1;
        engine.reportStep (-1, -1, -1);

        if (engine.onStopped)
            engine.onStopped();
    }

    return true;
}

void PlaybackEngine::BlockScheduler::rewindForRestart()
{
    releaseAllNotes();
    engine.position.stepIndex = 0;
    engine.player.cycleStart = true;
    engine.position.groupCounter = 0;
    engine.position.directionCounter = 0;
    engine.position.soundingStep = -1;
    engine.player.clockReadCounter = 0;
    engine.player.stepCounter = 0;
    dropScheduledEvents (false);
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::prepareLoopTiming()
{
    if (! engine.transport.restartPending.load())
    {
        if (engine.transport.timingChanged.load())
        {
            engine.transport.timingChanged = false;
            releaseAllNotes();
            dropScheduledEvents (false);
            const auto tick = engine.player.stepCounter++;
            engine.scheduler.nextStepTime = blockStart + stepBeats (engine.position.stepIndex, tick);
        }

        return;
    }

    engine.transport.restartPending = false;
    engine.transport.timingChanged = false;
    rewindForRestart();

    // The grid starts where the trigger asked for it (its grid line, or the note's own
    // time), even when the note was served a little later: only the first step's start
    // moves to the first sample still to come.
    if (hostPlaying && (engine.config.clockSyncMode == ClockSyncMode::beat || engine.config.clockSyncMode == ClockSyncMode::bar))
    {
        engine.scheduler.nextStepTime = reachableAnchor (firstGridLine());
    }
    else
    {
        const auto first = reachableAnchor (triggerTime());

        // A start on this block's first sample plays its first step here, also where its
        // position lies a hair past the block's start (half a sample before the host's note,
        // or the last bits of a sum).
        if (sampleOf (first) > sampleOf (blockStart))
            engine.scheduler.nextStepTime = first;   // the next line of the note's grid
        else
            playFirstStep (first);
    }

    engine.transport.startPosition = -1.0;
    engine.transport.startSample = -1;
}

double PlaybackEngine::BlockScheduler::triggerTime() const noexcept
{
    const auto sample = engine.transport.startSample.load();

    if (sample < 0 || timelineSample < 0)
        return blockStart;

    const auto atSample = juce::jmin (blockStart, blockStart + (double) (sample - timelineSample) * beatsPerSample);

    // The host's position of the note keeps what rounding it down to its sample took off.
    // The grid runs from half a sample before it, so that each of its lines sounds on the
    // sample at or before the line's exact position, where the host puts its own notes: a
    // release on a line comes on the line's sample and ends the step there.
    const auto exact = engine.transport.startPosition.load();

    if (hostPlaying && exact > atSample && exact - atSample < beatsPerSample)
        return exact - 0.5 * beatsPerSample;

    return atSample;
}

double PlaybackEngine::BlockScheduler::reachableAnchor (double t) const
{
    if (t >= blockStart)
        return t;

    const auto length = stepBeats (engine.position.stepIndex, engine.player.stepCounter.load());

    if (t + length > blockStart)
        return t;

    return t + std::ceil ((blockStart - t) / length) * length;
}

double PlaybackEngine::BlockScheduler::firstGridLine() const
{
    const auto start = engine.transport.startPosition.load();
    const auto pos = (start >= 0.0 && std::isfinite (start)) ? start : blockStart;
    double unit = 1.0, origin = 0.0;

    if (engine.config.clockSyncMode == ClockSyncMode::bar)
    {
        unit = 4.0 * (double) juce::jmax (timeSignature.numerator, 1) / (double) juce::jmax (timeSignature.denominator, 1);

        if (lastBarStart.hasValue() && std::isfinite (*lastBarStart) && *lastBarStart <= pos)
            origin = *lastBarStart;
        else
            origin = std::floor (pos / unit) * unit;
    }

    auto grid = std::floor ((pos - origin) / unit) * unit + origin;
    const auto tolerance = juce::jmin (unit * 0.5, bpm / 60.0 * gridToleranceSeconds);

    if (pos - grid > tolerance)
        grid += unit;

    return grid;
}

double PlaybackEngine::BlockScheduler::stepBeats (int stepIndex, int tick) const
{
    return juce::jmax (minimumStepBeats, engine.getStepDurationBeats (stepIndex, tick));
}

PlaybackEngine::StepSearch PlaybackEngine::BlockScheduler::searchStep (StepValues& values, bool loopOffEndsPass)
{
    const auto result = engine.findPlayableStep (values, loopOffEndsPass);

    if (result == StepSearch::passOver)
        engine.transport.stopWhenDrained = true;

    return result;
}

bool PlaybackEngine::BlockScheduler::advanceAfterStep (int played)
{
    if (engine.moveOnFrom (played))
    {
        engine.transport.stopWhenDrained = true;
        return true;
    }

    if (engine.position.stepIndex >= engine.getNumSteps())
        engine.position.stepIndex = 0;

    return false;
}

[[gnu::hot]] double PlaybackEngine::BlockScheduler::playStepAt (double t, int offset, const StepValues& values, int tick, int clockPosition,
                   bool notesFirst)
{
    const auto index = engine.position.stepIndex;
    const auto& step = engine.steps.compiledSteps[(size_t) index];
    const auto len = stepBeats (index, tick);

    // What the step schedules after its end waits: the next step's release comes first, so a
    // late strum or ratchet hit that it would end before its note-on is sounded keeps its
    // own note-off.
    const auto blockDueEnd = dueEnd;
    dueEnd = juce::jmin (dueEnd, sampleOf (t + len) + 1);

    engine.player.outputChannel = step.outputChannel;

    if (notesFirst)
        scheduleStepNotes (step, values, t, len);

    centrePitchWheel (offset, engine.player.outputChannel);
    scheduleStepControllers (step, t, len);

    if (! notesFirst)
        scheduleStepNotes (step, values, t, len);

    dueEnd = blockDueEnd;
    engine.reportStep (values.rest ? -1 : step.note, index, clockPosition);
    return len;
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::playFirstStep (double t)
{
    const auto clock = engine.readClock();

    if (! clock.reads)
    {
        engine.reportSilentStep (clock.position);
        engine.scheduler.nextStepTime = t + stepBeats (-1, clock.tick);
        return;
    }

    StepValues values;
    const auto result = searchStep (values, engine.config.playMode == PlayMode::loopOff);

    if (result == StepSearch::passOver)
        return;

    if (result == StepSearch::allSkipped)
    {
        engine.scheduler.nextStepTime = t + stepBeats (-1, clock.tick);
        return;
    }

    const auto index = engine.position.stepIndex;
    engine.scheduler.nextStepTime = t + playStepAt (t, offsetOf (t), values, clock.tick, clock.position, true);
    advanceAfterStep (index);
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::runLoopSteps()
{
    const auto numSteps = engine.getNumSteps();

    for (int guard = 0; guard < maxStepsPerBlock && belongsToBlock (engine.scheduler.nextStepTime); ++guard)
    {
        const auto t = engine.scheduler.nextStepTime;
        const auto offset = offsetOf (t);
        emitDueEventsThrough (t);
        const auto clock = engine.readClock();

        if (! clock.reads)
        {
            engine.reportSilentStep (clock.position);
            engine.scheduler.nextStepTime += stepBeats (-1, clock.tick);
            continue;
        }

        if (engine.position.stepIndex >= numSteps)
        {
            if (engine.config.playMode == PlayMode::loopOff)
            {
                engine.transport.stopWhenDrained = true;
                break;
            }

            engine.position.stepIndex = 0;
        }

        StepValues values;
        const auto result = searchStep (values, engine.config.playMode == PlayMode::loopOff);

        if (result == StepSearch::passOver)
            break;

        if (result == StepSearch::allSkipped)
        {
            engine.scheduler.nextStepTime += stepBeats (-1, clock.tick);
            continue;
        }

        releasePreviousStep (offset);

        const auto index = engine.position.stepIndex;
        engine.scheduler.nextStepTime += playStepAt (t, offset, values, clock.tick, clock.position);

        if (advanceAfterStep (index))
            break;
    }

    emitDueEvents();
}

void PlaybackEngine::BlockScheduler::releasePreviousStep (int offset)
{
    auto& pos = engine.position;

    if (pos.previousNote >= 0)
    {
        releaseNoteNow (pos.previousNote, offset, 0);
        pos.previousNote = -1;
    }

    for (size_t j = 0; j < pos.tiedNotes.size(); ++j)
        releaseNoteNow (pos.tiedNotes[j], offset, (int) j + 1);

    pos.tiedNotes.clear();
}

void PlaybackEngine::BlockScheduler::playTriggeredSteps()
{
    bool anyCommand = false;

    for (int i = 0; i < maxCommandsPerBlock; ++i)
    {
        std::uint8_t command = 0;

        if (! engine.commands.tryPop (command))
            break;

        anyCommand = true;

        if (command != 0)
            rewindForRestart();

        StepValues values;

        if (searchStep (values, false) != StepSearch::found)
            break;

        releaseAllNotes();
        const auto index = engine.position.stepIndex;

        // Every trigger of the block plays at its first sample, where the next one ends what
        // sounds. What a step plays later in the block (a strum, a ratchet hit) therefore waits
        // and leaves in time order after the triggers, as it would from a trigger of an earlier
        // block: written at once, it would come before the next trigger's release of it.
        const auto blockDueEnd = dueEnd;
        dueEnd = juce::jmin (dueEnd, sampleOf (blockStart) + 1);
        playStepAt (blockStart, 0, values, 0, -1);
        dueEnd = blockDueEnd;
        engine.nextStepIndex (index);

        if (engine.position.stepIndex >= engine.getNumSteps())
            engine.position.stepIndex = 0;
    }

    if (anyCommand)
        emitDueEvents();
}

[[gnu::hot]] void PlaybackEngine::BlockScheduler::scheduleStepNotes (const CompiledStep& step, const StepValues& values, double t, double len)
{
    if (values.rest)
        return;

    const auto velocity = engine.getStepVelocity (values);
    const auto gate = values.gate;
    const StepModulation modulate (engine, velocity, gate);
    const auto plan = StepPlans::makeRatchetPlan (values.ratchetCount, values.ratchetTiming, len,
                                                  [this] { return nextScheduleUniform(); });
    const auto n = plan.count;
    const auto channel = step.outputChannel;
    const auto stackCount = juce::jlimit (0, (int) values.stackNotes.size(), values.stackNoteCount);

    if (n >= 2 && values.ratchetModeStack == RatchetStackMode::cycleNotes && values.ratchetTiming != RatchetTiming::repeats && stackCount > 0)
    {
        std::array<int, 16> pool {};
        int poolSize = 0;

        if (values.arpMs == 0)
        {
            pool[(size_t) poolSize++] = step.note;

            for (int i = 0; i < stackCount && poolSize < 16; ++i)
                pool[(size_t) poolSize++] = values.stackNotes[(size_t) i];
        }
        else
        {
            for (int i = 0; i < stackCount && poolSize < 15; ++i)
                pool[(size_t) poolSize++] = values.stackNotes[(size_t) i];

            pool[(size_t) poolSize++] = step.note;
            StepPlans::sortForStrum (pool.begin(), pool.begin() + poolSize, values.arpMs);
        }

        for (int i = 0; i < n; ++i)
        {
            const auto note = pool[(size_t) (i % poolSize)];
            const auto m = modulate (i != 0);
            const auto hit = t + plan.start[(size_t) i];
            scheduleNoteOff (hit, note, channel, -1);
            scheduleNoteOn (hit, note, m.velocity, channel, -1);
            scheduleNoteOff (hit + (double) m.gate * plan.length[(size_t) i], note, channel, -1);
        }
    }
    else
    {
        const auto order = buildStrumOrder (step, values);

        if (values.ratchetTiming != RatchetTiming::repeats || n < 2)
        {
            for (int e = 0; e < order.count; ++e)
            {
                const auto& entry = order.entries[(size_t) e];

                if (n < 2 || (! entry.isStepNote && ! values.ratchetStackNotes))
                {
                    const auto m = modulate (false);
                    const auto on = t + entry.offset;
                    scheduleNoteOn (on, entry.note, m.velocity, channel, entry.sourceId);
                    scheduleNoteOff (on + (double) m.gate * len, entry.note, channel, entry.sourceId);
                    continue;
                }

                for (int i = 0; i < n; ++i)
                {
                    const auto m = modulate (i != 0);
                    const auto on = t + entry.offset + plan.start[(size_t) i];
                    scheduleNoteOn (on, entry.note, m.velocity, channel, entry.sourceId);
                    scheduleNoteOff (on + (double) m.gate * plan.length[(size_t) i], entry.note, channel, entry.sourceId);
                }
            }
        }
        else
        {
            scheduleRepeats (step, values, order, t, len, velocity);
        }
    }

    engine.position.previousNote = step.note;

    for (int i = 0; i < stackCount; ++i)
        tieNote (values.stackNotes[(size_t) i]);
}

void PlaybackEngine::BlockScheduler::scheduleRepeats (const CompiledStep& step, const StepValues& values, const StrumOrder& order, double t,
                      double len, int velocity)
{
    const auto n = juce::jlimit (1, StepPlans::maxRatchetHits, values.ratchetCount);
    const auto stackCount = juce::jlimit (0, (int) values.stackNotes.size(), values.stackNoteCount);
    const auto channel = step.outputChannel;
    const StepModulation modulate (engine, velocity, values.gate);
    const auto delay = values.ratchetDelaySyncValue >= 1
        ? StepPlans::syncedDelayBeats (values.ratchetDelaySyncValue)
        : (double) juce::jlimit (0, 5000, values.ratchetDelayMs) * bpm / 60000.0;
    const auto cycle = values.ratchetModeStack == RatchetStackMode::cycleNotes && stackCount > 0;

    for (int e = 0; e < order.count; ++e)
    {
        const auto& entry = order.entries[(size_t) e];

        if (cycle && ! entry.isStepNote)
            continue;

        const auto m = modulate (false);
        const auto on = t + entry.offset;
        scheduleNoteOn (on, entry.note, m.velocity, channel, entry.sourceId);
        scheduleNoteOff (on + (double) m.gate * len, entry.note, channel, entry.sourceId);
    }

    if (cycle)
    {
        std::array<int, 16> pool {};
        const auto poolSize = juce::jmin (16, stackCount);

        for (int i = 0; i < poolSize; ++i)
            pool[(size_t) i] = values.stackNotes[(size_t) i];

        StepPlans::sortForStrum (pool.begin(), pool.begin() + poolSize, values.arpMs);

        for (int k = 1; k < n; ++k)
        {
            const auto m = modulate (true);
            const auto on = t + (double) k * delay;
            const auto note = pool[(size_t) ((k - 1) % poolSize)];
            scheduleNoteOn (on, note, m.velocity, channel, -1);
            scheduleNoteOff (on + (double) m.gate * len, note, channel, -1);
        }

        return;
    }

    for (int e = 0; e < order.count; ++e)
    {
        const auto& entry = order.entries[(size_t) e];

        if (! entry.isStepNote && ! values.ratchetStackNotes)
            continue;

        for (int k = 1; k < n; ++k)
        {
            const auto m = modulate (true);
            const auto on = t + entry.offset + (double) k * delay;
            scheduleNoteOn (on, entry.note, m.velocity, channel, entry.sourceId);
            scheduleNoteOff (on + (double) m.gate * len, entry.note, channel, entry.sourceId);
        }
    }
}

[[gnu::hot]] PlaybackEngine::BlockScheduler::StrumOrder PlaybackEngine::BlockScheduler::buildStrumOrder (const CompiledStep& step, const StepValues& values) const
{
    StrumOrder order;
    const auto stackCount = juce::jlimit (0, juce::jmin (15, (int) values.stackNotes.size()), values.stackNoteCount);

    if (values.arpMs == 0 || stackCount == 0)
    {
        order.entries[0] = { step.note, 0.0, true, 0 };
        order.count = 1;

        for (int i = 0; i < stackCount; ++i)
            order.entries[(size_t) order.count++] = { values.stackNotes[(size_t) i], 0.0, false, i + 1 };

        return order;
    }

    std::array<int, 16> chord {};
    int size = 0;

    for (int i = 0; i < stackCount; ++i)
        chord[(size_t) size++] = values.stackNotes[(size_t) i];

    chord[(size_t) size++] = step.note;
    StepPlans::sortForStrum (chord.begin(), chord.begin() + size, values.arpMs);

    const auto spacing = (double) std::abs (values.arpMs) * bpm / 60000.0;

    for (int i = 0; i < size; ++i)
    {
        const auto note = chord[(size_t) i];
        const auto isStepNote = note == step.note;
        int sourceId = isStepNote ? 0 : -1;

        for (int s = 0; s < stackCount && ! isStepNote; ++s)
        {
            if (values.stackNotes[(size_t) s] == note)
            {
                sourceId = s + 1;
                break;
            }
        }

        order.entries[(size_t) i] = { note, (double) i * spacing, isStepNote, sourceId };
    }

    order.count = size;
    return order;
}

void PlaybackEngine::BlockScheduler::scheduleStepControllers (const CompiledStep& step, double t, double len)
{
    const auto lanes = juce::jlimit (0, PlaybackEngine::numControllerLanes, step.ccLaneCount);

    for (int j = 0; j < lanes; ++j)
        scheduleStepController (step.ccLanes[(size_t) j], engine.position.controllerMemory()[(size_t) j].data(),
                                t, len, step.outputChannel, j);
}

void PlaybackEngine::BlockScheduler::scheduleStepController (const CompiledCcLane& lane, double* memory, double t, double len, int channel, int laneIndex)
{
    const auto chance = lane.ccProb;

    if (chance < 0.0f || juce::jmin (chance, 1.0f) <= 0.0f)
        return;

    if (chance < 1.0f && nextScheduleUniform() >= (double) chance)
        return;

    auto value = juce::jlimit (0, 127, (int) lane.ccValue);

    if (lane.ccNumber == 128)
    {
        if (engine.onMatrixController)
            engine.onMatrixController (laneIndex + engine.config.matrixLaneOffset, value);

        return;
    }

    const auto controller = juce::jlimit (0, 127, (int) lane.ccNumber);
    const auto last = memory[controller];

    const auto glide = [&] (double from, double distance, auto curve) {
        memory[controller] = from + distance * curve (1.0, lane.ccSlew);

        for (int i = 1; i <= 16; ++i)
            scheduleController (t + (double) i / 16.0 * len, controller,
                                juce::jlimit (0, 127, roundHalfAway (from + distance * curve ((double) i / 16.0, lane.ccSlew))),
                                channel);
    };

    switch (lane.ccShape)
    {
        case 0:
            if (lane.ccSlew > 0 && last >= 0.0)
            {
                glide (last, (double) value - last, PlaybackEngine::easeOutCurve);
                return;
            }
            break;

        case 1:
            if (last >= 0.0)
            {
                const auto distance = (double) value - last;

                if (std::abs (distance) < 1.0e-9)
                {
                    scheduleController (t, controller, juce::jlimit (0, 127, roundHalfAway (last)), channel);
                    return;
                }

                glide (last, distance, PlaybackEngine::easeInCurve);
                return;
            }
            break;

        case 2:
            memory[controller] = (double) value;

            for (int i = 0; i < 8; ++i)
            {
                const auto w = juce::jlimit (0, 127, roundHalfAway ((double) value + 32.0 * std::sin ((double) i * juce::MathConstants<double>::twoPi / 8.0)));
                scheduleController (t + (double) i / 8.0 * len, controller, w, channel);
            }
            return;

        case 3:
            value = juce::jlimit (0, 127, (int) (nextScheduleUniform() * 128.0));
            break;

        default:
            break;
    }

    scheduleController (t, controller, value, channel);
    memory[controller] = (double) value;
}

void PlaybackEngine::BlockScheduler::scheduleController (double t, int controller, int value, int channel)
{
    EngineMidiEvent event;

    if (engine.routeController (controller, value, channel, event))
        scheduleEvent (t, event);
}

forcedinline void PlaybackEngine::BlockScheduler::scheduleNoteOn (double t, int note, int velocity, int channel, int sourceId)
{
    scheduleTrackedNote (t, true, note, velocity, channel, sourceId);
}

forcedinline void PlaybackEngine::BlockScheduler::scheduleNoteOff (double t, int note, int channel, int sourceId)
{
    scheduleTrackedNote (t, false, note, 0, channel, sourceId);
}

forcedinline void PlaybackEngine::BlockScheduler::scheduleTrackedNote (double t, bool on, int note, int velocity, int channel, int sourceId)
{
    note = juce::jlimit (0, 127, note);
    velocity = on ? juce::jlimit (0, 127, velocity) : 0;
    channel = resolveEventChannel (channel);

    EngineMidiEvent event;
    event.type = (std::int8_t) (on ? EngineMidiEvent::noteOnType : EngineMidiEvent::noteOffType);
    event.data1 = (std::int16_t) note;
    event.data2 = (std::int16_t) velocity;
    event.channel = (std::int8_t) channel;
    event.sourceId = sourceId;
    event.trackedNote = (std::int16_t) note;
    event.tracked = true;
    event.report = channel != MidiChannelCode::globalMatrix;
    event.untransposed = false;

    if (belongsToBlock (t) && beforeWaitingEvents (t))
    {
        if (on)
            emitTrackedNoteOn (event, note, offsetOf (t));
        else
            emitTrackedNoteOff (note, sourceId, offsetOf (t));

        return;
    }

    auto* slot = takeScheduleSlot (t);

    if (slot == nullptr)
    {
        if (! on)
            emitTrackedNoteOff (note, sourceId, numSamples - 1);

        return;
    }

    slot->setEvent (event);
}

void PlaybackEngine::BlockScheduler::scheduleEvent (double t, const EngineMidiEvent& event)
{
    if (belongsToBlock (t))
    {
        emitEvent (event, offsetOf (t));
        return;
    }

    if (auto* slot = takeScheduleSlot (t))
        slot->setEvent (event);
    else if (event.type == EngineMidiEvent::noteOffType)
        emitEvent (event, numSamples - 1);
}

forcedinline ScheduledMidiEvent* PlaybackEngine::BlockScheduler::takeScheduleSlot (double t)
{
    auto& first = engine.scheduler.scheduledFirst;
    auto& count = engine.scheduler.scheduledCount;
    auto& events = engine.scheduledEvents;

    if (count >= PlaybackEngine::maxScheduledEvents)
    {
        ++engine.scheduleOverflows;
        return nullptr;
    }

    if (first + count >= PlaybackEngine::maxScheduledEvents)
    {
        std::move (events.begin() + first, events.begin() + first + count, events.begin());
        first = 0;
    }

    // In time order, after the events of the same moment: usually at or near the end.
    auto at = first + count;

    while (at > first && events[(size_t) at - 1].time > t + sameMomentBeats)
    {
        events[(size_t) at] = events[(size_t) at - 1];
        --at;
    }

    ++count;
    auto& slot = events[(size_t) at];
    slot.time = t;
    engine.scheduler.earliestScheduledTime = events[(size_t) first].time;
    return &slot;
}

void PlaybackEngine::BlockScheduler::releaseNoteNow (int note, int offset, int sourceId)
{
    emitTrackedNoteOff (juce::jlimit (0, 127, note), sourceId, offset);
}

void PlaybackEngine::BlockScheduler::centrePitchWheel (int offset, int channel)
{
    if (MidiChannelCode::producesNoMidi (channel))
        return;

    writeMidi (pitchWheelStatus, (channel < 1 || channel > 16) ? 1 : channel, 8192 & 127, 8192 >> 7,
               juce::jlimit (0, numSamples - 1, offset));
}

void PlaybackEngine::BlockScheduler::tieNote (int note)
{
    auto& tied = engine.position.tiedNotes;

    if (tied.size() < tied.capacity())
        tied.push_back (note);
}

double PlaybackEngine::BlockScheduler::nextScheduleUniform() noexcept
{
    auto x = engine.scheduler.scheduleRandom;
    x ^= x << 13;
    x ^= x >> 17;

    if (x == 0)
        x = PlaybackEngine::scheduleSeed;
    else
        x ^= x << 5;

    engine.scheduler.scheduleRandom = x;
    return (double) (x & 0xFFFFFFu) * (1.0 / 16777216.0);
}
