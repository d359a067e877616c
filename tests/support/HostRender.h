#pragma once

#include "support/FakePlayHead.h"
#include "support/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// Renders of the built bundle as a host makes them: a state loaded, timed host MIDI played
// through blocks of any sizes, offline (setNonRealtime, blocks back to back) or in real time
// (the plug-in's message thread gets a moment after every block), and what came out checked
// as a MIDI device would hear it.

namespace velto::test
{
    /** A message at its sample on the render's timeline. */
    struct TimedMidi
    {
        juce::int64 sample = 0;
        juce::MidiMessage message;

        bool operator== (const TimedMidi& other) const
        {
            return sample == other.sample && message.getRawDataSize() == other.message.getRawDataSize()
                && std::memcmp (message.getRawData(), other.message.getRawData(), (size_t) message.getRawDataSize()) == 0;
        }
    };

    using TimedStream = std::vector<TimedMidi>;

    /** A state in the plug-in's own form (the XML of a "Preset" tree), handed over as a host
        hands a saved project back: the tree's binary form inside the host's own state. */
    inline bool loadPluginStateXml (juce::AudioPluginInstance& plugin, const juce::XmlElement& pluginXml)
    {
        return replacePluginState (plugin, [&pluginXml] (juce::ValueTree& tree) {
            tree = juce::ValueTree::fromXml (pluginXml);
            return true;
        });
    }

    /** A gzipped file of the test fixtures, as text. */
    inline juce::String readGzippedFixture (const juce::String& name)
    {
        const auto file = juce::File (VELTO_HOST_FIXTURES).getChildFile (name);
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        juce::GZIPDecompressorInputStream unzipped (&in, false, juce::GZIPDecompressorInputStream::gzipFormat);
        return unzipped.readEntireStreamAsString();
    }

    enum class RenderMode
    {
        offline,
        realTime
    };

    struct RenderSettings
    {
        double rate = 48000.0;
        RenderMode mode = RenderMode::offline;
        /** The size of each block, by its index; never more than maxBlockSize. */
        std::function<int (int block)> blockSizeAt = [] (int) { return 512; };
        static constexpr int maxBlockSize = 4096;
        /** Samples rendered in all, the tail included. */
        juce::int64 length = 0;
        /** Real time: how long the message thread gets after each block, in microseconds,
            by block index (a host's message thread runs beside the audio, sometimes late). */
        std::function<int (int block)> pauseAt = [] (int) { return 1000; };
        /** Real time, when given: the pause after each block, by block index and what was played
            so far, in place of pauseAt. */
        std::function<int (int block, const TimedStream& played)> pauseAfter;
        /** Real time: blocks of up to this many samples more, played while notes still sound
            after `length`, each followed by a millisecond for the message thread: a machine
            that keeps the message thread waiting longer than the tail does not make notes hang. */
        juce::int64 realTimeSettling = 0;
        /** When given: called once the last block is played, before the plug-in is let go. */
        std::function<void()> afterLastBlock;
        /** Whether the host's transport plays (at 120 BPM from the render's start). */
        bool transportPlaying = true;
        /** When above 0, the host loops over the first this many quarters, wrapping its position
            wherever the loop ends, inside its blocks too. */
        double loopQuarters = 0.0;
    };

    /**
        Loads the built bundle, sets `state` (none: the default state), edits it with `edit`
        when given, and plays `input` (sorted by sample) for settings.length samples.
        Returns what the plug-in sent; `error` says why nothing was rendered.
    */
    inline TimedStream renderThroughBundle (const juce::XmlElement* state, const TimedStream& input,
                                            const RenderSettings& settings, juce::String& error,
                                            const std::function<void (juce::AudioPluginInstance&)>& edit = {})
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

        if (found.size() != 1)
        {
            error = "the bundle offers " + juce::String (found.size()) + " plug-ins";
            return {};
        }

        constexpr auto maxBlock = RenderSettings::maxBlockSize;
        auto plugin = formats.createPluginInstance (*found[0], settings.rate, maxBlock, error);

        if (plugin == nullptr)
            return {};

        FakePlayHead head;
        head.playing = settings.transportPlaying;
        head.looping = settings.loopQuarters > 0.0;
        head.loopEnd = settings.loopQuarters;
        plugin->setPlayHead (&head);
        plugin->enableAllBuses();

        const auto offline = settings.mode == RenderMode::offline;
        plugin->setNonRealtime (offline);
        plugin->setRateAndBufferSizeDetails (settings.rate, maxBlock);
        plugin->prepareToPlay (settings.rate, maxBlock);

        if (state != nullptr && ! loadPluginStateXml (*plugin, *state))
        {
            error = "the state was not taken";
            return {};
        }

        if (edit)
            edit (*plugin);

        TimedStream output;
        juce::AudioBuffer<float> audio (2, maxBlock);
        juce::int64 position = 0;
        size_t next = 0;

        std::array<std::array<bool, 128>, 16> sounding {};
        int numSounding = 0;

        auto track = [&] (const juce::MidiMessage& m) {
            if (m.getChannel() < 1 || ! m.isNoteOnOrOff())
                return;

            auto& key = sounding[(size_t) m.getChannel() - 1][(size_t) m.getNoteNumber()];

            if (key != m.isNoteOn())
                numSounding += m.isNoteOn() ? 1 : -1;

            key = m.isNoteOn();
        };

        const auto end = settings.length + (offline ? 0 : settings.realTimeSettling);

        for (int block = 0; position < end; ++block)
        {
            if (position >= settings.length && numSounding == 0)
                break;

            const auto size = (int) juce::jmin ((juce::int64) juce::jlimit (1, maxBlock, settings.blockSizeAt (block)),
                                                (position < settings.length ? settings.length : end) - position);
            juce::MidiBuffer midi;

            for (; next < input.size() && input[next].sample < position + size; ++next)
                midi.addEvent (input[next].message, (int) juce::jmax ((juce::int64) 0, input[next].sample - position));

            head.ppq = (double) position / (settings.rate * 0.5);   // 120 beats per minute

            if (head.looping)
                head.ppq = std::fmod (head.ppq, settings.loopQuarters);

            head.timeInSamples = position;
            audio.setSize (2, size, false, false, true);
            audio.clear();
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
            {
                output.push_back ({ position + m.samplePosition, m.getMessage() });
                track (output.back().message);
            }

            position += size;

            if (! offline)
            {
                const auto pause = position > settings.length ? 1000
                                 : settings.pauseAfter ? settings.pauseAfter (block, output)
                                                       : settings.pauseAt (block);
                std::this_thread::sleep_for (std::chrono::microseconds (juce::jmax (0, pause)));
            }
        }

        if (settings.afterLastBlock)
            settings.afterLastBlock();

        plugin->releaseResources();
        return output;
    }

    /** What a device playing a render would hear wrong. */
    struct NoteFaults
    {
        int hanging = 0;      // note-ons never ended
        int zeroLength = 0;   // note-offs at the sample of the note-on they end
        int repeated = 0;     // note-ons of a sounding channel and key
        int noteOns = 0;
        juce::String firstFault;

        bool any() const noexcept { return hanging + zeroLength + repeated > 0; }

        juce::String describe() const
        {
            return juce::String (hanging) + " hanging, " + juce::String (zeroLength) + " zero-length, "
                + juce::String (repeated) + " repeated note-ons of " + juce::String (noteOns)
                + (firstFault.isNotEmpty() ? "; first: " + firstFault : juce::String());
        }
    };

    /** Plays a render into a model of a MIDI device: one voice per channel and key, which a
        note-off or an all-notes-off (controllers 120 and 123) ends. */
    inline NoteFaults findNoteFaults (const TimedStream& output, int onlyChannel = 0)
    {
        NoteFaults faults;
        std::array<std::array<juce::int64, 128>, 16> soundingSince;

        for (auto& channel : soundingSince)
            channel.fill (-1);

        auto note = [&] (const TimedMidi& m) -> juce::int64& { return soundingSince[(size_t) m.message.getChannel() - 1][(size_t) m.message.getNoteNumber()]; };

        auto fault = [&] (int& counter, const TimedMidi& m, const char* what) {
            ++counter;

            if (faults.firstFault.isEmpty())
                faults.firstFault = juce::String (what) + " " + juce::String (m.message.getChannel()) + "/"
                    + juce::String (m.message.getNoteNumber()) + " at " + juce::String (m.sample);
        };

        for (const auto& m : output)
        {
            if (m.message.getChannel() < 1 || (onlyChannel > 0 && m.message.getChannel() != onlyChannel))
                continue;

            if (m.message.isNoteOn())
            {
                ++faults.noteOns;

                if (note (m) >= 0)
                    fault (faults.repeated, m, "repeated");

                note (m) = m.sample;
            }
            else if (m.message.isNoteOff())
            {
                if (note (m) == m.sample)
                    fault (faults.zeroLength, m, "zero-length");

                note (m) = -1;
            }
            else if (m.message.isAllNotesOff() || m.message.isAllSoundOff())
            {
                soundingSince[(size_t) m.message.getChannel() - 1].fill (-1);
            }
        }

        for (int channel = 0; channel < 16; ++channel)
            for (int key = 0; key < 128; ++key)
                if (soundingSince[(size_t) channel][(size_t) key] >= 0)
                {
                    ++faults.hanging;

                    if (faults.firstFault.isEmpty())
                        faults.firstFault = "hanging " + juce::String (channel + 1) + "/" + juce::String (key)
                            + " from " + juce::String (soundingSince[(size_t) channel][(size_t) key]);
                }

        return faults;
    }

    /** Where two renders part: the first message that differs in each, or an empty text. */
    inline juce::String describeFirstDifference (const TimedStream& a, const TimedStream& b)
    {
        auto describe = [] (const TimedStream& s, size_t i) {
            return i < s.size() ? s[i].message.getDescription() + " at " + juce::String (s[i].sample) : juce::String ("nothing");
        };

        for (size_t i = 0; i < juce::jmax (a.size(), b.size()); ++i)
            if (i >= a.size() || i >= b.size() || ! (a[i] == b[i]))
                return "message " + juce::String ((int) i) + ": " + describe (a, i) + " against " + describe (b, i);

        return {};
    }

    /** The messages of one channel. */
    inline TimedStream onChannel (const TimedStream& stream, int channel)
    {
        TimedStream out;

        for (const auto& m : stream)
            if (m.message.getChannel() == channel)
                out.push_back (m);

        return out;
    }

    /** A host event "seconds:channel:on|off:key[:velocity]" at `rate`. */
    inline TimedMidi hostEvent (double rate, double seconds, int channel, bool on, int key, int velocity = 100)
    {
        const auto sample = (juce::int64) std::llround (seconds * rate);
        return { sample, on ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity) : juce::MidiMessage::noteOff (channel, key) };
    }
}
