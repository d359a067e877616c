#include <gtest/gtest.h>

#include "Processor/EngineLockGate.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/StepFxRecords.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"
#include "support/LoaderList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Whatever the message thread and the host's thread do while 64 blocks play, they build
// outside the audio lock and only swap under it: how long they hold it then does not
// depend on how many blocks play or how big their patterns are. Time is too noisy to
// assert on a loaded machine, so the work under the lock is counted instead: no heap
// allocation and no free while a thread other than the audio thread holds it (either
// would mean work that grows with the blocks, and on a busy machine an allocator that
// may itself wait), and no write, the system call with which a message posted to the
// message thread wakes it.

namespace
{
    constexpr int numBlocks = 64;
    constexpr int blockSize = 64;

    // Every block takes every note of a narrow range: every note reaches all 64, and the
    // builds made ahead for the host's notes (one per block and note) stay few.
    constexpr int lowest = 56, highest = 63;

    struct SixtyFourPlayingBlocks : ::testing::Test
    {
        SixtyFourPlayingBlocks()
        {
            head.bpm = 200.0;
            processor.setPlayHead (&head);
            processor.prepareToPlay (48000.0, blockSize);
            midi.ensureSize (1 << 16);

            while (processor.getNumBlocks() < numBlocks)
                processor.addBlock (lowest, highest);

            // Rich step lists, and every other block plays its banks.
            for (int i = 0; i < numBlocks; ++i)
            {
                auto& block = *processor.getBlock (i);
                IntervalInputRow row;
                row.semitones = 2;
                block.intervalInput.rows.assign (16, row);
                block.stepFx.midiInputHandling = i % 2;
                processor.recompileWithDefaultRequest (i, false);
            }

            for (const auto note : { 57, 60, 62 })
                processor.receiveNoteOn (note, 100, 1);

            for (int i = 0; i < 8; ++i)
                play();
        }

        void play()
        {
            midi.clear();
            processor.processBlock (audio, midi);
            head.ppq += blockSize * 200.0 / 60.0 / 48000.0;
            processor.handleUpdateNowIfNeeded();
        }

        /** What `operation` does while it holds the lock, over a few rounds with audio blocks
            between them, so that what it leaves for later (held hook calls, builds renewed in
            the next update) is counted too: its allocations and frees, and its writes (a
            message posted to the message thread wakes it with one, a system call). */
        struct UnderLock
        {
            std::size_t allocations = 0, writes = 0;
        };

        UnderLock workUnderLock (const std::function<void()>& operation)
        {
            UnderLock underLock;

            for (int round = 0; round < 3; ++round)
            {
                {
                    const velto::test::AllocationsUnderLock counter (processor.getLock());
                    operation();
                    processor.handleUpdateNowIfNeeded();
                    underLock.allocations += counter.count();
                    underLock.writes += counter.writes();
                }

                play();
            }

            return underLock;
        }

        void expectNothingUnderLock (const char* what, const std::function<void()>& operation)
        {
            const auto underLock = workUnderLock (operation);
            EXPECT_EQ (underLock.allocations, 0u) << what << ": allocations and frees";
            EXPECT_EQ (underLock.writes, 0u) << what << ": writes";
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;
    };
}

TEST_F (SixtyFourPlayingBlocks, NothingIsAllocatedOrFreedUnderTheAudioLockOutsideTheAudioCallback)
{
    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);
    PresetSnapshot preset;
    processor.capturePresetSnapshot (preset);

    {
        // The count sees what a holder does, and only while it holds the lock.
        const velto::test::AllocationsUnderLock counter (processor.getLock());
        auto outside = std::make_unique<int> (1);
        const juce::ScopedLock sl (processor.getLock());
        auto inside = std::make_unique<int> (2);
        ASSERT_EQ (counter.count(), 1u);
    }

    int note = lowest;
    const auto serve = [this] { processor.handleUpdateNowIfNeeded(); };

    const std::vector<std::pair<const char*, std::function<void()>>> operations {
        { "a loader commit that keeps the list", [&] {
             auto entries = velto::test::loaderListOf (processor);
             processor.syncBlocksFromLoader (entries);
         } },
        { "a host note-on routed to every block", [&] { processor.queueNoteInput (true, note, 100, 1); serve(); } },
        { "its note-off", [&] { processor.queueNoteInput (false, note, 0, 1); note = note == highest ? lowest : note + 1; serve(); } },
        { "a note from the window's keyboard", [&] { processor.receiveNoteOn (note, 90, 1); } },
        { "its note-off", [&] { processor.receiveNoteOff (note, 1); note = note == highest ? lowest : note + 1; } },
        { "a controller's update", [&] { processor.notifyValuesChanged(); serve(); } },
        { "every pattern rebuilt after an edit", [&] {
             const StateLock::ScopedLockType state (processor.getStateLock());

             for (int i = 0; i < numBlocks; ++i)
                 processor.recompileWithDefaultRequest (i, true);
         } },
        { "every block's sequence settings", [&] {
             const StateLock::ScopedLockType state (processor.getStateLock());

             for (int i = 0; i < numBlocks; ++i)
                 processor.applySequenceSettingsToEngines (i);
         } },
        { "the tempo", [&] { processor.setTempo (150.0); } },
        { "the transpose", [&] { processor.setTranspose (3); } },
        { "a preset applied", [&] { processor.applyPresetSnapshot (preset); } },
        { "a host state restored", [&] { processor.setStateInformation (hostState.getData(), (int) hostState.getSize()); } },
        { "a host state saved", [&] { processor.getStateInformation (hostState); } },
    };

    for (const auto& [what, operation] : operations)
        expectNothingUnderLock (what, operation);
}

// A block added is made, given its content and wired before the lock is taken, and a block
// removed leaves the list with the routes and the audio thread's table built before it; the
// loader's commit of a new order makes its blocks, room and records before it too. The lock
// is held to list, unlist and renumber the blocks, which the engines' callbacks read when
// they run.
TEST_F (SixtyFourPlayingBlocks, BlocksAddedAndRemovedAllocateNothingUnderTheAudioLock)
{
    const std::vector<std::pair<const char*, std::function<void()>>> operations {
        { "a block added", [&] { processor.addBlock (lowest, highest); } },
        { "the last block removed", [&] { processor.removeBlock (processor.getNumBlocks() - 1); } },
        { "a block in the middle removed", [&] { processor.removeBlock (processor.getNumBlocks() / 2); } },
        { "a block that others follow removed", [&] {
             // Two blocks take its notes, one on its own input, one in a bank: the links are kept
             // by id for the block's return, which takes room in a map.
             const auto removed = processor.getNumBlocks() / 2;
             processor.getBlock (removed - 1)->stepFx.internalMidiSourceBlock = removed;
             auto& bank = processor.getBlock (removed + 1)->stepFx.banks[2];
             bank.separateMidiInput = true;
             bank.midiInOverrideChannel = MidiChannelCode::internalBlock;
             bank.internalMidiSourceBlock = removed;
             processor.removeBlock (removed);
         } },
    };

    for (const auto& [what, operation] : operations)
        expectNothingUnderLock (what, operation);

    // The blocks after the removed ones report the notes they play under their new places,
    // and nothing reports under the places no block holds any more.
    const auto count = processor.getNumBlocks();
    ASSERT_EQ (count, numBlocks - 6);

    for (int i = 0; i < numBlocks; ++i)
        processor.cellHitCounts[i] = 0;

    for (int i = 0; i < 400; ++i)
        play();

    EXPECT_GT (processor.cellHitCounts[count - 1].load(), 0);

    for (int i = count; i < numBlocks; ++i)
        EXPECT_EQ (processor.cellHitCounts[i].load(), 0) << "place " << i;

    const std::vector<std::pair<const char*, std::function<void()>>> loaderCommits {
        { "a block drawn on the loader", [&] {
             auto entries = velto::test::loaderListOf (processor);
             XYLoaderBlock drawn;
             drawn.id = 1000 + processor.getNumBlocks();
             drawn.lowNote = lowest;
             drawn.highNote = highest;
             entries.push_back (drawn);
             processor.syncBlocksFromLoader (entries);
         } },
        { "a block deleted on the loader", [&] {
             auto entries = velto::test::loaderListOf (processor);
             entries.erase (entries.begin() + 1);
             processor.syncBlocksFromLoader (entries);
         } },
        { "two blocks swapped on the loader", [&] {
             auto entries = velto::test::loaderListOf (processor);
             std::swap (entries[2], entries[5]);
             processor.syncBlocksFromLoader (entries);
         } },
    };

    for (const auto& [what, operation] : loaderCommits)
        expectNothingUnderLock (what, operation);
}

// With the window open, the router's reports of what it built for each block (the pattern the
// piano and the step table show) wait until it lets the lock go: the held report points at the
// build made ahead of the note, it does not copy the whole pattern under the lock.
TEST_F (SixtyFourPlayingBlocks, TheWindowsReportsOfRoutedNotesCopyNothingUnderTheAudioLock)
{
    int reports = 0, note = lowest;
    std::vector<int> reportedSteps (numBlocks, -1);
    processor.onPatternCompiled = [&] (int block, const CompiledPattern& pattern) {
        ++reports;
        reportedSteps[(size_t) block] = (int) pattern.steps.compiledSteps.size();
    };
    processor.onBlockNoteReceived = [] (int, int) {};

    const std::vector<std::pair<const char*, std::function<void()>>> operations {
        { "a host note-on routed to every block", [&] { processor.queueNoteInput (true, note, 100, 1); } },
        { "its note-off", [&] { processor.queueNoteInput (false, note, 0, 1); note = note == highest ? lowest : note + 1; } },
        { "a note from the window's keyboard", [&] { processor.receiveNoteOn (note, 90, 1); } },
        { "its note-off", [&] { processor.receiveNoteOff (note, 1); note = note == highest ? lowest : note + 1; } },
    };

    for (const auto& [what, operation] : operations)
        expectNothingUnderLock (what, operation);

    // Every block's pattern still reached the window, whole.
    EXPECT_GE (reports, numBlocks);

    for (int i = 0; i < numBlocks; i += 2)
        EXPECT_GT (reportedSteps[(size_t) i], 0) << "block " << i;

    processor.clearEditorHooks();
}

// Blocks of the Void pattern play the notes they receive themselves. The router's record of
// which blocks hold each note (a map of lists) grows before the lock and shrinks after it, and
// a note-off finds the blocks it reaches before it too: with a quarter of the blocks Void, a
// host's note and the window keyboard's allocate nothing under the lock once every note has
// been played (the blocks keep the room their own note queues grew).
TEST_F (SixtyFourPlayingBlocks, VoidBlocksTakeNotesWithoutAllocatingUnderTheAudioLock)
{
    for (int i = 0; i < numBlocks; i += 4)
    {
        processor.stopBlockNotes (i);
        processor.getBlock (i)->patternType = patternTypeVoid;
    }

    const auto serve = [this] { processor.handleUpdateNowIfNeeded(); };

    // Each counted note-on comes three times before its note-off: the blocks' queues of each
    // note make that room first.
    for (int note = lowest; note <= highest; ++note)
    {
        for (int i = 0; i < 3; ++i)
        {
            processor.queueNoteInput (true, note, 100, 1);
            serve();
        }

        for (int i = 0; i < 3; ++i)
        {
            processor.queueNoteInput (false, note, 0, 1);
            serve();
        }
    }

    int note = lowest;
    const auto next = [&] { note = note == highest ? lowest : note + 1; };

    const std::vector<std::pair<const char*, std::function<void()>>> operations {
        { "a host note-on", [&] { processor.queueNoteInput (true, note, 100, 1); serve(); } },
        { "its note-off", [&] { processor.queueNoteInput (false, note, 0, 1); next(); serve(); } },
        { "a note from the window's keyboard", [&] { processor.receiveNoteOn (note, 90, 1); } },
        { "its note-off", [&] { processor.receiveNoteOff (note, 1); next(); } },
    };

    for (const auto& [what, operation] : operations)
        expectNothingUnderLock (what, operation);

    // The Void blocks played every note and let each go again.
    for (int i = 0; i < numBlocks; i += 4)
        for (const auto& queue : processor.getBlock (i)->voidNoteQueues)
            EXPECT_TRUE (queue.empty()) << "block " << i;
}

// A block fed by another block's notes, by a MIDI pool or through a madrigal builds the pattern
// each note starts before the lock is taken, as for a host's note: handing the notes over
// allocates nothing under it, to the block's own engine, to a bank-mode block's slots, or to a
// bank of its own input.
TEST (AudioLockHolds, BlocksFedByAnotherBlockAPoolOrAMadrigalBuildTheirPatternsBeforeTheLock)
{
    enum class Feed { block, pool, madrigal };

    for (const auto feedBy : { Feed::block, Feed::pool, Feed::madrigal })
    {
        const auto fromPool = feedBy == Feed::pool;
        const auto hostNotes = feedBy != Feed::block;
        SCOPED_TRACE (feedBy == Feed::block ? "fed by block 0" : fromPool ? "fed by a pool of the host's channel 1"
                                                                          : "members of a madrigal of the host's channel 1");

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        head.bpm = 200.0;
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio { 2, 512 };
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);

        while (processor.getNumBlocks() < 12)
            processor.addBlock (21, 108);

        const auto feed = feedBy == Feed::block ? MidiChannelCode::internalBlock
                        : fromPool             ? MidiChannelCode::firstPool
                                               : 1;   // a madrigal's members hear the host only through it

        for (int i = 0; i < processor.getNumBlocks(); ++i)
        {
            auto& block = *processor.getBlock (i);
            IntervalInputRow row;
            row.semitones = 1 + i % 5;
            block.intervalInput.rows.assign (16, row);

            if (i == 0)
            {
                block.stepFx.midiInChannel = hostNotes ? 3 : 1;
                continue;
            }

            // Blocks 1-8 play the notes on their own engine, 9 in its banks; 10 and 11 hear
            // channel 2 (where no key comes) except in bank 1.
            if (i <= 9)
            {
                block.stepFx.midiInChannel = feed;
                block.stepFx.internalMidiSourceBlock = 0;
                block.internalMidiSourceBlock = 0;
                block.stepFx.midiInputHandling = i == 9 ? 1 : 0;
            }
            else
            {
                block.stepFx.midiInChannel = 2;
                block.stepFx.midiInputHandling = 1;
                auto& bank = block.stepFx.banks[1];
                bank.separateMidiInput = true;
                bank.midiInOverrideChannel = feed;
                bank.internalMidiSourceBlock = 0;
            }
        }

        if (feedBy == Feed::madrigal)
        {
            std::vector<MadrigalState> madrigals (1);

            for (int i = 1; i <= 9; ++i)
                madrigals[0].members.push_back (processor.getBlock (i)->blockId);

            madrigals[0].midiInChannel = 1;
            madrigals[0].behaviourId = 0;
            madrigals[0].midiOutChannel = 4;
            processor.setMadrigals (madrigals);
        }

        if (fromPool)
        {
            auto pool = processor.midiPools[0];
            pool.sourceExternalChannelMask = 0b1;
            pool.evaluation = 1;
            pool.outputBehaviour = 2;
            pool.midiOutChannel = 4;
            ASSERT_TRUE (processor.setMidiPool (0, pool));
        }

        for (int i = 0; i < processor.getNumBlocks(); ++i)
        {
            processor.getBlock (i)->initialiseSequenceLayers();
            processor.applySequenceSettingsToEngines (i);
            processor.recompileWithDefaultRequest (i, false);
        }

        processor.rebuildRoutingAndPublish();

        const auto play = [&] {
            midi.clear();
            processor.processBlock (audio, midi);
            head.ppq += 512 * 200.0 / 60.0 / 48000.0;
        };

        processor.queueNoteInput (true, 60, 100, 1);

        for (int i = 0; i < 4; ++i)
        {
            play();
            processor.handleUpdateNowIfNeeded();
        }

        // Three of block 0's steps, each handed over by the update after its audio block; the
        // pool's takers get new host notes as often.
        std::size_t underLock = 0, writesUnderLock = 0;

        for (int b = 0; b < 3 * 28; ++b)
        {
            if (hostNotes && b % 28 == 5)
                processor.queueNoteInput (true, 62 + b / 28, 100, 1);

            play();
            const velto::test::AllocationsUnderLock counter (processor.getLock());
            processor.handleUpdateNowIfNeeded();
            underLock += counter.count();
            writesUnderLock += counter.writes();
        }

        for (const int follower : { 1, 8 })
            EXPECT_TRUE (processor.getBlock (follower)->primaryEngine->isPlaying()) << follower;

        for (const int banked : { 9, 10 })
        {
            if (feedBy == Feed::madrigal && banked == 10)
                continue;

            bool anyBankPlays = false;

            for (const auto& engine : processor.getBlock (banked)->bankEngines)
                anyBankPlays = anyBankPlays || (engine != nullptr && engine->isPlaying());

            EXPECT_TRUE (anyBankPlays) << banked;
        }

        EXPECT_EQ (underLock, 0u);
        EXPECT_EQ (writesUnderLock, 0u);
    }
}

// The record a host's benchmark reads: the longest holds by other threads, where each was taken.
TEST (AudioLockHolds, KeepTheLongestHoldsWithWhereTheyWereTaken)
{
    juce::CriticalSection lock;
    auto& holds = AudioLockHolds::wholeProcess();
    std::array<AudioLockHolds::Hold, AudioLockHolds::kept + 4> taken {};
    holds.take (taken.data(), (int) taken.size());

    const auto holdFor = [&] (std::chrono::microseconds length) {
        const AudioLockHold hold (lock);
        const auto end = std::chrono::steady_clock::now() + length;

        while (std::chrono::steady_clock::now() < end)
        {
        }
    };

    for (int i = 1; i <= AudioLockHolds::kept + 4; ++i)
        holdFor (std::chrono::microseconds (i * 50));

    const auto line = __LINE__ + 2;
    {
        const AudioLockHold hold (lock);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (3);

        while (std::chrono::steady_clock::now() < end)
        {
        }
    }

    // Only as many as the table keeps, longest first, the 3 ms hold among them with its place. (On a
    // busy machine a shorter hold may be pre-empted for longer than that, so it need not come first.)
    const auto count = holds.take (taken.data(), (int) taken.size());
    ASSERT_EQ (count, AudioLockHolds::kept);
    const auto marked = std::find_if (taken.begin(), taken.begin() + count, [line] (const auto& hold) {
        return hold.line == (std::uint32_t) line;
    });
    ASSERT_NE (marked, taken.begin() + count);
    EXPECT_GE (marked->nanoseconds, 3'000'000u);
    EXPECT_TRUE (juce::String (marked->file).endsWith ("AudioLockHoldTest.cpp")) << marked->file;
    EXPECT_LE (marked->cpuNanoseconds, marked->nanoseconds + 1'000'000u);

    for (int i = 1; i < count; ++i)
        EXPECT_GE (taken[(size_t) i - 1].nanoseconds, taken[(size_t) i].nanoseconds);

    EXPECT_GE (taken[(size_t) count - 1].nanoseconds, 5u * 50'000u);   // the shortest holds were dropped

    // Taking the record starts it again.
    EXPECT_EQ (holds.take (taken.data(), (int) taken.size()), 0);
}

// A trigger's install runs inside the router's hold of the engine lock: the inner scope takes
// nothing and records nothing (its clock reads would lengthen the outer hold), and the lock stays
// held until the outer scope ends.
TEST (AudioLockHolds, AScopeInsideAnotherOfTheSameThreadIsNoSecondHold)
{
    juce::CriticalSection lock;
    EngineLockGate gate;
    gate.setLock (&lock);
    int released = 0;
    gate.onReleased = [&] { ++released; };

    auto& holds = AudioLockHolds::wholeProcess();
    std::array<AudioLockHolds::Hold, AudioLockHolds::kept> taken {};
    holds.take (taken.data(), (int) taken.size());

    const auto outerLine = __LINE__ + 2;
    {
        const EngineLockGate::Scope outer (gate);
        {
            const EngineLockGate::Scope inner (gate);
            EXPECT_TRUE (gate.isHeldOnThisThread());
        }

        EXPECT_TRUE (gate.isHeldOnThisThread());
        EXPECT_EQ (released, 0);
        std::thread other ([&] { EXPECT_FALSE (lock.tryEnter()); });
        other.join();
    }

    EXPECT_EQ (released, 1);
    EXPECT_FALSE (gate.isHeldOnThisThread());
    EXPECT_TRUE (lock.tryEnter());
    lock.exit();

    const auto count = holds.take (taken.data(), (int) taken.size());
    ASSERT_EQ (count, 1);
    EXPECT_EQ (taken[0].line, (std::uint32_t) outerLine);
}
