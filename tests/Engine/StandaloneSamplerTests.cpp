/*
 * Checks a sample player from its settings document and audio file reading through to the voices
 * it renders. Settings and file tests run with HOME pointed at a temporary folder, so that folder
 * must be set up before settings are loaded or saved. Voice tests go through PlayingSampler: notes
 * and events are only queued when sent, and a later render call carries them out, which is why a
 * render precedes the checks on voices. Rendered values can be worked out by hand because files
 * hold constants and the in-memory sample is a ramp. The last tests follow a replaced sample's
 * lifetime across voices, the retired list and the collecting call.
 */
#include <gtest/gtest.h>

#include "Engine/StandaloneSampler.h"
#include "support/AllocationCounter.h"

#include <cstdlib>

namespace
{
    /** Points HOME (and so the Documents folder) at a fresh temporary folder. */
    class TemporaryHome
    {
    public:
        // Member initialisers run before this body, so the folder already exists on disk when HOME
        // starts to name it.
        TemporaryHome()
        {
            if (const char* old = std::getenv ("HOME"))
                previous = old;

            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        // Puts the environment back before the folder goes, so HOME does not name a deleted
        // folder. A HOME that was not set is unset again instead of being left as an empty string.
        ~TemporaryHome()
        {
            if (previous.isNotEmpty())
                ::setenv ("HOME", previous.toRawUTF8(), 1);
            else
                ::unsetenv ("HOME");

            folder.deleteRecursively();
        }

        juce::File getDocuments() const { return folder.getChildFile ("Documents"); }
        juce::File getFolder() const { return folder; }

    private:
        // A fresh Uuid gives each instance its own folder, so tests that run in parallel processes
        // do not share a settings file.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("velto-home-" + juce::Uuid().toString());
        juce::String previous;
        // The folder is created as a side effect of this initialiser. It reads `folder`, so it has
        // to stay declared below it.
        bool created = folder.createDirectory().wasOk();
    };

    // Writes a file of constant channels and returns it once it is complete: the writer is
    // destroyed on return, which finishes the header and closes the stream. With numSamples 0 the
    // result is a valid file that holds no audio.
    juce::File writeAudioFile (const juce::File& file, juce::AudioFormat& format, double rate,
                               int numChannels, int numSamples, int bitsPerSample = 16)
    {
        // JUCE opens an existing file for output at its end, so leftovers would stay in front of
        // the new header.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) numChannels, bitsPerSample, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer == nullptr)
            return file;

        stream.release();   // the writer owns the stream now

        // Channel c holds the constant (c + 1) / 8, so every channel can be told apart.
        juce::AudioBuffer<float> block (numChannels, 8192);

        // Writes in blocks of at most 8192 samples. For 2,000,000 samples that is 244 full blocks
        // and a last one of 1152; for 0 samples the body does not run.
        for (int done = 0; done < numSamples;)
        {
            const auto n = juce::jmin (8192, numSamples - done);

            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), (float) (c + 1) / 8.0f, n);

            writer->writeFromAudioSampleBuffer (block, 0, n);
            done += n;
        }

        return file;
    }

    // Builds sample data in memory, without a file: channel 0 holds i / 1000 and any further
    // channel its negative. The value therefore tells the read position, and the mean of two
    // channels is zero. The path is only a label here.
    std::shared_ptr<StandaloneSampler::SampleData> makeRamp (int length, int channels = 1, double rate = 48000.0)
    {
        auto data = std::make_shared<StandaloneSampler::SampleData>();
        data->buffer.setSize (channels, length);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                data->buffer.setSample (c, i, (float) i / 1000.0f * (c == 0 ? 1.0f : -1.0f));

        data->sourceSampleRate = rate;
        data->path = "/tmp/ramp.wav";
        data->fileName = "ramp.wav";
        return data;
    }

    /** A sampler ready to play with a flat envelope (no attack, decay or release). */
    struct PlayingSampler
    {
        // Prepares at 48000 Hz, the ramp's own rate, so note 60 steps through the sample by
        // exactly 1 per output sample. The zero attack and decay with full sustain keep the
        // envelope from changing the expected values.
        PlayingSampler (int length = 48000, int channels = 1)
        {
            sampler.useSample = 1;
            sampler.sampleAttack = 0.0f;
            sampler.sampleDecay = 0.0f;
            sampler.sampleSustain = 1.0f;
            sampler.sampleRelease = 0.0f;
            sampler.prepare (48000.0);
            sampler.setSampleData (makeRamp (length, channels));
        }

        // Only queues the note. No voice starts until the next render, and a prepare in between
        // throws the note away.
        void play (int note, int velocity = 127, PlaybackEngine* owner = nullptr)
        {
            sampler.noteOn (owner, note, velocity);
        }

        // Renders one block that continues where the previous one stopped. A new JUCE buffer has
        // undefined contents, so it is cleared to make samples that no voice writes read as zero.
        juce::AudioBuffer<float> render (int numSamples, int channels = 2)
        {
            juce::AudioBuffer<float> out (channels, numSamples);
            out.clear();
            sampler.renderNextBlock (out, numSamples);
            return out;
        }

        // Counts voices that are fading out too, since a fading voice stays active until its fade
        // ends.
        int activeVoices() const
        {
            int n = 0;
            for (auto& v : sampler.getVoices())
                n += v.active ? 1 : 0;
            return n;
        }

        StandaloneSampler sampler;
    };

    // Makes distinct pointers that serve only as identities; there is no engine at these
    // addresses, so they must not be dereferenced. Use n from 1 upwards, as 0 would give the null
    // owner.
    PlaybackEngine* fakeOwner (int n) { return reinterpret_cast<PlaybackEngine*> ((juce::pointer_sized_int) (0x1000 * n)); }
}

//==============================================================================
TEST (StandaloneSamplerSettings, LoadClampsValuesAndReadsLegacySlots)
{
    struct Case
    {
        const char* name;
        const char* xml;
        int useSample, synthPolyphony, samplePolyphony, fundamental;
        // Envelope times are expected in seconds, while the document gives them in milliseconds:
        // 12 becomes 0.012.
        float synthSustain, sampleRelease, synthAttack;
    };

    // The limits show in the first two rows: 500 voices become 128, 20000 ms become 10 s, and 0 or
    // -3 voices become 1. The legacy row derives its note from offsets around 60: 60 - 12 + 3 =
    // 51. In the row with four slots, the one with index 2 and the one without an index are passed
    // over, 48 is taken, and the second slot with index 0 is ignored.
    const Case cases[] = {
        { "clamped high", R"(<StandalonePlayback source="sample" synthPolyphony="500" samplePolyphony="40" synthSustain="1.5" sampleReleaseMs="20000" synthAttackMs="9000"><Slot index="0" fundamental="200" file=""/></StandalonePlayback>)",
          1, 128, 32, 127, 1.0f, 10.0f, 5.0f },
        { "clamped low", R"(<StandalonePlayback source="sine" synthPolyphony="0" samplePolyphony="-3" synthSustain="-1" sampleReleaseMs="-5" synthAttackMs="12"/>)",
          0, 1, 1, 60, 0.0f, 0.0f, 0.012f },
        { "legacy slot", R"(<StandalonePlayback source="sample"><Slot index="0" octaveOffset="-1" semitoneOffset="3"/></StandalonePlayback>)",
          1, 128, 32, 51, 1.0f, 0.25f, 0.005f },
        { "first slot with index 0 only", R"(<StandalonePlayback><Slot index="2" fundamental="40"/><Slot fundamental="41"/><Slot index="0" fundamental="48"/><Slot index="0" fundamental="70"/></StandalonePlayback>)",
          0, 128, 32, 48, 1.0f, 0.25f, 0.005f },
        { "other root keeps defaults", R"(<VeltoPatternSettings source="sample" synthPolyphony="3"><Slot index="0" fundamental="30"/></VeltoPatternSettings>)",
          0, 128, 32, 60, 1.0f, 0.25f, 0.005f },
        { "unparseable keeps defaults", "<StandalonePlayback source=",
          0, 128, 32, 60, 1.0f, 0.25f, 0.005f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Has to come before the settings file is written, or the test would overwrite the user's
        // own settings.
        TemporaryHome home;
        StandaloneSampler sampler;
        ASSERT_TRUE (StandaloneSampler::getSettingsFile().replaceWithText (c.xml));
        sampler.loadSettings();

        EXPECT_EQ (sampler.useSample.load(), c.useSample);
        EXPECT_EQ (sampler.synthPolyphony.load(), c.synthPolyphony);
        EXPECT_EQ (sampler.samplePolyphony.load(), c.samplePolyphony);
        EXPECT_EQ (sampler.fundamental.load(), c.fundamental);
        EXPECT_FLOAT_EQ (sampler.synthSustain.load(), c.synthSustain);
        EXPECT_FLOAT_EQ (sampler.sampleRelease.load(), c.sampleRelease);
        EXPECT_FLOAT_EQ (sampler.synthAttack.load(), c.synthAttack);
        EXPECT_FALSE (sampler.sampleLoaded.load());
    }
}

TEST (StandaloneSamplerSettings, MissingFileKeepsDefaultsAndCreatesTheDataFolder)
{
    TemporaryHome home;
    StandaloneSampler sampler;
    sampler.loadSettings();

    // Checked before this test asks for the settings file itself, so the folder must already have
    // come from constructing the sampler and loading.
    EXPECT_TRUE (home.getDocuments().getChildFile ("Marobellundi/Velto").isDirectory());
    EXPECT_EQ (StandaloneSampler::getSettingsFile(), home.getDocuments().getChildFile ("Marobellundi/Velto/StandalonePlayback.xml"));
    EXPECT_EQ (sampler.useSample.load(), 0);
    EXPECT_EQ (sampler.fundamental.load(), 60);
    EXPECT_FLOAT_EQ (sampler.sampleRelease.load(), 0.25f);
}

TEST (StandaloneSamplerSettings, SaveWritesTheDocumentThatLoadReadsBack)
{
    TemporaryHome home;
    const auto wav = writeAudioFile (home.getFolder().getChildFile ("kick.wav"), *std::make_unique<juce::WavAudioFormat>(), 44100.0, 1, 100);

    StandaloneSampler saved;
    // The values differ from the defaults (source 0, 128 and 32 voices, note 60), so a field that
    // was not saved or not read back would show.
    saved.useSample = 1;
    saved.synthPolyphony = 17;
    saved.samplePolyphony = 9;
    saved.synthAttack = 0.25f;
    saved.sampleDecay = 1.5f;
    saved.sampleSustain = 0.5f;
    saved.synthRelease = 7.0f;
    saved.setFundamental (67);
    ASSERT_TRUE (saved.loadSampleFile (wav));
    saved.saveSettings();

    const auto text = StandaloneSampler::getSettingsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    const juce::StringArray expectedOrder { "source", "synthPolyphony", "samplePolyphony",
                                            "synthAttackMs", "synthDecayMs", "synthSustain", "synthReleaseMs",
                                            "sampleAttackMs", "sampleDecayMs", "sampleSustain", "sampleReleaseMs" };
    // The count is asserted first, so that an extra attribute is caught and the loop compares
    // lists of equal length.
    ASSERT_EQ (xml->getNumAttributes(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), expectedOrder[i]);
    EXPECT_EQ (xml->getStringAttribute ("source"), "sample");
    // 0.25 s is stored as 250 ms; loading divides again, which the second sampler confirms below.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("synthAttackMs"), 250.0);
    const auto* slot = xml->getChildByName ("Slot");
    ASSERT_NE (slot, nullptr);
    // The fallback of -1 makes a missing index fail instead of passing as 0.
    EXPECT_EQ (slot->getIntAttribute ("index", -1), 0);
    EXPECT_EQ (slot->getStringAttribute ("file"), wav.getFullPathName());

    StandaloneSampler loaded;
    loaded.loadSettings();
    EXPECT_EQ (loaded.useSample.load(), 1);
    EXPECT_EQ (loaded.synthPolyphony.load(), 17);
    EXPECT_EQ (loaded.samplePolyphony.load(), 9);
    EXPECT_FLOAT_EQ (loaded.synthAttack.load(), 0.25f);
    EXPECT_FLOAT_EQ (loaded.sampleDecay.load(), 1.5f);
    EXPECT_FLOAT_EQ (loaded.sampleSustain.load(), 0.5f);
    EXPECT_FLOAT_EQ (loaded.synthRelease.load(), 7.0f);
    EXPECT_EQ (loaded.fundamental.load(), 67);
    // Loading the settings also reads the audio file named in the slot, so the file must still
    // exist at this point.
    EXPECT_TRUE (loaded.sampleLoaded.load());
    EXPECT_EQ (loaded.getSampleName(), "kick");

    // Without a sample the slot keeps an empty file.
    loaded.setSampleData (nullptr);
    loaded.saveSettings();
    const auto cleared = juce::XmlDocument::parse (StandaloneSampler::getSettingsFile());
    ASSERT_NE (cleared, nullptr);
    // The fallback "missing" tells an attribute that is absent from one that is present but empty.
    EXPECT_EQ (cleared->getChildByName ("Slot")->getStringAttribute ("file", "missing"), "");
}

//==============================================================================
TEST (StandaloneSamplerFiles, ReadsTheFirstTwoChannelsAndTheFirst240Seconds)
{
    TemporaryHome home;
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;

    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
        double rate;
        int channels, length, expectedChannels, expectedLength;
    };

    // The last row has 8000 * 250 = 2,000,000 samples, of which 8000 * 240 = 1,920,000 are kept.
    // The limit is thus in seconds of the file's own rate, not a fixed sample count.
    const Case cases[] = {
        { "mono wav", &wavFormat, 44100.0, 1, 1000, 1, 1000 },
        { "stereo aiff", &aiffFormat, 22050.0, 2, 777, 2, 777 },
        { "six channels", &wavFormat, 48000.0, 6, 500, 2, 500 },
        { "longer than 240 s", &wavFormat, 8000.0, 1, 8000 * 250, 1, 8000 * 240 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeAudioFile (home.getFolder().getChildFile (juce::String (c.name).replace (" ", "_") + c.format->getFileExtensions()[0]),
                                          *c.format, c.rate, c.channels, c.length);
        StandaloneSampler sampler;
        sampler.prepare (48000.0);
        ASSERT_TRUE (sampler.loadSampleFile (file));
        EXPECT_TRUE (sampler.sampleLoaded.load());
        EXPECT_EQ (sampler.getSamplePath(), file.getFullPathName());

        // Play the sample at its own pitch and rate to look at what was read.
        sampler.useSample = 1;
        sampler.sampleAttack = 0.0f;
        sampler.sampleDecay = 0.0f;
        // Preparing at the file's rate makes note 60 advance one sample at a time. It must come
        // before noteOn, because prepare discards queued events.
        sampler.prepare (c.rate);
        sampler.noteOn (nullptr, 60, 127);
        juce::AudioBuffer<float> out (2, 4);
        out.clear();
        sampler.renderNextBlock (out, 4);

        const auto& voice = sampler.getVoices()[0];
        ASSERT_NE (voice.sample, nullptr);
        EXPECT_EQ (voice.sample->buffer.getNumChannels(), c.expectedChannels);
        EXPECT_EQ (voice.sample->buffer.getNumSamples(), c.expectedLength);
        EXPECT_DOUBLE_EQ (voice.sample->sourceSampleRate, c.rate);
        // The last kept sample still holds channel 0's constant of 1/8, so the data is filled to
        // its end. The tolerance leaves room for 16-bit rounding.
        EXPECT_NEAR (voice.sample->buffer.getSample (0, c.expectedLength - 1), 1.0f / 8.0f, 1.0e-3f);
        // Velocity 127 halves the level: 0.5 * 0.125 = 0.0625 on the left. A second channel holds
        // 0.25 and gives 0.125.
        EXPECT_NEAR (out.getSample (0, 3), 0.5f / 8.0f, 1.0e-3f);
        if (c.expectedChannels > 1)
        {
            EXPECT_NEAR (out.getSample (1, 3), 0.5f * 2.0f / 8.0f, 1.0e-3f);
        }
    }
}

TEST (StandaloneSamplerFiles, UnreadableFilesFailAndKeepTheCurrentSample)
{
    TemporaryHome home;
    const auto good = writeAudioFile (home.getFolder().getChildFile ("good.aif"), *std::make_unique<juce::AiffAudioFormat>(), 44100.0, 1, 64);
    const auto text = home.getFolder().getChildFile ("notes.wav");
    text.replaceWithText ("this is not audio");
    // Has a proper header but no samples, so it fails for its length and not for its format.
    const auto empty = writeAudioFile (home.getFolder().getChildFile ("empty.wav"), *std::make_unique<juce::WavAudioFormat>(), 44100.0, 1, 0);

    StandaloneSampler sampler;
    ASSERT_TRUE (sampler.loadSampleFile (good));

    // Covers text under an audio name, a file without samples, a path that does not exist and a
    // folder. The good sample is loaded only once, so it has to survive each failure in turn.
    for (const auto& bad : { text, empty, home.getFolder().getChildFile ("missing.wav"), home.getFolder() })
    {
        SCOPED_TRACE (bad.getFileName());
        EXPECT_FALSE (sampler.loadSampleFile (bad));
        EXPECT_TRUE (sampler.sampleLoaded.load());
        EXPECT_EQ (sampler.getSampleName(), "good");
    }
}

//==============================================================================
TEST (StandaloneSamplerVoices, PitchAndInterpolationFollowTheFundamental)
{
    struct Case
    {
        int note, fundamental;
        double increment;
    };

    // The increment is 2 to the power of (note - fundamental) / 12, with sample and output rate
    // equal: 12 semitones up give 2, 12 down 0.5, and 7 up about 1.4983.
    for (const auto& c : { Case { 72, 60, 2.0 }, Case { 60, 60, 1.0 }, Case { 48, 60, 0.5 }, Case { 67, 60, 1.4983070768766815 } })
    {
        SCOPED_TRACE (c.note);
        PlayingSampler p;
        p.sampler.setFundamental (c.fundamental);
        p.play (c.note);
        // Fractional positions show the interpolation. For note 48, output sample 1 reads position
        // 0.5, halfway between 0 and 0.001, and gives 0.5 * 0.0005 = 0.00025.
        const auto out = p.render (64);

        // Velocity 127 gives a gain of 0.5; the ramp holds i / 1000 at sample i.
        for (int s = 0; s < 64; ++s)
            ASSERT_NEAR (out.getSample (0, s), 0.5 * s * c.increment / 1000.0, 1.0e-5) << "sample " << s;

        EXPECT_DOUBLE_EQ (p.sampler.getVoices()[0].increment, c.increment);
    }
}

TEST (StandaloneSamplerVoices, OutputChannelsGetLeftRightAndTheirMean)
{
    PlayingSampler p (1000, 2);
    p.play (60);
    const auto stereo = p.render (8, 3);
    EXPECT_NEAR (stereo.getSample (0, 5), 0.5f * 0.005f, 1.0e-6f);
    EXPECT_NEAR (stereo.getSample (1, 5), -0.5f * 0.005f, 1.0e-6f);
    EXPECT_NEAR (stereo.getSample (2, 5), 0.0f, 1.0e-6f);

    // A single output channel gets the mean, not the left channel. This block starts at position
    // 8, so index 2 reads position 10, where the left alone would give 0.5 * 0.010 = 0.005.
    const auto mono = p.render (8, 1);
    EXPECT_NEAR (mono.getSample (0, 2), 0.0f, 1.0e-6f);
}

TEST (StandaloneSamplerVoices, StealsTheOldestVoiceAndFadesVoicesAboveTheLimit)
{
    PlayingSampler p;
    p.sampler.samplePolyphony = 2;
    p.play (60);
    p.play (62);
    // Starts both notes, 60 in voice 0 and 62 in voice 1, before the third arrives. Note 64 then
    // takes over voice 0, the older of the two.
    p.render (4);
    p.play (64);
    p.render (4);

    const auto& voices = p.sampler.getVoices();
    EXPECT_EQ (voices[0].note, 64);
    EXPECT_EQ (voices[1].note, 62);
    EXPECT_EQ (p.activeVoices(), 2);

    // Lowering the limit fades out the voice above it within 96 samples at most.
    p.sampler.samplePolyphony = 1;
    // The two renders bracket the fade: 40 samples lie inside it, 40 + 60 = 100 lie past its limit
    // of 96. The sample release is 0 here, so this fade does not depend on the envelope's release.
    p.render (40);
    EXPECT_TRUE (voices[1].active);
    EXPECT_TRUE (voices[1].fading);
    p.render (60);
    EXPECT_FALSE (voices[1].active);
    EXPECT_TRUE (voices[0].active);
}

TEST (StandaloneSamplerVoices, EventsReachOnlyTheirOwnersVoices)
{
    PlayingSampler p;
    p.sampler.sampleRelease = 0.001f;   // 48 samples
    p.play (60, 127, fakeOwner (1));
    // The same note for two owners, so a match on the note alone would hit both voices.
    p.play (60, 127, fakeOwner (2));
    p.render (4);

    auto push = [&p] (int type, int owner, int note, int velocity = 100) {
        SamplerEvent e;
        e.type = type;
        e.owner = StandaloneSampler::ownerId (fakeOwner (owner));
        e.note = note;
        e.velocity = velocity;
        p.sampler.pushEvent (e);
    };

    // Read again after each render, so this has to refer to the sampler's live voices, not to a
    // copy.
    const auto& voices = p.sampler.getVoices();
    push (SamplerEvent::velocityChangeEvent, 2, 60, 0);
    push (SamplerEvent::noteChangeEvent, 1, 72);
    // Long enough for the gain to glide down to its new target. Velocity 0 silences owner 2's
    // voice but does not end it, and the note change leaves owner 1's gain at 0.5 although its
    // event carries velocity 100.
    p.render (300);
    EXPECT_FLOAT_EQ (voices[0].targetGain, 0.5f);
    EXPECT_FLOAT_EQ (voices[1].targetGain, 0.0f);
    EXPECT_FLOAT_EQ (voices[1].gain, 0.0f);
    EXPECT_EQ (voices[0].note, 72);
    EXPECT_DOUBLE_EQ (voices[0].increment, 2.0);
    EXPECT_EQ (voices[1].note, 60);

    push (SamplerEvent::noteOffEvent, 1, 60);   // owner 1 no longer plays 60
    p.render (100);
    EXPECT_TRUE (voices[0].active);
    // A note-off is matched against the note the voice plays now, 72, not the 60 it started with.
    // The 100 samples rendered next outlast the release of 48.
    push (SamplerEvent::noteOffEvent, 1, 72);
    p.render (100);
    EXPECT_FALSE (voices[0].active);
    EXPECT_TRUE (voices[1].active);

    // Unlike the events above, this reaches voices whoever owns them.
    p.sampler.allNotesOff();
    p.render (100);
    EXPECT_EQ (p.activeVoices(), 0);
}

TEST (StandaloneSamplerVoices, NoteOnNeedsTheSampleSourceAndALoadedSample)
{
    PlayingSampler p;
    p.sampler.useSample = 0;
    p.play (60);
    p.render (4);
    EXPECT_EQ (p.activeVoices(), 0);

    // The source is switched back on, so that the missing sample is the only reason left for
    // silence.
    p.sampler.useSample = 1;
    p.sampler.setSampleData (nullptr);
    p.play (60);
    p.render (4);
    EXPECT_EQ (p.activeVoices(), 0);

    // A one-sample sample cannot be interpolated and plays nothing.
    p.sampler.setSampleData (makeRamp (1));
    p.play (60);
    p.render (4);
    EXPECT_EQ (p.activeVoices(), 0);

    // Prepare discards waiting events.
    p.sampler.setSampleData (makeRamp (100));
    p.play (60);
    p.sampler.prepare (44100.0);
    p.render (4);
    EXPECT_EQ (p.activeVoices(), 0);
}

TEST (StandaloneSamplerVoices, VoiceEndsAtTheEndOfTheSample)
{
    // With 10 samples the last pair to interpolate between is 8 and 9. Position 8 still sounds, at
    // 0.5 * 0.008 = 0.004; position 9 has no right neighbour, so the voice ends there and the rest
    // of the block stays silent.
    PlayingSampler p (10);
    p.play (60);
    const auto out = p.render (32);
    EXPECT_FALSE (p.sampler.getVoices()[0].active);
    EXPECT_NEAR (out.getSample (0, 8), 0.5f * 0.008f, 1.0e-6f);
    EXPECT_EQ (out.getSample (0, 9), 0.0f);
}

TEST (StandaloneSamplerVoices, ReplacedSamplesAreFreedOnlyOutsideTheAudioThread)
{
    PlayingSampler p;
    p.play (60);
    p.render (4);
    // A weak pointer watches the data without keeping it alive, so it expires exactly when the
    // last owner lets go.
    const std::weak_ptr<StandaloneSampler::SampleData> first = p.sampler.getVoices()[0].sample;
    ASSERT_FALSE (first.expired());

    // Clearing keeps the playing voice sounding on the old data.
    p.sampler.setSampleData (nullptr);
    EXPECT_EQ (p.sampler.getNumRetiredSamples(), 1);
    const auto out = p.render (16);
    // The voice goes on from position 4, so index 15 reads position 19 and gives about 0.5 * 0.019
    // = 0.0095.
    EXPECT_NE (out.getSample (0, 15), 0.0f);

    // The voice lets go of the data on the audio thread without freeing or allocating.
    p.sampler.allNotesOff();
    {
        juce::AudioBuffer<float> silent (2, 512);
        silent.clear();
        // Created after the buffer, whose own allocation would otherwise be counted.
        velto::test::AllocationCounter counter;
        p.sampler.renderNextBlock (silent, 512);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_EQ (p.activeVoices(), 0);
    // The voice has dropped its reference, yet the retired list still holds one. That reference is
    // what moves the freeing to collectRetiredSamples.
    EXPECT_FALSE (first.expired());

    p.sampler.collectRetiredSamples();
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (p.sampler.getNumRetiredSamples(), 0);
}

TEST (StandaloneSamplerVoices, AStolenVoiceLetsGoOfAReplacedSampleWithoutFreeingIt)
{
    PlayingSampler p;
    p.sampler.samplePolyphony = 1;
    p.play (60);
    p.render (4);
    const std::weak_ptr<StandaloneSampler::SampleData> first = p.sampler.getVoices()[0].sample;

    // A new sample arrives while the only voice still plays the old one; the next note steals
    // that voice on the audio thread.
    p.sampler.setSampleData (makeRamp (48000));
    // Only queued here. The steal, and with it the change of the voice's data, happens inside the
    // counted render below.
    p.play (62);
    {
        juce::AudioBuffer<float> out (2, 16);
        out.clear();
        velto::test::AllocationCounter counter;
        p.sampler.renderNextBlock (out, 16);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_EQ (p.sampler.getVoices()[0].note, 62);
    // An expired pointer would lock to null and let this comparison pass by itself, so the next
    // check, that the old data is still alive, is needed as well.
    EXPECT_NE (p.sampler.getVoices()[0].sample.get(), first.lock().get());
    EXPECT_FALSE (first.expired());

    p.sampler.collectRetiredSamples();
    EXPECT_TRUE (first.expired());
}
