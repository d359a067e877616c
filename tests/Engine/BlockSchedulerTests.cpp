#include <gtest/gtest.h>

#include "Engine/PlaybackEngine.h"
#include "Engine/StepPlans.h"
#include "Engine/EngineTestSteps.h"
#include "Engine/EngineTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <tuple>

using namespace velto::test;

namespace
{
    struct TimedMessage
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    /** One host-driven engine, a fake host play head and the MIDI it has produced. */
    class HostRig
    {
    public:
        explicit HostRig (double bpm = 120.0, double rate = 48000.0)
            : sampleRate (rate), enginePointer (std::make_unique<PlaybackEngine>()), engine (*enginePointer)
        {
            head.bpm = bpm;
            engine.setSampleRate (rate);
            engine.setHostDriven (true);
            engine.setPlayHead (&head);
            engine.setNoteValue (5);   // sixteenths: a quarter beat per step
            midi.ensureSize (1 << 16);
        }

        void play (const std::vector<CompiledStep>& steps)
        {
            engine.setCompiledSteps (makeStepSequence (steps), false);
            engine.start();
        }

        double beatsPerSample() const { return head.bpm / 60.0 / sampleRate; }

        /** Processes one block starting at the rig's current sample and keeps its events. */
        std::vector<TimedMessage> process (int numSamples)
        {
            head.ppq = (double) samplePosition * beatsPerSample() + ppqOffset;
            midi.clear();

            if (onTimeline)
            {
                auto context = EngineBlockContext::fromPlayHead (&head, numSamples);
                context.timelineSample = samplePosition;
                engine.processBlockEvents (audio, context, &midi);
            }
            else
            {
                engine.processBlockEvents (audio, numSamples, &midi);
            }

            std::vector<TimedMessage> block;

            for (const auto meta : midi)
                block.push_back ({ samplePosition + meta.samplePosition, meta.getMessage() });

            events.insert (events.end(), block.begin(), block.end());
            samplePosition += numSamples;
            return block;
        }

        void run (juce::int64 untilSample, int blockSize)
        {
            while (samplePosition < untilSample)
                process ((int) juce::jmin ((juce::int64) blockSize, untilSample - samplePosition));
        }

        /** The note events as "sample on|off note" lines. */
        std::vector<std::string> noteLines() const
        {
            std::vector<std::string> lines;

            for (const auto& e : events)
                if (e.message.isNoteOnOrOff())
                    lines.push_back (std::to_string (e.sample) + (e.message.isNoteOn() ? " on " : " off ") + std::to_string (e.message.getNoteNumber()));

            return lines;
        }

        int snapshotState()
        {
            int out[7] {};
            engine.pollSnapshot (lastCounter, out);
            return out[0];
        }

        double sampleRate;
        FakePlayHead head;
        std::unique_ptr<PlaybackEngine> enginePointer;   // an engine is too large for the stack
        PlaybackEngine& engine;
        juce::AudioBuffer<float> audio { 2, 8192 };
        juce::MidiBuffer midi;
        juce::int64 samplePosition = 0;
        double ppqOffset = 0.0;
        std::vector<TimedMessage> events;
        int lastCounter = -1;
        bool onTimeline = false;   // the blocks carry their first sample on a running count, as the processor's do
    };

    std::string describe (const juce::MidiMessage& m)
    {
        if (m.isNoteOn())
            return "on " + std::to_string (m.getNoteNumber());
        if (m.isNoteOff())
            return "off " + std::to_string (m.getNoteNumber());
        if (m.isPitchWheel())
            return "wheel " + std::to_string (m.getPitchWheelValue());
        if (m.isController())
            return "cc " + std::to_string (m.getControllerNumber()) + "=" + std::to_string (m.getControllerValue());
        return "other";
    }

    std::vector<std::string> describeAt (const std::vector<TimedMessage>& events, juce::int64 sample)
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.sample == sample)
                out.push_back (describe (e.message));
        return out;
    }
}

//==============================================================================
// An audio thread that wakes to cold caches pays for every line it reads, on every engine of
// every block: a field put among these costs each engine one line more.
TEST (BlockScheduler, AnEngineIsReadInTwoCacheLinesABlockAndInFourWhileItPlays)
{
    auto engine = velto::test::makeEngine (true);
    EXPECT_LE (PlaybackEngineProbe::linesABlockReads (*engine, false).size(), 2u);
    EXPECT_LE (PlaybackEngineProbe::linesABlockReads (*engine, true).size(), 4u);
}

TEST (BlockScheduler, TheLinesPrefetchedAheadOfABlockHoldWhatItReads)
{
    auto engine = velto::test::makeEngine (true);

    for (const auto playing : { false, true })
    {
        SCOPED_TRACE (playing ? "playing" : "idle");
        const auto read = PlaybackEngineProbe::linesABlockReads (*engine, playing);
        const auto fetched = PlaybackEngineProbe::linesPrefetched (*engine, playing);
        EXPECT_TRUE (std::includes (fetched.begin(), fetched.end(), read.begin(), read.end()));
    }
}

TEST (BlockScheduler, NotesLandOnTheirSamplesWhateverTheBlockSize)
{
    // 120 BPM at 48 kHz: a sixteenth step is 6000 samples, gate 0.5 releases after 3000.
    const std::vector<std::string> expected = {
        "0 on 60",
        "3000 off 60",
        "6000 on 62",
        "9000 off 62",
        "12000 on 64",
        "15000 off 64",
        "18000 on 65",
        "21000 off 65",
        "24000 on 60",
        "27000 off 60",
    };

    // 500 and 6000 end blocks exactly on step starts; 1 puts every event on a block edge.
    for (const int blockSize : { 512, 500, 6000, 1, 4096, 7 })
    {
        SCOPED_TRACE (blockSize);
        HostRig rig;
        rig.play ({ makeStep (60), makeStep (62), makeStep (64), makeStep (65) });
        rig.run (30000, blockSize);
        EXPECT_EQ (rig.noteLines(), expected);

        std::vector<juce::int64> wheels;
        for (const auto& e : rig.events)
            if (e.message.isPitchWheel())
                wheels.push_back (e.sample);
        EXPECT_EQ (wheels, (std::vector<juce::int64> { 0, 6000, 12000, 18000, 24000 }));
    }
}

TEST (BlockScheduler, EventsAtOneSampleKeepReleaseWheelControllerNoteOrder)
{
    for (const int blockSize : { 8192, 512, 6000 })
    {
        SCOPED_TRACE (blockSize);
        HostRig rig;
        rig.play ({ withController (makeStep (60, 1.0f), 7, 4, 10), withController (makeStep (62, 1.0f), 7, 4, 20) });
        rig.run (7000, blockSize);

        // The first step sounds its note before it centres the wheel and sets its lanes;
        // every later step prepares the wheel and the lanes first.
        EXPECT_EQ (describeAt (rig.events, 0), (std::vector<std::string> { "on 60", "wheel 8192", "cc 7=10" }));
        EXPECT_EQ (describeAt (rig.events, 6000), (std::vector<std::string> { "off 60", "wheel 8192", "cc 7=20", "on 62" }));
    }
}

TEST (BlockScheduler, AKeyWithinTheFirstSampleOfABlockStartsItsPatternThereAsAFirstStep)
{
    // The grid runs from half a sample before the key's exact position, so a key up to a sample
    // past a block's first sample starts its pattern on that sample. The first step plays there
    // as a first step does, note first, however far into the sample the key lay: how a block
    // was cut must not decide the order.
    for (const double intoTheSample : { 0.2, 0.6, 0.9 })
    {
        SCOPED_TRACE (intoTheSample);
        HostRig rig;
        rig.onTimeline = true;
        rig.engine.setCompiledSteps (makeStepSequence ({ withController (makeStep (60, 1.0f), 7, 4, 10) }), false);
        rig.engine.setTriggerMode (1);
        rig.run (1024, 512);

        // The key, served before the block that begins on its sample.
        double notePosition = (1024.0 + intoTheSample) * rig.beatsPerSample();
        juce::int64 noteSample = 1024;
        rig.engine.setLastNoteOnSources (&notePosition, &noteSample);
        rig.engine.handleTriggerNoteOn (60, 100);
        rig.run (2048, 512);

        EXPECT_EQ (describeAt (rig.events, 1024), (std::vector<std::string> { "on 60", "wheel 8192", "cc 7=10" }));
    }
}

TEST (BlockScheduler, HostStopReleasesEverythingAndHostStartRestarts)
{
    HostRig rig;
    rig.play ({ makeStep (60), withStack (makeStep (62), { 66 }), makeStep (64) });
    rig.run (7168, 512);   // step 62 + 66 sounds since 6000, its release waits for 9000
    EXPECT_EQ (rig.snapshotState(), 1);

    rig.head.playing = false;
    const auto stopBlock = rig.process (512);
    std::vector<std::string> atStop;
    for (const auto& e : stopBlock)
        atStop.push_back (std::to_string (e.sample - 7168) + " " + describe (e.message));
    EXPECT_EQ (atStop, (std::vector<std::string> { "0 off 62", "0 off 66" }));
    EXPECT_EQ (rig.snapshotState(), 0);
    EXPECT_TRUE (rig.engine.isPlaying());

    // While the host is stopped the pattern runs on its own timeline, at the engine's tempo.
    rig.run (7680 + 6000, 512);
    int notesWhileStopped = 0;
    for (const auto& e : rig.events)
        notesWhileStopped += (e.sample >= 7680 && e.message.isNoteOn()) ? 1 : 0;
    EXPECT_GE (notesWhileStopped, 1);

    // The host starts again somewhere else: the pattern restarts on the first sample.
    rig.head.playing = true;
    rig.ppqOffset = 100.0;
    const auto startSample = rig.samplePosition;
    rig.run (startSample + 512, 512);
    const auto first = describeAt (rig.events, startSample);
    ASSERT_FALSE (first.empty());
    EXPECT_EQ (first.front(), "on 60");
}

TEST (BlockScheduler, HostLoopsRestartThePatternAndTimingChangesRetime)
{
    // The host loops back to the start while step 64 sounds: the pattern starts over at once
    // instead of waiting for a position the host left behind.
    HostRig looping;
    looping.play ({ makeStep (60), makeStep (62), makeStep (64), makeStep (65) });
    looping.run (13312, 512);
    looping.ppqOffset = -13312 * looping.beatsPerSample();
    looping.run (13312 + 6144, 512);
    EXPECT_EQ (looping.noteLines(), (std::vector<std::string> { "0 on 60", "3000 off 60", "6000 on 62", "9000 off 62", "12000 on 64", "13312 off 64", "13312 on 60", "16312 off 60", "19312 on 62" }));

    // A new note value re-times from the block after the change: eighths, 12000 samples.
    HostRig retimed;
    retimed.play ({ makeStep (60), makeStep (62, 1.0f), makeStep (64) });
    retimed.run (7168, 512);
    retimed.engine.setNoteValue (4);
    retimed.run (20000, 512);
    EXPECT_EQ (retimed.noteLines(), (std::vector<std::string> { "0 on 60", "3000 off 60", "6000 on 62", "7168 off 62", "19168 on 64" }));
}

TEST (BlockScheduler, TriggeredStartSnapsToTheBeatOrBarWithinTolerance)
{
    struct Case
    {
        const char* name;
        int syncMode;
        int numerator, denominator;
        double barStart;   // NaN: the host gives none
        double notePosition, blockStart, expectedStart;
    };

    const auto none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "beat, 20 ms late", 1, 4, 4, none, 10.02, 10.03, 10.03 },
        { "beat, too late", 1, 4, 4, none, 10.2, 10.21, 11.0 },
        { "bar in 3/4 without bar start", 2, 3, 4, none, 7.0, 7.01, 9.0 },
        { "bar from the host's bar start", 2, 4, 4, 8.0, 8.03, 8.05, 8.05 },
        { "bar start after the note is ignored", 2, 4, 4, 9.0, 8.5, 8.5, 12.0 },
        { "no sync starts at once", 0, 4, 4, none, 10.2, 10.21, 10.21 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostRig rig;
        rig.engine.setCompiledSteps (makeStepSequence ({ makeStep (60) }), false);
        rig.engine.setTriggerMode (1);
        rig.engine.setClockSyncMode (c.syncMode);
        rig.head.numerator = c.numerator;
        rig.head.denominator = c.denominator;
        rig.head.barStart = c.barStart;

        // The host is already running; the trigger arrives, then the next block starts at blockStart.
        rig.ppqOffset = c.blockStart - 512 * rig.beatsPerSample();
        rig.process (512);
        double notePosition = c.notePosition;
        rig.engine.setLastNoteOnSources (&notePosition, nullptr);
        rig.engine.handleTriggerNoteOn (60, 100);

        rig.run (rig.samplePosition + 4 * 24000, 512);
        const auto firstOn = std::find_if (rig.events.begin(), rig.events.end(), [] (auto& e) { return e.message.isNoteOn(); });
        ASSERT_NE (firstOn, rig.events.end());
        const auto expectedSample = 512 + std::lround ((c.expectedStart - c.blockStart) / rig.beatsPerSample());
        EXPECT_EQ (firstOn->sample, expectedSample);
    }
}

TEST (BlockScheduler, LoopOffPlaysOnceAndStopsAfterTheLastRelease)
{
    HostRig rig;
    rig.engine.setPlayMode (1);
    int stops = 0;
    juce::int64 stoppedAt = -1;
    rig.engine.onStopped = [&] { ++stops; stoppedAt = rig.samplePosition; };
    rig.play ({ makeStep (60), makeStep (62), makeStep (64, 0.9f) });
    rig.run (40000, 512);

    EXPECT_EQ (rig.noteLines(), (std::vector<std::string> { "0 on 60", "3000 off 60", "6000 on 62", "9000 off 62", "12000 on 64", "17400 off 64" }));
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (stoppedAt, 17408 - 512);   // the block that wrote the last release
    EXPECT_FALSE (rig.engine.isPlaying());
    EXPECT_EQ (rig.snapshotState(), 0);
}

TEST (BlockScheduler, RatchetsStacksAndStrumsFollowTheirPlans)
{
    struct Case
    {
        const char* name;
        double bpm;
        CompiledStep step;
        std::vector<std::string> expected;
    };

    const Case cases[] = {
        // Four even hits over 6000 samples, gate 0.5 of each hit.
        { "even ratchets", 120.0, withRatchets (makeStep (60), 4, 1), { "0 on 60", "750 off 60", "1500 on 60", "2250 off 60", "3000 on 60", "3750 off 60", "4500 on 60", "5250 off 60" } },
        // Long first hit: 2/3 of the step, then two thirds of the rest each.
        { "long first hit", 120.0, withRatchets (makeStep (60), 3, 2), { "0 on 60", "2000 off 60", "4000 on 60", "4500 off 60", "5000 on 60", "5500 off 60" } },
        // Stack notes sound once unless they are ratcheted too.
        { "stack with ratchets", 120.0, withRatchets (withStack (makeStep (60), { 64 }), 2, 1), { "0 on 60", "0 on 64", "1500 off 60", "3000 on 60", "3000 off 64", "4500 off 60" } },
        // Cycle mode walks the step note and the stack: 60, 64, 67, 60.
        { "cycled ratchets", 120.0, [] { auto s = withRatchets (withStack (makeStep (60, 1.0f), { 64, 67 }), 4, 1); s.ratchetModeStack = 2; return s; }(), { "0 on 60", "1500 off 60", "1500 on 64", "3000 off 64", "3000 on 67", "4500 off 67", "4500 on 60", "6000 off 60" } },
        // 50 ms strum at 90 BPM: 0.075 beat = 2400 samples between notes, lowest first.
        { "strum up", 90.0, withStack (makeStep (64), { 67, 60 }, 50), { "0 on 60", "2400 on 64", "4000 off 60", "4800 on 67", "6400 off 64", "8800 off 67" } },
        { "strum down", 90.0, withStack (makeStep (64), { 67, 60 }, -50), { "0 on 67", "2400 on 64", "4000 off 67", "4800 on 60", "6400 off 64", "8800 off 60" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostRig rig (c.bpm);
        rig.engine.setPlayMode (1);
        rig.play ({ c.step });
        rig.run (20000, 256);
        EXPECT_EQ (rig.noteLines(), c.expected);
    }
}

TEST (BlockScheduler, StrummedNotesReportTheirSources)
{
    HostRig rig (90.0);
    std::vector<std::pair<int, int>> reported;   // (note, source)
    rig.engine.onStepNote = [&] (bool on, int source, int note, int) { if (on) reported.emplace_back (note, source); };
    rig.engine.setPlayMode (1);
    rig.play ({ withStack (makeStep (64), { 67, 60 }, 50) });
    rig.run (20000, 512);
    EXPECT_EQ (reported, (std::vector<std::pair<int, int>> { { 60, 2 }, { 64, 0 }, { 67, 1 } }));
}

TEST (BlockScheduler, RepeatsOnADelayOutliveTheirStep)
{
    // Timing 5, 250 ms at 120 BPM = half a beat = 12000 samples between repeats.
    auto step = withRatchets (makeStep (60), 3, 5);
    step.ratchetDelayMs = 250;
    HostRig rig;
    rig.engine.setPlayMode (1);
    rig.play ({ step, makeStep (62) });
    rig.run (40000, 512);
    EXPECT_EQ (rig.noteLines(), (std::vector<std::string> { "0 on 60", "3000 off 60", "6000 on 62", "9000 off 62", "12000 on 60", "15000 off 60", "24000 on 60", "27000 off 60" }));
}

TEST (BlockScheduler, ControllerLanesGlideWobbleAndReachTheMatrix)
{
    HostRig rig;
    std::vector<std::pair<int, int>> matrix;
    rig.engine.setMatrixLaneOffset (4);
    rig.engine.onMatrixController = [&] (int lane, int value) { matrix.emplace_back (lane, value); };

    auto first = withController (makeStep (60), 7, 0, 0, 50);
    auto second = withController (makeStep (62), 7, 0, 100, 50);
    auto third = withController (makeStep (64), 9, 2, 64);
    third = withController (third, 1, 4, 5);
    third = withController (third, 2, 4, 6);
    third = withController (third, 128, 4, 99);   // lane 3 goes to the matrix
    rig.engine.setPlayMode (1);
    rig.play ({ first, second, third });
    rig.run (20000, 512);

    std::vector<std::pair<juce::int64, int>> cc7, cc9;
    for (const auto& e : rig.events)
    {
        if (e.message.isControllerOfType (7)) cc7.emplace_back (e.sample, e.message.getControllerValue());
        if (e.message.isControllerOfType (9)) cc9.emplace_back (e.sample, e.message.getControllerValue());
    }

    // The first value is sent as it is; the second glides there in 16 steps over the step.
    std::vector<std::pair<juce::int64, int>> expected7 { { 0, 0 } };
    const auto tau = 5.995 * 0.125 + 0.005;
    for (int k = 1; k <= 16; ++k)
        expected7.emplace_back (6000 + 375 * k, (int) std::lround (100.0 * (1.0 - std::exp (-(k / 16.0) / tau))));
    EXPECT_EQ (cc7, expected7);

    std::vector<std::pair<juce::int64, int>> expected9;
    for (int i = 0; i < 8; ++i)
        expected9.emplace_back (12000 + 750 * i, (int) std::lround (64.0 + 32.0 * std::sin (i * juce::MathConstants<double>::twoPi / 8.0)));
    EXPECT_EQ (cc9, expected9);

    EXPECT_EQ (matrix, (std::vector<std::pair<int, int>> { { 7, 99 } }));
}

TEST (BlockScheduler, TriggeredModesPlayOneStepPerTrigger)
{
    HostRig rig;
    rig.engine.setPlayMode (2);   // a new note restarts from the first step
    rig.engine.setCompiledSteps (makeStepSequence ({ makeStep (60, 1.0f), makeStep (62, 1.0f), makeStep (64, 1.0f) }), false);
    rig.process (512);

    rig.engine.handleTriggerNoteOn (48, 100);
    rig.engine.handleTriggerNoteOn (48, 100);
    rig.process (512);
    rig.run (4096, 512);
    rig.engine.handleTriggerNoteOn (50, 100);
    rig.process (512);

    EXPECT_EQ (rig.noteLines(), (std::vector<std::string> { "512 on 60", "512 off 60", "512 on 62", "4096 off 62", "4096 on 60" }));
}

TEST (BlockScheduler, AWaitingEventKeepsEveryFieldItWasScheduledWith)
{
    // The waiting slots hold events in a packed form; each field at the ends of what the
    // scheduler writes there comes back as it went in.
    const auto event = [] (int type, int data1, int data2, int trackedNote, int channel, int sourceId,
                           bool tracked, bool report, bool untransposed) {
        EngineMidiEvent e;
        e.type = (std::int8_t) type;
        e.data1 = (std::int16_t) data1;
        e.data2 = (std::int16_t) data2;
        e.trackedNote = (std::int16_t) trackedNote;
        e.channel = (std::int8_t) channel;
        e.sourceId = sourceId;
        e.tracked = tracked;
        e.report = report;
        e.untransposed = untransposed;
        return e;
    };
    const auto fields = [] (const EngineMidiEvent& e) {
        return std::make_tuple ((int) e.type, (int) e.data1, (int) e.data2, (int) e.trackedNote, (int) e.channel,
                                e.sourceId, e.tracked, e.report, e.untransposed);
    };

    for (const auto& e : { EngineMidiEvent(),
                           event (EngineMidiEvent::noteOnType, 127, 127, 127, MidiChannelCode::noOutput, 2147483647, true, true, true),
                           event (EngineMidiEvent::noteOffType, 0, 0, -1, 0, -2147483647 - 1, true, false, false),
                           event (EngineMidiEvent::noteOnType, 60, 1, 60, MidiChannelCode::globalMatrix, 15, true, false, true),
                           event (EngineMidiEvent::controllerType, 127, 0, -1, 16, -1, false, false, false),
                           event (EngineMidiEvent::pitchWheelType, 0, 127, -1, 1, 0, false, true, false) })
    {
        ScheduledMidiEvent waiting;
        waiting.time = 3.25;
        waiting.setEvent (e);
        EXPECT_EQ (fields (waiting.event()), fields (e));
        EXPECT_EQ (waiting.time, 3.25);
    }

    EXPECT_EQ (fields (ScheduledMidiEvent().event()), fields (EngineMidiEvent()));
}

TEST (BlockScheduler, FullSlotsCountLossesAndNeverHangANote)
{
    HostRig rig;
    rig.play ({ makeStep (60), withRatchets (makeStep (62), 4, 1) });
    rig.run (5632, 512);

    // Every slot gets taken by a controller value far in the future.
    ScheduledMidiEvent far;
    far.time = 1.0e9;
    EngineMidiEvent controller;
    controller.type = EngineMidiEvent::controllerType;
    far.setEvent (controller);
    PlaybackEngineProbe::scheduledEvents (rig.engine).fill (far);
    PlaybackEngineProbe::scheduler (rig.engine).scheduledCount = PlaybackEngine::maxScheduledEvents;

    // The next block holds the ratcheted step: its first hit sounds, its release cannot wait and
    // is written on the block's last sample; the three later hits are lost.
    rig.process (512);
    EXPECT_EQ (rig.noteLines(), (std::vector<std::string> { "0 on 60", "3000 off 60", "6000 on 62", "6143 off 62" }));
    EXPECT_EQ (rig.engine.getScheduleOverflows(), 7);
    EXPECT_EQ (PlaybackEngineProbe::activeNotes (rig.engine).getNumUsed(), 0);
}

TEST (BlockScheduler, WaitingEventsLeaveInTimeOrderWhereverTheyLieInTheirRoom)
{
    // Controller values wait every 7 samples while a pattern plays, laid where the list would
    // lie after earlier blocks: at the start of its room, in its middle, ending at its very end
    // (the next note moves them down) and with fewer left than have gone.
    struct Case
    {
        std::int64_t first, count;
    };

    for (const auto c : { Case { 0, 3000 }, Case { 2000, 2000 }, Case { 3000, 1096 }, Case { 4000, 96 } })
    {
        SCOPED_TRACE (std::to_string (c.first) + " + " + std::to_string (c.count));

        HostRig rig, twin;

        for (auto* r : { &rig, &twin })
        {
            r->play ({ makeStep (60), withRatchets (makeStep (62), 4, 1) });
            r->run (4800, 512);
        }

        const auto start = rig.samplePosition;
        auto& events = PlaybackEngineProbe::scheduledEvents (rig.engine);
        auto& scheduler = PlaybackEngineProbe::scheduler (rig.engine);

        // Below them, what the pattern has waiting, moved to where the list begins.
        const std::vector<ScheduledMidiEvent> own (events.begin() + scheduler.scheduledFirst,
                                                   events.begin() + scheduler.scheduledFirst + scheduler.scheduledCount);
        ASSERT_LE ((std::int64_t) own.size(), c.count);
        std::copy (own.begin(), own.end(), events.begin() + c.first);

        for (auto k = (std::int64_t) own.size(); k < c.count; ++k)
        {
            EngineMidiEvent controller;
            controller.type = EngineMidiEvent::controllerType;
            controller.data1 = 20;
            controller.data2 = (std::int16_t) (k % 128);
            controller.channel = 1;
            auto& waiting = events[(size_t) (c.first + k)];
            waiting.time = (double) (start + 24000 + 7 * k) * rig.beatsPerSample();
            waiting.setEvent (controller);
        }

        scheduler.scheduledFirst = c.first;
        scheduler.scheduledCount = c.count;
        scheduler.earliestScheduledTime = events[(size_t) c.first].time;

        const auto end = start + 24000 + 7 * c.count + 4800;
        rig.run (end, 512);
        twin.run (end, 512);

        std::vector<juce::int64> lateness;

        for (const auto& e : rig.events)
            if (e.message.isController())
                lateness.push_back (e.sample - (start + 24000 + 7 * (juce::int64) (own.size() + lateness.size())));

        ASSERT_EQ ((std::int64_t) lateness.size(), c.count - (std::int64_t) own.size());
        EXPECT_LE (*std::max_element (lateness.begin(), lateness.end()), 1);
        EXPECT_GE (*std::min_element (lateness.begin(), lateness.end()), -1);
        EXPECT_EQ (rig.noteLines(), twin.noteLines());
        EXPECT_EQ (rig.engine.getScheduleOverflows(), 0);
    }
}

//==============================================================================
TEST (BlockScheduler, EventsOfOneMomentLeaveInTheOrderTheyWereScheduled)
{
    // A moment reached by two sums (a note's start plus its length, a lap's start plus a step)
    // can differ in its last bits, and which sum comes out larger depends on where the blocks
    // were cut. Events that close leave in the order they were scheduled, as events of one
    // time do: here a release that waits before the second step sounds, a hair after the
    // moment that step's note-off will wait for.
    HostRig twin, rig;

    for (auto* r : { &twin, &rig })
    {
        r->play ({ makeStep (60), makeStep (62) });
        r->run (5632, 512);
    }

    twin.run (6144, 512);
    const auto& twinScheduler = PlaybackEngineProbe::scheduler (twin.engine);
    const auto& twinEvents = PlaybackEngineProbe::scheduledEvents (twin.engine);
    double noteOffTime = -1.0;

    for (auto i = twinScheduler.scheduledFirst; i < twinScheduler.scheduledFirst + twinScheduler.scheduledCount; ++i)
        if (const auto e = twinEvents[(size_t) i].event(); e.type == EngineMidiEvent::noteOffType && e.trackedNote == 62)
            noteOffTime = twinEvents[(size_t) i].time;

    ASSERT_GT (noteOffTime, 0.0);

    auto& scheduler = PlaybackEngineProbe::scheduler (rig.engine);
    auto& events = PlaybackEngineProbe::scheduledEvents (rig.engine);
    ASSERT_EQ (scheduler.scheduledCount, 0);

    EngineMidiEvent release;
    release.type = EngineMidiEvent::noteOffType;
    release.data1 = 61;
    release.channel = 1;
    scheduler.scheduledFirst = 0;
    scheduler.scheduledCount = 1;
    events[0].time = noteOffTime + 1.0e-12;
    events[0].setEvent (release);
    scheduler.earliestScheduledTime = events[0].time;

    twin.run (12000, 512);
    rig.run (12000, 512);

    juce::int64 noteOffSample = -1;

    for (const auto& e : twin.events)
        if (e.message.isNoteOff() && e.message.getNoteNumber() == 62)
            noteOffSample = e.sample;

    EXPECT_EQ (describeAt (rig.events, noteOffSample), (std::vector<std::string> { "off 61", "off 62" }));
}

TEST (BlockScheduler, RatchetPlansForEveryTiming)
{
    struct Case
    {
        int count, timing;
        std::vector<double> starts, lengths;
    };

    const auto r = [] { return 0.5; };   // jitter draw in the middle: no change
    const Case cases[] = {
        { 4, 1, { 0, 75, 150, 225 }, { 75, 75, 75, 75 } },
        { 4, 2, { 0, 200, 200 + 100.0 / 3.0, 200 + 200.0 / 3.0 }, { 200, 100.0 / 3.0, 100.0 / 3.0, 100.0 / 3.0 } },
        { 3, 3, { 0, 100, 150 }, { 100, 50, 100 } },
        { 4, 3, { 0, 100, 150, 250 }, { 100, 50, 100, 50 } },
        { 4, 4, { 0, 75, 150, 225 }, { 75, 75, 75, 75 } },
        { 4, 5, { 0, 75, 150, 225 }, { 75, 75, 75, 75 } },
        { 2, 9, { 0, 150 }, { 150, 150 } },
        { 1, 2, { 0 }, { 300 } },
        { 12, 1, { 0, 37.5, 75, 112.5, 150, 187.5, 225, 262.5 }, { 37.5, 37.5, 37.5, 37.5, 37.5, 37.5, 37.5, 37.5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.count) + " hits, timing " + std::to_string (c.timing));
        const auto plan = StepPlans::makeRatchetPlan (c.count, c.timing, 300.0, r);
        ASSERT_EQ (plan.count, (int) c.starts.size());
        for (int i = 0; i < plan.count; ++i)
        {
            EXPECT_NEAR (plan.start[(size_t) i], c.starts[(size_t) i], 1.0e-9);
            EXPECT_NEAR (plan.length[(size_t) i], c.lengths[(size_t) i], 1.0e-9);
        }
    }

    // Jitter stays within 15 % of the even length.
    const auto early = StepPlans::makeRatchetPlan (4, 4, 300.0, [] { return 0.0; });
    const auto late = StepPlans::makeRatchetPlan (4, 4, 300.0, [] { return 0.999999; });
    EXPECT_NEAR (early.length[1], 75.0 * 0.85, 1.0e-9);
    EXPECT_NEAR (late.length[1], 75.0 * 1.15, 1.0e-3);
}

//==============================================================================
namespace
{
    /** The note-on samples that the grid gives, worked out from the step and hit positions. */
    std::vector<juce::int64> gridNoteOns (double bpm, double rate, juce::int64 totalSamples, int notesPerHit)
    {
        std::vector<juce::int64> samples;
        const auto samplesPerBeat = rate * 60.0 / bpm;

        for (juce::int64 step = 0;; ++step)
        {
            for (int hit = 0; hit < 4; ++hit)
            {
                // In exact arithmetic: (step / 4 + hit / 16) beats.
                const auto sixteenthsOfBeat = (long double) (step * 4 + hit);
                const auto sample = std::llround (sixteenthsOfBeat / 16.0L * (long double) samplesPerBeat);

                if (sample >= totalSamples)
                    return samples;

                for (int n = 0; n < notesPerHit; ++n)
                    samples.push_back (sample);
            }
        }
    }
}

TEST (BlockScheduler, TenMinutesOfChangingBlocksNeverDrift)
{
    struct Case
    {
        double bpm, rate;
    };

    std::mt19937 random (20241212);
    std::uniform_int_distribution<int> blockSizes (1, 4096);

    for (const auto& c : { Case { 120.0, 48000.0 }, Case { 173.0, 44100.0 }, Case { 140.0, 48000.0 }, Case { 61.0, 96000.0 } })
    {
        SCOPED_TRACE (c.bpm);
        HostRig rig (c.bpm, c.rate);

        std::vector<CompiledStep> pattern;
        for (int i = 0; i < 16; ++i)
        {
            auto step = withRatchets (withStack (makeStep (48 + i, 0.5f), { 60 + i, 72 + i }), 4, 1);
            step.ratchetStackNotes = true;
            pattern.push_back (step);
        }
        rig.play (pattern);

        const auto total = (juce::int64) (c.rate * 600.0);
        std::vector<juce::int64> noteOns;
        std::map<int, int> sounding;
        bool unmatched = false;

        int previousSize = 0;

        const auto account = [&] (const std::vector<TimedMessage>& block) {
            for (const auto& e : block)
            {
                if (e.message.isNoteOn())
                {
                    noteOns.push_back (e.sample);
                    unmatched |= sounding[e.message.getNoteNumber()]++ != 0;
                }
                else if (e.message.isNoteOff())
                {
                    unmatched |= --sounding[e.message.getNoteNumber()] != 0;
                }
            }
            rig.events.clear();
        };

        while (rig.samplePosition < total)
        {
            // Every call gets a size other than the one before.
            auto size = blockSizes (random);
            while (size == previousSize)
                size = blockSizes (random);
            previousSize = size;

            account (rig.process ((int) juce::jmin ((juce::int64) size, total - rig.samplePosition)));
        }

        const auto expected = gridNoteOns (c.bpm, c.rate, total, 3);
        ASSERT_EQ (noteOns.size(), expected.size());
        EXPECT_EQ (noteOns, expected);

        // The host stops: whatever still sounds is released, and every note-on had its note-off.
        rig.head.playing = false;
        account (rig.process (64));
        EXPECT_FALSE (unmatched);
        for (const auto& [note, count] : sounding)
            EXPECT_EQ (count, 0) << note;
    }
}

TEST (BlockScheduler, WithTheHostStoppedARenderIsTheSameHoweverItsBlocksAreCut)
{
    // While the host is stopped the steps run on a timeline of their own, through blocks (or
    // stretches of one) of any size. The pattern restarts now and then from where that timeline
    // has come, and every step strikes 4 hits, long and short in turn, each ending where the
    // next begins: a hit's note-off and the next one's note-on share a sample, and must come in
    // that order however the samples before them were cut.
    constexpr int grid = 2048;   // every layout begins a block here, where the pattern restarts
    constexpr juce::int64 length = 90 * grid;

    const auto render = [] (const std::function<int (int)>& sizeAt) {
        HostRig rig;
        rig.head.playing = false;
        rig.onTimeline = true;

        std::vector<CompiledStep> pattern;

        for (int s = 0; s < 5; ++s)
            pattern.push_back (withRatchets (makeStep (48 + s, 1.0f), 4, RatchetTiming::alternating));

        rig.engine.setCompiledSteps (makeStepSequence (pattern), false);

        for (int block = 0; rig.samplePosition < length; ++block)
        {
            if (rig.samplePosition % (3 * grid) == 0)
                rig.engine.start();

            rig.process (juce::jmin (sizeAt (block), grid - (int) (rig.samplePosition % grid)));
        }

        std::vector<std::string> lines;

        for (const auto& e : rig.events)
            lines.push_back (std::to_string (e.sample) + " " + describe (e.message));

        return lines;
    };

    const auto reference = render ([] (int) { return 512; });
    ASSERT_GT (reference.size(), 300u);

    const std::pair<const char*, std::function<int (int)>> layouts[] = {
        { "64", [] (int) { return 64; } },
        { "2048", [] (int) { return grid; } },
        { "1..97, changing", [] (int block) { return 1 + (block * 31) % 97; } },
        { "1..2048, changing", [] (int block) { return 1 + (int) ((juce::uint32) (block * 7919 + 104729) % (juce::uint32) grid); } },
        { "1..2048, changing otherwise", [] (int block) { return 1 + (int) ((juce::uint32) (block * 7919 + 68 * 104729) % (juce::uint32) grid); } },
    };

    for (const auto& [name, sizeAt] : layouts)
    {
        const auto lines = render (sizeAt);
        const auto first = std::mismatch (reference.begin(), reference.end(), lines.begin(), lines.end());

        EXPECT_TRUE (first.first == reference.end() && first.second == lines.end())
            << "blocks of " << name << " differ from blocks of 512 at message " << (first.first - reference.begin()) << ": "
            << (first.first != reference.end() ? *first.first : "(none)") << " against "
            << (first.second != lines.end() ? *first.second : "(none)");
    }
}

TEST (BlockScheduler, BlocksDoNotAllocate)
{
    // Stacks of up to eight notes (all of them tied to their step), strums, every ratchet timing
    // and controller glides.
    HostRig rig (200.0);
    std::vector<CompiledStep> pattern;
    for (int i = 0; i < 16; ++i)
    {
        auto step = withController (withRatchets (makeStep (48 + i), 4, 1 + i % 5), 7, i % 3, i * 8, 40);
        for (int k = 0; k <= i % 8; ++k)
            step.stackNotes.push_back (60 + i + k);
        step.arpMs = (i % 3 - 1) * 20;
        pattern.push_back (step);
    }
    rig.play (pattern);
    rig.process (64);

    std::size_t allocations = 0;
    for (int block = 0; block < 4000; ++block)
    {
        rig.head.ppq = (double) rig.samplePosition * rig.beatsPerSample();
        rig.midi.clear();
        {
            AllocationCounter counter;
            rig.engine.processBlockEvents (rig.audio, 64, &rig.midi);
            allocations += counter.count();
        }
        rig.samplePosition += 64;
    }

    EXPECT_EQ (allocations, 0u);
}

TEST (BlockScheduler, TriggersOfOneBlockEndEveryNoteTheirStepsPlayLaterInIt)
{
    // A 10 ms strum (480 samples at 48 kHz) and ratchets whose hits fall within the block: the
    // second trigger ends what the first one's step sounds, and every note-on keeps its note-off.
    const CompiledStep steps[] = { withStack (makeStep (60, 1.0f), { 64 }, 10), withRatchets (makeStep (60), 4, 1) };

    for (const auto& step : steps)
    {
        HostRig rig;
        rig.engine.setPlayMode (2);   // a new note restarts from the first step
        rig.engine.setCompiledSteps (makeStepSequence ({ step }), false);
        rig.process (512);
        rig.engine.handleTriggerNoteOn (48, 100);
        rig.engine.handleTriggerNoteOn (50, 100);
        rig.process (4096);
        rig.engine.handleTriggerNoteOff (48);
        rig.engine.handleTriggerNoteOff (50);
        rig.run (48000, 512);

        std::map<int, int> sounding;

        for (const auto& e : rig.events)
        {
            if (e.message.isNoteOn())
            {
                ++sounding[e.message.getNoteNumber()];
            }
            else if (e.message.isNoteOff())
            {
                EXPECT_GE (--sounding[e.message.getNoteNumber()], 0) << "a note-off before its note-on: " << e.message.getNoteNumber();
            }
        }

        for (const auto& [note, count] : sounding)
            EXPECT_EQ (count, 0) << "note " << note << " left sounding";
    }
}
