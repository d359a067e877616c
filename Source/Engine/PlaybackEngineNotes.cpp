/*
 * Starts, ends and reports notes along two routes. With config.hostDriven set, noteOn and noteOff
 * put requests in a queue; otherwise a note is recorded in activeNotes, reported to the listeners
 * and sounded at once. The record keeps the note as asked for, the note as sounded and the kind of
 * output, so sendToOutputs can end a note where it went even if the transposition or output
 * channel has changed since. Hold counts sit on top, so that overlapping repeats of one pitch end
 * with the last of them.
 */
#include "Engine/PlaybackEngine.h"

#include "Engine/MessageThread.h"
#include "Engine/StandaloneSampler.h"

namespace
{
    int clampNote (int note) noexcept { return juce::jlimit (0, 127, note); }
}

//==============================================================================
[[gnu::hot]] int PlaybackEngine::transposeNote (int note) const noexcept
{
    // The sum is clamped, not wrapped: with an offset of 12, notes 115 and 120 both come out as
    // 127. Output notes are therefore not unique, and records are looked up by the untransposed
    // note.
    return clampNote (note + (config.transposeOffset != nullptr ? *config.transposeOffset : 0));
}

std::uint8_t PlaybackEngine::kindForChannel (int channel) const noexcept
{
    // The two special channel codes are tested before the host mode, so they decide the kind in
    // both modes.
    if (channel == MidiChannelCode::noOutput)
        return ActiveNoteSlot::noOutput;

    if (channel == MidiChannelCode::globalMatrix)
        return ActiveNoteSlot::globalMatrix;

    return config.hostDriven ? ActiveNoteSlot::hostMidi : ActiveNoteSlot::previewSound;
}

bool PlaybackEngine::samplerPlaysSample() const noexcept
{
    // The two flags are loaded one after the other, so the answer holds only for the moment of the
    // call.
    return config.sampler != nullptr && config.sampler->useSample.load() == 1 && config.sampler->sampleLoaded.load();
}

juce::int64 PlaybackEngine::getSamplerOwnerId() const noexcept
{
    return StandaloneSampler::ownerId (this);
}

// Kinds hostMidi and noOutput match neither branch and make no sound here.
void PlaybackEngine::soundNote (std::uint8_t kind, int outputNote, int velocity)
{
    if (kind == ActiveNoteSlot::globalMatrix)
    {
        if (onMatrixNote)
            onMatrixNote (true, outputNote, velocity);
    }
    else if (kind == ActiveNoteSlot::previewSound)
    {
        // The sine is the fallback, so one of the two sounds, not both. The slot does not record
        // which one it was.
        if (samplerPlaysSample())
            config.sampler->noteOn (this, outputNote, velocity);
        else if (sineSynth != nullptr)
            sineSynth->noteOn (outputNote, velocity);
    }
}

[[gnu::hot]] void PlaybackEngine::reportNote (bool on, const ActiveNoteSlot& slot, int velocity, juce::int64 atSample)
{
    if (! slot.report)
        return;

    const auto v = on ? juce::jlimit (0, 127, velocity) : 0;
    const auto note = clampNote (slot.outputNote);
    // Listeners can read reportedNoteSample while they are being called; on return it becomes -1,
    // not its earlier value.
    const juce::ScopedValueSetter<juce::int64> reporting (reportedNoteSample, atSample, -1);

    // A note with a source id goes to onStepNote, and to onNote only if no step listener is set.
    // It is not reported to both.
    if (onStepNote && slot.sourceId >= 0)
        onStepNote (on, slot.sourceId, note, v);
    else if (onNote)
        onNote (on, note, v);
}

//==============================================================================
void PlaybackEngine::noteOn (int note, int velocity, int channel, int sourceId)
{
    if (note < 0)
        return;

    if (channel < 0)
        channel = player.outputChannel;

    velocity = juce::jlimit (0, 127, velocity);
    // noteOff applies the same cap, so a note asked for as 130 is both recorded and released as
    // 127.
    note = juce::jmin (note, 127);

    if (config.hostDriven)
    {
        // The note is queued as given, without transposeNote. Notes on the matrix channel are
        // marked as not reported.
        queueNote (true, note, velocity, channel, sourceId, channel != MidiChannelCode::globalMatrix, false);
        return;
    }

    const auto out = transposeNote (note);
    const auto kind = kindForChannel (channel);
    // Channel 1 is only a filler: sendToOutputs reads the channel for host notes alone, and those
    // do not reach this path.
    auto slot = ActiveNoteSlot::sounding (note, out, 1, sourceId, kind, channel != MidiChannelCode::globalMatrix);
    activeNotes.add (slot, &slot);
    reportNote (true, slot, velocity);
    soundNote (kind, out, velocity);
}

void PlaybackEngine::noteOff (int note, int channel, int sourceId)
{
    if (note < 0)
        return;

    if (channel < 0)
        channel = player.outputChannel;

    note = juce::jmin (note, 127);

    if (config.hostDriven)
    {
        queueNote (false, note, 0, channel, sourceId, false, false);
        return;
    }

    ActiveNoteSlot slot;

    // Nothing is sent when no record matches, so a stray note-off reaches no output.
    if (activeNotes.takeNote (note, sourceId, slot))
        sendToOutputs (slot);
}

// Ends a slot its callers have already taken out of activeNotes. The slot's own kind picks the
// output, not the current configuration.
void PlaybackEngine::sendToOutputs (const ActiveNoteSlot& slot)
{
    reportNote (false, slot, 0);

    switch (slot.kind)
    {
        case ActiveNoteSlot::hostMidi:
        {
            // A host note was recorded on a MIDI channel 1..16 (17 and 18 get other kinds),
            // and with its note as sent, 0..127.
            jassert (slot.channel >= 1 && slot.channel <= 16);
            jassert (slot.outputNote >= 0 && slot.outputNote <= 127);
            HostNoteOff noteOff;
            // The asserts vanish from release builds, so the clamps keep both values in MIDI range
            // before they are cut to eight bits.
            noteOff.note = (std::uint8_t) clampNote (slot.outputNote);
            noteOff.channel = (std::uint8_t) juce::jlimit (1, 16, (int) slot.channel);

            (isCallerOnMessageThread() ? outputQueue : outputQueueFromAudioThread).push (noteOff);
            // Counted after the push and with release ordering, so a thread that reads the new
            // count with acquire ordering also finds the entry.
            eventsQueued.fetch_add (1, std::memory_order_release);
            break;
        }

        case ActiveNoteSlot::previewSound:
            // Sampler and sine both get the release, because a sample may have been loaded or
            // switched off since the note began.
            if (config.sampler != nullptr && slot.outputNote >= 0 && slot.outputNote <= 127)
            {
                SamplerEvent event;
                event.type = 1;
                event.owner = getSamplerOwnerId();
                event.note = slot.outputNote;
                event.velocity = 100;
                event.fundamental = 60;
                config.sampler->pushEvent (event);
            }

            if (sineSynth != nullptr)
                sineSynth->noteOff (slot.outputNote);
            break;

        case ActiveNoteSlot::globalMatrix:
            if (onMatrixNote)
                onMatrixNote (false, slot.outputNote, 0);
            break;

        default:
            break;
    }
}

//==============================================================================
void PlaybackEngine::holdNote (int note, int velocity, int channel)
{
    if (note < 0)
        return;

    // Only the timer's delayed repeats hold notes: compiled step and stack notes, all on the keyboard.
    jassert (note <= 127);
    // Two holds of note 60 bring its count to 2; the first releaseHeldNote lowers it to 1 and the
    // second sends the note-off.
    ++holdCounts[(size_t) juce::jmin (note, 127)];
    noteOn (note, velocity, channel, -1);
}

void PlaybackEngine::releaseHeldNote (int note, int channel)
{
    if (note < 0)
        return;

    jassert (note <= 127);
    auto& count = holdCounts[(size_t) juce::jmin (note, 127)];

    if (count > 1)
    {
        --count;
        return;
    }

    // A count of 0 also arrives here, so an unmatched release still sends a note-off and the count
    // does not go negative.
    count = 0;
    noteOff (note, channel, -1);
}

void PlaybackEngine::releaseIfNotHeld (int note, int channel, int sourceId)
{
    // While a hold remains, the note is left to releaseHeldNote, which ends it with the last hold.
    if (note >= 0 && holdCounts[(size_t) juce::jmin (note, 127)] < 1)
        noteOff (note, channel, sourceId);
}

void PlaybackEngine::allNotesOff()
{
    ++player.noteGeneration;

    // Works from the hold counts, so a note started by noteOn alone is not ended here;
    // resetActiveNotes drains the whole table.
    for (int note = 0; note < 128; ++note)
    {
        if (holdCounts[(size_t) note] <= 0)
            continue;

        if (config.hostDriven)
        {
            queueTrackedNoteOff (note, true, false);
        }
        else
        {
            ActiveNoteSlot slot;

            // Source id -1 is the one holdNote plays its notes under.
            if (activeNotes.takeNote (note, -1, slot))
                sendToOutputs (slot);
        }
    }

    holdCounts.fill (0);
}

void PlaybackEngine::resetActiveNotes()
{
    // Triggers reset the table under the processor's lock: an empty one sets up no room for 256 entries.
    if (activeNotes.isEmpty())
        return;

    // The slots are copied out before the first one is sent, so a callback that starts or ends
    // notes does not disturb the walk. The array has room for a full table.
    ActiveNoteSlot drained[ActiveNoteTable::capacity];
    const auto count = activeNotes.drainAll (drained);

    for (int i = 0; i < count; ++i)
        sendToOutputs (drained[i]);
}

//==============================================================================
void PlaybackEngine::sendExternalNoteOn (int note, int velocity, int channel, bool report)
{
    if (note < 0)
        return;

    velocity = juce::jlimit (0, 127, velocity);
    note = juce::jmin (note, 127);
    report = report && channel != MidiChannelCode::globalMatrix;

    if (config.hostDriven)
    {
        queueNote (true, note, velocity, channel, -1, report, true);
        return;
    }

    const auto kind = kindForChannel (channel);
    ActiveNoteSlot slot;
    slot.note = note;
    // External notes skip the transposition: the sounded note is the note given.
    slot.outputNote = note;
    slot.channel = 1;
    slot.kind = kind;
    slot.report = report;
    activeNotes.add (slot, &slot);
    reportNote (true, slot, velocity);
    soundNote (kind, note, velocity);
}

void PlaybackEngine::sendExternalNoteOff (int note) { endExternalNote (note, true); }
// Drops the record without a report or a release to an output; on the host route the queued event
// carries the silent marker instead.
void PlaybackEngine::forgetExternalNote (int note) { endExternalNote (note, false); }

void PlaybackEngine::endExternalNote (int note, bool sounds)
{
    if (note < 0)
        return;

    note = juce::jmin (note, 127);

    if (! config.hostDriven)
    {
        ActiveNoteSlot slot;

        // takeNote comes first in the condition, so the record is removed even when no release is
        // to sound.
        if (activeNotes.takeNote (note, -1, slot) && sounds)
            sendToOutputs (slot);

        return;
    }

    queueTrackedNoteOff (note, sounds, true);
}

void PlaybackEngine::queueTrackedNoteOff (int note, bool sounds, bool untransposed)
{
    EngineMidiEvent event;
    event.type = EngineMidiEvent::noteOffType;
    event.data1 = note;
    event.data2 = 0;
    // The channel field doubles as the silent marker, so a silent release carries no MIDI channel.
    event.channel = sounds ? 1 : EngineMidiEvent::silentNoteOff;
    event.trackedNote = note;
    event.tracked = true;
    event.untransposed = untransposed;

    pushNoteQueueEvent (event);
}

void PlaybackEngine::sendVelocityChange (int note, int velocity, int channel)
{
    if (config.hostDriven || note < 0 || MidiChannelCode::producesNoMidi (channel))
        return;

    // MIDI treats a note-on with velocity 0 as a note-off, so a change goes no lower than 1.
    velocity = juce::jlimit (1, 127, velocity);
    note = juce::jmin (note, 127);

    // The change goes where the note went: the sampler only plays a loaded sample.
    if (samplerPlaysSample())
    {
        SamplerEvent event;
        event.type = 5;
        event.owner = getSamplerOwnerId();
        event.note = note;
        event.velocity = velocity;
        config.sampler->pushEvent (event);
    }
    else if (sineSynth != nullptr)
    {
        sineSynth->setVelocity (note, velocity);
    }
}

void PlaybackEngine::sendNoteChange (int note)
{
    if (config.hostDriven)
        return;

    // Unlike a velocity change, a note change goes to the sampler whether or not a sample is
    // loaded, and to the sine as well.
    if (config.sampler != nullptr && note >= 0 && note <= 127)
    {
        SamplerEvent event;
        event.type = 2;
        event.owner = getSamplerOwnerId();
        event.note = note;
        event.velocity = 100;
        event.fundamental = 60;
        config.sampler->pushEvent (event);
    }

    if (sineSynth != nullptr)
        sineSynth->setNoteFrequency (note);
}
