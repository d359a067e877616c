/*
 * Drives a VeltoAudioProcessor the way a host does and checks the MIDI, the recorded values and
 * the editor hook calls that come back. MIDI goes in through processBlock, which writes its output
 * into the same buffer and leaves records in bounded queues with request bits set; the hooks fire
 * later, when the update runs on the message thread. A test that looks at hooks therefore runs a
 * block, then serves the update, then checks. The fixture holds the processor, the audio buffer
 * and the recorded notes, and GoogleTest builds a new one per test, so no state carries over. A
 * separate access struct reaches internals such as queue fill levels and the request waker. The
 * threaded tests join their worker threads before reading plain variables those threads wrote.
 */
#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Engine/EngineTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"
#include "support/RunMode.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

// Holds no state: the helpers take the processor as an argument, so a test can use them on the
// fixture's processor or on one it builds itself, as the queue capacity test does.
struct ProcessorTestAccess
{
    // Only useful as a before-and-after comparison: an unchanged number means that nothing the
    // builds made ahead depend on was marked as changed in between.
    static juce::uint64 aheadInputsGeneration (VeltoAudioProcessor& p) { return p.aheadStarts.inputsGeneration.load(); }

    // Counts the records of both writing threads together, which is what lets the two-thread test
    // expect the sum of what the threads pushed.
    static int readyChainedNotes (VeltoAudioProcessor& p) { return p.chainedNoteQueue().getNumReady(); }

    static bool aheadMayBeOutdated (VeltoAudioProcessor& p) { return p.aheadStarts.mayBeOutdated(); }
    static const AheadStarts* aheadTable (VeltoAudioProcessor& p) { return p.aheadStarts.getTable(); }
    // A running count, so a test takes a reading first and compares against it; the absolute value
    // includes whatever start-up caused.
    static int requestPollCalls (VeltoAudioProcessor& p) { return p.requests.requestPoll.messageThreadCalls; }
    // Gives a reference to the live waker, so that a test can stop it, look at what the audio
    // thread left behind, and start it again.
    static RequestHub::RequestWaker& requestWaker (VeltoAudioProcessor& p) { return p.requests.requestWaker; }

    /** The waker's step that hands freed memory back, run now on a thread of its own. */
    static void returnFreedMemoryWhenDue (VeltoAudioProcessor& p)
    {
        // A separate thread is needed because the caller may hold the state lock itself: from here
        // that lock counts as held by somebody else. Joining at once means the caller can read the
        // due time as soon as this returns.
        std::thread waker ([&p] { p.requests.returnFreedMemoryWhenDue(); });
        waker.join();
    }

    // Zero means that nothing is due. A test stores a millisecond time to make the step due and
    // sees zero again once the memory has been handed back.
    static std::atomic<juce::uint32>& freedMemoryReturnDue (VeltoAudioProcessor& p) { return p.requests.freedMemoryReturnDue; }

    /** Pushes `count` records into the named queue; gives how many it holds afterwards. */
    static int fill (VeltoAudioProcessor& p, const juce::String& queue, int count)
    {
        // Pushes go on after the queue is full, and the refused ones show only in the returned
        // fill level. With 512 records in "routed", one more push still gives 512.
        for (int i = 0; i < count; ++i)
        {
            if (queue == "noteInput")
                p.queueNoteInput (true, 60, 100, 1);
            else if (queue == "routed")
                p.getRequestHub().queueRoutedNote (RoutedNoteEvent {});
            else if (queue == "pool")
            {
                PoolEvent e;
                e.member = 3;
                e.isOn = true;
                p.queuePoolEvent (e);
            }
            else if (queue == "chained")
            {
                ChainedNoteEvent e;
                e.isOn = true;
                p.queueChainedNote (e);
            }
            else if (queue == "poolMidiOut")
                p.queuePoolNoteOutput (true, 1, 60, 100);
        }

        // The pool's MIDI output is the fall-through case. A new queue name needs a branch here as
        // well as in the loop above, or its result would be read from the wrong queue.
        if (queue == "noteInput") return p.noteInputQueue().getNumReady();
        if (queue == "routed") return p.routedNoteQueue().getNumReady();
        if (queue == "pool") return p.poolEventQueue().getNumReady();
        if (queue == "chained") return p.chainedNoteQueue().getNumReady();
        return p.poolMidiOutQueue().getNumReady();
    }
};

namespace
{
    // The processor is constructed but not prepared, so a test can look at its state before
    // prepareToPlay; tests that process blocks call prepare first.
    struct ProcessorFixture : ::testing::Test
    {
        void prepare (double rate = 48000.0, int samples = 512)
        {
            // The audio buffer is resized to the block size just announced, so that the blocks
            // passed to processBlock have the length the processor was prepared for.
            processor.prepareToPlay (rate, samples);
            audio.setSize (2, samples);
        }

        // Takes the input by value because processBlock replaces the buffer's content with its
        // output. The caller's buffer stays as it was, so several tests send the same input again
        // after changing a setting.
        juce::MidiBuffer run (juce::MidiBuffer input = {})
        {
            processor.processBlock (audio, input);
            return input;
        }

        static std::vector<juce::MidiMessage> messagesOf (const juce::MidiBuffer& midi)
        {
            std::vector<juce::MidiMessage> out;

            for (const auto m : midi)
            {
                auto message = m.getMessage();
                // The sample position travels on as the message's timestamp, so that tests can
                // check where in the block a message was placed after the buffer itself is gone.
                message.setTimeStamp (m.samplePosition);
                out.push_back (message);
            }

            return out;
        }

        /** Notes that reach the note router, seen through the input-note hook. */
        std::vector<std::tuple<bool, int, int>> watchInputNotes()
        {
            // The notes collect in routedNotes, and only once the update has been served: right
            // after run() the list still lacks that block's notes.
            processor.onInputNoteChanged = [this] (bool on, int note, int channel) { routedNotes.emplace_back (on, note, channel); };
            return {};
        }

        VeltoAudioProcessor processor;
        juce::AudioBuffer<float> audio { 2, 512 };
        std::vector<std::tuple<bool, int, int>> routedNotes;
    };

    // Builds a message from its bytes as they stand. The named JUCE factory functions mask
    // controller numbers to seven bits, so a data byte above 127 can only be sent this way.
    juce::MidiMessage rawMessage (std::initializer_list<juce::uint8> bytes)
    {
        std::vector<juce::uint8> data (bytes);
        return juce::MidiMessage (data.data(), (int) data.size());
    }
}

//==============================================================================
TEST_F (ProcessorFixture, AnswersTheHostQueries)
{
    // None of these answers needs prepareToPlay: a host may ask them straight after construction.
    // The program name is the same for index 0 and for index 5, although there is only one
    // program.
    EXPECT_EQ (processor.getName(), "Velto");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (5), "Default");
    EXPECT_EQ (processor.getParameters().size(), 0);

    // No input bus: the instrument takes MIDI only.
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // The bus exists but starts switched off, while its default layout is stereo: a host that
    // leaves the layout alone gets no audio channels, and one that enables the bus with its
    // default gets two.
    EXPECT_FALSE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

// The decision depends on the channel set of the one output bus put into the layout: none, one or
// two channels pass, while four (quadraphonic) and six (5.1) are refused.
TEST_F (ProcessorFixture, AcceptsSilentMonoAndStereoMainOutputsOnly)
{
    struct Case
    {
        juce::AudioChannelSet output;
        bool accepted;
    };
    const Case cases[] = {
        { juce::AudioChannelSet::disabled(), true },
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.output.getDescription();
    }

    // A layout that lists no output bus at all is accepted as well, just like one whose bus is
    // disabled, so a host may run the instrument for its MIDI alone.
    juce::AudioProcessor::BusesLayout noOutputBus;
    EXPECT_TRUE (processor.isBusesLayoutSupported (noOutputBus));
}

// The flag is false before prepareToPlay and also false in standalone mode, so only a reading
// taken after prepareToPlay tells the two cases apart. The standalone scope is opened before the
// second processor is constructed and stays open over its prepareToPlay.
TEST_F (ProcessorFixture, PrepareToPlayDecidesBetweenPluginAndStandalone)
{
    EXPECT_FALSE (processor.isRunningAsPlugin());

    prepare (96000.0, 256);
    EXPECT_TRUE (processor.isRunningAsPlugin());
    EXPECT_EQ (processor.getSampleRateValue(), 96000.0);
    EXPECT_EQ (processor.getBlockSizeValue(), 256);

    velto::test::ScopedStandaloneMode standalone;
    VeltoAudioProcessor standaloneProcessor;
    EXPECT_FALSE (standaloneProcessor.isRunningAsPlugin());
    standaloneProcessor.prepareToPlay (44100.0, 128);
    EXPECT_FALSE (standaloneProcessor.isRunningAsPlugin());
}

// A new processor is already usable: one active block from key 21 to key 108, which is 88 keys,
// with a preset name and a preset uuid in place before any state is loaded.
TEST_F (ProcessorFixture, StartsWithOneInitBlockOverTheKeyboard)
{
    ASSERT_EQ (processor.getNumBlocks(), 1);
    auto* block = processor.getBlock (0);
    EXPECT_EQ (block->noteMin, 21);
    EXPECT_EQ (block->noteMax, 108);
    EXPECT_EQ (block->blockName, "Init");
    EXPECT_EQ (block->patchName, "Init");
    EXPECT_TRUE (block->active);
    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_TRUE (processor.getPresetUuid().isNotEmpty());
    EXPECT_EQ (processor.getTempo(), 120.0);

    // Two processors in one process must not share block ids, even though their Init blocks are
    // otherwise set up alike.
    VeltoAudioProcessor second;
    EXPECT_NE (second.getBlock (0)->blockId, block->blockId);

    // The global matrix's route table exists from construction on and routes nothing.
    const auto table = processor.getRouteTable();
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getTargetMask (0), 0u);
}

// With velocity enabled the incoming value is kept within 1 to 127, so 0 becomes 1 and 200 becomes
// 127; with it disabled the result is 100 whatever came in. An octave shift of -5 is limited to
// -2, while 2 passes unchanged. The block's settings are written directly and take effect on the
// next call, without publishing the records.
TEST_F (ProcessorFixture, AVoidNoteWithoutMatrixRowsKeepsItsVelocityAndTheBlocksOctave)
{
    auto* block = processor.getBlock (0);
    block->patternType = patternTypeVoid;

    struct Case
    {
        bool velocityEnabled;
        int octave;
        int velocity;
        int expectedVelocity;
        int expectedOctave;
    };
    const Case cases[] = {
        { true, 0, 90, 90, 0 },
        { true, 1, 0, 1, 1 },
        { true, -5, 200, 127, -2 },
        { false, 2, 90, 100, 2 },
    };

    for (const auto& c : cases)
    {
        block->seqSettings.voidVelocityEnabled = c.velocityEnabled;
        block->seqSettings.voidOctaveShift = c.octave;
        const auto result = processor.computeVoidNoteModulation (0, 60, c.velocity);
        EXPECT_EQ (result.velocity, c.expectedVelocity) << c.velocity;
        EXPECT_EQ (result.octaveShift, c.expectedOctave) << c.octave;
        EXPECT_EQ (result.semitoneOffset, 0);
    }

    // There is only block 0, so index 7 names no block. The answer is then a neutral one, velocity
    // 100 with no shift, and not the velocity of 90 that was passed in.
    const auto invalid = processor.computeVoidNoteModulation (7, 60, 90);
    EXPECT_EQ (invalid.velocity, 100);
    EXPECT_EQ (invalid.octaveShift, 0);
    EXPECT_EQ (invalid.semitoneOffset, 0);
}

//==============================================================================
TEST_F (ProcessorFixture, RecordsControllersPressureAndPitchIntoTheValueTables)
{
    // Controllers 1, 11 and 64 land in two places, the table by number and a named value of their
    // own, and both must agree. The values are stored as fractions of 127, regardless of the
    // channel they arrived on: the three here come on channels 1, 2 and 3.
    prepare();
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    in.addEvent (juce::MidiMessage::controllerEvent (2, 11, 64), 1);
    in.addEvent (juce::MidiMessage::controllerEvent (3, 64, 127), 2);
    in.addEvent (rawMessage ({ 0xB0, 200 & 0xff, 10 }), 3);   // out-of-range number: recorded as 127
    // Key pressure updates two values at once: the general pressure and the entry of the key it
    // belongs to, here 60.
    in.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 100), 4);
    in.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 5);
    in.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 6);
    run (in);

    EXPECT_FLOAT_EQ (processor.controllerValues[1].load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.modWheelValue.load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.controllerValues[11].load(), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (processor.expressionValue.load(), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (processor.controllerValues[64].load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.sustainValue.load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.controllerValues[127].load(), 10.0f / 127.0f);
    EXPECT_FLOAT_EQ (processor.pressure.load(), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ (processor.notePressure[60], 100.0f / 127.0f);
    // The wheel's 14-bit range is divided by its top value 16383, so the centre position 8192
    // gives about 0.50003. Code that tests for an exact 0.5 to find a centred wheel would miss it,
    // which the next check pins down.
    EXPECT_FLOAT_EQ (processor.pitchWheelValue.load(), 8192.0f / 16383.0f);
    EXPECT_NE (processor.pitchWheelValue.load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.lastVelocity.load(), 90.0f / 127.0f);
    EXPECT_FLOAT_EQ (processor.notePressure[62], -1.0f);

    // The hook is set only after the block has run: the controller numbers wait in their queue
    // until the update serves them. They come in arrival order, the out-of-range one as 127, and
    // the pressure, pitch wheel and note messages add nothing to the list.
    std::vector<int> learned;
    processor.onMidiLearnController = [&] (int n) { learned.push_back (n); };
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (learned, (std::vector<int> { 1, 11, 64, 127 }));
}

// MIDI treats a note-on with velocity 0 as a note-off, so the hook must get "false" for key 40 on
// channel 2. Channel pressure moves the general pressure, here 127 / 127 = 1.
TEST_F (ProcessorFixture, ChannelPressureAndZeroVelocityNotes)
{
    prepare();
    watchInputNotes();
    // Starts from a visible value, so that the -1 found after the block shows that the note really
    // cleared the key's pressure.
    processor.notePressure[40] = 0.5f;

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::channelPressureChange (4, 127), 0);
    in.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 0), 1);
    run (in);

    EXPECT_FLOAT_EQ (processor.pressure.load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.notePressure[40], -1.0f);
    EXPECT_FLOAT_EQ (processor.lastVelocity.load(), 0.0f);

    processor.handleUpdateNowIfNeeded();
    ASSERT_EQ (routedNotes.size(), 1u);
    EXPECT_EQ (routedNotes[0], std::make_tuple (false, 40, 2));
}

// The position is the host's beat position at the block's start plus the note's offset in beats.
// It is -1 both when the transport is stopped and when the play head gives no answer, so readers
// must treat a negative value as "no position".
TEST_F (ProcessorFixture, NoteOnPositionFollowsTheHostOnlyWhileItPlays)
{
    velto::test::FakePlayHead head;
    head.bpm = 120.0;
    head.ppq = 8.0;
    processor.setPlayHead (&head);
    prepare (48000.0, 512);

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480);
    run (in);
    // 120 BPM at 48 kHz: 2 beats per second, 480 samples = 0.02 beats.
    EXPECT_NEAR (processor.lastNoteOnPosition, 8.02, 1e-9);

    head.playing = false;
    run (in);
    EXPECT_EQ (processor.lastNoteOnPosition, -1.0);

    head.playing = true;
    head.answers = false;
    run (in);
    EXPECT_EQ (processor.lastNoteOnPosition, -1.0);

    // The play head is a local that is destroyed before the fixture's processor, and JUCE keeps
    // only a pointer to it, so it is detached here.
    processor.setPlayHead (nullptr);
}

//==============================================================================
TEST_F (ProcessorFixture, NoteInputQueueHoldsExactly1024Notes)
{
    // Sends one note more than fits, all in a single block, so nothing can be served in between.
    // The note with index 1024 is the one lost: a full queue refuses the newest record and keeps
    // those already waiting.
    prepare (48000.0, 2048);
    watchInputNotes();

    juce::MidiBuffer in;

    // The velocity runs from 1 to 127 and skips 0, which would turn the message into a note-off
    // and break the expected "true" of each record.
    for (int i = 0; i < 1025; ++i)
        in.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) (1 + i % 127)), i);

    run (in);
    processor.handleUpdateNowIfNeeded();

    ASSERT_EQ (routedNotes.size(), 1024u);

    for (int i = 0; i < 1024; ++i)
        EXPECT_EQ (routedNotes[(size_t) i], std::make_tuple (true, i % 128, 1)) << i;
}

// All 257 messages move the same controller, and 256 of them arrive: repeats are not merged, so a
// fast knob movement uses one place per message until the message thread serves the queue.
TEST_F (ProcessorFixture, MidiLearnQueueHoldsExactly256ControllersAndPassesRepeats)
{
    prepare (48000.0, 512);
    std::vector<int> learned;
    processor.onMidiLearnController = [&] (int n) { learned.push_back (n); };

    juce::MidiBuffer in;

    for (int i = 0; i < 257; ++i)
        in.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), 0);

    run (in);
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (learned.size(), 256u);
    EXPECT_EQ (learned.front(), 7);

    // Without a hook the numbers are consumed and dropped.
    processor.onMidiLearnController = nullptr;
    // The buffer still holds its 257 messages, because run() works on a copy. They are served with
    // no hook set, so the hook installed afterwards finds an empty queue and the count stays at
    // 256.
    run (in);
    processor.handleUpdateNowIfNeeded();
    processor.onMidiLearnController = [&] (int n) { learned.push_back (n); };
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (learned.size(), 256u);
}

// Ten notes in one block, and then ten more before anything is served, still lead to a single
// refresh. The dirty flag and the posted flag stay set until the update runs, and further changes
// join the request already waiting.
TEST_F (ProcessorFixture, ABurstOfValueChangesPostsOneRequest)
{
    prepare();
    int refreshes = 0;
    processor.onModulationRefreshed = [&] { ++refreshes; };

    juce::MidiBuffer in;

    for (int i = 0; i < 10; ++i)
        in.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i);

    run (in);
    EXPECT_TRUE (processor.getRequestHub().valuesDirty.load());
    EXPECT_TRUE (processor.getRequestHub().updatePosted.load());
    // Pending work is kept as one bit per kind of request, so raising the same kind again leaves
    // the number unchanged. Notes raise two kinds: one for the changed values and one for the
    // queued note input.
    EXPECT_EQ (processor.getRequestHub().pendingRequests.load(), VeltoAudioProcessor::RequestValuesChanged | VeltoAudioProcessor::RequestNoteInput);

    run (in);
    EXPECT_TRUE (processor.getRequestHub().valuesDirty.load());

    // Serving clears all three traces of the request. If one were left set, a later change could
    // be taken for one that is already on its way.
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (refreshes, 1);
    EXPECT_FALSE (processor.getRequestHub().valuesDirty.load());
    EXPECT_FALSE (processor.getRequestHub().updatePosted.load());
    EXPECT_EQ (processor.getRequestHub().pendingRequests.load(), 0);
}

// The order in which requests are served is fixed by the update and not by arrival. The controller
// comes first in the block but its learn call comes last, after the note and the refreshed values.
TEST_F (ProcessorFixture, ServesRequestsInTheirFixedOrder)
{
    prepare();
    std::vector<juce::String> served;
    processor.onInputNoteChanged = [&] (bool, int, int) { served.push_back ("note input"); };
    processor.onModulationRefreshed = [&] { served.push_back ("values changed"); };
    processor.onMidiLearnController = [&] (int) { served.push_back ("midi learn"); };

    // Produced in the reverse of the serving order.
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 20, 5), 0);
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1);
    run (in);
    processor.handleUpdateNowIfNeeded();

    EXPECT_EQ (served, (std::vector<juce::String> { "note input", "values changed", "midi learn" }));
}

// The learn hook runs a block in the middle of the update, after the note input step has had its
// turn. The new note must neither be lost nor be served in the same pass: it sets the posted flag
// again and waits for the second update.
TEST_F (ProcessorFixture, ARequestRaisedWhileServingIsServedByTheNextUpdate)
{
    prepare();
    int learnCalls = 0;
    processor.onMidiLearnController = [&] (int) {
        if (++learnCalls == 1)
        {
            juce::MidiBuffer in;
            in.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 0);
            run (in);
        }
    };
    watchInputNotes();

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 20, 5), 0);
    run (in);
    processor.handleUpdateNowIfNeeded();

    EXPECT_TRUE (routedNotes.empty());
    EXPECT_TRUE (processor.getRequestHub().updatePosted.load());

    processor.handleUpdateNowIfNeeded();
    ASSERT_EQ (routedNotes.size(), 1u);
    EXPECT_EQ (routedNotes[0], std::make_tuple (true, 64, 1));
    EXPECT_FALSE (processor.getRequestHub().updatePosted.load());
}

// A new processor per case keeps the queues empty at the start. The fill goes to one below the
// limit, to the limit and one beyond: for "routed" the results are 511, 512 and 512.
TEST_F (ProcessorFixture, EveryQueueHoldsExactlyItsCapacity)
{
    struct Case
    {
        const char* queue;
        int capacity;
    };
    const Case cases[] = {
        { "noteInput", 1024 },
        { "routed", 512 },
        { "pool", 4096 },
        { "chained", 4096 },
        { "poolMidiOut", 2048 },
    };

    for (const auto& c : cases)
    {
        VeltoAudioProcessor fresh;
        EXPECT_EQ (ProcessorTestAccess::fill (fresh, c.queue, c.capacity - 1), c.capacity - 1) << c.queue;
        EXPECT_EQ (ProcessorTestAccess::fill (fresh, c.queue, 1), c.capacity) << c.queue;
        EXPECT_EQ (ProcessorTestAccess::fill (fresh, c.queue, 1), c.capacity) << c.queue << ": the newest is dropped";
    }
}

// Both threads write to one output queue with a single limit of 2048, although they are different
// writers. Neither may use up room of its own beyond that, and the reader must see the two
// threads' records in the order they were pushed.
TEST_F (ProcessorFixture, PoolNotesFromBothThreadsShareOneCapacityAndKeepTheirOrder)
{
    prepare();

    // The message thread queues note-ons, then the host's thread (holding the
    // processor's lock, as state changes do) releases them; the output must
    // never put a note-off before its note-on. Each note has a channel and key
    // of its own, so that none merges with another.
    for (int note = 0; note < 1500; ++note)
        processor.queuePoolNoteOutput (true, 1 + note / 128, note % 128, 100);

    std::thread hostThread ([this] {
        const juce::ScopedLock sl (processor.getLock());

        for (int note = 0; note < 1000; ++note)
            processor.queuePoolNoteOutput (false, 1 + note / 128, note % 128, 0);
    });
    // The join makes the order certain: the 1500 note-ons are in the queue before the first block
    // reads it, and the note-offs follow them.
    hostThread.join();

    juce::MidiBuffer in;
    in.ensureSize (65536);
    const auto out = messagesOf (run (in));

    // 2048 in all: every note-on, and the first 548 note-offs; the rest were dropped.
    ASSERT_EQ (out.size(), 2048u);

    for (size_t i = 0; i < 1500; ++i)
        EXPECT_TRUE (out[i].isNoteOn() && out[i].getNoteNumber() == (int) i % 128) << i;

    for (size_t i = 1500; i < out.size(); ++i)
        EXPECT_TRUE (out[i].isNoteOff() && out[i].getNoteNumber() == (int) (i - 1500) % 128) << i;

    // Drained: the next block has room for 2048 again.
    EXPECT_TRUE (run (in).isEmpty());
    // Pushes one more than the limit into the drained queue. A result of 2048 shows that the whole
    // capacity came back, including the part the other thread had used.
    EXPECT_EQ (ProcessorTestAccess::fill (processor, "poolMidiOut", 2049), 2048);
}

//==============================================================================
TEST_F (ProcessorFixture, PanicSendsEveryChannelItsNoteOffsAndResets)
{
    // A panic is only a request until the next block, which sends the messages. A channel gets 131
    // of them: sustain off, 128 note-offs, then controllers 120 and 123, so 16 channels make 2096.
    prepare();
    processor.panic();
    EXPECT_TRUE (processor.isPanicRequested());

    const auto out = messagesOf (run());
    ASSERT_EQ (out.size(), 16u * 131u);

    // Walks the output in the exact order it was sent, channel by channel. Sustain has to be
    // released ahead of the note-offs, since a receiver with the pedal down would keep the notes
    // sounding.
    size_t i = 0;

    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto& sustain = out[i++];
        EXPECT_TRUE (sustain.isControllerOfType (64) && sustain.getControllerValue() == 0 && sustain.getChannel() == channel);

        for (int note = 0; note < 128; ++note)
        {
            const auto& off = out[i++];
            EXPECT_TRUE (off.isNoteOff() && off.getNoteNumber() == note && off.getChannel() == channel);
        }

        EXPECT_TRUE (out[i].isControllerOfType (120) && out[i].getChannel() == channel);
        ++i;
        EXPECT_TRUE (out[i].isControllerOfType (123) && out[i].getChannel() == channel);
        ++i;
    }

    for (const auto& m : out)
        EXPECT_EQ (m.getTimeStamp(), 0.0);

    // The block that sends the messages also clears the request; otherwise the following block
    // would send all 2096 again.
    EXPECT_FALSE (processor.isPanicRequested());
    EXPECT_TRUE (run().isEmpty());
}

// In standalone mode nothing leaves through the host's MIDI buffer. A panic does not even set the
// request flag, and a queued pool note is taken out of its queue without being written, so it
// cannot turn up in a later block.
TEST_F (ProcessorFixture, StandalonePanicAndPoolNotesNeverReachTheOutput)
{
    velto::test::ScopedStandaloneMode standalone;
    VeltoAudioProcessor standaloneProcessor;
    standaloneProcessor.prepareToPlay (48000.0, 512);

    standaloneProcessor.panic();
    EXPECT_FALSE (standaloneProcessor.isPanicRequested());

    standaloneProcessor.queuePoolNoteOutput (true, 1, 60, 100);
    juce::MidiBuffer midi;
    standaloneProcessor.processBlock (audio, midi);
    EXPECT_TRUE (midi.isEmpty());

    // Consumed, not kept for later.
    standaloneProcessor.processBlock (audio, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (ProcessorFixture, APanicComesFirstAndIncomingNotesNeverPassThrough)
{
    prepare();
    // Queued before the panic is asked for, yet expected after it in the output: were the pool
    // note sent first, the panic's note-offs would cut it off. The incoming note on key 60 must
    // not appear at all, which the exact message count below confirms.
    processor.queuePoolNoteOutput (true, 3, 64, 90);
    processor.queuePoolNoteOutput (false, 3, 64, 0);
    processor.panic();

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    const auto out = messagesOf (run (in));

    // The panic ends every note at the block's start; the pool's queued note follows, its
    // note-off a sample after its note-on, which it would end at the same sample.
    ASSERT_EQ (out.size(), 2u + 16u * 131u);
    EXPECT_TRUE (out[0].isControllerOfType (64));
    const auto& on = out[16 * 131];
    EXPECT_TRUE (on.isNoteOn() && on.getNoteNumber() == 64 && on.getVelocity() == 90 && on.getChannel() == 3);
    EXPECT_TRUE (out.back().isNoteOff() && out.back().getNoteNumber() == 64 && out.back().getChannel() == 3);
}

// Pitch wheel and program change messages pass from the input to the block's output channel at
// their original sample position, while the note-on in the same buffer is not copied. An input
// channel of 0 listens to all channels, so messages on channel 3 get through.
TEST_F (ProcessorFixture, ControllerTypeMessagesAreCopiedToListeningVoidPatterns)
{
    prepare();
    auto* block = processor.getBlock (0);
    block->patternType = patternTypeVoid;
    block->stepFx.midiInChannel = 0;
    block->stepFx.midiOutChannel = 5;

    // The audio thread reads the records as the editor last committed them.
    auto commit = [this] { processor.publishBlockRecords(); };
    commit();

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::pitchWheel (3, 1000), 17);
    in.addEvent (juce::MidiMessage::programChange (3, 9), 18);
    in.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 19);
    auto out = messagesOf (run (in));

    ASSERT_EQ (out.size(), 2u);
    EXPECT_TRUE (out[0].isPitchWheel() && out[0].getChannel() == 5 && out[0].getPitchWheelValue() == 1000);
    EXPECT_EQ (out[0].getTimeStamp(), 17.0);
    EXPECT_TRUE (out[1].isProgramChange() && out[1].getChannel() == 5);

    // The settings from here on each give one reason for silence: the block listens to channel 2
    // while the messages are on channel 3, then the channel matches but the block is inactive,
    // then the block is active but output channel 18 lies beyond MIDI's 16.
    block->stepFx.midiInChannel = 2;
    commit();
    EXPECT_TRUE (run (in).isEmpty());

    block->stepFx.midiInChannel = 3;
    block->active = false;
    commit();
    EXPECT_TRUE (run (in).isEmpty());

    block->active = true;
    block->stepFx.midiOutChannel = 18;
    commit();
    EXPECT_TRUE (run (in).isEmpty());
}

TEST_F (ProcessorFixture, AudioComesBackSilent)
{
    prepare (44100.0, 512);

    // Fills the buffer with a loud value first, so that a magnitude of zero proves that
    // processBlock cleared it rather than left it alone.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.7f, audio.getNumSamples());

    run();
    EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);
}

//==============================================================================
TEST_F (ProcessorFixture, PlayingKeysLeavesTheBuildsMadeAheadCurrent)
{
    // Every note the message thread serves evaluates the global matrix's event rows. With none
    // whose choice moves, what the builds made ahead of host notes read has not changed: they
    // stay current, and the message thread does not make them all again for every note.
    velto::test::FakePlayHead head;
    processor.setPlayHead (&head);
    prepare (48000.0, 512);
    run();
    // Calls the handler directly, which runs it whether or not an update was posted;
    // handleUpdateNowIfNeeded would do nothing without a posted one. The generation is read only
    // after this, so that changes caused by starting up are not counted against the notes.
    processor.handleAsyncUpdate();
    const auto generation = ProcessorTestAccess::aheadInputsGeneration (processor);

    for (const auto key : { 60, 64, 67 })
    {
        juce::MidiBuffer notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 10);
        notes.addEvent (juce::MidiMessage::noteOff (1, key), 300);
        run (notes);
        processor.handleAsyncUpdate();
    }

    EXPECT_EQ (ProcessorTestAccess::aheadInputsGeneration (processor), generation);
}

TEST_F (ProcessorFixture, BuildsMadeAheadHoldWhatAStartInstallsForTheirKey)
{
    // A block gets a build ahead for every key of its range: 88 for the Init block. Each holds
    // the steps and the settings' prepared form that a start by its key installs: what the
    // block's own build for that key gives, and nothing of what the pattern was built from nor
    // of what only the displays read (the walk's motions), as the block's engine holds none.
    velto::test::FakePlayHead head;
    processor.setPlayHead (&head);
    prepare (48000.0, 512);

    auto& block = *processor.getBlock (0);
    // Gives the pattern four input rows and four bank entries, so that the builds have steps to
    // compare. The recompile makes the block's own pattern, and the block and update after it
    // bring the table of builds up to date.
    block.intervalInput.rows.resize (4);
    block.stepFx.banks[0].PatternEntries.resize (4);
    processor.recompileWithDefaultRequest (0, true);
    run();
    processor.handleAsyncUpdate();

    const auto& played = PlaybackEngineProbe::steps (*block.primaryEngine);
    EXPECT_FALSE (played.compiledSteps.empty());
    EXPECT_TRUE (played.motions.empty() && played.returnPitches.empty() && played.cyclePitches.empty());

    const auto* table = ProcessorTestAccess::aheadTable (processor);
    ASSERT_NE (table, nullptr);
    ASSERT_EQ (table->blocks.size(), 1u);
    int builds = 0;
    const auto& made = table->blocks.front()->builds;

    // Goes over all 128 keys and not just the block's range. Keys without a build have a null
    // entry and are skipped, and the count at the end catches a build that is missing or one too
    // many.
    for (int key = 0; key < 128; ++key)
    {
        const auto& build = made[(size_t) key];

        if (build == nullptr)
            continue;

        ++builds;
        SCOPED_TRACE (key);
        ASSERT_FALSE (build->steps.compiledSteps.empty());

        // The block's own build for the key, as a trigger by it makes it.
        CompiledPattern expected;
        processor.getPatternBuilds()->buildTriggerPattern (0, key, expected);
        // The settings' form depends on the clock multiplier of the bank that this key's build
        // chose, so it is taken from the expected build's own bank index and not from a fixed
        // bank.
        const auto form = PlaybackEngine::preparePattern (expected, block.stepFx.getBankClockMultiplier (expected.bankIndex));

        ASSERT_EQ (build->steps.compiledSteps.size(), expected.steps.compiledSteps.size());
        EXPECT_EQ (build->steps.startNote, expected.steps.startNote);
        EXPECT_EQ (build->steps.cycleLength, expected.steps.cycleLength);
        // The block's own build does have motions, so their absence in the build made ahead shows
        // that they were left out on purpose and not that this pattern has none.
        EXPECT_FALSE (expected.steps.motions.empty());
        EXPECT_TRUE (build->steps.motions.empty() && build->steps.returnPitches.empty() && build->steps.cyclePitches.empty());

        for (size_t i = 0; i < expected.steps.compiledSteps.size(); ++i)
            EXPECT_EQ (build->steps.compiledSteps[i].note, expected.steps.compiledSteps[i].note) << i;

        EXPECT_EQ (build->form.sequence.triggerMode, form.sequence.triggerMode);
        EXPECT_EQ (build->form.sequence.playMode, form.sequence.playMode);
        EXPECT_EQ (build->form.sequence.clockMultiplier, form.sequence.clockMultiplier);
        EXPECT_EQ (build->form.sequence.stepCount, form.sequence.stepCount);
        EXPECT_EQ (build->form.matrixOverrides, form.matrixOverrides);
        EXPECT_EQ (build->form.stepModulators, form.stepModulators);
    }

    EXPECT_EQ (builds, 88);
}

//==============================================================================
TEST_F (ProcessorFixture, ProcessBlockOnAnAudioThreadNeverAllocates)
{
    velto::test::FakePlayHead head;
    processor.setPlayHead (&head);
    prepare (48000.0, 512);

    // The host's buffer, sized as it is after its first blocks: it receives
    // the output, panic messages included.
    juce::MidiBuffer in;
    // The counter below also covers the addEvent calls, so the storage must be there beforehand;
    // clearing the buffer between blocks keeps it. The panic is the largest output: 2096 messages
    // of 3 bytes, plus JUCE's 6 bytes of header for each, come to 18864 bytes.
    in.ensureSize (32768);
    // The fixed seed gives the same messages in every run, so a failure can be repeated.
    juce::Random random (7);

    // Warm up once so that lazily created JUCE internals are in place.
    run();
    processor.handleAsyncUpdate();

    // Blocks run on an audio thread of their own, as in a host; between
    // batches the message thread serves what they queued.
    std::size_t allocations = 0;

    for (int batch = 0; batch < 20; ++batch)
    {
        // The counter lives entirely inside the audio thread's function, so starting and joining
        // the thread lie outside its lifetime. The plain total can be added to from here because
        // the main thread reads it only after the join.
        std::thread audioThread ([&] {
            velto::test::AllocationCounter counter;

            for (int blockIndex = 0; blockIndex < 10; ++blockIndex)
            {
                in.clear();

                for (int i = 0; i < 40; ++i)
                {
                    const auto pos = random.nextInt (512);
                    const auto channel = 1 + random.nextInt (16);

                    switch (random.nextInt (6))
                    {
                        case 0: in.addEvent (juce::MidiMessage::noteOn (channel, random.nextInt (128), (juce::uint8) (1 + random.nextInt (127))), pos); break;
                        case 1: in.addEvent (juce::MidiMessage::noteOff (channel, random.nextInt (128)), pos); break;
                        case 2: in.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128)), pos); break;
                        case 3: in.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), pos); break;
                        case 4: in.addEvent (juce::MidiMessage::aftertouchChange (channel, random.nextInt (128), random.nextInt (128)), pos); break;
                        default: in.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), pos); break;
                    }
                }

                // Happens in batches 0, 5, 10 and 15, in the middle of a batch, so that the long
                // panic output is also covered by the allocation count.
                if (blockIndex == 5 && batch % 5 == 0)
                    processor.panic();

                head.ppq += 1.0;
                processor.processBlock (audio, in);
            }

            allocations += counter.count();
        });
        audioThread.join();

        // The audio thread must have left a request behind. Serving it between batches empties the
        // bounded queues, so that later blocks take the normal path and not only the one for a
        // full queue.
        EXPECT_TRUE (processor.getRequestHub().updatePosted.load());
        processor.handleAsyncUpdate();
    }

    EXPECT_EQ (allocations, 0u);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorFixture, RequestsFromTheAudioThreadReachTheMessageLoopWithoutAPostedMessage)
{
    prepare();
    watchInputNotes();

    // The waker is held back, so what the audio thread leaves can be seen before it acts.
    ProcessorTestAccess::requestWaker (processor).stop();

    std::thread audioThread ([this] {
        juce::MidiBuffer in;
        in.addEvent (juce::MidiMessage::noteOn (2, 70, (juce::uint8) 100), 0);
        processor.processBlock (audio, in);
    });
    audioThread.join();

    // Nothing was posted to the message queue from the audio thread ...
    processor.handleUpdateNowIfNeeded();
    EXPECT_TRUE (routedNotes.empty());
    EXPECT_TRUE (processor.getRequestHub().updatePosted.load());

    // ... the waker posts it, and the message loop serves it.
    ProcessorTestAccess::requestWaker (processor).startThread();
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([&] { return ! routedNotes.empty() && ! processor.getRequestHub().updatePosted.load(); }));

    ASSERT_EQ (routedNotes.size(), 1u);
    EXPECT_EQ (routedNotes[0], std::make_tuple (true, 70, 2));
    EXPECT_FALSE (processor.getRequestHub().updatePosted.load());
    EXPECT_EQ (processor.getRequestHub().pendingRequests.load(), 0);
}

TEST_F (ProcessorFixture, FreedMemoryIsHandedBackOnlyWhileNoOtherThreadWorksOnTheState)
{
    // Handing a restore's leftovers back to the system takes the heap's locks for a while: the
    // waker leaves it while another thread holds the state lock (a restore, a capture), and
    // does it at a later poll.
    ProcessorTestAccess::requestWaker (processor).stop();
    auto& due = ProcessorTestAccess::freedMemoryReturnDue (processor);
    // Sets the due time to now, so that the first attempt below is held back by the lock and not
    // by the time.
    due = juce::Time::getMillisecondCounter();

    {
        // This thread holds the state lock while the helper tries from another one. The attempt
        // must leave the due time set, since that is what makes a later poll try again; the second
        // attempt, after this scope has ended, succeeds and resets it to zero.
        const StateLock::ScopedLockType state (processor.getStateLock());
        ProcessorTestAccess::returnFreedMemoryWhenDue (processor);
        EXPECT_NE (due.load(), 0u);
    }

    ProcessorTestAccess::returnFreedMemoryWhenDue (processor);
    EXPECT_EQ (due.load(), 0u);
}

// Idle, nothing wakes the message thread for the processor (a poll used to, every
// millisecond); a request from the audio thread still does.
TEST_F (ProcessorFixture, IdleTheRequestWakerLeavesTheMessageThreadAlone)
{
    prepare();
    watchInputNotes();
    // Lets the work left from start-up finish first. Without this wait its calls would fall into
    // the measured time and look like idle polling.
    ASSERT_TRUE (velto::test::runMessageLoopUntil ([&] { return ! ProcessorTestAccess::aheadMayBeOutdated (processor) && ! processor.getRequestHub().updatePosted.load(); }));

    const auto callsBefore = ProcessorTestAccess::requestPollCalls (processor);
    velto::test::runMessageLoopFor (100);   // time passing with nothing asked: no wait for a condition
    // One further call is allowed, for a wake-up that was already under way when the first reading
    // was taken; a regular poll would add many within 100 ms.
    EXPECT_LE (ProcessorTestAccess::requestPollCalls (processor), callsBefore + 1);

    std::thread audioThread ([this] {
        juce::MidiBuffer in;
        in.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        processor.processBlock (audio, in);
    });
    audioThread.join();

    EXPECT_TRUE (velto::test::runMessageLoopUntil ([&] { return routedNotes.size() == 1; }));
}

//==============================================================================
TEST_F (ProcessorFixture, HooksRaisedOffTheMessageThreadArriveOnIt)
{
    int replaced = 0;
    std::vector<int> triggered;
    processor.onStateReplaced = [&] { ++replaced; EXPECT_TRUE (isCallerOnMessageThread()); };
    processor.onBlockTriggered = [&] (int block) { triggered.push_back (block); EXPECT_TRUE (isCallerOnMessageThread()); };

    // Called from a thread that is not the message thread, the notifications only record what
    // happened. The hooks must still be untouched after the join and run once the update is
    // served.
    std::thread host ([this] {
        processor.getRequestHub().notifyStateReplaced();
        processor.getRequestHub().notifyBlockTriggered (3);
    });
    host.join();

    EXPECT_EQ (replaced, 0);
    EXPECT_TRUE (triggered.empty());

    processor.handleAsyncUpdate();
    EXPECT_EQ (replaced, 1);
    EXPECT_EQ (triggered, std::vector<int> { 3 });

    // Once the editor is gone nothing is called, even for requests already posted.
    std::thread again ([this] { processor.getRequestHub().notifyStateReplaced(); });
    again.join();
    // Clearing the hooks drops the request raised just before it as far as the editor can tell:
    // the update still runs but finds nothing to call, so the count stays at 1.
    processor.clearEditorHooks();
    processor.handleAsyncUpdate();
    EXPECT_EQ (replaced, 1);

    // On the message thread the hook runs at once.
    processor.onStateReplaced = [&] { ++replaced; };
    processor.getRequestHub().notifyStateReplaced();
    EXPECT_EQ (replaced, 2);
}

TEST_F (ProcessorFixture, EveryHookCalledFromAnotherThreadRunsOnTheMessageThreadInOrder)
{
    // The calls are written down as text with their arguments, so that one comparison checks the
    // order and the values of all six hooks together.
    std::vector<juce::String> calls;
    auto record = [&] (juce::String call) {
        EXPECT_TRUE (isCallerOnMessageThread()) << call;
        calls.push_back (call);
    };

    processor.onInputNoteChanged = [&] (bool on, int note, int channel) { record ("input " + juce::String ((int) on) + " " + juce::String (note) + " " + juce::String (channel)); };
    processor.onVoidPatternNote = [&] (int block) { record ("void " + juce::String (block)); };
    processor.onBlockNoteReceived = [&] (int block, int note) { record ("received " + juce::String (block) + " " + juce::String (note)); };
    processor.onBankLatchChanged = [&] (int block) { record ("latch " + juce::String (block)); };
    processor.onBlockTriggered = [&] (int block) { record ("triggered " + juce::String (block)); };
    processor.onStateReplaced = [&] { record ("state"); };

    std::thread audioThread ([this] {
        const juce::ScopedLock sl (processor.getLock());
        // Raised first on purpose, because it must arrive last: a replaced state is not one of the
        // calls kept in order but a request of its own, served at the end.
        processor.getRequestHub().notifyStateReplaced();
        processor.getRequestHub().notifyBankLatchChanged (4);
        processor.getRequestHub().notifyInputNote (true, 61, 2);
        processor.getRequestHub().notifyBlockNoteReceived (1, 62);
        processor.getRequestHub().notifyVoidPatternNote (5);
        processor.getRequestHub().notifyBlockTriggered (3);
    });
    audioThread.join();

    EXPECT_TRUE (calls.empty());
    processor.handleAsyncUpdate();

    // The hook calls keep the order in which they were raised; the state
    // replacement comes last, after everything that the update served.
    EXPECT_EQ (calls, (std::vector<juce::String> { "latch 4", "input 1 61 2", "received 1 62", "void 5", "triggered 3", "state" }));

    // Raised, then the editor goes before the update runs: nothing is called.
    calls.clear();
    std::thread again ([this] {
        const juce::ScopedLock sl (processor.getLock());
        processor.getRequestHub().notifyBlockTriggered (2);
        processor.getRequestHub().notifyInputNote (false, 61, 2);
    });
    again.join();
    processor.clearEditorHooks();
    processor.handleAsyncUpdate();
    EXPECT_TRUE (calls.empty());
    // With no hooks left the requests still count as served. Bits left over here would stay
    // pending with nobody to clear them.
    EXPECT_EQ (processor.getRequestHub().pendingRequests.load(), 0);
}

TEST_F (ProcessorFixture, TheUpdateCallsEveryEditorHookWithTheAudioThreadsLockFree)
{
    // Whatever a hook does, the audio thread never waits for it: while each hook of the
    // update runs, another thread can take the lock.
    auto lockIsFree = [this] {
        bool free = false;

        // The attempt has to come from another thread. JUCE's critical section can be entered
        // again by the thread that holds it, so trying it here would succeed even if the update
        // were holding the lock.
        std::thread other ([&] {
            free = processor.getLock().tryEnter();

            if (free)
                processor.getLock().exit();
        });
        other.join();
        return free;
    };

    std::map<juce::String, std::pair<int, int>> calls;   // hook -> (calls, calls with the lock free)
    // Counts a hook's calls and, beside them, those during which the lock was free. The two
    // numbers must match at the end, so a single call made with the lock held is enough to fail.
    auto record = [&] (const char* hook) { auto& c = calls[hook]; ++c.first; c.second += lockIsFree() ? 1 : 0; };

    processor.onModulationRefreshed = [&] { record ("modulation refreshed"); };
    processor.onPatternCompiled = [&] (int, const CompiledPattern&) { record ("pattern compiled"); };
    processor.onMidiLearnController = [&] (int) { record ("midi learn"); };
    processor.onBlockTriggered = [&] (int) { record ("deferred call"); };
    processor.onStateReplaced = [&] { record ("state replaced"); };

    prepare();

    std::thread audioThread ([this] {
        juce::MidiBuffer in;
        in.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
        processor.processBlock (audio, in);
        processor.getRequestHub().notifyBlockTriggered (2);
        processor.getRequestHub().notifyStateReplaced();
    });
    audioThread.join();

    processor.handleAsyncUpdate();

    for (const auto* hook : { "modulation refreshed", "pattern compiled", "midi learn", "deferred call", "state replaced" })
    {
        // Without this check a hook that was not called at all would pass, since 0 calls equal 0
        // calls with the lock free.
        EXPECT_GE (calls[hook].first, 1) << hook;
        EXPECT_EQ (calls[hook].second, calls[hook].first) << hook << " ran with the lock held";
    }
}

TEST_F (ProcessorFixture, AudioThreadAndMessageLoopRunTogether)
{
    // A host's audio thread plays blocks with notes and controllers while the
    // message loop serves what they queue, as it does in a host.
    //
    // The queues are bounded (the audio thread never allocates): the controllers for MIDI
    // learn keep the first 256 moves that the message thread has not served yet, which is all
    // a learn reads (it takes the first one). So the audio thread here never runs more than
    // 64 blocks ahead of what the message thread served: it waits for the loop, not for a
    // time, however slow the machine or the sanitizer makes either thread.
    prepare (48000.0, 256);
    // A plain vector is enough because only the hook on the message thread adds to it, and it is
    // read after the loop has finished. The learn count is atomic because the audio thread reads
    // it to hold itself back.
    std::vector<std::tuple<bool, int, int>> notes;
    std::atomic<int> learned { 0 };
    processor.onInputNoteChanged = [&] (bool on, int note, int channel) {
        EXPECT_TRUE (isCallerOnMessageThread());
        notes.emplace_back (on, note, channel);
    };
    processor.onMidiLearnController = [&] (int) { ++learned; };

    constexpr int blocks = 300;
    std::atomic<bool> done { false };

    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 256);

        constexpr int mostAhead = 64;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        for (int i = 0; i < blocks; ++i)
        {
            // A block carries one controller message, so the learn count tells how many blocks
            // have been served. Block 100, for example, waits until at least 36 have been. The
            // time limit lets a stalled message loop end in failed checks instead of a test that
            // hangs.
            while (learned.load() < i - mostAhead && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), 10);
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, i % 128), 200);
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        done = true;
    });

    velto::test::runMessageLoopUntil ([&] { return done.load(); });
    audioThread.join();
    // The audio thread has ended, but its last blocks may still be waiting. The loop runs on until
    // no update is posted, or the counts below would come up short.
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([&] { return ! processor.getRequestHub().updatePosted.load(); }));

    // Two notes per block make 600, with the on and the off of a block next to each other. Block
    // 20, for example, gives entries 40 and 41, both key 20 on channel 5.
    ASSERT_EQ (notes.size(), (size_t) 2 * blocks);

    for (int i = 0; i < blocks; ++i)
    {
        EXPECT_EQ (notes[(size_t) (2 * i)], std::make_tuple (true, i % 128, 1 + i % 16)) << i;
        EXPECT_EQ (notes[(size_t) (2 * i + 1)], std::make_tuple (false, i % 128, 1 + i % 16)) << i;
    }

    EXPECT_EQ (learned.load(), blocks);
    // The last block is number 299, and 299 % 128 = 43, so the table must hold 43 / 127: the
    // newest value, not one left from an earlier block.
    EXPECT_FLOAT_EQ (processor.controllerValues[1].load(), (float) ((blocks - 1) % 128) / 127.0f);
    EXPECT_EQ (processor.getRequestHub().pendingRequests.load(), 0);
}

TEST_F (ProcessorFixture, TwoThreadsWritingChainedNotesLoseNothing)
{
    // The audio thread and the editor's direct note path both write chained
    // notes; each thread keeps its own ring so neither waits for the other.
    constexpr int perThread = 2000;

    std::thread audioThread ([this] {
        // The processor's lock marks this thread as the audio side, while the loop below pushes
        // from the message thread without it. Both run at the same time until the join.
        const juce::ScopedLock sl (processor.getLock());

        for (int i = 0; i < perThread; ++i)
        {
            ChainedNoteEvent event;
            event.isOn = true;
            event.note = i % 128;
            event.velocity = 1;
            event.source = 1;
            processor.queueChainedNote (event);
        }
    });

    for (int i = 0; i < perThread; ++i)
    {
        ChainedNoteEvent event;
        event.isOn = true;
        event.note = i % 128;
        event.velocity = 1;
        event.source = 2;
        processor.queueChainedNote (event);
    }

    audioThread.join();
    // The total of 4000 stays below the queue's limit of 4096, so a lower number means records
    // lost between the threads and not records refused for lack of room. A larger count per thread
    // would have to respect that limit.
    EXPECT_EQ (ProcessorTestAccess::readyChainedNotes (processor), 2 * perThread);
}

//==============================================================================
TEST_F (ProcessorFixture, ShortHostStateChangesNothing)
{
    // Three bytes are too short to be a state, and a null pointer is refused even with a claimed
    // size of 100. The preset name is changed beforehand, so a fall back to Init would be noticed.
    prepare();
    processor.setPresetName ("Kept");
    const char bytes[] = { 1, 2, 3 };
    processor.setStateInformation (bytes, 3);
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (processor.getPresetName(), "Kept");
    EXPECT_EQ (processor.getNumBlocks(), 1);
}

TEST_F (ProcessorFixture, StandaloneStartsFromInitWhateverStateItIsGiven)
{
    velto::test::ScopedStandaloneMode standalone;
    VeltoAudioProcessor standaloneProcessor;
    // Changes the name, the focused block and a matrix row before saving, so the saved state
    // differs from Init in several places and a restore that used it would show.
    standaloneProcessor.setPresetName ("Saved");
    standaloneProcessor.setFocusedBlock (3);
    standaloneProcessor.globalMatrixRows[5].amount = 40;

    juce::MemoryBlock saved;
    standaloneProcessor.getStateInformation (saved);

    int replaced = 0;
    standaloneProcessor.onStateReplaced = [&] { ++replaced; };
    standaloneProcessor.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (standaloneProcessor.getPresetName(), "Init");
    // The uuid is empty after this reset, unlike after construction, where a processor has one;
    // saving the state is what gives the preset a new one.
    EXPECT_TRUE (standaloneProcessor.getPresetUuid().isEmpty());
    EXPECT_EQ (standaloneProcessor.getFocusedBlock(), 0);
    EXPECT_EQ (standaloneProcessor.globalMatrixRows[5].amount, 0);
    ASSERT_EQ (standaloneProcessor.getNumBlocks(), 1);
    EXPECT_EQ (standaloneProcessor.getBlock (0)->blockName, "Init");
    // The hook runs during setStateInformation itself, because the call is made on the message
    // thread, and it runs once for the whole replacement.
    EXPECT_EQ (replaced, 1);
}

TEST_F (ProcessorFixture, SavingStateGivesThePresetAUuid)
{
    // Construction has already given the preset a uuid, so it is removed first; only then does
    // finding one afterwards show that saving created it.
    processor.setPresetUuid ({});
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_TRUE (processor.getPresetUuid().isNotEmpty());
    // A saved state has to be longer than the three bytes that setStateInformation ignores as too
    // short, or it could not be loaded again.
    EXPECT_GT (saved.getSize(), 3u);
}
