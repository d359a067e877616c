/*
 * Follows single notes through the engine: where the channel sends them, how they are reported,
 * and how their note-offs find the same way back. Engines made with makeEngine (false) act on a
 * note at once and sound preview voices, while those made with makeEngine (true) queue it until a
 * block is processed. NoteLog turns the callbacks into text, and the table of active notes and the
 * drained queues show what the engine holds. Voices take up their commands while rendering, so
 * tests render a short block before they look at a voice.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"

#include "Engine/StandaloneSampler.h"

using namespace velto::test;

namespace
{
    // Collects the engine's note callbacks as strings in the order they arrive, so one comparison
    // checks kind, pitch, velocity and order together. The callbacks keep the address of this
    // object, so it must not be moved or copied once attached.
    struct NoteLog
    {
        std::vector<std::string> entries;

        void attach (PlaybackEngine& engine, bool withStepNotes)
        {
            engine.onNote = [this] (bool on, int note, int velocity) { add ("note", on, note, velocity); };
            engine.onMatrixNote = [this] (bool on, int note, int velocity) { add ("matrix", on, note, velocity); };

            // Step notes carry their source number in the label, for example "step0 on 60 100".
            // Without this callback the log holds just the "note" and "matrix" kinds.
            if (withStepNotes)
                engine.onStepNote = [this] (bool on, int source, int note, int velocity) {
                    add ("step" + std::to_string (source), on, note, velocity);
                };
        }

        void add (const std::string& what, bool on, int note, int velocity)
        {
            entries.push_back (what + (on ? " on " : " off ") + std::to_string (note) + " " + std::to_string (velocity));
        }
    };

    /** Lets the sine voices take up what the engine sent them. */
    void renderOnce (PlaybackEngine& engine)
    {
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        engine.getSineSynth()->renderNextBlock (buffer, 0, 16);
    }
}

TEST (PlaybackEngineNotes, TimerModeRoutesEachNoteByItsChannel)
{
    struct Case
    {
        int channel;
        std::vector<std::string> expectedLog;
        bool sineVoice;
    };

    // Transposition +2: the note as played is 60, the note as sent 62.
    const Case cases[] = {
        { 5, { "note on 62 90", "note off 62 0" }, true },
        { 17, { "matrix on 62 90", "matrix off 62 0" }, false },
        { 18, { "note on 62 90", "note off 62 0" }, false },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (false);
        const int transpose = 2;
        engine->setTransposeOffset (&transpose);
        NoteLog log;
        log.attach (*engine, false);

        engine->noteOn (60, 90, c.channel, -1);
        renderOnce (*engine);
        // The voice is found under the note as sent, 62, not under the 60 that was asked for.
        EXPECT_EQ (engine->getSineSynth()->getVoice (62) != nullptr, c.sineVoice) << c.channel;
        EXPECT_EQ (PlaybackEngineProbe::activeNotes (*engine).getNumUsed(), 1);

        // The note-off names the note as played, 60. The engine still has to report 62 and free
        // the recorded slot.
        engine->noteOff (60, c.channel, -1);
        renderOnce (*engine);
        EXPECT_EQ (log.entries, c.expectedLog) << c.channel;
        EXPECT_EQ (PlaybackEngineProbe::activeNotes (*engine).getNumUsed(), 0);

        if (c.sineVoice)
        {
            // A note-off does not remove the voice at once. It can still be looked up while it
            // fades out.
            EXPECT_TRUE (engine->getSineSynth()->getVoice (62)->releasing);
        }
    }
}

TEST (PlaybackEngineNotes, HostModeSendsEachNoteByItsChannel)
{
    struct Case
    {
        int channel;
        std::vector<std::string> expectedLog;
        std::vector<std::string> expectedMidi;
    };

    // Transposition +2, as on the timer: the note as sent is 62.
    const Case cases[] = {
        { 5, { "note on 62 90", "note off 62 0" }, { "on 62 ch5", "off 62 ch5" } },
        { 17, { "matrix on 62 90", "matrix off 62 0" }, {} },
        { 18, { "note on 62 90", "note off 62 0" }, {} },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (true);
        const int transpose = 2;
        engine->setTransposeOffset (&transpose);
        NoteLog log;
        log.attach (*engine, false);

        juce::AudioBuffer<float> audio (2, 64);
        juce::MidiBuffer midi;
        std::vector<std::string> sent;

        // Runs one block and appends its note messages to the sent list. The buffer is cleared
        // first, so a message from the block before is not counted twice.
        const auto runBlock = [&] {
            midi.clear();
            engine->processBlockEvents (audio, 64, &midi);

            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();

                if (m.isNoteOnOrOff())
                    sent.push_back (std::string (m.isNoteOn() ? "on " : "off ") + std::to_string (m.getNoteNumber())
                                    + " ch" + std::to_string (m.getChannel()));
            }
        };

        engine->noteOn (60, 90, c.channel, -1);
        runBlock();
        // The slot is taken for channels 17 and 18 too, although they send no MIDI, so that their
        // note-offs can be matched and reported.
        EXPECT_EQ (PlaybackEngineProbe::activeNotes (*engine).getNumUsed(), 1) << c.channel;

        engine->noteOff (60, c.channel, -1);
        runBlock();
        EXPECT_EQ (PlaybackEngineProbe::activeNotes (*engine).getNumUsed(), 0) << c.channel;
        EXPECT_EQ (log.entries, c.expectedLog) << c.channel;
        EXPECT_EQ (sent, c.expectedMidi) << c.channel;
    }
}

TEST (PlaybackEngineNotes, HostModeQueuesNotesForTheScheduler)
{
    auto engine = makeEngine (true);
    PlaybackEngineProbe::player (*engine).outputChannel = 9;
    NoteLog log;
    log.attach (*engine, false);

    // Note 130 and velocity 200 are both limited to 127, and channel -1 is replaced by 9 when the
    // note is queued, not when it is sent.
    engine->noteOn (130, 200, -1, 4);   // channel -1 means the current output channel
    engine->noteOn (61, 50, 17, -1);
    engine->noteOff (61, 17, -1);
    engine->noteOn (-1, 50, 3, -1);   // no note: nothing

    const auto events = drainNoteQueue (*engine);
    // Four calls leave three events, because note -1 is dropped before it reaches the queue.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].type, EngineMidiEvent::noteOnType);
    EXPECT_EQ (events[0].data1, 127);
    EXPECT_EQ (events[0].data2, 127);
    EXPECT_EQ (events[0].channel, 9);
    EXPECT_EQ (events[0].sourceId, 4);
    EXPECT_TRUE (events[0].report);
    EXPECT_FALSE (events[0].untransposed);
    EXPECT_FALSE (events[1].report);   // matrix notes are not reported as notes
    EXPECT_EQ (events[2].type, EngineMidiEvent::noteOffType);
    EXPECT_FALSE (events[2].report);

    EXPECT_TRUE (log.entries.empty());   // the scheduler reports when it sends
    // Queueing alone records no active note. That happens once a block has been processed.
    EXPECT_EQ (PlaybackEngineProbe::activeNotes (*engine).getNumUsed(), 0);
}

TEST (PlaybackEngineNotes, ResettingSendsEveryRecordedNoteOffWhereItWent)
{
    auto engine = makeEngine (true);
    NoteLog log;
    log.attach (*engine, true);

    // Notes as the block scheduler records them.
    PlaybackEngineProbe::activeNotes (*engine).add (ActiveNoteSlot::sounding (60, 62, 3, -1, ActiveNoteSlot::hostMidi, true));
    PlaybackEngineProbe::activeNotes (*engine).add (ActiveNoteSlot::sounding (64, 66, 0, 2, ActiveNoteSlot::globalMatrix, false));
    // The three slots cover three routes: host MIDI, the matrix and no output at all. Their source
    // ids are -1, 2 and 1.
    PlaybackEngineProbe::activeNotes (*engine).add (ActiveNoteSlot::sounding (67, 69, 0, 1, ActiveNoteSlot::noOutput, true));

    engine->resetPlayback();

    // The reports appear without a block being processed, each with the note as sent. The matrix
    // route takes precedence over source 2, while source 1 makes the last one a step note.
    EXPECT_EQ (log.entries, (std::vector<std::string> { "note off 62 0", "matrix off 66 0", "step1 off 69 0" }));

    const auto offs = drainOutputQueue (*engine);
    // Of the three slots just the host MIDI one needs a message to the host, so a single note-off
    // waits in the queue, with the sent note 62 and the slot's own channel 3.
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].type, EngineMidiEvent::noteOffType);
    EXPECT_EQ (offs[0].data1, 62);
    EXPECT_EQ (offs[0].channel, 3);
    EXPECT_FALSE (offs[0].tracked);
}

TEST (PlaybackEngineNotes, HostNoteOffsComeOutOfTheQueueAsTheyWentIn)
{
    // The queue keeps a host note-off in a compact form: every note and channel at the ends of
    // their ranges comes back, with the fields of a plain note-off.
    struct Case { int outputNote, channel; };

    for (const auto c : { Case { 0, 1 }, Case { 127, 16 }, Case { 62, 3 } })
    {
        auto engine = makeEngine (true);
        PlaybackEngineProbe::activeNotes (*engine).add (ActiveNoteSlot::sounding (60, c.outputNote, c.channel, 4, ActiveNoteSlot::hostMidi, true));
        engine->resetPlayback();

        const auto offs = drainOutputQueue (*engine);
        ASSERT_EQ (offs.size(), 1u) << c.outputNote;
        // A default event supplies the expected source id and tracked note. The slot's source 4
        // and played note 60 are therefore not meant to come through.
        const EngineMidiEvent plainOff;
        EXPECT_EQ (offs[0].type, EngineMidiEvent::noteOffType);
        EXPECT_EQ (offs[0].data1, c.outputNote);
        EXPECT_EQ (offs[0].data2, 0);
        EXPECT_EQ (offs[0].channel, c.channel);
        EXPECT_EQ (offs[0].sourceId, plainOff.sourceId);
        EXPECT_EQ (offs[0].trackedNote, plainOff.trackedNote);
        EXPECT_FALSE (offs[0].tracked || offs[0].report || offs[0].untransposed) << c.outputNote;
    }
}

TEST (PlaybackEngineNotes, ReportsGoToStepNotesOnlyWithASource)
{
    auto engine = makeEngine (false);
    NoteLog log;
    log.attach (*engine, true);

    // Source 0 already counts as a step source, while -1 means none. The second note shows the
    // difference between the two step reports.
    engine->noteOn (60, 100, 1, 0);
    engine->noteOn (64, 100, 1, -1);
    engine->noteOff (64, 1, -1);
    engine->noteOff (60, 1, 0);

    EXPECT_EQ (log.entries, (std::vector<std::string> { "step0 on 60 100", "note on 64 100", "note off 64 0", "step0 off 60 0" }));
}

TEST (PlaybackEngineNotes, HeldNotesCountTheirHolds)
{
    auto engine = makeEngine (false);
    NoteLog log;
    log.attach (*engine, false);

    engine->holdNote (60, 100, 1);
    engine->holdNote (60, 100, 1);
    engine->releaseIfNotHeld (60, 1, -1);   // still held: nothing
    // The count goes from 2 to 1, so the note keeps sounding. The next release brings it to 0 and
    // sends the note-off.
    engine->releaseHeldNote (60, 1);
    EXPECT_EQ (log.entries.size(), 2u);   // two note-ons, no note-off yet

    engine->releaseHeldNote (60, 1);
    EXPECT_EQ (log.entries.back(), "note off 60 0");

    // Releasing a note that was never held still sends its note-off.
    auto host = makeEngine (true);
    host->releaseHeldNote (70, 2);
    auto events = drainNoteQueue (*host);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].type, EngineMidiEvent::noteOffType);
    EXPECT_EQ (events[0].data1, 70);

    // All notes off releases every held note at once.
    PlaybackEngineProbe::player (*host).outputChannel = 25;
    host->holdNote (40, 100, 2);
    host->holdNote (40, 100, 2);
    host->holdNote (41, 100, 2);
    // Discards the three queued note-ons, so that the next drain returns nothing but the
    // note-offs.
    drainNoteQueue (*host);
    host->allNotesOff();
    events = drainNoteQueue (*host);
    // Three holds give two note-offs: note 40 was held twice but is released once, and its count
    // falls straight to 0.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].data1, 40);
    EXPECT_EQ (events[1].data1, 41);
    EXPECT_EQ (events[0].channel, 1);   // a tracked note-off that sounds: it ends on the channel its note-on went out on
    EXPECT_EQ (PlaybackEngineProbe::holdCounts (*host)[40], 0);
}

TEST (PlaybackEngineNotes, ExternalNotesAreNotTransposed)
{
    const int transpose = 12;

    auto engine = makeEngine (false);
    engine->setTransposeOffset (&transpose);
    NoteLog log;
    log.attach (*engine, false);

    engine->sendExternalNoteOn (60, 100, 5, true);
    engine->sendExternalNoteOn (50, 100, 17, true);   // matrix notes are never reported as notes
    renderOnce (*engine);
    EXPECT_NE (engine->getSineSynth()->getVoice (60), nullptr);
    // 72 would be the voice if the offset of 12 had been added to 60.
    EXPECT_EQ (engine->getSineSynth()->getVoice (72), nullptr);

    engine->sendExternalNoteOff (60);
    // The note-off is given no channel. It reaches the matrix because the engine remembers that
    // note 50 was started on channel 17.
    engine->sendExternalNoteOff (50);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "note on 60 100", "matrix on 50 100", "note off 60 0", "matrix off 50 0" }));

    auto host = makeEngine (true);
    host->setTransposeOffset (&transpose);
    host->sendExternalNoteOn (60, 100, 5, true);
    host->sendExternalNoteOff (60);
    const auto events = drainNoteQueue (*host);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].untransposed && events[0].report);
    // The note-off has to carry the same mark as the note-on. Otherwise it would be transposed and
    // would not match the note that sounds.
    EXPECT_TRUE (events[1].untransposed);
    EXPECT_EQ (events[1].channel, 1);
}

TEST (PlaybackEngineNotes, VelocityAndPitchChangesReachOnlyThePreviewVoices)
{
    auto engine = makeEngine (false);
    engine->noteOn (60, 127, 1, -1);
    renderOnce (*engine);

    engine->sendVelocityChange (60, 0, 17);   // matrix channel: nothing
    renderOnce (*engine);
    // The gain is still 0.25, the value for full velocity 127, so the change on channel 17 had no
    // effect.
    EXPECT_FLOAT_EQ (engine->getSineSynth()->getVoice (60)->targetGain, 0.25f);

    engine->sendVelocityChange (60, 0, 1);   // velocity 0 reads as 1
    renderOnce (*engine);
    EXPECT_FLOAT_EQ (engine->getSineSynth()->getVoice (60)->targetGain, 0.25f / 127.0f);

    engine->sendNoteChange (72);
    renderOnce (*engine);
    // The voice is still looked up under 60, the note it was started with, although it now plays
    // 72.
    EXPECT_EQ (engine->getSineSynth()->getVoice (60)->note, 72);

    auto host = makeEngine (true);
    host->sendVelocityChange (60, 50, 1);
    host->sendNoteChange (62);
    EXPECT_TRUE (drainNoteQueue (*host).empty());
}

TEST (PlaybackEngineNotes, PreviewNotesGoToTheSampleOnlyWhileOneIsLoadedAndChosen)
{
    auto sampler = std::make_unique<StandaloneSampler>();
    sampler->prepare (48000.0);
    auto data = std::make_shared<StandaloneSampler::SampleData>();
    // One second of silence at the sampler's own rate is enough, since the test looks at voice
    // states and not at the sound. It is also far longer than the few blocks of 64 samples
    // rendered below, so the voice does not run out first.
    data->buffer.setSize (1, 48000);
    data->buffer.clear();
    data->sourceSampleRate = 48000.0;
    sampler->setSampleData (data);

    auto engine = makeEngine (false);
    engine->setSampler (sampler.get());
    engine->getSineSynth()->sampler = sampler.get();
    juce::AudioBuffer<float> out (2, 64);

    // Finds the active sampler voice for a note started by this engine. The owner is compared as
    // well, because a note number alone does not tell whose voice it is.
    const auto samplerVoiceOf = [&] (int note) -> const StandaloneSampler::SamplerVoice* {
        for (const auto& voice : sampler->getVoices())
            if (voice.active && voice.note == note && voice.owner == StandaloneSampler::ownerId (engine.get()))
                return &voice;

        return nullptr;
    };

    // Source "sine": the sine voices sound the note.
    engine->noteOn (60, 100, 1, -1);
    renderOnce (*engine);
    sampler->renderNextBlock (out, 64);
    EXPECT_NE (engine->getSineSynth()->getVoice (60), nullptr);
    // A sample is loaded by now, but it has not been chosen, so the sampler must stay silent.
    EXPECT_EQ (samplerVoiceOf (60), nullptr);
    engine->noteOff (60, 1, -1);
    renderOnce (*engine);
    EXPECT_TRUE (engine->getSineSynth()->getVoice (60)->releasing);

    // Source "sample": the sampler sounds it, and follows velocity changes and the note-off.
    sampler->useSample = 1;
    engine->noteOn (64, 127, 1, -1);
    // The sampler takes up the note while rendering, so this has to come before the voice is
    // looked up.
    sampler->renderNextBlock (out, 64);
    renderOnce (*engine);
    ASSERT_NE (samplerVoiceOf (64), nullptr);
    EXPECT_EQ (engine->getSineSynth()->getVoice (64), nullptr);

    engine->sendVelocityChange (64, 1, 1);
    sampler->renderNextBlock (out, 64);
    // The sampler's gain is the velocity over 127 times 0.5, so velocity 1 gives about 0.0039.
    EXPECT_FLOAT_EQ (samplerVoiceOf (64)->targetGain, 1.0f / 127.0f * 0.5f);

    engine->noteOff (64, 1, -1);
    sampler->renderNextBlock (out, 64);
    // The voice must still be active after the note-off, both to show that it fades out and
    // because the next line reads through the pointer.
    ASSERT_NE (samplerVoiceOf (64), nullptr);
    EXPECT_TRUE (samplerVoiceOf (64)->releasing);
}
