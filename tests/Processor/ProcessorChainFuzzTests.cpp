#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Processor/StreamRig.h"
#include "Model/MatrixVocabulary.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/RandomKeys.h"
#include "support/StreamFuzzing.h"

#include <array>
#include <vector>

// Random host streams, in real time and offline, through blocks that feed each other:
// chains, cycles, Void rings, a bank-mode block whose banks take other blocks' notes, and
// blocks played through the global matrix. Whatever the stream did, once every key is up
// the blocks fall quiet, every note-on the host received has had its note-off, and no
// note-on struck a sounding key or was ended at its own sample.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** A processor whose blocks feed each other in a layout drawn from the seed. */
    struct ChainRig : velto::test::StreamRig
    {
        static constexpr int numBlocks = 12;

        explicit ChainRig (juce::Random& random) : StreamRig (numBlocks)
        {
            build (random);
        }

        void feed (int index, int source)
        {
            block (index).stepFx.midiInChannel = MidiChannelCode::internalBlock;
            block (index).stepFx.internalMidiSourceBlock = source;
            block (index).internalMidiSourceBlock = source;
            layout << " " << index << "<-" << source;
        }

        void listen (int index, int channel)
        {
            block (index).stepFx.midiInChannel = channel;
            layout << " " << index << "<-ch" << channel;
        }

        void sendTo (int index, int channel)
        {
            layout << " " << index << ">ch" << channel;
            block (index).stepFx.midiOutChannel = channel;

            for (auto& bank : block (index).stepFx.banks)
                bank.midiOutChannel = channel;
        }

        /** Bank mode; each bank is on or off, and takes the pattern's input or its own from another block. */
        void useBanks (juce::Random& random, int index, const std::vector<int>& sources)
        {
            auto& b = block (index);
            b.stepFx.midiInputHandling = 1;
            layout << " " << index << ":banks";

            for (int k = 0; k < 4; ++k)
            {
                auto& bank = b.stepFx.banks[(size_t) k];
                bank.patternBankActive = k == 0 || random.nextInt (4) != 0;

                if (random.nextBool())
                {
                    const auto source = sources[(size_t) random.nextInt ((int) sources.size())];
                    bank.separateMidiInput = true;
                    bank.midiInOverrideChannel = MidiChannelCode::internalBlock;
                    bank.internalMidiSourceBlock = source;
                    layout << "[" << k << (bank.patternBankActive ? "" : " off") << "<-" << source << "]";
                }
                else
                {
                    layout << "[" << k << (bank.patternBankActive ? "" : " off") << "]";
                }
            }
        }

        void route (int source, int target)
        {
            auto& row = processor.globalMatrixRows[(size_t) nextRow++];
            row = MatrixRow();
            row.sourceId = MatrixSource::firstPatternNote + source;
            row.sourceDetailId = 1;
            row.sourceBlockId = block (source).blockId;
            row.destinationId = MatrixDestination::firstBlockMidiIn + target;
            row.destinationBlockId = block (target).blockId;
            row.rangeMin = 36 + (int) (target * 3) % 12;
            row.rangeMax = row.rangeMin + 24;
            layout << " " << source << "=>" << target;
        }

        void build (juce::Random& random)
        {
            // Roles go to blocks in a random order, so sources sit before and after their takers.
            std::vector<int> order;

            for (int i = 0; i < numBlocks; ++i)
                order.push_back (i);

            for (int i = numBlocks - 1; i > 0; --i)
                std::swap (order[(size_t) i], order[(size_t) random.nextInt (i + 1)]);

            const auto chainA = order[0], chainB = order[1];
            const auto cycleA = order[2], cycleB = order[3];
            const auto voidA = order[4], voidB = order[5], voidC = order[6];
            const auto banked = order[7];
            const auto matrixSource = order[8], matrixTarget = order[9], matrixBanked = order[10];
            const auto spare = order[11];

            for (int i = 0; i < numBlocks; ++i)
            {
                listen (i, random.nextInt (4));   // 0 = any channel
                sendTo (i, 1 + random.nextInt (16));
            }

            // A feeds B; sometimes B feeds a further block, or is a Void pattern.
            feed (chainB, chainA);

            if (random.nextBool())
                feed (spare, chainB);

            if (random.nextInt (3) == 0)
            {
                block (chainB).patternType = patternTypeVoid;
                layout << " " << chainB << ":void";
            }

            // A cycle of two, one of whose members may also hear the host instead.
            feed (cycleB, cycleA);

            if (random.nextInt (4) != 0)
                feed (cycleA, cycleB);

            // A ring of Void patterns, of two or three, entered from the host or from a block.
            const bool ringOfThree = random.nextBool();

            for (const auto v : { voidA, voidB, voidC })
            {
                block (v).patternType = patternTypeVoid;
                block (v).seqSettings.voidSemitoneShift = random.nextInt (15) - 7;
                layout << " " << v << ":void";
            }

            feed (voidB, voidA);

            if (ringOfThree)
            {
                feed (voidC, voidB);
                feed (voidA, voidC);
            }
            else
            {
                feed (voidA, voidB);
                feed (voidC, random.nextBool() ? voidA : chainA);
            }

            // A bank-mode block: its banks take chained notes from any of these.
            useBanks (random, banked, { chainA, chainB, cycleA, voidA, matrixTarget });

            if (random.nextBool())
                feed (banked, random.nextBool() ? cycleB : chainA);

            // The matrix: one block sends into it; a plain block and a bank-mode block play its notes.
            sendTo (matrixSource, MidiChannelCode::globalMatrix);
            listen (matrixTarget, MidiChannelCode::globalMatrix);
            listen (matrixBanked, MidiChannelCode::globalMatrix);
            useBanks (random, matrixBanked, { chainA, cycleB, matrixSource });

            // Banks without their own input follow the pattern's: the matrix.
            route (matrixSource, matrixTarget);
            route (matrixSource, matrixBanked);

            // Sometimes the matrix target sends back into the matrix, to its own source.
            if (random.nextInt (3) == 0)
            {
                sendTo (matrixTarget, MidiChannelCode::globalMatrix);
                listen (matrixSource, MidiChannelCode::globalMatrix);
                route (matrixTarget, matrixSource);
            }

            if (random.nextBool())
                feed (matrixSource, chainA);

            compileLayout();
        }

        int nextRow = 0;
    };

    /** One random stream through a random layout; gives the note-ons the host received. */
    int playChainedStream (int seed, bool busyMessageThread)
    {
        juce::Random random (seed);
        ChainRig rig (random);
        velto::test::RandomChannelKeys keys (blockSize);

        // Every third stream renders offline, where the blocks serve the queued work themselves.
        rig.processor.setNonRealtime (seed % 3 == 0);

        for (int b = 0; b < 48; ++b)
        {
            const auto input = keys.nextBlock (random);

            if (random.nextInt (16) == 0)
                rig.head.playing = ! rig.head.playing;

            if (random.nextInt (60) == 0)
                rig.processor.panic();

            const bool serve = random.nextInt (4) != 0 || ! busyMessageThread;
            rig.run (input, serve);
        }

        // Every key up, the transport running: the blocks that fed each other fall quiet.
        rig.head.playing = true;
        rig.run (keys.releaseAll());

        constexpr int quietWithin = 64;
        int blocksRun = 0, lastNoteOn = 0;

        for (; blocksRun < quietWithin; ++blocksRun)
        {
            if (rig.run() > 0)
                lastNoteOn = blocksRun + 1;

            if (blocksRun > 2 && ! rig.anyEnginePlaying() && rig.processor.getRequestHub().pendingRequests.load() == 0)
                break;
        }

        EXPECT_LT (blocksRun, quietWithin)
            << "seed " << seed << ": the blocks still play " << quietWithin << " blocks after the last key went up"
            << " (last note-on in block " << lastNoteOn << "); playing:" << rig.describePlaying()
            << "; layout" << rig.layout;

        // A few more blocks for the note-offs of engines that stopped last.
        for (int i = 0; i < 4; ++i)
            rig.run();

        EXPECT_EQ (rig.notes.sounding(), 0) << "seed " << seed << ": notes hang at the host:" << rig.notes.describeSounding()
                                            << "; layout" << rig.layout;
        EXPECT_EQ (rig.notes.repeatedNoteOns(), 0) << "seed " << seed << ": note-ons of sounding keys; layout" << rig.layout;
        EXPECT_EQ (rig.notes.zeroLengthNotes(), 0) << "seed " << seed << ": zero-length notes; layout" << rig.layout;
        return rig.notes.noteOnsSeen();
    }
}

namespace
{
    void playChainedStreams (bool busyMessageThread)
    {
        velto::test::Watchdog watchdog (20);
        int noteOns = 0;

        for (int seed = 1; seed <= 2000; ++seed)
        {
            watchdog.startSeed (seed);
            noteOns += playChainedStream (seed, busyMessageThread);

            if (::testing::Test::HasFailure())
                break;
        }

        // The streams did reach the host through the chains, not only into silence.
        EXPECT_GT (noteOns, 20000);
    }
}

TEST (ProcessorChainFuzz, BlocksFeedingEachOtherLeaveNoNoteHangingInRandomStreams)
{
    playChainedStreams (false);
}

// With the message thread a block or more behind, a source's note-on and note-off of one note
// wait in the chained-note queue together: the note-off must still follow its own note-on.
TEST (ProcessorChainFuzz, BlocksFeedingEachOtherLeaveNoNoteHangingWhenTheUpdateComesLate)
{
    playChainedStreams (true);
}
