#include <gtest/gtest.h>

#include "Engine/Realtime/Published.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace
{
    struct Table
    {
        explicit Table (int v) : value (v) { cells.fill (v); }

        int value;
        std::array<int, 64> cells {};
    };

    std::shared_ptr<const Table> makeTable (int value) { return std::make_shared<const Table> (value); }
}

// When a replaced object may go: kept while the pass that could have read it runs, freed once
// that pass has ended, or at once when no pass ran as it was replaced.
TEST (Published, KeepsAReplacedObjectOnlyWhileAPassMayReadIt)
{
    struct Case
    {
        const char* what;
        bool passRunsAtReplace;
        bool passEndsBeforeCollect;
        bool freed;
    };

    const Case cases[] = {
        { "no pass running", false, false, true },
        { "the pass still running", true, false, false },
        { "the pass has ended", true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReadEpoch epoch;
        Published<Table> published (epoch);

        auto first = makeTable (1);
        std::weak_ptr<const Table> firstWatch = first;
        published.publish (std::move (first));

        if (c.passRunsAtReplace)
        {
            epoch.beginRead();
            EXPECT_EQ (published.get()->value, 1);
        }

        published.publish (makeTable (2));
        EXPECT_EQ (published.get()->value, 2);

        if (c.passRunsAtReplace && c.passEndsBeforeCollect)
            epoch.endRead();

        published.collectRetired();
        EXPECT_EQ (firstWatch.expired(), c.freed);
        EXPECT_EQ (published.getNumRetired(), c.freed ? 0 : 1);

        if (c.passRunsAtReplace && ! c.passEndsBeforeCollect)
        {
            // A pass that began after the replacement (here: the next one) never holds it.
            epoch.endRead();
            epoch.beginRead();
            published.collectRetired();
            EXPECT_TRUE (firstWatch.expired());
            epoch.endRead();
        }
    }
}

TEST (Published, StartsWithTheInitialObjectOrNothing)
{
    ReadEpoch epoch;
    Published<Table> empty (epoch);
    Published<Table> initial (epoch, makeTable (7));

    EXPECT_EQ (empty.get(), nullptr);
    ASSERT_NE (initial.get(), nullptr);
    EXPECT_EQ (initial.get()->value, 7);
}

// A writer publishes and collects as fast as it can while a reader reads the latest in passes,
// as the audio thread does. The reader must only ever see whole, live objects, never an older
// one than it saw before; under ThreadSanitizer an object freed while a pass could read it
// shows as a race between its destructor and the reader.
TEST (PublishedThreads, ReaderSeesOnlyWholeLiveObjectsWhileTheWriterReplacesThem)
{
    struct Checked
    {
        explicit Checked (int v) : value (v) { cells.fill (v); }
        ~Checked() { cells.fill (-1); }

        int value;
        std::array<int, 32> cells {};
    };

    ReadEpoch epoch;
    Published<Checked> published (epoch, std::make_shared<const Checked> (0));
    constexpr int publishes = 20000;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&] {
        for (int i = 1; i <= publishes; ++i)
        {
            published.publish (std::make_shared<const Checked> (i));
            published.collectRetired();
        }

        writerDone = true;
    });

    int lastSeen = 0, torn = 0, wentBack = 0;
    long long passes = 0;

    while (! writerDone.load() || lastSeen < publishes)
    {
        epoch.beginRead();
        const auto* object = published.get();

        // Read it twice within the pass: a replacement meanwhile must not free it.
        for (int repeat = 0; repeat < 2; ++repeat)
            for (auto cell : object->cells)
                torn += cell != object->value ? 1 : 0;

        wentBack += object->value < lastSeen ? 1 : 0;
        lastSeen = object->value;
        epoch.endRead();
        ++passes;
    }

    writer.join();
    published.collectRetired();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (wentBack, 0);
    EXPECT_EQ (lastSeen, publishes);
    EXPECT_EQ (published.getNumRetired(), 0) << "with no pass running every replaced object goes";
    EXPECT_GT (passes, 0);
}
