/*
 * Builds a random layout of blocks, pools and madrigals from a seed, plays forty audio blocks of
 * random keys through it, lets it fall silent and checks the note balance. PoolRig does the set-up
 * in its constructor, playPoolStream drives one rig, and the test adds up the note-ons over the
 * seeds. One juce::Random feeds both layout and stream, so adding, removing or reordering a draw
 * changes what a given seed plays. The set-up also records itself as text in `layout`, which the
 * failure messages print.
 */
#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Processor/StreamRig.h"
#include "Model/MatrixVocabulary.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/StreamFuzzing.h"

#include <vector>

// Random host streams, in real time and offline, through MIDI pools (every rule, evaluation
// and behaviour, Toggle steered by a global selector row that the stream's controller moves)
// and madrigals (every behaviour, fed by the host, a block or a pool), over blocks that play
// patterns or are Void patterns. Once every key is up, the blocks fall quiet, every note-on
// the host received has had its note-off, no madrigal note waits for one, and no note-on
// struck a sounding key or was ended at its own sample.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    struct PoolRig : velto::test::StreamRig
    {
        static constexpr int numBlocks = 10;

        explicit PoolRig (juce::Random& random) : StreamRig (numBlocks)
        {
            build (random);
        }

        void build (juce::Random& random)
        {
            for (int i = 0; i < numBlocks; ++i)
            {
                block (i).stepFx.midiInChannel = random.nextInt (5);   // 0 = any channel
                block (i).stepFx.midiOutChannel = 1 + random.nextInt (16);

                if (random.nextInt (4) == 0)
                {
                    block (i).patternType = patternTypeVoid;
                    layout << " " << i << ":void";
                }
            }

            // Some blocks take a pool's output; a pool that would then feed itself is refused.
            for (int i = 0; i < numBlocks; ++i)
            {
                // Replaces the channel drawn above. The inputs must stand before the pools are
                // set, because setMidiPool looks at them to find a loop: a block that takes pool 0
                // cannot be a source of pool 0.
                if (random.nextInt (4) == 0)
                {
                    block (i).stepFx.midiInChannel = MidiChannelCode::firstPool + random.nextInt (3);
                    layout << " " << i << "<-pool" << (block (i).stepFx.midiInChannel - MidiChannelCode::firstPool);
                }
            }

            for (int p = 0; p < 3; ++p)
            {
                // A copy, so the random values reach the processor only if setMidiPool accepts
                // them.
                auto pool = processor.midiPools[(size_t) p];
                pool.evaluation = random.nextInt (2);
                pool.inputRule = random.nextInt (4);
                pool.outputBehaviour = random.nextInt (4);
                pool.toggleSourceIndex = random.nextInt (4);
                // One bit for each of the channels 1 to 4: a draw of 5 (binary 101) makes channels
                // 1 and 3 members, and 0 leaves the pool without a channel member.
                pool.sourceExternalChannelMask = (std::uint16_t) random.nextInt (16);
                pool.midiOutChannel = random.nextInt (4) == 0 ? 18 : 1 + random.nextInt (16);

                // The count, 0 to 3, is drawn once in the initialiser. The same block can be drawn
                // twice, so `sources` may hold an id more than once.
                for (int k = random.nextInt (4); --k >= 0;)
                {
                    const auto source = random.nextInt (numBlocks);
                    pool.sources.push_back (block (source).blockId);
                    layout << " " << source << "->pool" << p;
                }

                // A refusal is a valid outcome here: it is noted in the layout and the stream
                // plays on without these settings.
                const auto accepted = processor.setMidiPool (p, pool);
                layout << " pool" << p << (accepted ? "" : "(refused)") << "[" << pool.evaluation << pool.inputRule
                       << pool.outputBehaviour << " mask " << (int) pool.sourceExternalChannelMask << " ->" << pool.midiOutChannel << "]";

                // A selector row on the modulation wheel steers a Toggle pool.
                auto& row = processor.globalMatrixRows[(size_t) p];
                row.sourceId = MatrixSource::modWheel;
                // From -100 to 100, so the wheel can move the choice down as well as up from the
                // pool's own index.
                row.amount = random.nextInt (201) - 100;
                row.destinationId = MatrixDestination::firstPoolToggle + p;
                row.rangeMin = 1;
                row.rangeMax = 4;
            }

            std::vector<MadrigalState> madrigals ((size_t) (1 + random.nextInt (2)));

            for (size_t m = 0; m < madrigals.size(); ++m)
            {
                auto& madrigal = madrigals[m];
                madrigal.behaviourId = random.nextInt (4);
                madrigal.toggleMemberIndex = random.nextInt (4);
                madrigal.midiOutChannel = 1 + random.nextInt (16);

                for (int k = 2 + random.nextInt (3); --k >= 0;)
                    madrigal.members.push_back (block (random.nextInt (numBlocks)).blockId);

                switch (random.nextInt (3))
                {
                    case 0: madrigal.midiInChannel = random.nextInt (5); break;
                    case 1:
                        madrigal.midiInChannel = MidiChannelCode::internalBlock;
                        madrigal.internalSourceBlockId = block (random.nextInt (numBlocks)).blockId;
                        break;
                    default: madrigal.midiInChannel = MidiChannelCode::firstPool + random.nextInt (3); break;
                }

                // Rows 8 and 9, clear of rows 0 to 2, which steer the pools.
                auto& row = processor.globalMatrixRows[(size_t) (8 + m)];
                row.sourceId = MatrixSource::modWheel;
                row.amount = 100;
                row.destinationId = MatrixDestination::firstMadrigalToggle + (int) m;
                row.rangeMin = 1;
                row.rangeMax = 4;
            }

            processor.setMadrigals (madrigals);

            // Reads the processor's list, not the local one: setMadrigals turns an input that
            // would close a loop through a pool into noInput, and the layout should show what
            // really plays.
            for (const auto& madrigal : processor.madrigals)
            {
                layout << " madrigal[" << madrigal.behaviourId << " in " << madrigal.midiInChannel;

                for (int i = 0; i < numBlocks; ++i)
                    if (madrigal.midiInChannel == MidiChannelCode::internalBlock && block (i).blockId == madrigal.internalSourceBlockId)
                        layout << " from " << i;

                layout << " members";

                // Members are kept by blockId; the layout names them by place, as it does the
                // pools' sources, so the two can be matched.
                for (const auto id : madrigal.members)
                    for (int i = 0; i < numBlocks; ++i)
                        if (block (i).blockId == id)
                            layout << " " << i;

                layout << "]";
            }

            // Comes last, once the blocks, pools, madrigals and matrix rows are all in place.
            compileLayout();
        }
    };

    int playPoolStream (int seed)
    {
        juce::Random random (seed);
        PoolRig rig (random);
        velto::test::RandomChannelKeys keys (blockSize);

        // Every third stream renders offline, where the blocks serve the queued work themselves.
        rig.processor.setNonRealtime (seed % 3 == 0);

        for (int b = 0; b < 40; ++b)
        {
            auto input = keys.nextBlock (random);

            // The modulation wheel moves the Toggle pools' and madrigals' choice.
            if (random.nextInt (6) == 0)
                input.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), random.nextInt (blockSize));

            // One chance in 80 over 40 blocks is a panic in about every second stream, often with
            // keys still down whose note-offs follow later.
            if (random.nextInt (80) == 0)
                rig.processor.panic();

            rig.run (input, random.nextInt (5) != 0);
        }

        // Has to come before the wait below, since a held key can keep a block playing.
        rig.run (keys.releaseAll());

        constexpr int quietWithin = 64;
        // Declared outside the loop because its final value is the result: a break leaves at most
        // 63, while 64 means the blocks never fell quiet.
        int blocksRun = 0;

        for (; blocksRun < quietWithin; ++blocksRun)
        {
            rig.run();

            // At least four blocks run before silence counts, as a pool's answer to the last
            // releases may come only in a later block.
            if (blocksRun > 2 && ! rig.anyEnginePlaying() && rig.processor.getRequestHub().pendingRequests.load() == 0)
                break;
        }

        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
        // checks below therefore still report.
        EXPECT_LT (blocksRun, quietWithin) << "seed " << seed << ": blocks still play:" << rig.describePlaying() << "; layout" << rig.layout;

        for (int i = 0; i < 4; ++i)
            rig.run();

        EXPECT_EQ (rig.notes.sounding(), 0) << "seed " << seed << ": notes hang at the host:"
                                            << rig.notes.describeSounding() << "; layout" << rig.layout;
        EXPECT_EQ (rig.processor.getNumPendingMadrigalNotes(), 0) << "seed " << seed << "; layout" << rig.layout;
        EXPECT_EQ (rig.notes.repeatedNoteOns(), 0) << "seed " << seed << ": note-ons of sounding keys; layout" << rig.layout;
        EXPECT_EQ (rig.notes.zeroLengthNotes(), 0) << "seed " << seed << ": zero-length notes; layout" << rig.layout;
        return rig.notes.noteOnsSeen();
    }
}

TEST (ProcessorPoolFuzz, PoolsAndMadrigalsLeaveNoNoteHangingInRandomStreams)
{
    velto::test::Watchdog watchdog (20);
    int noteOns = 0;

    for (int seed = 1; seed <= 2000; ++seed)
    {
        watchdog.startSeed (seed);
        noteOns += playPoolStream (seed);

        // Stops at the first failing seed. The sum is then cut short, so the check below may fail
        // as well without meaning anything more.
        if (::testing::Test::HasFailure())
            break;
    }

    // More than ten note-ons a stream on average, so that the test cannot pass merely because
    // nothing played.
    EXPECT_GT (noteOns, 20000);
}
