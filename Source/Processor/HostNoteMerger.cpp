#include "Processor/HostNoteMerger.h"

namespace
{
    /** Appends an event behind the buffer's last one; `out` holds its events in time order. */
    void append (juce::MidiBuffer& out, int sample, const juce::uint8* data, int numBytes) noexcept
    {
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

    /** The keys struck so far within one sample, as one bit each. */
    struct StruckKeys
    {
        std::array<std::uint64_t, 16 * 128 / 64> bits {};

        void set (int slot) noexcept { bits[(size_t) slot / 64] |= std::uint64_t { 1 } << (slot % 64); }
        bool has (int slot) const noexcept { return (bits[(size_t) slot / 64] >> (slot % 64)) & 1; }
        void clear() noexcept { bits.fill (0); }
    };

    /** Whether a note-off goes first within its sample: it ends no note that an earlier event
        of the same sample struck. */
    bool goesFirst (const juce::MidiMessageMetadata& event, StruckKeys& struck) noexcept
    {
        auto isOn = false;
        const auto slot = noteSlot (event, isOn);

        if (slot < 0)
            return false;

        if (isOn)
        {
            struck.set (slot);
            return false;
        }

        return ! struck.has (slot);
    }
}

void HostNoteMerger::orderNoteOffsFirst (juce::MidiBuffer& output, juce::MidiBuffer& scratch) noexcept
{
    // Events of one sample come from the engines in the order their passes reached them, and
    // where a host block begins decides how the passes fall. Within a sample, note-offs go out
    // before the other events (each in its order), so that what leaves at a sample does not
    // depend on the block size; a note-off never moves before a note-on of its own channel and
    // key that came before it. Most blocks hold nothing to move and are not copied.
    const auto needsOrder = [&output] {
        StruckKeys struck;
        auto sample = -1;
        auto anyStays = false;   // an event of this sample that does not go first

        for (const auto event : output)
        {
            if (event.samplePosition != sample)
            {
                if (anyStays)
                    struck.clear();

                sample = event.samplePosition;
                anyStays = false;
            }

            if (! goesFirst (event, struck))
                anyStays = true;
            else if (anyStays)
                return true;
        }

        return false;
    };

    if (! needsOrder())
        return;

    scratch.clear();
    StruckKeys struck;

    for (auto group = output.begin(); group != output.end();)
    {
        const auto sample = (*group).samplePosition;
        auto end = group;

        while (end != output.end() && (*end).samplePosition == sample)
            ++end;

        for (auto it = group; it != end; ++it)
            if (const auto event = *it; goesFirst (event, struck))
                append (scratch, sample, event.data, event.numBytes);

        struck.clear();

        for (auto it = group; it != end; ++it)
            if (const auto event = *it; ! goesFirst (event, struck))
                append (scratch, sample, event.data, event.numBytes);

        struck.clear();
        group = end;
    }

    output.swapWith (scratch);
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

void HostNoteMerger::flushWaitingOffs (juce::MidiBuffer& out, int sample) noexcept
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
    for (auto& state : keys[(size_t) channelIndex])
        state = Key {};
}

void HostNoteMerger::merge (juce::MidiBuffer& output, juce::MidiBuffer& scratch, int numSamples,
                            juce::int64 blockStart) noexcept
{
    orderNoteOffsFirst (output, scratch);
    scratch.clear();

    // Note-offs held back from the last sample of the block before go first.
    flushWaitingOffs (scratch, 0);
    juce::int64 waitingSince = -1;   // the timeline sample whose note-offs wait, -1 for none

    for (const auto metadata : output)
    {
        const auto sample = metadata.samplePosition;
        const auto at = blockStart + sample;

        if (numWaiting > 0 && at > waitingSince)
            flushWaitingOffs (scratch, (int) (waitingSince + 1 - blockStart));

        const auto* data = metadata.data;
        const auto numBytes = metadata.numBytes;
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
                    continue;

                state.struckAt = at;
                append (scratch, sample, data, numBytes);
                continue;
            }

            // A note-off for a key nobody holds has nothing to end.
            if (state.holders == 0)
                continue;

            if (--state.holders > 0)
                continue;

            if (state.struckAt == at)
            {
                state.offWaiting = true;
                waitingSince = at;

                if (! state.listed)
                {
                    state.listed = true;
                    waiting[(size_t) numWaiting++] = (std::uint16_t) (channelIndex * 128 + key);
                }

                continue;
            }

            state.struckAt = -1;
            append (scratch, sample, data, numBytes);
            continue;
        }

        append (scratch, sample, data, numBytes);

        // Controllers 120 (all sound off) and 123 (all notes off) end every key of the channel.
        if (type == 0xb0 && numBytes >= 3 && (data[1] == 120 || data[1] == 123))
            endChannel (channelIndex);
    }

    // Note-offs of the block's last sample wait for the next block; the others go one sample on.
    if (numWaiting > 0 && waitingSince + 1 - blockStart < numSamples)
        flushWaitingOffs (scratch, (int) (waitingSince + 1 - blockStart));

    output.swapWith (scratch);
}
