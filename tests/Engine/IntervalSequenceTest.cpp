/*
 * Pins down how a list of intervals becomes a cycle of pitch classes, and how IntervalSequence
 * stores, names and announces such a list. intervalCycleLength tells how many notes pass before
 * the walk closes, and pitchClassesFromIntervals yields that many classes. The tables cover empty
 * lists, negative steps and overflow.
 */
#include <gtest/gtest.h>

#include "Engine/IntervalSequence.h"

#include <climits>

TEST (IntervalCycle, LengthDependsOnTheSumModuloTwelve)
{
    struct Case
    {
        std::vector<int> intervals;
        int expected;
    };
    // The list repeats until its total is a multiple of 12, and the length is the passes times the
    // list size. For { 5, 5 } the sum 10 needs six passes to reach 60, giving 12 notes.
    const Case cases[] = {
        { {}, 0 },
        { { 2, 2, 1, 2, 2, 2, 1 }, 7 },   // sum 12: one pass
        { { 7 }, 12 },
        { { -5 }, 12 },     // |sum| mod 12 = 5
        { { 3, 3 }, 4 },    // sum 6: two passes
        { { 4, 1 }, 24 },   // sum 5
        { { 4 }, 3 },
        { { -8 }, 3 },
        { { 3, 0, 0 }, 12 },   // sum 3: four passes of three
        { { 5, 5 }, 12 },      // sum 10: six passes of two
        { { 12, -12, 24 }, 3 },
        { { 0 }, 1 },
        { { -6, -6 }, 2 },
        { { INT_MAX, 1 }, 6 },   // the sum wraps to INT_MIN; its magnitude leaves 8
    };

    for (const auto& c : cases)
        EXPECT_EQ (intervalCycleLength (c.intervals), c.expected) << ::testing::PrintToString (c.intervals);
}

TEST (IntervalCycle, PitchClassesWalkTheIntervalsCyclically)
{
    struct Case
    {
        std::vector<int> intervals;
        int start;
        std::vector<int> expected;
    };
    // The start comes first and every later class is reduced to 0..11. From 0, { -13, 1 } goes to
    // -13, which becomes 11, then to 12, which is 0 again and closes the cycle after two notes.
    const Case cases[] = {
        { {}, 5, {} },
        { { 2, 2, 1, 2, 2, 2, 1 }, 0, { 0, 2, 4, 5, 7, 9, 11 } },
        { { 7 }, 0, { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 } },
        { { 3, 3 }, 1, { 1, 4, 7, 10 } },
        { { -5 }, 0, { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 } },
        { { -13, 1 }, 0, { 0, 11 } },   // sum -12: one pass; negative steps stay in 0..11
        { { -1 }, 3, { 3, 2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4 } },
        { { -25 }, 0, { 0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 } },   // -25 leaves 1 below
        { { 1 }, -3, { -3, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8 } },   // a negative start is kept
        { { 4, -16 }, 5, { 5, 9 } },                                // sum -12: one pass
        { { 6 }, 27, { 27, 9 } },                                   // 27 + 6 = 33 leaves 9
    };

    for (const auto& c : cases)
        EXPECT_EQ (pitchClassesFromIntervals (c.intervals, c.start), c.expected)
            << ::testing::PrintToString (c.intervals) << " from " << c.start;
}

TEST (IntervalCycle, StartIsKeptUnreducedAndNamesUseSharps)
{
    const auto classes = pitchClassesFromIntervals ({ 1 }, 14);
    ASSERT_EQ (classes.size(), 12u);
    EXPECT_EQ (classes[0], 14);
    EXPECT_EQ (classes[1], 3);
    EXPECT_EQ (classes[2], 4);

    IntervalSequence sequence;
    sequence.setPitchClasses (classes);
    const auto names = sequence.getNoteNames();
    EXPECT_EQ (names[0], "D");
    EXPECT_EQ (names[1], "D#");
    EXPECT_EQ (names[2], "E");

    // Values of 12 and more are reduced before naming, so 13 reads C#, while both negative values
    // here read C.
    sequence.setPitchClasses ({ -1, 13, 0, -13, 11 });
    EXPECT_EQ (sequence.getNoteNames(), juce::StringArray ({ "C", "C#", "C", "C", "B" }));
}

namespace
{
    struct CountingListener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };
}   // namespace

TEST (IntervalSequenceBroadcast, EverySetNotifiesEvenWithoutAChange)
{
    IntervalSequence sequence;
    CountingListener listener;
    sequence.addChangeListener (&listener);

    EXPECT_TRUE (sequence.getPitchClasses().empty());

    sequence.setPitchClasses ({ 0, 4, 7 });
    // Delivers a pending change message at once, without a running message loop. ChangeBroadcaster
    // merges messages that are still pending, so each set needs its own dispatch to be counted
    // separately.
    sequence.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (sequence.getPitchClasses(), (std::vector<int> { 0, 4, 7 }));

    sequence.setPitchClasses ({ 0, 4, 7 });
    sequence.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 2);

    // Setting the stored list itself is safe and still notifies.
    const auto stored = sequence.getPitchClasses();
    sequence.setPitchClasses (stored);
    sequence.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 3);
    EXPECT_EQ (sequence.getPitchClasses(), stored);

    // The listener is declared after the sequence and is destroyed first, so it is removed while
    // both still exist.
    sequence.removeChangeListener (&listener);
}
