#include "Engine/MatrixTargets.h"
#include "Processor/Model/PatternBlockState.h"
#include "Processor/Model/SequenceSettings.h"

#include <gtest/gtest.h>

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
        const auto pc = ((c.note % 12) + 12) % 12;

        if (c.transpose)
        {
            s.midiXposeDirBanks[(size_t) pc] = c.tableEntry;
        }
        else
        {
            const auto interval = (pc - std::clamp (c.fundamental, 0, 11) + 12) % 12;

            if (interval == 0)
                s.rootDirectionBank = c.tableEntry;
            else
                s.fixedKnobDirBanks[(size_t) interval - 1] = c.tableEntry;
        }

        EXPECT_EQ (laneForPitchClass (s, PatternRuntimeState(), c.note), c.expected);
    }
}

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
