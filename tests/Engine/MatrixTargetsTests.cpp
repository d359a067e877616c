/*
 * Checks the lookups that turn a note into a lane, a root pitch class or a position in a range,
 * and the remapping of row ends after the list of pattern blocks has changed. A row end names its
 * block twice: by an index packed into the source or destination id, and by a lasting block id.
 * Remapping looks up the block id and rewrites the index, using index 64 for a block that is not
 * found. Several remap tests call it repeatedly on the same rows, because the ids left by one pass
 * are the input of the next.
 */
#include "Engine/MatrixTargets.h"
#include "Model/MatrixRouteEntry.h"
#include "Model/MatrixVocabulary.h"
#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

// With transpose active the bank is read per pitch class; otherwise it is read by the interval
// above the fundamental, with a separate root entry for interval 0. A negative entry gives way to
// the global bank, and the result is held to 0..3.
TEST (MatrixTargets, LaneForPitchClassReadsTheKeyTables)
{
    struct LaneCase
    {
        const char* name;
        bool transpose;
        int fundamental;
        int note;
        int tableEntry;   // written where the note's key reads
        int global;
        int expected;
    };

    const LaneCase cases[] {
        { "Fixed: the fundamental's key reads the root bank", false, 2, 62, 1, 0, 1 },
        { "Fixed: a table entry above 3 gives bank 3", false, 2, 62, 6, 0, 3 },
        { "Fixed: an interval key reads its own entry", false, 2, 66, 2, 0, 2 },
        { "Fixed: an empty entry falls back to the global bank", false, 2, 66, -1, 2, 2 },
        { "Fixed: a global bank out of range is clamped", false, 2, 66, -1, 9, 3 },
        { "Fixed: a fundamental of 14 counts as 11", false, 14, 59, 1, 0, 1 },
        { "Transpose: per pitch class", true, 0, 64, 2, 0, 2 },
        { "Transpose: negative notes wrap to their pitch class", true, 0, -8, 3, 0, 3 },
        { "Transpose: empty entry and negative global give 0", true, 0, 64, -1, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SequenceSettings s;
        s.midiTransposeActive = c.transpose;
        s.fundamentalPC = c.fundamental;
        s.globalDirBankIdx = c.global;
        // In C++ the remainder of a negative number is negative or zero: -8 % 12 is -8. Adding 12
        // and reducing again gives 4, the same pitch class as note 64.
        const auto pc = ((c.note % 12) + 12) % 12;

        if (c.transpose)
        {
            s.midiXposeDirBanks[(size_t) pc] = c.tableEntry;
        }
        else
        {
            // The fundamental is clamped before the subtraction, just as the lookup has to do it:
            // 14 counts as 11, so note 59 has interval 0 and reads the root entry.
            const auto interval = (pc - std::clamp (c.fundamental, 0, 11) + 12) % 12;

            // The interval table has no place for the root, so interval 1 sits at index 0. Note 66
            // over fundamental 2 is interval 4, index 3.
            if (interval == 0)
                s.rootDirectionBank = c.tableEntry;
            else
                s.fixedKnobDirBanks[(size_t) interval - 1] = c.tableEntry;
        }

        EXPECT_EQ (laneForPitchClass (s, PatternRuntimeState(), c.note), c.expected);
    }
}

// Transposing takes the root from the reference note, 67 % 12 = 7, and ignores the fundamental.
// Otherwise the fundamental counts, limited to 11.
TEST (MatrixTargets, EffectiveRootPitchClass)
{
    SequenceSettings s;
    PatternRuntimeState runtime;
    runtime.referenceNote = 67;

    s.midiTransposeActive = true;
    EXPECT_EQ (effectiveRootPitchClass (s, runtime), 7);

    s.midiTransposeActive = false;
    s.fundamentalPC = 4;
    EXPECT_EQ (effectiveRootPitchClass (s, runtime), 4);
    s.fundamentalPC = 20;
    EXPECT_EQ (effectiveRootPitchClass (s, runtime), 11);
}

//==============================================================================
TEST (MatrixTargets, MapKeyPositionToRangePlacesTheKeyAndMovesByTheAmount)
{
    struct Case
    {
        const char* name;
        int note;
        MatrixRouteEntry entry;
        int expected;
    };

    // Its positive counterpart does not fit in an int, so the amount has to be limited before its
    // sign is dropped.
    constexpr int mostNegative = std::numeric_limits<int>::min();

    const Case cases[] {
        { "lowest key to the range's low end", 21, { 0, 100, 48, 72 }, 48 },
        { "highest key to the range's high end", 108, { 0, 100, 48, 72 }, 72 },
        { "the middle key to the middle", 64, { 0, 100, 48, 72 }, 60 },   // 43/87 of 24 = 11.86
        { "a negative amount reverses: lowest to high", 21, { 0, -100, 48, 72 }, 72 },
        { "a negative amount reverses: highest to low", 108, { 0, -100, 48, 72 }, 48 },
        { "amount 0 keeps a low note", 0, { 0, 0, 48, 72 }, 0 },
        { "amount 0 keeps a high note", 127, { 0, 0, 48, 72 }, 127 },
        { "amount 0 keeps a key", 60, { 0, 0, 48, 72 }, 60 },
        { "half way, halves away from zero", 21, { 0, 50, 48, 72 }, 35 },       // 34.5
        { "half way down from above the keys", 127, { 0, 50, 48, 72 }, 100 },   // 99.5
        { "below the keys counts as the lowest key", 0, { 0, 100, 48, 72 }, 48 },
        { "a reversed range is ordered", 21, { 0, 100, 72, 48 }, 48 },
        { "a range past the keys is kept to them", 108, { 0, 100, 0, 127 }, 108 },
        { "a one-key range takes every note", 30, { 0, 100, 60, 60 }, 60 },
        { "more than 100 % moves all the way", 21, { 0, 250, 48, 72 }, 48 },
        { "the most negative amount reverses all the way", 21, { 0, mostNegative, 48, 72 }, 72 },
        { "a note past 127 counts as 127", 300, { 0, 0, 48, 72 }, 127 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (mapKeyPositionToRange (c.note, c.entry), c.expected) << c.name;
}

namespace
{
    struct RowRemap : ::testing::Test
    {
        std::unique_ptr<std::array<MatrixRow, 64>> rows = std::make_unique<std::array<MatrixRow, 64>>();
        // The position in this list is the block's index: id 33 is at index 2 and id 66 at index
        // 5.
        std::vector<juce::int64> ids { 11, 22, 33, 44, 55, 66 };

        MatrixRow& row (int index) { return (*rows)[(size_t) index]; }

        // Index and block id are set separately, so a test can make them disagree or leave the
        // block id at 0 for an end not yet bound.
        void setSource (int index, int sourceId, juce::int64 blockId)
        {
            row (index).sourceId = sourceId;
            row (index).sourceBlockId = blockId;
        }

        void setDestination (int index, int destinationId, juce::int64 blockId)
        {
            row (index).destinationId = destinationId;
            row (index).destinationBlockId = blockId;
        }

        // The id has to be in the list, since erasing the end iterator is undefined. Every block
        // behind the removed one moves down by one index.
        void removeId (juce::int64 id)
        {
            ids.erase (std::find (ids.begin(), ids.end(), id));
        }
    };
}

TEST_F (RowRemap, RowsFollowTheirBlocksAndPointAtIndex64WhenTheBlockIsGone)
{
    setSource (0, 10005, 66);
    setSource (1, 10002, 33);
    setSource (2, 20000 + 500 + 3, 66);   // block 5's lane 4
    setSource (3, 20000 + 200 + 11, 33);
    setDestination (0, 30005, 66);
    setDestination (1, 30002, 33);
    setDestination (2, 30001, 22);

    // Id 66 moves from index 5 to 4, while id 22 at index 1 stays put.
    removeId (33);
    remapMatrixRowEndpoints (*rows, ids, false);

    EXPECT_EQ (row (0).sourceId, 10004);
    EXPECT_EQ (row (1).sourceId, 10064);
    EXPECT_EQ (row (2).sourceId, 20403);
    // Lane sources hold the block index in the hundreds: 20000 + 64 x 100 + 11. The last two
    // digits have to survive, or the lane would be lost while the block is away.
    EXPECT_EQ (row (3).sourceId, 26411);
    EXPECT_EQ (row (0).destinationId, 30004);
    EXPECT_EQ (row (1).destinationId, 30064);
    EXPECT_EQ (row (2).destinationId, 30001);

    // The missing ends keep their ids and find the block again when it returns.
    EXPECT_EQ (row (1).sourceBlockId, 33);
    EXPECT_EQ (row (1).destinationBlockId, 33);

    // The block comes back at the front, not at its old index 2, so the rows can find it only
    // through its id. The insertion also pushes id 66 back to index 5.
    ids.insert (ids.begin(), 33);
    remapMatrixRowEndpoints (*rows, ids, false);

    EXPECT_EQ (row (0).sourceId, 10005);
    EXPECT_EQ (row (1).sourceId, 10000);
    EXPECT_EQ (row (3).sourceId, 20011);
    EXPECT_EQ (row (1).destinationId, 30000);
}

TEST_F (RowRemap, EndsWithoutAnIdTakeTheBlockAtTheirIndexOnlyWhenAskedTo)
{
    struct Case
    {
        const char* name;
        int sourceId;
        bool bind;
        juce::int64 boundId;
        int remapped;
    };

    // Binding reads the index out of the source id and stores the id found there: 10003 is index
    // 3, id 44. Index 9 lies past the six ids, so nothing is bound and the end becomes missing.
    const Case cases[] {
        { "a note source binds", 10003, true, 44, 10003 },
        { "a lane source binds by its block digits", 20207, true, 33, 20207 },
        { "without binding the end is missing", 10003, false, 0, 10064 },
        { "an index past the list stays unbound", 10009, true, 0, 10064 },
        { "a lane source past the list stays unbound", 20907, true, 0, 26407 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setSource (0, c.sourceId, 0);
        remapMatrixRowEndpoints (*rows, ids, c.bind);

        EXPECT_EQ (row (0).sourceBlockId, c.boundId);
        EXPECT_EQ (row (0).sourceId, c.remapped);
    }

    setDestination (1, 30004, 0);
    setDestination (2, 30006, 0);
    remapMatrixRowEndpoints (*rows, ids, true);

    EXPECT_EQ (row (1).destinationBlockId, 55);
    EXPECT_EQ (row (1).destinationId, 30004);
    EXPECT_EQ (row (2).destinationBlockId, 0);
    EXPECT_EQ (row (2).destinationId, 30064);

    // Bound once, the end follows its block from then on.
    removeId (11);
    // Binding is still allowed in this pass, but the stored id 55 goes before the index. Taking
    // the index again would have bound the row to id 66, which is now at index 4.
    remapMatrixRowEndpoints (*rows, ids, true);
    EXPECT_EQ (row (1).destinationId, 30003);
}

// A block id is kept only for ends whose source or destination id refers to a block. Here the
// leftover 44 is cleared on both ends while the ids themselves stay unchanged.
TEST_F (RowRemap, EndsThatNameNoBlockForgetTheirIds)
{
    setSource (0, MatrixSource::midiCc, 44);
    setDestination (0, MatrixDestination::velocity, 44);
    setSource (1, 30002, 44);   // a destination id in the source: no block source
    setDestination (1, 40002, 44);

    remapMatrixRowEndpoints (*rows, ids, true);

    for (int index : { 0, 1 })
    {
        EXPECT_EQ (row (index).sourceBlockId, 0);
        EXPECT_EQ (row (index).destinationBlockId, 0);
    }

    EXPECT_EQ (row (0).sourceId, MatrixSource::midiCc);
    EXPECT_EQ (row (0).destinationId, MatrixDestination::velocity);
    EXPECT_EQ (row (1).sourceId, 30002);
    EXPECT_EQ (row (1).destinationId, 40002);

    // The untouched default rows stay as they were.
    EXPECT_EQ (row (2).sourceId, MatrixSource::none);
    EXPECT_EQ (row (2).destinationId, MatrixDestination::none);
}

TEST_F (RowRemap, ALaneSourceWhoseBlockLiesPastIndex99StaysALaneSource)
{
    // 20000 + 100 x 100 would be a block's MIDI input, which a later remap would
    // take for no block source at all and so lose the id.
    ids.clear();

    for (int i = 0; i < 120; ++i)
        ids.push_back (1000 + i);

    // The packed index 5 is out of date on purpose, as id 1100 stands at index 100. A lane source
    // has only two digits for the block and so falls back to 64, while the note source can hold
    // 100 and becomes 10100.
    setSource (0, 20000 + 100 * 5 + 2, 1000 + 100);
    setSource (1, 10005, 1000 + 100);

    remapMatrixRowEndpoints (*rows, ids, false);
    EXPECT_EQ (row (0).sourceId, 26402);
    EXPECT_EQ (row (0).sourceBlockId, 1000 + 100);
    EXPECT_EQ (row (1).sourceId, 10100);

    // Once the block is back within reach the row points at it again.
    ids.erase (ids.begin(), ids.begin() + 50);
    remapMatrixRowEndpoints (*rows, ids, false);
    EXPECT_EQ (row (0).sourceId, 20000 + 100 * 50 + 2);
    EXPECT_EQ (row (1).sourceId, 10050);
}
