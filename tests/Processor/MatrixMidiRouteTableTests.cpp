/*
 * Checks how note routes between blocks are built from the 64 global matrix rows and the list of
 * block ids, and how they are read back. Each test writes rows, builds, then asks for the routes
 * of a source block and note, the mask of a source's targets or the number of routes. Rows and ids
 * are only inputs, so an edit reaches the table with the next build. Tables built before and after
 * an edit are also compared, to find targets a source has lost.
 */
#include <gtest/gtest.h>

#include "Engine/MatrixTargets.h"
#include "Processor/MatrixMidiRouteTable.h"
#include "Model/MatrixVocabulary.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace
{
    using Rows = std::array<MatrixRow, 64>;

    /** A global row that plays the notes of block `source` on block `target`, both by index. */
    void setNoteRoute (MatrixRow& row, int source, int target, int detail = MatrixSource::noteDetailAny,
                       int amount = 100, int rangeMin = 21, int rangeMax = 108)
    {
        // Starting from a default row clears the block ids and flags an earlier case left, so the
        // indices alone name the blocks until a test sets an id.
        row = MatrixRow();
        row.sourceId = MatrixSource::firstPatternNote + source;
        row.sourceDetailId = detail;
        row.destinationId = MatrixDestination::firstBlockMidiIn + target;
        row.amount = amount;
        row.rangeMin = rangeMin;
        row.rangeMax = rangeMax;
    }

    // The ids are distinct and far from any index, so an id taken for a place would show: the
    // block at place 4 has id 5000 + 4 * 7 = 5028, and none has 99.
    std::vector<juce::int64> makeIds (int count)
    {
        std::vector<juce::int64> ids;

        for (int i = 0; i < count; ++i)
            ids.push_back (5000 + i * 7);

        return ids;
    }

    struct RouteTableBuild : ::testing::Test
    {
        std::unique_ptr<Rows> rows = std::make_unique<Rows>();
        std::vector<juce::int64> ids = makeIds (8);
        MatrixMidiRouteTable table;

        void build() { buildMatrixMidiRouteTable (table, *rows, ids); }

        /** The source notes of `source` that have at least one route. */
        std::set<int> routedNotes (int source) const
        {
            std::set<int> notes;

            for (int note = 0; note < 128; ++note)
                if (! table.getRoutes (source, note).empty())
                    notes.insert (note);

            return notes;
        }

        std::set<int> allNotes() const
        {
            std::set<int> notes;

            for (int note = 0; note < 128; ++note)
                notes.insert (note);

            return notes;
        }
    };
}

TEST_F (RouteTableBuild, TheSourceDetailChoosesTheNotesAndANoteDetailRoutesAtFullDepth)
{
    std::set<int> pitchClass4;

    for (int note = 4; note < 128; note += 12)
        pitchClass4.insert (note);

    struct Case
    {
        const char* name;
        int detail;
        int amount;
        std::set<int> notes;
        // The amount expected in the entry: 100 where the detail is any note, one note or a pitch
        // class, whatever the row says, and the row's own amount otherwise.
        int storedAmount;
    };

    // A detail of 1000 + n picks note n, and 2000 + p the notes of pitch class p. 1128 and 2012
    // lie just past those groups and act like detail 5: all notes route and the amount is kept.
    const Case cases[] {
        { "any note", 1, 30, allNotes(), 100 },
        { "note 60", 1060, -40, { 60 }, 100 },
        { "note 0", 1000, 30, { 0 }, 100 },
        { "note 127", 1127, 30, { 127 }, 100 },
        { "pitch class 4", 2004, 30, pitchClass4, 100 },
        { "pitch class 11", 2011, 30, { 11, 23, 35, 47, 59, 71, 83, 95, 107, 119 }, 100 },
        { "another detail keeps the amount", 5, -40, allNotes(), -40 },
        { "past the last note detail", 1128, 70, allNotes(), 70 },
        { "past the last pitch class", 2012, 70, allNotes(), 70 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setNoteRoute ((*rows)[10], 1, 3, c.detail, c.amount);
        build();

        EXPECT_EQ (routedNotes (1), c.notes);
        EXPECT_EQ (table.getNumRoutes(), (int) c.notes.size());
        EXPECT_EQ (table.getTargetMask (1), juce::uint64 { 1 } << 3);

        for (const auto note : c.notes)
        {
            const auto routes = table.getRoutes (1, note);
            ASSERT_EQ (routes.size(), 1);
            EXPECT_EQ (routes[0], (MatrixRouteEntry { 3, c.storedAmount, 21, 108 }));
        }
    }
}

TEST_F (RouteTableBuild, RowsThatCannotRouteBetweenTwoListedBlocksAddNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (MatrixRow&)> change;
        // Length of the id list. With 70, blocks exist at places 64 and up, for which the 64-bit
        // target mask has no bit.
        int numBlocks;
    };

    const Case cases[] {
        { "a block to itself", [] (MatrixRow& r) { setNoteRoute (r, 2, 2); }, 8 },
        { "a block to itself by id, whatever the indices say", [this] (MatrixRow& r) {
             // The indices name two different blocks, but both ids resolve to place 4, and the ids
             // win.
             setNoteRoute (r, 1, 2);
             r.sourceBlockId = r.destinationBlockId = ids[4];
         },
          8 },
        { "a block to itself once its id is found", [this] (MatrixRow& r) {
             // The source id resolves to place 2, which the target's index names too, so a self
             // route can only be recognised after the ids are looked up.
             setNoteRoute (r, 0, 2);
             r.sourceBlockId = ids[2];
         },
          8 },
        { "a source at index 64", [] (MatrixRow& r) { setNoteRoute (r, 64, 1); }, 70 },
        { "a target at index 64", [] (MatrixRow& r) { setNoteRoute (r, 1, 64); }, 70 },
        { "a source id at index 65", [this] (MatrixRow& r) { setNoteRoute (r, 1, 2); r.sourceBlockId = ids[65]; }, 70 },
        { "a source index past the list", [] (MatrixRow& r) { setNoteRoute (r, 8, 1); }, 8 },
        { "a source id no block holds", [] (MatrixRow& r) { setNoteRoute (r, 1, 2); r.sourceBlockId = 99; }, 8 },
        { "a target id no block holds", [] (MatrixRow& r) { setNoteRoute (r, 1, 2); r.destinationBlockId = 99; }, 8 },
        { "a switched-off row", [] (MatrixRow& r) { setNoteRoute (r, 1, 2); r.enabled = false; }, 8 },
        { "no amount without a note detail", [] (MatrixRow& r) { setNoteRoute (r, 1, 2, 5, 0); }, 8 },
        { "a controller source", [] (MatrixRow& r) {
             setNoteRoute (r, 1, 2);
             r.sourceId = MatrixSource::midiCc;
         },
          8 },
        { "a pattern's controller lane", [] (MatrixRow& r) {
             setNoteRoute (r, 1, 2);
             r.sourceId = MatrixSource::firstPatternCc + 100;
         },
          8 },
        { "another destination", [] (MatrixRow& r) {
             setNoteRoute (r, 1, 2);
             r.destinationId = MatrixDestination::velocity;
             r.eventChoiceCount = 1;
         },
          8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The list has to be set before the change runs, because the changes read it: ids[65]
        // exists only once there are 70 entries.
        ids = makeIds (c.numBlocks);
        *rows = Rows();
        c.change ((*rows)[0]);
        build();

        EXPECT_EQ (table.getNumRoutes(), 0);

        for (int source = 0; source < 64; ++source)
            EXPECT_EQ (table.getTargetMask (source), 0u) << source;
    }
}

TEST_F (RouteTableBuild, BlockIdsNameTheBlocksBeforeTheIndicesInTheRow)
{
    // The indices say 0 -> 1; the ids name the blocks now at 4 and 6.
    setNoteRoute ((*rows)[0], 0, 1, 1060);
    (*rows)[0].sourceBlockId = ids[4];
    (*rows)[0].destinationBlockId = ids[6];

    // An id on one end only: the other end reads its index.
    setNoteRoute ((*rows)[1], 2, 5, 1061);
    (*rows)[1].destinationBlockId = ids[3];

    build();

    EXPECT_EQ (routedNotes (4), (std::set<int> { 60 }));
    EXPECT_EQ (table.getRoutes (4, 60)[0].targetBlock, 6);
    EXPECT_EQ (table.getRoutes (2, 61)[0].targetBlock, 3);
    // Row 0's source index names block 0, but its id overrules that, so nothing starts there.
    EXPECT_EQ (table.getTargetMask (0), 0u);
    EXPECT_EQ (table.getTargetMask (4), juce::uint64 { 1 } << 6);
    EXPECT_EQ (table.getTargetMask (2), juce::uint64 { 1 } << 3);
}

TEST_F (RouteTableBuild, RangesAreKeptWithinThePianoKeysAndOrdered)
{
    struct Case
    {
        int rangeMin, rangeMax, low, high;
    };

    // Both ends are brought into 21 to 108 and the lower goes first: 200 and -5 become 108 and 21,
    // stored as 21..108, while 10 and 15 both lie below the keys and collapse to 21..21.
    const Case cases[] {
        { 108, 21, 21, 108 },
        { 72, 48, 48, 72 },
        { 0, 127, 21, 108 },
        { 200, -5, 21, 108 },
        { 10, 15, 21, 21 },
        { 60, 60, 60, 60 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rangeMin) + ".." + juce::String (c.rangeMax));
        setNoteRoute ((*rows)[0], 0, 1, 1, 100, c.rangeMin, c.rangeMax);
        build();

        // The range does not filter the source notes, so note 40 has its entry even when the range
        // is 60..60.
        const auto& entry = table.getRoutes (0, 40)[0];
        EXPECT_EQ (entry.rangeLow, c.low);
        EXPECT_EQ (entry.rangeHigh, c.high);
    }
}

TEST_F (RouteTableBuild, RoutesOfOneNoteKeepTheGlobalRowOrder)
{
    // Rows 5, 9 and 30 route block 0's notes; the other sources' rows lie between them.
    setNoteRoute ((*rows)[5], 0, 1, 1, 100, 48, 72);
    setNoteRoute ((*rows)[7], 2, 1);
    setNoteRoute ((*rows)[9], 0, 3, 2000, 100, 60, 60);
    // Detail 5 lets the negative amount through to the entry; with detail 1 it would be stored as
    // 100.
    setNoteRoute ((*rows)[30], 0, 1, 5, -100);
    build();

    const auto routes = table.getRoutes (0, 24);
    ASSERT_EQ (routes.size(), 3);
    EXPECT_EQ (routes[0], (MatrixRouteEntry { 1, 100, 48, 72 }));
    EXPECT_EQ (routes[1], (MatrixRouteEntry { 3, 100, 60, 60 }));
    EXPECT_EQ (routes[2], (MatrixRouteEntry { 1, -100, 21, 108 }));

    // Note 25 is not pitch class 0: row 9 leaves it.
    ASSERT_EQ (table.getRoutes (0, 25).size(), 2);
    EXPECT_EQ (table.getRoutes (0, 25)[1].amount, -100);

    // A reader moves the note of one target through its routes in turn: note 21
    // goes to 48 first, which the reversed full range then sends to 81.
    int note = 21;

    // Note 21 is of pitch class 9, so only rows 5 and 30 apply. Row 5 sends the lowest key to the
    // low end of 48..72. 48 is 27 keys above 21, and amount -100 turns that into 27 below 108,
    // which is 81. In the opposite order 21 would go to 108 and then to 72.
    for (const auto& entry : table.getRoutes (0, 21))
        if (entry.targetBlock == 1)
            note = mapKeyPositionToRange (note, entry);

    EXPECT_EQ (note, 81);

    EXPECT_EQ (table.getTargetMask (0), (juce::uint64 { 1 } << 1) | (juce::uint64 { 1 } << 3));
    EXPECT_EQ (table.getTargetMask (2), juce::uint64 { 1 } << 1);
    // Rows 5, 7, 9 and 30 in turn, counted per source note: pitch class 0 has eleven notes, 0 to
    // 120, and the other rows route all 128.
    EXPECT_EQ (table.getNumRoutes(), 128 + 11 + 128 + 128);
}

TEST_F (RouteTableBuild, ARebuildReplacesWhatTheTableHeld)
{
    setNoteRoute ((*rows)[0], 0, 1);
    build();
    ASSERT_EQ (table.getNumRoutes(), 128);

    setNoteRoute ((*rows)[0], 2, 3, 1070);
    build();

    EXPECT_EQ (table.getNumRoutes(), 1);
    // Note 70 was routed from block 0 by the first build, so an entry left behind would show here.
    EXPECT_TRUE (table.getRoutes (0, 70).empty());
    EXPECT_EQ (table.getTargetMask (0), 0u);
    EXPECT_EQ (table.getRoutes (2, 70).size(), 1);
}

TEST_F (RouteTableBuild, ATargetIsDroppedWhenItsSourceRoutesToItNoMoreWhereverTheBlocksMoved)
{
    // Blocks 0 -> 1 and 2 -> 3 by id; block 0 also routes to block 5.
    const auto routeByIds = [this] (MatrixRow& row, int source, int target) {
        // This resets the row, so the ids have to be set after it. They let the row follow its
        // blocks when the list is reordered.
        setNoteRoute (row, source, target);
        row.sourceBlockId = ids[(size_t) source];
        row.destinationBlockId = ids[(size_t) target];
    };

    routeByIds ((*rows)[0], 0, 1);
    routeByIds ((*rows)[1], 2, 3);
    routeByIds ((*rows)[2], 0, 5);
    build();
    const auto before = std::make_unique<MatrixMidiRouteTable> (table);

    const auto bit = [] (int place) { return juce::uint64 { 1 } << place; };

    struct Case
    {
        const char* edit;
        std::function<void (Rows&, std::vector<juce::int64>&)> apply;
        // The bits are places in the edited list, not in the original one.
        juce::uint64 dropped;
    };

    // Routes are matched by block id, not by place, so reversing the list moves every block and
    // drops nothing. Erasing block 2 ends its route to block 3, which has moved up to place 2 by
    // then.
    const std::vector<Case> cases {
        { "nothing", [] (Rows&, std::vector<juce::int64>&) {}, 0 },
        { "a range edited", [] (Rows& r, std::vector<juce::int64>&) { r[0].rangeMin = 60; }, 0 },
        { "the list reversed", [] (Rows&, std::vector<juce::int64>& i) { std::reverse (i.begin(), i.end()); }, 0 },
        { "a row removed", [] (Rows& r, std::vector<juce::int64>&) { r[1] = MatrixRow(); }, bit (3) },
        { "a row sent elsewhere", [&] (Rows& r, std::vector<juce::int64>&) { routeByIds (r[0], 0, 4); }, bit (1) },
        { "a row removed, the list reversed", [] (Rows& r, std::vector<juce::int64>& i) {
              // This row led from block 0 to block 5, which sits at place 7 - 5 = 2 after the
              // reversal.
              r[2] = MatrixRow();
              std::reverse (i.begin(), i.end()); }, bit (2) },
        { "the source gone, its target one place up", [] (Rows&, std::vector<juce::int64>& i) { i.erase (i.begin() + 2); }, bit (2) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        auto editedRows = std::make_unique<Rows> (*rows);
        auto editedIds = ids;
        c.apply (*editedRows, editedIds);

        MatrixMidiRouteTable after;
        buildMatrixMidiRouteTable (after, *editedRows, editedIds);
        EXPECT_EQ (after.targetsDroppedSince (*before), c.dropped);
    }
}

TEST_F (RouteTableBuild, LookingUpRoutesNeverAllocates)
{
    // Each row leads from one of eight blocks to the next, with 7 wrapping to 0, so every source
    // has eight rows to one target. From row 44 on the range ends cross (65 and 64) and the build
    // has to order them.
    for (int row = 0; row < 64; ++row)
        setNoteRoute ((*rows)[(size_t) row], row % 8, (row + 1) % 8, 1, 100, 21 + row, 108 - row);

    build();

    int found = 0;
    juce::uint64 masks = 0;
    velto::test::AllocationCounter counter;

    // Goes one step past each end of the sources and notes. Those lookups must come back empty
    // instead of reading outside the table, and the totals below show that they add nothing.
    for (int source = -1; source <= 64; ++source)
    {
        masks |= table.getTargetMask (source);

        for (int note = -1; note <= 128; ++note)
            for (const auto& entry : table.getRoutes (source, note))
                found += entry.targetBlock >= 0 ? 1 : 0;
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (found, 64 * 128);
    EXPECT_EQ (masks, 0xffu);
    EXPECT_TRUE (table.getRoutes (-1, 60).empty());
    EXPECT_TRUE (table.getRoutes (64, 60).empty());
    EXPECT_TRUE (table.getRoutes (0, 128).empty());
}
