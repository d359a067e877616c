/*
 * Plays one loaded sample at the pitch of incoming notes and keeps its settings in an XML file.
 * Setters and loaders change atomics, swap in sample data under the spin lock and push events into
 * the ring. renderNextBlock pops those events at the start of a block, turns note-ons into voices
 * and mixes the active voices into the output. A voice keeps a shared reference to the sample it
 * started with, so a replaced sample can play on while it sits in the retire list. prepare must
 * set a rate before anything sounds, and must not overlap with rendering, since both write the
 * voices.
 */
#include "Engine/StandaloneSampler.h"

#include <cmath>
#include <mutex>

namespace
{
    const juce::Identifier rootTag ("StandalonePlayback");
    const juce::Identifier slotTag ("Slot");

    constexpr float maxAttackSeconds = 5.0f;
    constexpr float maxDecaySeconds = 5.0f;
    constexpr float maxReleaseSeconds = 10.0f;
    // Linear, unlike the gain smoothing below: a voice at the top gain of 0.5 is silent after 48
    // samples.
    constexpr float fadeStepPerSample = 1.0f / 96.0f;
    constexpr float gainSmoothingSteps = 256.0f;

    // Linear and capped at half of full scale: velocity 127 gives 0.5, 64 gives about 0.25.
    float velocityToGain (int velocity) noexcept
    {
        return (float) juce::jlimit (0, 127, velocity) / 127.0f * 0.5f;
    }

    /** Moves gain one step toward target without passing it. */
    float stepGain (float gain, float target, float step) noexcept
    {
        // The sign of step has to point toward target, because it picks which side the result is
        // clamped on.
        if (gain == target)
            return gain;

        const auto next = gain + step;
        return step > 0.0f ? juce::jmin (next, target) : juce::jmax (next, target);
    }

    // Reads the cell after the position too, so the caller must make sure that index + 1 is still
    // inside the data. Position 10.25 gives three quarters of cell 10 plus one quarter of cell 11.
    float readInterpolated (const float* data, double position) noexcept
    {
        const auto index = (int) position;
        const auto frac = (float) (position - (double) index);
        return data[index] + (data[index + 1] - data[index]) * frac;
    }

    // Pointers to one group of envelope atomics, so that the synth and sample settings share the
    // same reading and writing code.
    struct EnvelopeSet
    {
        std::atomic<float>* attack;
        std::atomic<float>* decay;
        std::atomic<float>* sustain;
        std::atomic<float>* release;
    };

    // The prefix selects the group, as in "synthAttackMs". A missing attribute falls back to the
    // present value, so an incomplete file changes only what it names.
    void readEnvelopeSet (const juce::XmlElement& xml, const juce::String& prefix, const EnvelopeSet& set)
    {
        const auto readSeconds = [&] (const char* name, std::atomic<float>& value, float maxSeconds) {
            const auto ms = xml.getDoubleAttribute (prefix + name, (double) value.load() * 1000.0);
            // Times are milliseconds in the file and seconds in memory; an attack of 9000 ms
            // becomes 9 s and is then limited to 5 s.
            value = juce::jlimit (0.0f, maxSeconds, (float) (ms / 1000.0));
        };

        readSeconds ("AttackMs", *set.attack, maxAttackSeconds);
        readSeconds ("DecayMs", *set.decay, maxDecaySeconds);
        *set.sustain = juce::jlimit (0.0f, 1.0f, (float) xml.getDoubleAttribute (prefix + "Sustain", (double) set.sustain->load()));
        readSeconds ("ReleaseMs", *set.release, maxReleaseSeconds);
    }

    void writeEnvelopeSet (juce::XmlElement& xml, const juce::String& prefix, const EnvelopeSet& set)
    {
        xml.setAttribute (prefix + "AttackMs", (double) set.attack->load() * 1000.0);
        xml.setAttribute (prefix + "DecayMs", (double) set.decay->load() * 1000.0);
        xml.setAttribute (prefix + "Sustain", (double) set.sustain->load());
        xml.setAttribute (prefix + "ReleaseMs", (double) set.release->load() * 1000.0);
    }
}

//==============================================================================
StandaloneSampler::StandaloneSampler()
{
    formatManager.registerBasicFormats();
}

StandaloneSampler::~StandaloneSampler() = default;

//==============================================================================
juce::File StandaloneSampler::getSettingsFile()
{
    // Asking for the path also creates the folder when it is absent, so that saveSettings has a
    // place to write to.
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                            .getChildFile ("Marobellundi")
                            .getChildFile ("Velto");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile ("StandalonePlayback.xml");
}

void StandaloneSampler::loadSettings()
{
    const auto file = getSettingsFile();

    if (! file.existsAsFile())
        return;

    const auto xml = juce::XmlDocument::parse (file);

    // A file that does not parse or has another root leaves all settings as they are.
    if (xml == nullptr || ! xml->hasTagName (rootTag.toString()))
        return;

    useSample = xml->getStringAttribute ("source") == "sample" ? 1 : 0;
    collectRetiredSamples();

    synthPolyphony = juce::jlimit (1, 128, xml->getIntAttribute ("synthPolyphony", 128));
    samplePolyphony = juce::jlimit (1, maxVoices, xml->getIntAttribute ("samplePolyphony", maxVoices));

    readEnvelopeSet (*xml, "synth", { &synthAttack, &synthDecay, &synthSustain, &synthRelease });
    readEnvelopeSet (*xml, "sample", { &sampleAttack, &sampleDecay, &sampleSustain, &sampleRelease });

    for (auto* slot : xml->getChildWithTagNameIterator (slotTag.toString()))
    {
        // Only the slot with index 0 is used; one without an index reads as -1 and is passed over.
        if (slot->getIntAttribute ("index", -1) != 0)
            continue;

        // Without a stored fundamental the note comes from offsets around 60: an octave offset of
        // -1 and a semitone offset of 3 give 60 - 12 + 3 = 51. setFundamental limits the result to
        // 0..127.
        const auto note = slot->hasAttribute ("fundamental")
            ? slot->getIntAttribute ("fundamental", 60)
            : 60 + 12 * slot->getIntAttribute ("octaveOffset", 0) + slot->getIntAttribute ("semitoneOffset", 0);
        setFundamental (note);

        const auto path = slot->getStringAttribute ("file");

        // A juce::File must be built from an absolute path, so an empty or relative entry is
        // ignored and the current sample stays.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            loadSampleFile (juce::File (path));

        break;
    }
}

void StandaloneSampler::saveSettings()
{
    juce::XmlElement xml (rootTag);
    xml.setAttribute ("source", useSample.load() == 1 ? "sample" : "sine");
    xml.setAttribute ("synthPolyphony", synthPolyphony.load());
    xml.setAttribute ("samplePolyphony", samplePolyphony.load());
    writeEnvelopeSet (xml, "synth", { &synthAttack, &synthDecay, &synthSustain, &synthRelease });
    writeEnvelopeSet (xml, "sample", { &sampleAttack, &sampleDecay, &sampleSustain, &sampleRelease });

    auto* slot = xml.createNewChildElement (slotTag.toString());
    slot->setAttribute ("index", 0);
    slot->setAttribute ("fundamental", fundamental.load());
    // Empty when no sample is loaded, which loadSettings then skips.
    slot->setAttribute ("file", getSamplePath());

    xml.writeTo (getSettingsFile());
}

//==============================================================================
bool StandaloneSampler::loadSampleFile (const juce::File& file)
{
    // Each failure returns before setSampleData, so the sample in use keeps playing when a new
    // file can't be read.
    if (! file.existsAsFile())
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
        return false;

    // Caps the memory one file can take: at 48000 Hz, 240 seconds are 11,520,000 samples per
    // channel, and the rest of a longer file is left out.
    const auto maxLength = (juce::int64) (reader->sampleRate * maxSampleSeconds);
    const auto length = (int) juce::jmin (reader->lengthInSamples, maxLength);
    const auto channels = juce::jlimit (1, 2, (int) reader->numChannels);

    // Allocating and decoding happen on a fresh object that no other thread can see yet, so the
    // lock is needed only for the swap in setSampleData.
    auto data = std::make_shared<SampleData>();
    data->buffer.setSize (channels, length);
    data->buffer.clear();

    if (! reader->read (&data->buffer, 0, length, 0, true, channels > 1))
        return false;

    data->sourceSampleRate = reader->sampleRate;
    data->path = file.getFullPathName();
    data->fileName = file.getFileName();

    setSampleData (std::move (data));
    return true;
}

// Passing null unloads the sample: sampleLoaded turns false and noteOn stops queueing notes.
// Voices already sounding keep their own reference and play on.
void StandaloneSampler::setSampleData (std::shared_ptr<SampleData> data)
{
    const auto loaded = data != nullptr;

    {
        // The hold covers a pointer swap and a flag, short enough for the audio thread's bounded
        // spin.
        const std::scoped_lock held (lock);
        std::swap (sampleData, data);
        sampleLoaded = loaded;
    }

    // 'data' now holds the previous sample; the audio thread may still play it.
    if (data != nullptr)
        retired.push_back (std::move (data));

    collectRetiredSamples();
}

void StandaloneSampler::collectRetiredSamples()
{
    // A count of one means that only this list still refers to the sample. It is no longer in
    // sampleData, so no new voice can pick it up and freeing it here can't pull it from under the
    // audio thread.
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [] (const std::shared_ptr<SampleData>& s) { return s.use_count() <= 1; }),
                   retired.end());
}

// Waits for the lock, then hands out a reference that stays valid even if the sample is replaced
// right afterwards.
std::shared_ptr<StandaloneSampler::SampleData> StandaloneSampler::copySampleData() const
{
    const std::scoped_lock held (lock);
    return sampleData;
}

juce::String StandaloneSampler::getSampleName() const
{
    const auto data = copySampleData();
    // fileName is a bare name, not an absolute path, so the File is made without the path check.
    return data != nullptr ? juce::File::createFileWithoutCheckingPath (data->fileName).getFileNameWithoutExtension()
                           : juce::String();
}

juce::String StandaloneSampler::getSamplePath() const
{
    const auto data = copySampleData();
    return data != nullptr ? data->path : juce::String();
}

//==============================================================================
void StandaloneSampler::setFundamental (int note)
{
    // The atomic serves notes still to come, which noteOn stamps with it; the event retunes the
    // voices that already sound.
    fundamental = juce::jlimit (0, 127, note);

    SamplerEvent event;
    event.type = SamplerEvent::fundamentalChangeEvent;
    event.fundamental = fundamental.load();
    pushEvent (event);
}

void StandaloneSampler::pushEvent (const SamplerEvent& event)
{
    // The ring allows a single writing thread, so events must all come from the same one. When it
    // is full, push writes nothing and the event is dropped.
    events.push (event);
}

void StandaloneSampler::noteOn (PlaybackEngine* owner, int note, int velocity)
{
    // A note that arrives while the sample source is off or nothing is loaded is discarded, not
    // kept for later.
    if (useSample.load() != 1 || ! sampleLoaded.load())
        return;

    SamplerEvent event;
    event.type = SamplerEvent::noteOnEvent;
    event.owner = ownerId (owner);
    event.note = juce::jlimit (0, 127, note);
    event.velocity = juce::jlimit (0, 127, velocity);
    event.fundamental = fundamental.load();
    pushEvent (event);
}

void StandaloneSampler::allNotesOff()
{
    SamplerEvent event;
    event.type = SamplerEvent::allOffEvent;
    pushEvent (event);
}

// The address serves only as a tag that events and voices are compared by; it is never turned back
// into a pointer here, so a queued event doesn't need its owner to be alive.
juce::int64 StandaloneSampler::ownerId (const PlaybackEngine* owner) noexcept
{
    return (juce::int64) reinterpret_cast<juce::pointer_sized_int> (owner);
}

//==============================================================================
void StandaloneSampler::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto& voice : voices)
    {
        voice.active = voice.releasing = voice.fading = false;
        voice.envelope.level = 0.0f;
        voice.envelope.stage = 0;
        voice.envelope.sampleRate = newSampleRate;
        voice.sample.reset();
    }

    // Discarding is a reader's operation on the ring, one more reason that prepare must not run
    // alongside renderNextBlock.
    events.discardAll();
}

// Source samples to advance per output sample. Note 72 on fundamental 60, from 44100 Hz to 48000
// Hz: 2 * 44100 / 48000 = 1.8375. The output rate must be above zero, which renderNextBlock checks
// before it handles events.
double StandaloneSampler::computeIncrement (int note, int fundamentalNote, double sourceRate, double outputRate) noexcept
{
    return std::pow (2.0, (double) (note - fundamentalNote) / 12.0) * sourceRate / outputRate;
}

void StandaloneSampler::startVoice (const SamplerEvent& event, std::shared_ptr<SampleData> data)
{
    // Interpolation needs two neighbouring samples, so a shorter buffer can't start a voice.
    if (data == nullptr || data->buffer.getNumSamples() < 2)
        return;

    const auto limit = juce::jlimit (1, maxVoices, samplePolyphony.load());
    SamplerVoice* chosen = nullptr;

    for (int i = 0; i < limit && chosen == nullptr; ++i)
        if (! voices[(size_t) i].active)
            chosen = &voices[(size_t) i];

    if (chosen == nullptr)
    {
        // With no idle voice below the limit, the one started longest ago is taken over: ages 7, 5
        // and 9 give up the second.
        chosen = &voices[0];

        for (int i = 1; i < limit; ++i)
            if (voices[(size_t) i].age < chosen->age)
                chosen = &voices[(size_t) i];
    }

    auto& voice = *chosen;
    voice.sample = std::move (data);   // the replaced reference is never the last one
    voice.owner = event.owner;
    voice.position = 0.0;
    voice.note = event.note;
    voice.fundamental = event.fundamental;
    voice.increment = computeIncrement (voice.note, voice.fundamental, voice.sample->sourceSampleRate, sampleRate);
    // Both gains start equal, so there is no ramp at the onset and the envelope alone shapes the
    // attack.
    voice.gain = voice.targetGain = velocityToGain (event.velocity);
    voice.envelope.level = 0.0f;
    voice.envelope.stage = 0;
    voice.envelope.sampleRate = sampleRate;
    // The envelope settings are read once per note, so a later change is heard from the next note
    // on.
    voice.envelope.setEnvelope (sampleAttack.load(), sampleDecay.load(), sampleSustain.load(), sampleRelease.load());
    voice.envelope.start();
    voice.releasing = voice.fading = false;
    voice.active = true;
    voice.age = ++voiceAge;
}

void StandaloneSampler::handleEvent (const SamplerEvent& event)
{
    // Fetches the sample with the waiting lock, and only for a note-on. renderNextBlock calls the
    // other overload instead, with a sample it took by a bounded spin.
    handleEvent (event, event.type == SamplerEvent::noteOnEvent ? copySampleData() : nullptr);
}

void StandaloneSampler::handleEvent (const SamplerEvent& event, const std::shared_ptr<SampleData>& sample)
{
    switch (event.type)
    {
        case SamplerEvent::noteOnEvent:
            startVoice (event, sample);
            break;

        case SamplerEvent::noteOffEvent:
            // Releases every match, so one note-off ends all voices that repeated note-ons of the
            // same note have started.
            for (auto& voice : voices)
            {
                if (voice.active && ! voice.releasing && voice.owner == event.owner && voice.note == event.note)
                {
                    voice.releasing = true;
                    voice.envelope.startRelease();
                }
            }
            break;

        case SamplerEvent::noteChangeEvent:
            for (auto& voice : voices)
            {
                if (voice.active && voice.sample != nullptr && voice.owner == event.owner)
                {
                    // The voice answers to its new note from here on, so a later note-off must
                    // carry that one. Position and envelope carry on, which makes this a pitch
                    // change without a new attack.
                    voice.note = event.note;
                    voice.increment = computeIncrement (voice.note, voice.fundamental, voice.sample->sourceSampleRate, sampleRate);
                }
            }
            break;

        case SamplerEvent::fundamentalChangeEvent:
            for (auto& voice : voices)
            {
                if (voice.active && voice.sample != nullptr)
                {
                    voice.fundamental = event.fundamental;
                    voice.increment = computeIncrement (voice.note, voice.fundamental, voice.sample->sourceSampleRate, sampleRate);
                }
            }
            break;

        case SamplerEvent::allOffEvent:
            for (auto& voice : voices)
            {
                if (voice.active)
                {
                    voice.targetGain = 0.0f;
                    // Marked as releasing too, so that later note-offs and velocity changes pass
                    // the voice by and can't raise its target gain again.
                    voice.releasing = voice.fading = true;
                }
            }
            break;

        case SamplerEvent::velocityChangeEvent:
            for (auto& voice : voices)
                if (voice.active && ! voice.releasing && voice.owner == event.owner && voice.note == event.note)
                    voice.targetGain = velocityToGain (event.velocity);
            break;

        default:
            break;
    }
}

void StandaloneSampler::endVoice (SamplerVoice& voice) noexcept
{
    voice.active = false;
    // Drops only this voice's reference: the current data or the retire list still
    // holds the sample, so it is never freed here.
    voice.sample.reset();
}

void StandaloneSampler::renderNextBlock (juce::AudioBuffer<float>& out, int numSamples)
{
    if (sampleRate <= 0.0)
        return;

    // The count is taken once, so events pushed while the loop runs wait for the next block and
    // the work per block stays bounded.
    if (auto ready = events.getNumReady(); ready > 0)
    {
        // The sample this block's note-ons start: while the message thread swaps it in, the
        // events wait for the next block instead of the audio thread waiting for the lock.
        std::shared_ptr<SampleData> sample;
        bool taken = false;

        {
            // The inner scope lets go of the lock before any event is handled; the copied
            // reference then serves all note-ons of this block.
            const SpinLock::ScopedTryLock held (lock);
            taken = held.isLocked();

            if (taken)
                sample = sampleData;
        }

        // The conditions before pop matter: pop removes the event, so testing them afterwards
        // would lose one.
        for (SamplerEvent event; taken && ready > 0 && events.pop (event); --ready)
            handleEvent (event, sample);
    }

    const auto limit = juce::jlimit (1, maxVoices, samplePolyphony.load());

    // Lowering the polyphony fades the surplus instead of cutting it: going from 32 to 8 fades
    // voices 8 to 31, while startVoice uses only the first 8.
    for (int i = limit; i < maxVoices; ++i)
    {
        auto& voice = voices[(size_t) i];

        if (voice.active)
        {
            voice.targetGain = 0.0f;
            voice.releasing = voice.fading = true;
        }
    }

    numSamples = juce::jmin (numSamples, out.getNumSamples());

    for (auto& voice : voices)
        if (voice.active && voice.sample != nullptr)
            renderVoice (voice, out, numSamples);
}

// Adds to what the output already holds. Each sample updates the gain, checks for the end of the
// data, mixes and then advances.
void StandaloneSampler::renderVoice (SamplerVoice& voice, juce::AudioBuffer<float>& out, int numSamples)
{
    const auto& buffer = voice.sample->buffer;
    const auto length = buffer.getNumSamples();
    const auto* left = buffer.getReadPointer (0);
    // A mono sample feeds both sides from its one channel.
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : left;
    const auto numOut = out.getNumChannels();
    // Worked out anew for each block from the distance still left: a block of 256 samples or more
    // reaches the target, while one of 64 covers a quarter of the remainder, so short blocks
    // approach it ever more slowly.
    const auto gainStep = (voice.targetGain - voice.gain) / gainSmoothingSteps;

    for (int s = 0; s < numSamples; ++s)
    {
        if (voice.fading)
            voice.gain = juce::jmax (0.0f, voice.gain - fadeStepPerSample);
        else
            voice.gain = stepGain (voice.gain, voice.targetGain, gainStep);

        // Must come before the reads, which touch index + 1. With 100 samples, position 98.5 still
        // plays from cells 98 and 99, and 99.0 ends the voice.
        if ((int) voice.position + 1 >= length)
        {
            // Return at once after ending the voice: its reference to the sample is gone, and the
            // buffer and read pointers above belong to that sample.
            endVoice (voice);
            return;
        }

        const auto env = voice.envelope.nextLevel();
        const auto l = env * voice.gain * readInterpolated (left, voice.position);
        const auto r = env * voice.gain * readInterpolated (right, voice.position);

        if (numOut >= 2)
        {
            out.addSample (0, s, l);
            out.addSample (1, s, r);

            // Channels past the first two get the average of both sides, as a mono output does.
            for (int c = 2; c < numOut; ++c)
                out.addSample (c, s, (l + r) * 0.5f);
        }
        else if (numOut == 1)
        {
            out.addSample (0, s, (l + r) * 0.5f);
        }

        voice.position += voice.increment;

        // A fade ends when the gain reaches zero, a release when the envelope is back at stage 0,
        // the value startVoice sets before start(). Until then the voice stays active and can't be
        // reused as an idle one.
        if ((voice.fading && voice.gain <= 0.0f) || (voice.releasing && voice.envelope.stage == 0))
        {
            endVoice (voice);
            return;
        }
    }
}
