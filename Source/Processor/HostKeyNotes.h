#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>

class PlaybackEngine;

/**
    What the message thread started on behalf of a host key outside the key's own patterns:
    the notes it sent the host (a Void pattern's answer, a pool's output, also where a madrigal
    hands the key to a Void member) and the engines of the patterns that those notes, a pool or
    a madrigal started for it (a pattern fed by a Void pattern or a pool, a madrigal's pattern
    member, at any depth). In real time the message thread routes a host note only after the
    block that carried it, and it may not come for a long while (a host whose window thread is
    busy); the audio thread ends all of these itself, at the sample of the key's release, as it
    ends the patterns the key holds.

    - The audio thread counts every host release per channel and key as it queues it, and
      stamps each host note-on it queues with that count. A note-on whose key was released
      before the message thread routes it (its stamp is behind: isServingLate) is not routed
      at all, and its note-off reaches only the patterns (routesReleaseToPools), which let go
      of what the audio thread started for it: a note routed late never starts anything.
    - While the message thread routes a stamped note-on, every note it sends the host on a
      channel is written down under the key (startsNote), and so is every engine a note it
      passed on started or struck again (startsEngine): the latest key to strike an engine
      holds it.
    - At a host release the audio thread ends the key's notes at once (endAtRelease) and marks
      them ended; the note-off the message thread sends for one later is dropped (endsNote,
      or endsRecord for a sender that kept what startsNote wrote down), so that a key held by
      another source too is not let go twice. Each note is written down with its sender (a
      Void pattern or a pool), whose note-off alone ends it: another sender may sound the same
      channel and key outside any host key (a madrigal's Void member fed by a pattern), and its
      note-off, which may come first, ends its own note. The key's engines end at the
      release's sample, as the engines the key started directly do, and leave the table.

    Everything here is guarded by the processor's lock (the audio thread holds it through a
    block); fixed tables, no allocation. When a table is full a note or an engine is not
    written down and ends the message thread's way.
*/
class HostKeyNotes
{
public:
    static constexpr int capacity = 2048;
    static constexpr int engineCapacity = 256;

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
        releasingDropped = false;

        // A note-on that is not routed is not routed either when it is released: its pools and
        // madrigals never heard it (several at one key let go first in, first out).
        if (servingLate)
            ++droppedNoteOns[(size_t) servingKey];
        else if (releasingKey >= 0 && droppedNoteOns[(size_t) releasingKey] > 0)
        {
            --droppedNoteOns[(size_t) releasingKey];
            releasingDropped = true;
        }
    }

    /** Whether a host note-on with this stamp comes after its key's release: it must start nothing. */
    bool isLate (int channel, int key, int stamp) const noexcept
    {
        return stamp >= 0 && (std::uint32_t) stamp != releases[(size_t) indexOf (channel, key)];
    }

    /** The note-on being routed came after its key's release: it is not routed. */
    bool isServingLate() const noexcept { return servingLate; }

    /** Whether the note-off being routed goes to the pools and madrigals: not when its note-on
        was dropped as late (the patterns still hear it, to stop what the audio thread started). */
    bool routesReleaseToPools() const noexcept { return ! releasingDropped; }

    /** After a host note was routed. A release routed has let go of what its key started, and
        the audio thread had ended it all before: nothing of the key is owed any more. */
    void endServing() noexcept
    {
        if (releasingKey >= 0)
            for (int i = used; --i >= 0;)
                if (entries[(size_t) i].hostKey == releasingKey && entries[(size_t) i].ended)
                    removeAt (i);

        servingKey = releasingKey = -1;
        servingLate = releasingDropped = false;
    }

    /** Who sends a note to the host: a Void pattern, by its block's id (never 0), or a pool. */
    static juce::int64 voidPatternSender (juce::int64 blockId) noexcept { return blockId; }
    static juce::int64 poolSender (int pool) noexcept { return -1 - pool; }

    /** A note-on that `sender` is about to send to the host on `channel`: false when it must not
        sound (its key was released before it was routed). Written down under the key being
        routed, if any; `record` then names the entry (0 when nothing was written down), which
        its note-off can find by it (endsRecord). */
    bool startsNote (juce::int64 sender, int channel, int note, std::uint32_t& record) noexcept
    {
        record = 0;

        if (servingKey < 0)
            return true;

        if (used < capacity)
        {
            record = nextRecord;
            nextRecord = nextRecord == std::numeric_limits<std::uint32_t>::max() ? 1 : nextRecord + 1;
            entries[(size_t) used++] = { sender, (std::int16_t) servingKey, (std::uint8_t) channel, (std::uint8_t) note,
                                         servingLate, ! servingLate, servingNoteOn, record };
        }

        return ! servingLate;
    }

    bool startsNote (juce::int64 sender, int channel, int note) noexcept
    {
        std::uint32_t record = 0;
        return startsNote (sender, channel, note, record);
    }

    /** A note routed through a chain, a pool or a madrigal started or struck `engine` again while
        a host note-on is routed: the key's release ends it. Written down under that key alone. */
    void startsEngine (const PlaybackEngine& engine) noexcept
    {
        if (servingKey < 0 || servingLate)
            return;

        for (int i = usedEngines; --i >= 0;)
            if (engines[(size_t) i].engine == &engine)
                removeEngineAt (i);

        if (usedEngines < engineCapacity)
            engines[(size_t) usedEngines++] = { &engine, (std::int16_t) servingKey, servingNoteOn };
    }

    /** What becomes of a note-off that a sender is about to send to the host. */
    enum class Ending
    {
        send,          // the note sounds: its note-off goes out
        endedAlready,  // the audio thread sent its note-off at the key's release
        neverSounded   // its note-on was not sent
    };

    /** A note-off that `sender` is about to send to the host on `channel`. */
    Ending endsNote (juce::int64 sender, int channel, int note) noexcept
    {
        auto found = -1;

        // Preferably a note that ended already, so that a note still sounding keeps its place.
        for (int i = 0; i < used; ++i)
        {
            const auto& entry = entries[(size_t) i];

            if (entry.sender == sender && entry.channel == channel && entry.note == note)
            {
                found = i;

                if (entry.ended)
                    break;
            }
        }

        return found >= 0 ? takeEnding (found) : Ending::send;
    }

    /** The note-off of the note that startsNote wrote down as `record` (0: none). A sender that
        keeps the record finds its own note, whichever channel it sends on by then and whatever
        other notes of that channel and key it sounds. */
    Ending endsRecord (std::uint32_t record) noexcept
    {
        if (record != 0)
            for (int i = 0; i < used; ++i)
                if (entries[(size_t) i].record == record)
                    return takeEnding (i);

        return Ending::send;
    }

    /** The note written down as `record` ended another way (its pattern stopped): struck out. */
    void forgetRecord (std::uint32_t record) noexcept { endsRecord (record); }

    /** Audio thread, at a host release: calls `sendNoteOff (channel, note)` for every note that
        the key's oldest note-on still sounding started, and marks it ended, and
        `endEngine (engine)` for every engine it started, which leaves the table (the engine is
        only named: the caller finds it among its blocks). A key struck again before its
        release is let go first in, first out, as the madrigals let go of it. */
    template <typename SendNoteOff, typename EndEngine>
    void endAtRelease (int channel, int key, SendNoteOff&& sendNoteOff, EndEngine&& endEngine) noexcept
    {
        const auto index = indexOf (channel, key);
        auto found = false;
        std::uint32_t noteOn = 0;

        auto consider = [&] (std::uint32_t candidate) {
            if (! found || (std::int32_t) (candidate - noteOn) < 0)
                noteOn = candidate;

            found = true;
        };

        for (int i = 0; i < used; ++i)
            if (entries[(size_t) i].hostKey == index && ! entries[(size_t) i].ended)
            {
                consider (entries[(size_t) i].noteOn);
                break;
            }

        for (int i = 0; i < usedEngines; ++i)
            if (engines[(size_t) i].hostKey == index)
            {
                consider (engines[(size_t) i].noteOn);
                break;
            }

        if (! found)
            return;

        for (int i = 0; i < used; ++i)
        {
            auto& entry = entries[(size_t) i];

            if (entry.hostKey == index && entry.noteOn == noteOn && ! entry.ended)
            {
                entry.ended = true;
                sendNoteOff ((int) entry.channel, (int) entry.note);
            }
        }

        for (int i = usedEngines; --i >= 0;)
        {
            if (engines[(size_t) i].hostKey == index && engines[(size_t) i].noteOn == noteOn)
            {
                const auto* engine = engines[(size_t) i].engine;
                removeEngineAt (i);
                endEngine (engine);
            }
        }
    }

    /** Every note ended another way (a panic, a reset): nothing is owed any more. */
    void clear() noexcept
    {
        used = usedEngines = 0;
        droppedNoteOns.fill (0);
    }

    int size() const noexcept { return used; }

private:
    struct Entry
    {
        juce::int64 sender = 0;     // the Void pattern or pool that sent it (voidPatternSender, poolSender)
        std::int16_t hostKey = 0;   // channel index * 128 + key of the host note that started it
        std::uint8_t channel = 1;   // where it sounds
        std::uint8_t note = 0;
        bool ended = false;         // the audio thread sent its note-off, or it never sounded
        bool sounded = true;        // its note-on went out
        std::uint32_t noteOn = 0;   // which routed note-on started it
        std::uint32_t record = 0;   // its name for endsRecord (never 0)
    };

    struct EngineEntry
    {
        const PlaybackEngine* engine = nullptr;   // compared, never read: the engine may be gone
        std::int16_t hostKey = 0;
        std::uint32_t noteOn = 0;
    };

    static int indexOf (int channel, int key) noexcept { return (juce::jlimit (1, 16, channel) - 1) * 128 + juce::jlimit (0, 127, key); }

    Ending takeEnding (int i) noexcept
    {
        const auto entry = entries[(size_t) i];
        removeAt (i);
        return ! entry.ended ? Ending::send : entry.sounded ? Ending::endedAlready : Ending::neverSounded;
    }

    void removeAt (int i) noexcept
    {
        // Later entries move down one place: the notes of a key stay in their order.
        for (int j = i + 1; j < used; ++j)
            entries[(size_t) j - 1] = entries[(size_t) j];

        --used;
    }

    void removeEngineAt (int i) noexcept
    {
        for (int j = i + 1; j < usedEngines; ++j)
            engines[(size_t) j - 1] = engines[(size_t) j];

        --usedEngines;
    }

    std::array<std::uint32_t, 16 * 128> releases {};
    std::array<Entry, capacity> entries {};
    int used = 0;
    std::array<EngineEntry, engineCapacity> engines {};
    int usedEngines = 0;
    std::array<std::uint16_t, 16 * 128> droppedNoteOns {};   // message thread: late note-ons whose release is still to come
    int servingKey = -1, releasingKey = -1;
    bool servingLate = false, releasingDropped = false;
    std::uint32_t servingNoteOn = 0;
    std::uint32_t nextRecord = 1;
};
