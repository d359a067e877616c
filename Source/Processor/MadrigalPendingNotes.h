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

    /** Records a note-on's targets behind the older ones of its key; false when full. */
    bool add (const MadrigalNoteKey& key, const MadrigalTargets& targets) noexcept
    {
        if (used == capacity)
            return false;

        (*entries)[(size_t) used++] = { key, targets };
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

                // Later entries move down one place, so the table keeps its order of arrival.
                for (int j = i + 1; j < used; ++j)
                    list[(size_t) j - 1] = list[(size_t) j];

                --used;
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
    struct Entry
    {
        MadrigalNoteKey key;
        MadrigalTargets targets;
    };

    using Entries = std::array<Entry, (size_t) capacity>;
    std::unique_ptr<Entries> entries;
    int used = 0;

    JUCE_DECLARE_NON_COPYABLE (MadrigalPendingNotes)
};
