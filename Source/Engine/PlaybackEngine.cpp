/*
 * Keeps a fixed table of sounding notes, queues note, controller and pitch bend events, and
 * publishes playback progress for a display to poll. Events enter noteQueue through
 * pushNoteQueueEvent and leave through popNoteEvent, which skips whatever was written before the
 * latest clear. Other requests travel as counters: a requesting thread raises one, and
 * applyPendingResets acts when it differs from the value it saw last. Progress goes through
 * writeSnapshot, whose sequence number is odd during a write, so pollSnapshot can detect a torn
 * read and try again. Note table methods ending in Locked expect the caller to hold spinLock;
 * their try variants give up instead of waiting.
 */
#include "Engine/PlaybackEngine.h"

#include "Engine/MessageThread.h"
#include "Engine/Realtime/HugePageSlots.h"

#include <algorithm>
#include <mutex>

//==============================================================================
bool ActiveNoteTable::add (const ActiveNoteSlot& entry, ActiveNoteSlot* copyOut) noexcept
{
    const std::scoped_lock held (spinLock);
    return addLocked (entry, copyOut);
}

// The result tells whether the lock was obtained, not whether a slot was free. On false nothing
// was stored, so the caller still has the entry to deal with.
[[gnu::hot]] bool ActiveNoteTable::tryAdd (const ActiveNoteSlot& entry) noexcept
{
    const SpinLock::ScopedTryLock held (spinLock);

    if (held.isLocked())
        addLocked (entry, nullptr);

    return held.isLocked();
}

// Takes the first free slot, or overwrites the entry with the lowest sequence when the table is
// full. Returns false in the second case, although the new entry is stored either way. copyOut, if
// given, receives the stored entry with its sequence, not the one it replaced.
[[gnu::hot]] bool ActiveNoteTable::addLocked (const ActiveNoteSlot& entry, ActiveNoteSlot* copyOut) noexcept
{
    ActiveNoteSlot* target = nullptr;

    for (auto& slot : slots)
    {
        if (! slot.used)
        {
            target = &slot;
            break;
        }
    }

    const bool foundFree = target != nullptr;

    // usedEnd is one past the highest used slot, so scans can stop there. Filling a hole at index
    // 2 while it is 5 leaves it at 5; filling index 5 then raises it to 6.
    if (foundFree)
        usedEnd.store (juce::jmax (usedEnd.load (std::memory_order_relaxed), (int) (target - slots.data()) + 1),
                       std::memory_order_release);
    else
        usedEnd.store (capacity, std::memory_order_release);

    if (! foundFree)
    {
        target = &slots[0];

        for (auto& slot : slots)
            if (slot.sequence < target->sequence)
                target = &slot;
    }

    // The sequence gives the age of an entry, and both replacement and takeNoteLocked go by it.
    // The numbering skips 0: -1 is followed by 1.
    target->sequence = nextSequence;
    nextSequence = nextSequence == -1 ? 1 : nextSequence + 1;

    if (nextSequence == 0)
        nextSequence = 1;

    target->note = entry.note;
    target->outputNote = entry.outputNote;
    target->channel = entry.channel;
    target->sourceId = entry.sourceId;
    target->kind = entry.kind;
    target->report = entry.report;
    target->used = true;

    if (copyOut != nullptr)
        *copyOut = *target;

    return foundFree;
}

bool ActiveNoteTable::takeNote (int note, int sourceId, ActiveNoteSlot& out) noexcept
{
    // An empty table has nothing to give: as if the lock had been taken while it was empty.
    if (usedEnd.load (std::memory_order_acquire) == 0)
        return false;

    const std::scoped_lock held (spinLock);
    return takeNoteLocked (note, sourceId, out);
}

// busy and absent must be told apart: after busy the note may still be in the table, and a caller
// that treats it as absent would leave the note there.
[[gnu::hot]] ActiveNoteTable::Take ActiveNoteTable::tryTakeNote (int note, int sourceId, ActiveNoteSlot& out) noexcept
{
    if (usedEnd.load (std::memory_order_acquire) == 0)
        return Take::absent;

    const SpinLock::ScopedTryLock held (spinLock);

    if (! held.isLocked())
        return Take::busy;

    return takeNoteLocked (note, sourceId, out) ? Take::taken : Take::absent;
}

// Picks among the entries with this note in three ranks: the oldest from the same source, then the
// oldest with source -1, then the oldest of all. Say note 60 is held with sequence 5 from source
// 3, sequence 7 from source -1 and sequence 9 from source 2: asking for source 2 takes 9, then 7,
// then 5. A negative sourceId goes straight to the oldest.
[[gnu::hot]] bool ActiveNoteTable::takeNoteLocked (int note, int sourceId, ActiveNoteSlot& out) noexcept
{
    ActiveNoteSlot* oldestSameSource = nullptr;
    ActiveNoteSlot* oldestWithoutSource = nullptr;
    ActiveNoteSlot* oldest = nullptr;

    const auto older = [] (const ActiveNoteSlot* best, const ActiveNoteSlot& candidate) {
        return best == nullptr || candidate.sequence < best->sequence;
    };

    const auto end = usedEnd.load (std::memory_order_relaxed);

    for (int i = 0; i < end; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (! slot.used || slot.note != note)
            continue;

        if (older (oldest, slot))
            oldest = &slot;

        if (sourceId >= 0 && slot.sourceId == sourceId && older (oldestSameSource, slot))
            oldestSameSource = &slot;

        if (sourceId >= 0 && slot.sourceId == -1 && older (oldestWithoutSource, slot))
            oldestWithoutSource = &slot;
    }

    auto* chosen = oldestSameSource != nullptr ? oldestSameSource
        : oldestWithoutSource != nullptr       ? oldestWithoutSource
                                               : oldest;

    if (chosen != nullptr)
    {
        out = *chosen;
        chosen->used = false;

        // Free slots at the end are trimmed, holes in the middle stay. With slots 0, 1 and 4 used,
        // taking slot 4 moves the end from 5 to 2. Taking the last entry brings it to 0, which the
        // checks made without the lock rely on.
        auto newEnd = end;

        while (newEnd > 0 && ! slots[(size_t) (newEnd - 1)].used)
            --newEnd;

        usedEnd.store (newEnd, std::memory_order_release);
    }

    return chosen != nullptr;
}

// Empties the table into out and returns how many entries were written. They come in slot order,
// not by age, and out needs room for a full table.
int ActiveNoteTable::drainAll (ActiveNoteSlot* out) noexcept
{
    const std::scoped_lock held (spinLock);

    int count = 0;

    const auto end = usedEnd.load (std::memory_order_relaxed);

    for (int i = 0; i < end; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (slot.used)
        {
            out[count++] = slot;
            slot.used = false;
        }
    }

    usedEnd.store (0, std::memory_order_release);
    return count;
}

int ActiveNoteTable::getNumUsed() const noexcept
{
    const std::scoped_lock held (spinLock);
    return (int) std::count_if (slots.begin(), slots.end(), [] (const ActiveNoteSlot& s) { return s.used; });
}

//==============================================================================
PlaybackPosition::PlaybackPosition()
{
    tiedNotes.reserve (8);
    clearControllerMemory();
}

void PlaybackPosition::clearControllerMemory() noexcept
{
    // Every trigger clears it, under the audio lock: a lane already clear is left unwritten.
    for (auto& lane : memory)
        if (std::any_of (lane.begin(), lane.end(), [] (double v) { return v != -1.0; }))
            lane.fill (-1.0);
}

//==============================================================================
PlaybackEngine::PlaybackEngine (bool withSineVoices)
    : sineSynth (withSineVoices ? std::make_unique<EngineSineSynth>() : nullptr)
{
    for (auto& word : stepModulators)
        word.store (0, std::memory_order_relaxed);

    for (auto& flag : config.clockReadFlags)
        flag.store (false, std::memory_order_relaxed);

    // Flag 0 is the one that starts set; the loop above has cleared the others.
    config.clockReadFlags[0].store (true, std::memory_order_relaxed);
    clockSyncModeChanges.fetch_add (1);

    const auto ticks = (std::uint64_t) juce::Time::getHighResolutionTicks();
    // Both halves of the tick count are mixed into the seed, so that engines created at different
    // times start from different states. A zero result is replaced by the seed, since xorshift
    // cannot leave zero by itself.
    player.directionRandom = directionSeed ^ (std::uint32_t) (ticks & 0xFFFFFFFFu) ^ (std::uint32_t) (ticks >> 32);

    if (player.directionRandom == 0)
        player.directionRandom = directionSeed;

    if (sineSynth != nullptr)
        sineSynth->setSampleRate (config.sampleRate);
}

namespace
{
    /** Never destroyed: an engine may outlive every other static object. */
    HugePageSlots& engineSlots()
    {
        static auto& slots = *new HugePageSlots (sizeof (PlaybackEngine), alignof (PlaybackEngine));
        return slots;
    }
}

// The matching operator delete hands memory back to the same slots, so the two must stay a pair.
void* PlaybackEngine::operator new (std::size_t size) { return engineSlots().allocate (size); }

void PlaybackEngine::operator delete (void* p, std::size_t size) noexcept { engineSlots().release (p, size); }

PlaybackEngine::~PlaybackEngine()
{
    // The timer stops before any state goes. Clearing the master reference makes the weak
    // references held by delayed actions return null, so an action that fires later does nothing.
    stopTimer();
    ++player.stepGeneration;
    ++player.noteGeneration;
    masterReference.clear();
}

namespace
{
    /** A one-shot timer as juce::Timer::callAfterDelay makes, which JUCE also deletes when it
        shuts down: an action still waiting then is dropped instead of left behind. */
    struct DelayedAction final : private juce::DeletedAtShutdown, private juce::Timer
    {
        DelayedAction (int delayMs, std::function<void()> f) : function (std::move (f)) { startTimer (delayMs); }

        void timerCallback() override
        {
            // The function is moved to a local first because deleting this object destroys the
            // member. It runs last, when the timer is already gone, and must not touch this
            // object.
            auto f = std::move (function);
            delete this;
            f();
        }

        std::function<void()> function;
    };
}

// Runs the action on this engine once, after at least 1 ms. The DelayedAction owns itself and is
// deleted when it fires; it holds the engine only weakly, so a pending action does not keep the
// engine alive.
void PlaybackEngine::callAfterDelay (int delayMs, std::function<void (PlaybackEngine&)> action)
{
    juce::WeakReference<PlaybackEngine> weak (this);

    new DelayedAction (juce::jmax (1, delayMs), [weak, action = std::move (action)] {
        if (auto* engine = weak.get())
            action (*engine);
    });
}

// One step of 32-bit xorshift with shifts 13, 17 and 5; state 1 gives 270369. The shifts are
// reversible, so x is zero at the check only if state came in as zero, and the seed then takes its
// place. With a nonzero seed the state therefore stays nonzero.
std::uint32_t PlaybackEngine::nextRandom (std::uint32_t& state, std::uint32_t seed) noexcept
{
    auto x = state;
    x ^= x << 13;
    x ^= x >> 17;

    if (x == 0)
    {
        state = seed;
        return state;
    }

    x ^= x << 5;
    state = x;
    return state;
}

//==============================================================================
void PlaybackEngine::pushNoteQueueEvent (const EngineMidiEvent& event) noexcept
{
    noteQueue.push (event);
    // Raised after the push with release order, so a thread that reads the new count with acquire
    // also sees the push.
    eventsQueued.fetch_add (1, std::memory_order_release);
}

// Note and velocity are clamped to 0..127. Channel values from 1 up to noOutput are kept as they
// are, special codes included, so such a note is still queued and marked as tracked; others become
// channel 1.
void PlaybackEngine::queueNote (bool on, int note, int velocity, int channel, int sourceId, bool report, bool untransposed)
{
    EngineMidiEvent event;
    event.type = on ? EngineMidiEvent::noteOnType : EngineMidiEvent::noteOffType;
    event.data1 = juce::jlimit (0, 127, note);
    event.trackedNote = event.data1;
    event.data2 = juce::jlimit (0, 127, velocity);
    event.channel = (channel >= 1 && channel <= MidiChannelCode::noOutput) ? channel : 1;
    event.sourceId = sourceId;
    event.tracked = true;
    event.report = report;
    event.untransposed = untransposed;

    pushNoteQueueEvent (event);
}

// Returns true only when event has been filled and should be queued. Matrix values go straight to
// the callback, on the calling thread, and leave event untouched.
bool PlaybackEngine::routeController (int controller, int value, int channel, EngineMidiEvent& event)
{
    const auto clampedValue = juce::jlimit (0, 127, value);

    // Tested before noOutput, so a matrixValue controller still reaches the callback on a channel
    // that sends nothing.
    if (channel == MidiChannelCode::globalMatrix || controller == MidiCcLane::matrixValue)
    {
        if (onMatrixController)
            onMatrixController (config.matrixLaneOffset, clampedValue);

        return false;
    }

    if (channel == MidiChannelCode::noOutput)
        return false;

    event = {};
    event.type = EngineMidiEvent::controllerType;
    event.data1 = juce::jlimit (0, 127, controller);
    event.data2 = clampedValue;
    event.channel = (channel >= 1 && channel <= 16) ? channel : 1;
    return true;
}

void PlaybackEngine::queueCc (int controller, int value, int channel)
{
    EngineMidiEvent event;

    if (routeController (controller, value, channel, event))
        pushNoteQueueEvent (event);
}

void PlaybackEngine::queuePitchBend (int value, int channel)
{
    if (MidiChannelCode::producesNoMidi (channel))
        return;

    // Moves the signed range -8192..8191 to 0..16383, which is then split into two 7-bit halves,
    // low half first. Centre 0 becomes 8192, giving 0 and 64; 1000 becomes 9192, giving 104 and
    // 71. The upper limit is applied before the addition so that a huge value cannot overflow.
    const auto wheel = value < -8192 ? 0 : juce::jmin (value, 8191) + 8192;

    EngineMidiEvent event;
    event.type = EngineMidiEvent::pitchWheelType;
    event.data1 = wheel & 127;
    event.data2 = (wheel >> 7) & 127;
    event.channel = (channel >= 1 && channel <= 16) ? channel : 1;

    pushNoteQueueEvent (event);
}

void PlaybackEngine::clearNoteFifo()
{
    // Everything written so far is dropped by the reader; the writer never touches the
    // reader's position, so this is safe while the audio thread reads.
    const auto written = noteQueue.getNumWritten();
    auto mark = noteQueueDiscardMark.load (std::memory_order_relaxed);

    // The mark only moves forward. If another thread raises it first, the failed exchange reloads
    // it, and the loop ends once it covers everything this call meant to drop.
    while (mark < written && ! noteQueueDiscardMark.compare_exchange_weak (mark, written, std::memory_order_acq_rel))
    {
    }

    // Events already taken out of the queue and scheduled are beyond the mark's reach, so the
    // scheduler is asked to drop those too.
    scheduleDiscardRequests.fetch_add (1, std::memory_order_acq_rel);
}

// With 10 events written at the time of a clear, the mark is 10: indices 0 to 9 are dropped and 10
// is the first one returned. The mark is read again for each event, so a clear made during the
// loop still counts.
bool PlaybackEngine::popNoteEvent (EngineMidiEvent& event) noexcept
{
    std::uint64_t index = 0;

    while (noteQueue.pop (event, &index))
        if (index >= noteQueueDiscardMark.load (std::memory_order_acquire))
            return true;

    return false;
}

bool PlaybackEngine::popOutputEvent (EngineMidiEvent& event) noexcept
{
    HostNoteOff noteOff;

    // The second queue is tried only when the audio thread's own queue is empty, so that one
    // drains first.
    if (! outputQueueFromAudioThread.pop (noteOff) && ! outputQueue.pop (noteOff))
        return false;

    event = noteOff.toEvent();
    return true;
}

[[gnu::hot]] void PlaybackEngine::applyPendingResets() noexcept
{
    adoptPendingSteps();

    // Several requests made between two calls amount to one reset. Only the seen value is written
    // here, so a request arriving meanwhile is not lost: the counter will differ again on the next
    // call.
    const auto discards = scheduleDiscardRequests.load (std::memory_order_acquire);

    if (discards != scheduler.scheduleDiscardsSeen)
    {
        scheduler.scheduleDiscardsSeen = discards;
        // Resetting the start and count is enough to drop the scheduled events; their storage need
        // not be cleared.
        scheduler.scheduledFirst = 0;
        scheduler.scheduledCount = 0;
    }

    const auto modulatorResets = modulatorResetRequests.load (std::memory_order_acquire);

    if (modulatorResets != scheduler.modulatorResetsSeen)
    {
        scheduler.modulatorResetsSeen = modulatorResets;
        resetModulatorStates();
    }

    const auto timelineResets = timelineResetRequests.load (std::memory_order_acquire);

    if (timelineResets != scheduler.timelineResetsSeen)
    {
        scheduler.timelineResetsSeen = timelineResets;
        scheduler.nextStepTime = 0.0;
        scheduler.freeRunPosition = 0.0;
    }
}

//==============================================================================
[[gnu::hot]] void PlaybackEngine::writeSnapshot (const PlaybackSnapshot::Values& values, bool clockAndStateOnly)
{
    // With clockAndStateOnly the note and step fields keep the values of the last full write,
    // while the counter still rises, so a poll reports the change.
    auto& s = snapshot;

    // The message thread may wait for the audio thread, which holds the write lock for a few
    // stores only. Any other thread never waits for the message thread, which might be
    // pre-empted while it writes: after a short spin it leaves this update out, and the
    // display catches up with the next one.
    if (! s.writeLock.try_lock())
    {
        if (isCallerOnMessageThread())   // asked only when the lock is busy
            s.writeLock.lock();
        else if (! s.writeLock.tryLockWithin (SpinLock::audioThreadSpins))
            return;
    }

    const auto sequence = s.sequence.load (std::memory_order_relaxed);
    // Going from 6 to 7 marks the write as open, and the final store of 8 closes it. The lock
    // keeps a second writer from making the number even too early.
    s.sequence.store (sequence + 1, std::memory_order_release);

    // Each field is stored with release order, so no reader can see a new value without also
    // seeing the odd sequence stored before it (a fence would do the same for all of them,
    // but the thread sanitizer cannot follow fences).

    if (! clockAndStateOnly)
    {
        s.note.store (values.note, std::memory_order_release);
        s.stepIndex.store (values.stepIndex, std::memory_order_release);
        s.sourceIndex.store (values.sourceIndex, std::memory_order_release);
        s.entryColumn.store (values.entryColumn, std::memory_order_release);
        s.alternateIndex.store (values.alternateIndex, std::memory_order_release);
    }

    s.clockPosition.store (values.clockPosition, std::memory_order_release);
    s.state.store (values.state, std::memory_order_release);
    // Only a writer holding the lock changes the counter: a plain increment will do.
    s.snapshotCounter.store (s.snapshotCounter.load (std::memory_order_relaxed) + 1, std::memory_order_release);

    s.sequence.store (sequence + 2, std::memory_order_release);
    s.writeLock.unlock();
}

void PlaybackEngine::writeStoppedSnapshot()
{
    writeSnapshot ({}, false);
}

// Returns true and fills out only when the counter differs from lastSeenCounter; otherwise both
// stay as they were. The order in out is state, note, step, source, entry column, alternate, clock
// position. Several writes between two polls show up as the latest one only.
bool PlaybackEngine::pollSnapshot (int& lastSeenCounter, int out[7]) const
{
    const auto& s = snapshot;

    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const auto before = s.sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        const int values[] = { s.state.load (std::memory_order_acquire),
                               s.note.load (std::memory_order_acquire),
                               s.stepIndex.load (std::memory_order_acquire),
                               s.sourceIndex.load (std::memory_order_acquire),
                               s.entryColumn.load (std::memory_order_acquire),
                               s.alternateIndex.load (std::memory_order_acquire),
                               s.clockPosition.load (std::memory_order_acquire) };
        const auto counter = s.snapshotCounter.load (std::memory_order_acquire);

        // The acquire loads keep the sequence's second load after them: a write that began
        // meanwhile shows there.
        if (s.sequence.load (std::memory_order_relaxed) != before)
            continue;

        if (counter == lastSeenCounter)
            return false;

        std::copy (std::begin (values), std::end (values), out);
        lastSeenCounter = counter;
        return true;
    }

    return false;   // a writer kept it busy: the next poll will see it
}

// A negative stepIndex reports a stop. An index at or past the number of steps still counts as
// played, but its source, column and alternate keep their defaults.
[[gnu::hot]] void PlaybackEngine::reportStep (int note, int stepIndex, int clockPosition)
{
    PlaybackSnapshot::Values values;
    values.note = note;
    values.stepIndex = stepIndex;
    values.clockPosition = clockPosition;
    values.state = stepIndex >= 0 ? PlaybackSnapshot::stepPlayed : PlaybackSnapshot::stopped;
    const auto numSteps = getNumSteps();

    if (stepIndex >= 0 && stepIndex < numSteps)
    {
        const auto& step = steps.compiledSteps[(size_t) stepIndex];
        // A compiled step without a source index stands for itself.
        const auto sourceIndex = step.sourceIndex < 0 ? stepIndex : step.sourceIndex;
        values.sourceIndex = sourceIndex;

        if (sourceIndex < maxCountedSourceSteps)
            player.sourceStepPlays[(size_t) sourceIndex].fetch_add (1, std::memory_order_relaxed);
        values.entryColumn = step.entryColumn;
        values.alternateIndex = juce::jlimit (1, 4, step.alternateIndex);

        // Without a given clock position the step index is wrapped into the step count: step 18 of
        // 16 shows at 2. The minimum of 1 prevents a division by zero.
        if (clockPosition < 0)
            values.clockPosition = stepIndex % juce::jmax (config.stepCount.load(), 1);
    }

    writeSnapshot (values, false);

    // Called after the snapshot write, so a callback that polls can find this step, unless the
    // write was left out because the lock was busy.
    if (stepIndex >= 0 && onStepPlayed)
        onStepPlayed();
}

void PlaybackEngine::reportSilentStep (int clockPosition)
{
    PlaybackSnapshot::Values values;
    // The position is clamped here, not wrapped: with 16 steps, 20 becomes 15. A step count of 0
    // gives position 0.
    values.clockPosition = juce::jlimit (0, juce::jmax (config.stepCount.load(), 1) - 1, clockPosition);
    values.state = PlaybackSnapshot::silentTick;
    writeSnapshot (values, true);
}
