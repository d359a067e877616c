/*
 * Pins the values that freshly made records start with, and the rules for copying rows, handing
 * out ids and editing exclusion lists. The static_asserts act at compile time, before a test can
 * run. The id counters are state shared by the whole process, so tests that use them measure from
 * an id they have just taken instead of expecting fixed numbers. The remaining tests build their
 * own records and do not depend on each other.
 */
#include <gtest/gtest.h>

#include "Model/CompiledPattern.h"
#include "Model/MadrigalState.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Model/PatternBlockState.h"

#include <set>
#include <thread>
#include <type_traits>
#include <vector>

// A matrix row is large: copying one must be written out, never happen by accident.
static_assert (std::is_copy_constructible<MatrixRow>::value, "a deliberate copy is allowed");
// An explicit copy constructor gives this result: MatrixRow b (a) compiles, while MatrixRow b = a
// and passing a row by value do not.
static_assert (! std::is_convertible<const MatrixRow&, MatrixRow>::value, "implicit copies are not");
static_assert (std::is_copy_assignable<MatrixRow>::value, "");
// The copy constructor that C++ generates for a class initialises its members directly, so an
// explicit row copy does not stop a record that holds rows from being copied.
static_assert (std::is_copy_constructible<StepFxPattern>::value, "records holding rows stay copyable");

TEST (MatrixRowRecord, DefaultRowIsEnabledButDoesNothing)
{
    const MatrixRow row;

    EXPECT_TRUE (row.enabled);
    EXPECT_EQ (row.sourceId, 1);
    EXPECT_EQ (row.destinationId, 1);
    EXPECT_EQ (row.rangeMax, 127);
    EXPECT_EQ (row.eventChoiceCount, 0);
    EXPECT_EQ (row.scopeId, 1);
    EXPECT_EQ (row.targetTypeId, 0);

    // Probabilities default to 100 everywhere, also beyond the choices in use.
    EXPECT_EQ (row.eventChoiceProbabilities.front(), 100);
    EXPECT_EQ (row.eventChoiceProbabilities.back(), 100);
    EXPECT_EQ (row.eventChoices.back(), 0);
}

TEST (MatrixRowRecord, FillDefaultChoiceProbabilitiesFillsAllEntries)
{
    std::array<int, MatrixRow::maxEventChoices> table {};
    // The pointer form is given no length, so the caller must provide room for maxEventChoices
    // entries.
    fillDefaultChoiceProbabilities (table.data());

    for (int p : table)
        ASSERT_EQ (p, 100);

    // Starting from 3 makes sure the array overload really writes; the table already held 100 from
    // the call above.
    table.fill (3);
    fillDefaultChoiceProbabilities (table);
    EXPECT_EQ (table[1023], 100);

    fillDefaultChoiceProbabilities (nullptr);   // no table, no crash
}

TEST (MatrixRowRecord, DeliberateCopiesAndContainersKeepEveryEntry)
{
    // Index 1023 is the last of the 1024 entries, so a copy that covers just the choices in low
    // positions would show. The row then passes through copy construction, assignment and a copy
    // of the whole vector in turn, and the marks are read from the end of that chain.
    std::vector<MatrixRow> rows (2);
    rows[0].eventChoiceCount = MatrixRow::maxEventChoices;
    rows[0].eventChoices[1023] = 42;
    rows[0].eventChoiceProbabilities[1023] = 7;
    rows[0].targetZoneBlocks[3] = 99;

    const MatrixRow copy (rows[0]);
    rows[1] = copy;
    const auto grown = rows;

    EXPECT_EQ (grown[1].eventChoiceCount, 1024);
    EXPECT_EQ (grown[1].eventChoices[1023], 42);
    EXPECT_EQ (grown[1].eventChoiceProbabilities[1023], 7);
    EXPECT_EQ (grown[1].targetZoneBlocks[3], 99);
}

TEST (IdCounters, FreshIdsAreUniqueAcrossThreadsAndNeverZero)
{
    constexpr int perThread = 500;
    std::vector<std::vector<juce::int64>> taken (4);
    std::vector<std::thread> threads;

    // The outer vector has its full size before the first thread starts, so the captured
    // references stay valid. Each thread appends to its own list, which leaves the id counter as
    // the only thing they share.
    for (auto& list : taken)
        threads.emplace_back ([&list] {
            for (int i = 0; i < perThread; ++i)
                list.push_back (takeNextBlockId());
        });

    for (auto& t : threads)
        t.join();

    // The set drops duplicates, so one id handed out twice gives fewer than 4 x 500 = 2000
    // entries. It is also sorted, so testing its first element against zero covers the others.
    std::set<juce::int64> unique;

    for (const auto& list : taken)
        unique.insert (list.begin(), list.end());

    EXPECT_EQ (unique.size(), (size_t) (4 * perThread));
    EXPECT_GT (*unique.begin(), 0);
}

TEST (IdCounters, RaisingMakesLaterIdsSkipInstalledOnesButNeverLowers)
{
    struct Counter
    {
        juce::int64 (*take)() noexcept;
        void (*raise) (juce::int64) noexcept;
    };

    for (const auto& counter : { Counter { takeNextBlockId, raiseBlockIdCounter },
                                 Counter { takeNextMadrigalId, raiseMadrigalIdCounter } })
    {
        // Other tests may have taken ids already, so the expected numbers are all relative to this
        // one.
        const auto base = counter.take();

        // Raising names an id already in use, so the next one taken is one higher: after base + 12
        // comes base + 13.
        counter.raise (base + 7);
        counter.raise (base + 12);
        EXPECT_EQ (counter.take(), base + 13);

        counter.raise (base + 3);   // already above: unchanged
        EXPECT_EQ (counter.take(), base + 14);

        // No id can follow the largest int64, so this raise must leave the counter alone. Had it
        // been accepted, the smaller raise to base + 20 would be ignored and the next id could not
        // be base + 21.
        counter.raise (std::numeric_limits<juce::int64>::max());   // no overflow
        counter.raise (base + 20);
        EXPECT_EQ (counter.take(), base + 21);
    }
}

TEST (MidiPoolRecords, DefaultPoolsAreNamedAndSendNothingToTheHost)
{
    const auto pools = makeDefaultMidiPools();

    for (size_t i = 0; i < pools.size(); ++i)
    {
        EXPECT_EQ (pools[i].name, "Pool " + juce::String ((int) i + 1));
        EXPECT_EQ (pools[i].midiOutChannel, 18);
        EXPECT_TRUE (pools[i].sources.empty());
        EXPECT_EQ (pools[i].sourceExternalChannelMask, 0);
    }

    // A plain record has no name, so the "Pool 1", "Pool 2" names come from makeDefaultMidiPools.
    EXPECT_TRUE (MidiPoolState().name.isEmpty());
}

TEST (MadrigalRecords, TheInputAndOutputSettersEditTheirOwnExclusionList)
{
    using Setter = void (MadrigalState::*) (juce::int64, bool);
    using List = std::vector<juce::int64> MadrigalState::*;

    const std::pair<Setter, List> setters[] {
        { &MadrigalState::setReceivesMadrigalInput, &MadrigalState::inputExcluded },
        { &MadrigalState::setUsesMadrigalOutput, &MadrigalState::outputExcluded },
    };

    for (const auto& [set, list] : setters)
    {
        MadrigalState madrigal;
        // The list that this setter must not touch; it has to be empty at the end, which catches a
        // setter wired to the wrong member.
        const auto other = list == &MadrigalState::inputExcluded ? &MadrigalState::outputExcluded : &MadrigalState::inputExcluded;

        (madrigal.*set) (5, false);
        (madrigal.*set) (5, false);   // listed once only
        (madrigal.*set) (9, false);
        (madrigal.*set) (0, false);   // zero ids are ignored
        // The lists hold exclusions, so the flag works in reverse: false adds the id and true
        // removes it. Ids keep the order in which they were added.
        EXPECT_EQ (madrigal.*list, (std::vector<juce::int64> { 5, 9 }));

        (madrigal.*set) (5, true);
        (madrigal.*set) (4, true);   // not listed: nothing to do
        EXPECT_EQ (madrigal.*list, (std::vector<juce::int64> { 9 }));
        EXPECT_TRUE ((madrigal.*other).empty());
    }

    MadrigalState madrigal;
    EXPECT_EQ (madrigal.midiInChannel, -1);
    EXPECT_EQ (madrigal.midiOutChannel, 1);
}

TEST (BlockRecords, DefaultBlockAndRuntimeState)
{
    PatternBlockState block;
    EXPECT_EQ (block.noteMin, 21);
    EXPECT_EQ (block.noteMax, 108);
    EXPECT_EQ (block.laneIndex, 0);
    EXPECT_TRUE (block.active);
    EXPECT_EQ (block.patternType, patternTypeOrdinary);
    EXPECT_EQ (block.internalMidiSourceBlock, -1);

    // All three values differ from the defaults, so reset() has to restore each one, and to -1, 60
    // and 1, not to zeros.
    block.runtimeState = { 64, 61, 9 };
    block.runtimeState.reset();
    EXPECT_EQ (block.runtimeState.currentNote, -1);
    EXPECT_EQ (block.runtimeState.referenceNote, 60);
    EXPECT_EQ (block.runtimeState.stepCount, 1);
}

TEST (CompiledRecords, DefaultsOfAnEmptyPattern)
{
    // A const object without an initialiser compiles only if the type sets its own members,
    // through default member initialisers or a constructor.
    const CompiledPattern pattern;

    EXPECT_TRUE (pattern.steps.compiledSteps.empty());
    EXPECT_EQ (pattern.steps.startNote, -1);
    EXPECT_EQ (pattern.steps.cycleLength, 0);
    EXPECT_FALSE (pattern.steps.directionEnabled);
    EXPECT_EQ (pattern.steps.directionCount, 0);

    for (int offset : pattern.steps.directionOffsets)
        EXPECT_EQ (offset, 1);

    EXPECT_EQ (pattern.bankIndex, 0);
    EXPECT_EQ (pattern.matrixBankIndex, -1);
    EXPECT_EQ (pattern.bankMode, 1);

    for (const auto& pair : pattern.scalarSnapshot.pairs)
    {
        EXPECT_EQ (pair.destinationId, 1);
        EXPECT_EQ (pair.value, 0);
    }

    for (const auto& entry : pattern.cadenceSnapshot.entries)
    {
        EXPECT_EQ (entry.sourceId, 1);
        EXPECT_EQ (entry.eventCount, 1);
        EXPECT_EQ (entry.rangeMax, 127);
    }

    const CompiledStep step;
    EXPECT_EQ (step.velocity, 100);
    EXPECT_EQ (step.gate, -1.0f);
    EXPECT_FALSE (step.hasChanceValues);
    EXPECT_EQ (step.arpMsOverride, 1001);
    EXPECT_EQ (step.ccLanes[11].ccValue, 64);
}
