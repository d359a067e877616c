#pragma once

#include "Engine/MidiBufferRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>

/** Writes an engine's events into a MIDI buffer in time order, each where
    MidiBuffer::addEvent would put it (after every event of its sample or earlier), but
    found from the back: an event at or after the last one is appended, and one a little
    earlier moves in past the few later ones. An engine writes its events mostly in time
    order, so its buffer is a sorted run at the cost of an append per event. The events
    written here are all three-byte messages: nine bytes each with the buffer's header. */
class OrderedMidiWriter
{
public:
    explicit OrderedMidiWriter (juce::MidiBuffer& out) noexcept : buffer (out), runStart (out.data.size())
    {
        for (const auto metadata : out)
            latestEarlier = metadata.samplePosition;
    }

    void write (const std::uint8_t (&bytes)[3], int sample)
    {
        // Before what the buffer held already: where MidiBuffer puts it, among those events.
        if (sample < latestEarlier)
        {
            buffer.addEvent (bytes, 3, sample);
            runStart += recordSize;
            return;
        }

        auto& data = buffer.data;
        auto at = data.size();

        while (at > runStart && MidiBufferRecords::timeAt (data.begin() + at - recordSize) > sample)
            at -= recordSize;

        const auto record = MidiBufferRecords::makeNoteRecord (sample, bytes);

        if (at == data.size())
            data.addArray (record.data(), recordSize);
        else
            data.insertArray (at, record.data(), recordSize);
    }

private:
    static constexpr int recordSize = MidiBufferRecords::noteRecordSize;

    juce::MidiBuffer& buffer;
    int runStart;                                          // where this writer's events begin
    int latestEarlier = std::numeric_limits<int>::min();   // the last sample the buffer held before
};
