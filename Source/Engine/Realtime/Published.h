#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/**
    Counts the reading thread's passes (an audio block, say): raised as a pass begins and
    again as it ends, so it is odd while one runs. One reading thread at a time.
*/
class ReadEpoch
{
public:
    void beginRead() noexcept { count.fetch_add (1); }
    void endRead() noexcept { count.fetch_add (1); }
    std::uint64_t current() const noexcept { return count.load(); }

private:
    std::atomic<std::uint64_t> count { 0 };
};

/**
    The way a finished object reaches the audio thread. Another thread builds it whole and
    publishes it; the audio thread, inside a pass of its `ReadEpoch`, reads the latest through
    one atomic pointer, without waiting, allocating or ever holding the last reference. The
    object replaced stays alive until no pass can still read it and is freed by the writing
    thread when it calls `collectRetired`, never by the audio thread.

    Why a retired object is safe to free: `publish` stores the pointer before it reads the
    epoch, and a pass counts up before its first read and after its last (all sequentially
    consistent), so an epoch that was even when the object was replaced, or has moved on since,
    proves that no pass still holds it.

    Writers: one at a time (the owner's lock serialises them); they may allocate. Readers: the
    thread that marks its passes on the epoch given here.
*/
template <typename Object>
class Published
{
public:
    explicit Published (const ReadEpoch& readersEpoch, std::shared_ptr<const Object> initial = {})
        : epoch (readersEpoch)
    {
        // Room for the latest and a few replaced ones, so a publish under a lock does not allocate.
        held.reserve (8);

        if (initial != nullptr)
            publish (std::move (initial));
    }

    Published (const Published&) = delete;
    Published& operator= (const Published&) = delete;

    /** Reader (inside a pass), or the writer: the latest object, or null before the first. */
    const Object* get() const noexcept { return latest.load(); }

    /** Any thread: how many objects have been published, raised after each is made the latest,
        so a reader that sees it move knows a newer object than the one it last read may be in. */
    std::uint64_t getNumPublished() const noexcept { return numPublished.load(); }

    /** Writer: makes `object` the latest; the one it replaces is kept until `collectRetired`
        finds that no pass can still read it. */
    void publish (std::shared_ptr<const Object> object)
    {
        const auto* published = object.get();
        held.push_back ({ std::move (object) });
        latest.store (published);
        numPublished.fetch_add (1);
        const auto now = epoch.current();

        for (auto& entry : held)
        {
            if (! entry.retired && entry.object.get() != published)
            {
                entry.retired = true;
                entry.retiredAt = now;
            }
        }
    }

    /** Writer: frees the replaced objects that no pass can still read. */
    void collectRetired()
    {
        const auto now = epoch.current();

        held.erase (std::remove_if (held.begin(), held.end(),
                                    [now] (const Entry& entry) {
            return entry.retired && (entry.retiredAt % 2 == 0 || entry.retiredAt != now);
                    }),
                    held.end());
    }

    /** Writer: the replaced objects still kept for a pass that may read them. */
    int getNumRetired() const
    {
        return (int) std::count_if (held.begin(), held.end(), [] (const Entry& entry) { return entry.retired; });
    }

private:
    struct Entry
    {
        std::shared_ptr<const Object> object;
        bool retired = false;
        std::uint64_t retiredAt = 0;   // the epoch when a newer object replaced it
    };

    const ReadEpoch& epoch;
    std::atomic<const Object*> latest { nullptr };
    std::atomic<std::uint64_t> numPublished { 0 };
    std::vector<Entry> held;   // the latest object among them
};
