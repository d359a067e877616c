#include "Processor/HostNoteMerger.h"

#include "Engine/MidiBufferRecords.h"

namespace
{
    using MidiBufferRecords::eventAt;

    /** Appends an event behind the buffer's last one; `out` holds its events in time order. */
    [[gnu::hot]] void append (juce::MidiBuffer& out, int sample, const juce::uint8* data, int numBytes) noexcept
    {
        // A note or controller goes in with one copy of its whole record.
        if (numBytes == 3)
        {
            const auto record = MidiBufferRecords::makeNoteRecord (sample, data);
            out.data.addArray (record.data(), MidiBufferRecords::noteRecordSize);
            return;
        }

        const auto time = (juce::int32) sample;
        const auto size = (juce::uint16) numBytes;
        out.data.addArray (reinterpret_cast<const juce::uint8*> (&time), (int) sizeof (time));
        out.data.addArray (reinterpret_cast<const juce::uint8*> (&size), (int) sizeof (size));
        out.data.addArray (data, numBytes);
    }

    void appendNoteOff (juce::MidiBuffer& out, int sample, int channelIndex, int key) noexcept
    {
        const juce::uint8 bytes[] { (juce::uint8) (0x80 | channelIndex), (juce::uint8) key, 0 };
        append (out, sample, bytes, 3);
    }

    /** A note-on's or note-off's channel and key as one number (channel * 128 + key), -1 for
        any other event. */
    int noteSlot (const juce::MidiMessageMetadata& event, bool& isOn) noexcept
    {
        if (event.numBytes < 3)
            return -1;

        const auto type = event.data[0] & 0xf0;

        if (type != 0x90 && type != 0x80)
            return -1;

        isOn = type == 0x90 && event.data[2] > 0;
        return (event.data[0] & 0x0f) * 128 + (event.data[1] & 0x7f);
    }
}

void HostNoteMerger::reset() noexcept
{
    for (auto& channel : keys)
        channel.fill (Key {});

    numWaiting = 0;
}

int HostNoteMerger::holdersOf (int channel, int key) const noexcept
{
    if (channel < 1 || channel > 16 || key < 0 || key > 127)
        return 0;

    return keys[(size_t) channel - 1][(size_t) key].holders;
}

[[gnu::hot]] void HostNoteMerger::flushWaitingOffs (juce::MidiBuffer& out, int sample) noexcept
{
    for (int i = 0; i < numWaiting; ++i)
    {
        const auto channelIndex = waiting[(size_t) i] / 128;
        const auto key = waiting[(size_t) i] % 128;
        auto& state = keys[(size_t) channelIndex][(size_t) key];
        state.listed = false;

        // A note-on since may have taken the key up again: then the note goes on sounding.
        if (state.offWaiting)
        {
            state.offWaiting = false;
            state.struckAt = -1;
            appendNoteOff (out, sample, channelIndex, key);
        }
    }

    numWaiting = 0;
}

void HostNoteMerger::endChannel (int channelIndex) noexcept
{
    // The list of waiting note-offs and the sample's counts stay as they are: flushing finds
    // nothing to end, and the sample's note-offs are still told apart.
    for (auto& state : keys[(size_t) channelIndex])
    {
        state.holders = 0;
        state.offWaiting = false;
        state.struckAt = -1;
    }
}

[[gnu::hot]] void HostNoteMerger::countOffsGoingFirst (const juce::uint8* from, const juce::uint8* to) noexcept
{
    // The note-offs of a sample end the notes that sounded before it first: as many as the key
    // had holders then, and every one that comes before the sample's first note-on of its key.
    // Only the others end notes struck at the sample itself (of zero length, held back a sample).
    for (auto* record = from; record != to; record = MidiBufferRecords::next (record))
    {
        auto isOn = false;
        const auto slot = noteSlot (eventAt (record), isOn);

        if (slot < 0)
            continue;

        auto& state = keys[(size_t) slot / 128][(size_t) slot % 128];

        if (! state.inSample)
        {
            state.inSample = true;
            state.struckInSample = false;
            state.offsFirst = state.holders;
            state.offsBeforeStrike = 0;
            keysInSample[(size_t) numInSample++] = (std::uint16_t) slot;
        }

        if (isOn)
            state.struckInSample = true;
        else if (! state.struckInSample && state.offsBeforeStrike < 0xffff)
            state.offsFirst = juce::jmax (state.offsFirst, ++state.offsBeforeStrike);
    }

    for (int i = 0; i < numInSample; ++i)
    {
        auto& state = keys[(size_t) keysInSample[(size_t) i] / 128][(size_t) keysInSample[(size_t) i] % 128];
        state.offsLeftFirst = state.offsFirst;
    }
}

[[gnu::hot]] bool HostNoteMerger::takesOffFirst (const juce::MidiMessageMetadata& event, bool firstPass) noexcept
{
    // Both passes meet a key's note-offs in the same order: the first takes the first of them,
    // and the second passes over the same ones.
    auto isOn = false;
    const auto slot = noteSlot (event, isOn);

    if (slot < 0 || isOn)
        return false;

    auto& state = keys[(size_t) slot / 128][(size_t) slot % 128];
    auto& left = firstPass ? state.offsLeftFirst : state.offsFirst;

    if (left == 0)
        return false;

    --left;
    return true;
}

[[gnu::hot]] void HostNoteMerger::endSample() noexcept
{
    for (int i = 0; i < numInSample; ++i)
        keys[(size_t) keysInSample[(size_t) i] / 128][(size_t) keysInSample[(size_t) i] % 128].inSample = false;

    numInSample = 0;
}

[[gnu::hot]] void HostNoteMerger::mergeEvent (juce::MidiBuffer& out, const juce::MidiMessageMetadata& event, juce::int64 at,
                                 juce::int64& waitingSince) noexcept
{
    const auto* data = event.data;
    const auto numBytes = event.numBytes;
    const auto sample = event.samplePosition;
    const auto status = numBytes > 0 ? (int) data[0] : 0;
    const auto type = status & 0xf0;
    const auto channelIndex = status & 0x0f;

    if ((type == 0x90 || type == 0x80) && numBytes >= 3)
    {
        const auto key = (int) (data[1] & 0x7f);
        auto& state = keys[(size_t) channelIndex][(size_t) key];

        if (type == 0x90 && data[2] > 0)
        {
            // A key that sounds (or whose note-off waits) takes one more holder and no note-on.
            const auto sounding = state.holders > 0 || state.offWaiting;
            state.holders = (std::uint16_t) juce::jmin (0xffff, state.holders + 1);
            state.offWaiting = false;

            if (sounding)
                return;

            state.struckAt = at;
            append (out, sample, data, numBytes);
            return;
        }

        // A note-off for a key nobody holds has nothing to end.
        if (state.holders == 0)
            return;

        if (--state.holders > 0)
            return;

        if (state.struckAt == at)
        {
            state.offWaiting = true;
            waitingSince = at;

            if (! state.listed)
            {
                state.listed = true;
                waiting[(size_t) numWaiting++] = (std::uint16_t) (channelIndex * 128 + key);
            }

            return;
        }

        state.struckAt = -1;
        append (out, sample, data, numBytes);
        return;
    }

    append (out, sample, data, numBytes);

    // Controllers 120 (all sound off) and 123 (all notes off) end every key of the channel.
    if (type == 0xb0 && numBytes >= 3 && (data[1] == 120 || data[1] == 123))
        endChannel (channelIndex);
}

[[gnu::hot]] void HostNoteMerger::merge (juce::MidiBuffer& output, juce::MidiBuffer& scratch, int numSamples,
                            juce::int64 blockStart) noexcept
{
    scratch.clear();

    // Note-offs held back from the last sample of the block before go first.
    flushWaitingOffs (scratch, 0);
    juce::int64 waitingSince = -1;   // the timeline sample whose note-offs wait, -1 for none

    const auto* const first = output.data.begin();
    const auto* const last = first + output.data.size();

    for (auto* group = first; group != last;)
    {
        const auto groupEvent = eventAt (group);
        const auto sample = groupEvent.samplePosition;
        const auto at = blockStart + sample;
        const auto* const second = MidiBufferRecords::next (group);
        auto* end = second;

        while (end != last && eventAt (end).samplePosition == sample)
            end = MidiBufferRecords::next (end);

        if (numWaiting > 0 && at > waitingSince)
            flushWaitingOffs (scratch, (int) (waitingSince + 1 - blockStart));

        if (second == end)
        {
            mergeEvent (scratch, groupEvent, at, waitingSince);
            group = end;
            continue;
        }

        // Events of one sample come from the sources in the order their passes reached them,
        // and where a host block begins decides how the passes fall. Within a sample the
        // note-offs of the notes that sounded before it go first (each in its order), then the
        // other events in theirs: what leaves at a sample does not depend on the block size, and
        // a key that one note lets go of and the next strikes at one sample is struck again.
        countOffsGoingFirst (group, end);

        for (auto* record = group; record != end; record = MidiBufferRecords::next (record))
            if (const auto event = eventAt (record); takesOffFirst (event, true))
                mergeEvent (scratch, event, at, waitingSince);

        for (auto* record = group; record != end; record = MidiBufferRecords::next (record))
            if (const auto event = eventAt (record); ! takesOffFirst (event, false))
                mergeEvent (scratch, event, at, waitingSince);

        endSample();
        group = end;
    }

    // Note-offs of the block's last sample wait for the next block; the others go one sample on.
    if (numWaiting > 0 && waitingSince + 1 - blockStart < numSamples)
        flushWaitingOffs (scratch, (int) (waitingSince + 1 - blockStart));

    output.swapWith (scratch);
}
