#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/**
    The notes that the message thread sent to the host on behalf of a host key, outside any
    pattern: a Void pattern's answer and a pool's output (also where a madrigal hands the key
    to a Void member). In real time the message thread routes a host note only after the block
    that carried it, and it may not come for a long while (a host whose window thread is
    busy); the audio thread ends these notes itself, at the sample of the key's release, as it
    ends the patterns the key holds.

    - The audio thread counts every host release per channel and key as it queues it, and
      stamps each host note-on it queues with that count. When the message thread routes a
      note-on whose key was released since (its stamp is behind), what it sends the host is
      dropped: a note routed late never starts after its release.
    - While the message thread routes a stamped note-on, every note it sends the host on a
      channel is written down under the key (startsNote).
    - At a host release the audio thread ends the key's notes at once (endAtRelease) and marks
      them ended; the note-off the message thread sends for one later is dropped (endsNote),
      so that a key held by another source too is not let go twice.

    Everything here is guarded by the processor's lock (the audio thread holds it through a
    block); fixed tables, no allocation. When the table is full a note is not written down
    and ends the message thread's way, as before.
*/
class HostKeyNotes
{
public:
    static constexpr int capacity = 2048;

    /** Audio thread, as it queues a host note: the stamp a note-on carries; a release counts. */
    int stampNoteOn (int channel, int key) const noexcept { return (int) releases[(size_t) indexOf (channel, key)]; }
    void countRelease (int channel, int key) noexcept { ++releases[(size_t) indexOf (channel, key)]; }

    /** The message thread routes a host note (stamp -1: not one the audio thread queued in real time). */
    void beginServing (bool isOn, int channel, int key, int stamp) noexcept
    {
        const auto index = stamp >= 0 ? indexOf (channel, key) : -1;
        servingKey = isOn ? index : -1;
        servingNoteOn += isOn ? 1u : 0u;
        releasingKey = isOn ? -1 : index;
        servingLate = servingKey >= 0 && (std::uint32_t) stamp != releases[(size_t) servingKey];
    }

    /** After a host note was routed. A release routed has let go of what its key started, and
        the audio thread had ended it all before: nothing of the key is owed any more. */
    void endServing() noexcept
    {
        if (releasingKey >= 0)
            for (int i = used; --i >= 0;)
                if (entries[(size_t) i].hostKey == releasingKey && entries[(size_t) i].ended)
                    removeAt (i);

        servingKey = releasingKey = -1;
        servingLate = false;
    }

    /** A note-on about to go to the host on `channel`: false when it must not sound (its key was
        released before it was routed). Written down under the key being routed, if any. */
    bool startsNote (int channel, int note) noexcept
    {
        if (servingKey < 0)
            return true;

        if (used < capacity)
            entries[(size_t) used++] = { (std::int16_t) servingKey, (std::uint8_t) channel, (std::uint8_t) note, servingLate, servingNoteOn };

        return ! servingLate;
    }

    /** A note-off about to go to the host on `channel`: false when the audio thread ended that
        note already (or it never started). */
    bool endsNote (int channel, int note) noexcept
    {
        auto found = -1;

        // Preferably a note that ended already, so that a note still sounding keeps its place.
        for (int i = 0; i < used; ++i)
        {
            const auto& entry = entries[(size_t) i];

            if (entry.channel == channel && entry.note == note)
            {
                found = i;

                if (entry.ended)
                    break;
            }
        }

        if (found < 0)
            return true;

        const auto ended = entries[(size_t) found].ended;
        removeAt (found);
        return ! ended;
    }

    /** Audio thread, at a host release: calls `sendNoteOff (channel, note)` for every note that
        the key's oldest note-on still sounding started, and marks it ended. A key struck again
        before its release is let go first in, first out, as the madrigals let go of it. */
    template <typename SendNoteOff>
    void endAtRelease (int channel, int key, SendNoteOff&& sendNoteOff) noexcept
    {
        const auto index = indexOf (channel, key);
        auto oldest = -1;

        for (int i = 0; i < used && oldest < 0; ++i)
            if (entries[(size_t) i].hostKey == index && ! entries[(size_t) i].ended)
                oldest = i;

        if (oldest < 0)
            return;

        const auto noteOn = entries[(size_t) oldest].noteOn;

        for (int i = oldest; i < used; ++i)
        {
            auto& entry = entries[(size_t) i];

            if (entry.hostKey == index && entry.noteOn == noteOn && ! entry.ended)
            {
                entry.ended = true;
                sendNoteOff ((int) entry.channel, (int) entry.note);
            }
        }
    }

    /** Every note ended another way (a panic, a reset): nothing is owed any more. */
    void clear() noexcept { used = 0; }

    int size() const noexcept { return used; }

private:
    struct Entry
    {
        std::int16_t hostKey = 0;   // channel index * 128 + key of the host note that started it
        std::uint8_t channel = 1;   // where it sounds
        std::uint8_t note = 0;
        bool ended = false;         // the audio thread sent its note-off, or it never sounded
        std::uint32_t noteOn = 0;   // which routed note-on started it
    };

    static int indexOf (int channel, int key) noexcept { return (juce::jlimit (1, 16, channel) - 1) * 128 + juce::jlimit (0, 127, key); }

    void removeAt (int i) noexcept
    {
        // Later entries move down one place: the notes of a key stay in their order.
        for (int j = i + 1; j < used; ++j)
            entries[(size_t) j - 1] = entries[(size_t) j];

        --used;
    }

    std::array<std::uint32_t, 16 * 128> releases {};
    std::array<Entry, capacity> entries {};
    int used = 0;
    int servingKey = -1, releasingKey = -1;
    bool servingLate = false;
    std::uint32_t servingNoteOn = 0;
};
