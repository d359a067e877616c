/*
 * These tests drive the engine's hand-over points from one thread: the polled playback snapshot,
 * the note queue, the command queue and the table of sounding notes. Values are posted through the
 * public calls, then read back by draining or polling, so each check sees what the reading side
 * would get. PlaybackEngineProbe reaches into internal state where no public call is used.
 * Out-of-range input is expected to be limited or sent to a fallback, and full containers to
 * report it through their return value.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"

using namespace velto::test;

TEST (PlaybackEngineSnapshot, FreshEngineIsStoppedAndPollsOnlyOnChange)
{
    auto engine = makeEngine (true);
    int counter = -1;
    // The nines are a value no expected result contains, so a field that pollSnapshot left
    // unwritten would show up in the comparison.
    int out[7] { 9, 9, 9, 9, 9, 9, 9 };

    ASSERT_TRUE (engine->pollSnapshot (counter, out));
    EXPECT_EQ (std::vector<int> (out, out + 7), (std::vector<int> { 0, -1, -1, -1, -1, -1, -1 }));
    // The first poll brought counter up to date, so the same snapshot is not delivered twice.
    EXPECT_FALSE (engine->pollSnapshot (counter, out));

    install (*engine, makeSequence (3), false);
    PlaybackEngineProbe::steps (*engine).compiledSteps[1].entryColumn = 4;
    // An index of 9 lies above the range and must come out as 4 in the sixth field.
    PlaybackEngineProbe::steps (*engine).compiledSteps[1].alternateIndex = 9;
    engine->reportStep (61, 1, -1);

    ASSERT_TRUE (engine->pollSnapshot (counter, out));
    // state, note, step, source, entry column, alternative (limited to 1..4), clock (step mod step count)
    EXPECT_EQ (std::vector<int> (out, out + 7), (std::vector<int> { 1, 61, 1, 1, 4, 4, 0 }));

    // A silent step changes the state to 2 but leaves the note, step and source of the last played
    // step in place.
    engine->reportSilentStep (40);
    ASSERT_TRUE (engine->pollSnapshot (counter, out));
    EXPECT_EQ (std::vector<int> (out, out + 7), (std::vector<int> { 2, 61, 1, 1, 4, 4, 0 }));
}

TEST (PlaybackEngineQueues, NotesKeepTheirChannelOrFallBackToOne)
{
    struct Case
    {
        int channel;
        int expected;
    };
    // Channels 1 to 18 pass unchanged, including 17 and 18 above the MIDI range. The cases 0, 19
    // and -3 sit just outside or well below it and become 1.
    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 16, 16 }, { 17, 17 }, { 18, 18 }, { 19, 1 }, { -3, 1 } };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        // Note 200 is limited to 127 and velocity -5 to 0. The tracked note must follow the
        // limited value, and velocity 0 must not turn the event into a note-off.
        engine->queueNote (true, 200, -5, c.channel, 3, true, true);
        const auto events = drainNoteQueue (*engine);

        ASSERT_EQ (events.size(), 1u) << c.channel;
        EXPECT_EQ (events[0].channel, c.expected) << c.channel;
        EXPECT_EQ (events[0].type, EngineMidiEvent::noteOnType);
        EXPECT_EQ (events[0].data1, 127);
        EXPECT_EQ (events[0].trackedNote, 127);
        EXPECT_EQ (events[0].data2, 0);
        EXPECT_EQ (events[0].sourceId, 3);
        EXPECT_TRUE (events[0].tracked && events[0].report && events[0].untransposed);
    }
}

TEST (PlaybackEngineQueues, ControllersGoToTheMatrixOrTheQueue)
{
    auto engine = makeEngine (true);
    // With an offset of 4, both values that reach the matrix are reported for lane 4, whichever
    // channel they came with.
    engine->setMatrixLaneOffset (4);
    std::vector<std::pair<int, int>> matrix;
    engine->onMatrixController = [&] (int lane, int value) { matrix.emplace_back (lane, value); };

    engine->queueCc (128, 300, 5);   // the pattern's matrix value
    engine->queueCc (7, 50, 17);     // channel 17 feeds the matrix too
    engine->queueCc (7, 50, 18);     // no output
    engine->queueCc (-3, 64, 40);    // clamped controller, channel falls back to 1

    EXPECT_EQ (matrix, (std::vector<std::pair<int, int>> { { 4, 127 }, { 4, 50 } }));

    const auto events = drainNoteQueue (*engine);
    // Four calls leave one queued event: two went to the matrix and the one on channel 18 went
    // nowhere.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].type, EngineMidiEvent::controllerType);
    EXPECT_EQ (events[0].data1, 0);
    EXPECT_EQ (events[0].data2, 64);
    EXPECT_EQ (events[0].channel, 1);
    EXPECT_FALSE (events[0].tracked || events[0].report);
}

TEST (PlaybackEngineQueues, PitchBendSplitsIntoTwoSevenBitHalves)
{
    struct Case
    {
        int value;
        int low;
        int high;
    };
    // The bend is centred by adding 8192 and limited to 0..16383 before the split. So 0 becomes
    // 8192, which is 64 * 128 + 0, and 1 becomes 8193 with low half 1. The value 9000 would exceed
    // the range and ends at 16383, giving 127 and 127.
    const Case cases[] = { { -9000, 0, 0 }, { 9000, 127, 127 }, { 0, 0, 64 }, { -8192, 0, 0 }, { 1, 1, 64 } };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        engine->queuePitchBend (c.value, 3);
        // Channel 17 must add nothing to the queue, which the count of one event below confirms.
        engine->queuePitchBend (c.value, 17);
        const auto events = drainNoteQueue (*engine);

        ASSERT_EQ (events.size(), 1u) << c.value;
        EXPECT_EQ (events[0].type, EngineMidiEvent::pitchWheelType);
        EXPECT_EQ (events[0].data1, c.low) << c.value;
        EXPECT_EQ (events[0].data2, c.high) << c.value;
    }
}

TEST (PlaybackEngineQueues, ClearingDropsOnlyWhatWasWaiting)
{
    auto engine = makeEngine (true);
    engine->queueNote (true, 60, 100, 1, -1, true, false);
    engine->queueNote (true, 61, 100, 1, -1, true, false);
    // The count is set by hand to stand for events already scheduled, so the test can see exactly
    // when they are dropped.
    PlaybackEngineProbe::scheduler (*engine).scheduledCount = 5;

    engine->clearNoteFifo();
    engine->queueNote (true, 62, 100, 1, -1, true, false);

    const auto events = drainNoteQueue (*engine);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].data1, 62);

    // The reading side drops its scheduled events when it next starts a block.
    EXPECT_EQ (PlaybackEngineProbe::scheduler (*engine).scheduledCount, 5);
    engine->applyPendingResets();
    EXPECT_EQ (PlaybackEngineProbe::scheduler (*engine).scheduledCount, 0);

    // A full queue drops new events; after a clear it takes events again.
    for (int i = 0; i < PlaybackEngine::noteQueueSize + 10; ++i)
        engine->queueNote (true, i % 128, 100, 1, -1, false, false);

    // Ten more notes were posted than fit, so draining exactly noteQueueSize shows that the whole
    // capacity is usable and the surplus is lost without an error.
    EXPECT_EQ (drainNoteQueue (*engine).size(), (size_t) PlaybackEngine::noteQueueSize);
}

TEST (EngineCommandQueueTest, HoldsItsCapacityInOrder)
{
    EngineCommandQueue queue;

    for (int i = 0; i < EngineCommandQueue::capacity; ++i)
        ASSERT_TRUE (queue.tryPush ((std::uint8_t) (i & 1)));

    EXPECT_FALSE (queue.tryPush (1));

    std::uint8_t command = 9;
    ASSERT_TRUE (queue.tryPop (command));
    EXPECT_EQ (command, 0);
    // One pop frees exactly one place, so the push that was refused a moment ago now succeeds.
    EXPECT_TRUE (queue.tryPush (1));

    queue.clear();
    EXPECT_FALSE (queue.tryPop (command));

    // Wrapping around many times keeps the order.
    for (int i = 0; i < 1000; ++i)
    {
        // The modulo keeps the value within one byte; without it the comparison would fail from i
        // = 256 on.
        ASSERT_TRUE (queue.tryPush ((std::uint8_t) (i % 251)));
        ASSERT_TRUE (queue.tryPop (command));
        ASSERT_EQ (command, i % 251);
    }
}

TEST (ActiveNoteTableTest, TakesTheBestMatchAndOverwritesTheOldestWhenFull)
{
    auto table = std::make_unique<ActiveNoteTable>();
    ActiveNoteSlot slot;

    table->add (ActiveNoteSlot::sounding (60, 72, 1, -1, ActiveNoteSlot::previewSound, true));   // older, no source
    table->add (ActiveNoteSlot::sounding (60, 73, 1, 7, ActiveNoteSlot::previewSound, true));    // newer, source 7
    table->add (ActiveNoteSlot::sounding (60, 74, 1, 2, ActiveNoteSlot::previewSound, true));

    // The exact source wins over the older entry, and each take removes its entry, which is why
    // the calls below fall through to the next best match.
    ASSERT_TRUE (table->takeNote (60, 7, slot));
    EXPECT_EQ (slot.outputNote, 73);
    ASSERT_TRUE (table->takeNote (60, 5, slot));   // no source 5: the one without a source
    EXPECT_EQ (slot.outputNote, 72);
    ASSERT_TRUE (table->takeNote (60, 5, slot));   // then simply the oldest
    EXPECT_EQ (slot.outputNote, 74);
    EXPECT_FALSE (table->takeNote (60, -1, slot));

    // The output note equals the insertion index, so it tells apart entries that share an input
    // note, such as 0 and 128, which both have input note 0.
    for (int i = 0; i < ActiveNoteTable::capacity; ++i)
        ASSERT_TRUE (table->add (ActiveNoteSlot::sounding (i % 128, i, 1, -1, ActiveNoteSlot::hostMidi, false)));

    // False here means that an older entry was lost, not that the new one was refused: the count
    // stays at capacity.
    EXPECT_FALSE (table->add (ActiveNoteSlot::sounding (100, 5000, 1, -1, ActiveNoteSlot::hostMidi, false)));
    EXPECT_EQ (table->getNumUsed(), ActiveNoteTable::capacity);

    // The first entry (note 0, output 0) was replaced; the oldest note 0 is now the 129th.
    ASSERT_TRUE (table->takeNote (0, -1, slot));
    EXPECT_EQ (slot.outputNote, 128);

    // drainAll gets a bare pointer without a size, so the buffer must have room for a full table.
    std::vector<ActiveNoteSlot> drained (ActiveNoteTable::capacity);
    EXPECT_EQ (table->drainAll (drained.data()), ActiveNoteTable::capacity - 1);
    EXPECT_EQ (table->getNumUsed(), 0);
}
