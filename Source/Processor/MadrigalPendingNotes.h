#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <tuple>

/** One note that reached a madrigal: which madrigal, whose note and which note. */
struct MadrigalNoteKey
{
    int madrigal = 0;
    int source = 0;
    int sourceBank = 0;
    int sourceVoice = 0;
    int note = 0;

    bool operator== (const MadrigalNoteKey& other) const noexcept
    {
        return std::tie (madrigal, source, sourceBank, sourceVoice, note)
            == std::tie (other.madrigal, other.source, other.sourceBank, other.sourceVoice, other.note);
    }
};

/** How a madrigal hands a note to its members: queued for the message thread (from an
    engine's thread), played at once as a note from outside on a channel, or played at once as
    the note of another block or pool. */
enum class MadrigalDelivery
{
    queued,
    direct,
    chained
};

/** The members (block indices) that one note-on of a madrigal went to: at most four. */
struct MadrigalTargets
{
    static constexpr int capacity = 4;

    std::array<int, capacity> blocks {};
    int count = 0;

    void add (int block) noexcept
    {
        if (count < capacity)
            blocks[(size_t) count++] = block;
    }

    bool isEmpty() const noexcept { return count == 0; }
    int operator[] (int i) const noexcept { return blocks[(size_t) i]; }
};

/**
    The madrigals' sounding notes, each with the members its note-on went to, so
    that the note-off reaches the same members. Notes of one key wait first in,
    first out, so overlapping notes of one key are released in their order.

    A fixed table made once: adding and taking never allocate, so the audio thread
    may use it (under the processor's lock, which serialises every user). When the
    table is full a note-on is refused, and its caller plays it nowhere, so that no
    note sounds without a way back.
*/
class MadrigalPendingNotes
{
public:
    /** Four madrigals, each as many sounding notes as one engine keeps. */
    static constexpr int capacity = 4 * 1024;

    MadrigalPendingNotes() : entries (std::make_unique<Entries>()) {}

    /** A sounding note: its key, the members its note-on went to, and how it reached them
        (`channel`: the outside channel of a direct delivery). */
    struct Entry
    {
        MadrigalNoteKey key;
        MadrigalTargets targets;
        MadrigalDelivery delivery = MadrigalDelivery::chained;
        int channel = -1;
    };

    /** Records a note-on's targets behind the older ones of its key; false when full. */
    bool add (const Entry& entry) noexcept
    {
        if (used == capacity)
            return false;

        (*entries)[(size_t) used++] = entry;
        return true;
    }

    /** Takes out the oldest targets of a key; false (and `targets` untouched) when none wait. */
    bool take (const MadrigalNoteKey& key, MadrigalTargets& targets) noexcept
    {
        auto& list = *entries;

        for (int i = 0; i < used; ++i)
        {
            if (list[(size_t) i].key == key)
            {
                targets = list[(size_t) i].targets;
                removeAt (i);
                return true;
            }
        }

        return false;
    }

    /** The madrigals were replaced: each note's madrigal becomes `newIndexOf (madrigal)`. A
        note whose madrigal maps below 0 will never hear its note-off: it is an orphan. */
    template <typename Mapping>
    void renumberMadrigals (Mapping&& newIndexOf)
    {
        for (int i = 0; i < used; ++i)
        {
            auto& madrigal = (*entries)[(size_t) i].key.madrigal;
            madrigal = juce::jmax (orphaned, newIndexOf (madrigal));
        }
    }

    /** Takes out the oldest orphan; false when none is left. */
    bool takeOrphan (Entry& taken) noexcept
    {
        for (int i = 0; i < used; ++i)
        {
            if ((*entries)[(size_t) i].key.madrigal == orphaned)
            {
                taken = (*entries)[(size_t) i];
                removeAt (i);
                return true;
            }
        }

        return false;
    }

    /** Moves every target to `newIndexOf (target)`; a target that maps below 0 is dropped. */
    template <typename Mapping>
    void remapTargets (Mapping&& newIndexOf)
    {
        for (int i = 0; i < used; ++i)
        {
            auto& targets = (*entries)[(size_t) i].targets;
            MadrigalTargets kept;

            for (int t = 0; t < targets.count; ++t)
                if (const auto moved = newIndexOf (targets[t]); moved >= 0)
                    kept.add (moved);

            targets = kept;
        }
    }

    void clear() noexcept { used = 0; }
    int size() const noexcept { return used; }
    bool isEmpty() const noexcept { return used == 0; }

private:
    static constexpr int orphaned = -1;

    void removeAt (int i) noexcept
    {
        // Later entries move down one place, so the table keeps its order of arrival.
        auto& list = *entries;

        for (int j = i + 1; j < used; ++j)
            list[(size_t) j - 1] = list[(size_t) j];

        --used;
    }

    using Entries = std::array<Entry, (size_t) capacity>;
    std::unique_ptr<Entries> entries;
    int used = 0;

    JUCE_DECLARE_NON_COPYABLE (MadrigalPendingNotes)
};
