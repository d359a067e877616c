#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <cstring>

/** How a juce::MidiBuffer lays out its events: each is a record of its sample (int32), its
    size (uint16) and its bytes. Read and written here directly where a block's events are
    walked or copied many times: the buffer's own iterator and addEvent cost a call each. */
namespace MidiBufferRecords
{
    constexpr int headerSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    /** A three-byte channel message's whole record. */
    constexpr int noteRecordSize = headerSize + 3;
    using NoteRecord = std::array<std::uint8_t, (size_t) noteRecordSize>;

    inline juce::int32 timeAt (const std::uint8_t* record) noexcept
    {
        juce::int32 time = 0;
        std::memcpy (&time, record, sizeof (time));
        return time;
    }

    /** The whole record's size, header included. */
    inline int sizeAt (const std::uint8_t* record) noexcept
    {
        juce::uint16 size = 0;
        std::memcpy (&size, record + sizeof (juce::int32), sizeof (size));
        return headerSize + (int) size;
    }

    inline const std::uint8_t* next (const std::uint8_t* record) noexcept { return record + sizeAt (record); }

    inline juce::MidiMessageMetadata eventAt (const std::uint8_t* record) noexcept
    {
        return { record + headerSize, sizeAt (record) - headerSize, (int) timeAt (record) };
    }

    inline NoteRecord makeNoteRecord (int sample, const std::uint8_t* bytes) noexcept
    {
        NoteRecord record;
        const auto time = (juce::int32) sample;
        const auto size = (juce::uint16) 3;
        std::memcpy (record.data(), &time, sizeof (time));
        std::memcpy (record.data() + sizeof (time), &size, sizeof (size));
        std::memcpy (record.data() + headerSize, bytes, 3);
        return record;
    }
}
